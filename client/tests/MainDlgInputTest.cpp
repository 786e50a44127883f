// The main window's input on the real window offscreen: the context and
// button menus read back from their menu windows, the menu replies as a
// table of what they ask of the IM library, the commands of its controls
// and the login form's keys.

#include "UI/MainDlg.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QTimer>
#include <QTemporaryDir>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "KitTestSupport.h"
#include "TestHttpServer.h"
#include "ListTestEnv.h"
#include "App/MainApp.h"
#include "UI/FriendElement.h"
#include "UI/GroupElement.h"
#include "UI/ListKinds.h"
#include "UI/SystemTray.h"
#include "dialogs/BubbleTip.h"
#include "dialogs/CommonDlgMgr.h"
#include "dialogs/FacGroupInfoDlg.h"
#include "dialogs/FriendInfoTipDlg.h"
#include "dialogs/MivoraLiveDlg.h"
#include "dialogs/ModifyCommonDlg.h"
#include "dialogs/NotificationAlert.h"
#include "dialogs/SelfInfoDlg.h"
#include "messra/IMDataMgr.h"
#include "messra/IMMain.h"
#include "messra/IMSysCfgMgr.h"
#include "platform/Message.h"
#include "platform/Text.h"
#include "runtime/http/HttpCommand.h"
#include "setvara/AppConfig.h"
#include "setvara/ConfigDB.h"
#include "uikit/ButtonUI.h"
#include "uikit/ContainerUI.h"
#include "uikit/EditUI.h"
#include "uikit/ExpandListUI.h"
#include "uikit/ListUI.h"
#include "uikit/MenuWnd.h"
#include "uikit/OptionUI.h"
#include "uikit/PaintManagerUI.h"
#include "uikit/RichEditUI.h"
#include "uikit/WebkitUI.h"
#include "uikit/WinInput.h"
#include "uikit/WinUser.h"
#include "uikit/WindowShot.h"

using namespace DuiLib;

namespace {

// The own account's uid in these cases. Friends, groups and factions get other numbers (101, 102,
// 500, 600), and 99 is the uid of a group's owner when the own account is not the owner.
constexpr std::uint32_t kSelf = 7;

// A copy by value of what a menu entry shows, so a case can go on comparing after the menu window
// has gone.
struct Item {
  UINT id;
  std::u16string text;
  std::u16string icon;
  bool sub;
};

// A null menu gives an empty list instead of a crash, so the comparison in the case reports it.
// Entries with id 0 are kept, which makes their position part of the expected id lists. A null
// icon becomes empty text, since a string can't be built from a null pointer.
std::vector<Item> ItemsOf(CMenuWnd* menu) {
  std::vector<Item> items;
  for (int i = 0; menu && i < menu->GetItemCount(); ++i) {
    CMenuElementUI* e = menu->GetItemAt(i);
    items.push_back({e->GetItemId(), e->GetText().GetData(), e->GetIcon() ? e->GetIcon() : u"", e->HasSubMenu()});
  }
  return items;
}

std::vector<UINT> IdsOf(CMenuWnd* menu) {
  std::vector<UINT> ids;
  for (const Item& i : ItemsOf(menu)) ids.push_back(i.id);
  return ids;
}

// Returns a pointer into the given vector, or null when the id is absent. On a temporary vector
// the result is good only until the end of the full expression.
const Item* Find(const std::vector<Item>& items, UINT id) {
  for (const Item& i : items)
    if (i.id == id) return &i;
  return nullptr;
}

// Each case runs on its own main window over reset data. What the window asks of the library is
// caught by a hook into m_requests, so a case acts through Send, Reply or Move and then compares
// that record, the bubble text or the controls.
class MainDlgInputTest : public ::testing::Test {
 protected:
  // The own user, the settings and the community address are put in place before the window is
  // created, so it is built on known data. The hook goes in before creation too, so anything asked
  // while the window comes up is also recorded; cases that count requests later clear the record
  // first.
  void SetUp() override {
    clienttest::ResetData(kSelf);
    SetOnline(true);
    CIMSysCfgMgr::Instance().Clear();
    // Not empty by default, because the friend menu leaves out item 45 when there is no community
    // address. The case about that menu sets its own values.
    CAppConfig::Instance().m_strWebCommunityUrl = u"http://127.0.0.1:9/circle";
    IMMain::SetRequestHookForTesting(
        [this](const std::string& name, const ProtoValue& request) { m_requests.emplace_back(name, request); });
    m_dlg = std::make_unique<MainDlg>();
    ASSERT_NE(m_dlg->Create(nullptr, u"Mivora", 0x800a0000, 0, 0, 0, 0, 0), nullptr);
    m_dlg->CenterWindow();
    m_dlg->ShowWindow(true, true);
    Pump();
  }

  // The hook goes first because its lambda holds the fixture pointer. The menus, the card, the
  // live rooms, the alerts and the bubble are then taken down while the main window still exists,
  // and the window itself goes last.
  void TearDown() override {
    IMMain::SetRequestHookForTesting(nullptr);
    // Menus delete themselves when they close: only the handles are kept.
    for (HWND menu : m_menus)
      if (IsWindow(menu)) DestroyWindow(menu);
    Pump();
    if (CFriendInfoTipDlg::s_pDlg) {
      // The handle is read before the close, because the card deletes itself and its pointer can't
      // be used for waiting.
      const HWND card = CFriendInfoTipDlg::s_pDlg->GetHWND();
      CFriendInfoTipDlg::CloseDlg();
      clienttest::Pump([card] { return !IsWindow(card); });
    }
    // A case that stops at a failed assertion can leave a room open; a kind without a room gives
    // null and is skipped.
    for (const std::uint8_t kind : {1, 2})
      if (CMivoraLiveDlg* live = CCommonDlgMgr::Instance().GetMivoraLiveDlg(kind)) DestroyWindow(live->GetHWND());
    CNotificationAlert::Instance().Clear();
    Pump();
    if (CBubbleTip::Instance().GetTipWnd()) CBubbleTip::Instance().Close();
    if (m_dlg) clienttest::CloseMainWindow(*m_dlg);
    m_dlg.reset();
  }

  // Online here is only a state in the own user record: 1 for online, 0 for offline, with no
  // connection behind it. Cases that call ResetData again call this right after it to put the
  // record back.
  void SetOnline(bool online) {
    user_info& self = CIMDataMgr::Instance().UpsertUser(kSelf);
    self.ui32Uid = kSelf;
    self.strNick = u"Me";
    self.ui8State = online ? 1 : 0;
  }
  // Handling a message can queue further messages or Qt events, so both queues are worked through
  // five times. It does not wait: whatever depends on a timer or on loading needs clienttest::Pump
  // with a condition.
  void Pump() {
    for (int i = 0; i < 5; ++i) {
      platform::DispatchPendingMessages();
      QCoreApplication::processEvents();
    }
  }
  // Notes the window for TearDown and hands the same pointer back. Null passes through, so the
  // caller can still assert on it.
  CMenuWnd* Keep(CMenuWnd* menu) {
    if (menu) m_menus.push_back(menu->GetHWND());
    return menu;
  }
  // Asks for the menu directly instead of going through Notify, because the case needs the
  // returned window to read its items. The sender decides which menu comes, by its kind code.
  CMenuWnd* ContextMenu(CControlUI* sender) {
    TNotifyUI msg{};
    msg.sType = u"menu";
    msg.pSender = sender;
    return Keep(m_dlg->ShowContextMenu(msg));
  }
  // Hands the notification straight to the window's Notify, without touching the control's own
  // state. The pump afterwards lets work that the handler posted finish before the case checks
  // anything.
  void Send(const char* type, CControlUI* sender, WPARAM wParam = 0) {
    TNotifyUI msg{};
    msg.sType = platform::Utf8ToWide(type).c_str();
    msg.pSender = sender;
    msg.wParam = wParam;
    m_dlg->Notify(msg);
    Pump();
  }
  CControlUI* Control(const char16_t* name) { return m_dlg->GetPaintManager().FindControl(name); }
  // Plays a menu's answer without opening the menu. The message number says which menu is
  // answering, for example 1134 for the friend menu, 1136 for the group menu and 1137 for the
  // recent one; wParam is the item id.
  void Reply(UINT msg, WPARAM item, LPARAM lParam = 0) {
    SendMessageW(m_dlg->GetHWND(), msg, item, lParam);
    Pump();
  }
  // Selects the first row of a kind in a list; null when there is none.
  static CControlUI* SelectKind(CListUI* list, int kind) {
    // A null list gives null. Rows of other kinds are passed over, so the wanted row need not be
    // the first in the list.
    for (int i = 0; list && i < list->GetCount(); ++i) {
      if (list->GetItemAt(i)->GetKindCode() != kind) continue;
      // Selecting matters as much as finding: the menu replies act on the selected row, not on a
      // row handed to them.
      list->SelectItem(i, false, false);
      return list->GetItemAt(i);
    }
    return nullptr;
  }
  // The main panel on a page, so that its rows are shown (and selectable).
  void ShowPage(const char16_t* option) {
    // The window starts on the login view, so the main panel has to be up before a page can be
    // chosen. The layout comes last, because Move aims at positions that only a layout pass sets.
    m_dlg->ShowMainPanel();
    Send("selectchanged", Control(option));
    m_dlg->GetPaintManager().UpdateLayout();
  }
  // Calling it again with the same uid updates the record, which lets a case change only the flag:
  // 1 marks a close friend, 0 an ordinary one. The row comes back selected, ready for a menu or a
  // reply.
  CControlUI* AddFriend(std::uint32_t uid, std::uint16_t flag) {
    ShowPage(u"opt_friend");
    clienttest::SeedFriend({uid, u"Bob", 1, flag});
    m_dlg->FriendList().UpdateFriend(1, uid);
    return SelectKind(m_dlg->GetControls().lstFriend, kKindFriendRow);
  }
  // A group with the own member record in the role given (-1: none).
  CControlUI* AddGroup(std::uint32_t id, bool ownedBySelf, int ownRole, std::uint8_t recv = 0) {
    ShowPage(u"opt_group");
    group_info& g = CIMDataMgr::Instance().UpsertGroup(id);
    g.ui32GrpId = id;
    g.strGrpName = u"Guild";
    // When the own account is not the owner, member 99 is. The own record is written after this,
    // so ownRole has the last word on the own role. With (false, -1) the map holds 99 alone and
    // the own account has no record at all.
    g.mapMembers[ownedBySelf ? kSelf : 99].ui8Type = GROUP_ROLE_OWNER;
    if (ownRole >= 0) {
      group_member_info& own = g.mapMembers[kSelf];
      own.ui32Uid = kSelf;
      own.ui8Type = static_cast<std::uint8_t>(ownRole);
      own.ui8RecvMode = recv;
    }
    // The data must be complete before the list is told, and the group option must be chosen
    // before the row is looked up, since the same list also serves the factions.
    m_dlg->GroupList().UpdateGroup(CONTACT_GROUP, id, ProtoValue());
    ShowGroupKind(u"opt_type_group");
    return SelectKind(m_dlg->GetControls().lstGroup, kKindGroupRow);
  }
  void ShowGroupKind(const char16_t* option) {
    // Send only notifies and leaves the option as it was, so the option's state is set by hand
    // first.
    static_cast<COptionUI*>(Control(option))->Selected(true);
    Send("selectchanged", Control(option));
    m_dlg->GetPaintManager().UpdateLayout();
  }
  // The pointer at a client point of the main window, as the kit reports it.
  void Move(POINT pt) {
    SendMessageW(m_dlg->GetHWND(), WM_MOUSEMOVE, 0, MAKELPARAM(pt.x, pt.y));
    Pump();
  }
  // Reads the position from the last layout, in client coordinates as Move expects them. A control
  // that has not been laid out gives a useless point.
  static POINT Middle(CControlUI* control) {
    const RECT& rc = control->GetPos();
    return POINT{(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
  }
  // The first shown control of a kind inside a row.
  static CControlUI* ShownKind(CControlUI* root, int kind) {
    // A hidden control ends the search for its whole branch, so a result can really be hit by the
    // pointer. The search goes depth first and tests a control before its children.
    if (!root || !root->IsVisible()) return nullptr;
    if (root->GetKindCode() == kind) return root;
    // Null for a control that is no container; the loop then has nothing to walk.
    auto* box = static_cast<CContainerUI*>(root->GetInterface(u"Container"));
    for (int i = 0; box && i < box->GetCount(); ++i)
      if (CControlUI* found = ShownKind(box->GetItemAt(i), kind)) return found;
    return nullptr;
  }
  // The faction counterpart of AddGroup, keyed by the local id. It needs no member records, and
  // its row is looked up after the faction option is chosen in the shared list.
  CControlUI* AddFaction(std::uint32_t id) {
    fac_group_info& f = CIMDataMgr::Instance().UpsertFacGroup(id);
    f.ui32LocalId = id;
    f.strFacName = u"Clan";
    m_dlg->GroupList().UpdateGroup(CONTACT_FACTION, id, ProtoValue());
    ShowPage(u"opt_group");
    ShowGroupKind(u"opt_type_faction_group");
    return SelectKind(m_dlg->GetControls().lstGroup, kKindFactionRow);
  }
  // Keeps the order and the repeats of the requests, so a comparison also catches one that was
  // sent twice.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& r : m_requests) names.push_back(r.first);
    return names;
  }
  // Having no tip window and having a blanked one both read as empty text, so a case can compare
  // without knowing whether a bubble has come up before.
  std::u16string BubbleText() {
    CBubbleTipWnd* tip = CBubbleTip::Instance().GetTipWnd();
    CControlUI* text = tip ? tip->GetPaintManager().FindControl(u"tips") : nullptr;
    return text ? std::u16string(text->GetText().GetData()) : u"";
  }
  // Blanks the text and leaves the window alone. Without this a bubble from an earlier step would
  // be taken for the answer to the next one.
  void ClearBubble() {
    if (CBubbleTipWnd* tip = CBubbleTip::Instance().GetTipWnd())
      if (CControlUI* text = tip->GetPaintManager().FindControl(u"tips")) text->SetText(u"");
  }
  // Draws the menu through its paint manager at the size of its client area. A failed assertion in
  // here leaves only this helper; the case that called it goes on.
  void Shot(CMenuWnd* menu, const char* name) {
    QDir().mkpath(PARLIX_SHOTS);
    ASSERT_TRUE(IsWindow(menu->GetHWND())) << name;
    const RECT rc = menu->GetClientRect();
    const QImage image = kittest::Render(menu->GetPaintManager(), rc.right - rc.left, rc.bottom - rc.top);
    EXPECT_TRUE(image.save(QString(PARLIX_SHOTS) + "/" + name)) << name;
  }

  // Declared before the window, so it is built earlier and destroyed later than anything that may
  // write to the stores.
  clienttest::ScratchStores m_stores;
  std::unique_ptr<MainDlg> m_dlg;
  std::vector<HWND> m_menus;
  // Name and content of each request in the order sent, filled by the hook from SetUp.
  std::vector<std::pair<std::string, ProtoValue>> m_requests;
};

// Item 45 is there only with a community address, and item 49 changes its text and picture with
// the friend's flag. The three rows vary one thing at a time: first the flag from 1 to 0, then the
// address to empty.
TEST_F(MainDlgInputTest, FriendMenuFollowsTheCloseFlagAndTheCommunityAddress) {
  const struct {
    std::uint16_t flag;
    const char16_t* community;
    std::vector<UINT> ids;
    const char16_t* text49;
    const char16_t* icon49;
  } kCases[] = {
      {1, u"http://c", {44, 45, 46, 47, 0, 48, 49, 0, 50, 51}, u"从亲密好友中移除", u"main/menu_star.png"},
      {0, u"http://c", {44, 45, 46, 47, 0, 48, 49, 0, 50, 51}, u"添加到亲密好友", u"main/menu_unstar.png"},
      {0, u"", {44, 46, 47, 0, 48, 49, 0, 50, 51}, u"添加到亲密好友", u"main/menu_unstar.png"},
  };
  for (const auto& c : kCases) {
    CAppConfig::Instance().m_strWebCommunityUrl = c.community;
    // The same friend is used in every round, so the row is refreshed with the new flag instead of
    // a second friend being added.
    CControlUI* row = AddFriend(101, c.flag);
    ASSERT_NE(row, nullptr);
    CMenuWnd* menu = ContextMenu(row);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(IdsOf(menu), c.ids);
    const std::vector<Item> items = ItemsOf(menu);
    ASSERT_NE(Find(items, 49), nullptr);
    EXPECT_EQ(Find(items, 49)->text, c.text49);
    EXPECT_EQ(Find(items, 49)->icon, c.icon49);
    if (c.flag == 1) Shot(menu, "menu_friend.png");
  }
}

// Item 97 needs the owner or admin role, and the owner gets 55 where everyone else gets 103. An
// account with no member record is treated like a plain member, as the last row shows.
TEST_F(MainDlgInputTest, GroupMenuFollowsOwnerAndOwnRole) {
  const struct {
    bool own;
    int role;
    std::vector<UINT> ids;
  } kCases[] = {
      {true, GROUP_ROLE_OWNER, {52, 56, 53, 57, 97, 0, 55}},
      {false, GROUP_ROLE_ADMIN, {52, 56, 53, 57, 97, 0, 103}},
      {false, GROUP_ROLE_MEMBER, {52, 56, 53, 57, 0, 103}},
      {false, -1, {52, 56, 53, 57, 0, 103}},
  };
  for (const auto& c : kCases) {
    // Group 500 is used in every round. Without the reset, the own member record of the third
    // round would still be there in the fourth, which is about having none.
    clienttest::ResetData(kSelf);
    SetOnline(true);
    CControlUI* row = AddGroup(500, c.own, c.role);
    ASSERT_NE(row, nullptr);
    CMenuWnd* menu = ContextMenu(row);
    EXPECT_EQ(IdsOf(menu), c.ids) << c.own << " " << c.role;
    EXPECT_TRUE(Find(ItemsOf(menu), 57)->sub);
    if (c.role == GROUP_ROLE_OWNER) Shot(menu, "menu_group.png");
  }
}

TEST_F(MainDlgInputTest, ViewMenuChecksTheRowsItemOnlyForValuesZeroAndOne) {
  // A bare control with the header's kind code is enough to get the view menu; it belongs to no
  // list and no window.
  CControlUI header;
  header.SetKindCode(kKindListHeader);
  // The setting is read digit by digit in hex. The lowest digit picks 22 for 1 and 23 for 0, so
  // 0x005 checks neither. In 0x111 the two higher digits are 1 as well, which adds 24 and 25.
  const struct {
    int flags;
    std::vector<UINT> checked;
  } kCases[] = {{0x001, {22}}, {0x000, {23}}, {0x005, {}}, {0x111, {22, 24, 25}}};
  for (const auto& c : kCases) {
    CIMSysCfgMgr::Instance().SetValue(265, ProtoValue(c.flags), false);
    CMenuWnd* menu = ContextMenu(&header);
    std::vector<UINT> checked;
    for (const Item& i : ItemsOf(menu))
      if (i.icon == u"main/menu_selected.png") checked.push_back(i.id);
    EXPECT_EQ(IdsOf(menu), (std::vector<UINT>{22, 23, 24, 25}));
    EXPECT_EQ(checked, c.checked) << std::hex << c.flags;
  }
}

// Covers three states of one recent row: not pinned, pinned, and left without a user record. Item
// 85 is looked for only after pinning; the list for the unpinned row does not have it.
TEST_F(MainDlgInputTest, RecentMenusFollowThePinAndTheUserRecord) {
  ShowPage(u"opt_recent_contact");
  CRecentContactList& recent = m_dlg->RecentContactList();
  clienttest::SeedFriend({101, u"Bob"});
  recent.UpdateContact(101, ProtoValue(), CONTACT_FRIEND, false, true);
  CListUI* list = m_dlg->GetControls().lstRecentContact;
  CControlUI* row = SelectKind(list, kKindRecentFriend);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(IdsOf(ContextMenu(row)), (std::vector<UINT>{79, 80, 81, 82, 83, 84, 0, 88, 51, 0, 86, 87}));
  recent.SetPinned(CONTACT_FRIEND, 101, true);
  // The row is looked up and selected again after the pin, so that the menu does not rest on the
  // earlier pointer and selection.
  row = SelectKind(list, kKindRecentFriend);
  const std::vector<Item> pinned = ItemsOf(ContextMenu(row));
  ASSERT_NE(Find(pinned, 85), nullptr);
  EXPECT_EQ(Find(pinned, 85)->text, u"取消置顶");
  EXPECT_EQ(Find(pinned, 84)->text, u"添加到亲密好友");

  // With the user record gone but the row still in the list, the menu shrinks to 82 and 87. The
  // own uid is set again after the clearing, so only the contact is unknown to the window.
  CIMDataMgr::Instance().ClearAllData();
  CIMDataMgr::Instance().m_ui32SelfUid = kSelf;
  EXPECT_EQ(IdsOf(ContextMenu(row)), (std::vector<UINT>{82, 87}));
}

TEST_F(MainDlgInputTest, ButtonMenusAndTheirShots) {
  // The same kind of choice differs by button: the login status button offers 6, 5, 4, 3 and 2,
  // while the one on the main panel offers only 6, 3 and 2. A null shot name means that no picture
  // is taken.
  const struct {
    const char16_t* button;
    std::vector<UINT> ids;
    const char* shot;
  } kCases[] = {
      {u"btn_login_drop_triangle", {17, 11, 18, 16}, "menu_login.png"},
      {u"btn_login_status", {6, 5, 4, 3, 2}, nullptr},
      {u"btn_main_config", {19, 0, 20, 21, 0, 26, 27, 30, 0, 28, 29, 31}, "menu_main.png"},
      {u"btn_status_config", {6, 3, 2}, nullptr},
      {u"fbtn_logo", {115}, nullptr},
      {u"btn_create_group", {34, 35}, nullptr},
  };
  for (const auto& c : kCases) {
    CMenuWnd* menu = Keep(m_dlg->ShowButtonMenu(c.button));
    ASSERT_NE(menu, nullptr) << platform::WideToUtf8(c.button);
    EXPECT_EQ(IdsOf(menu), c.ids) << platform::WideToUtf8(c.button);
    if (c.shot) Shot(menu, c.shot);
  }
  // The status submenu of the login drop-down opens at 0x10000 + 11.
  CMenuWnd* login = Keep(m_dlg->ShowButtonMenu(u"btn_login_drop_triangle"));
  // Position 1 holds item 11, as the first row of the table above shows. The element belongs to
  // the login menu, so that menu must stay open while the submenu is asked for.
  CMenuElementUI* status = login->GetItemAt(1);
  CMenuWnd* sub = Keep(m_dlg->ShowSubMenu(1131, 0x1000B, reinterpret_cast<LPARAM>(status)));
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(IdsOf(sub), (std::vector<UINT>{6, 3, 2}));
  Shot(login, "menu_login_with_status.png");
  Shot(sub, "menu_login_status_sub.png");
}

// The menus of the main panel, looked at: the tray's, the friend view's, a
// recent friend's and a recommendation's.
TEST_F(MainDlgInputTest, MainPanelMenusAsShown) {
  // The tray is a singleton outside the fixture, so the window is made known through MainApp for
  // this case.
  MainApp::Instance().mainDlg = m_dlg.get();
  ShowPage(u"opt_friend");
  // The lowest digit 1 checks item 22 in the view menu's picture, and the next digit checks one of
  // the two lower items.
  CIMSysCfgMgr::Instance().SetValue(265, ProtoValue(0x011), false);
  CMenuWnd* tray = Keep(CSystemTray::Instance().ShowMenu());
  ASSERT_NE(tray, nullptr);
  EXPECT_EQ(IdsOf(tray), (std::vector<UINT>{12, 14, 13, 0, 8, 9, 15, 0, 16}));
  Shot(tray, "menu_tray.png");
  CControlUI header;
  header.SetKindCode(kKindListHeader);
  Shot(ContextMenu(&header), "menu_view.png");

  ShowPage(u"opt_recent_contact");
  clienttest::SeedFriend({101, u"Bob", 1, 1});
  m_dlg->RecentContactList().UpdateContact(101, ProtoValue(), CONTACT_FRIEND, false, true);
  CMenuWnd* recent = ContextMenu(SelectKind(m_dlg->GetControls().lstRecentContact, kKindRecentFriend));
  ASSERT_NE(recent, nullptr);
  Shot(recent, "menu_recent.png");

  ProtoValue record;
  record[u"ui32Uid"] = 301u;
  record[u"strNick"] = u"amy";
  record[u"ui32GameId"] = 1u;
  record[u"strRoleName"] = u"剑客";
  m_dlg->FriendRecommendList().AddRecommend(record, 301, false);
  CListUI* recommends = m_dlg->GetControls().lstFriendRecommend;
  ASSERT_NE(recommends, nullptr);
  // As a double click on the recommendation summary row leaves it.
  m_dlg->GetControls().hltLstRecentContact->SetVisible(false);
  m_dlg->GetControls().vltLstFriendRecommend->SetVisible(true);
  m_dlg->GetPaintManager().UpdateLayout();
  // Passing the row as the sender is not enough, because this menu goes by the list's selection.
  // The same row gives no menu at -1 and gives one once index 0 is selected.
  recommends->SelectItem(-1, false, false);
  CControlUI* row = recommends->GetItemAt(0);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(ContextMenu(row), nullptr) << "no selected row, no menu";
  recommends->SelectItem(0, false, false);
  CMenuWnd* recommend = ContextMenu(row);
  ASSERT_NE(recommend, nullptr);
  EXPECT_EQ(IdsOf(recommend), (std::vector<UINT>{130, 131, 132}));
  Shot(recommend, "menu_recommend.png");
  // TearDown destroys the window, so the global pointer must not outlive this case.
  MainApp::Instance().mainDlg = nullptr;
}

TEST_F(MainDlgInputTest, ReceiveModeSubmenuChecksTheCurrentModeAndItsItemsSendIt) {
  // The own record starts with receive mode 1, which is why the second entry of the submenu should
  // carry the check mark.
  AddGroup(500, false, GROUP_ROLE_MEMBER, 1);
  CMenuWnd* menu = ContextMenu(Control(u"lst_group") ? SelectKind(m_dlg->GetControls().lstGroup, kKindGroupRow) : nullptr);
  ASSERT_NE(menu, nullptr);
  CMenuElementUI* settings = nullptr;
  // The element itself is needed here, not an Item copy, because the submenu request carries a
  // pointer to it.
  for (int i = 0; i < menu->GetItemCount(); ++i)
    if (menu->GetItemAt(i)->GetItemId() == 57) settings = menu->GetItemAt(i);
  ASSERT_NE(settings, nullptr);
  // 0x10039 is 0x10000 + 57: the item's id with the mark that asks for its submenu.
  CMenuWnd* sub = Keep(m_dlg->ShowSubMenu(1136, 0x10039, reinterpret_cast<LPARAM>(settings)));
  ASSERT_NE(sub, nullptr);
  const std::vector<Item> items = ItemsOf(sub);
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].id, 58u);
  EXPECT_EQ(items[1].icon, u"main/menu_selected.png");
  EXPECT_EQ(items[0].icon, u"");

  // The items count up from 58 in the order of the modes, so 60 asks for mode 60 - 58 = 2.
  Reply(1136, 60);
  // The record was not cleared since SetUp, so this also shows that adding the row and opening
  // both menus asks the library for nothing.
  ASSERT_EQ(Names(), std::vector<std::string>{"ModifyGroupMsgRecvMode"});
  EXPECT_EQ(static_cast<unsigned int>(m_requests[0].second[u"ui32Id"]), 500u);
  EXPECT_EQ(static_cast<unsigned int>(m_requests[0].second[u"ui8Mode"]), 2u);

  // Without a selected row, items that name a group do nothing.
  m_dlg->GetControls().lstGroup->SelectItem(-1, false, false);
  m_requests.clear();
  Reply(1136, 58);
  EXPECT_TRUE(m_requests.empty());
}

// Being offline stops items 49 and 30 with a bubble and without a request. Item 32 is different:
// it asks for the web login even offline and shows no bubble.
TEST_F(MainDlgInputTest, MenuRepliesAskTheLibraryOnlyWhenOnline) {
  AddFriend(101, 1);
  // The last row is 0x20000 + 49, as 0x31 is 49. With that extra bit set it must not be taken for
  // item 49, so neither a request nor a bubble may come.
  const struct {
    bool online;
    UINT msg;
    WPARAM item;
    std::vector<std::string> requests;
    bool bubble;
  } kCases[] = {
      {true, 1134, 49, {"SetFriendStarFlag"}, false},
      {false, 1134, 49, {}, true},
      {true, 1127, 30, {"LoginFeedBack"}, false},
      {false, 1127, 30, {}, true},
      {false, 1127, 32, {"WebLogin"}, false},
      {true, 1125, 49, {}, false},  // not a menu's reply
      {true, 1134, 0x20031, {}, false},
  };
  for (const auto& c : kCases) {
    SetOnline(c.online);
    m_requests.clear();
    ClearBubble();
    Reply(c.msg, c.item);
    EXPECT_EQ(Names(), c.requests) << c.msg << " " << c.item;
    EXPECT_EQ(BubbleText() == u"服务器连接已断开！", c.bubble) << c.msg << " " << c.item;
  }
  // The last round may have left any state, so it is set again. The table has already sent item 49
  // once, yet the request still asks for 0: the friend's record has kept its flag 1, as nothing
  // answers these requests.
  SetOnline(true);
  m_requests.clear();
  Reply(1134, 49);
  ASSERT_EQ(m_requests.size(), 1u);
  EXPECT_EQ(static_cast<unsigned int>(m_requests[0].second[u"ui8StarFlag"]), 0u) << "flag 1 is taken away";
}

TEST_F(MainDlgInputTest, StatusItemsDependOnTheMenuTheyComeFrom) {
  // The login status menu sets the picture and the next login's status,
  // and a chosen status is no longer overridden by the last one.
  Reply(1130, 3);
  EXPECT_EQ(m_dlg->GetLoginStatus(), 3);
  EXPECT_FALSE(m_dlg->UsesLastStatus());
  // Item 1 of this menu brings the last status back into use, and the next choice of a real status
  // ends that again. Item 6 gives login status 1, so an item id is not simply the status, although
  // item 3 does give 3.
  Reply(1131, 1);
  EXPECT_TRUE(m_dlg->UsesLastStatus());
  Reply(1131, 6);
  EXPECT_EQ(m_dlg->GetLoginStatus(), 1);
  EXPECT_FALSE(m_dlg->UsesLastStatus());

  // The tray's status items do nothing while the login view shows.
  ASSERT_TRUE(m_dlg->IsLoginViewShown());
  m_requests.clear();
  Reply(1126, 3);
  EXPECT_TRUE(m_requests.empty());
}

TEST_F(MainDlgInputTest, ViewItemWritesTheSettingBits) {
  // Item 23 stands for 0 in the lowest hex digit, so 0x101 must become 0x100: the higher digits
  // belong to other view items and have to survive.
  CIMSysCfgMgr::Instance().SetValue(265, ProtoValue(0x101), false);
  Reply(1127, 23);
  EXPECT_EQ(CIMSysCfgMgr::Instance().GetIntValue(265, 0), 0x100);
}

TEST_F(MainDlgInputTest, OfflineToolButtonsOnlyShowTheBubble) {
  const char16_t* const kButtons[] = {u"btn_bbs_tarvello", u"btn_mivoraq_tarvello", u"btn_mail_tarvello"};
  // Both states are tried on the same buttons. Online, each click makes one request and shows no
  // bubble; offline it is exactly the other way round.
  for (const bool online : {false, true}) {
    SetOnline(online);
    for (const char16_t* name : kButtons) {
      CControlUI* button = Control(name);
      ASSERT_NE(button, nullptr) << platform::WideToUtf8(name);
      m_requests.clear();
      ClearBubble();
      Send("click", button);
      EXPECT_EQ(m_requests.size(), online ? 1u : 0u) << platform::WideToUtf8(name);
      EXPECT_EQ(BubbleText() == u"服务器连接已断开！", !online) << platform::WideToUtf8(name);
    }
  }
}

TEST_F(MainDlgInputTest, RecentPageAsksForGameFriendsOncePerHalfHourOfServerTime) {
  CControlUI* recent = Control(u"opt_recent_contact");
  ASSERT_NE(recent, nullptr);
  const std::uint32_t now = CIMDataMgr::Instance().GetServerTime();
  // The page asks again only when more than 1800 seconds have passed. 60 is too few and 1801 is
  // enough, while a stored 0 is far in the past. For a stamp 100 seconds ahead, the 32-bit
  // difference wraps to 4294967196, which also counts as old.
  const struct {
    std::int64_t stored;
    bool asks;
  } kCases[] = {
      {0, true},
      {now - 60, false},
      {now - 1801, true},
      {static_cast<std::int64_t>(now) + 100, true},  // the clock went back: unsigned difference
  };
  for (const auto& c : kCases) {
    g_UserConfigDB.SetValue(u"Main", u"LastGetGameFriend", c.stored);
    m_requests.clear();
    Send("selectchanged", recent);
    EXPECT_EQ(Names(), c.asks ? std::vector<std::string>{"GetGameFriend"} : std::vector<std::string>{}) << c.stored;
    EXPECT_EQ(g_UserConfigDB.GetIntValue(u"Main", u"LastSelectedPage", -1), 2);
    if (c.asks) {
      // The request carries the stamp from before the switch, not the new one, while the store
      // already holds the new time. That is checked with "at least", since the server time may
      // have moved on since it was read.
      EXPECT_EQ(static_cast<std::uint32_t>(m_requests[0].second[u"ui32UpdateTime"]), static_cast<std::uint32_t>(c.stored));
      EXPECT_GE(g_UserConfigDB.GetInt64Value(u"Main", u"LastGetGameFriend", 0), now);
    }
  }
}

TEST_F(MainDlgInputTest, PagesShowOneAtATimeAndTheWebPageGetsItsOwnView) {
  const struct {
    const char16_t* option;
    const char16_t* page;
    int stored;
  } kCases[] = {{u"opt_friend", u"hlt_friend", 0}, {u"opt_group", u"hlt_group", 1},
                {u"opt_game", u"hlt_game", 4},     {u"opt_mivoraquan_tarvello", u"hlt_mivoraquan", 3},
                {u"opt_live", u"hlt_live", 5}};
  const char16_t* const kPages[] = {u"hlt_friend", u"hlt_group", u"hlt_recent_contact",
                                    u"hlt_game",   u"hlt_mivoraquan", u"hlt_live"};
  // Offline on purpose: the two web pages, stored as 3 and 5, must still switch and then show the
  // bubble, while the other pages switch without one.
  SetOnline(false);
  m_dlg->ShowMainPanel();
  for (const auto& c : kCases) {
    ClearBubble();
    Send("selectchanged", Control(c.option));
    // Every page is checked in every round, so one that stays visible after the switch is caught
    // too.
    for (const char16_t* page : kPages)
      EXPECT_EQ(Control(page)->IsVisible(), std::u16string(page) == c.page) << platform::WideToUtf8(page);
    EXPECT_EQ(g_UserConfigDB.GetIntValue(u"Main", u"LastSelectedPage", -1), c.stored);
    const bool web = c.stored == 3 || c.stored == 5;
    EXPECT_EQ(BubbleText() == u"服务器连接已断开！", web) << "offline web pages switch, then say so";
  }
  // The table ends on the live page, so the community page was left some steps ago and must be
  // empty by now.
  auto* community = static_cast<CContainerUI*>(Control(u"hlt_mivoraquan")->GetInterface(u"Container"));
  EXPECT_EQ(community->GetCount(), 0) << "leaving the page drops its web view";
}

TEST_F(MainDlgInputTest, RefreshButtonWaitsForTimerThree) {
  CControlUI* refresh = Control(u"btn_refresh");
  ASSERT_NE(refresh, nullptr);
  Send("click", refresh);
  EXPECT_FALSE(refresh->IsEnabled());
  EXPECT_EQ(std::u16string(refresh->GetText().GetData()), u"连接中...");
  // The timer message is sent by hand, so the case does not have to wait for the real delay.
  SendMessageW(m_dlg->GetHWND(), WM_TIMER, 3, 0);
  EXPECT_TRUE(refresh->IsEnabled());
  EXPECT_EQ(std::u16string(refresh->GetText().GetData()), u"刷新");
}

TEST_F(MainDlgInputTest, TabCyclesTheLoginFieldsAndDownOpensTheSavedAccounts) {
  const MainDlg::Controls& ui = m_dlg->GetControls();
  CPaintManagerUI& pm = m_dlg->GetPaintManager();
  ui.editAccount->SetFocus();
  // Keys go to the main window, not to a control; the window passes them on according to the focus
  // in its paint manager.
  SendMessageW(m_dlg->GetHWND(), WM_KEYDOWN, VK_TAB, 0);
  EXPECT_EQ(pm.GetFocus(), static_cast<CControlUI*>(ui.editPsw));
  SendMessageW(m_dlg->GetHWND(), WM_KEYDOWN, VK_TAB, 0);
  EXPECT_EQ(pm.GetFocus(), static_cast<CControlUI*>(ui.editAccount));

  g_GlobalConfigDB.SetValue(u"Login", u"AccountList", u"amy;bob");
  SendMessageW(m_dlg->GetHWND(), WM_KEYDOWN, VK_DOWN, 0);
  Pump();
  // The list of accounts is a window of its own that takes the focus, which is how the case gets
  // hold of it. The keys that follow must go to that window.
  const HWND dropDown = GetFocus();
  ASSERT_NE(dropDown, m_dlg->GetHWND());
  ASSERT_TRUE(IsWindow(dropDown));
  SendMessageW(dropDown, WM_KEYDOWN, VK_DOWN, 0);
  SendMessageW(dropDown, WM_KEYDOWN, VK_DOWN, 0);
  SendMessageW(dropDown, WM_KEYDOWN, VK_RETURN, 0);
  // The list closes after its key has been handled, so the case waits for the window to go before
  // reading the field.
  ASSERT_TRUE(clienttest::Pump([&] { return !IsWindow(dropDown); }));
  EXPECT_EQ(std::u16string(ui.editAccount->GetText().GetData()), u"bob");
}

TEST_F(MainDlgInputTest, HoverCardComesOverFriendAndRecentHeadsAndGoesElsewhere) {
  CControlUI* row = AddFriend(101, 0);
  ASSERT_NE(row, nullptr);
  // Room on the left of the window, where the card goes.
  SetWindowPos(m_dlg->GetHWND(), nullptr, 480, 20, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  Pump();
  CControlUI* head = ShownKind(row, kKindFriendHead);
  ASSERT_NE(head, nullptr);
  Move(Middle(head));
  CFriendInfoTipDlg* card = CFriendInfoTipDlg::s_pDlg;
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(card->GetUserId(), 101u);
  ASSERT_TRUE(clienttest::Pump([card] { return IsWindowVisible(card->GetHWND()) != FALSE; }));
  // The head's position is in client coordinates and the card's in screen coordinates, so the
  // corner is converted before comparing. The card's right edge must lie 10 pixels left of it,
  // with both tops level.
  POINT corner{head->GetX(), head->GetY()};
  ClientToScreen(m_dlg->GetHWND(), &corner);
  RECT rc{};
  GetWindowRect(card->GetHWND(), &rc);
  EXPECT_EQ(rc.right, corner.x - 10) << "left of the head with a gap";
  EXPECT_EQ(rc.top, corner.y);
  QDir().mkpath(PARLIX_SHOTS);
  EXPECT_TRUE(SaveWindowToPng(card->GetHWND(), platform::Utf8ToWide(std::string(PARLIX_SHOTS) + "/hover_card.png").c_str()));

  // Anything else of the window arms the hide; back over the head cancels it.
  const RECT& rowRect = row->GetPos();
  // Still inside the friend's row but away from the head, which shows that the row alone does not
  // keep the card.
  Move(POINT{rowRect.right - 40, (rowRect.top + rowRect.bottom) / 2});
  EXPECT_TRUE(card->IsHideTimerArmed());
  Move(Middle(head));
  EXPECT_FALSE(card->IsHideTimerArmed());
  EXPECT_TRUE(IsWindowVisible(card->GetHWND()));

  // A recent contact's head shows its own user in the same card.
  ShowPage(u"opt_recent_contact");
  clienttest::SeedFriend({102, u"Cid"});
  m_dlg->RecentContactList().UpdateContact(102, ProtoValue(), CONTACT_FRIEND, false, true);
  m_dlg->GetPaintManager().UpdateLayout();
  CControlUI* recentHead = ShownKind(SelectKind(m_dlg->GetControls().lstRecentContact, kKindRecentFriend),
                                     kKindRecentFriendHead);
  ASSERT_NE(recentHead, nullptr);
  Move(Middle(recentHead));
  // The same card object is filled with the other user, and moving straight from one head to
  // another leaves no hide timer running.
  EXPECT_EQ(CFriendInfoTipDlg::s_pDlg, card);
  EXPECT_EQ(card->GetUserId(), 102u);
  EXPECT_FALSE(card->IsHideTimerArmed());

  // Leaving the heads hides the card after its delay; it closes and deletes itself, so only its window is asked.
  const HWND cardWnd = card->GetHWND();
  Move(POINT{1, 1});
  EXPECT_TRUE(clienttest::Pump([cardWnd] { return !IsWindowVisible(cardWnd); }));
}

TEST_F(MainDlgInputTest, MovesOverTheLevelAskForTheExperienceTextEachTime) {
  m_dlg->ShowMainPanel();
  m_dlg->GetPaintManager().UpdateLayout();
  for (const char16_t* name : {u"btn_level", u"btn_lv"}) {
    CControlUI* level = Control(name);
    ASSERT_NE(level, nullptr);
    // A level control may be hidden at this point. It is shown and laid out first, otherwise the
    // pointer would not hit it.
    if (!level->IsVisible()) level->SetVisible(true);
    m_dlg->GetPaintManager().UpdateLayout();
    m_requests.clear();
    Move(Middle(level));
    // The second move goes to the very same point and must ask again, so the text is not kept from
    // the first time.
    Move(Middle(level));
    EXPECT_EQ(Names(), (std::vector<std::string>{"GetUserExpStr", "GetUserExpStr"})) << platform::WideToUtf8(name);
  }
  m_requests.clear();
  Move(Middle(Control(u"btn_head")));
  EXPECT_TRUE(m_requests.empty());
}

// A row turns to its hover look only if it has an unread alert. Each row is tried without and with
// one, and leaving it must end the hover either way.
TEST_F(MainDlgInputTest, RowsWithUnreadAlertsShowTheIgnoreButtonWhileThePointerIsOverThem) {
  for (const bool unread : {false, true}) {
    clienttest::ResetData(kSelf);
    SetOnline(true);
    // The alerts live in a singleton of their own, so they are cleared separately from the user
    // data.
    CNotificationAlert::Instance().Clear();
    auto* friendRow = dynamic_cast<CFriendElement*>(AddFriend(101, 0));
    ASSERT_NE(friendRow, nullptr);
    if (unread) CNotificationAlert::Instance().AddMsgAlert(CONTACT_FRIEND, 101, ProtoValue());
    Move(Middle(friendRow));
    EXPECT_EQ(friendRow->IsHover(), unread);
    if (unread) {
      QDir().mkpath(PARLIX_SHOTS);
      const std::string path = std::string(PARLIX_SHOTS) + "/friend_row_hover.png";
      EXPECT_TRUE(SaveWindowToPng(m_dlg->GetHWND(), platform::Utf8ToWide(path).c_str()));
      EXPECT_TRUE(clienttest::PictureWrittenAndNotBlank(path));
    }
    Move(POINT{1, 1});
    EXPECT_FALSE(friendRow->IsHover());

    for (const bool faction : {false, true}) {
      auto* group = dynamic_cast<CGroupElement*>(faction ? AddFaction(600) : AddGroup(500, false, GROUP_ROLE_MEMBER));
      ASSERT_NE(group, nullptr);
      // Kind and id are taken from the row itself, so this one line serves both the group and the
      // faction.
      if (unread) CNotificationAlert::Instance().AddMsgAlert(group->GetKind(), group->GetId(), ProtoValue());
      Move(Middle(group));
      EXPECT_EQ(group->IsHover(), unread) << group->GetKind();
      Move(POINT{1, 1});
      EXPECT_FALSE(group->IsHover()) << group->GetKind();
    }
  }
}

TEST_F(MainDlgInputTest, QuittingThePlayClosesTheRoomAfterTellingTheLivePage) {
  // An empty page is enough, since the case brings its own script for the window to call.
  CAppConfig::Instance().m_strLiveUrl = u"about:blank";
  ShowPage(u"opt_live");
  auto* web = static_cast<CContainerUI*>(Control(u"hlt_live_web")->GetInterface(u"Container"));
  ASSERT_EQ(web->GetCount(), 1);
  auto* page = static_cast<CWebkitUI*>(web->GetItemAt(0));
  // The script may go in only after loading has ended, because a page that is still loading would
  // replace it. It defines the function the window calls and notes each id it is given.
  ASSERT_TRUE(clienttest::Pump([page] { return !page->IsLoading(); }));
  ASSERT_TRUE(page->runJS(u"var closed = []; function CloseChannel(id) { closed.push(id); }"));

  // Without a room only the tip goes.
  CControlUI* tip = Control(u"hlt_live_tip");
  tip->SetVisible(true);
  Send("click", Control(u"btn_play_quit"));
  EXPECT_FALSE(tip->IsVisible());
  CDuiString closed;
  ASSERT_TRUE(page->runJS(u"closed.join(',')", &closed));
  EXPECT_EQ(std::u16string(closed.GetData()), u"");

  CMivoraLiveDlg* room = CCommonDlgMgr::Instance().ShowMivoraLiveDlg(1, u"about:blank", 42, nullptr);
  ASSERT_NE(room, nullptr);
  const HWND roomWnd = room->GetHWND();
  tip->SetVisible(true);
  Send("click", Control(u"btn_play_quit"));
  // The call into the page must have happened by the time the click returns, while the room's
  // window may take a little longer to go and is waited for below.
  ASSERT_TRUE(page->runJS(u"closed.join(',')", &closed));
  EXPECT_EQ(std::u16string(closed.GetData()), u"42");
  EXPECT_TRUE(clienttest::Pump([roomWnd] { return !IsWindow(roomWnd); }));
  EXPECT_EQ(CCommonDlgMgr::Instance().GetMivoraLiveDlg(1), nullptr);
  EXPECT_FALSE(tip->IsVisible());
}

TEST_F(MainDlgInputTest, RemarkItemsRunTheEditorModallyAndDoNothingAfter) {
  // Sends the reply; the editor, when one comes up, is closed from inside its
  // own loop. Returns it and its owner.
  auto run = [this](UINT reply, WPARAM item) {
    HWND editor = nullptr;
    HWND owner = nullptr;
    // Sending the reply blocks in the editor's own loop, so no line after it could close the
    // editor. A timer still fires inside that loop and does it from there.
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
      editor = FindWindowW(nullptr, u"修改备注");
      // On early ticks the editor may not be up yet; the timer then simply tries again 20 ms
      // later. Once it is found, the timer stops, so the close is posted only once.
      if (!editor) return;
      closer.stop();
      owner = GetWindow(editor, GW_OWNER);
      PostMessageW(editor, WM_CLOSE, 0, 0);
    });
    closer.start(20);
    m_requests.clear();
    // Returns at once when no editor opens, as in the offline case. Both handles then stay null,
    // and the timer ends with this function.
    SendMessageW(m_dlg->GetHWND(), reply, item, 0);
    // Modal: the reply has returned only once the editor is gone.
    EXPECT_TRUE(!editor || !IsWindow(editor)) << reply;
    Pump();
    return std::pair{editor, owner};
  };
  for (const auto& [reply, item] : {std::pair<UINT, WPARAM>{1134, 48}, {1137, 83}}) {
    if (reply == 1134) {
      AddFriend(101, 0);
    } else {
      ShowPage(u"opt_recent_contact");
      // Friend 101 comes from the first round, so only the recent row has to be added here.
      m_dlg->RecentContactList().UpdateContact(101, ProtoValue(), CONTACT_FRIEND, false, true);
      SelectKind(m_dlg->GetControls().lstRecentContact, kKindRecentFriend);
    }
    const auto [editor, owner] = run(reply, item);
    ASSERT_NE(editor, nullptr) << reply;
    EXPECT_EQ(owner, m_dlg->GetHWND()) << reply;
    // The editor was closed without confirming, so no change of the remark may have been asked
    // for.
    EXPECT_TRUE(m_requests.empty()) << reply;
  }
  // Offline only the bubble says so.
  SetOnline(false);
  ClearBubble();
  EXPECT_EQ(run(1134, 48).first, nullptr);
  EXPECT_EQ(BubbleText(), u"服务器连接已断开！");
}

TEST_F(MainDlgInputTest, FactionProfileItemOpensTheFactionWindow) {
  ASSERT_NE(AddFaction(600), nullptr);
  // A reference to the open faction windows by id. Destroying a window must also remove its entry,
  // which is what lets the later counts tell a new window from an old one.
  auto& factions = CCommonDlgMgr::Instance().TablesForTesting().facGroupDlgs;
  Reply(1136, 72);
  ASSERT_EQ(factions.count(600), 1u);
  DestroyWindow(factions[600]->GetHWND());
  Pump();

  // Recent faction rows show only while the server allows factions.
  CIMDataMgr::Instance().m_ui8FactionSwitch = 1;
  ShowPage(u"opt_recent_contact");
  m_dlg->RecentContactList().UpdateContact(600, ProtoValue(), CONTACT_FACTION, false, true);
  ASSERT_NE(SelectKind(m_dlg->GetControls().lstRecentContact, kKindRecentFaction), nullptr);
  // The same item through the recent menu: the faction now comes from the row selected in the
  // recent list, not in the group list.
  Reply(1137, 72);
  ASSERT_EQ(factions.count(600), 1u);
  DestroyWindow(factions[600]->GetHWND());
  Pump();

  // No selected row: nothing opens.
  m_dlg->GetControls().lstGroup->SelectItem(-1, false, false);
  Reply(1136, 72);
  EXPECT_EQ(factions.count(600), 0u);
}

TEST_F(MainDlgInputTest, KeysOnTheLoginViewBringTheFocusToALoginField) {
  const MainDlg::Controls& ui = m_dlg->GetControls();
  CPaintManagerUI& pm = m_dlg->GetPaintManager();
  // A letter or Caps Lock pressed outside the login fields moves the focus to the account, while a
  // key pressed in the password field leaves it there. Down on the login button changes nothing,
  // unlike Up.
  const struct {
    CControlUI* focus;
    WPARAM key;
    CControlUI* expected;
  } kCases[] = {
      {nullptr, 'A', ui.editAccount},
      {ui.btnLogin, 'A', ui.editAccount},
      {ui.chkAutoLogin, VK_CAPITAL, ui.editAccount},
      {ui.editPsw, 'A', ui.editPsw},
      {ui.btnLogin, VK_UP, ui.editAccount},  // the filter's own Up
      {ui.btnLogin, VK_DOWN, ui.btnLogin},
  };
  for (const auto& c : kCases) {
    pm.SetFocus(c.focus);
    SendMessageW(m_dlg->GetHWND(), WM_KEYDOWN, c.key, 0);
    Pump();
    EXPECT_EQ(pm.GetFocus(), c.expected) << c.key;
  }
  // What is typed lands in the account field.
  ui.editAccount->SetText(u"");
  pm.SetFocus(ui.btnLogin);
  // The key down comes first and moves the focus, so the character that follows already goes to
  // the account field. Sent the other way round, it would reach the login button.
  SendMessageW(m_dlg->GetHWND(), WM_KEYDOWN, 'A', 0);
  SendMessageW(m_dlg->GetHWND(), WM_CHAR, 'a', 0);
  Pump();
  EXPECT_EQ(std::u16string(ui.editAccount->GetText().GetData()), u"a");

  // Enter still logs in: with no password the login asks for it.
  ui.editAccount->SetText(u"amy");
  ui.editPsw->SetText(u"");
  pm.SetFocus(ui.editPsw);
  ClearBubble();
  SendMessageW(m_dlg->GetHWND(), WM_KEYDOWN, VK_RETURN, 0);
  Pump();
  EXPECT_NE(BubbleText(), u"");
  // Besides the bubble, the focus must be on the password, the field that is still missing.
  EXPECT_EQ(pm.GetFocus(), ui.editPsw);

  // On the main panel the hidden login fields take nothing.
  m_dlg->ShowMainPanel();
  CControlUI* search = Control(u"edit_search");
  ASSERT_NE(search, nullptr);
  search->SetFocus();
  SendMessageW(m_dlg->GetHWND(), WM_KEYDOWN, 'A', 0);
  Pump();
  EXPECT_EQ(pm.GetFocus(), search);
}

TEST_F(MainDlgInputTest, ChosenSearchResultClearsTheIndexAndFocusesTheShownList) {
  clienttest::SeedFriend({101, u"Bob"});
  const struct {
    const char16_t* option;
    WPARAM chosen;
    const char16_t* focused;  // null: the focus stays on the search box
  } kCases[] = {
      {u"opt_friend", 1, u"lst_friend"},
      {u"opt_group", 1, u"lst_group"},
      {u"opt_recent_contact", 1, u"lst_recent_contact"},
      {u"opt_game", 1, u"hlt_game"},
      {u"opt_friend", 0, nullptr},
  };
  for (const auto& c : kCases) {
    ShowPage(c.option);
    // The index is filled anew in each round, because the reply at the end of the round empties
    // it. The returned 1 makes sure there is something to find before that.
    ASSERT_EQ(m_dlg->SearchTool().AddUser(101, 0), 1);
    CControlUI* search = Control(u"edit_search");
    search->SetFocus();
    Reply(1150, c.chosen);
    // Bob would be found if his entry were still in the index, so an empty result proves the
    // clearing. It holds for both replies; only the focus depends on whether a result was chosen.
    m_dlg->SearchTool().Search(u"bob");
    EXPECT_TRUE(m_dlg->SearchTool().GetResults().empty()) << "the index is emptied";
    EXPECT_EQ(m_dlg->GetPaintManager().GetFocus(), c.focused ? Control(c.focused) : search)
        << platform::WideToUtf8(c.option) << " " << c.chosen;
  }
}

TEST_F(MainDlgInputTest, NicknameRequestOpensTheOwnProfileOnItsEditorForTwoAndTen) {
  auto& tables = CCommonDlgMgr::Instance().TablesForTesting();
  // The numbers that must not open the profile come first, while no profile window exists yet, so
  // a window that appears for 0 or 3 can't be a left-over.
  for (const LPARAM what : {LPARAM{0}, LPARAM{3}, LPARAM{2}, LPARAM{10}}) {
    SendMessageW(m_dlg->GetHWND(), 1161, 0, what);
    Pump();
    CSelfInfoDlg* self = tables.pSelfInfoDlg;
    EXPECT_EQ(self != nullptr, what == 2 || what == 10) << what;
    if (!self) continue;
    EXPECT_TRUE(self->IsEditing()) << what;
    // Closed before the next round, so that 10 has to open its own window and does not just find
    // the one from 2.
    DestroyWindow(self->GetHWND());
    Pump();
  }
}

TEST(MainDlgRegistration, TheAccountIsEncodedSoItCannotAddParameters) {
  // An empty account leaves the address bare, without the parameter. The signs & and = turn into
  // %26 and %3D, so they can't start a second parameter. Other characters are encoded by their
  // UTF-8 bytes: each of the two Chinese ones gives three escapes.
  const struct {
    const char16_t* account;
    const char16_t* address;
  } kCases[] = {
      {u"", u"http://h/reg"},
      {u"amy", u"http://h/reg?tvaccount=amy"},
      {u"a&b=c d@x.com", u"http://h/reg?tvaccount=a%26b%3Dc%20d%40x.com"},
      {u"玩家", u"http://h/reg?tvaccount=%E7%8E%A9%E5%AE%B6"},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(MainDlg::RegistrationAddress(u"http://h/reg", c.account), c.address) << platform::WideToUtf8(c.account);
}

// Pictures of the three pages the friend pictures never show: the games,
// the web community (its page arrives with the web login's answer) and live.
TEST_F(MainDlgInputTest, PicturesOfTheGamesCommunityAndLivePages) {
  // Serves both web pages from inside the test. Any other target gets 404, so a wrongly built
  // request shows up as a missing page text.
  TestHttpServer server([](const TestRequest& request, TestConnection& connection) {
    const std::string page = request.target == "/circle" ? "<h3>Mivora圈</h3><p>阿青 分享了一张截图：今晚副本通关！</p>"
                             : request.target == "/live" ? "<h3>直播间</h3><p>周末赛 正在直播 · 1.2万人观看</p>"
                                                         : "";
    connection.Respond(page.empty() ? 404 : 200, "<html><body>" + page + "</body></html>",
                       "Content-Type: text/html; charset=utf-8\r\n");
  });
  ASSERT_TRUE(CHttpCommand::InitGlobalCommand());
  // A guard object, so the address and the HTTP command are put back even when an assertion ends
  // the case early. Being declared after the server, it runs before the server is destroyed.
  struct Restore {
    ~Restore() {
      CAppConfig::Instance().m_strLiveUrl.clear();
      CHttpCommand::UnInitGlobalCommand();
    }
  } restore;
  CAppConfig::Instance().m_strLiveUrl = server.Url("/live");
  m_dlg->ShowMainPanel();
  auto shot = [this](const char* name) {
    m_dlg->GetPaintManager().UpdateLayout();
    Pump();
    QDir().mkpath(PARLIX_SHOTS);
    const std::string path = std::string(PARLIX_SHOTS) + "/" + name;
    EXPECT_TRUE(SaveWindowToPng(m_dlg->GetHWND(), platform::Utf8ToWide(path).c_str())) << name;
    EXPECT_TRUE(clienttest::PictureWrittenAndNotBlank(path)) << name;
  };
  // Reads the last child of the page's container and gives empty text when there is no web view
  // yet, so it can be polled while the page is still being built.
  auto pageText = [](CControlUI* page) -> std::u16string {
    auto* box = dynamic_cast<CContainerUI*>(page);
    auto* web = box && box->GetCount() > 0 ? dynamic_cast<CWebkitUI*>(box->GetItemAt(box->GetCount() - 1)) : nullptr;
    return web ? std::u16string(web->GetPageText()) : std::u16string();
  };

  m_dlg->SelectMainPage(4);
  EXPECT_TRUE(Control(u"hlt_game")->IsVisible());
  shot("main_panel_game.png");

  m_requests.clear();
  m_dlg->SelectMainPage(3);
  ASSERT_TRUE(Control(u"hlt_mivoraquan")->IsVisible());
  ASSERT_FALSE(m_requests.empty());
  ASSERT_EQ(m_requests.back().first, "WebLogin");
  ProtoValue answer(ProtoValue::ObjectType);
  answer[u"ui8Result"] = 0;
  answer[u"ui8Type"] = 2;
  // The sequence number is copied from the recorded request, so the answer belongs to the web
  // login the page has just asked for.
  answer[u"ui32Seq"] = static_cast<unsigned int>(m_requests.back().second[u"ui32Seq"]);
  answer[u"strUrl"] = server.Url("/circle");
  m_dlg->OnIMEvent(IMEVT_WEB_LOGIN_RESULT, 0, 0, answer);
  // The page is fetched over HTTP after the answer, so the picture waits for its text to arrive
  // and not for a fixed time. The live page below is handled the same way.
  ASSERT_TRUE(clienttest::Pump(
      [&] { return pageText(Control(u"hlt_mivoraquan")).find(u"今晚副本通关") != std::u16string::npos; }));
  shot("main_panel_community.png");

  m_dlg->SelectMainPage(5);
  ASSERT_TRUE(Control(u"hlt_live")->IsVisible());
  ASSERT_TRUE(
      clienttest::Pump([&] { return pageText(Control(u"hlt_live_web")).find(u"正在直播") != std::u16string::npos; }));
  shot("main_panel_live.png");
}

}  // namespace
