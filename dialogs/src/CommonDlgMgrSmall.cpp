// The dialog manager's small windows: the remark and group nickname editors,
// the group card, create group, the faction role popup, the report window and
// the voice settings.

#include "dialogs/CommonDlgMgr.h"

#include "runtime/CommonUtils.h"
#include "runtime/ProtoValue.h"
#include "uikit/PaintManagerUI.h"
#include "uikit/WinUser.h"

#include "dialogs/AudioConfigDlg.h"
#include "dialogs/CreateGroupDlg.h"
#include "dialogs/GroupCardDlg.h"
#include "dialogs/ModifyCommonDlg.h"
#include "dialogs/ReportDlg.h"
#include "dialogs/SelectFactionRoleDlg.h"

namespace {

constexpr DWORD kCaptionStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
// A popup with a frame and the system menu, as a sizable window's style.
constexpr DWORD kRolePopupStyle = 0x80CF0000;

// Shared by the two editors below; the type and the ids in the record tell them apart. Each call
// makes a new window, as none is registered.
CModifyCommonDlg* OpenEditor(CModifyCommonDlg::DLG_TYPE type, const ProtoValue& data, HWND hOwner) {
  auto* dlg = new CModifyCommonDlg(type);
  if (!dlg->Create(hOwner, u"修改好友备注", kCaptionStyle, 0)) return nullptr;
  dlg->CenterWindow();
  // Filled after Create and before ShowWindow, so the window first appears with its data in place.
  dlg->InitData(data);
  dlg->ShowWindow(true, true);
  // Called through the singleton because this is a free function, not a member of the manager.
  CCommonDlgMgr::Instance().OfflineNotice(dlg->GetHWND());
  // So that the editor starts focused with its text selected.
  if (DuiLib::CControlUI* edit = dlg->GetPaintManager().FindControl(u"edit_new_data"))
    dlg->GetPaintManager().SendNotify(edit, u"click");
  return dlg;
}

}  // namespace

CModifyCommonDlg* CCommonDlgMgr::ShowModifyRemarkDlg(std::uint32_t uid, HWND hOwner) {
  // The record needs only the user's id here; the group nickname editor below adds the group's.
  ProtoValue data(ProtoValue::ObjectType);
  data[u"m_ui32Uid"] = uid;
  return OpenEditor(CModifyCommonDlg::kRemark, data, hOwner);
}

CModifyCommonDlg* CCommonDlgMgr::ShowModifyGroupNameDlg(std::uint32_t groupId, std::uint32_t uid, HWND hOwner) {
  ProtoValue data(ProtoValue::ObjectType);
  data[u"m_ui32GrpId"] = groupId;
  data[u"m_ui32Uid"] = uid;
  return OpenEditor(CModifyCommonDlg::kGroupNick, data, hOwner);
}

// One card for each pair of group and user, so the same user may have cards open for several
// groups.
CGroupCardDlg* CCommonDlgMgr::ShowGroupCardDlg(std::uint32_t groupId, std::uint32_t uid, HWND hOwner) {
  // Both ids are packed into one number, in the order that RemoveGroupCardDlg repeats when it
  // erases the entry.
  const std::uint64_t key = CommonUtils::MakeBigInt(groupId, uid);
  auto it = m_tables.groupCardDlgs.find(key);
  if (it != m_tables.groupCardDlgs.end()) {
    BringToFront(it->second->GetHWND());
    return it->second;
  }
  auto* dlg = new CGroupCardDlg(groupId, uid);
  if (!dlg->Create(hOwner, u"群名片", kCaptionStyle, 0)) return nullptr;
  m_tables.groupCardDlgs[key] = dlg;
  dlg->CenterWindow();
  dlg->ShowWindow(true, true);
  return dlg;
}

// One window per process; RemoveCreateGroupDlg must clear the entry before another can be made.
CCreateGroupDlg* CCommonDlgMgr::ShowCreateGroupDlg(HWND hOwner) {
  if (CCreateGroupDlg* open = m_tables.pCreateGroupDlg) {
    BringToFront(open->GetHWND());
    return open;
  }
  auto* dlg = new CCreateGroupDlg;
  if (!dlg->Create(hOwner, u"创建群", kCaptionStyle, 0)) return nullptr;
  m_tables.pCreateGroupDlg = dlg;
  dlg->CenterWindow();
  dlg->ShowWindow(true, true);
  return dlg;
}

// Opens at the point given, with no correction for the screen's edges, and is not registered.
CSelectFactionRoleDlg* CCommonDlgMgr::ShowSelectFactionRoleDlg(std::uint32_t localFactionId, POINT pt, HWND hOwner) {
  auto* dlg = new CSelectFactionRoleDlg(localFactionId);
  if (!dlg->Create(hOwner, u"登录帐号列表", kRolePopupStyle, 0)) return nullptr;
  // Moved before it is shown, so it does not flash up elsewhere first. SWP_NOSIZE makes the two
  // zeros after the position count for nothing.
  SetWindowPos(dlg->GetHWND(), nullptr, pt.x, pt.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  dlg->ShowWindow(true, true);
  return dlg;
}

CReportDlg* CCommonDlgMgr::ShowReportDlg(std::uint32_t targetId, std::uint32_t targetType, HWND hOwner) {
  // The registry first: the table may still name a window that has gone, or
  // one made for another kind of target with the same number.
  if (CReportDlg* open = CReportDlg::FindOpen(targetId, targetType)) {
    BringToFront(open->GetHWND());
    return open;
  }
  auto* dlg = new CReportDlg(targetId, targetType);
  if (!dlg->Create(hOwner, u"举报", kCaptionStyle, 0)) return nullptr;
  // The key leaves out the target's type, so a report on target 7 of another type replaces the
  // entry for 7. The cast turns ids above 2147483647 into negative keys, and RemoveReportDlg has
  // to use the same cast.
  m_tables.reportDlgs[static_cast<std::int32_t>(targetId)] = dlg;
  dlg->CenterWindow();
  dlg->ShowWindow(true, true);
  OfflineNotice(dlg->GetHWND());
  return dlg;
}

void CCommonDlgMgr::RemoveReportDlg(std::uint32_t targetId, const CReportDlg* pDlg) {
  auto it = m_tables.reportDlgs.find(static_cast<std::int32_t>(targetId));
  // The entry goes only if it still names the closing window. If a second window for target 7 has
  // replaced the first, the first one's end leaves the second registered.
  if (it != m_tables.reportDlgs.end() && it->second == pDlg) m_tables.reportDlgs.erase(it);
}

// One window per process. A second call brings it forward and ignores the new owner.
CAudioConfigDlg* CCommonDlgMgr::ShowAudioConfigDlg(HWND hOwner) {
  if (CAudioConfigDlg* open = m_tables.pAudioConfigDlg) {
    BringToFront(open->GetHWND());
    return open;
  }
  auto* dlg = new CAudioConfigDlg;
  if (!dlg->Create(hOwner, u"语音设置", kCaptionStyle, 0)) return nullptr;
  m_tables.pAudioConfigDlg = dlg;
  dlg->CenterWindow();
  dlg->ShowWindow(true, true);
  return dlg;
}
