/*
 * Checks CGroupList, which shows groups (kind 2), temporary groups (kind 3) and factions (kind 4)
 * as rows of one list control, one kind at a time. The helpers first write an entry into
 * CIMDataMgr, then UpdateGroup builds or refreshes the row from that entry plus the message keys
 * passed in. That order matters, because UpdateGroup returns -1 for an id the library does not
 * hold. The tests then read labels, images and visibility from the rows. The shake tests also wait
 * for real timer ticks from the panel's paint manager.
 */
#include "UI/GroupList.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "KitTestSupport.h"
#include "ListTestEnv.h"
#include "UI/GroupElement.h"
#include "UI/ListKinds.h"

using namespace DuiLib;

namespace {

class GroupListTest : public ::testing::Test {
 protected:
  // The list control must be attached before UpdateGroup is called, which otherwise returns -1.
  // Registering groups as a notifier connects it to the paint manager's notifications.
  void SetUp() override {
    clienttest::ResetData(7);
    groups.SetListControl(panel.list());
    panel.pm().AddNotifier(&groups);
  }
  // Runs before the members are destroyed, so the paint manager does not keep a pointer to groups
  // after its life ends, and shakes do not outlast the test.
  void TearDown() override {
    groups.StopAllShakes();
    panel.pm().RemoveNotifier(&groups);
  }
  // The receive mode sits on the member record of uid 7, the same uid ResetData was given, and not
  // on the group itself. The returned reference lets a test change further fields, such as the
  // icon id.
  group_info& Group(std::uint32_t id, const char16_t* name, std::uint8_t recv = 0) {
    group_info& g = CIMDataMgr::Instance().UpsertGroup(id);
    g.ui32GrpId = id;
    g.strGrpName = name;
    g.ui16IconId = 1;
    group_member_info& self = g.mapMembers[7];
    self.ui32Uid = 7;
    self.ui8RecvMode = recv;
    return g;
  }
  // Unlike a normal group, a temporary group carries the receive mode and the member count
  // directly.
  tmp_group_info& Tmp(std::uint32_t id, const char16_t* name, std::uint16_t members, std::uint8_t recv = 0) {
    tmp_group_info& g = CIMDataMgr::Instance().UpsertTmpGroup(id);
    g.ui32GrpId = id;
    g.strGrpName = name;
    g.ui16MemNum = members;
    g.ui8RecvMode = recv;
    return g;
  }
  // Each entry of vctMyRoles is a key into mapMembers, so both are filled with the same string.
  // The key ends in one digit: roles = 3 gives role0, role1 and role2, and more than 10 would run
  // past '9'. The first role has a different name, so a test can tell which one the row shows.
  fac_group_info& Faction(std::uint32_t id, const char16_t* name, std::uint32_t game, int roles) {
    fac_group_info& f = CIMDataMgr::Instance().UpsertFacGroup(id);
    f.ui32LocalId = id;
    f.strFacName = name;
    f.strServName = u"东区一服";
    f.ui32GameId = game;
    f.ui16IconId = 2;
    for (int i = 0; i < roles; ++i) {
      const std::u16string key = u"role" + std::u16string(1, static_cast<char16_t>(u'0' + i));
      fac_group_member_info& m = f.mapMembers[key];
      m.ui32RoleId = 100 + i;
      m.strRoleName = i == 0 ? u"剑客" : u"法师";
      f.vctMyRoles.push_back(key);
    }
    return f;
  }
  ProtoValue Message(const char16_t* text, std::uint32_t time) {
    ProtoValue v;
    v[u"strMsg"] = text;
    v[u"ui32MsgTime"] = time;
    return v;
  }
  // Shown rows top to bottom as "kind:id".
  std::vector<std::string> Shown() {
    std::vector<std::string> out;
    for (int i = 0; i < panel.list()->GetCount(); ++i) {
      // The dynamic_cast passes over items that are not group rows, and rows of the kinds not
      // shown are dropped by the visibility check.
      auto* row = dynamic_cast<CGroupElement*>(panel.list()->GetItemAt(i));
      if (row && row->IsVisible()) out.push_back(std::to_string(row->GetKind()) + ":" + std::to_string(row->GetId()));
    }
    return out;
  }

  clienttest::ListPanel panel;
  CGroupList groups;
};

TEST_F(GroupListTest, OrdersByKindThenIdAndShowsOneKindAtATime) {
  Tmp(5, u"a talk", 3);
  // Names run against the ids, aaa for 30 and zzz for 10, so a sort by name could not pass for the
  // expected sort by id.
  Group(30, u"aaa");
  Faction(1, u"guild", 0, 0);
  Group(10, u"zzz");
  for (auto [kind, id] : std::vector<std::pair<int, std::uint32_t>>{{3, 5}, {2, 30}, {4, 1}, {2, 10}})
    EXPECT_EQ(groups.UpdateGroup(kind, id, ProtoValue()), 1);
  // Created rows stay where they were added until a sort.
  EXPECT_EQ(Shown(), (std::vector<std::string>{"2:30", "2:10"}));
  groups.SortRows();
  EXPECT_EQ(Shown(), (std::vector<std::string>{"2:10", "2:30"}));
  // Hidden rows are counted here too, which proves the sort groups by kind over the whole list and
  // not just in the visible part.
  std::vector<int> kinds;
  for (int i = 0; i < panel.list()->GetCount(); ++i)
    if (auto* row = dynamic_cast<CGroupElement*>(panel.list()->GetItemAt(i))) kinds.push_back(row->GetKind());
  EXPECT_EQ(kinds, (std::vector<int>{2, 2, 3, 4}));
  struct Case {
    int kind;
    std::vector<std::string> shown;
  } cases[] = {{3, {"3:5"}}, {4, {"4:1"}}, {2, {"2:10", "2:30"}}};
  for (const Case& c : cases) {
    groups.SetShownKind(c.kind);
    EXPECT_EQ(Shown(), c.shown) << c.kind;
    for (int kind : {2, 3, 4}) EXPECT_FALSE(groups.KindHeader(kind)->IsVisible());
  }
  EXPECT_EQ(groups.KindHeader(2)->GetKindCode(), kKindGroupHeader);
  EXPECT_EQ(groups.KindHeader(4)->GetKindCode(), kKindTmpOrFactionHeader);
  EXPECT_EQ(groups.FindRow(4, 1)->GetKindCode(), kKindFactionRow);
  EXPECT_EQ(groups.GetItemId(groups.FindRow(2, 30)), 30u);
  EXPECT_EQ(groups.GetItemId(groups.KindHeader(2)), 0u);
}

TEST_F(GroupListTest, RowOfAGroupGoneFromTheLibraryStillFollowsTheShownKind) {
  Group(10, u"g");
  Tmp(5, u"t", 2);
  groups.UpdateGroup(2, 10, ProtoValue());
  groups.UpdateGroup(3, 5, ProtoValue());
  // Only the library entry goes; the row stays. An update must then fail with -1, yet switching
  // the shown kind must still hide and show that row.
  CIMDataMgr::Instance().RemoveGroup(10);
  EXPECT_EQ(groups.UpdateGroup(2, 10, ProtoValue()), -1);
  EXPECT_EQ(groups.UpdateGroup(2, 11, ProtoValue()), -1);
  // Kind 9 is none of the three kinds, so the update is refused whatever the id.
  EXPECT_EQ(groups.UpdateGroup(9, 10, ProtoValue()), -1);
  groups.SetShownKind(3);
  EXPECT_EQ(Shown(), (std::vector<std::string>{"3:5"}));
  groups.SetShownKind(2);
  EXPECT_EQ(Shown(), (std::vector<std::string>{"2:10"}));
  // Group 5 is still in the library, so the -1 here comes from the missing list control alone.
  CGroupList detached;
  EXPECT_EQ(detached.UpdateGroup(3, 5, ProtoValue()), -1);
}

TEST_F(GroupListTest, NamesCountsAndMessageTimes) {
  // In POSIX notation the sign is reversed: CST-8 means eight hours ahead of UTC. tzset must run
  // before localtime_r, which need not read TZ by itself.
  setenv("TZ", "CST-8", 1);  // POSIX form: no zone database needed
  tzset();
  Group(10, u"");
  Tmp(5, u"talk", 4);
  Tmp(6, u"quiet", 0);
  groups.SetShownKind(3);
  const std::uint32_t now = static_cast<std::uint32_t>(std::time(nullptr));
  std::tm local{};
  const std::time_t t = now;
  localtime_r(&t, &local);
  char hm[8];
  std::strftime(hm, sizeof hm, "%H:%M", &local);
  groups.UpdateGroup(2, 10, ProtoValue());
  groups.UpdateGroup(3, 5, Message(u"see you", now));
  groups.UpdateGroup(3, 6, ProtoValue());
  // An empty group name falls back to the id as text.
  EXPECT_EQ(groups.FindRow(2, 10)->LargeName()->GetText(), u"10");
  CGroupElement* talk = groups.FindRow(3, 5);
  EXPECT_EQ(talk->LargeCount()->GetText(), u"(4人)");
  EXPECT_EQ(talk->MessageLabel()->GetText(), u"see you");
  EXPECT_EQ(talk->TimeLabel()->GetText().ToUtf8(), hm);
  // 2020-01-02 03:04 at UTC+8: a date, not a time.
  groups.UpdateGroup(3, 5, Message(u"old", 1577905440));
  // The same instant is 2020-01-01 19:04 in UTC, so the expected day also proves that local time
  // is used.
  EXPECT_EQ(talk->TimeLabel()->GetText(), u"2020-01-02");
  // Refreshing without message keys keeps the last message.
  groups.UpdateGroup(3, 5, ProtoValue());
  EXPECT_EQ(talk->MessageLabel()->GetText(), u"old");
  // This group has no message and 0 members, so both labels are hidden instead of showing an empty
  // time or a zero count.
  CGroupElement* quiet = groups.FindRow(3, 6);
  EXPECT_FALSE(quiet->TimeLabel()->IsVisible());
  EXPECT_FALSE(quiet->LargeCount()->IsVisible());
}

TEST_F(GroupListTest, FactionRolesGameIconAndMuteMarks) {
  Faction(1, u"one role", 1, 1);
  Faction(2, u"three roles", 0, 3);
  Group(10, u"muted", 1);
  Tmp(5, u"refused", 2, 2);
  for (auto [kind, id] : std::vector<std::pair<int, std::uint32_t>>{{4, 1}, {4, 2}, {2, 10}, {3, 5}})
    groups.UpdateGroup(kind, id, ProtoValue());
  CGroupElement* one = groups.FindRow(4, 1);
  EXPECT_EQ(one->LargeRole()->GetText(), u"东区一服-剑客");
  EXPECT_EQ(one->SmallRole()->GetText(), u"剑客");
  EXPECT_NE(std::u16string(one->LargeGame()->GetBkImage()).find(u"dest='6,5,24,23'"), std::u16string::npos);
  CGroupElement* three = groups.FindRow(4, 2);
  // With three roles the text names the first one and adds the total; with a single role, as in
  // the row above, the name stands alone.
  EXPECT_EQ(three->LargeRole()->GetText(), u"东区一服-剑客等3个角色");
  EXPECT_EQ(three->SmallRole()->GetText(), u"剑客等3个角色");
  EXPECT_FALSE(three->LargeGame()->IsVisible());  // no game, no icon
  struct Case {
    int kind;
    std::uint32_t id;
    const char16_t* large;
    const char16_t* small;
  } marks[] = {
      {2, 10, u"file='groupimage/no_tip_or_recv0.png' dest='35,28,51,44'",
       u"file='groupimage/no_tip_or_recv1.png' dest='19,13,31,25'"},
      {3, 5, u"file='groupimage/no_recv0.png' dest='35,28,51,44'", u"file='groupimage/no_recv1.png' dest='19,13,31,25'"},
      {4, 1, u"", u""},
  };
  for (const Case& c : marks) {
    CGroupElement* row = groups.FindRow(c.kind, c.id);
    EXPECT_EQ(std::u16string(row->LargeLayout()->GetForeImage()), c.large);
    EXPECT_EQ(std::u16string(row->SmallLayout()->GetForeImage()), c.small);
  }
}

TEST_F(GroupListTest, BadgeHoverAndSelectedLayout) {
  Tmp(5, u"talk", 4);
  Tmp(6, u"other", 2);
  groups.SetShownKind(3);
  groups.UpdateGroup(3, 5, Message(u"hi", 1577905440));
  groups.UpdateGroup(3, 6, ProtoValue());
  CGroupElement* row = groups.FindRow(3, 5);
  row->SetUnreadCount(150);
  EXPECT_TRUE(row->LargeBadge()->IsVisible());
  // 150 unread messages are shown as 99, the highest number the badge gives.
  EXPECT_EQ(row->LargeBadge()->GetText(), u"99");
  // While hovered, the ignore button replaces the badge and the time; leaving the row must bring
  // both back.
  row->SetHover(true);
  EXPECT_FALSE(row->LargeBadge()->IsVisible());
  EXPECT_FALSE(row->TimeLabel()->IsVisible());
  EXPECT_TRUE(row->LargeIgnore()->IsVisible());
  EXPECT_EQ(row->LargeIgnore()->GetKindCode(), kKindGroupIgnore);
  row->SetHover(false);
  EXPECT_TRUE(row->LargeBadge()->IsVisible());
  EXPECT_TRUE(row->TimeLabel()->IsVisible());
  EXPECT_FALSE(row->LargeIgnore()->IsVisible());
  groups.ClearAllUnread();
  EXPECT_FALSE(row->LargeBadge()->IsVisible());

  // The flags reach existing rows through RefreshAllRows. With 0 a row shrinks to the small
  // layout, 28 high, and selecting it brings back the large one, 46 high.
  groups.SetViewFlags(0);
  groups.RefreshAllRows();
  EXPECT_FALSE(row->IsLargeShown());
  EXPECT_EQ(row->GetFixedHeight(), 28);
  panel.list()->SelectItem(panel.list()->GetItemIndex(row), false, false);
  EXPECT_TRUE(row->IsLargeShown());
  EXPECT_EQ(row->GetFixedHeight(), 46);
}

TEST_F(GroupListTest, ShakeSkipsRemovedRowsAndStopsWithTheLastOne) {
  Group(10, u"a");
  Group(11, u"b");
  groups.UpdateGroup(2, 10, ProtoValue());
  groups.UpdateGroup(2, 11, ProtoValue());
  // The shake calls and RemoveGroup take the id first and the kind second, the reverse of
  // UpdateGroup and FindRow. Both are integers, so swapped arguments would still compile.
  groups.StartShake(10, 2);
  groups.StartShake(11, 2);
  // Two shaking rows share one timer, so removing one of them must not stop the other.
  ASSERT_EQ(panel.pm().GetLiveTimersForTesting().size(), 1u);
  groups.RemoveGroup(11, 2);
  EXPECT_EQ(groups.FindItem(2, 11), nullptr);
  CGroupElement* row = groups.FindRow(2, 10);
  // One full cycle of the 40 by 40 head: the rest position, two units right and down, rest again,
  // two units left and up.
  const char16_t* rests[] = {u"10,3,50,43", u"12,5,52,45", u"10,3,50,43", u"8,5,48,45"};
  for (const char16_t* want : rests) {
    // The state is read before waiting, so each pass sees one change and compares it with the next
    // position in the cycle.
    const int before = groups.ShakeStateForTesting();
    ASSERT_TRUE(kittest::WaitFor([&] { return groups.ShakeStateForTesting() != before; }, 5000));
    EXPECT_NE(std::u16string(row->LargeLayout()->GetBkImage()).find(want), std::u16string::npos);
  }
  // Row 10 is the last one shaking, so its stop ends the timer and must also put the head back at
  // rest.
  groups.StopShake(10, 2);
  EXPECT_TRUE(panel.pm().GetLiveTimersForTesting().empty());
  EXPECT_NE(std::u16string(row->LargeLayout()->GetBkImage()).find(u"10,3,50,43"), std::u16string::npos);
}

TEST_F(GroupListTest, AHeadChangedWhileShakingShakesTheNewPicture) {
  Group(10, u"a").ui16IconId = 257;
  groups.UpdateGroup(2, 10, ProtoValue());
  CGroupElement* row = groups.FindRow(2, 10);
  auto nextTick = [&] {
    const int before = groups.ShakeStateForTesting();
    return kittest::WaitFor([&] { return groups.ShakeStateForTesting() != before; }, 5000);
  };
  groups.StartShake(10, 2);
  ASSERT_TRUE(nextTick());
  EXPECT_NE(std::u16string(row->LargeLayout()->GetBkImage()).find(u"257_40.png"), std::u16string::npos);

  // Changing the library entry does not touch the row; the update that follows carries the new
  // icon over while the shake goes on.
  CIMDataMgr::Instance().GetGroupInfo(10)->ui16IconId = 258;
  groups.UpdateGroup(2, 10, ProtoValue());
  bool shaken = false;
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(nextTick());
    const std::u16string large = row->LargeLayout()->GetBkImage();
    EXPECT_NE(large.find(u"258_40.png"), std::u16string::npos) << CDuiString(large).ToUtf8();
    EXPECT_NE(std::u16string(row->SmallLayout()->GetBkImage()).find(u"258_20.png"), std::u16string::npos);
    // Four ticks make a full cycle with two positions away from rest, so at least one must differ.
    // Without this flag, a new picture that stood still would pass.
    shaken = shaken || large.find(u"10,3,50,43") == std::u16string::npos;
  }
  EXPECT_TRUE(shaken);
}

TEST_F(GroupListTest, ShotsPerKind) {
  Group(10, u"星海纪元公会群", 1);
  Group(11, u"周末开黑");
  Tmp(5, u"副本小分队", 4, 1);
  Tmp(6, u"闲聊", 2);
  Faction(1, u"天下第一帮", 1, 3);
  Faction(2, u"逍遥派", 1, 1);
  for (auto [kind, id] : std::vector<std::pair<int, std::uint32_t>>{{2, 10}, {2, 11}, {3, 5}, {3, 6}, {4, 1}, {4, 2}})
    groups.UpdateGroup(kind, id, ProtoValue());
  groups.UpdateGroup(3, 5, Message(u"今晚八点集合", static_cast<std::uint32_t>(std::time(nullptr))));
  groups.UpdateGroup(3, 6, Message(u"好的", 1577905440));
  groups.FindRow(2, 11)->SetUnreadCount(12);
  groups.FindRow(3, 6)->SetUnreadCount(3);
  groups.SortRows();
  // Indexed by kind, so the first two slots are just padding for kinds 0 and 1.
  const char* names[] = {"", "", "group-list-groups.png", "group-list-discussions.png", "group-list-factions.png"};
  for (int kind : {2, 3, 4}) {
    groups.SetShownKind(kind);
    // Positions are compared below, so the layout must be done after the shown kind changes.
    panel.Layout();
    EXPECT_FALSE(panel.Shot(names[kind]).isNull());
    if (kind == 3) {
      // The time keeps off the row's right edge.
      const CGroupElement* row = groups.FindRow(3, 5);
      ASSERT_TRUE(row->TimeLabel()->IsVisible());
      EXPECT_LE(row->TimeLabel()->GetPos().right, row->GetPos().right - 8);
    }
  }
  // Kind 4 was shown last and stays shown, so this picture has the factions in their small layout.
  groups.SetViewFlags(0);
  groups.RefreshAllRows();
  panel.Layout();
  panel.Shot("group-list-factions-small.png");
}

}  // namespace
