#pragma once
// What the tray popup and the pushed notice share about the pointer: whether
// it is over the window, the delayed hide it arms when it leaves, and the
// one-item settings menu that may hold it.
//
// The kit's menu deletes itself when it is dismissed without a choice and
// then sends no reply, so the menu is known by its window handle only and
// counts as closed once that window is gone. User-interface thread only.

#include "platform/WinTypes.h"

namespace DuiLib {
class CControlUI;
}

class TrayHover {
 public:
  explicit TrayHover(UINT_PTR hideTimer) : m_hideTimer(hideTimer) {}
  TrayHover(const TrayHover&) = delete;
  TrayHover& operator=(const TrayHover&) = delete;

  // WM_MOUSEMOVE / WM_NCMOUSEMOVE: the first one tracks the leave, marks the
  // pointer inside and cancels a pending hide.
  void OnMouseMove(HWND hWnd, bool nonClient);
  // WM_MOUSELEAVE / WM_NCMOUSELEAVE: nothing while the open settings menu
  // holds the cursor; else the pointer is out and the hide is armed.
  void OnMouseLeave(HWND hWnd, UINT hideMs);

  // The window goes out from under the pointer (it hides): no leave comes.
  void ForgetPointer() { m_pointerInside = false; }
  // Arms the hide timer unless the pointer is inside or a hide is pending.
  bool SetTimerHide(HWND hWnd, UINT ms);
  void KillTimerHide(HWND hWnd);
  // The hide timer fired: the caller closes the window.
  void OnHideTimer(HWND hWnd);

  // The menu below and 75 px left of the button, replying with
  // WM_MSG_SETTING_MENU_CMD; item 133 opens the message settings.
  void OpenMenu(HWND hOwner, LPCTSTR skinFolder, DuiLib::CControlUI* button);
  // The menu replied (and closed).
  void OnMenuReply() { m_hMenu = nullptr; }
  bool IsMenuOpen() const;
  HWND GetMenuWindow() const { return IsMenuOpen() ? m_hMenu : nullptr; }

  bool IsPointerInside() const { return m_pointerInside; }
  bool IsHidePending() const { return m_hidePending; }

 private:
  bool MenuHoldsCursor() const;

  const UINT_PTR m_hideTimer;
  bool m_pointerInside = false;
  bool m_hidePending = false;
  HWND m_hMenu = nullptr;  // the menu's window; it owns and deletes itself
};

// A settings-menu reply: item 133 has the IM client open its message
// settings (IM event 101).
void OnSettingsMenuCommand(WPARAM item);
