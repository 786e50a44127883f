/*
 * Tracks whether the pointer is over a popup window and runs the delayed hide. A move marks the
 * pointer inside and stops the hide timer; a leave marks it outside and starts the timer, unless
 * the menu from OpenMenu is under the cursor. Callers pass in the window and route its mouse and
 * timer messages here.
 */
#include "TrayHover.h"

#include "messra/IMMain.h"
#include "uikit/ControlUI.h"
#include "uikit/MenuWnd.h"
#include "uikit/WinUser.h"

#include "dialogs/IMWindowMsg.h"

namespace {

constexpr UINT kMessageSettingsItem = 133;
constexpr unsigned long kOpenMessageSettingsEvent = 101;
constexpr int kMenuLeftOfButton = 75;
constexpr int kMenuImageWidth = 20;

}  // namespace

void TrayHover::OnMouseMove(HWND hWnd, bool nonClient) {
  if (m_pointerInside) return;
  TRACKMOUSEEVENT track{};
  track.cbSize = sizeof(track);
  track.dwFlags = TME_LEAVE | (nonClient ? TME_NONCLIENT : 0);
  track.hwndTrack = hWnd;
  // Windows reports one leave per request, so this runs anew at each entry; if it fails, the flag
  // stays false and the next move tries again.
  if (!TrackMouseEvent(&track)) return;
  m_pointerInside = true;
  KillTimerHide(hWnd);
}

void TrayHover::OnMouseLeave(HWND hWnd, UINT hideMs) {
  if (IsMenuOpen() && MenuHoldsCursor()) return;
  m_pointerInside = false;
  SetTimerHide(hWnd, hideMs);
}

bool TrayHover::SetTimerHide(HWND hWnd, UINT ms) {
  if (m_pointerInside || m_hidePending) return false;
  m_hidePending = true;
  SetTimer(hWnd, m_hideTimer, ms, nullptr);
  return true;
}

void TrayHover::KillTimerHide(HWND hWnd) {
  if (!m_hidePending) return;
  m_hidePending = false;
  KillTimer(hWnd, m_hideTimer);
}

void TrayHover::OnHideTimer(HWND hWnd) {
  // A Windows timer repeats until killed, so this makes it fire once; clearing the flag lets the
  // next leave arm it again.
  m_hidePending = false;
  KillTimer(hWnd, m_hideTimer);
}

void TrayHover::OpenMenu(HWND hOwner, LPCTSTR skinFolder, DuiLib::CControlUI* button) {
  if (!button) return;
  const RECT rc = button->GetPos();
  // A button with left 200 and bottom 30 gives the client point 125,30, which is then turned into
  // screen coordinates.
  POINT pt{rc.left - kMenuLeftOfButton, rc.bottom};
  ClientToScreen(hOwner, &pt);
  auto* menu = new DuiLib::CMenuWnd(hOwner);
  menu->Init(nullptr, skinFolder, u"xml\\MenuCommon.xml", WM_MSG_SETTING_MENU_CMD);
  menu->SetItemImageWidth(kMenuImageWidth);
  menu->AddMenuItem(kMessageSettingsItem, u"消息设置");
  menu->ShowMenu(pt);
  m_hMenu = menu->GetHWND();
}

bool TrayHover::IsMenuOpen() const { return m_hMenu && IsWindow(m_hMenu); }

bool TrayHover::MenuHoldsCursor() const {
  POINT pt{0, 0};
  GetCursorPos(&pt);
  RECT rc{};
  if (!GetWindowRect(m_hMenu, &rc)) return false;
  return pt.x >= rc.left && pt.x < rc.right && pt.y >= rc.top && pt.y < rc.bottom;
}

void OnSettingsMenuCommand(WPARAM item) {
  if (item == kMessageSettingsItem) IMMain::Instance().IMEventProcess(kOpenMessageSettingsEvent, 0, 0, ProtoValue());
}
