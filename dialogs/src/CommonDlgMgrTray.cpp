// The dialog manager's tray tips: the common tip, the first-login tip and
// the pushed notices.

#include "dialogs/CommonDlgMgr.h"

#include "uikit/WinUser.h"
#include "utilon/WindowUtils.h"

#include "dialogs/FirstLoginTipDlg.h"
#include "dialogs/TrayPropelMsgDlg.h"
#include "dialogs/TrayTipCommonDlg.h"

namespace {

constexpr DWORD kTipCaptionStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;

}  // namespace

// Null text or title is taken as empty. The window is not registered, so each call makes a new
// tip.
CTrayTipCommonDlg* CCommonDlgMgr::ShowCommonTrayTip(LPCTSTR text, LPCTSTR title, UINT flags) {
  auto* dlg = new CTrayTipCommonDlg(text ? text : u"", title ? title : u"", flags);
  // A refused window has deleted itself.
  return dlg->Create(nullptr) ? dlg : nullptr;
}

// One tip per process. Only its first opening places it; a later call brings it forward where it
// stands.
CFirstLoginTipDlg* CCommonDlgMgr::ShowFirstLoginTipDlg(HWND hOwner) {
  CFirstLoginTipDlg* dlg = m_tables.pFirstLoginTipDlg;
  if (!dlg) {
    dlg = new CFirstLoginTipDlg;
    if (!dlg->Create(hOwner, u"提示信息", kTipCaptionStyle, 0)) return nullptr;
    m_tables.pFirstLoginTipDlg = dlg;
    dlg->CenterWindow();
    dlg->ShowWindow(true, false);
    // Overrides the centring above: the window is moved to the corner of the rectangle worked out
    // for the tray, keeping its size.
    const RECT tray = WindowUtils::GetWindowTrayRect(dlg->GetHWND());
    SetWindowPos(dlg->GetHWND(), nullptr, tray.left, tray.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  BringToFront(dlg->GetHWND());
  return dlg;
}

CTrayPropelMsgDlg* CCommonDlgMgr::ShowTrayPropelMsgDlg(LPCTSTR text, LPCTSTR url) {
  auto* dlg = new CTrayPropelMsgDlg;
  if (!dlg->Create(nullptr)) return nullptr;
  // The content is set only once Create has succeeded, since a refused window must not be touched
  // again.
  dlg->SetText(text, url);
  return dlg;
}

// The same window as for text notices, but showing a page of the given size. Each call makes
// another one.
CTrayPropelMsgDlg* CCommonDlgMgr::ShowTrayPropelMsgWebDlg(LPCTSTR url, int type, int width, int height) {
  auto* dlg = new CTrayPropelMsgDlg;
  if (!dlg->Create(nullptr)) return nullptr;
  dlg->ShowWeb(url, width, height);
  dlg->SetType(type);
  return dlg;
}
