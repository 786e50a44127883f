/*
 * Runs the group profile window on records filled in by hand. The fixture makes one group with one
 * owner; tests alter its records, open the window through the shared dialog manager or call its
 * static functions, and read the named controls. A changed record reaches an open window only
 * through InitData or a change event followed by a drain of the queue, so data is changed first
 * and refreshed next. Data and dialog manager are shared by the whole process, which is why set-up
 * resets the one and tear-down closes the windows of the other.
 */
#include "dialogs/GroupInfoDlg.h"

#include <gtest/gtest.h>

#include "ProfileTestSupport.h"
#include "TestSupport.h"
#include "WindowTestHelpers.h"
#include "dialogs/ApplyCommonDlg.h"
#include "dialogs/ChooseUserHeadDlg.h"
#include "dialogs/IMImageHelper.h"
#include "dialogs/CommonDlgMgr.h"
#include "messra/GroupInfo.h"
#include "uikit/ButtonUI.h"
#include "uikit/LabelUI.h"
#include "uikit/RichEditUI.h"
#include "uikit/WinUser.h"

using namespace profiletest;

namespace {

constexpr std::uint32_t kGroup = 30001;
constexpr std::uint32_t kOwner = 20005;
constexpr std::uint32_t kDay = 86400;
// 2027-01-01 12:00 in the test's zone.
constexpr std::uint32_t kNewYear = 1798776000;

// The signed-in user is not among the members here, so the window is seen as an outsider sees it.
// A test that needs another role adds a record for kSelf.
class GroupInfoDlgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetData(true);
    LoadUtilityData();
    AddUser(kOwner, u"Founder");
    group_info& g = CIMDataMgr::Instance().UpsertGroup(kGroup);
    g.ui32GrpId = kGroup;
    g.strGrpName = u"Raiders";
    g.ui8GrpType = 1;
    g.ui8PublicType = 1;
    // The tab in front and the CR LF behind are there to be trimmed: the window must show Friday
    // alone.
    g.strGrpNote = u"\tFriday\r\n";
    g.strIntro = u"We raid.";
    group_member_info owner;
    owner.ui32Uid = kOwner;
    owner.ui8Type = GROUP_ROLE_OWNER;
    g.mapMembers[kOwner] = owner;
  }
  void TearDown() override { CloseAllWindows(); }

  // Gives the live record, so a change through it is what the next refresh reads. The group must
  // exist, as the pointer is used unchecked.
  static group_info& Group() { return *CIMDataMgr::Instance().GetGroupInfo(kGroup); }
  // While the group's window is open this returns that same window, so a loop may call it again
  // and refresh it with InitData. A null is only reported here; callers stop on it themselves.
  CGroupInfoDlg* Open(std::uint32_t id = kGroup) {
    CGroupInfoDlg* dlg = CCommonDlgMgr::Instance().ShowGroupInfoDlg(id, nullptr);
    EXPECT_NE(dlg, nullptr);
    return dlg;
  }

  // Text is measured in fixed sizes here, which lets the box heights be written as plain numbers
  // whatever fonts are installed. It must be in place before a window is laid out.
  kittest::ScopedFixedMeasurer m_measurer;
  RequestLog m_requests;
};

TEST_F(GroupInfoDlgTest, ShowsTheGroupsPublicProfile) {
  kittest::ScopedQtMeasurer drawn;  // pictured: laid out in the fonts it is drawn in
  CGroupInfoDlg* dlg = Open();
  ASSERT_NE(dlg, nullptr);
  const HWND h = dlg->GetHWND();
  // The name in the title ends in a space, while the name line of the profile, checked below, has
  // none.
  EXPECT_EQ(Text(h, u"redit_title_name"), u"Raiders ");
  EXPECT_EQ(Text(h, u"redit_title_id"), u"#30001");
  // The number's box is as wide as its text in the control's own font plus 10, so the expected
  // width is measured and not written down.
  EXPECT_EQ(Control(h, u"redit_title_id")->GetFixedWidth(),
            dialogstest::TextWidthIn(Control(h, u"redit_title_id"), u"#30001") + 10);
  EXPECT_EQ(Text(h, u"redit_sign"), u"群类型：交友 公开群");
  EXPECT_EQ(Text(h, u"redit_group_owner"), u"Founder #20005");
  EXPECT_EQ(Text(h, u"redit_group_id"), u"30001");
  EXPECT_EQ(Text(h, u"redit_group_name"), u"Raiders");
  EXPECT_EQ(Text(h, u"redit_group_type"), u"交友 公开群");
  EXPECT_EQ(Text(h, u"edit_group_note"), u"Friday");
  EXPECT_EQ(Text(h, u"edit_group_intro"), u"We raid.");
  // The image string holds more than the file name, so only that part is searched for. This group
  // has no head of its own set and shows the default picture.
  EXPECT_NE(std::u16string(static_cast<DuiLib::CButtonUI*>(Control(h, u"btn_group_icon"))->GetNormalImage())
                .find(u"file='big_head_0.png'"),
            std::u16string::npos);
  EXPECT_EQ(CCommonDlgMgr::Instance().ShowGroupInfoDlg(kGroup, nullptr), dlg);
  EXPECT_TRUE(Shot(h, "group-info.png"));
}

// The owner line takes the member with the owner's role first, then the admin of the handed
// record, then the owner of that record. An admin number of 0 means none, so the third row gets
// Origin #20008 even though the record still carries the name Boss.
TEST_F(GroupInfoDlgTest, TheOwnerLineFallsBackOnTheHandedRecord) {
  struct Row {
    const char* what;
    bool ownerMember;
    std::uint32_t admin;
    const char16_t* result;
  };
  const Row rows[] = {
      {"owner known", true, 0, u"Founder #20005"},
      {"admin of the record", false, 20007, u"Boss #20007"},
      {"owner of the record", false, 0, u"Origin #20008"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // The members stay cleared for the third row as well, so the order of the rows matters.
    if (!r.ownerMember) Group().mapMembers.clear();
    CGroupInfoDlg* dlg = Open();
    ASSERT_NE(dlg, nullptr);
    // The record names both an admin and an owner in each row, so taking the wrong source would
    // show a wrong name instead of an empty line.
    ProtoValue record(ProtoValue::ObjectType);
    record[u"ui32GrpId"] = kGroup;
    record[u"ui32AdminUid"] = r.admin;
    record[u"strAdminNick"] = u"Boss";
    record[u"ui32OwnerId"] = 20008u;
    record[u"strOwnerNick"] = u"Origin";
    dlg->InitData(record);
    EXPECT_EQ(Text(dlg->GetHWND(), u"redit_group_owner"), r.result);
  }
  // An owner the data manager does not hold: the number alone.
  group_member_info stranger;
  // No user record is added for 40000, so the nickname part is empty and only the space and the
  // number remain.
  stranger.ui32Uid = 40000;
  stranger.ui8Type = GROUP_ROLE_OWNER;
  Group().mapMembers[40000] = stranger;
  CGroupInfoDlg* dlg = Open();
  dlg->InitData();
  EXPECT_EQ(Text(dlg->GetHWND(), u"redit_group_owner"), u" #40000");
}

// A box is lines * 20 + lines * 3 + 14 high, held to at most 74, and an empty text gets 30. One
// line gives 37. Seventy characters fill 33, 33 and 4, which is three lines and would need 83, so
// the upper bound of 74 applies; 400 characters reach it as well.
TEST_F(GroupInfoDlgTest, NoteAndIntroductionBoxesFitTheirTextBetweenBounds) {
  struct Row {
    std::u16string text;
    int height;
  };
  // Lines of 20 px; 265 px hold 33 characters.
  const Row rows[] = {
      {u"", 30},
      {u"short", 20 + 3 + 14},
      {std::u16string(70, u'x'), 3 * 20 + 3 * 3 + 14 > 74 ? 74 : 3 * 20 + 3 * 3 + 14},
      {std::u16string(400, u'x'), 74},
  };
  CGroupInfoDlg* dlg = Open();
  ASSERT_NE(dlg, nullptr);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text.size());
    Group().strGrpNote = r.text;
    Group().strIntro = r.text;
    // The window does not watch the record. Without this call it would keep the height of the
    // previous row.
    dlg->InitData();
    EXPECT_EQ(Control(dlg->GetHWND(), u"hlt_group_note")->GetFixedHeight(), r.height);
    EXPECT_EQ(Control(dlg->GetHWND(), u"hlt_group_intro")->GetFixedHeight(), r.height);
  }
}

// Days are counted by date and not in blocks of 24 hours: 13 hours before noon is 23:00 of the day
// before and so counts as yesterday. The rows sit on both sides of the limits: 6 and 7 days, and
// 90 and 91 days, where the plain date takes over. Zero and a time just under the earliest
// accepted one give a dash.
TEST_F(GroupInfoDlgTest, LastActivityCountsCalendarDays) {
  // The second argument fixes the present that the function counts from. Without it the results
  // would depend on the day of the run.
  ResetData(true, kNewYear);
  struct Row {
    std::uint32_t when;
    std::u16string text;
  };
  const Row rows[] = {
      {kNewYear - 3600, u"今天"},
      {kNewYear - kDay, u"昨天"},        // 31 December
      {kNewYear - 2 * kDay, u"前天"},    // 30 December
      {kNewYear - 13 * 3600, u"昨天"},   // 23:00 the day before
      {kNewYear - 6 * kDay, u"一星期内"},
      {kNewYear - 7 * kDay, u"一个月内"},
      {kNewYear - 29 * kDay, u"一个月内"},
      {kNewYear - 90 * kDay, u"三个月内"},
      {kNewYear - 91 * kDay, u"2026年10月02日"},
      {0, u"-"},
      {1388491200 - 1, u"-"},  // 2013-12-31 19:59:59 here
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.when);
    EXPECT_EQ(CGroupInfoDlg::FormatLastActiveTime(r.when), r.text);
  }
}

TEST_F(GroupInfoDlgTest, MemberRowsShowRoleHeadNamesAndActivity) {
  ResetData(true, kNewYear);
  user_info& u = AddUser(20009, u"Member");
  struct Row {
    std::uint8_t role;
    const char16_t* icon;
  };
  const Row rows[] = {{GROUP_ROLE_OWNER, u"file='editbase/master.png' dest='6,3,26,23'"},
                      {GROUP_ROLE_ADMIN, u"file='editbase/admin.png' dest='6,3,26,23'"},
                      {GROUP_ROLE_MEMBER, u""}};
  // A bare list without a window is enough, since the filling function is static. A DuiLib
  // container deletes its children, so the rows made with new are not deleted here.
  DuiLib::CListUI list;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.role);
    auto* row = new CGroupMemInfoElement;
    list.Add(row);
    // There is no window to initialise the row, so the test does it. This has to come before the
    // checks and the filling, which use the parts inside the row.
    row->DoInit();
    EXPECT_EQ(row->GetFixedHeight(), 26);
    EXPECT_EQ(row->GetKindCode(), CGroupMemInfoElement::kRowKind);
    EXPECT_FALSE(row->CardEdit()->IsVisible());
    EXPECT_FALSE(row->CardButton()->IsVisible());
    group_member_info m;
    m.ui32Uid = 20009;
    m.strNick = u"Card";
    m.ui8Type = r.role;
    m.ui32LastActiveTime = kNewYear - kDay;
    CGroupInfoDlg::FillGroupMemberRow(&u, &m, row);
    EXPECT_EQ(std::u16string(row->RoleIcon()->GetBkImage()), r.icon);
    EXPECT_EQ(std::u16string(row->NickName()->GetText()), u"Member");
    EXPECT_EQ(std::u16string(row->CardName()->GetText()), u"Card");
    EXPECT_EQ(std::u16string(row->CardEdit()->GetText()), u"Card");
    // The editor and the button both carry the member's number as their tag, so a notification
    // from either can be matched to the member.
    EXPECT_EQ(row->CardEdit()->GetTag(), 20009u);
    EXPECT_EQ(row->CardButton()->GetTag(), 20009u);
    EXPECT_EQ(std::u16string(row->LastActive()->GetText()), u"昨天");
    // Without both records nothing changes.
    CGroupInfoDlg::FillGroupMemberRow(nullptr, &m, row);
    CGroupInfoDlg::FillGroupMemberRow(&u, nullptr, row);
    EXPECT_EQ(std::u16string(row->NickName()->GetText()), u"Member");
  }
}

// The click has to do two things: close this window, with its table entry removed, and open the
// join request with the group's data in it.
TEST_F(GroupInfoDlgTest, AskingToJoinClosesTheWindowAndOpensTheRequest) {
  CGroupInfoDlg* dlg = Open();
  ASSERT_NE(dlg, nullptr);
  const HWND h = dlg->GetHWND();
  Notify(h, u"btn_apply_group", u"click");
  EXPECT_TRUE(dialogstest::WaitFor([h] { return !IsWindow(h); }));
  EXPECT_EQ(CCommonDlgMgr::Instance().TablesForTesting().groupInfoDlgs.count(kGroup), 0u);
  // The request window is found by class and title, as the click returns no pointer. The cast then
  // proves that it is the right kind of dialog.
  auto* req = dynamic_cast<CApplyCommonDlg*>(DuiLib::CWindowWnd::FromHandle(FindWindowW(u"zevorovere", u"添加群")));
  ASSERT_NE(req, nullptr);
  EXPECT_EQ(req->GetRecord()[u"strGrpName"].string(), u"Raiders");
  EXPECT_EQ(Text(req->GetHWND(), u"lb_name"), u"Raiders #30001");
}

TEST_F(GroupInfoDlgTest, ChangeEventsRefreshAndAHandedRecordLeavesNoStaleEntry) {
  CGroupInfoDlg* dlg = Open();
  ASSERT_NE(dlg, nullptr);
  const HWND h = dlg->GetHWND();
  Group().strGrpName = u"Renamed";
  // The record already has the new name, so an event for another group that was not filtered out
  // would show it at once.
  IMMain::Instance().IMEventProcess(IMEVT_GROUP_INFO_CHANGED, 0, kGroup + 1, ProtoValue());
  Drain();
  EXPECT_EQ(Text(h, u"redit_group_name"), u"Raiders");
  IMMain::Instance().IMEventProcess(IMEVT_GROUP_INFO_CHANGED, 0, kGroup, ProtoValue());
  Drain();
  EXPECT_EQ(Text(h, u"redit_group_name"), u"Renamed");

  ProtoValue other(ProtoValue::ObjectType);
  other[u"ui32GrpId"] = 30009u;
  other[u"strGrpName"] = u"Elsewhere";
  // The window now stands for group 30009, though the manager has listed it under 30001 since it
  // was opened.
  dlg->InitData(other);
  EXPECT_EQ(dlg->GetGroupId(), 30009u);
  EXPECT_EQ(Text(h, u"redit_group_name"), u"Elsewhere");
  dlg->Close(1);
  ASSERT_TRUE(dialogstest::WaitFor([h] { return !IsWindow(h); }));
  // The entry must go under the number the window was opened with. If it were looked up under
  // 30009, the one for 30001 would stay, and the next Open would be handed a closed window.
  EXPECT_EQ(CCommonDlgMgr::Instance().TablesForTesting().groupInfoDlgs.count(kGroup), 0u);
  CGroupInfoDlg* again = Open();
  ASSERT_NE(again, nullptr);
  EXPECT_NE(again->GetHWND(), h);
}

}  // namespace

namespace {

// The own member record decides what the click opens: owner and manager may choose a new head,
// while a plain member or an outsider just gets to see it.
TEST_F(GroupInfoDlgTest, HeadClickOpensTheChooserForManagersAndTheViewerForOthers) {
  struct Row {
    const char* who;
    int role;  // -1: not a member
    bool chooser;
  };
  const Row rows[] = {{"owner", GROUP_ROLE_OWNER, true},
                      {"manager", GROUP_ROLE_ADMIN, true},
                      {"member", GROUP_ROLE_MEMBER, false},
                      {"outsider", -1, false}};
  // A reference to the manager's live table, so its pointers can be read anew after each click.
  CCommonDlgMgr::Tables& t = CCommonDlgMgr::Instance().TablesForTesting();
  for (const Row& r : rows) {
    SCOPED_TRACE(r.who);
    // The record of the previous row is removed first, since the outsider's row adds none and
    // would otherwise keep the member's role.
    Group().mapMembers.erase(kSelf);
    if (r.role >= 0) {
      group_member_info me;
      me.ui32Uid = kSelf;
      me.ui8Type = static_cast<std::uint8_t>(r.role);
      Group().mapMembers[kSelf] = me;
    }
    CGroupInfoDlg* dlg = Open();
    ASSERT_NE(dlg, nullptr);
    Notify(dlg->GetHWND(), u"btn_group_icon", u"click");
    if (r.chooser) {
      ASSERT_NE(t.pChooseUserHeadDlg, nullptr);
      EXPECT_EQ(t.pChooseUserHeadDlg->GetKind(), CChooseUserHeadDlg::kGroup);
      EXPECT_EQ(t.pChooseUserHeadDlg->GetOwnerId(), kGroup);
    } else {
      ASSERT_NE(t.pIMImageHelper, nullptr);
      // The viewer must be given the very path the profile window uses for its own picture.
      EXPECT_EQ(t.pIMImageHelper->GetPath(), dlg->GetHeadPath());
    }
    // Closes the profile together with the chooser or viewer, so that the next row checks a window
    // it opened itself.
    CloseAllWindows();
  }
}

}  // namespace
