/*
 * Extends the group profile window with a member list, a settings page, an editor for the owner
 * and a menu for the selected member. The base class drives the start-up and reaches the overrides
 * here, and InitData decides from the user's role what is visible. The list control shows the rows
 * while m_members owns the data their tags point to, so both must be added and removed together.
 * Edits do not touch the stored group: the differences go out as requests, and incoming events
 * refresh the window. Menu choices and card name edits come back through HandleMessage and Notify.
 */
#include "dialogs/GroupInfoExDlg.h"

#include "messra/GroupInfo.h"
#include "messra/IMDataMgr.h"
#include "messra/IMMain.h"
#include "platform/Format.h"
#include "uikit/ButtonUI.h"
#include "uikit/ComboUI.h"
#include "uikit/ContainerUI.h"
#include "uikit/LabelUI.h"
#include "uikit/ListUI.h"
#include "uikit/MenuWnd.h"
#include "uikit/OptionUI.h"
#include "uikit/RichEditUI.h"
#include "uikit/WinInput.h"
#include "uikit/WinUser.h"
#include "utilon/PinyinMap.h"
#include "utilon/WindowUtils.h"
#include "utilon/WordFilter.h"

#include "MemberCard.h"
#include "ProfileText.h"
#include "dialogs/ApplyCommonDlg.h"
#include "dialogs/BubbleTip.h"
#include "dialogs/CommonDlgMgr.h"
#include "dialogs/FriendInfoTipDlg.h"
#include "dialogs/IMMsgBoxDlg.h"
#include "dialogs/IMWindowMsg.h"
#include "dialogs/InviteDlg.h"
#include "dialogs/PaneloraLibAgent.h"
#include "dialogs/UserInfoDlg.h"

using namespace DuiLib;
using panelora::FindAs;

namespace {

constexpr char16_t kBadWords[] = u"不适当的文字内容，请重新输入！";
constexpr const char16_t* kSeparatorImage = u"file='main/menu_split.png' fade='254'";
// Bits of ui8ChatConfig that can be combined: 5 checks the admin-only and no-link boxes together.
constexpr unsigned kChatAdminOnly = 1, kChatNoPic = 2, kChatNoLink = 4;
constexpr UINT kConfirmFlags = 18;       // two buttons
constexpr UINT kConfirmed = 2;           // the second button ended the box
constexpr unsigned kProfileOrigin = 1;   // opened from a group's member list
constexpr int kMembersByName = 1;

// A control missing from the skin reads as empty text.
std::u16string TextOf(CControlUI* c) { return c ? std::u16string(c->GetText().GetData()) : std::u16string(); }

// The requests below start from this one, and the callers add the fields they need.
ProtoValue GroupRequest(std::uint32_t groupId) {
  ProtoValue request(ProtoValue::ObjectType);
  request[u"ui32GrpId"] = groupId;
  return request;
}

bool IsManagerRole(std::uint8_t role) { return role == GROUP_ROLE_OWNER || role == GROUP_ROLE_ADMIN; }

struct MenuText {
  unsigned int id;
  const char16_t* text;
  // Null for an entry without a picture.
  const char16_t* icon;
};

// The order here has no effect: MemberMenuItems sets the order of the menu, and an id without an
// entry here would be left out of it.
constexpr MenuText kMenuTexts[] = {
    {CGroupInfoExDlg::kMenuSendMessage, u"发送消息", u"groupimage/send_message.png"},
    {CGroupInfoExDlg::kMenuCardName, u"修改群昵称", nullptr},
    {CGroupInfoExDlg::kMenuProfile, u"查看个人资料", nullptr},
    {CGroupInfoExDlg::kMenuAddFriend, u"加为好友", u"groupimage/add_friend.png"},
    {CGroupInfoExDlg::kMenuInvite, u"邀请好友", nullptr},
    {CGroupInfoExDlg::kMenuKick, u"移出本群", nullptr},
    {CGroupInfoExDlg::kMenuSetAdmin, u"设为管理员", u"groupimage/set_admin.png"},
    {CGroupInfoExDlg::kMenuUnsetAdmin, u"取消管理员", u"groupimage/set_admin.png"},
    {CGroupInfoExDlg::kMenuQuit, u"退出本群", nullptr},
    {CGroupInfoExDlg::kMenuDismiss, u"解散本群", nullptr},
};

}  // namespace

CGroupInfoExDlg::CGroupInfoExDlg(std::uint32_t groupId) : CGroupInfoDlg(groupId) {}

CGroupInfoExDlg::~CGroupInfoExDlg() = default;

CDuiString CGroupInfoExDlg::GetSkinFile() { return CDuiString(u"xml\\GroupInfoExDlg.xml"); }

void CGroupInfoExDlg::LoadControls() {
  // The base pointers are needed as well, because the override of InitData runs the base painting
  // first.
  CGroupInfoDlg::LoadControls();
  CPaintManagerUI& pm = m_PaintManager;
  m_pOptInfo = FindAs<COptionUI>(pm, u"opt_group_info", u"Option");
  m_pOptMembers = FindAs<COptionUI>(pm, u"opt_member_list", u"Option");
  m_pOptConfig = FindAs<COptionUI>(pm, u"opt_group_config", u"Option");
  m_pPageInfo = pm.FindControl(u"vlt_group_info");
  m_pPageMembers = pm.FindControl(u"vlt_member_list");
  m_pPageConfig = pm.FindControl(u"vlt_group_config");
  m_pShowInfo = pm.FindControl(u"vlt_show_group_info");
  m_pEditInfo = pm.FindControl(u"vlt_edit_group_info");
  m_pEditButtonBox = pm.FindControl(u"vlt_btn_edit_info");
  m_pManagerOpt = pm.FindControl(u"hlt_manager_opt");
  m_pMemberOpt = pm.FindControl(u"hlt_member_opt");
  m_pEditId = pm.FindControl(u"lb_group_id1");
  m_pEditName = pm.FindControl(u"edit_group_name");
  m_pEditType = FindAs<CComboUI>(pm, u"comb_group_type", u"Combo");
  m_pEditPublic = FindAs<COptionUI>(pm, u"opt_public_group", u"Option");
  m_pEditNote = FindAs<CRichEditUI>(pm, u"edit_group_note1", u"RichEdit");
  m_pEditIntro = FindAs<CRichEditUI>(pm, u"edit_group_intro1", u"RichEdit");
  m_pFreeJoin = FindAs<COptionUI>(pm, u"opt_free_join", u"Option");
  m_pChatAdminOnly = FindAs<COptionUI>(pm, u"chk_chat_admin_only", u"Option");
  m_pChatNoPic = FindAs<COptionUI>(pm, u"chk_chat_no_pic", u"Option");
  m_pChatNoLink = FindAs<COptionUI>(pm, u"chk_chat_no_link", u"Option");
  m_pMemberNum = pm.FindControl(u"lb_member_num");
  m_pAddMember = pm.FindControl(u"btn_add_member");
  m_pMemberList = FindAs<CListUI>(pm, u"lst_member", u"List");
  m_pNoteWords = pm.FindControl(u"lb_note_words");
  m_pIntroWords = pm.FindControl(u"lb_intro_words");
  IMMain::Instance().GetGroupLastChat(GroupRequest(m_groupId));
}

void CGroupInfoExDlg::InitData(const group_info* r) {
  if (!r) return;
  CGroupInfoDlg::InitData(r);
  CIMDataMgr& data = CIMDataMgr::Instance();
  // Kept as a member because SaveEdit and CloseWithSettings send nothing unless it is set.
  m_bOwner = data.IsSelf(r->GetOwnerId());
  if (m_pEditButtonBox) m_pEditButtonBox->SetVisible(m_bOwner);
  if (m_pManagerOpt) m_pManagerOpt->SetVisible(m_bOwner);
  if (m_pMemberOpt) m_pMemberOpt->SetVisible(!m_bOwner);
  // Null when the user is not in the group, which hides the add button just as for a plain member.
  const group_member_info* me = r->GetMemberInfo(data.m_ui32SelfUid);
  if (m_pAddMember) m_pAddMember->SetVisible(me && IsManagerRole(me->ui8Type));
  if (m_pFreeJoin) m_pFreeJoin->SetCurSel(r->ui8Verify, false);
  // Every box from its bit: a bit another manager cleared must not come back on close.
  if (m_pChatAdminOnly) m_pChatAdminOnly->Selected((r->ui8ChatConfig & kChatAdminOnly) != 0, false);
  if (m_pChatNoPic) m_pChatNoPic->Selected((r->ui8ChatConfig & kChatNoPic) != 0, false);
  if (m_pChatNoLink) m_pChatNoLink->Selected((r->ui8ChatConfig & kChatNoLink) != 0, false);
  // This looks up the stored group by id, so a record that is painted without being stored adds no
  // member rows.
  ShowGroupMemberLst();
}

// ---- member list ----

void CGroupInfoExDlg::ShowGroupMemberLst() {
  const group_info* r = CIMDataMgr::Instance().GetGroupInfo(m_groupId);
  if (!r) return;
  // This adds missing rows and refreshes the others but takes none away; a member who leaves goes
  // through RemoveMember.
  for (const auto& [uid, member] : r->mapMembers) UpdateGroupMember(uid, &member);
  if (m_pMemberNum) {
    m_pMemberNum->SetText(platform::FormatW(u"总共{c #ff0000} %d/%d {/c}个成员", static_cast<int>(r->mapMembers.size()),
                                            static_cast<int>(r->ui16MaxMemNum))
                              .c_str());
  }
  Sort(kMembersByName);
}

void CGroupInfoExDlg::UpdateGroupMember(std::uint32_t uid, const group_member_info* member) {
  CIMDataMgr& data = CIMDataMgr::Instance();
  // Null asks for a lookup. Someone who is not in the group ends here, so a change to an unrelated
  // user adds no row.
  if (!member) {
    const group_info* r = data.GetGroupInfo(m_groupId);
    member = r ? r->GetMemberInfo(uid) : nullptr;
    if (!member) return;
  }
  if (!m_pMemberList) return;
  // The map holds pointers, so the data stays at one address while the map grows; the row's tag
  // relies on that.
  std::unique_ptr<MemberListData>& slot = m_members[uid];
  if (!slot) slot = std::make_unique<MemberListData>();
  if (!slot->pElement) {
    auto* row = new CGroupMemInfoElement;
    m_pMemberList->Add(row);
    row->SetTag(reinterpret_cast<UINT_PTR>(slot.get()));
    slot->pElement = row;
  }
  slot->ui32Uid = uid;
  // Without user data the row exists but is not filled; a later user change event runs this again.
  FillGroupMemberRow(data.GetUserInfo(uid), member, slot->pElement);
}

void CGroupInfoExDlg::UpdateGroupMemberLst() {
  if (!m_pMemberList) return;
  // The tags come from entries that already have a row, so each call refreshes in place and the
  // count does not change during the loop.
  for (int i = 0; i < m_pMemberList->GetCount(); ++i) {
    if (const auto* d = reinterpret_cast<const MemberListData*>(m_pMemberList->GetItemAt(i)->GetTag()))
      UpdateGroupMember(d->ui32Uid, nullptr);
  }
}

// The pointer still belongs to m_members and is valid until RemoveMember erases the entry.
CGroupInfoExDlg::MemberListData* CGroupInfoExDlg::GetGroupMemberData(std::uint32_t uid) {
  const auto it = m_members.find(uid);
  return it == m_members.end() ? nullptr : it->second.get();
}

void CGroupInfoExDlg::Sort(int method) {
  // Remembered so that OnIMEvent can sort again in the same way. The dialog's address goes along
  // because the comparison function is static and needs the group and the method.
  m_sortMethod = method;
  if (m_pMemberList) m_pMemberList->SortItems(&CGroupInfoExDlg::CompareGroupMembers, reinterpret_cast<UINT_PTR>(this));
}

void CGroupInfoExDlg::RemoveMember(std::uint32_t uid) {
  const auto it = m_members.find(uid);
  if (it == m_members.end()) return;
  // The row goes first, because its tag points to the data that the erase below frees.
  if (m_pMemberList && it->second->pElement) m_pMemberList->Remove(it->second->pElement);
  m_members.erase(it);
}

int CGroupInfoExDlg::CompareGroupMembers(UINT_PTR a, UINT_PTR b, UINT_PTR dlgData) {
  const auto* dlg = reinterpret_cast<const CGroupInfoExDlg*>(dlgData);
  CIMDataMgr& data = CIMDataMgr::Instance();
  const group_info* group = dlg ? data.GetGroupInfo(dlg->m_groupId) : nullptr;
  // Without the group there are no ranks to compare, so the rows count as equal.
  if (!group) return 0;
  const auto* da = reinterpret_cast<const MemberListData*>(reinterpret_cast<CControlUI*>(a)->GetTag());
  const auto* db = reinterpret_cast<const MemberListData*>(reinterpret_cast<CControlUI*>(b)->GetTag());
  // A row without data, or whose member or user record is not found, goes to the front.
  if (!da) return -1;
  if (!db) return 1;
  const group_member_info* ma = group->GetMemberInfo(da->ui32Uid);
  const user_info* ua = data.GetUserInfo(da->ui32Uid);
  if (!ma || !ua) return -1;
  const group_member_info* mb = group->GetMemberInfo(db->ui32Uid);
  const user_info* ub = data.GetUserInfo(db->ui32Uid);
  if (!mb || !ub) return 1;
  // Rank decides first: owner, then admins, then the rest. Admin against owner makes aFirst false
  // and returns 1; admin against plain member returns -1. Equal ranks, and pairs without a
  // manager, fall through to the next tests.
  if (ma->ui8Type != mb->ui8Type && (IsManagerRole(ma->ui8Type) || IsManagerRole(mb->ui8Type))) {
    const bool aFirst = ma->ui8Type == GROUP_ROLE_OWNER ||
                        (ma->ui8Type == GROUP_ROLE_ADMIN && mb->ui8Type != GROUP_ROLE_OWNER);
    return aFirst ? -1 : 1;
  }
  // Tested after the ranks, so users lead their own rank and not the whole list: a plain member
  // still stands below the admins.
  if (data.IsSelf(da->ui32Uid)) return -1;
  if (data.IsSelf(db->ui32Uid)) return 1;
  const bool offA = data.IsShownOffline(da->ui32Uid), offB = data.IsShownOffline(db->ui32Uid);
  // Among equals, those shown as offline sink below the others before names are looked at.
  if (offA != offB) return offA ? 1 : -1;
  if (dlg->m_sortMethod == kMembersByName && ua->strNick != ub->strNick) {
    return CPinyinMap::Instance().compare(ua->strNick, ub->strNick) < 0 ? -1 : 1;
  }
  // Members with the same nickname are told apart by uid, so 1005 stands before 1010 in whatever
  // order they arrived.
  if (da->ui32Uid == db->ui32Uid) return 0;
  return da->ui32Uid < db->ui32Uid ? -1 : 1;
}

// ---- pages and editing ----

void CGroupInfoExDlg::ShowPage(CControlUI* page) {
  // Showing one page hides the other two. A null page hides all three and leaves the tabs alone.
  for (CControlUI* p : {m_pPageInfo, m_pPageMembers, m_pPageConfig}) {
    if (p) p->SetVisible(p == page);
  }
  // The tab of the shown page stands out, however the page was switched.
  COptionUI* tab = page == m_pPageInfo ? m_pOptInfo : page == m_pPageMembers ? m_pOptMembers : m_pOptConfig;
  if (tab && page) tab->Selected(true, false);
}

void CGroupInfoExDlg::InitEditInfo() {
  // Runs at each opening of the editor, so text from a cancelled edit does not come back. Note and
  // introduction are loaded as stored, without the clean-up used for display, because SaveEdit
  // compares them with the stored text.
  const group_info* r = CIMDataMgr::Instance().GetGroupInfo(m_groupId);
  if (!r) return;
  if (m_pEditId) m_pEditId->SetText(platform::FormatW(u"%u", r->ui32GrpId).c_str());
  if (m_pEditName) m_pEditName->SetText(r->strGrpName.c_str());
  if (m_pEditType) {
    m_pEditType->SetVisible(true);
    m_pEditType->SelectItem(r->ui8GrpType, false, false);
  }
  // Position 0 stands for public type 1 and position 1 for the rest. SaveEdit turns it back with 1
  // minus the position, so type 1 becomes 0 here and 1 again there.
  if (m_pEditPublic) m_pEditPublic->SetCurSel(r->ui8PublicType == 1 ? 0 : 1, false);
  if (m_pEditNote) {
    m_pEditNote->DefaultWordBreak(true);
    m_pEditNote->SetText(r->strGrpNote.c_str());
  }
  if (m_pEditIntro) {
    m_pEditIntro->DefaultWordBreak(true);
    m_pEditIntro->SetText(r->strIntro.c_str());
  }
}

void CGroupInfoExDlg::SaveEdit() {
  const std::u16string name = TextOf(m_pEditName), note = TextOf(m_pEditNote), intro = TextOf(m_pEditIntro);
  const CWordFilter& filter = CWordFilter::Instance();
  // A hit in any of the three texts stops the save and leaves the editor open with the text still
  // in it.
  if (filter.FilterWords(intro) || filter.FilterWords(note) || filter.FilterWords(name)) {
    CBubbleTip::Instance().ShowTips(m_hWnd, kBadWords);
    return;
  }
  if (m_pEditInfo) m_pEditInfo->SetVisible(false);
  if (m_pShowInfo) m_pShowInfo->SetVisible(true);
  const group_info* r = CIMDataMgr::Instance().GetGroupInfo(m_groupId);
  // A user who does not own the group just returns to the display page.
  if (!m_bOwner || !r) return;
  ProtoValue request = GroupRequest(m_groupId);
  bool changed = false;
  // Marks the request as worth sending whenever a field goes in; one that holds nothing but the
  // group id is dropped.
  auto put = [&](const char16_t* key, const ProtoValue& value) {
    request[key] = value;
    changed = true;
  };
  if (name != r->strGrpName) put(u"strGrpName", name);
  // A missing control yields the stored value, which then counts as unchanged.
  const int type = m_pEditType ? m_pEditType->GetCurSel() : r->ui8GrpType;
  if (type != r->ui8GrpType) put(u"ui8GrpType", static_cast<unsigned>(type));
  const int publicType = m_pEditPublic ? 1 - m_pEditPublic->GetCurSel() : r->ui8PublicType;
  if (publicType != r->ui8PublicType) put(u"ui8PublicType", static_cast<unsigned>(publicType));
  // The editors end lines with CR: only a real change is sent, in the stored line breaks.
  if (!panelora::SameLines(note, r->strGrpNote))
    put(u"strGrpNote", panelora::WithLineBreaksOf(note, r->strGrpNote));
  if (!panelora::SameLines(intro, r->strIntro)) put(u"strIntro", panelora::WithLineBreaksOf(intro, r->strIntro));
  // The labels on the display page are not written here; they follow when IMEVT_GROUP_INFO_CHANGED
  // makes InitData run.
  if (changed) IMMain::Instance().ModifyGroup(request);
}

void CGroupInfoExDlg::CloseWithSettings() {
  const group_info* r = CIMDataMgr::Instance().GetGroupInfo(m_groupId);
  // Settings have no save button of their own and go out here, on the way to closing. Without a
  // stored group there is nothing to compare with, so the window just closes.
  if (m_bOwner && r) {
    ProtoValue request = GroupRequest(m_groupId);
    bool changed = false;
    const int verify = m_pFreeJoin ? m_pFreeJoin->GetCurSel() : r->ui8Verify;
    if (verify != r->ui8Verify) {
      request[u"ui8Verify"] = static_cast<unsigned>(verify);
      changed = true;
    }
    // The boxes are gathered into one number and compared as a whole: admin-only and no-link give
    // 1 | 4 = 5, which is sent if the group holds, say, 1.
    unsigned config = 0;
    if (m_pChatAdminOnly && m_pChatAdminOnly->IsSelected()) config |= kChatAdminOnly;
    if (m_pChatNoPic && m_pChatNoPic->IsSelected()) config |= kChatNoPic;
    if (m_pChatNoLink && m_pChatNoLink->IsSelected()) config |= kChatNoLink;
    if (config != r->ui8ChatConfig) {
      request[u"ui8ChatConfig"] = config;
      changed = true;
    }
    if (changed) IMMain::Instance().ModifyGroup(request);
  }
  Close(1);
}

// ---- card names ----

void CGroupInfoExDlg::ToggleCardEditor(CGroupMemInfoElement* row) {
  if (!row || !row->CardEdit() || !row->CardName()) return;
  // Selecting the row makes CurrentMember agree with the member whose name is being edited, also
  // when the row's button was used and not the menu.
  if (m_pMemberList) m_pMemberList->SelectItem(m_pMemberList->GetItemIndex(row));
  if (row->CardEdit()->IsVisible()) {
    row->CardEdit()->SetVisible(false);
    row->CardName()->SetVisible(true);
  } else {
    row->CardEdit()->SetVisible(true);
    // With the focus here, leaving the editor raises killfocus, and that is what makes Notify save
    // the name.
    row->CardEdit()->SetFocus();
    row->CardName()->SetVisible(false);
  }
}

void CGroupInfoExDlg::CommitCardName(CRichEditUI* edit) {
  auto* row = edit;
  CControlUI* label = nullptr;
  // The label sits beside the editor in the row's card part.
  if (auto* part = static_cast<CContainerUI*>(row->GetParent() ? row->GetParent()->GetInterface(u"Container") : nullptr))
    label = part->GetItemAt(0);
  const auto uid = static_cast<std::uint32_t>(edit->GetTag());
  // Null if the member has left in the meantime; the editor then closes without a request.
  const group_member_info* member = CIMDataMgr::Instance().GetGroupMemberInfo(m_groupId, uid);
  const std::u16string text = TextOf(edit);
  auto hide = [&] {
    edit->SetVisible(false);
    if (label) label->SetVisible(true);
  };
  if (CWordFilter::Instance().FilterWords(text)) {
    // The known name is put back, or the refused text would still be there at the next opening.
    // The editor is hidden before the tip appears, and Notify ignores killfocus from a hidden
    // editor.
    edit->SetText(member ? member->strNick.c_str() : u"");
    hide();
    CBubbleTip::Instance().ShowTips(m_hWnd, kBadWords);
    return;
  }
  bool sent = false;
  if (member && text != member->strNick) {
    ProtoValue request = GroupRequest(m_groupId);
    request[u"ui32Uid"] = uid;
    request[u"strNick"] = text;
    sent = IMMain::Instance().ModifyGroupMemInfo(request);
  }
  hide();
  // The label takes the new name at once if the request went out, without waiting for an event;
  // otherwise it keeps the old one.
  if (sent && label) label->SetText(text.c_str());
}

void CGroupInfoExDlg::OnRowHover(CGroupMemInfoElement* row) {
  if (!row->CardButton()) return;
  // Hidden first, so that the early returns below leave no button showing.
  row->CardButton()->SetVisible(false);
  const auto* d = reinterpret_cast<const MemberListData*>(row->GetTag());
  if (!d) return;
  CIMDataMgr& data = CIMDataMgr::Instance();
  const group_member_info* me = data.GetGroupMemberInfo(m_groupId, data.m_ui32SelfUid);
  const group_member_info* them = data.GetGroupMemberInfo(m_groupId, d->ui32Uid);
  if (!me || !them) return;
  // Users may rename themselves, the owner may rename anyone, and an admin may rename plain
  // members: one admin gets no button on another admin's row.
  const bool may = data.IsSelf(d->ui32Uid) || me->ui8Type == GROUP_ROLE_OWNER ||
                   (me->ui8Type == GROUP_ROLE_ADMIN && them->ui8Type == GROUP_ROLE_MEMBER);
  row->CardButton()->SetVisible(may);
}

// ---- member menu ----

CGroupMemInfoElement* CGroupInfoExDlg::CurrentRow() const {
  if (!m_pMemberList) return nullptr;
  // A negative index means that nothing is selected. The cast also yields null for a list item of
  // another class.
  const int sel = m_pMemberList->GetCurSel();
  return sel >= 0 ? dynamic_cast<CGroupMemInfoElement*>(m_pMemberList->GetItemAt(sel)) : nullptr;
}

std::uint32_t CGroupInfoExDlg::CurrentMember() const {
  const CGroupMemInfoElement* row = CurrentRow();
  const auto* d = row ? reinterpret_cast<const MemberListData*>(row->GetTag()) : nullptr;
  // 0 stands for no selection, which MemberMenuItems treats like the user's own row.
  return d ? d->ui32Uid : 0;
}

std::vector<unsigned int> CGroupInfoExDlg::MemberMenuItems(std::uint32_t member) const {
  CIMDataMgr& data = CIMDataMgr::Instance();
  const group_member_info* me = data.GetGroupMemberInfo(m_groupId, data.m_ui32SelfUid);
  // A user who is not in the group gets an empty menu.
  if (!me) return {};
  const unsigned friendItem = data.IsFriend(member) ? kMenuSendMessage : kMenuAddFriend;
  const bool other = member != 0 && !data.IsSelf(member);
  const group_member_info* them = other ? data.GetGroupMemberInfo(m_groupId, member) : nullptr;
  // A member without a record counts as a plain member, so the role tests below need no null
  // check.
  const std::uint8_t theirRole = them ? them->ui8Type : static_cast<std::uint8_t>(GROUP_ROLE_MEMBER);
  switch (me->ui8Type) {
    case GROUP_ROLE_OWNER:
      // On another member's row the owner can rename, kick and switch the admin role: an admin
      // gets the unset entry, anyone else the set entry. On their own row the owner may dismiss
      // the group but is offered no way to quit it.
      if (other) {
        return {friendItem, kMenuProfile, kMenuCardName, kMenuSeparator,
                theirRole == GROUP_ROLE_ADMIN ? kMenuUnsetAdmin : kMenuSetAdmin, kMenuKick, kMenuSeparator, kMenuInvite};
      }
      return {kMenuCardName, kMenuInvite, kMenuSeparator, kMenuDismiss};
    case GROUP_ROLE_ADMIN:
      // An admin gets neither rename nor kick on the owner or another admin, the same limit that
      // OnRowHover applies to the rename button.
      if (other && IsManagerRole(theirRole)) return {friendItem, kMenuProfile, kMenuSeparator, kMenuInvite};
      if (other) {
        return {friendItem, kMenuProfile, kMenuCardName, kMenuSeparator, kMenuKick, kMenuSeparator, kMenuInvite};
      }
      return {kMenuCardName, kMenuInvite, kMenuSeparator, kMenuQuit};
    default:
      if (other) return {friendItem, kMenuProfile};
      return {kMenuCardName, kMenuSeparator, kMenuQuit};
  }
}

void CGroupInfoExDlg::PopupMemberMenu() {
  POINT pt{0, 0};
  ::GetCursorPos(&pt);
  WindowUtils::SetForegroundWindowEx(m_hWnd, false);
  auto* menu = new CMenuWnd(m_hWnd);
  // The chosen id comes back to HandleMessage as the wParam of this message. It carries no member,
  // so OnMemberMenu reads the selection again, and the two must still agree.
  menu->Init(nullptr, GetSkinFolder(), u"xml\\MenuCommon.xml", WM_MEMBER_MENU_CMD);
  for (unsigned int id : MemberMenuItems(CurrentMember())) {
    if (id == kMenuSeparator) {
      menu->AddMenuItem(0, u"", kSeparatorImage);
      continue;
    }
    for (const MenuText& t : kMenuTexts) {
      if (t.id == id) menu->AddMenuItem(id, t.text, t.icon);
    }
  }
  menu->ShowMenu(pt);
}

bool CGroupInfoExDlg::Confirm(const std::u16string& text, const char16_t* title, const char16_t* button) {
  CIMMsgBoxDlg* box = CCommonDlgMgr::Instance().ShowIMMsgBox(text.c_str(), title, kConfirmFlags, m_hWnd);
  // If the box cannot be made the answer is no, so nobody is kicked and no group is left or
  // dismissed without a yes.
  if (!box) return false;
  POINT pt{0, 0};
  ::GetCursorPos(&pt);
  box->SetIMMsgBoxPos(pt);
  box->SetButtonText(1, button);
  return box->ShowModal() == kConfirmed;
}

void CGroupInfoExDlg::OnMemberMenu(unsigned int item) {
  const std::uint32_t member = CurrentMember();
  CIMDataMgr& data = CIMDataMgr::Instance();
  CCommonDlgMgr& mgr = CCommonDlgMgr::Instance();
  ProtoValue request = GroupRequest(m_groupId);
  switch (item) {
    case kMenuSendMessage: CPaneloraLibAgent::Instance().OpenUserChatDlg(member); break;
    case kMenuCardName: ToggleCardEditor(CurrentRow()); break;
    case kMenuProfile:
      if (CUserInfoDlg* dlg = mgr.ShowUserInfoDlg(member, nullptr)) {
        dlg->SetOrigin(kProfileOrigin);
        dlg->SetGroupInfo(m_groupId);
      }
      break;
    case kMenuAddFriend:
      if (CApplyCommonDlg* dlg = mgr.ShowAddFriendDlg(member, nullptr)) {
        dlg->SetOrigin(kProfileOrigin);
        // The user's fields join the group id already in the request, so the apply dialog gets
        // both. For an unknown user it gets the group id alone.
        if (const user_info* u = data.GetUserInfo(member)) u->GenerateValue(request, true);
        dlg->InitData(request);
      }
      break;
    case kMenuInvite: mgr.ShowInviteDlg(CInviteDlg::INVITE_TO_GROUP, request, nullptr); break;
    case kMenuKick:
      if (Confirm(platform::FormatW(u"移出 %s #%u ?", data.GetUserNameW(member).c_str(), member), u"移出群成员",
                  u"移出")) {
        // The row is not removed here but when IMEVT_GROUP_MEMBER_REMOVED arrives, so the list
        // follows the event and not the request.
        request[u"ui32Uid"] = member;
        IMMain::Instance().KickGroupMem(request);
      }
      break;
    case kMenuSetAdmin:
    case kMenuUnsetAdmin:
      request[u"ui32Uid"] = member;
      request[u"ui8Type"] = item == kMenuSetAdmin ? 2u : 0u;
      IMMain::Instance().SetGroupMemType(request);
      break;
    case kMenuQuit:
      if (Confirm(platform::FormatW(u"确定要退出群：%s #%u ?", data.GetGroupName(m_groupId).c_str(), m_groupId),
                  u"退出群", u"退出")) {
        IMMain::Instance().QuitGroup(request);
        Close(1);
      }
      break;
    case kMenuDismiss:
      if (Confirm(platform::FormatW(u"确定要解散群：%s #%u ?", data.GetGroupName(m_groupId).c_str(), m_groupId),
                  u"解散群", u"解散")) {
        request[u"ui32Flag"] = 0u;
        IMMain::Instance().DismissGroup(request);
        // Close is called directly, not CloseWithSettings, so no settings are sent to a group that
        // is being dismissed.
        Close(1);
      }
      break;
    default: break;
  }
}

// ---- hover cards ----

void CGroupInfoExDlg::OnHover(POINT client) {
  CControlUI* over = m_PaintManager.FindControl(client);
  // This runs at each mouse move, so the first one off a head picture hides the card.
  if (!over || over->GetKindCode() != CGroupMemInfoElement::kHeadKind) {
    CFriendInfoTipDlg::HideDlg();
    return;
  }
  // Layout containers lie between the picture and its row, so the loop climbs by kind code until
  // it meets the row or runs out of parents.
  CControlUI* row = over->GetParent();
  while (row && row->GetKindCode() != CGroupMemInfoElement::kRowKind) row = row->GetParent();
  const auto* d = row ? reinterpret_cast<const MemberListData*>(row->GetTag()) : nullptr;
  if (!d) return;
  panelora::ShowMemberCard(m_hWnd, d->ui32Uid, client, row->GetPos());
}

// ---- messages, notifications, events ----

LRESULT CGroupInfoExDlg::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  if (uMsg == WM_MEMBER_MENU_CMD) {
    OnMemberMenu(static_cast<unsigned int>(wParam));
    return 0;
  }
  // Looking for a hover does not use up the move: the base class still handles it, unlike the menu
  // message above.
  if (uMsg == WM_MOUSEMOVE) OnHover(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
  return CGroupInfoDlg::HandleMessage(uMsg, wParam, lParam);
}

void CGroupInfoExDlg::Notify(TNotifyUI& msg) {
  CControlUI* sender = msg.pSender;
  if (!sender) return;
  const int kind = sender->GetKindCode();
  if (msg.sType == u"click") {
    const CDuiString name = sender->GetName();
    // The tabs are compared by pointer. One that the skin lacks is null and cannot match, because
    // a null sender has already been turned away.
    if (sender == m_pOptInfo) {
      ShowPage(m_pPageInfo);
    } else if (sender == m_pOptMembers) {
      ShowPage(m_pPageMembers);
    } else if (sender == m_pOptConfig) {
      ShowPage(m_pPageConfig);
    } else if (name == u"btn_edit_info") {
      if (m_pShowInfo) m_pShowInfo->SetVisible(false);
      if (m_pEditInfo) m_pEditInfo->SetVisible(true);
      InitEditInfo();
    } else if (name == u"btn_cancel_edit") {
      if (m_pEditInfo) m_pEditInfo->SetVisible(false);
      if (m_pShowInfo) m_pShowInfo->SetVisible(true);
    } else if (name == u"btn_save_edit") {
      SaveEdit();
    } else if (name == u"btn_close") {
      // The base dialog would close at once; here the owner's settings have to go out first.
      CloseWithSettings();
    } else if (name == u"btn_min") {
      SendMessageW(m_hWnd, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    } else if (name == u"btn_group_icon") {
      OnHeadClicked();
    } else if (name == u"btn_my_group_card") {
      CCommonDlgMgr::Instance().ShowGroupCardDlg(m_groupId, CIMDataMgr::Instance().m_ui32SelfUid, nullptr);
    } else if (sender == m_pAddMember) {
      CCommonDlgMgr::Instance().ShowInviteDlg(CInviteDlg::INVITE_TO_GROUP, GroupRequest(m_groupId), nullptr);
    } else if (kind == CGroupMemInfoElement::kCardButtonKind) {
      // Row buttons are built in code and given a kind code instead of a name, so the row is found
      // by climbing from the button.
      CControlUI* row = sender->GetParent();
      while (row && row->GetKindCode() != CGroupMemInfoElement::kRowKind) row = row->GetParent();
      ToggleCardEditor(dynamic_cast<CGroupMemInfoElement*>(row));
    }
    // Clicks end here and do not reach the base class, which is why its minimise and picture
    // buttons are handled again above.
    return;
  }
  if (msg.sType == u"itemhover" && kind == CGroupMemInfoElement::kRowKind) {
    if (auto* row = dynamic_cast<CGroupMemInfoElement*>(sender)) OnRowHover(row);
    return;
  }
  if (msg.sType == u"itemleave" && kind == CGroupMemInfoElement::kRowKind) {
    if (auto* row = dynamic_cast<CGroupMemInfoElement*>(sender); row && row->CardButton())
      row->CardButton()->SetVisible(false);
    return;
  }
  if (kind == CGroupMemInfoElement::kCardEditKind && sender->IsVisible()) {
    if (msg.sType == u"return") {
      // Enter is turned into a loss of focus, so there is a single path for saving. CommitCardName
      // hides the editor, so a real killfocus that follows fails the visibility test above and
      // sends nothing twice.
      m_PaintManager.SendNotify(sender, u"killfocus", 0, 0);
      return;
    }
    if (msg.sType == u"killfocus") {
      CommitCardName(static_cast<CRichEditUI*>(sender->GetInterface(u"RichEdit")));
      return;
    }
  }
  if (msg.sType == u"menu") {
    // A menu request from outside the member list goes to the base class.
    if (sender == m_pMemberList) {
      PopupMemberMenu();
    } else {
      CGroupInfoDlg::Notify(msg);
    }
  }
}

void CGroupInfoExDlg::OnIMEvent(unsigned long event, unsigned int param1, long param2, const ProtoValue&) {
  CIMDataMgr& data = CIMDataMgr::Instance();
  // param2 is the group id in events about the group and the user id in events about a member,
  // where param1 holds the group.
  const auto p2 = static_cast<std::uint32_t>(param2);
  switch (event) {
    case IMEVT_GROUP_INFO_CHANGED:
      if (p2 == m_groupId) InitData();
      break;
    case IMEVT_SELF_INFO_CHANGED:
      // While connected, the user's own row is enough; when disconnected, all rows are refreshed.
      if (data.m_bConnected) {
        UpdateGroupMember(data.m_ui32SelfUid, nullptr);
      } else {
        UpdateGroupMemberLst();
      }
      break;
    case IMEVT_USER_INFO_CHANGED:
    case IMEVT_GROUP_MEMBER_CHANGED:
      // A param1 of 0 names no group, so the change is tried here too, and UpdateGroupMember drops
      // a user who is not a member.
      if (param1 == m_groupId || param1 == 0) {
        UpdateGroupMember(p2, nullptr);
        // A new name or role can move the row, so the list is sorted again by the method last
        // used.
        Sort(m_sortMethod);
      }
      break;
    case IMEVT_GROUP_REMOVED:
      if (p2 == m_groupId) Close(1);
      break;
    case IMEVT_GROUP_MEMBER_REMOVED:
      // RemoveMember ignores a uid it does not hold, so a repeated event changes nothing.
      if (param1 == m_groupId) RemoveMember(p2);
      break;
    case IMEVT_ONLINE_STATE_CHANGED:  // the data synced after a reconnect
      // The rows are refreshed in place and keep their order until the next sort.
      if (!data.m_bConnected) UpdateGroupMemberLst();
      break;
    default: break;
  }
}
