#include "dialogs/ContactSearchTool.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "messra/IMDataMgr.h"
#include "runtime/TraceLogger.h"
#include "utilon/PinyinMap.h"

namespace {

using Forms = std::vector<CContactSearchTool::PinyinForm>;
using Ids = std::vector<std::uint32_t>;

constexpr std::uint64_t Bit(int n) { return 1ull << n; }
constexpr std::uint64_t kFirstPos = 511ull << 52;  // a match at position 0

// A small reading table: 行 and 和 have several readings.
class ContactSearchToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_saved = CPinyinMap::Instance().SwapTableForTesting({
        {U'张', {u"zhang"}},
        {U'三', {u"san"}},
        {U'行', {u"xing", u"hang"}},
        {U'和', {u"he", u"huo", u"hu"}},
    });
    CIMDataMgr::Instance().ClearAllData();
  }
  void TearDown() override {
    CPinyinMap::Instance().SwapTableForTesting(std::move(m_saved));
    CIMDataMgr::Instance().ClearAllData();
  }

  void User(std::uint32_t uid, const char16_t* nick, const char16_t* remark = u"") {
    user_info& u = CIMDataMgr::Instance().UpsertUser(uid);
    u.strNick = nick;
    u.strRemark = remark;
    ASSERT_EQ(tool.AddUser(uid, 0), 1);
  }
  void Group(std::uint32_t id, const char16_t* name) {
    group_info& g = CIMDataMgr::Instance().UpsertGroup(id);
    g.ui32GrpId = id;
    g.strGrpName = name;
    ASSERT_EQ(tool.AddGroup(id), 1);
  }
  void TmpGroup(std::uint32_t id, const char16_t* name) {
    CIMDataMgr::Instance().UpsertTmpGroup(id).strGrpName = name;
    ASSERT_EQ(tool.AddTmpGroup(id), 1);
  }
  void Faction(std::uint32_t id, const char16_t* name, std::uint32_t number) {
    fac_group_info& f = CIMDataMgr::Instance().UpsertFacGroup(id);
    f.strFacName = name;
    f.ui32FacId = number;
    ASSERT_EQ(tool.AddFacGroup(id), 1);
  }

  Ids Found() const {
    Ids ids;
    for (const auto& r : tool.GetResults()) ids.push_back(r.id);
    return ids;
  }
  std::set<std::uint32_t> FoundSet() const {
    const Ids ids = Found();
    return {ids.begin(), ids.end()};
  }

  CContactSearchTool tool;
  CPinyinMap::Table m_saved;
};

TEST_F(ContactSearchToolTest, PinyinFormsCarryReadingsAndMasks) {
  struct Case {
    const char16_t* text;
    std::vector<std::u16string> full;  // one per form, in order
    std::u16string initials;           // of the first form
    std::uint64_t literal;
    std::uint32_t initialsLiteral;
    std::uint32_t single;
  };
  const std::uint32_t top = 1u << 31;
  const Case cases[] = {
      {u"张三", {u"zhangsan"}, u"zs", 0, 0, top | top >> 1},
      {u"a张", {u"azhang"}, u"az", Bit(63), top, top | top >> 1},
      {u"行三", {u"xingsan", u"hangsan"}, u"xs", 0, 0, top >> 1},
      {u"三行", {u"sanxing", u"sanhang"}, u"sx", 0, 0, top},
      // Form j takes reading j / b of the new character.
      {u"行行", {u"xingxing", u"hangxing", u"xinghang", u"hanghang"}, u"xx", 0, 0, 0},
      // A control becomes a space; a character without reading stays, not literal.
      {u"a\tœ", {u"a œ"}, u"a œ", Bit(63) | Bit(62), top | top >> 1, top | top >> 1 | top >> 2},
      {u"é", {u"é"}, u"é", Bit(63), top, top},
      {u"ж", {u"ж"}, u"ж", 0, 0, top},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.full.front().size());
    const Forms forms = CContactSearchTool::BuildPinyinForms(c.text);
    ASSERT_EQ(forms.size(), c.full.size());
    for (std::size_t i = 0; i < forms.size(); ++i) EXPECT_TRUE(forms[i].full == c.full[i]) << i;
    EXPECT_TRUE(forms[0].initials == c.initials);
    EXPECT_EQ(forms[0].literal, c.literal);
    EXPECT_EQ(forms[0].initialsLiteral, c.initialsLiteral);
    EXPECT_EQ(forms[0].singleReading, c.single);
  }
}

TEST_F(ContactSearchToolTest, ManyPolyphonicCharactersStayBounded) {
  // Twenty three-reading characters would ask for 3^20 forms.
  const Forms forms = CContactSearchTool::BuildPinyinForms(std::u16string(20, u'和'));
  EXPECT_EQ(forms.size(), 243u);  // 3^5; the sixth would pass the bound
  EXPECT_LE(forms.size(), CContactSearchTool::kMaxPinyinForms);
  for (const auto& f : forms) EXPECT_EQ(f.initials.size(), 20u);
  // Past the bound each later character adds its usual reading.
  EXPECT_EQ(forms.back().full.substr(forms.back().full.size() - 2), u"he");

  User(9, std::u16string(20, u'和').c_str());
  tool.Search(u"hh");
  EXPECT_EQ(Found(), Ids{9});
}

TEST_F(ContactSearchToolTest, RankBits) {
  struct Case {
    const char16_t* nick;
    const char16_t* remark;
    const char16_t* key;
    std::uint64_t rank;
  };
  const Case cases[] = {
      // By initials: no literal position in the window, the whole initials, both single readings.
      {u"张三", u"", u"zs", Bit(61) | kFirstPos | Bit(23) | Bit(1) | Bit(0)},
      // By the full text: the first pass found it by its initial.
      {u"张三", u"", u"zhangs", Bit(61) | kFirstPos},
      // Directly in the name; a prefix, so no whole-text bit.
      {u"abc", u"", u"ab", Bit(62) | kFirstPos | Bit(51) | Bit(50)},
      {u"xab", u"", u"ab", Bit(62) | (510ull << 52) | Bit(51) | Bit(50)},
      {u"ab", u"", u"ab", Bit(62) | kFirstPos | Bit(51) | Bit(50) | Bit(23)},
      // The remark adds the top bit.
      {u"zz", u"ab", u"ab", Bit(63) | Bit(62) | kFirstPos | Bit(51) | Bit(50) | Bit(23)},
      // A Chinese key: only a direct match, its own characters give no bit.
      {u"张三", u"", u"张三", kFirstPos | Bit(23)},
      {u"a张三", u"", u"张", (510ull << 52)},
  };
  std::uint32_t uid = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(uid);
    tool.Clear();
    User(++uid, c.nick, c.remark);
    ASSERT_EQ(tool.Search(c.key), 1);
    ASSERT_EQ(tool.GetResults().size(), 1u);
    EXPECT_EQ(tool.GetResults()[0].rank, c.rank) << std::hex << tool.GetResults()[0].rank;
    EXPECT_EQ(tool.GetResults()[0].kind, SEARCH_KIND_USER);
  }
}

TEST_F(ContactSearchToolTest, WhatAKeyFinds) {
  User(5007, u"张三");
  User(2, u"abc");
  User(3, u"zz", u"xa");
  User(4, u"san");
  Group(60, u"行会");
  struct Case {
    const char16_t* key;
    std::set<std::uint32_t> found;
  };
  const Case cases[] = {
      // One letter: names, remarks, numbers and initials, never inside syllables.
      {u"a", {2, 3, 4}},
      {u"z", {5007, 3}},
      {u"7", {5007}},
      {u"6", {60}},
      {u"h", {60}},  // 行 reads hang as well as xing
      {u"x", {60, 3}},
      {u"zs", {5007}},
      {u"zhangsan", {5007}},
      {u"hangh", {}},
      // A Chinese key only on Chinese text.
      {u"三", {5007}},
      {u"行", {60}},
      {u"三4", {}},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    tool.Reset();
    tool.Search(cases[i].key);
    EXPECT_EQ(FoundSet(), cases[i].found);
  }
}

TEST_F(ContactSearchToolTest, RepeatedKeyInAnyCaseKeepsResultsAndLogs) {
  TraceLogger::Instance().AttachLayout(new LogLayout(0));
  User(1, u"Alpha");
  ASSERT_EQ(tool.Search(u"al"), 1);
  ASSERT_EQ(Found(), Ids{1});
  User(2, u"alps");  // a fresh search would find it
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(tool.Search(u"AL"), 1);
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(Found(), Ids{1});
  EXPECT_NE(log.find("lpwKey:AL 相等，返回上一次搜索结果"), std::string::npos) << log;
}

TEST_F(ContactSearchToolTest, ExtendingFiltersAndShorteningStartsAfresh) {
  User(1, u"张三");
  User(2, u"bab");
  // "a" does not find 张三 (only inside zhang); "sa" extends "a", so it filters.
  tool.Search(u"a");
  EXPECT_EQ(Found(), Ids{2});
  tool.Search(u"sa");
  EXPECT_TRUE(Found().empty());
  // A fresh "sa" finds it through the first letter of san.
  tool.Reset();
  tool.Search(u"sa");
  EXPECT_EQ(Found(), Ids{1});
  // A shorter key searches the whole index again.
  User(3, u"b");
  tool.Search(u"ba");
  EXPECT_EQ(Found(), Ids{2});
  tool.Search(u"b");
  EXPECT_EQ(Found(), (Ids{3, 2}));
  tool.Search(u"z");
  EXPECT_EQ(Found(), Ids{1});
  // Upper-case letters count as lower case; a key that does not contain the last one starts again.
  tool.Search(u"BAB");
  EXPECT_EQ(Found(), Ids{2});
}

TEST_F(ContactSearchToolTest, OrderIsRemarkThenKindThenScan) {
  Faction(1, u"ab", 900);
  TmpGroup(2, u"ab");
  Group(3, u"ab");
  User(4, u"ab");
  User(5, u"zz", u"ab");
  User(6, u"ab");
  tool.Search(u"ab");
  EXPECT_EQ(Found(), (Ids{5, 4, 6, 3, 2, 1}));
  std::vector<std::int32_t> kinds;
  for (const auto& r : tool.GetResults()) kinds.push_back(r.kind);
  EXPECT_EQ(kinds, (std::vector<std::int32_t>{1, 1, 1, 2, 3, 4}));
}

TEST_F(ContactSearchToolTest, EmptyKeyResetsAndGivesZero) {
  User(1, u"ab");
  tool.Search(u"a");
  EXPECT_EQ(tool.Search(u""), 0);
  EXPECT_TRUE(tool.GetResults().empty());
  // Again after an empty key: still nothing to search.
  EXPECT_EQ(tool.Search(u""), 0);
  EXPECT_EQ(tool.Search(u"a"), 1);
  EXPECT_EQ(Found(), Ids{1});
}

TEST_F(ContactSearchToolTest, AddsReadTheDataManager) {
  CIMDataMgr& data = CIMDataMgr::Instance();
  EXPECT_EQ(tool.AddUser(1, 0), 0);
  EXPECT_EQ(tool.AddGroup(2), 0);
  EXPECT_EQ(tool.AddTmpGroup(3), 0);
  EXPECT_EQ(tool.AddFacGroup(4), 0);
  EXPECT_EQ(tool.AddGroupMumber(2), 1);
  EXPECT_EQ(tool.AddTmpGroupMumber(3), 1);
  EXPECT_EQ(tool.AddFacGroupMumber(4), 1);

  data.UpsertUser(11).strNick = u"nick";
  data.UpsertUser(11).strRemark = u"remarked";
  data.UpsertUser(12).strNick = u"other";
  group_info& g = data.UpsertGroup(20);
  g.mapMembers[11].ui32Uid = 11;                 // no card name: the show name
  g.mapMembers[12].strNick = u"card";            // card name first
  g.mapMembers[13].ui32Uid = 13;                 // unknown user: no name
  EXPECT_EQ(tool.AddGroupMumber(20), 1);
  struct Case {
    const char16_t* key;
    Ids found;
  };
  for (const Case& c : {Case{u"remarked", {11}}, Case{u"card", {12}}, Case{u"other", {}}, Case{u"13", {13}}}) {
    tool.Reset();
    tool.Search(c.key);
    EXPECT_EQ(Found(), c.found);
    for (const auto& r : tool.GetResults()) EXPECT_EQ(r.kind, SEARCH_KIND_USER);
  }

  fac_group_info& f = data.UpsertFacGroup(30);
  f.mapMembers[u"k1"].ui32RoleId = 501;
  f.mapMembers[u"k1"].strRoleName = u"knight";
  EXPECT_EQ(tool.AddFacGroupMumber(30), 1);
  tool.Reset();
  tool.Search(u"knight");
  EXPECT_EQ(Found(), Ids{501});

  // A group with a user's number is a slot of its own; adding one again replaces it.
  group_info& guild = data.UpsertGroup(11);
  guild.ui32GrpId = 11;
  guild.strGrpName = u"guild";
  ASSERT_EQ(tool.AddGroup(11), 1);
  data.UpsertUser(11).strRemark = u"remade";
  ASSERT_EQ(tool.AddUser(11), 1);
  struct Slot {
    const char16_t* key;
    std::vector<std::int32_t> kinds;  // of the results, each for number 11
  };
  const Slot cases[] = {{u"remade", {SEARCH_KIND_USER}},
                        {u"guild", {SEARCH_KIND_GROUP}},
                        {u"remarked", {}},
                        {u"11", {SEARCH_KIND_USER, SEARCH_KIND_GROUP}}};
  for (const Slot& c : cases) {
    tool.Reset();
    tool.Search(c.key);
    std::vector<std::int32_t> kinds;
    for (const auto& r : tool.GetResults()) {
      EXPECT_EQ(r.id, 11u);
      kinds.push_back(r.kind);
    }
    EXPECT_EQ(kinds, c.kinds) << "row " << (&c - cases);
  }

  tool.Clear();
  tool.Search(u"g");
  EXPECT_TRUE(Found().empty());
}

}  // namespace
