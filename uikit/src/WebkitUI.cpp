/*
 * Shows a web page as a scrollable rich-text document and runs its scripts. LoadUrl starts the
 * fetch, OnFetched fills the document, lists the tab stops and makes a new engine, and RunScripts
 * works through the scripts in order, pausing for each external one until OnScriptFetched resumes
 * it; Finish reports the outcome. Clicks and the Enter key go through Activate to an onclick
 * handler or to FollowLink, which may start the next load. A script can replace the load or
 * destroy the view while it runs, so code that goes on afterwards first checks the alive token
 * and, while loading, the serial.
 */
#include "uikit/WebkitUI.h"

#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextDocument>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "KitInternal.h"
#include "TabOrder.h"
#include "WinMsg.h"
#include "platform/Message.h"
#include "runtime/BaseLogger.h"
#include "runtime/http/HttpCommand.h"
#include "uikit/DialogBuilder.h"
#include "uikit/WinInput.h"
#include "webview/Bindings.h"
#include "webview/PageScan.h"
#include "webview/PageScript.h"

namespace DuiLib {

UINT WebkitLoadUrlFinished = RegisterWindowMessageW(u"WebkitLoadUrlFinished");

namespace {

// The lambda runs during static initialisation, which registers the control without any call from
// outside; the bool only gives it something to initialise.
const bool kRegistered = [] {
  CDialogBuilder::RegisterControl(u"Webkit", []() -> CControlUI* { return new CWebkitUI; });
  return true;
}();

constexpr LPARAM kLoadFailed = -1;
constexpr int kLineStep = 40;

}  // namespace

void CWebkitHandler::Init(HWND hWnd, UINT uMsg) {
  m_hWnd = hWnd;
  m_uMsg = uMsg;
}

void CWebkitHandler::OnLoadUrlFinished(CWebkitUI*, LPARAM code) {
  // Without a window or a message number nothing is reported. The message is posted, not sent, so
  // the receiver handles it after the load code has returned; wParam tells it which handler
  // reports.
  if (m_hWnd && m_uMsg) PostMessageW(m_hWnd, m_uMsg, reinterpret_cast<WPARAM>(this), code);
}

struct CWebkitUI::Impl {
  QTextDocument doc;
  // The page or one of its external scripts being fetched; null otherwise.
  std::unique_ptr<CHttpCommand> command;
  bool loading = false;  // from LoadUrl until the load is reported
  // Bumped when a load starts or stops, so script runs of a load that was
  // replaced meanwhile (by a script calling LoadUrl) end quietly.
  unsigned serial = 0;
  // The shown page's engine; made on first use before any page.
  std::shared_ptr<webview::PageScript> script;
  QUrl pageUrl;  // of the shown page, for its external scripts
  std::vector<webview::ClickHandler> handlers;
  // Tab stops: the page's links and onclick elements in document order, as
  // character ranges of the document; the current one (-1: none) is marked.
  struct Stop {
    // end is exclusive: the stop covers start up to end - 1.
    int start, end;
    // The link's target, or for an onclick element kHandlerLinkPrefix followed by an index into
    // handlers.
    QString anchor;
  };
  std::vector<Stop> stops;
  int focusStop = -1;
  std::vector<webview::ScriptBlock> scripts;  // of the page being loaded
  // The script to take next. While an external script is being fetched, its own index is
  // nextScript - 1.
  size_t nextScript = 0;
  // Expires with the view, for code that a script may have destroyed it under.
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);

  // Callers keep the returned pointer in a local while script runs, so the engine outlives the run
  // even if the script loads another page or destroys the view.
  std::shared_ptr<webview::PageScript> Script() {
    if (!script) script = std::make_shared<webview::PageScript>(u"about:blank"_qs);
    return script;
  }

  // Has to run after each change of the document's content, since the ranges are positions in that
  // content. Fragments without a target, such as named anchors, are no stops.
  void FindStops() {
    stops.clear();
    focusStop = -1;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
      for (auto it = b.begin(); !it.atEnd(); ++it) {
        const QTextFragment f = it.fragment();
        const QTextCharFormat fmt = f.charFormat();
        if (!fmt.isAnchor() || fmt.anchorHref().isEmpty()) continue;
        // Qt starts a new fragment wherever the character format changes. A link with a bold
        // second half may come as 10 to 14 and 14 to 18 and is joined to 10 to 18; two links to
        // one target with text between them stay apart.
        const int start = f.position(), end = f.position() + f.length();
        // One link split by formatting is one stop.
        if (!stops.empty() && stops.back().end == start && stops.back().anchor == fmt.anchorHref())
          stops.back().end = end;
        else
          stops.push_back({start, end, fmt.anchorHref()});
      }
  }
};

CWebkitUI::CWebkitUI() : m_impl(std::make_unique<Impl>()) {}

// Defined here because unique_ptr needs the complete Impl to delete it.
CWebkitUI::~CWebkitUI() = default;

LPCTSTR CWebkitUI::GetClass() const { return u"WebkitUI"; }

void* CWebkitUI::GetInterface(LPCTSTR pstrName) {
  return kit::Equal(pstrName, u"Webkit") ? this : CControlUI::GetInterface(pstrName);
}

bool CWebkitUI::IsLoading() const { return m_impl->loading; }

CDuiString CWebkitUI::GetPageText() const { return kit::FromQ(m_impl->doc.toPlainText()); }

// Ends a load that succeeded, failed or was stopped. The load's state is cleared before the
// handler is told, so a handler that asks IsLoading or starts another load finds nothing left of
// the old one, and nothing of the view is touched after the callback.
void CWebkitUI::Finish(LPARAM code) {
  m_impl->loading = false;
  m_impl->command.reset();
  m_impl->scripts.clear();
  m_impl->nextScript = 0;
  if (m_pHandler) m_pHandler->OnLoadUrlFinished(this, code);
}

void CWebkitUI::LoadUrl(LPCTSTR pstrUrl) {
  // A load still running is reported as ignored before the new one begins.
  Stop();
  ++m_impl->serial;
  m_sUrl = pstrUrl ? pstrUrl : u"";
  if (kit::ToQ(m_sUrl).compare(u"about:blank"_qs, Qt::CaseInsensitive) == 0) {
    // The empty page: nothing to fetch.
    Impl& d = *m_impl;
    d.doc.clear();
    d.handlers.clear();
    d.stops.clear();
    d.focusStop = -1;
    d.pageUrl = QUrl(u"about:blank"_qs);
    // A fresh engine when something first runs script on the empty page:
    // making one is costly and most empty pages never run any.
    d.script.reset();
    m_scroll = 0;
    Invalidate();
    // Reported before LoadUrl returns, as are the failures below, so the handler must be ready to
    // be called from inside LoadUrl.
    Finish(0);
    return;
  }
  // Only web pages: a local file or another scheme would let a page address
  // reach what the view is not meant to show.
  if (!webview::IsWebAddress(QUrl(kit::ToQ(m_sUrl)))) {
    // The document has not been touched yet, so the page shown so far stays on screen.
    Finish(kLoadFailed);
    return;
  }
  auto command = std::make_unique<CHttpCommand>();
  if (!command->HttpGet(std::u16string(m_sUrl.GetData()), &CWebkitUI::OnFetched, this)) {
    Finish(kLoadFailed);
    return;
  }
  // The view owns the command for as long as the fetch lasts; resetting the pointer drops the
  // fetch.
  m_impl->command = std::move(command);
  m_impl->loading = true;
}

bool CWebkitUI::Stop() {
  if (!m_impl->loading) return false;
  // Bumped before the report so that a script run which led here returns quietly instead of
  // reporting the same load a second time.
  ++m_impl->serial;
  Finish(CWebkitHandler::kLoadIgnored);  // drops the fetch without a callback
  return true;
}

void CWebkitUI::OnFetched(void* user, const std::string& body, int errorType, int code) {
  auto* self = static_cast<CWebkitUI*>(user);
  Impl& d = *self->m_impl;
  // Emptied first, because RunScripts may put the fetch of an external script in the same place.
  d.command.reset();
  if (errorType != CHttpBase::kErrorOk) {
    // An HTTP error with a non-zero code passes that code on; any other failure becomes -1. Either
    // way the old page stays.
    self->Finish(errorType == CHttpBase::kErrorHttp && code != 0 ? code : kLoadFailed);
    return;
  }
  const QString text = QString::fromUtf8(body.data(), static_cast<qsizetype>(body.size()));
  d.handlers.clear();
  d.scripts.clear();
  d.nextScript = 0;
  // Text that does not look like markup is shown literally, and the handlers and scripts cleared
  // above stay empty.
  if (Qt::mightBeRichText(text)) {
    webview::ScannedPage page = webview::ScanPage(text);
    d.doc.setHtml(page.html);
    d.handlers = std::move(page.handlers);
    d.scripts = std::move(page.scripts);
  } else {
    d.doc.setPlainText(text);
  }
  d.FindStops();
  // Set before any script runs, since the engine is named after it and the src of external scripts
  // is resolved against it.
  d.pageUrl = QUrl(kit::ToQ(self->m_sUrl));
  d.script = std::make_shared<webview::PageScript>(d.pageUrl.toString());
  self->m_scroll = 0;
  self->Invalidate();
  self->RunScripts();
}

// Runs the scripts from nextScript on and returns early once an external one is being fetched.
// With inline 0, external 1 and inline 2, the first call runs 0 and starts fetching 1;
// OnScriptFetched runs 1 and calls again, which runs 2 and finishes.
void CWebkitUI::RunScripts() {
  Impl& d = *m_impl;
  const unsigned serial = d.serial;
  // Kept on the stack so that it can still be asked when the view is gone. It has to be tested
  // before d.serial, because d refers into the view.
  const std::weak_ptr<bool> alive = d.alive;
  const std::shared_ptr<webview::PageScript> script = d.script;
  while (d.nextScript < d.scripts.size()) {
    // Advanced before the script is tried, so one that is refused or cannot be fetched is passed
    // over and not taken again.
    const size_t index = d.nextScript++;
    // A copy, because a script that starts another load clears the list while its own block is in
    // use.
    const webview::ScriptBlock block = d.scripts[index];
    if (!block.src.isEmpty()) {
      if (StartScriptFetch(index)) return;
      continue;
    }
    script->Evaluate(block.code, d.pageUrl.toString() + u" script "_qs + QString::number(index + 1));
    // The script may have destroyed the view or started another load.
    if (alive.expired() || d.serial != serial) return;
  }
  // Reached when each script has been run or passed over. Evaluate's result is not looked at, so a
  // failing script does not fail the load.
  Finish(0);
}

// Returns true if the fetch is under way and RunScripts has to wait; false lets it go on with the
// next script.
bool CWebkitUI::StartScriptFetch(size_t index) {
  Impl& d = *m_impl;
  const QString& src = d.scripts[index].src;
  // A relative src counts from the page: "js/a.js" on a page in /dir/ becomes /dir/js/a.js. The
  // permission check below therefore sees the final address.
  const QUrl url = d.pageUrl.resolved(QUrl(src));
  if (!webview::MayLoadScript(d.pageUrl, url)) {
    webview::TraceLine(BaseLogger::kWarning, u"web page script refused: "_qs + url.toString());
    return false;
  }
  auto command = std::make_unique<CHttpCommand>();
  if (!command->HttpGet(url.toString().toStdU16String(), &CWebkitUI::OnScriptFetched, this)) {
    webview::TraceLine(BaseLogger::kWarning, u"web page script not loaded: "_qs + url.toString());
    return false;
  }
  d.command = std::move(command);
  return true;
}

void CWebkitUI::OnScriptFetched(void* user, const std::string& body, int errorType, int code) {
  auto* self = static_cast<CWebkitUI*>(user);
  Impl& d = *self->m_impl;
  d.command.reset();
  // RunScripts has already advanced nextScript, hence the - 1. Worked out before Evaluate, since
  // the script may clear the list by starting another load.
  const QString source = d.pageUrl.resolved(QUrl(d.scripts[d.nextScript - 1].src)).toString();
  if (errorType != CHttpBase::kErrorOk) {
    // A script that cannot be fetched is only logged; the remaining ones still run.
    webview::TraceLine(BaseLogger::kWarning, u"web page script not loaded ("_qs + QString::number(code) +
                                                 u"): "_qs + source);
  } else {
    const unsigned serial = d.serial;
    const std::weak_ptr<bool> alive = d.alive;
    const std::shared_ptr<webview::PageScript> script = d.script;
    script->Evaluate(QString::fromUtf8(body.data(), static_cast<qsizetype>(body.size())), source);
    if (alive.expired() || d.serial != serial) return;
  }
  self->RunScripts();
}

// Runs in the engine of the shown page, or in a blank one if there is none yet. Returns false for
// a null script or a failed run, and pResult is then left as it was.
bool CWebkitUI::runJS(LPCTSTR pstrScript, CDuiString* pResult) {
  if (!pstrScript) return false;
  const std::shared_ptr<webview::PageScript> script = m_impl->Script();
  QString result;
  if (!script->Evaluate(kit::ToQ(pstrScript), u"runJS"_qs, &result)) return false;
  if (pResult) *pResult = kit::FromQ(result);
  return true;
}

void CWebkitUI::SetScrollPos(int pos) {
  const int height = m_rcItem.bottom - m_rcItem.top;
  // The furthest position puts the document's end at the view's bottom: 1000 px of text in a 300
  // px view scroll up to 700. A document shorter than the view stays at 0.
  const int range = std::max(0, static_cast<int>(std::ceil(m_impl->doc.size().height())) - height);
  pos = std::clamp(pos, 0, range);
  if (pos == m_scroll) return;
  m_scroll = pos;
  Invalidate();
}

void CWebkitUI::SetPos(RECT rc, bool bNeedInvalidate) {
  CControlUI::SetPos(rc, bNeedInvalidate);
  // A new width wraps the text anew and so changes its height, which is why the scroll position is
  // clamped again afterwards. At least 1 is passed because Qt takes a width of -1 as no wrapping.
  m_impl->doc.setTextWidth(std::max(1L, static_cast<long>(m_rcItem.right - m_rcItem.left)));
  SetScrollPos(m_scroll);
}

void CWebkitUI::ClickAt(POINT pt) {
  // From window to document coordinates: with the view's top at 50 and scrolled by 120, a click at
  // y 80 lands on 150.
  const QPointF at(pt.x - m_rcItem.left, pt.y - m_rcItem.top + m_scroll);
  const QString anchor = m_impl->doc.documentLayout()->anchorAt(at);
  if (anchor.isEmpty()) return;
  const int pos = m_impl->doc.documentLayout()->hitTest(at, Qt::FuzzyHit);
  for (size_t i = 0; i < m_impl->stops.size(); ++i)
    if (pos >= m_impl->stops[i].start && pos < m_impl->stops[i].end) SetFocusStop(static_cast<int>(i));
  // Comes last, since activating can replace the page with its stops or destroy the view.
  Activate(anchor);
}

// A link with the handler prefix stands for an onclick element, and the decimal number after it
// picks the handler: the prefix followed by 2 runs handlers[2]. Other links go straight to
// FollowLink.
void CWebkitUI::Activate(const QString& anchor) {
  const QString prefix = QString::fromUtf16(webview::kHandlerLinkPrefix);
  if (!anchor.startsWith(prefix)) {
    FollowLink(kit::FromQ(anchor));
    return;
  }
  bool ok = false;
  const size_t index = anchor.mid(prefix.size()).toULongLong(&ok);
  // A number that does not parse or lies past the last handler makes the click do nothing.
  if (!ok || index >= m_impl->handlers.size()) return;
  // Copied because the handler may load another page, which empties the list while it runs.
  const webview::ClickHandler handler = m_impl->handlers[index];
  const std::weak_ptr<bool> alive = m_impl->alive;
  const std::shared_ptr<webview::PageScript> script = m_impl->Script();
  bool cancelled = false;
  const bool ran = script->RunHandler(handler.code, &cancelled);
  // As in a browser, a failing handler does not stop the link.
  if (alive.expired() || (ran && cancelled) || handler.href.isEmpty()) return;
  FollowLink(kit::FromQ(handler.href));
}

int CWebkitUI::GetFocusStop() const { return m_impl->focusStop; }
int CWebkitUI::GetFocusStopCount() const { return static_cast<int>(m_impl->stops.size()); }

CDuiString CWebkitUI::GetFocusStopText() const {
  const int i = m_impl->focusStop;
  if (i < 0) return CDuiString();
  QTextCursor c(&m_impl->doc);
  c.setPosition(m_impl->stops[static_cast<size_t>(i)].start);
  c.setPosition(m_impl->stops[static_cast<size_t>(i)].end, QTextCursor::KeepAnchor);
  return kit::FromQ(c.selectedText());
}

// An index outside the list clears the mark, the same as -1.
void CWebkitUI::SetFocusStop(int index) {
  if (index < -1 || index >= static_cast<int>(m_impl->stops.size())) index = -1;
  if (index == m_impl->focusStop) return;
  m_impl->focusStop = index;
  if (index >= 0) {
    // Scroll the stop into view.
    QTextCursor c(&m_impl->doc);
    c.setPosition(m_impl->stops[static_cast<size_t>(index)].start);
    const QTextBlock b = c.block();
    // Scrolling goes by the whole text block that holds the stop, not by the link itself. In a 300
    // px view at position 0, a block from 400 to 420 scrolls to 120, so that its bottom meets the
    // view's.
    const QRectF r = m_impl->doc.documentLayout()->blockBoundingRect(b);
    const int height = m_rcItem.bottom - m_rcItem.top;
    if (r.top() < m_scroll) SetScrollPos(static_cast<int>(r.top()));
    else if (r.bottom() > m_scroll + height) SetScrollPos(static_cast<int>(std::ceil(r.bottom())) - height);
  }
  Invalidate();
}

// Without a current stop, forward begins at the first and backward at the last. A step off either
// end, or a page without stops, clears the mark and returns false, which tells DoEvent to pass the
// focus on.
bool CWebkitUI::MoveFocusStop(bool forward) {
  const int count = static_cast<int>(m_impl->stops.size());
  const int cur = m_impl->focusStop;
  const int next = cur < 0 ? (forward ? 0 : count - 1) : cur + (forward ? 1 : -1);
  if (count == 0 || next < 0 || next >= count) {
    SetFocusStop(-1);
    return false;
  }
  SetFocusStop(next);
  return true;
}

// Script links run in the page's engine and links to a place in the page do nothing. The rest are
// resolved against the current address and given to LoadUrl, which refuses what is not a web
// address.
void CWebkitUI::FollowLink(const CDuiString& link) {
  const QString href = kit::ToQ(link);
  static const QString kScriptScheme = u"javascript:"_qs;
  if (href.startsWith(kScriptScheme, Qt::CaseInsensitive)) {
    // Code in a link may be percent-encoded: "alert(1%2B2)" has to run as "alert(1+2)".
    const QString code = QUrl::fromPercentEncoding(href.mid(kScriptScheme.size()).toUtf8());
    const std::shared_ptr<webview::PageScript> script = m_impl->Script();
    script->Evaluate(code, u"javascript: link"_qs);
    return;
  }
  if (href.startsWith(u'#')) return;  // a place in this page: nothing to load
  const QUrl target = QUrl(kit::ToQ(m_sUrl)).resolved(QUrl(href));
  LoadUrl(kit::FromQ(target.toString()));
}

// Besides being a tab stop the view asks for the Tab key itself, which DoEvent uses to step
// through the links.
UINT CWebkitUI::GetControlFlags() const { return IsEnabled() ? UIFLAG_TABSTOP | UIFLAG_WANTTAB : 0; }

void CWebkitUI::DoEvent(TEventUI& event) {
  if (event.Type == UIEVENT_SCROLLWHEEL) {
    SetScrollPos(m_scroll + (event.wParam == 0 ? -kLineStep : kLineStep));
    return;
  }
  if (event.Type == UIEVENT_BUTTONDOWN && IsEnabled()) {
    if (m_pManager) m_pManager->SetFocus(this);
    return;
  }
  if (event.Type == UIEVENT_BUTTONUP && IsEnabled()) {
    const RECT& rc = m_rcItem;
    // A release outside the view activates nothing and goes on to the base class.
    if (event.ptMouse.x >= rc.left && event.ptMouse.x < rc.right && event.ptMouse.y >= rc.top &&
        event.ptMouse.y < rc.bottom) {
      ClickAt(event.ptMouse);
      return;
    }
  }
  if (event.Type == UIEVENT_KEYDOWN && IsEnabled()) {
    if (event.wParam == VK_TAB) {
      // GetKeyState is negative while the key is down, so this is true when Shift is up.
      const bool forward = GetKeyState(VK_SHIFT) >= 0;
      // Past the last stop (or before the first) focus goes on to the window's next control.
      if (!MoveFocusStop(forward) && m_pManager) {
        CControlUI* next = kit::NextTabStop(m_pManager->GetRoot(), this, forward);
        if (next && next != this) {
          m_pManager->SetFocus(next);
        } else {
          // The failed move above cleared the mark, so this one starts again from the other end.
          MoveFocusStop(forward);  // the only stop of the window: round again
        }
      }
      return;
    }
    if (event.wParam == VK_RETURN && m_impl->focusStop >= 0) {
      Activate(m_impl->stops[static_cast<size_t>(m_impl->focusStop)].anchor);
      return;
    }
  }
  // There is no return here: the base class still has to handle the loss of focus.
  if (event.Type == UIEVENT_KILLFOCUS) SetFocusStop(-1);
  CControlUI::DoEvent(event);
}

void CWebkitUI::DoPaint(HDC hDC, const RECT& rcPaint) {
  CControlUI::DoPaint(hDC, rcPaint);
  QPainter* p = kit::PainterOf(hDC);
  if (!p) return;
  const QRect box = kit::ToQRect(m_rcItem);
  if (box.isEmpty()) return;
  p->save();
  p->setClipRect(box, Qt::IntersectClip);
  // From here on the painter uses document coordinates, in which the visible part starts at y =
  // m_scroll. Both the context's clip and the clip set below are given in them.
  p->translate(box.left(), box.top() - m_scroll);
  QAbstractTextDocumentLayout::PaintContext ctx;
  ctx.clip = QRectF(0, m_scroll, box.width(), box.height());
  if (m_impl->focusStop >= 0) {
    // The focus mark: the current stop on a light ground, framed.
    const Impl::Stop& stop = m_impl->stops[static_cast<size_t>(m_impl->focusStop)];
    // The selection exists only in the paint context, so marking a stop leaves the document itself
    // unchanged.
    QAbstractTextDocumentLayout::Selection mark;
    mark.cursor = QTextCursor(&m_impl->doc);
    mark.cursor.setPosition(stop.start);
    mark.cursor.setPosition(stop.end, QTextCursor::KeepAnchor);
    mark.format.setBackground(QColor(0xCC, 0xE4, 0xF7));
    mark.format.setProperty(QTextFormat::OutlinePen, QPen(QColor(0x33, 0x66, 0x99), 1, Qt::DotLine));
    ctx.selections.push_back(mark);
  }
  p->setClipRect(ctx.clip, Qt::IntersectClip);
  m_impl->doc.documentLayout()->draw(p, ctx);
  p->restore();
}

}  // namespace DuiLib
