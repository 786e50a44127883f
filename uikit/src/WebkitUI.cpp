#include "uikit/WebkitUI.h"

#include <QAbstractTextDocumentLayout>
#include <QTextDocument>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <string>

#include "KitInternal.h"
#include "platform/Message.h"
#include "runtime/http/HttpCommand.h"
#include "uikit/DialogBuilder.h"

namespace DuiLib {

UINT WebkitLoadUrlFinished = RegisterWindowMessageW(u"WebkitLoadUrlFinished");

namespace {

const bool kRegistered = [] {
  CDialogBuilder::RegisterControl(u"Webkit", []() -> CControlUI* { return new CWebkitUI; });
  return true;
}();

constexpr LPARAM kLoadFailed = -1;
constexpr int kLineStep = 40;

struct Binding {
  JsNativeFunction fn;
  int argCount = -1;
};

std::mutex g_bindLock;
std::map<std::u16string, Binding>& Bindings() {
  static std::map<std::u16string, Binding> bindings;
  return bindings;
}

// A strict reader of `name(arg, ...)` with string ('…' or "…") and number
// literals; no expressions, so page text can never run anything else.
class CallParser {
 public:
  explicit CallParser(const std::u16string& s) : m_s(s) {}

  bool Parse(std::u16string& name, std::vector<TJsArg>& args) {
    SkipSpace();
    const size_t start = m_i;
    while (m_i < m_s.size() && (IsIdent(m_s[m_i]) || (m_i > start && (IsDigit(m_s[m_i]) || m_s[m_i] == u'.')))) ++m_i;
    if (m_i == start || m_s[m_i - 1] == u'.') return false;
    name = m_s.substr(start, m_i - start);
    SkipSpace();
    if (!Eat(u'(')) return false;
    SkipSpace();
    if (!Eat(u')')) {
      for (;;) {
        TJsArg arg;
        SkipSpace();
        if (!ReadArg(arg)) return false;
        args.push_back(std::move(arg));
        SkipSpace();
        if (Eat(u')')) break;
        if (!Eat(u',')) return false;
      }
    }
    SkipSpace();
    Eat(u';');
    SkipSpace();
    return m_i == m_s.size();
  }

 private:
  static bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
  static bool IsIdent(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_' || c == u'$';
  }
  void SkipSpace() {
    while (m_i < m_s.size() && (m_s[m_i] == u' ' || m_s[m_i] == u'\t' || m_s[m_i] == u'\n' || m_s[m_i] == u'\r'))
      ++m_i;
  }
  bool Eat(char16_t c) {
    if (m_i < m_s.size() && m_s[m_i] == c) {
      ++m_i;
      return true;
    }
    return false;
  }
  bool ReadArg(TJsArg& arg) {
    if (m_i >= m_s.size()) return false;
    const char16_t c = m_s[m_i];
    if (c == u'\'' || c == u'"') return ReadString(c, arg);
    return ReadNumber(arg);
  }
  bool ReadString(char16_t quote, TJsArg& arg) {
    ++m_i;
    std::u16string out;
    while (m_i < m_s.size()) {
      char16_t c = m_s[m_i++];
      if (c == quote) {
        arg.text = CDuiString(out.c_str());
        return true;
      }
      if (c == u'\n') return false;
      if (c != u'\\') {
        out += c;
        continue;
      }
      if (m_i >= m_s.size()) return false;
      c = m_s[m_i++];
      switch (c) {
        case u'n': out += u'\n'; break;
        case u't': out += u'\t'; break;
        case u'r': out += u'\r'; break;
        case u'\\': case u'\'': case u'"': case u'/': out += c; break;
        case u'u': {
          if (m_i + 4 > m_s.size()) return false;
          char16_t v = 0;
          for (int k = 0; k < 4; ++k) {
            const char16_t h = m_s[m_i++];
            int d = IsDigit(h) ? h - u'0' : (h >= u'a' && h <= u'f') ? h - u'a' + 10 : (h >= u'A' && h <= u'F') ? h - u'A' + 10 : -1;
            if (d < 0) return false;
            v = static_cast<char16_t>(v * 16 + d);
          }
          out += v;
          break;
        }
        default: return false;
      }
    }
    return false;
  }
  bool ReadNumber(TJsArg& arg) {
    const size_t start = m_i;
    Eat(u'-');
    const size_t digits = m_i;
    while (m_i < m_s.size() && IsDigit(m_s[m_i])) ++m_i;
    if (m_i == digits) return false;
    if (Eat(u'.')) {
      const size_t frac = m_i;
      while (m_i < m_s.size() && IsDigit(m_s[m_i])) ++m_i;
      if (m_i == frac) return false;
    }
    if (m_i < m_s.size() && (m_s[m_i] == u'e' || m_s[m_i] == u'E')) {
      ++m_i;
      if (!Eat(u'+')) Eat(u'-');
      const size_t exp = m_i;
      while (m_i < m_s.size() && IsDigit(m_s[m_i])) ++m_i;
      if (m_i == exp) return false;
    }
    const std::string text(m_s.begin() + static_cast<std::ptrdiff_t>(start), m_s.begin() + static_cast<std::ptrdiff_t>(m_i));
    arg.bNumber = true;
    arg.number = std::strtod(text.c_str(), nullptr);
    arg.text = CDuiString(std::u16string(text.begin(), text.end()).c_str());
    return std::isfinite(arg.number);
  }

  const std::u16string& m_s;
  size_t m_i = 0;
};

}  // namespace

void CWebkitHandler::Init(HWND hWnd, UINT uMsg) {
  m_hWnd = hWnd;
  m_uMsg = uMsg;
}

void CWebkitHandler::OnLoadUrlFinished(CWebkitUI*, LPARAM code) {
  if (m_hWnd && m_uMsg) PostMessageW(m_hWnd, m_uMsg, reinterpret_cast<WPARAM>(this), code);
}

struct CWebkitUI::Impl {
  QTextDocument doc;
  std::unique_ptr<CHttpCommand> command;
};

CWebkitUI::CWebkitUI() : m_impl(std::make_unique<Impl>()) {}

CWebkitUI::~CWebkitUI() = default;

LPCTSTR CWebkitUI::GetClass() const { return u"WebkitUI"; }

void* CWebkitUI::GetInterface(LPCTSTR pstrName) {
  return kit::Equal(pstrName, u"Webkit") ? this : CControlUI::GetInterface(pstrName);
}

bool CWebkitUI::IsLoading() const { return m_impl->command != nullptr; }

CDuiString CWebkitUI::GetPageText() const { return kit::FromQ(m_impl->doc.toPlainText()); }

void CWebkitUI::Finish(LPARAM code) {
  if (m_pHandler) m_pHandler->OnLoadUrlFinished(this, code);
}

void CWebkitUI::LoadUrl(LPCTSTR pstrUrl) {
  Stop();
  m_sUrl = pstrUrl ? pstrUrl : u"";
  const QUrl url(kit::ToQ(m_sUrl));
  const QString scheme = url.scheme().toLower();
  // Only web pages: a local file or another scheme would let a page address
  // reach what the view is not meant to show.
  if (!url.isValid() || (scheme != u"http" && scheme != u"https") || url.host().isEmpty()) {
    Finish(kLoadFailed);
    return;
  }
  auto command = std::make_unique<CHttpCommand>();
  if (!command->HttpGet(std::u16string(m_sUrl.GetData()), &CWebkitUI::OnFetched, this)) {
    Finish(kLoadFailed);
    return;
  }
  m_impl->command = std::move(command);
}

bool CWebkitUI::Stop() {
  if (!m_impl->command) return false;
  m_impl->command.reset();  // cancels without a callback
  Finish(CWebkitHandler::kLoadIgnored);
  return true;
}

void CWebkitUI::OnFetched(void* user, const std::string& body, int errorType, int code) {
  auto* self = static_cast<CWebkitUI*>(user);
  self->m_impl->command.reset();
  if (errorType != CHttpBase::kErrorOk) {
    self->Finish(errorType == CHttpBase::kErrorHttp && code != 0 ? code : kLoadFailed);
    return;
  }
  const QString text = QString::fromUtf8(body.data(), static_cast<qsizetype>(body.size()));
  if (Qt::mightBeRichText(text))
    self->m_impl->doc.setHtml(text);
  else
    self->m_impl->doc.setPlainText(text);
  self->m_scroll = 0;
  self->Invalidate();
  self->Finish(0);
}

bool CWebkitUI::runJS(LPCTSTR pstrScript, CDuiString* pResult) {
  if (!pstrScript) return false;
  const std::u16string script(pstrScript);
  std::u16string name;
  std::vector<TJsArg> args;
  if (!CallParser(script).Parse(name, args)) return false;
  JsNativeFunction fn;
  {
    std::lock_guard<std::mutex> lock(g_bindLock);
    auto it = Bindings().find(name);
    if (it == Bindings().end()) return false;
    if (it->second.argCount >= 0 && it->second.argCount != static_cast<int>(args.size())) return false;
    fn = it->second.fn;
  }
  CDuiString result = fn ? fn(args) : CDuiString();
  if (pResult) *pResult = result;
  return true;
}

void CWebkitUI::BindFunction(LPCTSTR pstrName, JsNativeFunction fn, int argCount) {
  if (!pstrName || !*pstrName) return;
  std::lock_guard<std::mutex> lock(g_bindLock);
  Bindings()[std::u16string(pstrName)] = Binding{std::move(fn), argCount};
}

void CWebkitUI::UnbindFunction(LPCTSTR pstrName) {
  if (!pstrName) return;
  std::lock_guard<std::mutex> lock(g_bindLock);
  Bindings().erase(std::u16string(pstrName));
}

void CWebkitUI::SetScrollPos(int pos) {
  const int height = m_rcItem.bottom - m_rcItem.top;
  const int range = std::max(0, static_cast<int>(std::ceil(m_impl->doc.size().height())) - height);
  pos = std::clamp(pos, 0, range);
  if (pos == m_scroll) return;
  m_scroll = pos;
  Invalidate();
}

void CWebkitUI::SetPos(RECT rc, bool bNeedInvalidate) {
  CControlUI::SetPos(rc, bNeedInvalidate);
  m_impl->doc.setTextWidth(std::max(1L, static_cast<long>(m_rcItem.right - m_rcItem.left)));
  SetScrollPos(m_scroll);
}

void CWebkitUI::ClickAt(POINT pt) {
  const QPointF at(pt.x - m_rcItem.left, pt.y - m_rcItem.top + m_scroll);
  const QString anchor = m_impl->doc.documentLayout()->anchorAt(at);
  if (anchor.isEmpty()) return;
  // "js:" links call a bound function; other links open in this view.
  if (anchor.startsWith(u"js:", Qt::CaseInsensitive)) {
    runJS(kit::FromQ(QUrl::fromPercentEncoding(anchor.mid(3).toUtf8())));
    return;
  }
  const QUrl target = QUrl(kit::ToQ(m_sUrl)).resolved(QUrl(anchor));
  LoadUrl(kit::FromQ(target.toString()));
}

void CWebkitUI::DoEvent(TEventUI& event) {
  if (event.Type == UIEVENT_SCROLLWHEEL) {
    SetScrollPos(m_scroll + (event.wParam == 0 ? -kLineStep : kLineStep));
    return;
  }
  if (event.Type == UIEVENT_BUTTONUP && IsEnabled()) {
    const RECT& rc = m_rcItem;
    if (event.ptMouse.x >= rc.left && event.ptMouse.x < rc.right && event.ptMouse.y >= rc.top &&
        event.ptMouse.y < rc.bottom) {
      ClickAt(event.ptMouse);
      return;
    }
  }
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
  p->translate(box.left(), box.top() - m_scroll);
  m_impl->doc.drawContents(p, QRectF(0, m_scroll, box.width(), box.height()));
  p->restore();
}

}  // namespace DuiLib
