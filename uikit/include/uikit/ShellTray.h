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

struct NOTIFYICONIDENTIFIER {
  DWORD cbSize = sizeof(NOTIFYICONIDENTIFIER);
  HWND hWnd = nullptr;
  UINT uID = 0;
  GUID guidItem{};  // not used: icons are named by window and id
};
// The icon's screen rectangle: E_FAIL for an icon not shown; S_OK with an
// empty rectangle when the notification area does not tell where it is
// (callers then place their popups at the work area's bottom-right corner).
HRESULT Shell_NotifyIconGetRect(const NOTIFYICONIDENTIFIER* identifier, RECT* iconLocation);
// The screen rectangle of the first icon this process shows: FALSE when it
// shows none; TRUE with an empty rectangle when the area does not tell.
BOOL GetTrayIconRect(RECT* rect);

// Where the icons are shown: by default the kit's own XEmbed icons on an X
// desktop (no balloons there), else Qt's system tray; or a test's.
class ITrayBackend {
 public:
  virtual ~ITrayBackend() = default;
  virtual bool IsAvailable() = 0;
  // Shows or updates the icon with the key; pixels are ARGB rows (empty
  // for a blank icon).
  virtual bool Show(UINT_PTR key, const std::vector<DWORD>& argb, int width, int height, const CDuiString& tip) = 0;
  virtual void Hide(UINT_PTR key) = 0;
  virtual bool Balloon(UINT_PTR key, const CDuiString& title, const CDuiString& text, DWORD flags, UINT ms) = 0;
  // Where the icon with the key is on the screen; empty when unknown.
  virtual RECT IconRect(UINT_PTR key) {
    (void)key;
    return RECT{};
  }
};

// Installs a backend (borrowed; null restores Qt's); returns the previous.
ITrayBackend* SetTrayBackend(ITrayBackend* backend);
// What a backend calls on a mouse action over an icon it shows: posts the
// icon's callback message. False for an unknown key.
bool PostTrayMouseMessage(UINT_PTR key, UINT mouseMessage);

}  // namespace DuiLib
