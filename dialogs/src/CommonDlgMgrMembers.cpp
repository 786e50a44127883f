// The dialog manager's member windows: inviting friends and the faction
// group window.

#include "dialogs/CommonDlgMgr.h"

#include "runtime/ProtoValue.h"
#include "uikit/WinUser.h"

#include "dialogs/FacGroupInfoDlg.h"
#include "dialogs/InviteDlg.h"

namespace {

constexpr DWORD kCaptionStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;

}  // namespace

// Kept in no table, so every call opens another window. The owner goes to the dialog's
// constructor, while Create gets none.
CInviteDlg* CCommonDlgMgr::ShowInviteDlg(int type, const ProtoValue& record, HWND hOwner) {
  auto* dlg = new CInviteDlg(static_cast<CInviteDlg::INVITE_TYPE>(type), record, hOwner);
  if (!dlg->Create(nullptr, u"邀请好友加入群/讨论组", kCaptionStyle, 0)) return nullptr;
  dlg->CenterWindow();
  dlg->ShowWindow(true, true);
  return dlg;
}

// One window for each localFacId; a second call only brings the open one forward.
CFacGroupInfoDlg* CCommonDlgMgr::ShowFacGroupInfoDlg(std::uint32_t localFacId, HWND hOwner) {
  auto it = m_tables.facGroupDlgs.find(localFacId);
  CFacGroupInfoDlg* dlg = it == m_tables.facGroupDlgs.end() ? nullptr : it->second;
  if (!dlg) {
    dlg = new CFacGroupInfoDlg(localFacId);
    if (!dlg->Create(hOwner, u"帮派资料", kCaptionStyle, 0)) return nullptr;
    // Entered only after Create succeeds, so a refused window never leaves a dangling pointer
    // behind.
    m_tables.facGroupDlgs[localFacId] = dlg;
    dlg->CenterWindow();
    // Shown without the focus here, since BringToFront follows for new and open windows alike.
    dlg->ShowWindow(true, false);
  }
  BringToFront(dlg->GetHWND());
  return dlg;
}
