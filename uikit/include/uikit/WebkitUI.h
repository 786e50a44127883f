#pragma once
// The web view: CWebkitUI fetches a page over http/https, shows its HTML with
// Qt's rich-text subset and runs its scripts in a script engine of its own
// (see WkeScript.h for the native functions pages can call). Each load gets a
// fresh engine; its inline script blocks and external scripts (fetched like
// the page) run in document order once the page is shown, and then the load
// ends with the registered message "WebkitLoadUrlFinished" (or the message
// given to the handler) posted to the handler's window: wParam the handler,
// lParam 0 when the page loaded, -999 when the load was stopped or replaced,
// else the HTTP status or -1. A failing script is logged and skipped.
//
// A click on a "javascript:" link runs its code; a click on an element with
// an onclick attribute runs the handler, then follows the element's link
// unless the handler returned false. Other links load in this view.
// "about:blank" shows an empty page at once (load result 0).
//
// Keys: the view is a tab stop of its window and a click gives it the focus.
// Its links and onclick elements are tab stops inside it, in page order:
// Tab and Shift+Tab move between them (past either end the focus goes on to
// the window's other controls), the current one carries a focus mark, and
// Enter activates it as a click would.
//
// User-interface thread only.

#include <memory>

#include "uikit/ControlUI.h"
#include "uikit/WkeScript.h"

class QString;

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

  // Runs `pstrScript` in the current page's engine; before any page has
  // loaded, in an empty one (bound functions only). `pResult` gets the value
  // as text, empty for undefined and null. False on a syntax error, an
  // uncaught exception or a script stopped for running too long.
  bool runJS(LPCTSTR pstrScript, CDuiString* pResult = nullptr);

  UINT GetControlFlags() const override;
  void DoEvent(TEventUI& event) override;

  // The page's tab stop that has the focus (-1: none), how many there are,
  // and its text.
  int GetFocusStop() const;
  int GetFocusStopCount() const;
  CDuiString GetFocusStopText() const;
  void DoPaint(HDC hDC, const RECT& rcPaint) override;
  void SetPos(RECT rc, bool bNeedInvalidate = true) override;

  // Vertical scroll offset of the page, in pixels.
  int GetScrollPos() const { return m_scroll; }
  void SetScrollPos(int pos);

 private:
  struct Impl;
  static void OnFetched(void* user, const std::string& body, int errorType, int code);
  static void OnScriptFetched(void* user, const std::string& body, int errorType, int code);
  void Finish(LPARAM code);
  // Runs the page's scripts from the next one on; an external one is fetched
  // first and the run goes on when it arrives.
  void RunScripts();
  bool StartScriptFetch(size_t index);
  void ClickAt(POINT pt);
  void Activate(const QString& anchor);
  void SetFocusStop(int index);
  bool MoveFocusStop(bool forward);
  void FollowLink(const CDuiString& href);

  std::unique_ptr<Impl> m_impl;
  CWebkitHandler* m_pHandler = nullptr;
  CDuiString m_sUrl;
  int m_scroll = 0;
};

}  // namespace DuiLib
