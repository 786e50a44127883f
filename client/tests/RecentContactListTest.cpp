/*
 * Drives a CRecentContactList on a plain list control inside a test panel and checks its results
 * in three places: the visible rows, the entries and ordered keys held by the list, and the
 * records a probe reads back from the contact database. Contacts go in through UpdateContact, are
 * then pinned, deleted, marked unread or shaken, and the rows are read from top to bottom as short
 * strings. Friends, groups and the clock offset sit in the shared CIMDataMgr instance, so a test
 * has to seed them before the update that reads them.
 */
#include "UI/RecentContactList.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "ContactDbProbe.h"
#include "KitTestSupport.h"
#include "ListTestEnv.h"
#include "UI/ListKinds.h"
#include "UI/RecentContactElement.h"
#include "runtime/CommonUtils.h"

using namespace DuiLib;

namespace {

class RecentContactListTest : public ::testing::Test {
 protected:
  // ResetData comes first because the data manager outlives a single test. The new list is handed
  // to the panel's container, which owns it from then on, and the panel's own list is hidden so
  // that the two don't share the space.
  void SetUp() override {
    clienttest::ResetData(7);
    m_list = new CListUI;
    panel.list()->GetParent();
    // The recent tab holds a plain list.
    static_cast<CContainerUI*>(panel.list()->GetParent())->Add(m_list);
    panel.list()->SetVisible(false);
    recent.SetListControl(m_list);
    panel.pm().AddNotifier(&recent);
  }
  void TearDown() override {
    // A test that fails between StartShake and StopShake would leave a shake timer running, so
    // shakes end here while the rows still exist. The notifier is removed next, since the panel
    // outlives the list object and would keep a dangling pointer.
    recent.StopAllShakes();
    panel.pm().RemoveNotifier(&recent);
  }
  static ProtoValue Message(const char16_t* text, std::uint32_t time) {
    ProtoValue v;
    v[u"strMsg"] = text;
    v[u"ui32MsgTime"] = time;
    return v;
  }
  // The friend is seeded before the update so that its name and state are there when the row is
  // built. The last argument true lets the update create an entry; with false it creates none, as
  // RefreshOnlyTriggersCreateNothing shows.
  void Friend(std::uint32_t uid, std::uint32_t time, std::uint8_t state = 1) {
    clienttest::SeedFriend({uid, u"friend", state});
    recent.UpdateContact(uid, Message(u"hi", time), CONTACT_FRIEND, true, true);
  }
  // Rows top to bottom as "type:id".
  std::vector<std::string> Rows() {
    std::vector<std::string> out;
    for (int i = 0; i < m_list->GetCount(); ++i) {
      // The cast is unchecked: it holds as long as the list contains nothing but recent contact
      // rows.
      auto* row = static_cast<CRecentContactElement*>(m_list->GetItemAt(i));
      out.push_back(std::to_string(row->GetType()) + ":" + std::to_string(row->GetId()));
    }
    return out;
  }
  // Type and id together identify an entry, so Key(1, 101) is the friend 101.
  static std::uint64_t Key(int type, std::uint32_t id) { return CommonUtils::MakeBigInt(type, id); }

  // Members are destroyed in reverse order: the recent list goes first, while the database probe
  // and the panel with its rows still exist. Keep it declared last.
  clienttest::ListPanel panel;
  clienttest::ContactDbProbe db;
  CListUI* m_list = nullptr;  // owned by the panel
  CRecentContactList recent;
};

TEST_F(RecentContactListTest, EleventhContactEvictsTheBottomRowAlsoFromTheDatabase) {
  // Message times run from 1001 for friend 101 to 1010 for friend 110, so 101 is the oldest and
  // sorts to the bottom. It is the one to go when friend 200 arrives.
  for (std::uint32_t i = 1; i <= 10; ++i) Friend(100 + i, 1000 + i);
  recent.SortRows();
  ASSERT_EQ(m_list->GetCount(), 10);
  EXPECT_EQ(Rows().back(), "1:101");
  Friend(200, 5000);
  EXPECT_EQ(m_list->GetCount(), 10);
  EXPECT_EQ(recent.FindEntry(Key(1, 101)), nullptr);
  const std::vector<std::string> saved = db.Recent();
  EXPECT_EQ(saved.size(), 10u);
  EXPECT_EQ(std::count(saved.begin(), saved.end(), "1:101"), 0);
  EXPECT_EQ(std::count(saved.begin(), saved.end(), "1:200"), 1);
}

TEST_F(RecentContactListTest, WithTenPinnedEntriesThePinnedBottomRowGoes) {
  for (std::uint32_t i = 1; i <= 10; ++i) {
    Friend(100 + i, 1000 + i);
    // Moves the server clock on by ten seconds for each pin, from 10 to 100. Without it the pins
    // could fall in the same second and their order would not be determined.
    CIMDataMgr::Instance().SetServerTimeOffset(i * 10);
    recent.SetPinned(CONTACT_FRIEND, 100 + i, true);
  }
  // Pinned first by pin time: the first pinned is at the bottom.
  EXPECT_EQ(Rows().front(), "1:110");
  EXPECT_EQ(Rows().back(), "1:101");
  // The newcomer is unpinned and would sort below the pinned rows, yet it is the pinned 101 that
  // makes room. A pin does not protect an entry from the limit of ten.
  Friend(300, 9000);
  EXPECT_EQ(recent.FindEntry(Key(1, 101)), nullptr);
  const std::vector<std::string> saved = db.Recent();
  EXPECT_EQ(std::count(saved.begin(), saved.end(), "1:101:pinned"), 0);
  EXPECT_EQ(std::count(saved.begin(), saved.end(), "1:110:pinned"), 1);
  // The offset belongs to the shared data manager, so it is put back for the tests that follow.
  CIMDataMgr::Instance().SetServerTimeOffset(0);
}

TEST_F(RecentContactListTest, PinsLeadLatestFirstAndUnpinningReturnsToMessageOrder) {
  Friend(101, 1000);
  Friend(102, 2000);
  Friend(103, 3000);
  recent.SortRows();
  EXPECT_EQ(Rows(), (std::vector<std::string>{"1:103", "1:102", "1:101"}));
  recent.SetPinned(CONTACT_FRIEND, 101, true);
  CIMDataMgr::Instance().SetServerTimeOffset(100);
  recent.SetPinned(CONTACT_FRIEND, 102, true);
  // SetPinned sorts the rows itself; no SortRows is needed before reading them. 102 was pinned 100
  // seconds after 101 and leads, although 103 has the newest message.
  EXPECT_EQ(Rows(), (std::vector<std::string>{"1:102", "1:101", "1:103"}));
  EXPECT_EQ(recent.FindRow(CONTACT_FRIEND, 102)->Content()->GetBkColor(), 0xFFD1E8FAu);
  EXPECT_EQ(recent.FindRow(CONTACT_FRIEND, 103)->Content()->GetBkColor(), 0u);
  recent.SetPinned(CONTACT_FRIEND, 102, false);
  // Unpinned, 102 falls back to its message time: 2000 is older than the 3000 of 103, so it lands
  // below it.
  EXPECT_EQ(Rows(), (std::vector<std::string>{"1:101", "1:103", "1:102"}));
  const std::vector<std::string> saved = db.Recent();
  EXPECT_EQ(saved.front(), "1:101:pinned");
  CIMDataMgr::Instance().SetServerTimeOffset(0);
}

TEST_F(RecentContactListTest, RefreshOnlyTriggersCreateNothing) {
  clienttest::SeedFriend({101, u"bob"});
  recent.UpdateContact(101, ProtoValue(), CONTACT_FRIEND, true, false);
  // Group 5 has not been seeded, so this also covers a refresh for a contact the data manager was
  // not given.
  recent.UpdateContact(5, ProtoValue(), CONTACT_TMP_GROUP, false, false);
  EXPECT_EQ(m_list->GetCount(), 0);
  EXPECT_TRUE(db.Recent().empty());
  // The recommendations entry is made by its own trigger.
  ProtoValue data;
  data[u"strMsg"] = u"amy等2人你可能认识";
  // Recommendations carry their time in ui32UpdateTime rather than ui32MsgTime, and use id 0. The
  // entry's name is a fixed title, not taken from the data.
  data[u"ui32UpdateTime"] = 4000u;
  recent.UpdateContact(0, data, CONTACT_RECOMMEND, true, true);
  RecentEntry* entry = recent.FindEntry(Key(CONTACT_RECOMMEND, 0));
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->name, u"好友推荐");
  EXPECT_EQ(entry->lastMessageTime, 4000u);
  EXPECT_EQ(entry->row->GetKindCode(), kKindRecentRecommend);
}

TEST_F(RecentContactListTest, KeyOrderIsOldestFirstAfterSortDeleteAndRebuild) {
  Friend(101, 3000);
  Friend(102, 1000);
  Friend(103, 2000);
  Friend(104, 2000);
  recent.SetPinned(CONTACT_FRIEND, 101, true);
  // The reverse of the row order: pinned 101 comes last, after the times 1000, 2000 and 2000. 103
  // and 104 tie on time; 103 has the lower id and was also added first.
  const std::vector<std::uint64_t> oldestFirst = {Key(1, 102), Key(1, 103), Key(1, 104), Key(1, 101)};
  EXPECT_EQ(recent.GetOrderedKeys(), oldestFirst);
  recent.RebuildKeyOrder();
  EXPECT_EQ(recent.GetOrderedKeys(), oldestFirst);
  recent.DeleteContact(Key(1, 103));
  EXPECT_EQ(recent.GetOrderedKeys(), (std::vector<std::uint64_t>{Key(1, 102), Key(1, 104), Key(1, 101)}));
  recent.DeleteContact(Key(1, 999));  // unknown: nothing
  EXPECT_EQ(recent.GetOrderedKeys().size(), 3u);
  const std::vector<std::string> saved = db.Recent();
  EXPECT_EQ(std::count(saved.begin(), saved.end(), "1:103"), 0);
}

TEST_F(RecentContactListTest, HeadsMarksTimesAndFactionSwitch) {
  // POSIX offsets count westwards, so CST-8 means eight hours ahead of UTC. tzset makes the C
  // library take up the new value.
  setenv("TZ", "CST-8", 1);  // POSIX form: no zone database needed
  tzset();
  Friend(101, static_cast<std::uint32_t>(std::time(nullptr)), 0);
  Friend(102, 1577905440, 3);
  group_info& g = CIMDataMgr::Instance().UpsertGroup(50);
  g.strGrpName = u"raid";
  // Member 7 is the id given to ResetData in SetUp, so this is the user's own receive mode for the
  // group. It is set before the update, and the row then shows the no_recv0 mark.
  g.mapMembers[7].ui8RecvMode = 2;
  recent.UpdateContact(50, Message(u"go", 1000), CONTACT_GROUP, false, true);
  CIMDataMgr::Instance().UpsertFacGroup(9).strFacName = u"guild";
  CIMDataMgr::Instance().m_ui8FactionSwitch = 0;
  recent.UpdateContact(9, Message(u"x", 1000), CONTACT_FACTION, false, true);

  CRecentContactElement* offline = recent.FindRow(CONTACT_FRIEND, 101);
  EXPECT_NE(std::u16string(offline->Head()->GetBkImage()).find(u" gray='true'"), std::u16string::npos);
  EXPECT_EQ(std::u16string(offline->Head()->GetForeImage()), u"");
  EXPECT_EQ(offline->TimeLabel()->GetText().GetLength(), 5);  // hours and minutes
  EXPECT_EQ(offline->Head()->GetKindCode(), kKindRecentFriendHead);
  EXPECT_EQ(offline->Head()->GetTag(), 101u);
  CRecentContactElement* busy = recent.FindRow(CONTACT_FRIEND, 102);
  EXPECT_EQ(std::u16string(busy->Head()->GetForeImage()), u"file='loginstatusimage/status_busy.png' dest='33,29,49,45'");
  // 1577905440 is 19:04 UTC on 2020-01-01, which is 03:04 on the next day in the zone set above.
  // The expected date therefore also proves that local time is used.
  EXPECT_EQ(busy->TimeLabel()->GetText(), u"2020-01-02");
  EXPECT_EQ(std::u16string(recent.FindRow(CONTACT_GROUP, 50)->Head()->GetForeImage()),
            u"file='groupimage/no_recv0.png' dest='37,32,53,48'");
  // With the faction switch at 0 the row is still created and can be found; it is only hidden.
  EXPECT_FALSE(recent.FindRow(CONTACT_FACTION, 9)->IsVisible());
}

TEST_F(RecentContactListTest, BadgeCapHoverAndShake) {
  Friend(101, 1000);
  CRecentContactElement* row = recent.FindRow(CONTACT_FRIEND, 101);
  recent.SetUnreadCount(101, CONTACT_FRIEND, 100);
  EXPECT_TRUE(row->Badge()->IsVisible());
  // The count of 100 is shown as 99, the highest number the badge displays.
  EXPECT_EQ(row->Badge()->GetText(), u"99");
  row->SetHover(true);
  EXPECT_FALSE(row->Badge()->IsVisible());
  EXPECT_TRUE(row->Ignore()->IsVisible());
  EXPECT_EQ(row->Ignore()->GetKindCode(), kKindRecentIgnore);
  row->SetHover(false);
  EXPECT_TRUE(row->Badge()->IsVisible());
  recent.ClearAllUnread();
  EXPECT_FALSE(row->Badge()->IsVisible());

  recent.StartShake(101, CONTACT_FRIEND);
  // Read after the start, so that the wait below sees a step made by the timer and not the start
  // itself.
  const int before = recent.ShakeStateForTesting();
  ASSERT_TRUE(kittest::WaitFor([&] { return recent.ShakeStateForTesting() != before; }, 5000));
  recent.StopShake(101, CONTACT_FRIEND);
  // Expects no live timer in the whole panel, so a timer added elsewhere in it would fail this
  // check too.
  EXPECT_TRUE(panel.pm().GetLiveTimersForTesting().empty());
  // Wherever the shake was stopped, the head must be back in its resting 40 by 40 square.
  EXPECT_NE(std::u16string(row->Head()->GetBkImage()).find(u"10,6,50,46"), std::u16string::npos);
}

TEST_F(RecentContactListTest, ShotWithPinnedRowAndBadge) {
  clienttest::SeedFriend({101, u"Alice", 1});
  clienttest::SeedFriend({102, u"张伟", 6});
  clienttest::SeedFriend({103, u"bob", 0});
  const std::uint32_t now = static_cast<std::uint32_t>(std::time(nullptr));
  recent.UpdateContact(101, Message(u"see you tonight", now - 60), CONTACT_FRIEND, true, true);
  recent.UpdateContact(102, Message(u"好的，一会儿见", now - 30), CONTACT_FRIEND, true, true);
  recent.UpdateContact(103, Message(u"gg", 1577905440), CONTACT_FRIEND, true, true);
  CIMDataMgr::Instance().UpsertTmpGroup(5).strGrpName = u"副本小分队";
  recent.UpdateContact(5, Message(u"集合啦", now - 10), CONTACT_TMP_GROUP, true, true);
  ProtoValue rec;
  rec[u"strMsg"] = u"Amy等2人你可能认识";
  rec[u"ui32UpdateTime"] = now - 3600;
  recent.UpdateContact(0, rec, CONTACT_RECOMMEND, true, true);
  // Pins the contact with the oldest message, so the picture shows a pinned row leading newer
  // ones.
  recent.SetPinned(CONTACT_FRIEND, 103, true);
  recent.SetUnreadCount(102, CONTACT_FRIEND, 4);
  recent.SetUnreadCount(0, CONTACT_RECOMMEND, 2);
  recent.SortRows();
  // Rows were added and reordered since the panel was built, so it is laid out again before the
  // picture is taken. The test only checks that a picture exists; its look is left to the eye.
  panel.Layout();
  EXPECT_FALSE(panel.Shot("recent-list.png").isNull());
}

}  // namespace
