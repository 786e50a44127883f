#include "UI/FriendList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "KitTestSupport.h"
#include "ListTestEnv.h"
#include "MessraTestEnv.h"
#include "UI/FriendElement.h"
#include "UI/ListKinds.h"
#include "messra/IMSysCfgMgr.h"
#include "platform/Message.h"

using namespace DuiLib;
using clienttest::SeedFriend;
using clienttest::UserSeed;

namespace {

class FriendListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clienttest::ResetData();
    friends.SetListControl(panel.list());
    panel.pm().AddNotifier(&friends);
  }
  void TearDown() override {
    friends.StopAllShakes();
    panel.pm().RemoveNotifier(&friends);
  }
  void Add(const UserSeed& seed) {
    SeedFriend(seed);
    friends.UpdateFriend(seed.category, seed.uid);
  }
  // The shown rows top to bottom: "S0"/"S1" star headers, "L<letter>", or the uid.
  std::vector<std::string> Shown() {
    std::vector<std::string> out;
    for (int i = 0; i < panel.list()->GetCount(); ++i) {
      CControlUI* row = panel.list()->GetItemAt(i);
      if (!row->IsVisible()) continue;
      if (std::uint32_t uid = friends.GetItemUid(row)) {
        out.push_back(std::to_string(uid));
      } else if (dynamic_cast<CFriendKindElement*>(row)) {
        out.push_back(row == friends.StarHeader(0) ? "S0" : "S1");
      } else if (auto* letter = dynamic_cast<CLetterElement*>(row)) {
        out.push_back("L" + letter->Label()->GetText().ToUtf8());
      }
    }
    return out;
  }
  void SetFlags(int flags) {
    friends.SetViewFlags(flags);
    friends.RefreshAll();
    friends.Sort();
  }

  clienttest::ListPanel panel;
  CFriendList friends;
};

TEST_F(FriendListTest, SortsByStarLetterCategoryPresenceNameAndUid) {
  // Close friend, letters, a digit, Chinese, a tie on name, offline, category 2.
  const UserSeed seeds[] = {
      {20001, u"Zed", 1, 1},      {20002, u"bob"},        {20003, u"Amy", 0},
      {20004, u"alice"},          {20005, u"9lives"},     {20006, u"张伟"},
      {20007, u"alice"},          {20008, u"Carl", 1, 0, 2},
  };
  for (const UserSeed& s : seeds) Add(s);
  struct Case {
    int flags;
    std::vector<std::string> order;
  } cases[] = {
      // Letters: '#' after 'Z'; within a letter online first, equal names by uid.
      {0x11, {"S0", "20001", "S1", "LA", "20004", "20007", "20003", "LB", "20002", "LC", "20008", "LZ", "20006",
              "L#", "20005"}},
      // No letters: category, then online first, then pinyin order (digits, Chinese, Latin), then uid.
      {0x01, {"S0", "20001", "S1", "20005", "20006", "20004", "20007", "20002", "20003", "20008"}},
  };
  for (const Case& c : cases) {
    SetFlags(c.flags);
    EXPECT_EQ(Shown(), c.order) << "flags " << c.flags;
  }
}

TEST_F(FriendListTest, SortKeepsUpWithPresenceAndNamesChangedSinceTheLastSort) {
  for (const UserSeed& s : {UserSeed{20001, u"amy"}, UserSeed{20002, u"Bob"}, UserSeed{20003, u"bob"},
                            UserSeed{20004, u"张伟"}, UserSeed{20005, u"Zoe", 0}})
    Add(s);
  SetFlags(0x01);
  EXPECT_EQ(Shown(), (std::vector<std::string>{"S1", "20004", "20001", "20003", "20002", "20005"}));
  // Presence changes in the IM library's data reach the order at the next sort, rows untouched.
  CIMDataMgr::Instance().GetUserInfo(20001)->ui8State = 0;
  CIMDataMgr::Instance().GetUserInfo(20005)->ui8State = 1;
  // A rename reaches it through the row's update.
  CIMDataMgr::Instance().GetUserInfo(20004)->strNick = u"Abe";
  friends.UpdateFriend(1, 20004);
  friends.Sort();
  const std::vector<std::string> sorted = Shown();
  EXPECT_EQ(sorted, (std::vector<std::string>{"S1", "20004", "20003", "20002", "20005", "20001"}));
  // The order is CompareItems' own.
  std::vector<CControlUI*> rows;
  for (int i = 0; i < panel.list()->GetCount(); ++i) rows.push_back(panel.list()->GetItemAt(i));
  std::sort(rows.begin(), rows.end(), [](CControlUI* x, CControlUI* y) {
    return CFriendList::CompareItems(reinterpret_cast<UINT_PTR>(x), reinterpret_cast<UINT_PTR>(y), 0x01) < 0;
  });
  for (int i = 0; i < panel.list()->GetCount(); ++i) EXPECT_EQ(rows[i], panel.list()->GetItemAt(i)) << i;
}

// Sort sets the order from keys of its own; it must be CompareItems' order
// exactly, here on names that tie in their first key units or whole (also
// beyond the first 24 bytes the sort compares in place), mixed presence, star
// marks and categories, users of the IM library that the list does not
// show among them, and again with a row in the control that is not the friend list's
// (the comparison of rows then sorts).
TEST_F(FriendListTest, SortIsCompareItemsOrderWithAndWithoutForeignRows) {
  const char16_t* names[] = {u"al",       u"Al",        u"al",       u"alice",     u"AL", u"a",   u"",
                             u"张伟",     u"张",        u"张伟伟",   u"9",         u"99", u"#x",  u"b",
                             u"B",        u"Zed",       u"zed",      u"王",        u"张伟伟伟b",
                             u"张伟伟伟", u"张伟伟伟B", u"张伟伟伟a", u"abcdefghijklmnopqrstuvwxyz",
                             u"abcdefghijklmnopqrstuvwxyZ"};
  std::uint32_t uid = 20100;
  for (const char16_t* name : names) {
    SeedFriend({uid++, u"not on the list", 0});
    for (int variant = 0; variant < 3; ++variant, ++uid) {
      Add({uid, name, static_cast<std::uint8_t>(variant == 1 ? 0 : 1), static_cast<std::uint16_t>(variant == 2),
           variant == 2 && uid % 2 ? 2u : 1u});
    }
  }
  auto expectCompareOrder = [&](int flags) {
    std::vector<CControlUI*> rows;
    for (int i = 0; i < panel.list()->GetCount(); ++i) rows.push_back(panel.list()->GetItemAt(i));
    std::stable_sort(rows.begin(), rows.end(), [flags](CControlUI* x, CControlUI* y) {
      return CFriendList::CompareItems(reinterpret_cast<UINT_PTR>(x), reinterpret_cast<UINT_PTR>(y), flags) < 0;
    });
    for (int i = 0; i < panel.list()->GetCount(); ++i) {
      ASSERT_EQ(rows[i], panel.list()->GetItemAt(i)) << "flags " << flags << " row " << i;
      ASSERT_EQ(panel.list()->GetItemIndex(rows[i]), i);
    }
  };
  for (int flags : {0x11, 0x01, 0x111}) {
    SetFlags(flags);
    expectCompareOrder(flags);
  }
  // Presence changed since: the next sort takes it.
  CIMDataMgr::Instance().GetUserInfo(20100)->ui8State = 0;
  CIMDataMgr::Instance().GetUserInfo(20101)->ui8State = 1;
  friends.Sort();
  expectCompareOrder(0x111);

  CExpandNode* foreign = panel.list()->AddNode(nullptr, nullptr, new CListContainerElementUI);
  ASSERT_NE(foreign, nullptr);
  for (int flags : {0x11, 0x01}) {
    SetFlags(flags);
    expectCompareOrder(flags);
  }
  EXPECT_EQ(panel.list()->GetItemAt(0), foreign->GetRow());
}

TEST_F(FriendListTest, CompareItemsIsTotalAndPutsRowsWithoutRecordFirst) {
  Add({20010, u"same"});
  Add({20011, u"same"});
  CControlUI* a = friends.FindRow(20010);
  CControlUI* b = friends.FindRow(20011);
  CListContainerElementUI stray;
  auto cmp = [](CControlUI* x, CControlUI* y) {
    return CFriendList::CompareItems(reinterpret_cast<UINT_PTR>(x), reinterpret_cast<UINT_PTR>(y), 1);
  };
  EXPECT_EQ(cmp(a, a), 0);
  EXPECT_EQ(cmp(a, b), -1);
  EXPECT_EQ(cmp(b, a), 1);
  EXPECT_EQ(cmp(&stray, a), -1);
  EXPECT_EQ(cmp(a, &stray), 1);
}

TEST_F(FriendListTest, HeadersHideAndReturnWithLetterAndOfflineSwitches) {
  Add({20001, u"Zed", 1, 1});
  Add({20002, u"bob"});
  Add({20003, u"Amy", 0});
  SetFlags(0x111);
  EXPECT_EQ(Shown(), (std::vector<std::string>{"S0", "20001", "S1", "LB", "20002"}));

  // The last visible close friend goes offline: its header goes with it, and comes back.
  CIMDataMgr::Instance().GetUserInfo(20001)->ui8State = 0;
  friends.UpdateFriend(1, 20001);
  friends.Sort();
  EXPECT_EQ(Shown(), (std::vector<std::string>{"S1", "LB", "20002"}));
  CIMDataMgr::Instance().GetUserInfo(20001)->ui8State = 2;
  friends.UpdateFriend(1, 20001);
  friends.Sort();
  EXPECT_EQ(Shown(), (std::vector<std::string>{"S0", "20001", "S1", "LB", "20002"}));

  // Letters off hides every letter header; offline friends return without the hide bit.
  SetFlags(0x001);
  EXPECT_EQ(Shown(), (std::vector<std::string>{"S0", "20001", "S1", "20002", "20003"}));
  SetFlags(0x011);
  EXPECT_EQ(Shown(), (std::vector<std::string>{"S0", "20001", "S1", "LA", "20003", "LB", "20002"}));
}

TEST_F(FriendListTest, HeadersFollowRenamesStarMarksAndRemovals) {
  SetFlags(0x11);
  Add({20002, u"bob"});
  Add({20003, u"ben"});
  // Renaming the only "A" friend moves it under "C" and drops "A".
  Add({20004, u"al"});
  ASSERT_NE(friends.LetterHeader(u'A'), nullptr);
  CIMDataMgr::Instance().GetUserInfo(20004)->strRemark = u"cy";
  friends.UpdateFriend(1, 20004);
  EXPECT_EQ(friends.LetterHeader(u'A'), nullptr);
  ASSERT_NE(friends.LetterHeader(u'C'), nullptr);
  // A star mark leaves no letter behind; close friends have no letter header.
  CIMDataMgr::Instance().GetUserInfo(20004)->ui16Flag = 1;
  friends.UpdateFriend(1, 20004);
  friends.Sort();
  EXPECT_EQ(friends.LetterHeader(u'C'), nullptr);
  EXPECT_EQ(Shown(), (std::vector<std::string>{"S0", "20004", "S1", "LB", "20003", "20002"}));
  // Removing the last close friend drops its header; one "B" friend keeps "B".
  friends.RemoveFriend(20004);
  friends.RemoveFriend(20003);
  EXPECT_EQ(friends.StarHeader(0), nullptr);
  EXPECT_EQ(Shown(), (std::vector<std::string>{"S1", "LB", "20002"}));
  friends.RemoveFriend(99999);  // unknown: ignored
}

TEST_F(FriendListTest, LeavesOutSelfUnknownUsersAndCategoriesWithoutRecord) {
  clienttest::ResetData(20001);
  SeedFriend({20001, u"me"});
  friends.UpdateFriend(1, 20001);
  friends.UpdateFriend(1, 424242);
  SeedFriend({20002, u"nocat", 1, 0, 7});
  CIMDataMgr::Instance().RemoveFriendType(7);
  friends.UpdateFriend(7, 20002);
  EXPECT_EQ(friends.FindFriend(20001), nullptr);
  EXPECT_EQ(friends.FindFriend(424242), nullptr);
  // The record exists without a row.
  ASSERT_NE(friends.FindFriend(20002), nullptr);
  EXPECT_EQ(friends.FindRow(20002), nullptr);
  EXPECT_FALSE(friends.HasCategory(7));
  // Without a list control nothing happens.
  CFriendList detached;
  detached.UpdateFriend(1, 20002);
  detached.Sort();
  detached.UpdateCounts();
  EXPECT_EQ(detached.FindFriend(20002), nullptr);
}

TEST_F(FriendListTest, CaptionsCountFlagOneNotTheRowsStarTest) {
  Add({20001, u"close on", 1, 1});
  Add({20002, u"close off", 0, 1});
  Add({20003, u"other on", 1, 0});
  // Flag 2 puts the row among close friends, yet it counts as another friend.
  Add({20004, u"flag two", 1, 2});
  friends.UpdateCounts();
  EXPECT_EQ(static_cast<CFriendKindElement*>(friends.StarHeader(0))->Label()->GetText(), u"亲密好友(1/2)");
  EXPECT_EQ(static_cast<CFriendKindElement*>(friends.StarHeader(1))->Label()->GetText(), u"Mivora好友(2/2)");
  EXPECT_EQ(friends.FindFriend(20004)->starGroup, 0);
}

TEST_F(FriendListTest, BadgeIsCappedAndGivesWayToTheIgnoreButtonOnHover) {
  Add({20001, u"bob"});
  CFriendElement* row = friends.FindRow(20001);
  struct Case {
    int count;
    bool hover;
    bool badge;
    const char16_t* text;
  } cases[] = {{0, false, false, u""}, {5, false, true, u"5"}, {150, false, true, u"99"}, {150, true, false, u""}};
  // A layout's parts read as shown only while that layout is the shown one.
  for (int flags : {1, 0}) {
    row->SetViewMode(flags);
    CControlUI* badge = flags ? row->LargeBadgeBox() : row->CompactBadgeBox();
    CControlUI* ignore = flags ? row->LargeIgnore() : row->CompactIgnore();
    CLabelUI* text = flags ? row->LargeBadge() : row->CompactBadge();
    for (const Case& c : cases) {
      row->SetUnread(c.count);
      row->SetHover(c.hover);
      EXPECT_EQ(badge->IsVisible(), c.badge) << c.count << " flags " << flags;
      EXPECT_EQ(ignore->IsVisible(), c.hover) << c.count << " flags " << flags;
      if (c.badge) {
        EXPECT_EQ(text->GetText(), c.text);
      }
    }
  }
  // The large button names itself under its icon; the compact one, too small
  // for both, in its tooltip.
  EXPECT_EQ(row->LargeIgnore()->GetText(), u"忽略");
  EXPECT_EQ(row->CompactIgnore()->GetText(), u"");
  EXPECT_EQ(row->CompactIgnore()->GetToolTip(), u"忽略");
  row->SetViewMode(1);
  row->SetHover(false);
  EXPECT_TRUE(row->LargeBadgeBox()->IsVisible());
  EXPECT_EQ(row->LargeIgnore()->GetKindCode(), kKindFriendIgnore);
  EXPECT_EQ(row->LargeIgnore()->GetTag(), reinterpret_cast<UINT_PTR>(row));
  friends.ClearAllUnread();
  EXPECT_FALSE(row->LargeBadgeBox()->IsVisible());
}

// Rows of a long list are built as they come into sight: a row scrolled to
// must show its name and head and answer the pointer (the friend card) as the
// first ones do, before anything is painted.
TEST_F(FriendListTest, RowsScrolledIntoSightShowNameHeadAndCardTargetAsTheFirstOnesDo) {
  constexpr int kCount = 40;
  auto nick = [](int i) { return u"friend" + CDuiString::FromUtf8(std::to_string(100 + i)).Str(); };
  for (int i = 0; i < kCount; ++i) {
    const std::u16string name = nick(i);
    Add({static_cast<std::uint32_t>(30000 + i), name.c_str()});
  }
  friends.Sort();
  struct Seen {
    std::u16string name;
    int headKind = 0;
    UINT_PTR headTag = 0;
    std::u16string headImage;
  };
  // What the pointer finds over the row's head and name in the large layout.
  auto seen = [&](std::uint32_t uid) {
    panel.Layout();
    const RECT pos = friends.FindRow(uid)->GetPos();
    const int middle = (pos.top + pos.bottom) / 2;
    Seen out;
    if (auto* label = dynamic_cast<CLabelUI*>(panel.pm().FindControl(POINT{pos.left + 90, pos.top + 12})))
      out.name = label->GetText().GetData();
    if (CControlUI* head = panel.pm().FindControl(POINT{pos.left + 30, middle})) {
      out.headKind = head->GetKindCode();
      out.headTag = head->GetTag();
      out.headImage = head->GetBkImage();
    }
    return out;
  };
  const Seen first = seen(30000);
  panel.list()->EndDown();
  const Seen last = seen(30000 + kCount - 1);
  for (const auto& [row, uid, index] : {std::tuple{first, 30000u, 0}, std::tuple{last, 30000u + kCount - 1, kCount - 1}}) {
    EXPECT_EQ(row.name, nick(index)) << uid;
    EXPECT_EQ(row.headKind, kKindFriendHead) << uid;
    EXPECT_EQ(row.headTag, uid);
    EXPECT_FALSE(row.headImage.empty()) << uid;
  }
  EXPECT_EQ(last.headImage, first.headImage);
  panel.Shot("friend_list_scrolled_to_end.png");
}

TEST_F(FriendListTest, CompactRowOpensWhenSelected) {
  SetFlags(0);
  Add({20001, u"bob"});
  Add({20002, u"carl"});
  panel.Layout();
  CFriendElement* row = friends.FindRow(20001);
  EXPECT_FALSE(row->IsLargeShown());
  EXPECT_EQ(row->GetFixedHeight(), 28);
  panel.list()->SelectItem(panel.list()->GetItemIndex(row), false, false);
  EXPECT_TRUE(row->IsLargeShown());
  EXPECT_EQ(row->GetFixedHeight(), 52);
  panel.list()->SelectItem(panel.list()->GetItemIndex(friends.FindRow(20002)), false, false);
  EXPECT_FALSE(row->IsLargeShown());
}

TEST_F(FriendListTest, HeadAndOverlayFollowShakeStatePresenceAndOffline) {
  struct Case {
    int state;
    std::uint8_t presence;
    const char16_t* largeDest;
    const char16_t* largeOverlay;  // empty: none
    const char16_t* compactOverlay;
    bool gray;
  } cases[] = {
      {0, 6, u"dest='10,6,50,46'", u"file='loginstatusimage/status_gaming.png' dest='34,30,50,46'",
       u"file='loginstatusimage/status_gaming.png' dest='18,12,30,24'", false},
      {1, 2, u"dest='8,8,48,48'", u"file='loginstatusimage/status_leave.png' dest='32,32,48,48'",
       u"file='loginstatusimage/status_leave.png' dest='16,14,28,26'", false},
      {2, 3, u"dest='12,8,52,48'", u"file='loginstatusimage/status_busy_max.png' dest='36,32,52,48'",
       u"file='loginstatusimage/status_busy_min.png' dest='20,14,32,26'", false},
      {0, 1, u"dest='10,6,50,46'", u"", u"", false},
      {0, 0, u"dest='10,6,50,46'", u"", u"", true},
  };
  for (const Case& c : cases) {
    Add({20001, u"bob", c.presence});
    CFriendElement* row = friends.FindRow(20001);
    row->SetHeadImages(c.state);
    const std::u16string large = row->LargeHead()->GetBkImage();
    EXPECT_NE(large.find(c.largeDest), std::u16string::npos) << CDuiString(large).ToUtf8();
    EXPECT_NE(large.find(u"roundcorner='6,6'"), std::u16string::npos);
    EXPECT_EQ(large.find(u" gray='true'") != std::u16string::npos, c.gray);
    EXPECT_EQ(std::u16string(row->LargeHead()->GetForeImage()), c.largeOverlay);
    EXPECT_EQ(std::u16string(row->CompactHead()->GetForeImage()), c.compactOverlay);
  }
  // A custom head whose path would end the quoted value is replaced by the built-in one.
  user_info* user = CIMDataMgr::Instance().GetUserInfo(20001);
  user->strIconFile = u"x' gray='true";
  friends.UpdateFriend(1, 20001);
  const std::u16string image = friends.FindRow(20001)->LargeHead()->GetBkImage();
  EXPECT_EQ(image.find(u"x'"), std::u16string::npos);
}

// The shake ticks reuse the head file found when the row was last refreshed:
// a head changed mid-shake must show in the frames after it.
TEST_F(FriendListTest, AHeadChangedWhileShakingShakesTheNewPicture) {
  Add({20001, u"bob"});
  CIMDataMgr::Instance().GetUserInfo(20001)->ui16IconId = 257;
  friends.UpdateFriend(1, 20001);
  CFriendElement* row = friends.FindRow(20001);
  auto head = [&] { return std::u16string(row->LargeHead()->GetBkImage()); };
  auto nextTick = [&] {
    const int before = friends.ShakeStateForTesting();
    return kittest::WaitFor([&] { return friends.ShakeStateForTesting() != before; }, 5000);
  };
  friends.StartShake(20001);
  ASSERT_TRUE(nextTick());
  EXPECT_NE(head().find(u"257_40.png"), std::u16string::npos) << CDuiString(head()).ToUtf8();

  CIMDataMgr::Instance().GetUserInfo(20001)->ui16IconId = 258;
  friends.UpdateFriend(1, 20001);
  std::vector<std::u16string> frames;
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(nextTick());
    frames.push_back(head());
  }
  for (const std::u16string& frame : frames)
    EXPECT_NE(frame.find(u"258_40.png"), std::u16string::npos) << CDuiString(frame).ToUtf8();
  // Still shaking: the frames are not all at rest.
  EXPECT_TRUE(std::any_of(frames.begin(), frames.end(),
                          [](const std::u16string& f) { return f.find(u"10,6,50,46") == std::u16string::npos; }));
  EXPECT_NE(std::u16string(row->CompactHead()->GetBkImage()).find(u"258_20.png"), std::u16string::npos);
}

TEST_F(FriendListTest, GameIconNamesTheGameElseTheDevice) {
  Add({20001, u"gamer", 6, 0, 1, u"", 1});
  Add({20002, u"phone", 1, 0, 1, u"", 0, 2});
  Add({20003, u"pc", 1});
  Add({20004, u"gone", 0});
  EXPECT_EQ(friends.FindRow(20001)->LargeGameIcon()->GetToolTip(), u"《星海纪元》游戏中");
  EXPECT_NE(std::u16string(friends.FindRow(20001)->LargeGameIcon()->GetBkImage()).find(u"dest='2,8,20,26'"),
            std::u16string::npos);
  EXPECT_EQ(friends.FindRow(20002)->LargeGameIcon()->GetToolTip(), u"移动端在线");
  EXPECT_NE(std::u16string(friends.FindRow(20002)->CompactGameIcon()->GetBkImage()).find(u"main/platform_phone.png"),
            std::u16string::npos);
  EXPECT_EQ(friends.FindRow(20003)->LargeGameIcon()->GetToolTip(), u"电脑在线");
  EXPECT_FALSE(friends.FindRow(20004)->LargeGameIcon()->IsVisible());
}

TEST_F(FriendListTest, ShakeRunsZeroTwoZeroOneAndStopsItsTimerWithTheLastFriend) {
  Add({20001, u"bob"});
  Add({20002, u"amy"});
  CFriendElement* row = friends.FindRow(20001);
  std::vector<std::u16string> dests;
  friends.StartShake(20001);
  friends.StartShake(20002);
  ASSERT_EQ(panel.pm().GetLiveTimersForTesting().size(), 1u);
  const char16_t* rests[] = {u"10,6,50,46", u"12,8,52,48", u"10,6,50,46", u"8,8,48,48", u"10,6,50,46"};
  for (const char16_t* want : rests) {
    const int before = friends.ShakeStateForTesting();
    ASSERT_TRUE(kittest::WaitFor([&] { return friends.ShakeStateForTesting() != before; }, 5000));
    EXPECT_NE(std::u16string(row->LargeHead()->GetBkImage()).find(want), std::u16string::npos);
  }
  friends.StopShake(20001);
  EXPECT_NE(std::u16string(row->LargeHead()->GetBkImage()).find(u"10,6,50,46"), std::u16string::npos);
  EXPECT_EQ(panel.pm().GetLiveTimersForTesting().size(), 1u);
  friends.StopShake(20002);
  EXPECT_TRUE(panel.pm().GetLiveTimersForTesting().empty());
}

// Hidden, nobody sees a head shake, so its timer sleeps; shown again, the row
// shows the step an unbroken shake would show, and the steps go on in the
// rhythm they had.
TEST_F(FriendListTest, AHiddenWindowsShakeSleepsAndResumesInStep) {
  Add({20001, u"bob"});
  CFriendElement* row = friends.FindRow(20001);
  platform::TestTickClock clock;
  // The state the row shows: where its large head is drawn.
  auto shown = [&] {
    const std::u16string image = row->LargeHead()->GetBkImage();
    const char16_t* dests[] = {u"10,6,50,46", u"8,8,48,48", u"12,8,52,48"};
    for (int state = 0; state < 3; ++state)
      if (image.find(dests[state]) != std::u16string::npos) return state;
    return -1;
  };
  // What an unbroken shake shows after its n-th step.
  auto expected = [](int steps) {
    listcommon::ShakePhase phase;
    for (int i = 1; i < steps; ++i) phase.Advance();
    return phase.Current();
  };
  auto runTo = [&](ULONGLONG at) {
    while (clock.Now() < at) {
      clock.Advance(1);
      platform::DispatchPendingMessages();
    }
  };

  const ULONGLONG start = clock.Now();
  friends.StartShake(20001);
  runTo(start + 750);
  EXPECT_EQ(shown(), expected(3));
  friends.OnWindowShown(false);
  EXPECT_FALSE(friends.IsShakeAwakeForTesting());
  EXPECT_TRUE(panel.pm().GetLiveTimersForTesting().empty());
  runTo(start + 2130);  // steps 4 to 8 pass unseen
  EXPECT_EQ(shown(), expected(3));

  friends.OnWindowShown(true);
  EXPECT_TRUE(friends.IsShakeAwakeForTesting());
  EXPECT_EQ(shown(), expected(8));
  runTo(start + 2249);
  EXPECT_EQ(shown(), expected(8));
  for (int step = 9; step <= 12; ++step) {
    runTo(start + 250 * step);
    EXPECT_EQ(shown(), expected(step)) << step;
  }

  // Hidden before the first step: shown after it, the first step is there.
  friends.StopShake(20001);
  friends.OnWindowShown(false);
  const ULONGLONG again = clock.Now();
  friends.StartShake(20001);
  EXPECT_TRUE(panel.pm().GetLiveTimersForTesting().empty());
  runTo(again + 300);
  friends.OnWindowShown(true);
  runTo(again + 499);
  EXPECT_EQ(friends.ShakeStateForTesting(), [] {
    listcommon::ShakePhase phase;
    for (int i = 0; i < 13; ++i) phase.Advance();
    return phase.Current();
  }());
}

// The main window's skin makes its default text white; the headers must still draw their captions.
TEST_F(FriendListTest, HeaderCaptionsKeepTheirOwnColourUnderAWhiteDefaultText) {
  Add({20001, u"Zed", 1, 1});
  Add({20002, u"bob"});
  SetFlags(0x11);
  friends.UpdateCounts();
  panel.pm().SetDefaultFontColor(0xFFFFFFFF);
  panel.Layout();
  const QImage img = panel.Shot("friend-list-white-default-text.png");
  const struct {
    const char* name;
    CLabelUI* label;
    int iconWidth;  // the caption's own colour is looked for past the icon
    QRgb colour;
  } kCases[] = {
      {"close friends", static_cast<CFriendKindElement*>(friends.StarHeader(0))->Label(), 16, 0xFF333333},
      {"other friends", static_cast<CFriendKindElement*>(friends.StarHeader(1))->Label(), 16, 0xFF333333},
      {"letter B", static_cast<CLetterElement*>(friends.LetterHeader(u'B'))->Label(), 0, 0xFF777777},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const RECT r = c.label->GetPos();
    int inked = 0;
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left + c.iconWidth; x < r.right; ++x) inked += img.pixel(x, y) == c.colour;
    EXPECT_GT(inked, 0);
  }
}

TEST_F(FriendListTest, ShotsOfLargeCompactLettersBadgeHoverOfflineAndGame) {
  SeedFriend({20001, u"Zed", 1, 1, 1, u"always here"});
  const UserSeed seeds[] = {
      {20001, u"Zed", 1, 1, 1, u"always here"},
      {20002, u"bob", 6, 0, 1, u"raiding tonight", 1},
      {20003, u"Amy", 0, 0, 1, u"away for a while"},
      {20004, u"alice", 2, 0, 1, u"brb"},
      {20005, u"9lives", 3, 0, 1, u"busy", 0, 2},
      {20006, u"张伟", 1, 0, 1, u"你好"},
      {20007, u"小林", 1, 0, 1, u""},
  };
  for (const UserSeed& s : seeds) Add(s);
  SetFlags(0x01);
  friends.UpdateCounts();
  friends.FindRow(20004)->SetUnread(150);
  friends.FindRow(20002)->SetUnread(3);
  friends.FindRow(20006)->SetHover(true);
  panel.Layout();
  QImage large = panel.Shot("friend-list-large.png");
  EXPECT_FALSE(large.isNull());
  // A name without signature under it sits lower in its row than one with.
  auto nameBottom = [&](std::uint32_t uid) {
    CFriendElement* row = friends.FindRow(uid);
    return row->LargeName()->GetPos().bottom - row->GetPos().top;
  };
  EXPECT_GT(nameBottom(20007), nameBottom(20006));
  SetFlags(0x10);
  panel.Layout();
  panel.Shot("friend-list-compact-letters.png");
  SetFlags(0x111);
  panel.Layout();
  panel.Shot("friend-list-hide-offline.png");
}

// The friends come from the private server: alice's roster holds bob in her "Team" category.
class FriendListServerTest : public messratest::ServerSuite {};

TEST_F(FriendListServerTest, FillsFromTheLibrarysRosterAfterLogin) {
  clienttest::ResetData(0);
  MessraSession::Options options;
  options.caFile = server().caFile();
  MessraSession session(options, CIMDataMgr::Instance(), CIMSysCfgMgr::Instance());
  ASSERT_TRUE(session.Main().LoginMd5(messratest::W(server().url()), 1, u"alice",
                                      messratest::W(messra_server::World::Digest("alice-pw")), 0, u""));
  CIMDataMgr& data = CIMDataMgr::Instance();
  ASSERT_TRUE(messratest::WaitUntil([&] { return data.m_bOnline && data.FriendTypeWithIn(10002); }));

  clienttest::ListPanel panel;
  CFriendList friends;
  friends.SetListControl(panel.list());
  for (std::uint32_t uid : data.Friends()) {
    const friend_type_info* type = data.FriendTypeWithIn(uid);
    friends.UpdateFriend(type ? type->ui32FgId : 0, uid);
  }
  friends.Sort();
  friends.UpdateCounts();
  CFriendElement* bob = friends.FindRow(10002);
  ASSERT_NE(bob, nullptr);
  EXPECT_EQ(bob->LargeName()->GetText(), u"Bob");
  EXPECT_TRUE(friends.HasCategory(102));
  EXPECT_EQ(static_cast<CFriendKindElement*>(friends.StarHeader(1))->Label()->GetText(), u"Mivora好友(0/1)");
  session.Main().Logout(3);
  messratest::WaitUntil([&] { return !data.m_bConnected; }, 5000);
  friends.SetListControl(nullptr);
}

}  // namespace
