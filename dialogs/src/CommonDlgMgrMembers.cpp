// The dialog manager's member windows: inviting friends and the faction
// group window.

#include "dialogs/CommonDlgMgr.h"

#include "runtime/ProtoValue.h"
#include "uikit/WinUser.h"

#include "dialogs/InviteDlg.h"

namespace {

constexpr DWORD kCaptionStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;

}  // namespace

CInviteDlg* CCommonDlgMgr::ShowInviteDlg(int type, const ProtoValue& record, HWND hOwner) {
  auto* dlg = new CInviteDlg(static_cast<CInviteDlg::INVITE_TYPE>(type), record, hOwner);
  if (!dlg->Create(nullptr, u"邀请好友加入群/讨论组", kCaptionStyle, 0)) return nullptr;
  dlg->CenterWindow();
  dlg->ShowWindow(true, true);
  return dlg;
}
