// The dialog manager's profiles, request windows and group information.

#include "dialogs/CommonDlgMgr.h"

#include "messra/IMDataMgr.h"
#include "messra/IMMain.h"
#include "uikit/WinUser.h"

#include "dialogs/ApplyCommonDlg.h"
#include "dialogs/GroupInfoDlg.h"
#include "dialogs/GroupInfoExDlg.h"
#include "dialogs/SelfInfoDlg.h"
#include "dialogs/SetNickNameDlg.h"
#include "dialogs/UserInfoDlg.h"
#include "dialogs/UserInfoExDlg.h"

namespace {

constexpr DWORD kCaptionStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;

}  // namespace

// Keeps one window for each user. A new one is created, registered and placed; new or old, it is
// then brought to the front with the offline notice.
CUserInfoDlg* CCommonDlgMgr::ShowUserInfoDlg(std::uint32_t uid, HWND hOwner) {
  CIMDataMgr& data = CIMDataMgr::Instance();
  // One's own id leads to the settings window, which is opened without an owner whatever hOwner
  // says.
  if (data.IsSelf(uid)) return ShowSelfInfoDlg(nullptr);
  // Asks for a record that is not held yet; the window opens in any case.
  if (!data.GetUserInfo(uid)) IMMain::Instance().GetUserInfoEx(uid, 1);
  CUserInfoDlg* dlg = GetUserInfoDlg(uid);
  if (!dlg) {
    // The choice is made once, at creation: a window already open keeps its form even if the
    // friendship has changed since.
    dlg = data.IsFriend(uid) ? new CUserInfoExDlg(uid) : new CUserInfoDlg(uid);
    // A refused creation may have deleted the window already.
    if (!dlg->Create(hOwner, u"用户资料", kCaptionStyle, 0)) return nullptr;
    m_tables.userInfoDlgs[uid] = dlg;
    dlg->CenterWindow();
    dlg->ShowWindow(true, false);
    // Replaces the centred position with the cascade, so that several profiles do not cover each
    // other exactly.
    AdjustWinPos(dlg->GetHWND());
  }
  BringToFront(dlg->GetHWND());
  OfflineNotice(dlg->GetHWND());
  return dlg;
}

// A pure lookup: null means that no window is registered for the user, and none is created.
CUserInfoDlg* CCommonDlgMgr::GetUserInfoDlg(std::uint32_t uid) {
  auto it = m_tables.userInfoDlgs.find(uid);
  return it == m_tables.userInfoDlgs.end() ? nullptr : it->second;
}

// One window per process, reused until RemoveSelfInfoDlg clears the entry. A later call's owner
// has no effect.
CSelfInfoDlg* CCommonDlgMgr::ShowSelfInfoDlg(HWND hOwner) {
  CSelfInfoDlg* dlg = m_tables.pSelfInfoDlg;
  if (!dlg) {
    dlg = new CSelfInfoDlg;
    if (!dlg->Create(hOwner, u"个人信息设置", kCaptionStyle, 0)) return nullptr;
    m_tables.pSelfInfoDlg = dlg;
    dlg->CenterWindow();
    dlg->ShowWindow(true, false);
  }
  BringToFront(dlg->GetHWND());
  OfflineNotice(dlg->GetHWND());
  return dlg;
}

// Not registered, so a second call for the same user opens a second window.
CSetNickNameDlg* CCommonDlgMgr::ShowSetNickNameDlg(std::uint32_t uid, HWND hOwner) {
  auto* dlg = new CSetNickNameDlg(uid);
  if (!dlg->Create(hOwner, u"设置昵称", kCaptionStyle, 0)) return nullptr;
  dlg->CenterWindow();
  dlg->ShowWindow(true, true);
  OfflineNotice(dlg->GetHWND());
  return dlg;
}

namespace {

// The common part of the four request windows below. They go into no table, so nothing here stops
// two from being open at once.
CApplyCommonDlg* MakeApplyDlg(CApplyCommonDlg::DLG_TYPE type, LPCTSTR title, HWND hOwner) {
  auto* dlg = new CApplyCommonDlg(type);
  if (!dlg->Create(hOwner, title, kCaptionStyle, 0)) return nullptr;
  dlg->CenterWindow();
  dlg->ShowWindow(true, true);
  return dlg;
}

}  // namespace

// Null has two meanings, a user who is already a friend and a refused window, so callers must
// allow for it.
CApplyCommonDlg* CCommonDlgMgr::ShowAddFriendDlg(std::uint32_t uid, HWND hOwner) {
  if (CIMDataMgr::Instance().IsFriend(uid)) return nullptr;
  CApplyCommonDlg* dlg = MakeApplyDlg(CApplyCommonDlg::DLG_SEND_ADD_FRIEND, u"添加好友", hOwner);
  if (!dlg) return nullptr;
  BringToFront(dlg->GetHWND());
  OfflineNotice(dlg->GetHWND());
  return dlg;
}

CApplyCommonDlg* CCommonDlgMgr::ShowApplyGroupDlg(std::uint32_t groupId, HWND hOwner) {
  // Someone who is already a member has nothing to apply for, so no window is made.
  if (CIMDataMgr::Instance().IsGroupMember(groupId)) return nullptr;
  CApplyCommonDlg* dlg = MakeApplyDlg(CApplyCommonDlg::DLG_SEND_APPLY_GROUP, u"添加群", hOwner);
  if (dlg) BringToFront(dlg->GetHWND());
  return dlg;
}

CApplyCommonDlg* CCommonDlgMgr::ShowAddFriendReplyDlg(std::uint32_t uid, HWND hOwner) {
  // The request may have been settled by the time it is opened; a user who is a friend by then
  // gets no window.
  if (CIMDataMgr::Instance().IsFriend(uid)) return nullptr;
  CApplyCommonDlg* dlg = MakeApplyDlg(CApplyCommonDlg::DLG_REC_ADD_FRIEND, u"好友申请", hOwner);
  if (dlg) BringToFront(dlg->GetHWND());
  return dlg;
}

// Has no membership test, so null means only that the window could not be created.
CApplyCommonDlg* CCommonDlgMgr::ShowApplyGroupReplyDlg(std::uint32_t, HWND hOwner) {
  CApplyCommonDlg* dlg = MakeApplyDlg(CApplyCommonDlg::DLG_REC_GROUP, u"入群申请", hOwner);
  if (dlg) BringToFront(dlg->GetHWND());
  return dlg;
}

// One window for each group, entered after creation succeeds and then reused. As with the
// profiles, the view is chosen at creation and stays for the window's life.
CGroupInfoDlg* CCommonDlgMgr::ShowGroupInfoDlg(std::uint32_t groupId, HWND hOwner) {
  auto it = m_tables.groupInfoDlgs.find(groupId);
  CGroupInfoDlg* dlg = it == m_tables.groupInfoDlgs.end() ? nullptr : it->second;
  if (!dlg) {
    // A member gets the member view.
    if (CIMDataMgr::Instance().IsGroupMember(groupId)) {
      dlg = new CGroupInfoExDlg(groupId);
    } else {
      dlg = new CGroupInfoDlg(groupId);
    }
    if (!dlg->Create(hOwner, u"群资料", kCaptionStyle, 0)) return nullptr;
    m_tables.groupInfoDlgs[groupId] = dlg;
    dlg->CenterWindow();
    dlg->ShowWindow(true, false);
  }
  BringToFront(dlg->GetHWND());
  return dlg;
}
