/*
 * Fills the parts of a chat window that only rooms have: the header, the member list and the
 * notice page. One class serves groups, temporary groups and factions, and m_kind decides which
 * CIMDataMgr record m_id is looked up in. OnIMEvent filters events down to this room and then has
 * UpdateHeader and UpdateMembers read everything again from the data manager, so no member data is
 * kept here beyond the list rows. Other events and clicks go on to CChatDlg.
 */
#include "colloq/GroupChatDlg.h"

#include <algorithm>

#include "colloq/ChatDlgMap.h"
#include "messra/GroupInfo.h"
#include "messra/IMDataMgr.h"
#include "uikit/OptionUI.h"
#include "uikit/ContainerUI.h"
#include "uikit/LabelUI.h"
#include "uikit/ListUI.h"
#include "runtime/CodeConversion.h"
#include "uikit/WinUser.h"

#include "ContentJson.h"

using namespace DuiLib;

namespace {

// One row before it is shown; the flag stays apart from the text so that the rows can be sorted
// before the offline mark is added.
struct Member {
  std::u16string text;
  bool online;
};

}  // namespace

CDuiString CGroupChatDlg::GetSkinFile() { return CDuiString(u"xml\\GroupChatDlg.xml"); }

void CGroupChatDlg::InitIMWindow() {
  // These are looked up before the base set-up runs, so an override called from there finds them
  // filled in. A skin without one of them leaves a null pointer, which the methods below check.
  m_pMembers = static_cast<CListUI*>(m_PaintManager.FindControl(u"lst_members"));
  m_pPages = static_cast<CTabLayoutUI*>(m_PaintManager.FindControl(u"tab_pages"));
  m_pNotice = static_cast<CLabelUI*>(m_PaintManager.FindControl(u"lbl_notice"));
  CChatDlg::InitIMWindow();
  UpdateMembers();
}

// A room the data manager does not know leaves the name and notice empty, which clears the header
// instead of keeping old text.
void CGroupChatDlg::UpdateHeader() {
  CIMDataMgr& data = CIMDataMgr::Instance();
  std::u16string name, notice;
  if (m_kind == CHAT_GROUP) {
    if (const group_info* g = data.GetGroupInfo(m_id)) {
      name = g->strGrpName;
      notice = g->strGrpNote;
    }
  } else if (m_kind == CHAT_TMP_GROUP) {
    name = data.GetTmpGroupName(m_id);
  } else if (const fac_group_info* f = data.GetFacGroupInfo(m_id)) {
    name = f->strFacName;
    notice = f->strPurpose;
  }
  if (m_pName) m_pName->SetText(name.c_str());
  if (m_pSign) m_pSign->SetText(notice.c_str());
  // Only the notice page gets the placeholder for an empty notice; the line under the name stays
  // blank.
  if (m_pNotice) m_pNotice->SetText(notice.empty() ? u"暂无公告" : notice.c_str());
  if (m_pHead) m_pHead->SetBkImage(u"chat/head_group.png");
  SetWindowTextW(m_hWnd, name.c_str());
}

std::u16string CGroupChatDlg::SenderName(const im_message& message) {
  CIMDataMgr& data = CIMDataMgr::Instance();
  if (m_kind == CHAT_GROUP) return data.GetGroupUserName(m_id, message.ui32Uid, false);
  // Faction members are known by their role, so the role id is used here and not the user id.
  if (m_kind == CHAT_FACTION) return data.GetFactionRoleName(m_id, message.ui32RoleId, false);
  return data.GetUserNameW(message.ui32Uid);
}

// Builds the whole list anew on each call: collect the members by kind, sort them, then replace
// all rows. The rows are not matched with the old ones, so a row index is good only until the next
// call.
void CGroupChatDlg::UpdateMembers() {
  if (!m_pMembers) return;
  CIMDataMgr& data = CIMDataMgr::Instance();
  std::vector<Member> members;
  auto user = [&](std::uint32_t uid, std::u16string name) {
    // Temporary group members come with an empty name and get their user name here.
    if (name.empty()) name = data.GetUserNameW(uid);
    // The own presence is the link's, not a roster entry's.
    const bool online = data.IsSelf(uid) ? data.m_bOnline : !data.IsShownOffline(uid);
    members.push_back(Member{colloq::PlainName(name), online});
  };
  if (m_kind == CHAT_GROUP) {
    if (const group_info* g = data.GetGroupInfo(m_id))
      for (const auto& [uid, m] : g->mapMembers) {
        // The fallback to the user name must come before the role marks are added: afterwards the
        // name is no longer empty and the check in the lambda would not catch it.
        std::u16string name = m.strNick.empty() ? data.GetUserNameW(uid) : m.strNick;
        if (m.ui8Type == GROUP_ROLE_OWNER) name += u" (群主)";
        if (m.ui8Type == GROUP_ROLE_ADMIN) name += u" (管理员)";
        user(uid, name);
      }
  } else if (m_kind == CHAT_TMP_GROUP) {
    if (const tmp_group_info* t = data.GetTmpGroupInfo(m_id))
      for (std::uint32_t uid : t->vctMembers) user(uid, u"");
  } else if (const fac_group_info* f = data.GetFacGroupInfo(m_id)) {
    for (const auto& [key, m] : f->mapMembers) {
      std::u16string name = m.strRoleName;
      if (!m.strTitle.empty()) name += u" [" + m.strTitle + u"]";
      // A role with user id 0 has no user to ask about and counts as offline.
      members.push_back(Member{colloq::PlainName(name), m.ui32Uid && !data.IsShownOffline(m.ui32Uid)});
    }
  }
  // Online first, as a member list is read.
  std::stable_sort(members.begin(), members.end(), [](const Member& a, const Member& b) { return a.online > b.online; });
  m_pMembers->RemoveAll();
  for (const Member& m : members) {
    auto* row = new CListLabelElementUI;
    row->SetText((m.online ? m.text : m.text + u" [离线]").c_str());
    row->SetFixedHeight(24);
    m_pMembers->Add(row);
  }
  // The count covers offline members too.
  if (CLabelUI* count = static_cast<CLabelUI*>(m_PaintManager.FindControl(u"lbl_member_count")))
    count->SetText((u"群成员(" + CodeConversion::i2t(static_cast<int>(members.size())) + u")").c_str());
}

int CGroupChatDlg::MemberCount() const { return m_pMembers ? m_pMembers->GetCount() : 0; }

// Gives the text as shown, with role marks and the offline mark; an index out of range gives an
// empty string.
std::u16string CGroupChatDlg::MemberText(int index) const {
  if (!m_pMembers || index < 0 || index >= m_pMembers->GetCount()) return u"";
  return std::u16string(m_pMembers->GetItemAt(index)->GetText());
}

// Page 0 must be the chat and page 1 the notice in the skin's tab_pages; IsNoticeShown relies on
// the same order.
void CGroupChatDlg::GotoChatInterface() {
  if (m_pPages) m_pPages->SelectItem(0);
  SelectTab(u"btn_chat");
}

void CGroupChatDlg::GotoNoticeInterface() {
  if (m_pPages) m_pPages->SelectItem(1);
  SelectTab(u"btn_notice");
}

// The tab of the open page stands out, however the page was opened.
void CGroupChatDlg::SelectTab(const char16_t* name) {
  CControlUI* tab = m_PaintManager.FindControl(name);
  // GetInterface returns the control only if it is an option, so a missing or different control is
  // skipped and the cast is not made on it.
  if (auto* option = tab ? static_cast<COptionUI*>(tab->GetInterface(u"Option")) : nullptr) option->Selected(true, false);
}

bool CGroupChatDlg::IsTabSelected(const char16_t* name) {
  CControlUI* tab = m_PaintManager.FindControl(name);
  auto* option = tab ? static_cast<COptionUI*>(tab->GetInterface(u"Option")) : nullptr;
  return option && option->IsSelected();
}

bool CGroupChatDlg::IsNoticeShown() const { return m_pPages && m_pPages->GetCurSel() == 1; }

// The two tab clicks end here; the base class sees all other notifications.
void CGroupChatDlg::Notify(TNotifyUI& msg) {
  if (msg.sType == u"click" && msg.pSender) {
    const CDuiString name = msg.pSender->GetName();
    if (name == u"btn_notice") return GotoNoticeInterface();
    if (name == u"btn_chat") return GotoChatInterface();
  }
  CChatDlg::Notify(msg);
}

void CGroupChatDlg::OnIMEvent(unsigned long event, unsigned int param1, long param2, const ProtoValue& data) {
  // Information events name the room in param2; member events name it in
  // param1 and the member (or role) in param2.
  const std::uint32_t id = static_cast<std::uint32_t>(param2);
  const std::uint32_t room = param1;
  switch (event) {
    case IMEVT_GROUP_INFO_CHANGED:
      if (m_kind == CHAT_GROUP && id == m_id) {
        UpdateHeader();
        UpdateMembers();
      }
      break;
    case IMEVT_GROUP_MEMBER_CHANGED:
    case IMEVT_GROUP_MEMBER_REMOVED:
      if (m_kind == CHAT_GROUP && room == m_id) UpdateMembers();
      break;
    case IMEVT_TMP_GROUP_INFO_CHANGED:
    case IMEVT_TMP_GROUP_MEMBER_JOINED:
    case IMEVT_TMP_GROUP_MEMBER_LEFT:
      // For a member event with param1 = 42 and param2 = 10002, the room is 42; comparing param2
      // would match a user id against a room id. The info event carries the room in param2
      // instead, hence the choice.
      if (m_kind == CHAT_TMP_GROUP && (event == IMEVT_TMP_GROUP_INFO_CHANGED ? id : room) == m_id) {
        UpdateHeader();
        UpdateMembers();
      }
      break;
    case IMEVT_FACTION_GROUP_INFO_CHANGED:
    case IMEVT_FACTION_MEMBER_CHANGED:
      if (m_kind == CHAT_FACTION && (event == IMEVT_FACTION_GROUP_INFO_CHANGED ? id : room) == m_id) {
        UpdateHeader();
        UpdateMembers();
      }
      break;
    // The user is not checked against the room: the list is rebuilt for a change to anyone, which
    // also refreshes names and online marks.
    case IMEVT_USER_INFO_CHANGED:
      UpdateMembers();
      break;
    default:
      CChatDlg::OnIMEvent(event, param1, param2, data);
  }
}
