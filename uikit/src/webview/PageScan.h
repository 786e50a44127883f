#pragma once
// Prepares a fetched HTML page for Qt's rich-text engine, which drops script
// blocks and every attribute it does not know. Script blocks are taken out in
// document order, and each element with an onclick attribute becomes (or is
// wrapped in) a link to a private address that names its handler, so a click
// on it can be found with the document's anchorAt.
//
// No DOM is built: the scan only tells tags, comments and raw-text blocks
// apart, which is enough to find script blocks and onclick attributes.

#include <QString>
#include <QStringView>
#include <QUrl>
#include <vector>

namespace DuiLib::webview {

struct ScriptBlock {
  QString code;  // an inline block's text
  QString src;   // an external script's address as written, else empty
};

struct ClickHandler {
  QString code;  // the onclick text: the body of a function
  QString href;  // the link the element had, followed unless the handler returns false
};

struct ScannedPage {
  QString html;  // what Qt is given
  std::vector<ScriptBlock> scripts;
  std::vector<ClickHandler> handlers;
};

// Links to handler N read "x-tarvello-onclick:N".
inline constexpr char16_t kHandlerLinkPrefix[] = u"x-tarvello-onclick:";

ScannedPage ScanPage(const QString& html);

// An http or https address with a host.
bool IsWebAddress(const QUrl& url);

// Whether a page may load the external script at `script` (resolved): web
// addresses only, and an https page none over plain http, where anyone on the
// way could replace the code that calls the program's bound functions.
bool MayLoadScript(const QUrl& page, const QUrl& script);

// Replaces character references (&amp;, &#39;, &#x4E2D;, ...); unknown ones stay.
QString DecodeEntities(QStringView text);

}  // namespace DuiLib::webview
