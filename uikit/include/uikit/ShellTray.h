#pragma once
// The notification-area icon as the suite drives it (Shell_NotifyIconW):
// add, modify and delete an icon per (window, id), its tooltip and a
// balloon. Mouse actions on the icon come back as the icon's callback
// message posted to its window: wParam the icon id, lParam the mouse
// message (WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_RBUTTONUP, ...).
// Where no notification area runs, NIM_ADD fails. When a notification area
// starts on the X display, the icons shown so far are gone and the kit's
// top-level windows get the registered message "TaskbarCreated", as after an
// Explorer restart. User-interface thread.

#include <vector>

#include "uikit/UIDefine.h"

namespace DuiLib {

enum : DWORD {
  NIM_ADD = 0,
  NIM_MODIFY = 1,
  NIM_DELETE = 2,
  NIF_MESSAGE = 0x01,
  NIF_ICON = 0x02,
  NIF_TIP = 0x04,
  NIF_INFO = 0x10,
  NIIF_NONE = 0,
  NIIF_INFO = 1,
  NIIF_WARNING = 2,
  NIIF_ERROR = 3,
};

struct NOTIFYICONDATAW {
  DWORD cbSize = sizeof(NOTIFYICONDATAW);
  HWND hWnd = nullptr;
  UINT uID = 0;
  UINT uFlags = 0;
  UINT uCallbackMessage = 0;
  HICON hIcon = nullptr;  // an icon of CxImage::MakeIcon; null shows a blank icon
  WCHAR szTip[128] = {};
  DWORD dwState = 0;
  DWORD dwStateMask = 0;
  WCHAR szInfo[256] = {};
  UINT uTimeout = 0;  // balloon time in ms
  WCHAR szInfoTitle[64] = {};
  DWORD dwInfoFlags = 0;
};

BOOL Shell_NotifyIconW(DWORD dwMessage, NOTIFYICONDATAW* lpData);

// Where the icons are shown: Qt's system tray by default, or a test's.
class ITrayBackend {
 public:
  virtual ~ITrayBackend() = default;
  virtual bool IsAvailable() = 0;
  // Shows or updates the icon with the key; pixels are ARGB rows (empty
  // for a blank icon).
  virtual bool Show(UINT_PTR key, const std::vector<DWORD>& argb, int width, int height, const CDuiString& tip) = 0;
  virtual void Hide(UINT_PTR key) = 0;
  virtual bool Balloon(UINT_PTR key, const CDuiString& title, const CDuiString& text, DWORD flags, UINT ms) = 0;
};

// Installs a backend (borrowed; null restores Qt's); returns the previous.
ITrayBackend* SetTrayBackend(ITrayBackend* backend);
// What a backend calls on a mouse action over an icon it shows: posts the
// icon's callback message. False for an unknown key.
bool PostTrayMouseMessage(UINT_PTR key, UINT mouseMessage);

}  // namespace DuiLib
