#pragma once
// A window of the kit: a frameless top-level window bound to a window
// handle, whose messages (posted, sent, timers, and the mouse, keys, size and
// focus of its Qt widget turned into Windows messages) all reach
// HandleMessage in one order on the user-interface thread.
//
// Lifetime: Create makes the handle and the widget; DestroyWindow (the
// default handling of WM_CLOSE) sends WM_DESTROY, then WM_NCDESTROY, after
// which the handle is gone and OnFinalMessage runs; a window may delete
// itself there. Close posts WM_CLOSE, so code after Close still runs with
// the object alive. A window that ends while one of its own messages is
// still being handled (a dialog's loop inside a click closed it) gets its
// final message when that outermost message returns, so the handlers up the
// stack still find their objects.

#include <memory>

#include "uikit/UIDefine.h"

namespace DuiLib {

// Window styles and show commands with their Windows values.
enum : DWORD {
  UI_WS_POPUP = 0x80000000u,
  UI_WS_VISIBLE = 0x10000000u,
  UI_WS_CAPTION = 0x00C00000u,
  UI_WS_SYSMENU = 0x00080000u,
  UI_WS_THICKFRAME = 0x00040000u,
  UI_WS_MINIMIZEBOX = 0x00020000u,
  UI_WS_MAXIMIZEBOX = 0x00010000u,
  UI_WS_EX_TOPMOST = 0x00000008u,
  UI_WS_EX_TRANSPARENT = 0x00000020u,
  UI_WS_EX_TOOLWINDOW = 0x00000080u,
  UI_WS_EX_LAYERED = 0x00080000u,
  UI_WS_EX_NOACTIVATE = 0x08000000u,
};
// Default position or size for Create.
constexpr int UI_CW_USEDEFAULT = static_cast<int>(0x80000000u);

class CWindowWnd {
 public:
  CWindowWnd();
  CWindowWnd(const CWindowWnd&) = delete;
  CWindowWnd& operator=(const CWindowWnd&) = delete;

  HWND GetHWND() const { return m_hWnd; }
  operator HWND() const { return m_hWnd; }  // NOLINT: the suite passes windows as handles

  HWND Create(HWND hwndParent, LPCTSTR pstrName, DWORD dwStyle, DWORD dwExStyle, const RECT rc,
              HMENU hMenu = nullptr);
  virtual HWND Create(HWND hwndParent, LPCTSTR pstrName, DWORD dwStyle, DWORD dwExStyle, int x = UI_CW_USEDEFAULT,
                      int y = UI_CW_USEDEFAULT, int cx = UI_CW_USEDEFAULT, int cy = UI_CW_USEDEFAULT,
                      HMENU hMenu = nullptr);
  // Shows (with or without taking the focus) or hides.
  virtual void ShowWindow(bool bShow = true, bool bTakeFocus = true);
  // Centres over the owner, or over the work area of its monitor.
  virtual void CenterWindow();
  virtual LPCTSTR GetWindowClassName() const = 0;
  virtual LPCTSTR GetSuperClassName() const;
  virtual UINT GetClassStyle() const;
  virtual LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam);
  virtual void OnFinalMessage(HWND hWnd);
  virtual ~CWindowWnd();

  // Shows the window and runs a nested loop until it is destroyed; returns
  // the code given to Close. The owner is disabled meanwhile. The object may
  // already be deleted (by OnFinalMessage) when this returns.
  UINT ShowModal();
  // Posts WM_CLOSE with the code as wParam.
  void Close(UINT nRet = 1);
  void SetIcon(UINT nRes);
  LRESULT SendMessage(UINT uMsg, WPARAM wParam = 0, LPARAM lParam = 0);
  LRESULT PostMessage(UINT uMsg, WPARAM wParam = 0, LPARAM lParam = 0);
  void ResizeClient(int cx = -1, int cy = -1);

  // The styles and the states the suite sets on its windows.
  DWORD GetWindowStyle() const { return m_dwStyle; }
  DWORD GetExStyle() const { return m_dwExStyle; }
  // Through SetWindowLongW(GWL_EXSTYLE), so the window's handle sees it too.
  void SetExStyle(DWORD dwExStyle);
  void SetTopMost(bool bTopMost);
  // Window opacity 0 (invisible) to 255 (opaque).
  void SetTransparent(int nAlpha);
  void Minimize();
  bool IsIconic() const;
  bool IsZoomed() const;
  bool IsVisible() const;
  RECT GetWindowRect() const;
  RECT GetClientRect() const;
  // Moves and sizes in screen coordinates; a size of 0 keeps the size.
  void MoveWindow(int x, int y, int cx, int cy);
  void BringToTop();
  // Turns the input method off for this window (no IME windows here).
  void DisableIME();
  // The icon resource last given to SetIcon (0 for none).
  UINT GetIconResource() const { return m_nIcon; }

  // Any thread: the kit's window for a handle, or null.
  static CWindowWnd* FromHandle(HWND hWnd);

 protected:
  // Destroys the window now (what the default WM_CLOSE handling does).
  void DestroyWindow();
  // Default handling of a message: WM_CLOSE destroys, the rest gives 0.
  LRESULT DefaultHandling(UINT uMsg, WPARAM wParam, LPARAM lParam);
  static LRESULT __WndProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
  // A style set with SetWindowLongW takes effect on the window at once.
  void ApplyStyleChange(int index, DWORD newStyle);

  HWND m_hWnd = nullptr;
  DWORD m_dwStyle = 0;
  DWORD m_dwExStyle = 0;
  UINT m_nIcon = 0;

 private:
  friend class WindowWidgetAccess;
  template <class T>
  friend class CWindowPtr;
  void Finish(HWND hWnd);

  // Held while the window exists; CWindowPtr watches it.
  std::shared_ptr<void> m_alive;

  int m_dispatchDepth = 0;     // messages of this window being handled
  HWND m_endedHandle = nullptr;  // its final message waits for them
};

// How an owner holds a window that may end without it (one that deletes
// itself in OnFinalMessage, closed by its own button, a key, or any
// WM_CLOSE): Get() is the window while its handle lives, and null from the
// moment it is destroyed, before its final message may delete it. Null too
// when set from a window not yet created. User-interface thread only.
template <class T>
class CWindowPtr {
 public:
  CWindowPtr() = default;
  CWindowPtr(T* window) { Reset(window); }  // NOLINT: assigned from new windows
  CWindowPtr& operator=(T* window) {
    Reset(window);
    return *this;
  }
  void Reset(T* window = nullptr) {
    const CWindowWnd* base = window;
    m_window = window;
    m_alive = base ? base->m_alive : nullptr;
  }
  T* Get() const { return m_alive.expired() ? nullptr : m_window; }
  T* operator->() const { return Get(); }
  explicit operator bool() const { return Get() != nullptr; }

 private:
  T* m_window = nullptr;
  std::weak_ptr<void> m_alive;
};

// Tells code that runs a nested loop (a file dialog, a menu, a message box)
// whether the window it acts for ended meanwhile: made before the loop,
// Gone() is true once that window was destroyed, even when its handle number
// went to a new window since. After that the window's object and controls
// may be freed, so the caller touches none of them.
// User-interface thread only.
class CWindowWatch {
 public:
  explicit CWindowWatch(HWND hWnd);
  CWindowWatch(const CWindowWatch&) = delete;
  CWindowWatch& operator=(const CWindowWatch&) = delete;
  virtual ~CWindowWatch();
  bool Gone() const { return m_gone; }
  // Kit internal: the watched window ended.
  static void NoteWindowEnd(HWND hWnd);

 protected:
  // Called once, as the window ends (its object may be deleted right after).
  virtual void OnGone() {}

 private:
  HWND m_hWnd;
  bool m_gone = false;
};

}  // namespace DuiLib
