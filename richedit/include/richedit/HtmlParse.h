#pragma once
// Content lists to and from the "HTML Format" clipboard format, so a
// selection pastes as formatted text in other programs and text and pictures
// copied as HTML (web pages above all) paste into the chat input box.
// User-interface thread.
//
// Reading finds pictures only as local files: "file:" addresses, and
// references relative to a page that was itself a local file. Pictures of
// web pages would need a cache of downloaded files; none exists here, so
// they are left out.

#include <cstddef>
#include <string>

#include "richedit/ContentBase.h"

class HtmlParse {
 public:
  // The HTML Format text of the items that may be copied; always true.
  static bool CodeHtml(std::string& out, ContentList& list);
  // Appends text with HTML escapes; a line feed becomes "<br>", a space "&nbsp;".
  static void TranslateCharToHTML(std::u16string& out, const std::u16string& text);
  // Reads HTML Format clipboard data (UTF-8, up to its NUL or size bytes,
  // whichever comes first) and appends its items. False for a bad header or
  // HTML that cannot be read; items appended before a failure stay.
  static bool ParseToContent(const char* data, std::size_t size, ContentList& list, int imagesOnly);
  // Appends the texts and pictures of an HTML text. sourceUrl is the page's
  // address (relative pictures are found beside a local page). With
  // imagesOnly 1, HTML without a picture is refused.
  static bool ParseHtml(const std::u16string& html, const std::u16string& sourceUrl, ContentList& list,
                        int imagesOnly);
};
