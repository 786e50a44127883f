/*
 * Exercises the profile windows end to end against an in-memory data store: a test fills in user
 * records, opens a window through the dialog manager, then reads the control texts, images and
 * sizes back by name. Requests to the server are logged instead of answered, so a test that needs
 * an answer feeds it in as an event and drains the queue before looking. The store, settings and
 * dialog manager are singletons that outlive a single test, which is why the fixture resets data
 * before each one and closes the windows after it. A derived fixture adds helpers for the friends
 * page.
 */
#include "dialogs/UserInfoDlg.h"

#include <gtest/gtest.h>

#include <QFont>
#include <QFontMetrics>

#include "ProfileTestSupport.h"
#include "TestSupport.h"
#include "WindowTestHelpers.h"
#include "dialogs/ApplyCommonDlg.h"
#include "dialogs/ChooseUserHeadDlg.h"
#include "dialogs/IMImageHelper.h"
#include "dialogs/CommonDlgMgr.h"
#include "dialogs/IMWindowMsg.h"
#include "dialogs/SelfInfoDlg.h"
#include "dialogs/UserInfoExDlg.h"
#include "messra/IMSysCfgMgr.h"
#include "uikit/ButtonUI.h"
#include "uikit/ContainerUI.h"
#include "uikit/ListUI.h"
#include "uikit/LabelUI.h"
#include "uikit/OptionUI.h"
#include "uikit/WinUser.h"

using namespace profiletest;
using DuiLib::CControlUI;

namespace {

// Some tests count upwards from this number, so kStranger + 1 is the same user as kFriend. That
// works because the data is reset for each test, and a user is a friend here only when AddUser is
// told so.
constexpr std::uint32_t kStranger = 20001;
constexpr std::uint32_t kFriend = 20002;

// The two members are constructed before SetUp runs, so fixed text measuring and request logging
// are already in place when the first window is laid out.
class UserInfoDlgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetData(true);
    LoadUtilityData();
  }
  // The dialog manager keeps one window per user, so a window left open would be handed back to
  // the next test that opens the same number.
  void TearDown() override { CloseAllWindows(); }

  // A fatal ASSERT can't be used in a function that returns a value, so a null result is only
  // recorded here. Callers repeat the check with ASSERT_NE before they dereference the pointer.
  CUserInfoDlg* Open(std::uint32_t uid) {
    CUserInfoDlg* dlg = CCommonDlgMgr::Instance().ShowUserInfoDlg(uid, nullptr);
    EXPECT_NE(dlg, nullptr);
    return dlg;
  }

  // Gives text predictable sizes, 8 px a character and 20 px a line, which the width and height
  // expectations rely on. Tests that need real glyph widths put a ScopedQtMeasurer over it for
  // their own scope.
  kittest::ScopedFixedMeasurer m_measurer;
  RequestLog m_requests;
};

// The bucket comes from the year difference: 20030615 gives 2026 - 2003 = 23, the top of bucket 1,
// while 2002 gives 24 and starts bucket 2. Month and day are passed through unchecked, so 13 and
// 99 come out as they went in. These rows depend on the server year staying at 2026.
TEST_F(UserInfoDlgTest, BirthdaySplitsIntoBucketMonthAndDayAgainstTheServerYear) {
  struct Row {
    std::uint32_t birthday;
    int age, month, day;
  };
  // The server's year is 2026.
  const Row rows[] = {
      {20090101, 0, 1, 1},    // 17
      {20080101, 1, 1, 1},    // 18
      {20030615, 1, 6, 15},   // 23
      {20020101, 2, 1, 1},    // 24
      {19970503, 3, 5, 3},    // 29
      {19910101, 4, 1, 1},    // 35
      {19120101, 5, 1, 1},    // 114: not disclosed
      {20080230, 1, 2, 30},   // kept as it stands
      {20081399, 1, 13, 99},  // the window mends what it shows, not the split
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.birthday);
    // Starting at -1, a value no row expects, makes an output that was left unwritten show up as a
    // failure.
    int age = -1, month = -1, day = -1;
    CUserInfoDlg::SplitBirthday(r.birthday, age, month, day);
    EXPECT_EQ(age, r.age);
    EXPECT_EQ(month, r.month);
    EXPECT_EQ(day, r.day);
  }
}

// The reverse of the split keeps just the bucket, so the exact age is lost: bucket 3 becomes 2026
// - 29 = 1997, and bucket 5 becomes 2026 - 114 = 1912, which splits back into bucket 5.
TEST_F(UserInfoDlgTest, MakeBirthdayTakesTheBucketsLeastAge) {
  struct Row {
    int age, month, day;
    std::uint32_t birthday;
  };
  // Buckets outside the range, 9 and -1, fall back to the server year just as bucket 0 does. The
  // day isn't checked against the calendar: 20260229 is produced although 2026 has no 29 February.
  const Row rows[] = {
      {3, 5, 3, 19970503}, {0, 1, 1, 20260101}, {5, 12, 31, 19121231}, {9, 2, 29, 20260229}, {-1, 7, 7, 20260707},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.age);
    EXPECT_EQ(CUserInfoDlg::MakeBirthday(r.age, r.month, r.day), r.birthday);
  }
}

// Pairs of neighbouring days pin the first day of a sign: 20 March is still 11 and 21 March is 0.
// Index 9 spans the year's end, from 22 December to 20 January.
TEST_F(UserInfoDlgTest, StarSignRangesMeetAtTheirBoundaries) {
  struct Row {
    int month, day, star;
  };
  // Impossible dates such as 13/1 and 0/0 also give 0, so a result of 0 can't be told apart from
  // the real sign that starts on 21 March.
  const Row rows[] = {
      {1, 20, 9},  {1, 21, 10}, {2, 19, 10}, {2, 20, 11}, {3, 20, 11}, {3, 21, 0},  {4, 19, 0},
      {4, 20, 1},  {6, 21, 2},  {6, 22, 3},  {8, 23, 5},  {10, 23, 6}, {10, 24, 7}, {11, 22, 8},
      {12, 21, 8}, {12, 22, 9}, {12, 31, 9}, {13, 1, 0},  {0, 0, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.month << "/" << r.day);
    EXPECT_EQ(CUserInfoDlg::GetStarIndex(r.month, r.day), r.star);
  }
}

TEST_F(UserInfoDlgTest, StrangerProfileShowsTheRecord) {
  user_info& u = AddUser(kStranger, u"Wanderer");
  u.strSign = u"<b>not bold</b>";
  u.ui8Sex = 2;
  u.ui32Birthday = 20080230;
  // The stored sign counts from 1, so 10 is shown as index 9 and picture star_9.png. It
  // deliberately disagrees with the birthday, whose 30 February would give index 11, proving that
  // the label follows this field and not the date.
  u.ui8StarSign = 10;
  u.ui16Level = 7;
  u.ui8Province = 11;
  u.ui8City = 0;
  u.strIntro = u"\r\n\tabc\r\n";
  // 103 is added twice to show that repeated games are dropped: three entries give two icons. Each
  // icon is followed by a gap control, hence the count of 4 and the icons at positions 0 and 2.
  u.objExtra[u"arrPlayedGames"].append(103u);
  u.objExtra[u"arrPlayedGames"].append(101u);
  u.objExtra[u"arrPlayedGames"].append(103u);
  CUserInfoDlg* dlg = Open(kStranger);
  ASSERT_NE(dlg, nullptr);
  EXPECT_EQ(dynamic_cast<CUserInfoExDlg*>(dlg), nullptr);
  const HWND h = dlg->GetHWND();
  // The name carries a trailing blank that separates it from the number beside it, so expected
  // titles in these tests end in a space.
  EXPECT_EQ(Text(h, u"redit_title_name"), u"Wanderer ");
  EXPECT_EQ(Text(h, u"redit_title_id"), u"#20001");
  EXPECT_EQ(Text(h, u"lb_title_level"), u"7");
  EXPECT_EQ(Text(h, u"lb_sign"), u"<b>not bold</b>");
  // The sign is text typed by a user, so markup in it has to appear literally instead of being
  // rendered.
  EXPECT_FALSE(static_cast<DuiLib::CLabelUI*>(Control(h, u"lb_sign"))->IsShowHtml());
  EXPECT_EQ(Text(h, u"lb_user_age"), u"18-23岁");
  // The label accepts 30 February because month and day are each in range. A month of 13 is what
  // makes it fall back, as the edge rows of a later test show.
  EXPECT_EQ(Text(h, u"lb_user_birth"), u"2月30日");
  EXPECT_EQ(Text(h, u"lb_user_star"), u"魔羯");
  EXPECT_EQ(std::u16string(Control(h, u"lb_user_star")->GetBkImage()),
            u"file='userstar/star_9.png' dest='0,11,16,27'");
  EXPECT_EQ(std::u16string(Control(h, u"lb_user_sex")->GetBkImage()),
            u"file='userinfoimage/women.png'  dest='0,11,16,27'");
  EXPECT_EQ(Text(h, u"redit_user_area"), u"北京");
  EXPECT_EQ(Text(h, u"redit_user_intro"), u"abc");
  // One line of 20 px: 20 + 4 + 14.
  EXPECT_EQ(Control(h, u"hlt_user_intro")->GetFixedHeight(), 38);
  auto* games = static_cast<DuiLib::CHorizontalLayoutUI*>(Control(h, u"hlt_game"));
  ASSERT_EQ(games->GetCount(), 4);  // two icons, each with its gap
  EXPECT_EQ(std::u16string(games->GetItemAt(0)->GetToolTip()), u"星海纪元");
  EXPECT_EQ(std::u16string(games->GetItemAt(2)->GetToolTip()), u"剑影江湖");
  EXPECT_FALSE(games->GetItemAt(0)->IsEnabled());
  // The record is already in the store, yet opening the window still asks the server once for the
  // details and once for the skin.
  EXPECT_EQ(m_requests.Named("GetUserInfoEx").size(), 1u);
  EXPECT_EQ(m_requests.Named("GetUserSkin").size(), 1u);
}

// Measured with the fonts it is drawn in: the bold title name is given its
// whole width and a blank before the number, whatever its script.
TEST_F(UserInfoDlgTest, TheTitleNameTakesTheWidthOfItsBoldFont) {
  // Replaces the fixture's fixed measuring with real font metrics until the test ends. With 8 px
  // for each character, neither bold nor wide CJK glyphs would be measured at their drawn width.
  kittest::ScopedQtMeasurer drawn;
  // Has to match the font the title is drawn in, family, 16 px size and weight alike, or the
  // widths compared below describe different text.
  QFont bold(QStringLiteral("Noto Sans CJK SC"));
  bold.setPixelSize(16);
  bold.setBold(true);
  const QFontMetrics metrics(bold);
  const std::u16string names[] = {u"Wanderer", u"流浪的旅人", u"Wanderer流浪者", u"Mm"};
  std::uint32_t uid = kStranger;
  for (const std::u16string& nick : names) {
    SCOPED_TRACE(QString::fromStdU16String(nick).toStdString());
    user_info& u = AddUser(uid, nick);
    u.ui16Level = 7;
    u.ui8Sex = 2;
    u.strSign = u"<b>not bold</b>";
    u.ui32Birthday = 20080230;
    u.ui8StarSign = 10;
    u.ui8Province = 11;
    u.strIntro = u"abc";
    u.objExtra[u"arrPlayedGames"].append(103u);
    u.objExtra[u"arrPlayedGames"].append(101u);
    CUserInfoDlg* dlg = Open(uid);
    ASSERT_NE(dlg, nullptr);
    const HWND h = dlg->GetHWND();
    // Positions are read straight afterwards, so the layout is forced now and not left to a later
    // paint.
    DuiLib::CPaintManagerUI::FromWindow(h)->UpdateLayout();
    const int whole = metrics.horizontalAdvance(QString::fromStdU16String(nick));
    const RECT name = Control(h, u"redit_title_name")->GetPos();
    const RECT number = Control(h, u"redit_title_id")->GetPos();
    EXPECT_GE(name.right - name.left, whole);
    // Measured from where the name's glyphs end, not from the control's right edge, so the gap
    // holds even if the control is wider than its text.
    EXPECT_GE(number.left - (name.left + whole), metrics.horizontalAdvance(QLatin1Char(' ')));
    if (uid == kStranger) {
      EXPECT_TRUE(Shot(h, "user-info-stranger.png"));
    }
    // A new number for each name, because opening the same user again would return the window that
    // still shows the previous name.
    ++uid;
  }
}

// One window is refilled for each birthday. Impossible values are mended on display alone:
// 20081399 still counts as 18 in the age label but shows 1 January, and an undisclosed age hides
// its label altogether.
TEST_F(UserInfoDlgTest, BirthdayAndNameEdgesAsShown) {
  struct Row {
    std::uint32_t birthday;
    bool ageShown;
    std::u16string age, birth;
  };
  const Row rows[] = {
      {20081399, true, u"18-23岁", u"1月1日"},
      {19120101, false, u"", u"1月1日"},
      {20090101, true, u"18岁以下", u"1月1日"},
      {19910101, true, u"35岁以上", u"1月1日"},
  };
  AddUser(kStranger, u"AVeryLongNameThatIsWiderThanTheTitle");
  CUserInfoDlg* dlg = Open(kStranger);
  ASSERT_NE(dlg, nullptr);
  const HWND h = dlg->GetHWND();
  // 37 characters of 8 px: cut to 150, whole in the tooltip.
  EXPECT_EQ(Control(h, u"redit_title_name")->GetFixedWidth(), 150);
  EXPECT_EQ(std::u16string(Control(h, u"redit_title_name")->GetToolTip()), u"AVeryLongNameThatIsWiderThanTheTitle ");
  // This user has neither sign nor intro: the sign label is hidden, while the intro row stays at a
  // height of 30.
  EXPECT_FALSE(Visible(h, u"lb_sign"));
  EXPECT_EQ(Control(h, u"hlt_user_intro")->GetFixedHeight(), 30);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.birthday);
    // Changes the stored record behind the window's back. InitData without an argument then reads
    // the record again, which is what brings the new birthday to the labels.
    CIMDataMgr::Instance().GetUserInfo(kStranger)->ui32Birthday = r.birthday;
    dlg->InitData();
    EXPECT_EQ(Visible(h, u"lb_user_age"), r.ageShown);
    if (r.ageShown) {
      EXPECT_EQ(Text(h, u"lb_user_age"), r.age);
    }
    EXPECT_EQ(Text(h, u"lb_user_birth"), r.birth);
  }
}

// The window class follows the relation: our own number gives CSelfInfoDlg, a friend
// CUserInfoExDlg, and a stranger the plain CUserInfoDlg. Our own window has a slot of its own in
// the manager, so looking it up by number finds nothing.
TEST_F(UserInfoDlgTest, ShowUserInfoDlgPicksTheWindowByWhoTheUserIs) {
  AddUser(kStranger, u"Stranger");
  AddUser(kFriend, u"Pal", true);
  CUserInfoDlg* own = Open(kSelf);
  CUserInfoDlg* pal = Open(kFriend);
  CUserInfoDlg* other = Open(kStranger);
  ASSERT_TRUE(own && pal && other);
  EXPECT_NE(dynamic_cast<CSelfInfoDlg*>(own), nullptr);
  EXPECT_EQ(CCommonDlgMgr::Instance().TablesForTesting().pSelfInfoDlg, own);
  EXPECT_EQ(CCommonDlgMgr::Instance().GetUserInfoDlg(kSelf), nullptr);
  EXPECT_NE(dynamic_cast<CUserInfoExDlg*>(pal), nullptr);
  EXPECT_EQ(dynamic_cast<CUserInfoExDlg*>(other), nullptr);
  EXPECT_EQ(CCommonDlgMgr::Instance().GetUserInfoDlg(kStranger), other);
  // One per user: the open one comes back.
  EXPECT_EQ(Open(kStranger), other);
  // Unknown users are asked for.
  m_requests.Clear();
  CUserInfoDlg* unknown = Open(30003);
  ASSERT_NE(unknown, nullptr);
  ASSERT_FALSE(m_requests.Named("GetUserInfoEx").empty());
  EXPECT_EQ(static_cast<std::uint32_t>(m_requests.Named("GetUserInfoEx")[0].value[u"ui32Uid"]), 30003u);
}

TEST_F(UserInfoDlgTest, ANewProfileCascadesFromTheLastAndClosingForgetsIt) {
  // A fixed screen of 1600 by 1000 with a work area 960 high keeps the window positions
  // independent of the machine, leaving room for the 30 px step to the second window.
  kittest::TestScreens screens({DuiLib::ScreenMonitor{RECT{0, 0, 1600, 1000}, RECT{0, 0, 1600, 960}, true}});
  AddUser(kStranger, u"One");
  AddUser(kStranger + 1, u"Two");
  CUserInfoDlg* first = Open(kStranger);
  ASSERT_NE(first, nullptr);
  const RECT a = dialogstest::WindowRect(first->GetHWND());
  CUserInfoDlg* second = Open(kStranger + 1);
  ASSERT_NE(second, nullptr);
  const RECT b = dialogstest::WindowRect(second->GetHWND());
  EXPECT_EQ(b.left, a.left + 30);
  EXPECT_EQ(b.top, a.top + 30);
  // Moving the last cascaded window by hand ends the cascade.
  EXPECT_EQ(CCommonDlgMgr::Instance().TablesForTesting().hLastWnd, second->GetHWND());
  SendMessageW(second->GetHWND(), WM_MOVE, 0, 0);
  EXPECT_EQ(CCommonDlgMgr::Instance().TablesForTesting().hLastWnd, nullptr);
  // The handle is copied out before Close, since the dialog pointer isn't used once closing has
  // begun. Waiting on the handle shows when the window is really gone and its table entry can be
  // checked.
  const HWND h = first->GetHWND();
  first->Close(1);
  ASSERT_TRUE(dialogstest::WaitFor([h] { return !IsWindow(h); }));
  EXPECT_EQ(CCommonDlgMgr::Instance().GetUserInfoDlg(kStranger), nullptr);
  EXPECT_NE(Open(kStranger), nullptr);
}

// The window is filed under the number it was opened with, but a record handed to it can change
// the number it reports. Removing the entry by the reported number, 30005, would leave kStranger
// pointing at a closed window.
TEST_F(UserInfoDlgTest, ARecordForAnotherUserLeavesNoStaleEntryBehind) {
  AddUser(kStranger, u"Filed");
  CUserInfoDlg* dlg = Open(kStranger);
  ASSERT_NE(dlg, nullptr);
  ProtoValue other(ProtoValue::ObjectType);
  other[u"ui32Uid"] = 30005u;
  other[u"strNick"] = u"Other";
  dlg->InitData(other);
  EXPECT_EQ(dlg->GetUid(), 30005u);
  EXPECT_EQ(Text(dlg->GetHWND(), u"redit_title_name"), u"Other ");
  const HWND h = dlg->GetHWND();
  dlg->Close(1);
  ASSERT_TRUE(dialogstest::WaitFor([h] { return !IsWindow(h); }));
  // The entry it was filed under went with it: a new call makes a new window.
  EXPECT_EQ(CCommonDlgMgr::Instance().GetUserInfoDlg(kStranger), nullptr);
  CUserInfoDlg* again = Open(kStranger);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(Text(again->GetHWND(), u"redit_title_name"), u"Filed ");
}

// The handed record is merged into the stored one key by key: strNick is replaced, while strSign
// and ui8Sex, absent from it, keep their values. The checks go through the reference u, so the
// merge has to happen in the same stored object.
TEST_F(UserInfoDlgTest, AHandedRecordOnlyChangesTheKeysItHolds) {
  user_info& u = AddUser(kStranger, u"Kept");
  u.strSign = u"still here";
  u.ui8Sex = 1;
  CUserInfoDlg* dlg = Open(kStranger);
  ASSERT_NE(dlg, nullptr);
  ProtoValue item(ProtoValue::ObjectType);
  item[u"ui32Uid"] = kStranger;
  item[u"strNick"] = u"Renamed";
  dlg->InitData(item);
  EXPECT_EQ(u.strNick, u"Renamed");
  EXPECT_EQ(u.strSign, u"still here");
  EXPECT_EQ(u.ui8Sex, 1);
}

// The friends page: the answer merges friends of ours, drops the rest, and
// ends with an empty item list.
class FriendsPageTest : public UserInfoDlgTest {
 protected:
  static ProtoValue Item(std::uint32_t uid, const char16_t* nick, std::uint8_t state) {
    ProtoValue v(ProtoValue::ObjectType);
    v[u"ui32Uid"] = uid;
    v[u"strNick"] = nick;
    v[u"strSign"] = u"sign";
    v[u"ui8State"] = static_cast<unsigned>(state);
    return v;
  }
  // Delivers one part of a friends answer as the network would. An empty items vector still sends
  // an empty vctItm array, which marks the end of the answer, so tests finish with Answer(uid, {})
  // before reading the list.
  static void Answer(std::uint32_t of, const std::vector<ProtoValue>& items) {
    ProtoValue data(ProtoValue::ObjectType);
    data[u"ui32Uid"] = of;
    data[u"vctItm"] = ProtoValue(ProtoValue::ArrayType);
    for (const ProtoValue& i : items) data[u"vctItm"].append(i);
    IMMain::Instance().IMEventProcess(IMEVT_USER_FRIENDS_RESULT, 0, 0, data);
    Drain();
  }
  // Reads the names in display order. The first child of a row's first container holds both the
  // name text and the head picture, so the grey head check elsewhere takes the same path.
  static std::vector<std::u16string> Rows(HWND h) {
    auto* list = static_cast<DuiLib::CListUI*>(Control(h, u"lst_its_friend"));
    std::vector<std::u16string> out;
    for (int i = 0; i < list->GetCount(); ++i) {
      auto* row = static_cast<DuiLib::CContainerUI*>(list->GetItemAt(i));
      out.push_back(std::u16string(static_cast<DuiLib::CContainerUI*>(row->GetItemAt(0))->GetItemAt(0)->GetText()));
    }
    return out;
  }
};

// Online rows come first, amy, bob and zed, then the offline ones, Aaron and bob. User 40005 sorts
// and shows as Aaron, the remark, not as zz, and 50000 is dropped because it isn't a friend of
// ours.
TEST_F(FriendsPageTest, ListsOurFriendsOnlineFirstThenByNameThenNumber) {
  kittest::ScopedQtMeasurer drawn;  // for the picture
  AddUser(kStranger, u"Owner");
  AddUser(40001, u"zed", true);
  AddUser(40002, u"bob", true);
  AddUser(40003, u"bob", true);
  AddUser(40004, u"amy", true);
  AddUser(40005, u"zz", true).strRemark = u"Aaron";  // our own name for a friend wins
  CUserInfoDlg* dlg = Open(kStranger);
  ASSERT_NE(dlg, nullptr);
  const HWND h = dlg->GetHWND();
  Notify(h, u"opt_its_friend", u"click");
  EXPECT_FALSE(Visible(h, u"vlt_user_info"));
  EXPECT_TRUE(Visible(h, u"vlt_its_friend"));
  ASSERT_EQ(m_requests.Named("GetUserFriends").size(), 1u);
  Answer(kStranger, {Item(40001, u"zed", 1), Item(40002, u"bob", 0), Item(40003, u"bob", 1),
                     Item(40004, u"amy", 1), Item(40005, u"zz", 0), Item(50000, u"not ours", 1)});
  // Carries the number 99 instead of the viewed user's, so it must change nothing: 40002 stays
  // offline and keeps the name bob.
  Answer(99, {Item(40002, u"elsewhere", 1)});  // another user's answer
  Answer(kStranger, {});
  EXPECT_EQ(Rows(h), (std::vector<std::u16string>{u"amy", u"bob", u"zed", u"Aaron", u"bob"}));
  auto* list = static_cast<DuiLib::CListUI*>(Control(h, u"lst_its_friend"));
  EXPECT_EQ(list->GetItemAt(0)->GetKindCode(), CUserInfoDlg::kFriendRowKind);
  EXPECT_EQ(list->GetItemAt(0)->GetTag(), 40004u);
  // An offline row's head is grey.
  auto* offline = static_cast<DuiLib::CContainerUI*>(static_cast<DuiLib::CContainerUI*>(list->GetItemAt(3))->GetItemAt(0));
  EXPECT_NE(std::u16string(offline->GetItemAt(0)->GetBkImage()).find(u"gray='true'"), std::u16string::npos);
  // Held items are not asked for again.
  Notify(h, u"opt_user_info", u"click");
  Notify(h, u"opt_its_friend", u"click");
  // The log isn't cleared in this test, so a count still at 1 proves that the second visit to the
  // page sent nothing.
  EXPECT_EQ(m_requests.Named("GetUserFriends").size(), 1u);
  static_cast<DuiLib::COptionUI*>(Control(h, u"opt_its_friend"))->Selected(true, false);
  EXPECT_TRUE(Shot(h, "user-info-stranger-friends.png"));
}

// Whether to ask again depends on rows being held, not on an answer having arrived. Both users
// here are dropped as not ours, so the page holds nothing and the next visit sends a second
// request.
TEST_F(FriendsPageTest, AnAnswerWithoutOurFriendsLeavesThePageEmptyAndAsksAgain) {
  AddUser(kStranger, u"Owner");
  CUserInfoDlg* dlg = Open(kStranger);
  ASSERT_NE(dlg, nullptr);
  const HWND h = dlg->GetHWND();
  Notify(h, u"opt_its_friend", u"click");
  Answer(kStranger, {Item(50001, u"x", 1), Item(50002, u"y", 1)});
  Answer(kStranger, {});
  EXPECT_TRUE(Rows(h).empty());
  Notify(h, u"opt_user_info", u"click");
  Notify(h, u"opt_its_friend", u"click");
  EXPECT_EQ(m_requests.Named("GetUserFriends").size(), 2u);
}

TEST_F(FriendsPageTest, RowMenuOpensTheProfileOrTheRequest) {
  AddUser(kStranger, u"Owner");
  AddUser(40001, u"pal", true);
  CUserInfoDlg* dlg = Open(kStranger);
  ASSERT_NE(dlg, nullptr);
  const HWND h = dlg->GetHWND();
  Notify(h, u"opt_its_friend", u"click");
  ProtoValue item = Item(40001, u"pal", 1);
  item[u"strSign"] = u"from the answer";
  Answer(kStranger, {item});
  Answer(kStranger, {});
  auto* list = static_cast<DuiLib::CListUI*>(Control(h, u"lst_its_friend"));
  ASSERT_EQ(list->GetCount(), 1);
  // The menu command carries no row of its own, its last parameter being 0, so the row it acts on
  // has to be selected first.
  list->SelectItem(0, false, false);
  SendMessageW(h, WM_USERINFO_MENU_CMD, CUserInfoDlg::kMenuViewProfile, 0);
  CUserInfoDlg* pal = CCommonDlgMgr::Instance().GetUserInfoDlg(40001);
  ASSERT_NE(pal, nullptr);
  EXPECT_NE(dynamic_cast<CUserInfoExDlg*>(pal), nullptr);
  // The sign sent with the friends answer ends up in our own stored record of the friend,
  // replacing what was there.
  EXPECT_EQ(CIMDataMgr::Instance().GetUserInfo(40001)->strSign, u"from the answer");
}

TEST_F(UserInfoDlgTest, AddFriendButtonOpensTheRequestWithTheOriginAndGroup) {
  AddUser(kStranger, u"Wanderer");
  group_info& g = CIMDataMgr::Instance().UpsertGroup(20009);
  g.strGrpName = u"Raiders";
  CUserInfoDlg* dlg = Open(kStranger);
  ASSERT_NE(dlg, nullptr);
  // Origin and group have to be set before the click, as the request window takes them over when
  // it opens. Just the group number is passed; the name Raiders comes from the stored group
  // record.
  dlg->SetOrigin(CApplyCommonDlg::ORIGIN_GROUP_MEMBERS);
  dlg->SetGroupInfo(20009);
  Notify(dlg->GetHWND(), u"btn_add_friend", u"click");
  HWND apply = FindWindowW(u"zevorovere", u"添加好友");
  ASSERT_TRUE(apply);
  auto* req = dynamic_cast<CApplyCommonDlg*>(DuiLib::CWindowWnd::FromHandle(apply));
  ASSERT_NE(req, nullptr);
  EXPECT_EQ(req->GetOrigin(), CApplyCommonDlg::ORIGIN_GROUP_MEMBERS);
  EXPECT_EQ(static_cast<std::uint32_t>(req->GetRecord()[u"ui32GrpId"]), 20009u);
  EXPECT_EQ(req->GetRecord()[u"strGrpName"].string(), u"Raiders");
}

// A change event counts only for the user it names: the one for 99 leaves the old title standing
// although the stored name has already changed. Removal closes the window, which is waited for
// because it needn't be finished when the event call returns.
TEST_F(UserInfoDlgTest, RefreshEventsAndRemovalAct) {
  AddUser(kStranger, u"Before");
  CUserInfoDlg* dlg = Open(kStranger);
  ASSERT_NE(dlg, nullptr);
  const HWND h = dlg->GetHWND();
  CIMDataMgr::Instance().GetUserInfo(kStranger)->strNick = u"After";
  IMMain::Instance().IMEventProcess(IMEVT_USER_INFO_CHANGED, 0, 99, ProtoValue());
  Drain();
  EXPECT_EQ(Text(h, u"redit_title_name"), u"Before ");
  IMMain::Instance().IMEventProcess(IMEVT_USER_INFO_CHANGED, 0, kStranger, ProtoValue());
  Drain();
  EXPECT_EQ(Text(h, u"redit_title_name"), u"After ");
  IMMain::Instance().IMEventProcess(IMEVT_FRIEND_REMOVED, 0, kStranger, ProtoValue());
  EXPECT_TRUE(dialogstest::WaitFor([h] { return !IsWindow(h); }));
}

TEST_F(UserInfoDlgTest, ShowsTheViewedUsersSkinUnlessOwnSkinIsChosen) {
  AddUser(kStranger, u"Skinned");
  CIMDataMgr::Instance().SetUserSkin(kStranger, 2);
  CUserInfoDlg* dlg = Open(kStranger);
  ASSERT_NE(dlg, nullptr);
  EXPECT_EQ(dlg->GetSkinId(), 2);
  // From here up to the reset there are only EXPECT checks, so a failure can't skip the line that
  // restores this shared setting for later tests.
  CIMSysCfgMgr::Instance().SetValue(SYSCFG_USE_SELF_SKIN, ProtoValue(1u), false);
  // Changing the setting doesn't by itself tell the window; this message makes it choose again,
  // going from the viewed user's skin 2 to our own, 1.
  SendMessageW(dlg->GetHWND(), WM_SKIN_CHANGED, 0, 0);
  EXPECT_EQ(dlg->GetSkinId(), 1);
  CIMSysCfgMgr::Instance().SetValue(SYSCFG_USE_SELF_SKIN, ProtoValue(0u), false);
}

}  // namespace

namespace {

// The same button does two things: for a stranger or a friend it shows the head picture at the
// window's own head path, and for ourselves it opens the chooser, with kind kSelf and owner number
// 0.
TEST_F(UserInfoDlgTest, HeadClickShowsOthersHeadsAndLetsTheOwnOneBeChosen) {
  AddUser(kStranger, u"Stranger");
  AddUser(kFriend, u"Pal", true);
  CCommonDlgMgr::Tables& t = CCommonDlgMgr::Instance().TablesForTesting();
  for (std::uint32_t uid : {kStranger, kFriend}) {
    SCOPED_TRACE(uid);
    CUserInfoDlg* dlg = Open(uid);
    ASSERT_NE(dlg, nullptr);
    Notify(dlg->GetHWND(), u"btn_user_icon", u"click");
    ASSERT_NE(t.pIMImageHelper, nullptr);
    EXPECT_EQ(t.pIMImageHelper->GetPath(), dlg->GetHeadPath());
    EXPECT_FALSE(dlg->GetHeadPath().empty());
  }
  CUserInfoDlg* own = Open(kSelf);
  ASSERT_NE(own, nullptr);
  Notify(own->GetHWND(), u"btn_user_icon", u"click");
  ASSERT_NE(t.pChooseUserHeadDlg, nullptr);
  EXPECT_EQ(t.pChooseUserHeadDlg->GetKind(), CChooseUserHeadDlg::kSelf);
  EXPECT_EQ(t.pChooseUserHeadDlg->GetOwnerId(), 0u);
}

}  // namespace
