/*
 * Shows one faction in a window with an info page and a sorted member list, and updates both while
 * it is open. The InitData overloads end in the one taking a record, which fills the info page;
 * ShowFacMemberLst fills the list row by row through UpdateFacMember. Each row's tag points to its
 * data in m_members, whose key leads sorting, menu and hover back to the current record. Library
 * events reach OnIMEvent from InitIMWindow on, until OnFinalMessage removes the listener.
 */
#include "dialogs/FacGroupInfoDlg.h"

#include <algorithm>

#include "messra/GroupInfo.h"
#include "messra/IMDataMgr.h"
#include "messra/IMMain.h"
#include "platform/Format.h"
#include "setvara/TVPathMgr.h"
#include "uikit/ButtonUI.h"
#include "uikit/ContainerUI.h"
#include "uikit/LabelUI.h"
#include "uikit/MenuWnd.h"
#include "uikit/OptionUI.h"
#include "uikit/RichEditUI.h"
#include "uikit/WinInput.h"
#include "uikit/WinUser.h"
#include "utilon/KeyUidDB.h"
#include "utilon/PinyinMap.h"
#include "utilon/WindowUtils.h"

#include "MemberCard.h"
#include "ProfileText.h"
#include "dialogs/ApplyCommonDlg.h"
#include "dialogs/ChooseUserHeadDlg.h"
#include "dialogs/CommonDlgMgr.h"
#include "dialogs/FriendInfoTipDlg.h"
#include "dialogs/GroupInfoDlg.h"
#include "dialogs/IMWindowMsg.h"
#include "dialogs/PaneloraLibAgent.h"

using namespace DuiLib;
using panelora::FindAs;

namespace {

constexpr int kSkinBkLeft = 274;
constexpr int kTextMaxWidth = 265;
constexpr int kPurposeMinHeight = 30;
constexpr DWORD kRowTextColor = 0xFF333333;
constexpr unsigned kMenuSendMessage = 89, kMenuProfile = 95, kMenuAddFriend = 96;
constexpr unsigned kAddFriendOrigin = 3;  // asked from a faction's member list
constexpr const char16_t* kNoUserTip = u"该用户长期未上线，无法获取用户信息";
constexpr const char16_t* kDefaultTitle = u"帮众";
// Guild titles from the top.
constexpr const char16_t* kTitleRanks[] = {u"帮主", u"副帮主", u"长老", u"堂主", u"香主", u"精英", u"帮众"};

std::u16string PathOrNothing(const std::u16string& path) {
  // The path goes into file='...' in an image string, where a quote would end the value early and
  // let the rest be read as further attributes.
  return path.find(u'\'') == std::u16string::npos ? path : std::u16string();
}

// The local faction id of a game, server and faction number; 0 without a record.
std::uint32_t LocalIdOf(std::uint32_t game, std::uint32_t server, std::uint32_t faction) {
  const auto key = CKeyUidDB::Instance().GetDataByUidSet(game, server, faction, false);
  return key ? key->ui32LocalId : 0;
}

CLabelUI* RowLabel() {
  auto* label = new CLabelUI;
  label->SetTextColor(kRowTextColor);
  label->SetShowHtml(false);  // names and titles come from the game
  return label;
}

}  // namespace

// ---- CFacMemInfoElement ----

void CFacMemInfoElement::DoInit() {
  CListContainerElementUI::DoInit();
  // m_pHead doubles as the mark that the row is built; without this test a second DoInit would add
  // the columns again.
  if (m_pHead) return;
  SetFixedHeight(26);
  // This code and the head's let OnHover tell a head from other controls and climb from it to its
  // row.
  SetKindCode(kRowKind);
  auto* line = new CHorizontalLayoutUI;
  auto* spare = new CHorizontalLayoutUI;
  spare->SetFixedWidth(8);
  m_pSpare = new CControlUI;
  spare->Add(m_pSpare);
  line->Add(spare);
  auto* who = new CHorizontalLayoutUI;
  who->SetFixedWidth(147);
  m_pHead = new CControlUI;
  m_pHead->SetFixedWidth(26);
  m_pHead->SetKindCode(kHeadKind);
  who->Add(m_pHead);
  m_pRoleName = RowLabel();
  who->Add(m_pRoleName);
  line->Add(who);
  auto* title = new CHorizontalLayoutUI;
  title->SetFixedWidth(122);
  m_pTitle = RowLabel();
  m_pTitle->SetTextPadding(RECT{4, 0, 0, 0});
  title->Add(m_pTitle);
  line->Add(title);
  auto* active = new CHorizontalLayoutUI;
  active->SetFixedWidth(85);
  // The column is hidden but its label exists, so FillFacMemberRow can set the text all the same.
  active->SetVisible(false);
  m_pLastActive = RowLabel();
  active->Add(m_pLastActive);
  line->Add(active);
  Add(line);
}

// ---- CFacGroupInfoDlg ----

CFacGroupInfoDlg::CFacGroupInfoDlg(std::uint32_t localFacId)
    : m_localFacId(localFacId), m_faction(ProtoValue::ObjectType), m_filedId(localFacId) {}

CFacGroupInfoDlg::~CFacGroupInfoDlg() = default;

CDuiString CFacGroupInfoDlg::GetSkinFile() { return CDuiString(u"xml\\FacGroupInfoDlg.xml"); }

bool CFacGroupInfoDlg::GetSkinInfo(unsigned int skinId, DuiSkinInfo& info) {
  return FillSkinInfo(skinId, info, kSkinBkLeft);
}

// The code below tests these pointers before use, so a control missing from the skin leaves only
// its own part unfilled.
void CFacGroupInfoDlg::LoadControls() {
  CPaintManagerUI& pm = m_PaintManager;
  m_pIcon = FindAs<CButtonUI>(pm, u"btn_fac_icon", u"Button");
  m_pTitle = pm.FindControl(u"redit_title");
  m_pGameRole = pm.FindControl(u"btn_game_role");
  m_pSign = pm.FindControl(u"redit_sign");
  m_pServName = pm.FindControl(u"redit_facp_servname");
  m_pOwner = pm.FindControl(u"redit_fac_owner");
  m_pFacId = pm.FindControl(u"redit_fac_id");
  m_pFacName = pm.FindControl(u"redit_fac_name");
  m_pPurpose = FindAs<CRichEditUI>(pm, u"redit_fac_purpose", u"RichEdit");
  m_pPurposeBox = pm.FindControl(u"hlt_fac_purpose");
  m_pMaxMemNum = pm.FindControl(u"redit_fac_max_mem_num");
  m_pMemberNum = pm.FindControl(u"lb_member_num");
  m_pMemberList = FindAs<CListUI>(pm, u"lst_member", u"List");
}

// The order matters: the controls must be found before they are filled, InitData may change the
// local id that the member list is looked up by, and listening starts last, so events meet a
// filled window.
void CFacGroupInfoDlg::InitIMWindow() {
  LoadControls();
  InitData();
  ShowFacMemberLst();
  IMMain::Instance().AddListener(this);
}

// Reloads from the data manager, at the start and on a change event. Local id 0 means no faction,
// and an id without a record leaves the window as it is.
void CFacGroupInfoDlg::InitData() {
  if (m_localFacId == 0) return;
  if (const fac_group_info* r = CIMDataMgr::Instance().GetFacGroupInfo(m_localFacId)) {
    InitData(r);
    r->GenerateValue(m_faction, true);
  }
}

// Takes faction data that may have no stored record. A stored record is updated with it and shown;
// otherwise a temporary one serves for this call only, which works because the overload below
// copies what it needs and keeps no pointer.
void CFacGroupInfoDlg::InitData(const ProtoValue& value) {
  if (const std::uint32_t id = LocalIdOf(static_cast<unsigned>(value[u"ui32GameId"]),
                                         static_cast<unsigned>(value[u"ui32ServId"]),
                                         static_cast<unsigned>(value[u"ui32FacId"])))
    m_localFacId = id;
  m_faction = value;
  if (fac_group_info* r = CIMDataMgr::Instance().GetFacGroupInfo(m_localFacId)) {
    r->CopyData(value);
    InitData(r);
  } else {
    fac_group_info temp;
    temp.CopyData(value);
    InitData(&temp);
  }
}

void CFacGroupInfoDlg::InitData(const fac_group_info* r) {
  if (!r) return;
  // A result of 0 means the key database has no record of the faction, and the id already held
  // stays.
  if (const std::uint32_t id = LocalIdOf(r->ui32GameId, r->ui32ServId, r->ui32FacId)) m_localFacId = id;
  const CTVPathMgr& paths = CTVPathMgr::Instance();
  // Kept unfiltered because OnIconClicked passes it on as a plain path; only the image strings
  // need the filtered copy.
  m_headPath = paths.GetFactionHeadPath(r->ui16IconId, r->strIconFile, 60, m_localFacId);
  const std::u16string head = PathOrNothing(m_headPath);
  if (m_pIcon) {
    m_pIcon->SetNormalImage(
        platform::FormatW(u"file='big_head_0.png' file='%s' dest='4,4,64,64' roundcorner='8,8'", head.c_str()).c_str());
    const std::u16string hot =
        platform::FormatW(u"file='big_head_1.png' file='%s' dest='4,4,64,64' roundcorner='8,8'", head.c_str());
    m_pIcon->SetHotImage(hot.c_str());
    m_pIcon->SetPushedImage(hot.c_str());
  }
  if (m_pTitle) m_pTitle->SetText(platform::FormatW(u"%s #%u", r->strFacName.c_str(), r->ui32FacId).c_str());
  if (m_pGameRole) {
    const std::u16string icon = PathOrNothing(paths.GetGameIconPath(static_cast<int>(r->ui32GameId), 25));
    m_pGameRole->SetBkImage(platform::FormatW(u"file='%s', dest='0,0,18,18' roundcorner='4,4'", icon.c_str()).c_str());
  }
  if (m_pServName) m_pServName->SetText(r->strServName.c_str());
  std::u16string ownerName;
  std::uint32_t ownerRole = 0;
  if (const fac_group_member_info* owner = CIMDataMgr::Instance().GetFactionOwnerInfo(m_localFacId)) {
    ownerName = owner->strRoleName;
    ownerRole = owner->ui32RoleId;
  }
  if (m_pSign) {
    m_pSign->SetText(platform::FormatW(u"%s - %s", r->strServName.c_str(), r->GetCurrentRoleName().c_str()).c_str());
  }
  if (m_pOwner) m_pOwner->SetText(platform::FormatW(u"%s #%u", ownerName.c_str(), ownerRole).c_str());
  if (m_pFacId) m_pFacId->SetText(platform::FormatW(u"%u", r->ui32FacId).c_str());
  if (m_pFacName) m_pFacName->SetText(r->strFacName.c_str());
  const std::u16string purpose = panelora::CleanMultiline(r->strPurpose, true);
  if (m_pPurpose) {
    m_pPurpose->DefaultWordBreak(true);
    m_pPurpose->SetText(purpose.c_str());
  }
  if (m_pPurposeBox) {
    // Unlike the group note, a long purpose is shown whole.
    const panelora::Wrapped size = panelora::WrapText(m_PaintManager, purpose, 0, kTextMaxWidth);
    // A wrapped height of 48 on 3 lines gives 48 + 12 + 14 = 74; a height of 10 on one line gives
    // 28 and is raised to 30.
    m_pPurposeBox->SetFixedHeight(std::max(size.height + 4 * size.lines + 14, kPurposeMinHeight));
  }
}

// ---- member list ----

void CFacGroupInfoDlg::ShowFacMemberLst() {
  const fac_group_info* r = CIMDataMgr::Instance().GetFacGroupInfo(m_localFacId);
  if (!r) return;
  // A key that has a row gets it refilled and a new key gets a new row, so this can run again
  // without doubling members.
  for (const auto& [key, member] : r->mapMembers) UpdateFacMember(key, &member);
  if (m_pMemberNum) {
    m_pMemberNum->SetText(
        platform::FormatW(u"总共{c #119cff} %d {/c}个成员", static_cast<int>(r->mapMembers.size())).c_str());
  }
  Sort();
}

void CFacGroupInfoDlg::UpdateFacMember(const std::u16string& key, const fac_group_member_info* member) {
  // A null member means look it up by key; a key without a record returns before a slot or row is
  // made.
  if (!member) {
    fac_group_info* r = CIMDataMgr::Instance().GetFacGroupInfo(m_localFacId);
    member = r ? r->GetMemberInfo(key) : nullptr;
    if (!member) return;
  }
  if (!m_pMemberList) return;
  // The slot is a unique_ptr so that the data stays at one address while m_members grows, because
  // the row's tag keeps the raw pointer.
  std::unique_ptr<MemberListData>& slot = m_members[key];
  if (!slot) slot = std::make_unique<MemberListData>();
  if (!slot->pElement) {
    auto* row = new CFacMemInfoElement;
    // Added before it is filled, as the labels exist only after DoInit has run.
    m_pMemberList->Add(row);
    row->SetTag(reinterpret_cast<UINT_PTR>(slot.get()));
    slot->pElement = row;
  }
  slot->strKey = key;
  FillFacMemberRow(member, slot->pElement);
}

void CFacGroupInfoDlg::UpdateFacMemberLst() {
  if (!m_pMemberList) return;
  for (int i = 0; i < m_pMemberList->GetCount(); ++i) {
    if (const auto* d = reinterpret_cast<const MemberListData*>(m_pMemberList->GetItemAt(i)->GetTag()))
      UpdateFacMember(d->strKey, nullptr);
  }
}

void CFacGroupInfoDlg::Sort() {
  if (m_pMemberList) m_pMemberList->SortItems(&CFacGroupInfoDlg::CompareFacMembers, reinterpret_cast<UINT_PTR>(this));
}

void CFacGroupInfoDlg::FillFacMemberRow(const fac_group_member_info* member, CFacMemInfoElement* row) {
  if (!member || !row) return;
  if (CControlUI* head = row->Head()) {
    const std::uint32_t localId = LocalIdOf(member->ui32GameId, member->ui32ServId, member->ui32FacId);
    const std::u16string path =
        PathOrNothing(CTVPathMgr::Instance().GetCommonGameRoleHeadPath(localId, member->ui16IconId, 20));
    head->SetBkImage(platform::FormatW(u"file='%s' dest='3,3,23,23' roundcorner='4,4'", path.c_str()).c_str());
  }
  if (row->RoleName()) row->RoleName()->SetText(member->strRoleName.c_str());
  if (row->Title()) row->Title()->SetText(member->strTitle.empty() ? kDefaultTitle : member->strTitle.c_str());
  if (row->LastActive())
    row->LastActive()->SetText(CGroupInfoDlg::FormatLastActiveTime(member->ui32LastActiveTime).c_str());
}

// Orders by title, then the user's own role first, then online before offline, then name by pinyin
// and last by role id. The first two arguments are row controls, the third is the dialog passed by
// Sort. Without a faction record all rows count as equal.
int CFacGroupInfoDlg::CompareFacMembers(UINT_PTR a, UINT_PTR b, UINT_PTR dlgData) {
  const auto* dlg = reinterpret_cast<const CFacGroupInfoDlg*>(dlgData);
  CIMDataMgr& data = CIMDataMgr::Instance();
  fac_group_info* faction = dlg ? data.GetFacGroupInfo(dlg->m_localFacId) : nullptr;
  if (!faction) return 0;
  const auto* da = reinterpret_cast<const MemberListData*>(reinterpret_cast<CControlUI*>(a)->GetTag());
  const auto* db = reinterpret_cast<const MemberListData*>(reinterpret_cast<CControlUI*>(b)->GetTag());
  // A row whose data or member record is gone sorts to the top.
  if (!da) return -1;
  if (!db) return 1;
  const fac_group_member_info* ma = faction->GetMemberInfo(da->strKey);
  if (!ma) return -1;
  const fac_group_member_info* mb = faction->GetMemberInfo(db->strKey);
  if (!mb) return 1;
  if (ma->strTitle != mb->strTitle) {
    // The first rank that fits either side decides: 长老 against 香主 stops at 长老, so that row goes
    // first. A listed title beats an unlisted or empty one, and two different unlisted titles go
    // on to the tests below.
    for (const char16_t* title : kTitleRanks) {
      if (ma->strTitle == title) return -1;
      if (mb->strTitle == title) return 1;
    }
  }
  const bool selfA = data.IsSelf(ma->ui32Uid), selfB = data.IsSelf(mb->ui32Uid);
  if (selfA != selfB) return selfA ? -1 : 1;
  const bool offA = data.IsShownOffline(ma->ui32Uid), offB = data.IsShownOffline(mb->ui32Uid);
  if (offA != offB) return offA ? 1 : -1;
  if (ma->strRoleName != mb->strRoleName) {
    return CPinyinMap::Instance().compare(ma->strRoleName, mb->strRoleName) < 0 ? -1 : 1;
  }
  if (ma->ui32RoleId == mb->ui32RoleId) return 0;
  return ma->ui32RoleId < mb->ui32RoleId ? -1 : 1;
}

// ---- clicks, menu, hover ----

void CFacGroupInfoDlg::ShowPage(bool info) {
  if (CControlUI* page = m_PaintManager.FindControl(u"vlt_fac_info")) page->SetVisible(info);
  if (CControlUI* page = m_PaintManager.FindControl(u"vlt_member_list")) page->SetVisible(!info);
  // The tab of the shown page stands out, however the page was switched.
  CControlUI* tab = m_PaintManager.FindControl(info ? u"opt_fac_info" : u"opt_member_list");
  if (auto* option = tab ? static_cast<COptionUI*>(tab->GetInterface(u"Option")) : nullptr) option->Selected(true, false);
}

void CFacGroupInfoDlg::OnIconClicked() {
  CIMDataMgr& data = CIMDataMgr::Instance();
  const fac_group_info* faction = data.GetFacGroupInfo(m_localFacId);
  const fac_group_member_info* owner = data.GetFactionOwnerInfo(m_localFacId);
  // If the owner's role is one of the user's own, a new picture can be chosen; in other cases, a
  // missing record included, the current one is just shown.
  if (faction && owner && faction->IsMyRoleId(owner->ui32RoleId)) {
    CCommonDlgMgr::Instance().ShowChooseUserHeadDlg(CChooseUserHeadDlg::kFaction, m_localFacId, m_hWnd);
  } else {
    CCommonDlgMgr::Instance().ShowIMImageHelper(m_headPath.c_str(), m_hWnd);
  }
}

// Goes from the selected row through its tag to the key and looks the record up anew, so it gives
// null when nothing is selected or the member is no longer in the record.
const fac_group_member_info* CFacGroupInfoDlg::CurrentMember() const {
  if (!m_pMemberList) return nullptr;
  const int sel = m_pMemberList->GetCurSel();
  CControlUI* row = sel >= 0 ? m_pMemberList->GetItemAt(sel) : nullptr;
  const auto* d = row ? reinterpret_cast<const MemberListData*>(row->GetTag()) : nullptr;
  return d ? CIMDataMgr::Instance().GetFacGroupMemberInfo(m_localFacId, d->strKey) : nullptr;
}

std::vector<unsigned int> CFacGroupInfoDlg::MemberMenuItems() const {
  const fac_group_member_info* member = CurrentMember();
  if (!member) return {};
  CIMDataMgr& data = CIMDataMgr::Instance();
  // A friend gives {89, 95}, a stranger {96, 95}; for uid 0 or the user's own uid only the profile
  // is left.
  if (member->ui32Uid != 0 && !data.IsSelf(member->ui32Uid))
    return {data.IsFriend(member->ui32Uid) ? kMenuSendMessage : kMenuAddFriend, kMenuProfile};
  return {kMenuProfile};
}

// The choice comes back as WM_MEMBER_MENU_CMD, which HandleMessage passes to OnMemberMenu with the
// item id in wParam.
void CFacGroupInfoDlg::PopupMemberMenu() {
  POINT pt{0, 0};
  ::GetCursorPos(&pt);
  WindowUtils::SetForegroundWindowEx(m_hWnd, false);
  auto* menu = new CMenuWnd(m_hWnd);
  menu->Init(nullptr, GetSkinFolder(), u"xml\\MenuCommon.xml", WM_MEMBER_MENU_CMD);
  for (unsigned int id : MemberMenuItems()) {
    if (id == kMenuSendMessage) menu->AddMenuItem(id, u"发送消息", u"groupimage/send_message.png");
    if (id == kMenuAddFriend) menu->AddMenuItem(id, u"加为好友", u"groupimage/add_friend.png");
    if (id == kMenuProfile) menu->AddMenuItem(id, u"查看个人资料");
  }
  menu->ShowMenu(pt);
}

void CFacGroupInfoDlg::OnMemberMenu(unsigned int item) {
  // Reads the selection again when the command arrives, as the member may have gone since the menu
  // was built.
  const fac_group_member_info* member = CurrentMember();
  if (!member) return;
  const std::uint32_t uid = member->ui32Uid;
  if (item == kMenuSendMessage) {
    CPaneloraLibAgent::Instance().OpenUserChatDlg(uid);
  } else if (item == kMenuProfile) {
    CCommonDlgMgr::Instance().ShowUserInfoDlg(uid, nullptr);
  } else if (item == kMenuAddFriend) {
    if (CApplyCommonDlg* dlg = CCommonDlgMgr::Instance().ShowAddFriendDlg(uid, nullptr)) {
      dlg->SetOrigin(kAddFriendOrigin);
      ProtoValue record(ProtoValue::ObjectType);
      record[u"ui32GrpId"] = m_localFacId;
      record[u"ui32Uid"] = uid;
      if (const user_info* u = CIMDataMgr::Instance().GetUserInfo(uid)) u->GenerateValue(record, true);
      dlg->InitData(record);
    }
  }
}

void CFacGroupInfoDlg::OnHover(POINT client) {
  CControlUI* over = m_PaintManager.FindControl(client);
  if (!over || over->GetKindCode() != CFacMemInfoElement::kHeadKind) {
    CFriendInfoTipDlg::HideDlg();
    return;
  }
  // The head sits inside two layouts, so the row is its third parent; the kind test finds it
  // without relying on that depth.
  CControlUI* row = over->GetParent();
  while (row && row->GetKindCode() != CFacMemInfoElement::kRowKind) row = row->GetParent();
  const auto* d = row ? reinterpret_cast<const MemberListData*>(row->GetTag()) : nullptr;
  const fac_group_member_info* member =
      d ? CIMDataMgr::Instance().GetFacGroupMemberInfo(m_localFacId, d->strKey) : nullptr;
  // Uid 0 leaves no user to show a card for, so a tooltip on the head takes its place.
  if (!member || member->ui32Uid == 0) {
    CFriendInfoTipDlg::CloseDlg();
    over->SetToolTip(kNoUserTip);
    return;
  }
  // The same head may still carry the tip from an earlier hover, when its member had no uid.
  over->SetToolTip(u"");
  panelora::ShowMemberCard(m_hWnd, member->ui32Uid, client, row->GetPos());
}

LRESULT CFacGroupInfoDlg::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  if (uMsg == WM_MEMBER_MENU_CMD) {
    OnMemberMenu(static_cast<unsigned int>(wParam));
  } else if (uMsg == WM_MOUSEMOVE) {
    // The signed macros matter while the mouse is captured: a position left of or above the window
    // is negative, and LOWORD would turn it into a large positive one. The move still goes on to
    // the base class below.
    OnHover(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
  }
  return CIMWindowBase::HandleMessage(uMsg, wParam, lParam);
}

// Menu and click notifications are handled here alone; the base class gets the others. A menu
// request counts only when the member list sent it.
void CFacGroupInfoDlg::Notify(TNotifyUI& msg) {
  if (msg.sType == u"menu") {
    if (msg.pSender && msg.pSender == m_pMemberList) PopupMemberMenu();
    return;
  }
  if (msg.sType != u"click") {
    CIMWindowBase::Notify(msg);
    return;
  }
  if (!msg.pSender) return;
  const CDuiString name = msg.pSender->GetName();
  if (name == u"btn_close") {
    Close(1);
  } else if (name == u"btn_min") {
    SendMessageW(m_hWnd, WM_SYSCOMMAND, SC_MINIMIZE, 0);
  } else if (name == u"opt_fac_info") {
    ShowPage(true);
  } else if (name == u"opt_member_list") {
    ShowPage(false);
  } else if (name == u"btn_fac_icon") {
    OnIconClicked();
  }
}

void CFacGroupInfoDlg::OnIMEvent(unsigned long event, unsigned int param1, long param2, const ProtoValue&) {
  // The events carry their ids differently: here param2 is the faction, while below param1 is the
  // faction, with 0 accepted for any, and param2 is the role.
  if (event == IMEVT_FACTION_GROUP_INFO_CHANGED && static_cast<std::uint32_t>(param2) == m_localFacId) {
    InitData();
  } else if (event == IMEVT_FACTION_MEMBER_CHANGED && (param1 == m_localFacId || param1 == 0)) {
    // The library names the changed member by its role id.
    const fac_group_info* r = CIMDataMgr::Instance().GetFacGroupInfo(m_localFacId);
    if (!r) return;
    const auto changed = std::find_if(r->mapMembers.begin(), r->mapMembers.end(), [&](const auto& m) {
      return m.second.ui32RoleId == static_cast<std::uint32_t>(param2);
    });
    if (changed == r->mapMembers.end()) {
      ShowFacMemberLst();  // a role not known yet: every row again
      return;
    }
    // One row is refilled, and the sort follows because a new title or name may have changed its
    // place.
    UpdateFacMember(changed->first, &changed->second);
    Sort();
  }
}

void CFacGroupInfoDlg::OnFinalMessage(HWND hWnd) {
  EndFinalMessage(hWnd, [this] {
    // Pairs with AddListener in InitIMWindow. It goes first, so that no event reaches a dialog
    // already dropped from the manager.
    IMMain::Instance().RemoveListener(this);
    // The id it was filed under: loading data may have changed the local id.
    CCommonDlgMgr::Instance().RemoveFacGroupInfoDlg(m_filedId);
  });
}
