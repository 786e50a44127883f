#pragma once
// The web view: CWebkitUI fetches a page over http/https and shows its HTML
// with Qt's rich-text subset (no script engine). Script functions are C++
// functions bound by name; runJS and links of the form "js:name(args)" call
// them with string and number literal arguments. Each load ends with the
// registered message "WebkitLoadUrlFinished" (or the message given to the
// handler) posted to the handler's window: wParam the handler, lParam 0 when
// the page loaded, -999 when the load was stopped or replaced, else the HTTP
// status or -1.

#include <functional>
#include <memory>
#include <vector>

#include "uikit/ControlUI.h"

namespace DuiLib {

// The number of "WebkitLoadUrlFinished", registered when the library loads.
extern UINT WebkitLoadUrlFinished;

class CWebkitUI;

class CWebkitHandler {
 public:
  static constexpr LPARAM kLoadIgnored = -999;

  CWebkitHandler() = default;
  virtual ~CWebkitHandler() = default;
  void Init(HWND hWnd, UINT uMsg);
  HWND GetWindow() const { return m_hWnd; }
  UINT GetMessage() const { return m_uMsg; }
  // Posts (message, this, code) to the window; nothing before Init.
  virtual void OnLoadUrlFinished(CWebkitUI* pView, LPARAM code);

 private:
  HWND m_hWnd = nullptr;
  UINT m_uMsg = 0;
};

// One argument of a script call: a string or a number literal.
struct TJsArg {
  bool bNumber = false;
  double number = 0;
  CDuiString text;
};

// Returns the call's value as text (empty for none).
using JsNativeFunction = std::function<CDuiString(const std::vector<TJsArg>& args)>;

class CWebkitUI : public CControlUI {
 public:
  CWebkitUI();
  ~CWebkitUI() override;
  LPCTSTR GetClass() const override;
  void* GetInterface(LPCTSTR pstrName) override;

  // Borrowed; receives the load-finished reports of this view.
  void SetClientHandler(CWebkitHandler* pHandler) { m_pHandler = pHandler; }
  CWebkitHandler* GetClientHandler() const { return m_pHandler; }

  // Starts loading; a load still running is reported as ignored first.
  void LoadUrl(LPCTSTR pstrUrl);
  // Stops a running load (reported as ignored); false when none runs.
  bool Stop();
  bool IsLoading() const;
  CDuiString GetUrl() const { return m_sUrl; }
  // The plain text of the page shown.
  CDuiString GetPageText() const;

  // Calls a bound function given as `name(arg, ...)`; false when the text is
  // not such a call or the name is not bound with that many arguments.
  bool runJS(LPCTSTR pstrScript, CDuiString* pResult = nullptr);

  // Process-wide, as the script bridge binds once for every page. An
  // argument count below 0 accepts any count.
  static void BindFunction(LPCTSTR pstrName, JsNativeFunction fn, int argCount);
  static void UnbindFunction(LPCTSTR pstrName);

  void DoEvent(TEventUI& event) override;
  void DoPaint(HDC hDC, const RECT& rcPaint) override;
  void SetPos(RECT rc, bool bNeedInvalidate = true) override;

  // Vertical scroll offset of the page, in pixels.
  int GetScrollPos() const { return m_scroll; }
  void SetScrollPos(int pos);

 private:
  struct Impl;
  static void OnFetched(void* user, const std::string& body, int errorType, int code);
  void Finish(LPARAM code);
  void ClickAt(POINT pt);

  std::unique_ptr<Impl> m_impl;
  CWebkitHandler* m_pHandler = nullptr;
  CDuiString m_sUrl;
  int m_scroll = 0;
};

}  // namespace DuiLib
