/*
 * Checks CFriendRecommendList from three sides: the rows it puts in a list control, the items
 * found by uid, and the uids read back through ContactDbProbe. Each test feeds key/value records
 * through AddRecommend and then looks at the rows, the items or the database. SetUp resets the
 * data and attaches a list control before a record is added, because an item added without a
 * control gets no row.
 */
#include "UI/FriendRecommendList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ContactDbProbe.h"
#include "ListTestEnv.h"

using namespace DuiLib;

namespace {

class FriendRecommendListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clienttest::ResetData(7);
    m_list = new CListUI;
    static_cast<CContainerUI*>(panel.list()->GetParent())->Add(m_list);
    // The panel's list shares its parent with m_list, so it is hidden to leave the recommendation
    // rows alone on screen.
    panel.list()->SetVisible(false);
    recommends.SetListControl(m_list);
  }
  static ProtoValue Record(std::uint32_t uid, const char16_t* nick, const char16_t* role = u"剑客",
                           std::uint8_t sex = 1) {
    ProtoValue v;
    v[u"ui32Uid"] = uid;
    v[u"ui16IconId"] = 3u;
    v[u"strNick"] = nick;
    v[u"ui32GameId"] = 1u;
    v[u"strRoleName"] = role;
    v[u"ui8Sex"] = static_cast<unsigned>(sex);
    return v;
  }
  // Returns the uids from top to bottom. The cast is unchecked, so m_list must hold nothing but
  // recommendation rows.
  std::vector<std::uint32_t> Rows() {
    std::vector<std::uint32_t> out;
    for (int i = 0; i < m_list->GetCount(); ++i)
      out.push_back(static_cast<CFriendRecommendElement*>(m_list->GetItemAt(i))->GetUid());
    return out;
  }

  clienttest::ListPanel panel;
  clienttest::ContactDbProbe db;
  CListUI* m_list = nullptr;  // owned by the panel
  // Declared after panel, so it is destroyed first, while the list control it was given still
  // exists.
  CFriendRecommendList recommends;
};

TEST_F(FriendRecommendListTest, NewestOnTopAndFirstNickFollowsTheTopRow) {
  recommends.AddRecommend(Record(301, u"amy"), 301, true);
  recommends.AddRecommend(Record(302, u"ben"), 302, true);
  EXPECT_EQ(Rows(), (std::vector<std::uint32_t>{302, 301}));
  EXPECT_EQ(recommends.GetFirstNick(), u"ben");
  EXPECT_TRUE(recommends.HasNew());
  // A refresh takes only the keys it has and keeps the row where it is.
  ProtoValue rename;
  rename[u"strNick"] = u"benny";
  recommends.AddRecommend(rename, 302, true);
  EXPECT_EQ(recommends.FindRecommend(302)->roleName, u"剑客");
  EXPECT_EQ(recommends.GetFirstNick(), u"benny");
  recommends.RemoveRecommend(302);
  // With 302 gone, 301 is the top row again and its nick is the one reported.
  EXPECT_EQ(recommends.GetFirstNick(), u"amy");
  recommends.RemoveRecommend(999);  // unknown: ignored
  EXPECT_EQ(recommends.GetCount(), 1);
  recommends.RemoveRecommend(301);
  EXPECT_FALSE(recommends.HasNew());
  EXPECT_EQ(recommends.GetFirstNick(), u"");
  EXPECT_TRUE(db.Recommends().empty());
}

TEST_F(FriendRecommendListTest, RowShowsUidForEmptyNickCapsTheNameAndEscapesServerText) {
  recommends.AddRecommend(Record(301, u""), 301, false);
  recommends.AddRecommend(Record(302, u"a very very long nickname that goes on", u"{c #ff0000}red{/c}", 2), 302, false);
  CFriendRecommendElement* empty = recommends.FindRecommend(301)->row;
  EXPECT_EQ(empty->NameLabel()->GetText(), u"301");
  CFriendRecommendElement* longer = recommends.FindRecommend(302)->row;
  // The long nick stops at the cap of 125, while the three digits shown for 301 need less.
  EXPECT_EQ(longer->NameLabel()->GetFixedWidth(), 125);
  EXPECT_LT(empty->NameLabel()->GetFixedWidth(), 125);
  const std::u16string summary = longer->Summary()->GetText().Str();
  // The role's own braces are doubled, so the kit shows them as text.
  EXPECT_NE(summary.find(u"{{c #ff0000}red{{/c}"), std::u16string::npos) << longer->Summary()->GetText().ToUtf8();
  EXPECT_NE(summary.find(u"《星海纪元》的好友{c #0089fe}"), std::u16string::npos);
  // This record passed sex 2, where the helper's default is 1, so the row must show the woman
  // mark.
  EXPECT_NE(std::u16string(longer->SexMark()->GetBkImage()).find(u"editbase/woman_head.png"), std::u16string::npos);
  EXPECT_FALSE(recommends.HasNew());  // loaded, not new
}

TEST_F(FriendRecommendListTest, ClearingEmptiesTheDatabaseOnlyWhenAsked) {
  recommends.AddRecommend(Record(301, u"amy"), 301, true);
  recommends.AddRecommend(Record(302, u"ben"), 302, true);
  // Passing false drops the rows and the new mark but leaves both stored uids, so the same records
  // are loaded again before the clear that empties the database.
  recommends.ClearRecommends(false);
  EXPECT_EQ(recommends.GetCount(), 0);
  EXPECT_FALSE(recommends.HasNew());
  EXPECT_EQ(db.Recommends(), (std::vector<unsigned>{301, 302}));
  recommends.AddRecommend(Record(301, u"amy"), 301, false);
  recommends.AddRecommend(Record(302, u"ben"), 302, false);
  recommends.ClearRecommends(true);
  EXPECT_TRUE(db.Recommends().empty());
  // Without a control the items are kept, with no row.
  CFriendRecommendList detached;
  detached.AddRecommend(Record(303, u"cy"), 303, false);
  ASSERT_NE(detached.FindRecommend(303), nullptr);
  EXPECT_EQ(detached.FindRecommend(303)->row, nullptr);
  // The count is of rows, so it stays 0 although the item can be found.
  EXPECT_EQ(detached.GetCount(), 0);
}

TEST_F(FriendRecommendListTest, Shot) {
  recommends.AddRecommend(Record(301, u"Amy"), 301, true);
  recommends.AddRecommend(Record(302, u"张伟", u"法师", 1), 302, true);
  recommends.AddRecommend(Record(303, u"", u"刺客", 2), 303, true);
  recommends.FindRecommend(302)->row->ShowAddButton(true);
  // The add button was just shown, so the rows are laid out again before the picture is taken.
  panel.Layout();
  EXPECT_FALSE(panel.Shot("recommend-list.png").isNull());
}

}  // namespace
