/*
 * Shows one member's card in a group and lets permitted users edit the group nickname and remark.
 * The card is filled from cached data at once, then fresh member data is requested and matching
 * events fill it again. UpdateData records the shown values as a baseline, and on the close button
 * ChangedFields compares the controls with it so that just the edited fields are sent.
 */
#include "dialogs/GroupCardDlg.h"

#include "messra/IMDataMgr.h"
#include "messra/IMMain.h"
#include "platform/Format.h"
#include "uikit/ButtonUI.h"
#include "uikit/EditUI.h"
#include "uikit/LabelUI.h"
#include "uikit/RichEditUI.h"
#include "uikit/WinUser.h"
#include "utilon/CommonUtilsEx.h"

#include "dialogs/CommonDlgMgr.h"
#include "dialogs/PaneloraLibAgent.h"

#include "ProfileText.h"

using namespace DuiLib;

namespace {

// A read-only remark reads like the card's other fields: a quiet grey box,
// not the beige of a disabled system control.
constexpr DWORD kReadOnlyRemarkColor = 0xFFF5F7FA;
constexpr DWORD kReadOnlyRemarkBorder = 0xFFE1E6EC;
constexpr DWORD kRemarkBorder = 0xFFB8C2CC;  // the layout's

}  // namespace

CGroupCardDlg::CGroupCardDlg(std::uint32_t groupId, std::uint32_t uid) : m_groupId(groupId), m_uid(uid) {}

CDuiString CGroupCardDlg::GetSkinFile() { return u"xml\\GroupCardDlg.xml"; }

void CGroupCardDlg::InitIMWindow() {
  m_pLbTitle = static_cast<CLabelUI*>(m_PaintManager.FindControl(u"label_title"));
  m_pEditNick = static_cast<CEditUI*>(m_PaintManager.FindControl(u"edit_nick"));
  m_pLbNick = static_cast<CLabelUI*>(m_PaintManager.FindControl(u"lb_nick"));
  m_pLbJoinTime = static_cast<CLabelUI*>(m_PaintManager.FindControl(u"lb_join_time"));
  m_pEditRemark = static_cast<CRichEditUI*>(m_PaintManager.FindControl(u"edit_remark"));
  m_pLbRemarkWords = static_cast<CLabelUI*>(m_PaintManager.FindControl(u"lb_remark_words"));
  m_pBtnAddFriend = static_cast<CButtonUI*>(m_PaintManager.FindControl(u"btn_addfriend"));
  m_pBtnSendMsg = static_cast<CButtonUI*>(m_PaintManager.FindControl(u"btn_sendmsg"));
  m_pBtnUserInfo = static_cast<CButtonUI*>(m_PaintManager.FindControl(u"btn_userinfo"));
  IMMain::Instance().AddListener(this);
  // Filling first means the card is not blank while the request is under way.
  UpdateData();
  ProtoValue request(ProtoValue::ObjectType);
  request[u"ui32GrpId"] = m_groupId;
  request[u"ui32Uid"] = m_uid;
  IMMain::Instance().GetGroupMemInfo(request);
}

void CGroupCardDlg::UpdateData() {
  CIMDataMgr& data = CIMDataMgr::Instance();
  const bool own = data.IsSelf(m_uid);
  const group_member_info* self = data.GetGroupMemberInfo(m_groupId, data.m_ui32SelfUid);
  // Users may edit their own card, and anyone whose role is not plain member may edit other cards.
  // If the current user's membership is not cached, another member's card stays read-only.
  m_bEditable = own || (self && self->ui8Type != GROUP_ROLE_MEMBER);
  m_pLbNick->SetVisible(!m_bEditable);
  m_pEditNick->SetVisible(m_bEditable);
  m_pEditRemark->SetReadOnly(!m_bEditable);
  m_pEditRemark->SetBkColor(m_bEditable ? 0 : kReadOnlyRemarkColor);
  m_pEditRemark->SetBorderColor(m_bEditable ? kRemarkBorder : kReadOnlyRemarkBorder);
  m_pLbRemarkWords->SetVisible(m_bEditable);

  const group_member_info* member = data.GetGroupMemberInfo(m_groupId, m_uid);
  std::u16string name = member ? member->strNick : std::u16string();
  // Without a group nickname the account nickname is shown instead.
  if (name.empty()) {
    if (const user_info* user = data.GetUserInfo(m_uid)) name = user->strNick;
  }
  m_pLbNick->SetText(name.c_str());
  m_pEditNick->SetText(name.c_str());
  // The baseline takes the name as displayed, fallback included. Comparing with the stored group
  // nickname instead would make an untouched fallback look like an edit and send it as the group
  // nickname.
  m_shownNick = name;
  m_shownRemark = member ? member->strRemark : std::u16string();
  if (member) {
    m_pLbJoinTime->SetText(CommonUtils::FormateDate(member->ui32JoinTime).c_str());
    m_pEditRemark->SetText(m_shownRemark.c_str());
  }
  // The user's own card keeps the title given by the skin.
  if (!own) m_pLbTitle->SetText(platform::FormatW(u"%s的群名片", name.c_str()).c_str());

  if (own) {
    m_pBtnAddFriend->SetVisible(false);
    m_pBtnSendMsg->SetVisible(false);
    m_pBtnUserInfo->SetVisible(false);
  } else {
    // Adding a friend and sending a message exclude each other, so one of the two buttons is
    // visible on another member's card.
    const bool isFriend = data.IsFriend(m_uid);
    m_pBtnAddFriend->SetVisible(!isFriend);
    m_pBtnSendMsg->SetVisible(isFriend);
  }
}

// Builds the change request, or returns a default value that is not an object when there is
// nothing to send. If just the remark was edited, the request holds the two ids and strRemark,
// without strNick.
ProtoValue CGroupCardDlg::ChangedFields() const {
  // A read-only card shows its fields but cannot change them, and a name the
  // card filled in from the nickname is no edit.
  if (!m_bEditable || !CIMDataMgr::Instance().GetGroupMemberInfo(m_groupId, m_uid)) return ProtoValue();
  ProtoValue request(ProtoValue::ObjectType);
  request[u"ui32GrpId"] = m_groupId;
  request[u"ui32Uid"] = m_uid;
  bool changed = false;
  const std::u16string nick(m_pEditNick->GetText());
  if (nick != m_shownNick) {
    request[u"strNick"] = nick;
    changed = true;
  }
  const std::u16string remark(m_pEditRemark->GetText());
  // A rich edit can hand back other line breaks than it was given, so a plain comparison could
  // report an edit nobody made.
  if (!panelora::SameLines(remark, m_shownRemark)) {
    request[u"strRemark"] = panelora::WithLineBreaksOf(remark, m_shownRemark);
    changed = true;
  }
  return changed ? request : ProtoValue();
}

void CGroupCardDlg::Notify(TNotifyUI& msg) {
  if (msg.sType != u"click" || !msg.pSender) return;
  const CDuiString name = msg.pSender->GetName();
  if (name == u"btn_close") {
    // Closing with this button is what saves. The fields are read before Close, while the controls
    // still exist.
    const ProtoValue request = ChangedFields();
    if (request.type() == ProtoValue::ObjectType) IMMain::Instance().ModifyGroupMemInfo(request);
    Close(1);
  } else if (name == u"btn_min") {
    SendMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0);
  } else if (name == u"btn_userinfo") {
    CCommonDlgMgr::Instance().ShowUserInfoDlg(m_uid, nullptr);
  } else if (name == u"btn_addfriend") {
    // Checked again at the click, since the friendship may have changed after the button was
    // shown.
    if (!CIMDataMgr::Instance().IsFriend(m_uid)) CCommonDlgMgr::Instance().ShowAddFriendDlg(m_uid, nullptr);
    Close(1);
  } else if (name == u"btn_sendmsg") {
    CPaneloraLibAgent::Instance().OpenUserChatDlg(m_uid);
    Close(1);
  }
}

// param2 carries the user id, and for member changes param1 carries the group id. The group must
// match too, because the same user can have cards in several groups.
void CGroupCardDlg::OnIMEvent(unsigned long event, unsigned int param1, long param2, const ProtoValue&) {
  const bool aboutMember = static_cast<std::uint32_t>(param2) == m_uid;
  if (((event == IMEVT_FRIEND_REMOVED || event == IMEVT_USER_INFO_CHANGED) && aboutMember) ||
      (event == IMEVT_GROUP_MEMBER_CHANGED && param1 == m_groupId && aboutMember))
    UpdateData();
}

void CGroupCardDlg::OnFinalMessage(HWND hWnd) {
  IMMain::Instance().RemoveListener(this);
  // The ids are copied into the callback, which therefore does not depend on this object still
  // being alive. Both are needed, as the manager finds a card by group and user.
  const std::uint32_t groupId = m_groupId, uid = m_uid;
  EndFinalMessage(hWnd, [groupId, uid] { CCommonDlgMgr::Instance().RemoveGroupCardDlg(groupId, uid); });
}
