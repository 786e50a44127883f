/*
 * Turns clipboard HTML into content items and content items into clipboard HTML. Reading finds the
 * markup through an offset in the text header, parses it, and lets a Walker go through the body,
 * queueing text and taking only pictures that resolve to a readable file on this computer. Writing
 * escapes the text, names pictures by file path and puts a header of matching offsets in front.
 * Items read are appended to the caller's list.
 */
#include "richedit/HtmlParse.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "HtmlDocument.h"
#include "PathServices.h"
#include "platform/FileSystem.h"
#include "runtime/CodeConversion.h"
#include "uikit/RenderEngine.h"

using quillon::HtmlDocument;
using quillon::HtmlNode;

namespace {

bool StartsWith(const std::u16string& text, const char16_t* prefix) {
  return text.compare(0, std::char_traits<char16_t>::length(prefix), prefix) == 0;
}

bool StartsWithNoCase(const std::u16string& text, const char16_t* prefix) {
  const size_t n = std::char_traits<char16_t>::length(prefix);
  return text.size() >= n && CodeConversion::_ttolower(text.substr(0, n)) == CodeConversion::_ttolower(prefix);
}

// The non-breaking space is not in the set, so the blanks that TranslateCharToHTML writes as
// entities are not collapsed when read back.
bool IsHtmlSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\f'; }

bool IsFile(const std::u16string& path) {
  std::error_code error;
  return !path.empty() && std::filesystem::is_regular_file(platform::NativePath(path), error);
}

// A pasted page may point its pictures at any file on this computer, and the
// picture goes up with the message: only a file that reads as a picture is taken.
bool IsPictureFile(const std::u16string& path) {
  if (!IsFile(path)) return false;
  DuiLib::TImageInfo* image = DuiLib::CRenderEngine::LoadImage(path.c_str());
  DuiLib::CRenderEngine::FreeImage(image);
  return image != nullptr;
}

// The decimal number after the first "name" in data; -1 when there is none.
long long HeaderNumber(const std::string& data, const char* name) {
  const size_t at = data.find(name);
  if (at == std::string::npos) return -1;
  size_t i = at + std::strlen(name);
  while (i < data.size() && (data[i] == ' ' || data[i] == '\t')) ++i;
  // Stays -1 until a digit is seen, so "StartHTML:-1" and a missing number both give -1, while
  // "StartHTML:00000097" gives 97.
  long long value = -1;
  for (; i < data.size() && data[i] >= '0' && data[i] <= '9'; ++i) {
    value = (value < 0 ? 0 : value) * 10 + (data[i] - '0');
    if (value > (1ll << 40)) return -1;
  }
  return value;
}

std::u16string SourceUrlOf(const std::string& data) {
  const size_t at = data.find("SourceURL:");
  if (at == std::string::npos) return {};
  const size_t from = at + std::strlen("SourceURL:");
  const size_t lineEnd = data.find('\n', from);
  std::u16string url = CodeConversion::utf82w(data.substr(from, lineEnd == std::string::npos ? std::string::npos : lineEnd - from));
  return CodeConversion::trimEx(url, u"\r\n\t ");
}

void InsertAfterFirst(std::u16string& html, const char16_t* marker, const char16_t* insert) {
  const size_t at = html.find(marker);
  if (at != std::u16string::npos) html.insert(at + std::char_traits<char16_t>::length(marker), insert);
}

// A local file URL's path: "file:///a/b" and "file://a/b" both name /a/b.
bool StripFileScheme(const std::u16string& url, std::u16string* path) {
  for (const char16_t* prefix : {u"file:///", u"file://"}) {
    if (StartsWithNoCase(url, prefix)) {
      *path = u"/" + url.substr(std::char_traits<char16_t>::length(prefix));
      return true;
    }
  }
  return false;
}

// Text waits in m_pending until a picture or Finish turns it into items, because a blank proves
// surplus only when its line ends. The list, address and document are held by reference and must
// outlive the walker.
class Walker {
 public:
  Walker(ContentList& list, const std::u16string& sourceUrl, const HtmlDocument& doc)
      : m_list(list), m_sourceUrl(sourceUrl), m_doc(doc) {}

  void Walk(const HtmlNode& node);
  void Finish() {
    DropTrailingSpace();
    FlushPending();
  }

 private:
  static bool IsBlock(const HtmlNode& node);
  void AddText(const std::u16string& raw);
  void EndLine();
  void DropTrailingSpace();
  void TakeImage(const HtmlNode& node);
  bool Resolve(const std::u16string& source);
  std::u16string LocalPathOf(const std::u16string& source) const;
  void FlushPending();

  ContentList& m_list;
  const std::u16string& m_sourceUrl;
  const HtmlDocument& m_doc;
  bool m_lineEnded = true;
  int m_preDepth = 0;  // PRE elements around the node: whitespace is kept
  bool m_trailingSpace = false;  // the last pending text ends in a collapsed blank
  std::vector<std::u16string> m_pending;
};

bool Walker::IsBlock(const HtmlNode& node) {
  if (node.Type() != HtmlNode::kElement) return false;
  const std::u16string name = node.LocalName();
  // An h followed only by digits is a heading, so h1 matches and hr does not.
  if (name.size() >= 2 && (name[0] == u'h' || name[0] == u'H')) {
    bool digits = true;
    for (size_t i = 1; i < name.size(); ++i) digits &= name[i] >= u'0' && name[i] <= u'9';
    if (digits) return true;
  }
  for (const char16_t* block : {u"tr", u"br", u"p", u"div", u"dd", u"li"})
    if (node.IsNamed(block)) return true;
  return false;
}

// A block breaks the line before and after itself only when the line is still open, so two
// paragraphs "a" and "b" queue "a", "\n", "b", "\n" with no empty line between them.
void Walker::Walk(const HtmlNode& node) {
  if (node.IsNamed(u"ClientData")) return;
  const bool block = IsBlock(node);
  if (block) {
    // A br must break even a line that has just ended, so two in a row give two breaks. EndLine
    // sets the flag again, so leaving the element adds no further one.
    if (node.IsNamed(u"br")) m_lineEnded = false;
    if (!m_lineEnded) EndLine();
  }
  if (node.Type() == HtmlNode::kElement && (node.IsNamed(u"img") || node.IsNamed(u"imagedata"))) TakeImage(node);
  if (node.Type() == HtmlNode::kText) {
    if (auto value = node.Value()) AddText(*value);
  }
  const bool pre = node.IsNamed(u"pre");
  m_preDepth += pre;
  for (HtmlNode child = node.FirstChild(); child; child = child.NextSibling()) Walk(child);
  m_preDepth -= pre;
  if (block && !m_lineEnded) EndLine();
}

// Outside PRE the HTML engine shows runs of white space as one blank, drops
// text that is only white space and blanks at the start or end of a line.
void Walker::AddText(const std::u16string& raw) {
  std::u16string text;
  bool trailingSpace = false;
  if (m_preDepth > 0) {
    text = CodeConversion::Replace(raw, u"\r\n", u"\n");
  } else {
    // A run of white space is only noted here and written when the next character comes. At a line
    // start "  a \n b " becomes "a b ", and its last blank is marked for removal in case the line
    // ends there.
    bool inSpace = false;
    for (char16_t c : raw) {
      if (IsHtmlSpace(c)) {
        inSpace = true;
        continue;
      }
      if (inSpace && !(text.empty() && m_lineEnded)) text.push_back(u' ');
      inSpace = false;
      text.push_back(c);
    }
    if (text.empty()) return;
    if (inSpace) text.push_back(u' ');
    trailingSpace = inSpace;
  }
  m_lineEnded = false;
  m_pending.push_back(text);
  m_trailingSpace = trailingSpace;
}

void Walker::EndLine() {
  DropTrailingSpace();
  m_pending.push_back(u"\n");
  m_lineEnded = true;
}

void Walker::DropTrailingSpace() {
  if (!m_trailingSpace || m_pending.empty()) return;
  m_trailingSpace = false;
  m_pending.back().pop_back();
  if (m_pending.back().empty()) m_pending.pop_back();
}

void Walker::TakeImage(const HtmlNode& node) {
  if (auto src = node.Attribute("src")) {
    if (Resolve(CodeConversion::_tdecodeurl(*src))) return;
  }
  // Also reached when the decoded src led to no picture: the quoted value is then tried without
  // URL decoding, which suits a file name that really contains "%20".
  const std::u16string outer = node.OuterHtml(m_doc.Raw());
  const size_t src = outer.find(u"src");
  if (src == std::u16string::npos) return;
  const size_t open = outer.find(u'"', src);
  if (open == std::u16string::npos) return;
  const size_t close = outer.find(u'"', open + 1);
  if (close == std::u16string::npos || close == open + 1) return;
  Resolve(outer.substr(open + 1, close - open - 1));
}

// Where a picture reference points on this computer; empty when nowhere.
std::u16string Walker::LocalPathOf(const std::u16string& source) const {
  std::u16string path;
  if (StripFileScheme(source, &path)) return path;

  std::u16string relative;
  // Tested before the shorter "about:", which would leave "blank" in the path.
  if (StartsWith(source, u"about:blank")) {
    relative = source.substr(11);
  } else if (StartsWith(source, u"about:")) {
    relative = source.substr(6);
  } else if (StartsWith(source, u"/")) {
    // Our own copies write the picture's absolute path; with no page address
    // there is nothing it could be relative to.
    if (m_sourceUrl.empty()) return source;
    relative = source.substr(1);
  } else if (source.find(u':') == std::u16string::npos) {
    relative = source;  // a bare relative reference
  } else {
    return {};  // a web address: no cache of downloaded files here
  }
  if (!relative.empty() && (relative[0] == u'/' || relative[0] == u'\\')) relative.erase(0, 1);

  std::u16string address;
  if (!StripFileScheme(m_sourceUrl, &address)) return {};  // pages on the web: no cache either
  // The page's own file name is cut off: "pic/a.png" on a page at "/home/u/page.htm" gives
  // "/home/u/pic/a.png".
  const size_t cut = address.find_last_of(u"/\\");
  if (cut != std::u16string::npos) address.erase(cut);
  if (address.empty() || address.back() != u'/') address.push_back(u'/');
  return address + relative;
}

bool Walker::Resolve(const std::u16string& source) {
  const std::u16string path = LocalPathOf(source);
  if (!IsPictureFile(path)) return false;
  // Text before the picture has to enter the list first to keep the page's order. This waits until
  // the picture is accepted, so a failed reference leaves the queued text alone.
  FlushPending();
  auto* image = new ContentImage;
  image->m_originalPath = path;
  m_list.push_back(image);
  return true;
}

void Walker::FlushPending() {
  m_trailingSpace = false;
  for (const auto& text : m_pending) m_list.push_back(new ContentString(text));
  m_pending.clear();
}

// Skips and accepts the same element names as Walk but does not look for the files, so it can be
// true although no picture is taken later.
bool HasImage(const HtmlNode& node) {
  if (node.IsNamed(u"ClientData")) return false;
  if (node.IsNamed(u"img") || node.IsNamed(u"imagedata")) return true;
  for (HtmlNode child = node.FirstChild(); child; child = child.NextSibling())
    if (HasImage(child)) return true;
  return false;
}

}  // namespace

void HtmlParse::TranslateCharToHTML(std::u16string& out, const std::u16string& text) {
  for (char16_t c : text) {
    switch (c) {
      case u'\n': out += u"<br>"; break;
      case u' ': out += u"&nbsp;"; break;
      case u'"': out += u"&quot;"; break;
      case u'&': out += u"&amp;"; break;
      case u'<': out += u"&lt;"; break;
      case u'>': out += u"&gt;"; break;
      default: out.push_back(c); break;
    }
  }
}

bool HtmlParse::CodeHtml(std::string& out, ContentList& list) {
  std::u16string fragment;
  auto imageTag = [&](const std::u16string& path) { fragment += u"<img src =  \"" + path + u"\"/>"; };
  for (const auto& item : list) {
    if (!item->CanCopy()) continue;
    switch (item->m_type) {
      case ContentBase::kString:
      case ContentBase::kHideText:
        TranslateCharToHTML(fragment, item->GetText());
        break;
      case ContentBase::kImage: {
        const auto* image = static_cast<ContentImage*>(item.get());
        if (!image->m_localPath.empty()) imageTag(image->m_localPath);
        break;
      }
      case ContentBase::kDefaultEmotion:
        imageTag(quillon::Paths().SysEmotionFile(static_cast<ContentDefaultEmotion*>(item.get())->GetEmotionNum()));
        break;
      default:
        break;
    }
  }
  const std::string utf8 = CodeConversion::w2utf8(fragment);
  const size_t n = utf8.size();
  char header[128];
  // Offsets count bytes from the start of the header, itself 97 long. The opening tags and line
  // break add 14, giving 111. The start marker line takes 23 and the break after the fragment 2,
  // so the end marker is at n + 136; its 18, another break and 14 of closing tags give n + 170. A
  // change to the strings below must change these numbers too.
  std::snprintf(header, sizeof header,
                "Version:0.9\r\nStartHTML:%08u\r\nEndHTML:%08u\r\nStartFragment:%08u\r\nEndFragment:%08u\r\n", 97u,
                static_cast<unsigned>(n + 170), 111u, static_cast<unsigned>(n + 136));
  out = header;
  out += "<html><body>\r\n<!--StartFragment -->\r\n";
  out += utf8;
  out += "\r\n<!--EndFragment-->\r\n</body></html>";
  return true;
}

bool HtmlParse::ParseToContent(const char* data, std::size_t size, ContentList& list, int imagesOnly) {
  if (!data) return false;
  // Only what comes before the first NUL is read, so size may include padding.
  const std::string bytes(data, strnlen(data, size));
  const long long startHtml = HeaderNumber(bytes, "StartHTML:");
  const long long endHtml = HeaderNumber(bytes, "EndHTML:");
  // EndHTML must be present, but its value is not used: the markup runs to the end of the data.
  if (startHtml < 0 || endHtml < 0 || static_cast<unsigned long long>(startHtml) >= bytes.size()) return false;
  const std::u16string sourceUrl = SourceUrlOf(bytes);
  std::u16string html = CodeConversion::utf82w(bytes.substr(static_cast<size_t>(startHtml)));
  // PRE around the fragment makes AddText keep its white space. The start marker that CodeHtml
  // writes has a blank before its closing dashes and is not matched here.
  InsertAfterFirst(html, u"<!--StartFragment-->", u"<PRE>");
  InsertAfterFirst(html, u"<!--EndFragment-->", u"</PRE>");
  return ParseHtml(html, sourceUrl, list, imagesOnly);
}

bool HtmlParse::ParseHtml(const std::u16string& html, const std::u16string& sourceUrl, ContentList& list,
                          int imagesOnly) {
  std::unique_ptr<HtmlDocument> doc = HtmlDocument::Parse(CodeConversion::w2utf8(html));
  if (!doc) return false;
  HtmlNode body = doc->Body();
  if (!body) return false;
  // Like the refusals above, this comes before the walker starts, so a false result leaves list
  // unchanged.
  if (imagesOnly == 1 && !HasImage(doc->Root())) return false;
  Walker walker(list, sourceUrl, *doc);
  walker.Walk(body);
  walker.Finish();
  return true;
}
