// The main window's pop-up menus and what their items do. Every menu is a
// kit menu window on "xml\MenuCommon.xml" that replies to this window with
// its own message number and the item id; a submenu item opening replies
// with 0x10000 + its id and the item itself.

#include "UI/MainDlg.h"

#include "App/IMAgent.h"
#include "App/MainApp.h"
#include "UI/FriendRecommendList.h"
#include "UI/GroupElement.h"
#include "UI/ListKinds.h"
#include "UI/RecentContactElement.h"
#include "colloq/ChatDlgMap.h"
#include "dialogs/ApplyCommonDlg.h"
#include "dialogs/BubbleTip.h"
#include "dialogs/CommonDlgMgr.h"
#include "dialogs/IMMsgBoxDlg.h"
#include "dialogs/InviteDlg.h"
#include "dialogs/ModifyCommonDlg.h"
#include "messra/IMDataMgr.h"
#include "messra/IMMain.h"
#include "messra/IMSysCfgMgr.h"
#include "platform/Format.h"
#include "setvara/AppConfig.h"
#include "setvara/ConfigDB.h"
#include "uikit/ButtonUI.h"
#include "uikit/ContainerUI.h"
#include "uikit/ExpandListUI.h"
#include "uikit/ListUI.h"
#include "uikit/MenuWnd.h"
#include "uikit/OptionUI.h"
#include "uikit/RichEditUI.h"
#include "uikit/WinUser.h"
#include "utilon/CommonUtilsEx.h"
#include "utilon/WindowUtils.h"

using namespace DuiLib;

namespace {

// Handed to the menu in place of an icon; an item with id 0, no text and this picture forms the
// dividing line.
const char16_t kSeparator[] = u"file='main/menu_split.png' fade='254'";
const char16_t kSubArrow[] = u"file='commonbtn/menu_sub.png' rdest='-16,-20,0,-4'";
const char16_t kCheck[] = u"main/menu_selected.png";
const char16_t kSendIcon[] = u"main/menu_send_msg.png";
const char16_t kHistoryIcon[] = u"main/menu_msg_mgr.png";
const char16_t kRemarkIcon[] = u"main/menu_modify_remark.png";
const char16_t kLogoIcon[] = u"main/logo_2.png";
const char16_t kGroupIcon[] = u"main/menu_group.png";
const char16_t kTmpGroupIcon[] = u"main/menu_tem_group.png";
const char16_t kOnlineIcon[] = u"loginstatusimage/status_online.png";
const char16_t kBusyIcon[] = u"loginstatusimage/status_busy.png";
const char16_t kHideIcon[] = u"loginstatusimage/status_hide.png";
const char16_t kNotAllowed[] = u"为了规范Mivora管理，暂停创建群的功能。";

constexpr unsigned int kSysCfgBubble = 262;
constexpr unsigned int kSysCfgSkin = 263;
constexpr unsigned int kSysCfgViewFlags = 265;
constexpr unsigned int kSysCfgUseSelfSkin = 273;
constexpr unsigned int kSysCfgFontSize = 274;
constexpr unsigned int kSysCfgAlertSound = 513;
// The high word marks an opening submenu and the low word holds the item: 0x10039 means that item
// 57 is opening.
constexpr UINT kSubMenuFlag = 0x10000;
constexpr int kIconColumn = maindlg::kMenuIconColumn;
constexpr int kKindRecommendRow = 8201;

// A menu being filled: items in order, separators, submenu items.
class Items {
 public:
  // Only borrows the menu. Copies of an Items object fill the same window, which lets
  // ShowContextMenu hand one out by value from its lambda.
  explicit Items(CMenuWnd* menu) : m_menu(menu) {}
  // Returns the object itself so that calls chain in display order; a null icon leaves the item
  // without one.
  Items& Add(UINT id, const char16_t* text, const char16_t* icon = nullptr) {
    m_menu->AddMenuItem(id, text, icon);
    return *this;
  }
  Items& Separator() {
    m_menu->AddMenuItem(0, u"", kSeparator);
    return *this;
  }
  Items& Sub(UINT id, const char16_t* text, const char16_t* icon = nullptr) {
    // The extra arguments mark the item as a submenu owner and draw the arrow. Its contents are
    // built by ShowSubMenu when the item opens.
    m_menu->AddMenuItem(id, text, icon, 0, true, kSubArrow);
    return *this;
  }

 private:
  CMenuWnd* m_menu;
};

// Null doubles as "no icon", so an unticked item looks like a plain one.
const char16_t* CheckIf(bool on) { return on ? kCheck : nullptr; }

void AddViewItems(Items& items, bool withLetters) {
  // The row bits hold one choice, 1 for normal and 0 for compact, so they are compared as a value;
  // the letter and offline flags are tested on their own. With nothing stored the value is 0 and
  // compact is ticked.
  const int flags = CIMSysCfgMgr::Instance().GetIntValue(kSysCfgViewFlags, 0);
  items.Add(maindlg::kViewNormal, u"正常视图", CheckIf((flags & maindlg::kViewRowsMask) == 1))
      .Add(maindlg::kViewCompact, u"紧凑视图", CheckIf((flags & maindlg::kViewRowsMask) == 0));
  // The menu of the group list stops here, as the remaining two items concern friends.
  if (!withLetters) return;
  items.Add(maindlg::kViewByLetter, u"按照字母分组", CheckIf(flags & maindlg::kViewLetters))
      .Add(maindlg::kViewHideOfflineItem, u"隐藏离线好友", CheckIf(flags & maindlg::kViewHideOffline));
}

// Without a member record for the own account in this group the answer is no, so the invite item
// stays out of the menu.
bool CanInvite(std::uint32_t groupId) {
  CIMDataMgr& data = CIMDataMgr::Instance();
  const group_member_info* own = data.GetGroupMemberInfo(groupId, data.m_ui32SelfUid);
  return own && (own->ui8Type == GROUP_ROLE_OWNER || own->ui8Type == GROUP_ROLE_ADMIN);
}

// Dismiss for the own group, leave for another's; nothing without a record.
void AddGroupEnd(Items& items, std::uint32_t groupId, bool separatorOnlyWithRecord) {
  CIMDataMgr& data = CIMDataMgr::Instance();
  const group_info* group = data.GetGroupInfo(groupId);
  // The group list wants the line even without a record. The recent list asks for it only with
  // one, because ShowContextMenu adds a line of its own next and two would meet.
  if (!separatorOnlyWithRecord) items.Separator();
  if (!group) return;
  if (separatorOnlyWithRecord) items.Separator();
  // Ownership decides the item: the owner gets 55 and dismisses, anyone else gets 103 and leaves.
  // OnGroupItem handles both.
  if (group->GetOwnerId() == data.m_ui32SelfUid)
    items.Add(55, u"解散本群");
  else
    items.Add(103, u"退出本群");
}

// The item ids are the same in the group list and the recent list. The reply number differs, and
// OnRecentItem passes these ids on to OnGroupItem unchanged.
void AddGroupItems(Items& items, std::uint32_t groupId, bool recent) {
  items.Add(52, u"发送消息", kSendIcon).Add(56, u"查看群资料").Add(53, u"查看消息记录", kHistoryIcon).Sub(57, u"消息设置");
  if (CanInvite(groupId)) items.Add(97, u"邀请好友");
  AddGroupEnd(items, groupId, recent);
}

void AddTmpGroupItems(Items& items) {
  // Ids 61 to 66 and 110 belong to discussion groups in OnGroupItem, which picks the kind of group
  // from the item id alone.
  items.Add(61, u"发送消息", kSendIcon)
      .Add(62, u"查看消息记录", kHistoryIcon)
      .Sub(66, u"消息设置")
      .Add(110, u"邀请好友")
      .Separator()
      .Add(64, u"退出讨论组");
}

void AddFactionItems(Items& items) {
  items.Add(71, u"发送消息", kSendIcon).Add(72, u"查看帮派资料").Add(73, u"查看消息记录", kHistoryIcon).Sub(74, u"消息设置");
}

// The server switched group creation off: one modal box, no owner.
void ShowCreationNotAllowed() {
  CIMMsgBoxDlg* box = CCommonDlgMgr::Instance().ShowIMMsgBox(kNotAllowed, u"Mivora提示", 17, nullptr);
  // ShowIMMsgBox may give no box; the notice is then dropped.
  if (!box) return;
  CCommonDlgMgr::Instance().AdjustWinowsPos(box->GetHWND());
  box->ShowModal();
}

bool HasCommunity() { return !CAppConfig::Instance().m_strWebCommunityUrl.empty(); }

// Gives null for a missing list, for no selection and for a row that is not a list container, so
// callers need a single check.
CListContainerElementUI* SelectedRow(CListUI* list) {
  if (!list || list->GetCurSel() < 0) return nullptr;
  return dynamic_cast<CListContainerElementUI*>(list->GetItemAt(list->GetCurSel()));
}

// The point is in client coordinates, which ShowButtonMenu converts later. A control with left 10
// and bottom 40 and offsets 2 and 1 gives (12, 41).
POINT Below(CControlUI* c, int dx, int dy) {
  const RECT& rc = c->GetPos();
  return POINT{rc.left + dx, rc.bottom + dy};
}

}  // namespace

// The reply number becomes the message that OnMenuCommand switches on, so it decides which handler
// gets the picked items. The caller still has to add the items and show the menu.
CMenuWnd* MainDlg::NewMenu(UINT reply) {
  auto* menu = new CMenuWnd(m_hWnd);
  menu->Init(nullptr, CAppConfig::Instance().m_strSkinFolder.c_str(), u"xml\\MenuCommon.xml", reply);
  menu->SetItemImageWidth(kIconColumn);
  return menu;
}

// Judges by the state in the own user record and shows the bubble itself, so callers simply stop
// on false.
bool MainDlg::CheckOnline() {
  const user_info* self = CIMDataMgr::Instance().GetSelfInfo();
  if (self && self->ui8State > 0) return true;
  CBubbleTip::Instance().ShowTips(m_hWnd, u"服务器连接已断开！");
  return false;
}

// Returns 0 when no row is selected, which OnGroupItem treats as "no group" for the items that
// need one.
std::uint32_t MainDlg::SelectedGroupId() const {
  CListContainerElementUI* row = SelectedRow(m_ui.lstGroup);
  return row ? m_groupList.GetItemId(row) : 0;
}

CMenuWnd* MainDlg::ShowContextMenu(TNotifyUI& msg) {
  CControlUI* sender = msg.pSender;
  if (!sender) return nullptr;
  // The kind of the clicked row picks both the items and the reply number: 1134 for friends, 1136
  // for groups, 1137 for recent contacts, 1140 for recommendations and 1127 for the shared main
  // items.
  const int kind = sender->GetKindCode();
  CControlUI* focus = m_PaintManager.GetFocus();
  POINT pt{};
  GetCursorPos(&pt);
  CIMDataMgr& data = CIMDataMgr::Instance();

  CMenuWnd* menu = nullptr;
  // Sets the captured menu as well as returning the filler, so the common ShowMenu at the end
  // finds the window whichever branch opened it.
  auto open = [&](UINT reply) {
    WindowUtils::SetForegroundWindowEx(m_hWnd, false);
    menu = NewMenu(reply);
    return Items(menu);
  };
  if (kind == kKindFriendRow) {
    const user_info* user = data.GetUserInfo(m_friendList.GetItemUid(sender));
    // Without a user record the friend counts as unstarred and the menu offers to add the star, in
    // line with ToggleStar.
    const bool star = user && user->HasFlag(1);
    Items items = open(1134);
    items.Add(44, u"发送消息", kSendIcon);
    if (HasCommunity()) items.Add(45, u"Mivora圈", kLogoIcon);
    items.Add(46, u"查看个人资料").Add(47, u"查看消息记录", kHistoryIcon).Separator().Add(48, u"修改备注", kRemarkIcon);
    if (star)
      items.Add(49, u"从亲密好友中移除", u"main/menu_star.png");
    else
      items.Add(49, u"添加到亲密好友", u"main/menu_unstar.png");
    items.Separator().Add(50, u"删除该好友").Add(51, u"创建讨论组");
  } else if (kind == kKindListHeader || (sender == m_ui.lstFriend && focus == m_ui.lstFriend)) {
    Items items = open(1127);
    AddViewItems(items, true);
  } else if (kind == kKindGroupRow) {
    Items items = open(1136);
    // The id comes from the list's selection, which is also what OnMenuCommand reads when an item
    // is picked.
    AddGroupItems(items, SelectedGroupId(), false);
  } else if (kind == kKindGroupHeader) {
    open(1136).Add(54, u"创建Mivora群", kGroupIcon);
  } else if (kind == kKindTmpGroupRow) {
    Items items = open(1136);
    AddTmpGroupItems(items);
  } else if (kind == kKindTmpOrFactionHeader) {
    open(1136).Add(63, u"创建讨论组", kTmpGroupIcon);
  } else if (kind == kKindFactionRow) {
    Items items = open(1136);
    AddFactionItems(items);
  } else if (sender == m_ui.lstGroup && focus == m_ui.lstGroup) {
    // A click on the empty part of the list replies with 1127, so the create items land in
    // OnMainMenuItem, which handles 54 and 63 for this case.
    Items items = open(1127);
    items.Add(54, u"创建Mivora群", kGroupIcon).Add(63, u"创建讨论组", kTmpGroupIcon).Separator();
    AddViewItems(items, false);
  } else if (kind >= kKindRecentFriend && kind <= kKindRecentFaction) {
    auto* row = dynamic_cast<CRecentContactElement*>(SelectedRow(m_ui.lstRecentContact));
    // The click names a kind but the id is taken from the selected row, so for a friend the two
    // must agree or no menu opens.
    if (!row || (kind == kKindRecentFriend && row->GetKindCode() != kKindRecentFriend)) return nullptr;
    Items items = open(1137);
    const std::uint32_t id = row->GetId();
    if (kind == kKindRecentFriend) {
      const user_info* user = data.GetUserInfo(id);
      // No record is held for this contact, so only its history and the removal of the entry are
      // offered. The menu is shown here because the pin items below are skipped.
      if (!user) {
        items.Add(82, u"查看消息记录").Add(87, u"移除本条消息");
        menu->ShowMenu(pt);
        return menu;
      }
      items.Add(79, u"发送消息", kSendIcon);
      if (HasCommunity()) items.Add(80, u"Mivora圈", kLogoIcon);
      items.Add(81, u"查看个人资料")
          .Add(82, u"查看消息记录", kHistoryIcon)
          .Add(83, u"修改备注", kRemarkIcon)
          .Add(84, u"添加到亲密好友", user->HasFlag(1) ? u"main/menu_star.png" : u"main/menu_unstar.png")
          .Separator()
          .Add(88, u"删除该好友")
          .Add(51, u"创建讨论组");
    } else if (kind == kKindRecentGroup) {
      AddGroupItems(items, id, true);
    } else if (kind == kKindRecentTmpGroup) {
      AddTmpGroupItems(items);
    } else {
      AddFactionItems(items);
    }
    // The pin state lives in the list's entry and not in the row. A pin time other than 0 means
    // pinned and turns the item into "unpin".
    const RecentEntry* entry = m_recentContactList.FindEntry(row->GetKey());
    items.Separator();
    if (entry && entry->pinTime != 0)
      items.Add(85, u"取消置顶");
    else
      items.Add(86, u"置顶");
    items.Add(87, u"移除本条消息");
  } else if (kind == kKindRecommendRow) {
    if (!SelectedRow(m_ui.lstFriendRecommend)) return nullptr;
    open(1140).Add(130, u"加为好友", u"groupimage/add_friend.png").Add(131, u"查看个人资料").Add(132, u"忽略");
  }
  if (menu) menu->ShowMenu(pt);
  return menu;
}

CMenuWnd* MainDlg::ShowButtonMenu(const std::u16string& button) {
  // A name without a control ends here; a control that has no menu leaves the pointer null and
  // ends at the check further down.
  CControlUI* c = m_PaintManager.FindControl(button.c_str());
  if (!c) return nullptr;
  CMenuWnd* menu = nullptr;
  POINT pt{};
  if (button == u"btn_login_drop_triangle") {
    if (m_ui.editAccount) {
      std::u16string account = m_ui.editAccount->GetText().GetData();
      const auto first = account.find_first_not_of(u" \t\r\n");
      const auto last = account.find_last_not_of(u" \t\r\n");
      // For "  bob " the first and last positions are 2 and 4, so three characters are kept. A
      // blank text finds no position and becomes empty, which avoids calling substr with npos.
      account = first == std::u16string::npos ? u"" : account.substr(first, last - first + 1);
      m_ui.editAccount->SetText(account.c_str());
      // The same lookup as in Login, so the icon in the menu matches the status the next login
      // will send for the account typed.
      if (m_useLastStatus)
        m_loginStatus = static_cast<std::uint8_t>(g_GlobalConfigDB.GetIntValue(u"LastLogoutStatus", account, 1));
    }
    // Only the three statuses offered by the submenu have an icon here; another one, such as 6
    // chosen through the status button, shows none.
    const char16_t* icon = m_loginStatus == 1 ? kOnlineIcon
                           : m_loginStatus == 3 ? kBusyIcon
                           : m_loginStatus == 5 ? kHideIcon
                                                : nullptr;
    menu = NewMenu(1131);
    Items(menu).Add(17, u"离线模式").Sub(11, u"状态", icon).Add(18, u"检测更新").Add(16, u"退出", u"main/menu_exit.png");
    pt = Below(c, 0, 0);
  } else if (button == u"btn_login_status") {
    // Offers five statuses and replies with 1130, so OnLoginStatusItem also updates the picture on
    // the button.
    menu = NewMenu(1130);
    Items(menu)
        .Add(6, u"在线", kOnlineIcon)
        .Add(5, u"游戏中", u"loginstatusimage/status_gaming.png")
        .Add(4, u"离开", u"loginstatusimage/status_leave.png")
        .Add(3, u"忙碌", kBusyIcon)
        .Add(2, u"隐身", kHideIcon);
    pt = Below(c, 2, 1);
  } else if (button == u"btn_main_config") {
    // Shares 1127 with the list menus; the ids must therefore stay distinct across all of them.
    menu = NewMenu(1127);
    Items(menu)
        .Add(19, u"消息管理器", kHistoryIcon)
        .Separator()
        .Add(20, u"更改主题", u"main/menu_alter_surface.png")
        .Sub(21, u"视图")
        .Separator()
        .Add(26, u"系统设置", u"main/menu_config.png")
        .Add(27, u"修改密码", u"main/menu_modify_psw.png")
        .Add(30, u"Mivora客服", u"main/menu_bbs_tarvello.png")
        .Separator()
        .Add(28, u"离线模式")
        .Add(29, u"切换账号")
        .Add(31, u"退出", u"main/menu_exit.png");
    pt = Below(c, 0, 0);
  } else if (button == u"btn_status_config") {
    // Shares the tray menu's reply number, so the ids 6, 3 and 2 are turned into statuses by the
    // table in OnTrayItem.
    menu = NewMenu(1126);
    Items(menu).Add(6, u"在线", kOnlineIcon).Add(3, u"忙碌", kBusyIcon).Add(2, u"隐身", kHideIcon);
    pt = Below(c, -5, 0);
  } else if (button == u"fbtn_logo") {
    WindowUtils::SetForegroundWindowEx(m_hWnd, false);
    menu = NewMenu(1128);
    Items(menu).Add(115, u"退出");
    // Opens upwards from the button: a top edge at 600 puts the menu at 570.
    pt = POINT{c->GetPos().left, c->GetPos().top - 30};
  } else if (button == u"btn_create_group") {
    menu = NewMenu(1129);
    Items(menu).Add(34, u"创建Mivora群", kGroupIcon).Add(35, u"创建讨论组", kTmpGroupIcon);
    pt = Below(c, 0, 0);
  }
  if (!menu) return nullptr;
  // The points above are relative to the window, while the menu is placed on the screen.
  ClientToScreen(m_hWnd, &pt);
  menu->ShowMenu(pt);
  return menu;
}

// Builds the submenu at the moment its item opens, so the ticks show the current settings. The
// item element arrives in lParam and leads to the parent menu.
CMenuWnd* MainDlg::ShowSubMenu(UINT reply, WPARAM wParam, LPARAM lParam) {
  auto* owner = reinterpret_cast<CMenuElementUI*>(lParam);
  CMenuWnd* parent = owner ? owner->GetMenuWnd() : nullptr;
  if (!parent) return nullptr;
  const UINT item = static_cast<UINT>(wParam & 0xFFFF);
  CIMDataMgr& data = CIMDataMgr::Instance();
  const std::uint32_t selected = SelectedGroupId();

  // The receive mode of the record behind the submenu; -1 when there is none.
  int mode = -1;
  // The first of three consecutive item ids for receive modes 0, 1 and 2; it stays 0 for the view
  // and status submenus, which have no such mode.
  UINT first = 0;
  std::uint32_t id = selected;
  if (reply == 1137) {
    // Message 1137 comes from the recent list, so the id has to come from its row and not from the
    // group list's selection.
    auto* row = dynamic_cast<CRecentContactElement*>(SelectedRow(m_ui.lstRecentContact));
    id = row ? row->GetId() : 0;
  }
  if (item == 57) {
    if (const group_member_info* own = data.GetGroupMemberInfo(id, data.m_ui32SelfUid)) mode = own->ui8RecvMode;
    first = 58;
  } else if (item == 66) {
    if (const tmp_group_info* tmp = data.GetTmpGroupInfo(id)) mode = tmp->ui8RecvMode;
    first = 68;
  } else if (item == 74) {
    if (const fac_group_info* fac = data.GetFacGroupInfo(id)) mode = fac->ui8RecvMode;
    first = 75;
  } else if (item != 21 && item != 11) {
    return nullptr;
  }
  // A receive-mode submenu without a record has nothing to tick, so it isn't opened.
  if (first != 0 && mode < 0) return nullptr;

  // The flag is raised just for the creation of the child window and must be lowered again before
  // the submenu is filled.
  parent->SetSubMenuCreating(true);
  auto* menu = new CMenuWnd(parent->GetHWND());
  // The submenu keeps its parent's reply number, so a pick in it reaches the same handler as a
  // pick in the parent.
  menu->Init(owner, CAppConfig::Instance().m_strSkinFolder.c_str(), u"xml\\MenuCommon.xml", reply);
  parent->SetSubMenuCreating(false);
  menu->SetItemImageWidth(kIconColumn);
  Items items(menu);
  if (item == 21) {
    AddViewItems(items, true);
  } else if (item == 11) {
    items.Add(6, u"在线", kOnlineIcon).Add(3, u"忙碌", kBusyIcon).Add(2, u"隐身", kHideIcon);
  } else {
    // For a faction in mode 1 the ids are 75 to 77 and 76 is ticked. Picking 77 makes OnGroupItem
    // subtract 75 and send mode 2, so the three ids must stay consecutive.
    items.Add(first, u"接收并提示消息", CheckIf(mode == 0))
        .Add(first + 1, u"接收但不提示消息", CheckIf(mode == 1))
        .Add(first + 2, u"不接收消息", CheckIf(mode == 2));
  }
  menu->ShowMenu(owner);
  return menu;
}

// Blocks until the box closes. A box that could not be made counts as a refusal, so the caller
// does nothing irreversible.
bool MainDlg::Confirm(const std::u16string& text, const char16_t* caption, const char16_t* button) {
  CIMMsgBoxDlg* box = CCommonDlgMgr::Instance().ShowIMMsgBox(text.c_str(), caption, 18, m_hWnd);
  if (!box) return false;
  box->SetButtonText(1, button);
  return box->ShowModal() == 2;
}

void MainDlg::CreateGroupOrNotice() {
  // The right is checked at the click, not when the menu is built, so the item is offered to
  // everyone and may end in the notice.
  if (CIMDataMgr::Instance().m_ui8CreateGroupRight)
    CCommonDlgMgr::Instance().ShowCreateGroupDlg(m_hWnd);
  else
    ShowCreationNotAllowed();
}

void MainDlg::CreateTmpGroupOrNotice() {
  if (!CIMDataMgr::Instance().m_ui8CreateTmpGroupRight) return ShowCreationNotAllowed();
  // Type 1 opens the invite dialog for a discussion group that does not exist yet, hence the empty
  // name and no id. OnGroupItem uses types 2 and 3 with the id of an existing group.
  ProtoValue record(ProtoValue::ObjectType);
  record[u"strGrpName"] = std::u16string();
  CCommonDlgMgr::Instance().ShowInviteDlg(1, record, nullptr);
}

void MainDlg::InviteWithFriend(std::uint32_t uid) {
  ProtoValue record(ProtoValue::ObjectType);
  record[u"strGrpName"] = std::u16string();
  if (CInviteDlg* invite = CCommonDlgMgr::Instance().ShowInviteDlg(1, record, nullptr)) invite->ChooseFriend(uid);
}

void MainDlg::ToggleStar(std::uint32_t uid) {
  const user_info* user = CIMDataMgr::Instance().GetUserInfo(uid);
  ProtoValue request(ProtoValue::ObjectType);
  request[u"ui32Uid"] = uid;
  // Sends the opposite of the flag currently held; an unknown user gets 1. The local record is not
  // touched here.
  request[u"ui8StarFlag"] = static_cast<unsigned int>(user && user->HasFlag(1) ? 0 : 1);
  IMMain::Instance().SetFriendStarFlag(request);
}

void MainDlg::WebLoginFor(int type, std::uint32_t uid, bool community) {
  ProtoValue request(ProtoValue::ObjectType);
  const unsigned int seq = CommonUtils::GenClientId();
  request[u"ui32Seq"] = seq;
  request[u"ui8Type"] = static_cast<unsigned int>(type);
  // A uid of 0 means that no particular user is meant, and the field is left out of the request.
  if (uid) request[u"ui32Uid"] = uid;
  if (community) request[u"ui32Flag"] = 1u;
  IMMain::Instance().WebLogin(request);
  // A community request is kept under its sequence number, which ties it to the number sent to the
  // server.
  if (community) CommonUtils::PushProtoValue(seq, request);
}

// Only asks; sending the delete request is left to the caller, since the recent list has to drop
// its entry in between. An unknown friend is shown with an empty name.
bool MainDlg::DeleteFriendConfirmed(std::uint32_t uid) {
  const user_info* user = CIMDataMgr::Instance().GetUserInfo(uid);
  const std::u16string name = user ? user->GetShowName() : std::u16string();
  return Confirm(u"确定要删除Mivora好友: " + name + u" ?", u"Mivora提示", u"删除好友");
}

void MainDlg::AddRecommendedFriend(std::uint32_t uid) {
  // Rows can outlast the situation they were made for, so somebody who has become a friend in the
  // meantime is not applied to again.
  if (!uid || CIMDataMgr::Instance().IsFriend(uid)) return;
  CApplyCommonDlg* dlg = CCommonDlgMgr::Instance().ShowAddFriendDlg(uid, nullptr);
  const RecommendItem* item = m_friendRecommendList.FindRecommend(uid);
  // The dialog is filled from the recommendation because a recommended person need not have a user
  // record. Without the entry the dialog stays as it was opened.
  if (!dlg || !item) return;
  ProtoValue data(ProtoValue::ObjectType);
  data[u"ui32Uid"] = uid;
  data[u"ui16IconId"] = static_cast<unsigned int>(item->headNumber);
  data[u"strIconFile"] = item->customHead;
  data[u"strNick"] = item->nick;
  data[u"ui8Sex"] = static_cast<unsigned int>(item->sex);
  dlg->SetOrigin(0);
  dlg->InitData(data);
}

// Takes picks from the friend list and, translated by OnRecentItem, from the recent list.
// Renumbering an item here means changing that translation too.
void MainDlg::OnFriendItem(UINT item, std::uint32_t uid) {
  switch (item) {
    case 44:
      if (CheckOnline()) CChatDlgMap::Instance().OpenUserChatDlg(uid);
      break;
    case 45:
      if (CheckOnline()) WebLoginFor(2, uid, false);
      break;
    case 46:
      if (CheckOnline()) CCommonDlgMgr::Instance().ShowUserInfoDlg(uid, nullptr);
      break;
    case 47:
      // Message history opens without a connection, so there is no online check.
      CChatDlgMap::Instance().ShowMsgMgrDlg(CONTACT_FRIEND, uid, 0);
      break;
    case 48:
      if (CheckOnline()) {
        if (CModifyCommonDlg* dlg = CCommonDlgMgr::Instance().ShowModifyRemarkDlg(uid, m_hWnd))
          dlg->ShowModal();
      }
      break;
    case 49:
      if (CheckOnline()) ToggleStar(uid);
      break;
    case 50:
      // The order matters: offline, the bubble appears and the question is not asked. The request
      // goes out only after consent.
      if (CheckOnline() && DeleteFriendConfirmed(uid)) {
        ProtoValue request(ProtoValue::ObjectType);
        request[u"ui32Uid"] = uid;
        IMMain::Instance().DeleteFriend(request);
      }
      break;
    case 51:
      InviteWithFriend(uid);
      break;
    default:
      break;
  }
}

// One handler for groups, discussion groups and factions: the item id decides which of the three
// the id refers to, so a pick must be paired with an id of the matching kind.
void MainDlg::OnGroupItem(UINT item, std::uint32_t id) {
  CIMDataMgr& data = CIMDataMgr::Instance();
  ProtoValue request(ProtoValue::ObjectType);
  // Items that name a group do nothing without one.
  const bool needsId = item != 52 && item != 54 && item != 61 && item != 63;
  // The two create items, 54 and 63, need no group. Item 61 is let through so that its online
  // check can still show the bubble before the id is tested.
  if (needsId && id == 0) return;
  switch (item) {
    case 52:
      if (CheckOnline()) CChatDlgMap::Instance().OpenGroupChatDlg(id);
      break;
    case 54:
      CreateGroupOrNotice();
      break;
    case 55:
      // The question shows the name together with the number, because group names alone may not
      // tell two groups apart.
      if (Confirm(platform::FormatW(u"确定要解散群：%s #%d ?", data.GetGroupName(id).c_str(), static_cast<int>(id)),
                  u"解散群", u"解散")) {
        request[u"ui32GrpId"] = id;
        request[u"ui32Flag"] = 0u;
        IMMain::Instance().DismissGroup(request);
      }
      break;
    case 103:
      if (Confirm(platform::FormatW(u"确定要退出群：%s #%d ?", data.GetGroupName(id).c_str(), static_cast<int>(id)),
                  u"退出群", u"退出")) {
        request[u"ui32GrpId"] = id;
        IMMain::Instance().QuitGroup(request);
      }
      break;
    case 56:
      CCommonDlgMgr::Instance().ShowGroupInfoDlg(id, nullptr);
      break;
    case 53:
      CChatDlgMap::Instance().ShowMsgMgrDlg(CONTACT_GROUP, id, 0);
      break;
    case 58:
    case 59:
    case 60:
      // The distance from the first id is the mode: 59 gives 1. This undoes the numbering used by
      // ShowSubMenu, as do the two blocks below with 68 and 75.
      IMMain::Instance().ModifyGroupMsgRecvMode(id, static_cast<std::uint8_t>(item - 58));
      break;
    case 68:
    case 69:
    case 70:
      IMMain::Instance().ModifyTmpGroupMsgRecvMode(id, static_cast<std::uint8_t>(item - 68));
      break;
    case 75:
    case 76:
    case 77:
      IMMain::Instance().SetFactionMsgMode(id, static_cast<std::uint8_t>(item - 75));
      break;
    case 97:
      request[u"ui32GrpId"] = id;
      CCommonDlgMgr::Instance().ShowInviteDlg(3, request, nullptr);
      break;
    case 63:
      CreateTmpGroupOrNotice();
      break;
    case 61:
      if (CheckOnline() && id) CChatDlgMap::Instance().OpenTmpGroupChatDlg(id);
      break;
    case 62:
      CChatDlgMap::Instance().ShowMsgMgrDlg(CONTACT_TMP_GROUP, id, 0);
      break;
    case 64:
      if (Confirm(u"确定要退出讨论组：" + data.GetTmpGroupName(id) + u" ?", u"退出讨论组", u"退出")) {
        request[u"ui32GrpId"] = id;
        // Leaving is sent with the own uid beside the group's id; dissolving in the next case
        // needs the group alone.
        request[u"ui32Uid"] = data.m_ui32SelfUid;
        IMMain::Instance().ExitTmpGroup(request);
      }
      break;
    case 65:
      if (Confirm(u"确定要解散讨论组：" + data.GetTmpGroupName(id) + u" ?", u"解散讨论组", u"解散")) {
        request[u"ui32GrpId"] = id;
        IMMain::Instance().DeleteTmpGroup(request);
      }
      break;
    case 110:
      request[u"ui32GrpId"] = id;
      CCommonDlgMgr::Instance().ShowInviteDlg(2, request, nullptr);
      break;
    case 71:
      if (CheckOnline()) CChatDlgMap::Instance().OpenFacGroupChatDlg(id);
      break;
    case 72:
      CCommonDlgMgr::Instance().ShowFacGroupInfoDlg(id, nullptr);
      break;
    case 73:
      CChatDlgMap::Instance().ShowMsgMgrDlg(CONTACT_FACTION, id, 0);
      break;
    default:
      break;
  }
}

void MainDlg::OnRecentItem(UINT item) {
  auto* row = dynamic_cast<CRecentContactElement*>(SelectedRow(m_ui.lstRecentContact));
  if (!row) return;
  // Copied out of the row first, since removing the entry may take the row with it while the
  // delete request below still needs the id.
  const std::uint64_t key = row->GetKey();
  const int type = row->GetType();
  const std::uint32_t id = row->GetId();
  // Removing and pinning work alike for each kind of contact, so they are settled before the
  // switch on the kind.
  if (item == 87) return m_recentContactList.DeleteContact(key);
  if (item == 86 || item == 85) {
    m_recentContactList.SetPinned(type, id, item == 86);
    return;
  }
  switch (row->GetKindCode()) {
    case kKindRecentFriend:
      if (item == 79) {
        CChatDlgMap::Instance().OpenUserChatDlg(id);
      } else if (item == 80) {
        if (CheckOnline()) WebLoginFor(2, id, false);
      } else if (item == 81) {
        // The friend items of this menu are numbered 35 above those of the friend list: 81 to 84
        // become 46 to 49.
        OnFriendItem(46, id);
      } else if (item == 82) {
        OnFriendItem(47, id);
      } else if (item == 83) {
        OnFriendItem(48, id);
      } else if (item == 84) {
        OnFriendItem(49, id);
      } else if (item == 88) {
        if (CheckOnline() && DeleteFriendConfirmed(id)) {
          // The entry goes first: the request's answer may arrive before this returns.
          m_recentContactList.DeleteContact(key);
          ProtoValue request(ProtoValue::ObjectType);
          request[u"ui32Uid"] = id;
          IMMain::Instance().DeleteFriend(request);
        }
      } else if (item == 51) {
        InviteWithFriend(id);
      }
      break;
    case kKindRecentTmpGroup:
      // Item 79 has no case in OnGroupItem, so it is handled here; the items AddTmpGroupItems puts
      // in this menu are passed on.
      if (item == 79)
        CChatDlgMap::Instance().OpenTmpGroupChatDlg(id);
      else
        OnGroupItem(item, id);
      break;
    default:
      // Groups and factions use the same ids in both lists, so their picks need no translation.
      OnGroupItem(item, id);
      break;
  }
}

void MainDlg::ClearSearchBox() {
  if (m_searchEdit) m_searchEdit->SetText(u"");
  if (m_ui.btnSearchClose) m_ui.btnSearchClose->SetVisible(false);
}

// Receives the picks of the main menu, the view submenu and the menus on the list headers and
// empty list areas, which share 1127.
void MainDlg::OnMainMenuItem(UINT item) {
  CIMSysCfgMgr& config = CIMSysCfgMgr::Instance();
  CIMAgent& agent = CIMAgent::Instance();
  switch (item) {
    case 19:
      // Opens the message manager without choosing a contact; the other callers pass a contact
      // type and an id.
      CChatDlgMap::Instance().ShowMsgMgrDlg(-1, -1, 0);
      break;
    case 20: {
      const user_info* self = CIMDataMgr::Instance().GetSelfInfo();
      // The agent gets the current level and appearance before the dialog opens, so they are in
      // place when it appears. Settings not stored fall back to 0, a font size of 13 and no own
      // skin.
      agent.SetLevel(self ? self->ui16Level : 0);
      agent.SetBubbleId(config.GetIntValue(kSysCfgBubble, 0));
      agent.SetSkinId(config.GetIntValue(kSysCfgSkin, 0));
      agent.SetFontSize(config.GetIntValue(kSysCfgFontSize, 13));
      agent.SetUseSelfSkin(config.GetBoolValue(kSysCfgUseSelfSkin, false) ? 1 : 0);
      CCommonDlgMgr::Instance().ShowAlterSurfaceDlg(nullptr, 0);
      break;
    }
    case maindlg::kViewNormal:
    case maindlg::kViewCompact:
    case maindlg::kViewByLetter:
    case maindlg::kViewHideOfflineItem:
      ChangeViewSetting(static_cast<int>(item));
      break;
    case 54:
      CreateGroupOrNotice();
      break;
    case 63:
      CreateTmpGroupOrNotice();
      break;
    case 26:
      // If the launcher does not take the request, this window is brought forward instead.
      if (!agent.OpenLauncherConfig()) WindowUtils::SetForegroundWindowEx(m_hWnd, false);
      break;
    case 27:
      CCommonDlgMgr::Instance().ShowIMBrowser(CAppConfig::Instance().m_strChangePswUrl.c_str(), u"修改密码",
                                              0x80ca0000, 0, 0, 0, 500, 380, true);
      break;
    case 30:
      if (CheckOnline()) IMMain::Instance().LoginFeedBack(ProtoValue());
      break;
    case 28:
    case 29:
    case 31:
      // The search is cleared before leaving, so its text does not remain in the window for the
      // next session.
      ClearSearchBox();
      // Item 28 asks for logout kind 3, offline mode, and 29 for kind 4, another account. The
      // tray's items 8 and 9 use the same two kinds.
      if (item == 31)
        ExitWithConfirm(true);
      else
        RequestLogout(item == 28 ? 3 : 4);
      break;
    case 32:
      WebLoginFor(3, 0, false);
      break;
    case 33:
      if (!CAppConfig::Instance().m_strLiveRoomUrl.empty())
        CCommonDlgMgr::Instance().ShowMivoraLiveDlg(0, CAppConfig::Instance().m_strLiveRoomUrl.c_str(), 0, nullptr);
      break;
    default:
      break;
  }
}

void MainDlg::OnTrayItem(UINT item) {
  CIMAgent& agent = CIMAgent::Instance();
  switch (item) {
    case 16:
      // The argument is false only while the login view is up and the agent has not reported; in
      // each other state it is true.
      ExitWithConfirm(!(IsLoginViewShown() && !agent.IsReported()));
      break;
    case 12:
      if (!agent.ShowTVLauncher(0)) WindowUtils::SetForegroundWindowEx(m_hWnd, false);
      break;
    case 13:
      if (!agent.OpenLauncherConfig()) WindowUtils::SetForegroundWindowEx(m_hWnd, false);
      break;
    case 10:
      agent.ShowIM();
      break;
    case 14:
      WindowUtils::SetForegroundWindowEx(m_hWnd, false);
      break;
    case 15: {
      CIMSysCfgMgr& config = CIMSysCfgMgr::Instance();
      // Flips the stored value, taking a missing one as off, so the first use turns the setting
      // on. UpdateServer has to follow, or the change stays local.
      config.SetValue(kSysCfgAlertSound, ProtoValue(!config.GetBoolValue(kSysCfgAlertSound, false)));
      config.UpdateServer();
      break;
    }
    case 8:
      RequestLogout(3);
      break;
    case 9:
      RequestLogout(4);
      break;
    default: {
      // Items 6, 5, 4, 3, 2 and 7: the presence they name.
      static constexpr std::uint8_t kStatus[] = {0, 0, 5, 3, 2, 6, 1, 0};
      // The range test also keeps the index inside the eight-entry table. Item 5 gives status 6
      // and item 2 gives 5. On the login view nothing changes, since there is no session whose
      // status could change.
      if (item >= 2 && item <= 7 && !IsLoginViewShown()) ChangeStatus(kStatus[item]);
      break;
    }
  }
}

void MainDlg::OnLoginStatusItem(UINT item) {
  static const struct {
    UINT item;
    std::uint8_t status;
    const char16_t* picture;
  } kStatuses[] = {
      {6, 1, u"file='loginstatusimage/status_online.png' dest='16,13,29,26'"},
      {5, 6, u"file='loginstatusimage/status_gaming.png' dest='16,13,29,26'"},
      {4, 2, u"file='loginstatusimage/status_leave.png' dest='16,13,29,26'"},
      {3, 3, u"file='loginstatusimage/status_busy.png' dest='16,13,29,26'"},
      {2, 5, u"file='loginstatusimage/status_hide.png' dest='16,13,29,26'"},
  };
  // An item that is not in the table leaves both the status and the picture as they were.
  for (const auto& s : kStatuses) {
    if (s.item != item) continue;
    if (m_ui.btnLoginStatus) m_ui.btnLoginStatus->SetForeImage(s.picture);
    m_loginStatus = s.status;
    // A chosen status holds for the next login; the last one's would override it.
    m_useLastStatus = false;
  }
}

void MainDlg::OnLoginMenuItem(UINT item) {
  switch (item) {
    case 17:
      // Offline mode waits for the update check just as Login does, but is parked under its own
      // pending value. If no check starts, the agent is told at once.
      if (StartStartupUpdateCheck()) {
        m_pendingLogin = kLoginPendingOffline;
        ShowLoginStyle(kLoggingInPage);
        // No account is logging in here, so a name left from an earlier attempt is removed from
        // the page.
        if (m_ui.lbLoginAccount) m_ui.lbLoginAccount->SetText(u"");
      } else {
        CIMAgent::Instance().SendLoginCompleted(1, 0, 0, true);
      }
      break;
    case 18:
      if (MainApp::Instance().CheckUpdate(0, false)) {
        ShowLoginStyle(kUpdateCheckPage);
        // The timer limits the check page to 20 seconds and is set only when a check really began.
        SetTimer(m_hWnd, kTimerUpdateCheck, 20000, nullptr);
      }
      break;
    case 1:
      // Goes back to the status of the last logout, which Login then reads for the account.
      m_useLastStatus = true;
      break;
    case 6:
    case 3:
    case 2:
      m_useLastStatus = false;
      // Item ids are not status values: 6 becomes 1, 3 stays 3 and 2 becomes 5. The flag is
      // cleared with it, otherwise Login would replace the choice.
      m_loginStatus = item == 6 ? 1 : item == 3 ? 3 : 5;
      break;
    case 16:
      // The window's own shutdown runs first; the quit message then ends the message loop.
      ShutDown();
      PostQuitMessage(0);
      break;
    default:
      break;
  }
}

// The result is true for 1126 and 1131 and false for the other messages, even when an item was
// carried out, so it must not be read as "handled".
bool MainDlg::OnMenuCommand(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  // This test comes first because an opening submenu uses the same message as a pick. Value
  // 0x10015 means item 21 is opening, while plain 21 would be a pick.
  if ((wParam & 0xFFFF0000u) == kSubMenuFlag) {
    ShowSubMenu(uMsg, wParam, lParam);
    return uMsg == 1126 || uMsg == 1131;
  }
  const UINT item = static_cast<UINT>(wParam);
  switch (uMsg) {
    case 1126:
      OnTrayItem(item);
      return true;
    case 1127:
      OnMainMenuItem(item);
      break;
    case 1128:
      if (item == 115) {
        ShutDown();
        PostQuitMessage(0);
      } else if (item == 0) {
        // Item 0 is no choice from the menu; it just takes the logo button out of its selected
        // state.
        if (auto* logo = dynamic_cast<COptionUI*>(m_ui.fbtnLogo)) logo->Selected(false);
      }
      break;
    case 1129:
      if (item == 34) CreateGroupOrNotice();
      if (item == 35) CreateTmpGroupOrNotice();
      break;
    case 1130:
      OnLoginStatusItem(item);
      break;
    case 1131:
      OnLoginMenuItem(item);
      return true;
    case 1134: {
      CListContainerElementUI* row = SelectedRow(m_ui.lstFriend);
      // The friend list holds header rows as well, so the kind is checked before a uid is taken
      // from the row.
      if (row && row->GetKindCode() == kKindFriendRow) OnFriendItem(item, m_friendList.GetItemUid(row));
      break;
    }
    case 1136:
      // The group is looked up at the moment of the pick, and a selection lost meanwhile gives 0,
      // which OnGroupItem guards against.
      OnGroupItem(item, SelectedGroupId());
      break;
    case 1137:
      OnRecentItem(item);
      break;
    case 1140: {
      auto* row = dynamic_cast<CFriendRecommendElement*>(SelectedRow(m_ui.lstFriendRecommend));
      const std::uint32_t uid = row ? row->GetUid() : 0;
      // A lost selection or a row of another type gives 0, and none of the three items can work
      // without a uid.
      if (!uid) break;
      if (item == 130) {
        AddRecommendedFriend(uid);
      } else if (item == 131) {
        if (CheckOnline()) CCommonDlgMgr::Instance().ShowUserInfoDlg(uid, nullptr);
      } else if (item == 132) {
        // Ignoring only sends the request; the row is not removed from the list here.
        ProtoValue request(ProtoValue::ObjectType);
        request[u"ui32Uid"] = uid;
        IMMain::Instance().GameFriendIgnore(request);
      }
      break;
    }
    default:
      break;
  }
  return false;
}
