// The member view of a group over the IM library's data manager: the order
// of the member list, the member menu and the hover button by role, what the
// owner's close and save send, card names, the removing replies with the
// message box answered, and the events it follows.

#include "dialogs/GroupInfoExDlg.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTimer>
#include <functional>
#include <vector>

#include "ProfileTestSupport.h"
#include "TestSupport.h"
#include "WindowTestHelpers.h"
#include "dialogs/CommonDlgMgr.h"
#include "dialogs/IMWindowMsg.h"
#include "messra/GroupInfo.h"
#include "uikit/ButtonUI.h"
#include "uikit/ListUI.h"
#include "uikit/MenuWnd.h"
#include "uikit/OptionUI.h"
#include "uikit/RichEditUI.h"
#include "platform/Text.h"
#include "uikit/WinUser.h"
#include "uikit/WindowShot.h"

using namespace DuiLib;
using namespace profiletest;
using dialogstest::WaitFor;

namespace {

using Uids = std::vector<std::uint32_t>;
using Items = std::vector<unsigned int>;

constexpr std::uint32_t kGroup = 30001;
// The numbers do not run in the order the list should have: kAdminB, Adam, has to come before
// kAdminA, Zara. A list left in number order would fail.
constexpr std::uint32_t kOwner = 20001, kAdminA = 20002, kAdminB = 20003, kMember = 20004, kOffline = 20005;

// The window with the menu over it, each saved through a file of this test's own.
bool SaveWithMenu(HWND hWnd, HWND hMenu, const char* name) {
  // The two part pictures get names derived from the final one, so they cannot overwrite it or
  // those of another test.
  const std::string base = dialogstest::ShotPath(name);
  const std::u16string windowPng = platform::Utf8ToWide(base + ".window"), menuPng = platform::Utf8ToWide(base + ".menu");
  // Straight away: a turn of the loop may close the menu.
  const RECT wr = dialogstest::WindowRect(hWnd), mr = dialogstest::WindowRect(hMenu);
  if (!SaveWindowToPng(hMenu, menuPng.c_str()) || !SaveWindowToPng(hWnd, windowPng.c_str())) return false;
  // The format is named because the suffixes .window and .menu give no hint of it.
  const QImage window(QString::fromStdU16String(windowPng), "PNG"), popup(QString::fromStdU16String(menuPng), "PNG");
  // The part files can go as soon as the images are in memory, and they go before the null check
  // so that an unreadable one is removed too.
  QFile::remove(QString::fromStdU16String(windowPng));
  QFile::remove(QString::fromStdU16String(menuPng));
  if (window.isNull() || popup.isNull()) return false;
  // Leaves a margin of 20 on each side of the window, so a menu reaching a little over the edge is
  // still in the picture.
  QImage scene(window.width() + 40, window.height() + 40, QImage::Format_ARGB32);
  scene.fill(0xFFDDE3EA);
  QPainter painter(&scene);
  painter.drawImage(20, 20, window);
  // The menu keeps its place relative to the window. With the window at x 100 and the menu at x
  // 230 on the screen, it is drawn at 20 + 230 - 100 = 150.
  painter.drawImage(20 + mr.left - wr.left, 20 + mr.top - wr.top, popup);
  // The painter has to let go of the image before it is saved, so that everything drawn is in it.
  painter.end();
  return scene.save(QString::fromStdString(base), "PNG");
}

// Six members with mixed roles and presence, the signed-in user being a plain one. Tests of other
// roles change the records with Member, mostly before Open, since parts of the window are set up
// from the role at that time.
class GroupInfoExDlgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetData(false);
    LoadUtilityData();
    AddUser(kOwner, u"Owen");  // offline owner
    AddUser(kAdminA, u"Zara").ui8State = 1;
    AddUser(kAdminB, u"Adam").ui8State = 1;
    // The third argument makes Mia a friend, and the menu for her differs from the menu for the
    // others because of it.
    AddUser(kMember, u"Mia", true).ui8State = 1;
    AddUser(kOffline, u"Bea");
    group_info& g = CIMDataMgr::Instance().UpsertGroup(kGroup);
    g.ui32GrpId = kGroup;
    g.strGrpName = u"Raiders";
    g.ui16MaxMemNum = 200;
    Member(kOwner, GROUP_ROLE_OWNER);
    Member(kAdminA, GROUP_ROLE_ADMIN);
    Member(kAdminB, GROUP_ROLE_ADMIN);
    Member(kMember, GROUP_ROLE_MEMBER);
    Member(kOffline, GROUP_ROLE_MEMBER);
    Member(kSelf, GROUP_ROLE_MEMBER);
  }
  void TearDown() override {
    // An open menu lies over its window, so menus are closed before the windows they belong to.
    dialogstest::CloseMenus();
    CloseAllWindows();
  }

  // Creates the record if the member is new and changes it otherwise, so tests also use it to
  // switch roles. Leaving out card empties the card name of an existing member.
  static void Member(std::uint32_t uid, std::uint8_t role, const char16_t* card = u"") {
    group_member_info& m = CIMDataMgr::Instance().GetGroupInfo(kGroup)->mapMembers[uid];
    m.ui32Uid = uid;
    m.ui8Type = role;
    m.strNick = card;
  }
  static group_info& Group() { return *CIMDataMgr::Instance().GetGroupInfo(kGroup); }

  // The dialog manager picks the kind of window, and the cast checks that a member gets this one.
  // It also stores the handle in h, which Send and the tests' notifications use, so h belongs to
  // the window opened last.
  CGroupInfoExDlg* Open() {
    CGroupInfoDlg* dlg = CCommonDlgMgr::Instance().ShowGroupInfoDlg(kGroup, nullptr);
    auto* ex = dynamic_cast<CGroupInfoExDlg*>(dlg);
    EXPECT_NE(ex, nullptr);
    if (ex) h = ex->GetHWND();
    return ex;
  }
  // Reads the order from the list itself. The tag of each row is a pointer to its MemberListData,
  // not the member's number.
  Uids Order(CGroupInfoExDlg* dlg) {
    Uids uids;
    CListUI* list = dlg->GetMemberList();
    for (int i = 0; i < list->GetCount(); ++i)
      uids.push_back(reinterpret_cast<CGroupInfoExDlg::MemberListData*>(list->GetItemAt(i)->GetTag())->ui32Uid);
    return uids;
  }
  // Gives null for a member without a row, which some tests use to check that a row is gone. The
  // cast relies on the list holding member rows only.
  CGroupMemInfoElement* Row(CGroupInfoExDlg* dlg, std::uint32_t uid) {
    CListUI* list = dlg->GetMemberList();
    for (int i = 0; i < list->GetCount(); ++i) {
      auto* row = static_cast<CGroupMemInfoElement*>(list->GetItemAt(i));
      if (reinterpret_cast<CGroupInfoExDlg::MemberListData*>(row->GetTag())->ui32Uid == uid) return row;
    }
    return nullptr;
  }
  // A uid of 0 turns into index -1, which stands for no row selected.
  void Select(CGroupInfoExDlg* dlg, std::uint32_t uid) {
    CListUI* list = dlg->GetMemberList();
    list->SelectItem(uid ? list->GetItemIndex(Row(dlg, uid)) : -1, false, false);
  }
  // The notification is handled before the call returns, so checks may follow without draining the
  // queue.
  void Send(CControlUI* c, const char16_t* type) { CPaintManagerUI::FromWindow(h)->SendNotify(c, type, 0, 0); }

  kittest::ScopedFixedMeasurer m_measurer;
  RequestLog m_requests;
  HWND h = nullptr;
};

// Role counts first, so the offline owner still leads. Among the managers the name decides, Adam
// before Zara. Of the plain members the viewer comes first, then those online, then those offline.
TEST_F(GroupInfoExDlgTest, MembersGetTheMemberViewAndSortByRoleSelfPresenceAndName) {
  kittest::ScopedQtMeasurer drawn;  // pictured: laid out in the fonts it is drawn in
  CGroupInfoExDlg* dlg = Open();
  ASSERT_NE(dlg, nullptr);
  EXPECT_EQ(dlg->GetSortMethod(), 1);
  // The offline owner first, the two managers by name, then self, online, offline.
  EXPECT_EQ(Order(dlg), (Uids{kOwner, kAdminB, kAdminA, kSelf, kMember, kOffline}));
  // The total comes from the member records and the limit from ui16MaxMemNum. The colour marks are
  // part of the label's text, so they are compared too.
  EXPECT_EQ(Text(h, u"lb_member_num"), u"总共{c #ff0000} 6/200 {/c}个成员");
  EXPECT_EQ(m_requests.Named("GetGroupLastChat").size(), 1u);
  EXPECT_FALSE(Visible(h, u"vlt_btn_edit_info"));
  Notify(h, u"opt_group_config", u"click");
  EXPECT_TRUE(Visible(h, u"hlt_member_opt"));
  EXPECT_FALSE(Visible(h, u"hlt_manager_opt"));
  Notify(h, u"opt_member_list", u"click");
  EXPECT_FALSE(Visible(h, u"btn_add_member"));

  // A member coming online moves up past an equal offline one.
  CIMDataMgr::Instance().GetUserInfo(kOffline)->ui8State = 1;
  // With Bea online and renamed to Ann, both she and Mia are online plain members, so the name
  // decides and Ann goes ahead.
  CIMDataMgr::Instance().GetUserInfo(kOffline)->strNick = u"Ann";
  // For member events the first number is the group and the second the member. The row moves only
  // after this event, since changing the record alone does not touch the list.
  IMMain::Instance().IMEventProcess(IMEVT_GROUP_MEMBER_CHANGED, kGroup, kOffline, ProtoValue());
  Drain();
  EXPECT_EQ(Order(dlg), (Uids{kOwner, kAdminB, kAdminA, kSelf, kOffline, kMember}));

  // Pages: each option shows its page alone.
  for (const char16_t* opt : {u"opt_member_list", u"opt_group_config", u"opt_group_info"}) {
    Notify(h, opt, u"click");
    // One side has to be a string object. Comparing two plain literals would compare their
    // addresses, not their characters.
    EXPECT_EQ(Visible(h, u"vlt_member_list"), opt == std::u16string(u"opt_member_list"));
    EXPECT_EQ(Visible(h, u"vlt_group_config"), opt == std::u16string(u"opt_group_config"));
    EXPECT_EQ(Visible(h, u"vlt_group_info"), opt == std::u16string(u"opt_group_info"));
    // Its tab alone shows as the open one.
    for (const char16_t* tab : {u"opt_member_list", u"opt_group_config", u"opt_group_info"})
      EXPECT_EQ(static_cast<COptionUI*>(Control(h, tab))->IsSelected(), tab == std::u16string(opt));
  }
  Notify(h, u"opt_member_list", u"click");
  EXPECT_TRUE(Shot(h, "group-member-list.png"));
  Notify(h, u"opt_group_config", u"click");
  EXPECT_TRUE(Shot(h, "group-member-settings.png"));
  Notify(h, u"opt_group_info", u"click");
  EXPECT_TRUE(Shot(h, "group-member-info.png"));
}

// The expected lists are item numbers in menu order, with 0 for a separator. The viewer's role
// decides what is offered: an owner gets 100 on a manager and 99 in the same place on a plain
// member, a manager gets no 98 on the owner or on another manager, and a plain member gets two
// entries on anyone else.
TEST_F(GroupInfoExDlgTest, MenuItemsFollowTheRolesOfViewerAndMember) {
  struct Case {
    std::uint8_t viewer;
    std::uint32_t member;  // 0: none chosen
    Items items;
  };
  // 89 for a friend (Mia), 96 for others.
  const Case cases[] = {
      {GROUP_ROLE_OWNER, kAdminA, {96, 95, 90, 0, 100, 98, 0, 97}},
      {GROUP_ROLE_OWNER, kMember, {89, 95, 90, 0, 99, 98, 0, 97}},
      {GROUP_ROLE_OWNER, 0, {90, 97, 0, 104}},
      {GROUP_ROLE_OWNER, kSelf, {90, 97, 0, 104}},
      {GROUP_ROLE_ADMIN, kOwner, {96, 95, 0, 97}},
      {GROUP_ROLE_ADMIN, kAdminA, {96, 95, 0, 97}},
      {GROUP_ROLE_ADMIN, kMember, {89, 95, 90, 0, 98, 0, 97}},
      {GROUP_ROLE_ADMIN, kSelf, {90, 97, 0, 103}},
      {GROUP_ROLE_MEMBER, kAdminA, {96, 95}},
      {GROUP_ROLE_MEMBER, kMember, {89, 95}},
      {GROUP_ROLE_MEMBER, 0, {90, 0, 103}},
  };
  CGroupInfoExDlg* dlg = Open();
  ASSERT_NE(dlg, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.viewer) << " " << c.member);
    // The roles change under the open window without any event. The menu is right all the same,
    // because it is worked out from the records on each call.
    Member(kSelf, c.viewer);
    // Keeps the group at exactly one owner in each case: kOwner steps down while the viewer owns
    // the group and gets the role back afterwards.
    if (c.viewer == GROUP_ROLE_OWNER) Member(kOwner, GROUP_ROLE_MEMBER);
    if (c.viewer != GROUP_ROLE_OWNER) Member(kOwner, GROUP_ROLE_OWNER);
    EXPECT_EQ(dlg->MemberMenuItems(c.member), c.items);
  }
  // Without an own member record the menu is empty.
  Group().mapMembers.erase(kSelf);
  EXPECT_TRUE(dlg->MemberMenuItems(kMember).empty());
}

TEST_F(GroupInfoExDlgTest, TheOwnersMenuOnAManagerAndTheEditView) {
  kittest::ScopedQtMeasurer drawn;  // pictured: laid out in the fonts it is drawn in
  // The ownership moves before the window opens, because the edit button and the member list's add
  // button depend on it.
  Member(kOwner, GROUP_ROLE_MEMBER);
  Member(kSelf, GROUP_ROLE_OWNER);
  CGroupInfoExDlg* dlg = Open();
  ASSERT_NE(dlg, nullptr);
  EXPECT_TRUE(dlg->IsOwner());
  EXPECT_TRUE(Visible(h, u"vlt_btn_edit_info"));
  Notify(h, u"opt_member_list", u"click");
  EXPECT_TRUE(Visible(h, u"btn_add_member"));
  Select(dlg, kAdminA);
  // The menu reads the member from the row's data.
  EXPECT_EQ(dlg->CurrentMember(), kAdminA);
  // The menu opens at the cursor: put it on the row.
  CPaintManagerUI::FromWindow(h)->UpdateLayout();
  const RECT wr = dialogstest::WindowRect(h);
  // A row's position is relative to the window, so the window's corner is added to it below to get
  // a point on the screen. The layout must have run first, or the row would have no position yet.
  const RECT row = Row(dlg, kAdminA)->GetPos();
  // Sets up one screen of 1280 by 1024 with 40 pixels kept free at the bottom, so the menu opens
  // in the same place on any machine. The cursor is put 12 pixels below the row's top, about the
  // middle of its 26.
  kittest::TestScreens screens({ScreenMonitor{RECT{0, 0, 1280, 1024}, RECT{0, 0, 1280, 984}, true}},
                               POINT{wr.left + row.left + 120, wr.top + row.top + 12});
  Notify(h, u"lst_member", u"menu");
  CMenuWnd* menu = nullptr;
  // The menu may appear some time after the notification. The condition stores the pointer as it
  // finds it, for use below.
  ASSERT_TRUE(WaitFor([&] { return (menu = dialogstest::OpenMenu()) != nullptr; }));
  std::vector<std::u16string> texts;
  for (int i = 0; i < menu->GetItemCount(); ++i) texts.push_back(std::u16string(menu->GetItemAt(i)->GetText()));
  // Separators give empty texts, which is why the fourth and seventh entries are empty. The list
  // matches the numbers 96, 95, 90, 0, 100, 98, 0, 97 of the menu test.
  EXPECT_EQ(texts, (std::vector<std::u16string>{u"加为好友", u"查看个人资料", u"修改群昵称", u"", u"取消管理员",
                                                u"移出本群", u"", u"邀请好友"}));
  EXPECT_TRUE(SaveWithMenu(h, menu->GetHWND(), "group-owner-menu.png"));
  dialogstest::CloseMenus();

  Notify(h, u"opt_group_info", u"click");
  Notify(h, u"btn_edit_info", u"click");
  EXPECT_FALSE(Visible(h, u"vlt_show_group_info"));
  EXPECT_TRUE(Visible(h, u"vlt_edit_group_info"));
  EXPECT_EQ(Text(h, u"edit_group_name"), u"Raiders");
  EXPECT_TRUE(Shot(h, "group-member-edit.png"));
  // Saving unchanged sends nothing; a new name sends the name alone.
  Notify(h, u"btn_save_edit", u"click");
  // The editor was filled from the record, so saving must compare the two and leave out whatever
  // is equal.
  EXPECT_TRUE(m_requests.Named("ModifyGroup").empty());
  EXPECT_TRUE(Visible(h, u"vlt_show_group_info"));
  Notify(h, u"btn_edit_info", u"click");
  Control(h, u"edit_group_name")->SetText(u"Raiders II");
  Notify(h, u"btn_save_edit", u"click");
  ASSERT_EQ(m_requests.Named("ModifyGroup").size(), 1u);
  const ProtoValue sent = m_requests.Named("ModifyGroup")[0].value;
  // Two fields, one of them the name, leave no room for the note and the introduction to have been
  // sent as well.
  EXPECT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[u"strGrpName"].string(), u"Raiders II");
}

// Each text keeps its own kind of line end. The note is stored with LF and goes out with LF. The
// introduction is stored with CR LF, so we raid\nwe talk\n typed with LF goes out as we raid\r\nwe
// talk\r\n. A text that was not touched must not count as changed just because of its line ends.
TEST_F(GroupInfoExDlgTest, NoteAndIntroductionAreSentOnlyWhenTheirTextChanged) {
  Member(kOwner, GROUP_ROLE_MEMBER);
  Member(kSelf, GROUP_ROLE_OWNER);
  Group().strGrpNote = u"raid at nine\nbring potions";
  Group().strIntro = u"we raid\r\nwe chat\r\n";
  struct Row {
    const char* what;
    const char16_t* note;   // typed; null: left as filled in
    const char16_t* intro;
    const char16_t* sentNote;  // null: not sent
    const char16_t* sentIntro;
  };
  const Row rows[] = {
      {"both left alone", nullptr, nullptr, nullptr, nullptr},
      {"the note edited keeps LF", u"raid at ten\nbring potions", nullptr, u"raid at ten\nbring potions", nullptr},
      {"the introduction edited keeps CR LF", nullptr, u"we raid\nwe talk\n", nullptr, u"we raid\r\nwe talk\r\n"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    CGroupInfoExDlg* dlg = Open();
    ASSERT_NE(dlg, nullptr);
    // Clearing after the window has opened leaves out what the opening asks for, such as the last
    // chat.
    m_requests.Clear();
    Notify(h, u"btn_edit_info", u"click");
    // The names ending in 1 are the fields of the edit view, separate from those that only show
    // the texts.
    if (r.note) Control(h, u"edit_group_note1")->SetText(r.note);
    if (r.intro) Control(h, u"edit_group_intro1")->SetText(r.intro);
    Notify(h, u"btn_save_edit", u"click");
    const auto sent = m_requests.Named("ModifyGroup");
    if (!r.sentNote && !r.sentIntro) {
      EXPECT_TRUE(sent.empty());
    } else {
      ASSERT_EQ(sent.size(), 1u);
      const ProtoValue& v = sent[0].value;
      // An unchanged text must be missing from the request altogether. Sending it empty would be
      // another thing, so the presence of the field is checked before its value.
      EXPECT_EQ(v.has_member(u"strGrpNote"), r.sentNote != nullptr);
      EXPECT_EQ(v.has_member(u"strIntro"), r.sentIntro != nullptr);
      if (r.sentNote) {
        EXPECT_EQ(v[u"strGrpNote"].string(), r.sentNote);
      }
      if (r.sentIntro) {
        EXPECT_EQ(v[u"strIntro"].string(), r.sentIntro);
      }
    }
    CloseAllWindows();
  }
}

TEST_F(GroupInfoExDlgTest, TheOwnersCloseSendsOnlyChangedSettings) {
  Member(kOwner, GROUP_ROLE_MEMBER);
  Member(kSelf, GROUP_ROLE_OWNER);
  // Set before the window opens, because the box is ticked from this value: 4 is the bit of the
  // no-link setting.
  Group().ui8ChatConfig = 4;
  CGroupInfoExDlg* dlg = Open();
  ASSERT_NE(dlg, nullptr);
  auto* noLink = static_cast<COptionUI*>(Control(h, u"chk_chat_no_link"));
  EXPECT_TRUE(noLink->IsSelected());
  // Another manager clears the bit: the refresh unchecks the box.
  Group().ui8ChatConfig = 0;
  // After this refresh both the record and the box say off. The close below compares them and
  // finds no change, although the window was opened with the bit set.
  IMMain::Instance().IMEventProcess(IMEVT_GROUP_INFO_CHANGED, 0, kGroup, ProtoValue());
  Drain();
  EXPECT_FALSE(noLink->IsSelected());
  {
    // Unchanged: the close sends nothing.
    const HWND hDlg = h;
    // The handle is copied, because h is given to the next window and the wait must watch this
    // one. The old window has to be gone before Open, or Open would return it again.
    Notify(h, u"btn_close", u"click");
    EXPECT_TRUE(WaitFor([hDlg] { return !IsWindow(hDlg); }));
    EXPECT_TRUE(m_requests.Named("ModifyGroup").empty());
  }
  dlg = Open();
  ASSERT_NE(dlg, nullptr);
  // Ticks the box while the record still holds 0, so the close finds 4 against 0 and sends it.
  static_cast<COptionUI*>(Control(h, u"chk_chat_no_link"))->Selected(true);
  Notify(h, u"btn_close", u"click");
  // The request is out by the time the click returns, so the test does not need to wait for the
  // window to go.
  ASSERT_EQ(m_requests.Named("ModifyGroup").size(), 1u);
  const ProtoValue sent = m_requests.Named("ModifyGroup")[0].value;
  EXPECT_EQ(sent.size(), 2u);
  EXPECT_EQ(static_cast<unsigned>(sent[u"ui8ChatConfig"]), 4u);
  EXPECT_EQ(static_cast<unsigned>(sent[u"ui32GrpId"]), kGroup);
}

// The owner may edit a manager's card, a manager those of plain members but not of the owner or
// another manager, and a plain member only the own one. Hovering shows the button by this rule,
// and leaving the row hides it in each case.
TEST_F(GroupInfoExDlgTest, TheCardButtonShowsWhereTheViewerMayEdit) {
  struct Case {
    std::uint8_t viewer;
    std::uint32_t hovered;
    bool shown;
  };
  const Case cases[] = {
      {GROUP_ROLE_ADMIN, kMember, true},   {GROUP_ROLE_ADMIN, kAdminA, false}, {GROUP_ROLE_ADMIN, kOwner, false},
      {GROUP_ROLE_MEMBER, kSelf, true},    {GROUP_ROLE_MEMBER, kMember, false}, {GROUP_ROLE_OWNER, kAdminA, true},
  };
  CGroupInfoExDlg* dlg = Open();
  ASSERT_NE(dlg, nullptr);
  Notify(h, u"opt_member_list", u"click");
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.viewer) << " " << c.hovered);
    // No event follows, so the role must be looked up at the moment of hovering and not remembered
    // from the opening.
    Member(kSelf, c.viewer);
    CGroupMemInfoElement* row = Row(dlg, c.hovered);
    Send(row, u"itemhover");
    EXPECT_EQ(row->CardButton()->IsVisible(), c.shown);
    Send(row, u"itemleave");
    EXPECT_FALSE(row->CardButton()->IsVisible());
  }
}

// Clicking the button puts the editor in place of the card name; Return or losing the focus ends
// it. Hiding the editor can itself take the focus away, so exactly one request is expected from
// each way and not two.
TEST_F(GroupInfoExDlgTest, ReturnAndLeavingTheCardEditorCommitAlike) {
  Member(kOwner, GROUP_ROLE_MEMBER);
  Member(kSelf, GROUP_ROLE_OWNER);
  CGroupInfoExDlg* dlg = Open();
  ASSERT_NE(dlg, nullptr);
  Notify(h, u"opt_member_list", u"click");
  for (const char16_t* how : {u"return", u"killfocus"}) {
    // Copies the first six characters into a narrow string for the trace: return in full, and
    // killfo for killfocus. The copy is in bounds because neither word is shorter than that.
    SCOPED_TRACE(std::string(how, how + 6).c_str());
    m_requests.Clear();
    CGroupMemInfoElement* row = Row(dlg, kMember);
    Send(row->CardButton(), u"click");
    ASSERT_TRUE(row->CardEdit()->IsVisible());
    EXPECT_FALSE(row->CardName()->IsVisible());
    // Both rounds type the same name and both expect a request, so the first round must not have
    // changed the stored card name. Otherwise the second would find nothing to send.
    row->CardEdit()->SetText(u"Healer");
    Send(row->CardEdit(), how);
    EXPECT_FALSE(row->CardEdit()->IsVisible());
    EXPECT_TRUE(row->CardName()->IsVisible());
    ASSERT_EQ(m_requests.Named("ModifyGroupMemInfo").size(), 1u);
    const ProtoValue sent = m_requests.Named("ModifyGroupMemInfo")[0].value;
    EXPECT_EQ(sent[u"strNick"].string(), u"Healer");
    EXPECT_EQ(static_cast<unsigned>(sent[u"ui32Uid"]), kMember);
  }
  // Unchanged text sends nothing.
  m_requests.Clear();
  // Opens the editor and leaves it without typing. The text equals the stored card name, so the
  // commit has nothing to send.
  CGroupMemInfoElement* row = Row(dlg, kAdminA);
  Send(row->CardButton(), u"click");
  Send(row->CardEdit(), u"killfocus");
  EXPECT_TRUE(m_requests.Named("ModifyGroupMemInfo").empty());
}

// Answers the next message box of that title with its second button.
void AnswerSecondButton(const char16_t* title) {
  // The box does not exist yet when this is called, and the caller is held up while it is open.
  // The click therefore comes from a timer that keeps running inside the box's own message loop.
  // The title is kept as a pointer, so it must outlive the timer; the callers pass literals.
  auto* timer = new QTimer;
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, [timer, title] {
    HWND box = FindWindowW(u"zevorovere", title);
    // The timer goes on until a click has really been posted and then deletes itself, so it
    // answers one box and leaves later ones alone.
    if (box && IsWindowVisible(box) && dialogstest::PostClick(box, u"btn_1")) timer->deleteLater();
  });
  timer->start();
}

// Each command asks in a message box before it sends. Kicking a member leaves the window open,
// while quitting or dismissing the group closes it.
TEST_F(GroupInfoExDlgTest, RemovingRepliesAskFirst) {
  struct Case {
    std::uint8_t viewer;
    unsigned int item;
    const char16_t* title;
    const char* request;
    bool closes;
  };
  const Case cases[] = {
      {GROUP_ROLE_OWNER, CGroupInfoExDlg::kMenuKick, u"移出群成员", "KickGroupMem", false},
      {GROUP_ROLE_MEMBER, CGroupInfoExDlg::kMenuQuit, u"退出群", "QuitGroup", true},
      {GROUP_ROLE_OWNER, CGroupInfoExDlg::kMenuDismiss, u"解散群", "DismissGroup", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    m_requests.Clear();
    Member(kSelf, c.viewer);
    Member(kOwner, c.viewer == GROUP_ROLE_OWNER ? GROUP_ROLE_MEMBER : GROUP_ROLE_OWNER);
    CGroupInfoExDlg* dlg = Open();
    ASSERT_NE(dlg, nullptr);
    Notify(h, u"opt_member_list", u"click");
    // Kicking acts on the selected member, so the selection must be in place before the command
    // arrives.
    Select(dlg, kMember);
    ASSERT_EQ(dlg->CurrentMember(), kMember);
    // Must come before the command: SendMessageW returns only after the box has been answered, so
    // an answer arranged later would never get its turn.
    AnswerSecondButton(c.title);
    SendMessageW(h, WM_MEMBER_MENU_CMD, c.item, 0);
    ASSERT_EQ(m_requests.Named(c.request).size(), 1u);
    const ProtoValue sent = m_requests.Named(c.request)[0].value;
    EXPECT_EQ(static_cast<unsigned>(sent[u"ui32GrpId"]), kGroup);
    if (c.item == CGroupInfoExDlg::kMenuKick) {
      EXPECT_EQ(static_cast<unsigned>(sent[u"ui32Uid"]), kMember);
    }
    if (c.item == CGroupInfoExDlg::kMenuDismiss) {
      EXPECT_TRUE(sent.has_member(u"ui32Flag"));
    }
    const HWND hDlg = h;
    // The same wait serves both outcomes. A closing window has up to 5 seconds to go; for the kick
    // the wait has to run out after 200 ms with the window still there.
    EXPECT_EQ(WaitFor([hDlg] { return !IsWindow(hDlg); }, c.closes ? 5000 : 200), c.closes);
    // Removes the window that the kick leaves open, so the next case opens one that fits its own
    // roles.
    CloseAllWindows();
  }
}

TEST_F(GroupInfoExDlgTest, EventsRemoveRowsAndCloseTheWindow) {
  CGroupInfoExDlg* dlg = Open();
  ASSERT_NE(dlg, nullptr);
  IMMain::Instance().IMEventProcess(IMEVT_GROUP_MEMBER_REMOVED, kGroup, kMember, ProtoValue());
  // The same kind of event for another group must leave the row alone, even though kOffline is a
  // member here too.
  IMMain::Instance().IMEventProcess(IMEVT_GROUP_MEMBER_REMOVED, kGroup + 1, kOffline, ProtoValue());
  Drain();
  EXPECT_EQ(Row(dlg, kMember), nullptr);
  EXPECT_NE(Row(dlg, kOffline), nullptr);
  const HWND hDlg = h;
  // When the whole group goes, its number is in the second place and the first is 0, unlike the
  // member events above.
  IMMain::Instance().IMEventProcess(IMEVT_GROUP_REMOVED, 0, kGroup, ProtoValue());
  EXPECT_TRUE(WaitFor([hDlg] { return !IsWindow(hDlg); }));
}

// Profile changes reach the rows of the users they name; the own profile, and
// the data after the link drops, refresh every row while not connected.
TEST_F(GroupInfoExDlgTest, ProfileEventsRefreshTheRowsTheyConcern) {
  CGroupInfoExDlg* dlg = Open();
  ASSERT_NE(dlg, nullptr);
  CIMDataMgr& data = CIMDataMgr::Instance();
  // Changes the data manager's record only. A row keeps its old name until an event refreshes it,
  // and that is how the steps tell a refresh from none.
  auto rename = [&data](std::uint32_t uid, const char16_t* nick) { data.GetUserInfo(uid)->strNick = nick; };
  using Shown = std::vector<std::pair<std::uint32_t, const char16_t*>>;
  struct Step {
    const char* what;
    std::function<void()> change;
    bool connected;
    unsigned long event;
    unsigned int p1;
    std::uint32_t p2;
    Shown shown;  // nick names of rows afterwards
    Uids order;   // empty: not looked at
  };
  // The steps build on each other. Molly is set in the third step for another group's event and
  // must stay hidden behind Mila until the link drops, and so must Bo behind Bea. In the first
  // step Aaron now sorts before Adam, so the two managers also change places.
  const Step rows[] = {
      {"a manager renamed, for any group", [&] { rename(kAdminA, u"Aaron"); }, true, IMEVT_USER_INFO_CHANGED, 0,
       kAdminA, {{kAdminA, u"Aaron"}}, {kOwner, kAdminA, kAdminB, kSelf, kMember, kOffline}},
      {"a member changed in this group", [&] { rename(kMember, u"Mila"); }, true, IMEVT_GROUP_MEMBER_CHANGED, kGroup,
       kMember, {{kMember, u"Mila"}}, {}},
      {"a member renamed, for another group", [&] { rename(kMember, u"Molly"); }, true, IMEVT_USER_INFO_CHANGED,
       kGroup + 1, kMember, {{kMember, u"Mila"}}, {}},
      {"the own profile while connected: the own row only", [&] { rename(kSelf, u"Me"); }, true,
       IMEVT_SELF_INFO_CHANGED, 0, 0, {{kSelf, u"Me"}, {kMember, u"Mila"}}, {}},
      {"the link is still up: nothing", [&] { rename(kOffline, u"Bo"); }, true, IMEVT_ONLINE_STATE_CHANGED, 1, 0,
       {{kOffline, u"Bea"}, {kMember, u"Mila"}}, {}},
      {"the link dropped: every row", [] {}, false, IMEVT_ONLINE_STATE_CHANGED, 2, 0,
       {{kOffline, u"Bo"}, {kMember, u"Molly"}}, {}},
      {"the own profile while not connected: every row", [&] { rename(kAdminB, u"Abe"); }, false,
       IMEVT_SELF_INFO_CHANGED, 0, 0, {{kAdminB, u"Abe"}, {kSelf, u"Me"}}, {}},
  };
  for (const Step& r : rows) {
    SCOPED_TRACE(r.what);
    r.change();
    // Has to be set before the event, since the same event refreshes one row or all of them
    // depending on the connection.
    data.m_bConnected = r.connected;
    IMMain::Instance().IMEventProcess(r.event, r.p1, static_cast<long>(r.p2), ProtoValue());
    Drain();
    for (const auto& [uid, nick] : r.shown) {
      ASSERT_NE(Row(dlg, uid), nullptr) << uid;
      EXPECT_EQ(std::u16string(Row(dlg, uid)->NickName()->GetText()), nick) << uid;
    }
    if (!r.order.empty()) {
      EXPECT_EQ(Order(dlg), r.order);
    }
  }
}

// A profile change puts a member's row where it now sorts; a user outside the
// group gets no row, and one who joined gets a row in its place.
TEST_F(GroupInfoExDlgTest, ProfileEventsPlaceTheRowAgain) {
  // Neither number is in the fixture's group. The stranger gets a user record only, while the
  // other also gets a member record, and that makes the difference between no row and a new one.
  constexpr std::uint32_t kStranger = 20006, kJoined = 20007;
  CGroupInfoExDlg* dlg = Open();
  ASSERT_NE(dlg, nullptr);
  CIMDataMgr& data = CIMDataMgr::Instance();
  struct Step {
    const char* what;
    std::function<void()> change;
    unsigned int p1;
    std::uint32_t uid;
    Uids order;
  };
  // Each order starts from the one before. Once Mia is offline she and Bea are equal in presence,
  // so the name puts Bea first. Nia, a manager, belongs between Adam and Zara.
  const Step rows[] = {
      {"a user outside the group", [] { AddUser(kStranger, u"Sam").ui8State = 1; }, 0, kStranger,
       {kOwner, kAdminB, kAdminA, kSelf, kMember, kOffline}},
      {"a member going offline", [&] { data.GetUserInfo(kMember)->ui8State = 0; }, 0, kMember,
       {kOwner, kAdminB, kAdminA, kSelf, kOffline, kMember}},
      {"a manager who joined", [] {
         // Both records are written before the event is raised, as the new row needs the user's
         // name and presence as well as the role to find its place.
         AddUser(kJoined, u"Nia").ui8State = 1;
         Member(kJoined, GROUP_ROLE_ADMIN);
       },
       kGroup, kJoined, {kOwner, kAdminB, kJoined, kAdminA, kSelf, kOffline, kMember}},
  };
  for (const Step& r : rows) {
    SCOPED_TRACE(r.what);
    r.change();
    IMMain::Instance().IMEventProcess(IMEVT_USER_INFO_CHANGED, r.p1, static_cast<long>(r.uid), ProtoValue());
    Drain();
    EXPECT_EQ(Order(dlg), r.order);
  }
  // The right order alone would not show that the new row was filled, so its name is checked too.
  ASSERT_NE(Row(dlg, kJoined), nullptr);
  EXPECT_EQ(std::u16string(Row(dlg, kJoined)->NickName()->GetText()), u"Nia");
}

}  // namespace
