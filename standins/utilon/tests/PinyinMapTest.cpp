/*
 * Checks CPinyinMap: readings of characters and whole texts, first letters and the order of names.
 * The suite loads the table once and the tests share that singleton, so the one that swaps in a
 * small table has to put the real one back. Ordering is checked in two steps: compare must agree
 * with ICU's Chinese collator, and plain comparison of SortKey results must agree with compare.
 */
#include "utilon/PinyinMap.h"

#include <gtest/gtest.h>
#include <unicode/coll.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>
#include <set>

#include "platform/Text.h"

namespace {

using Texts = std::vector<std::u16string>;

class UtilonPinyinMapTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(CPinyinMap::Instance().LoadU8(platform::Utf8ToWide(UTILON_PINYIN_TABLE))); }
  const CPinyinMap& map = CPinyinMap::Instance();
};

TEST_F(UtilonPinyinMapTest, ReadingsOfPolyphonicCharactersUsualFirst) {
  EXPECT_GT(map.CountForTesting(), 20000u);
  struct Case {
    // 32 bits are needed because 𠀀 lies beyond the 16-bit range.
    char32_t character;
    const char16_t* usual;
    const char16_t* other;  // another reading it must have, or null
  };
  // The usual reading must come first in the list. 吕 shows that ü is written as v.
  const Case cases[] = {
      {U'行', u"xing", u"hang"}, {U'重', u"zhong", u"chong"}, {U'阿', u"a", u"e"},
      {U'吕', u"lv", nullptr},   {U'张', u"zhang", nullptr},  {U'𠀀', u"he", nullptr},
  };
  for (const Case& c : cases) {
    const Texts readings = map.GetPinyinVct(c.character);
    ASSERT_FALSE(readings.empty()) << static_cast<unsigned>(c.character);
    EXPECT_EQ(readings.front(), c.usual);
    if (c.other) {
      EXPECT_NE(std::find(readings.begin(), readings.end(), c.other), readings.end());
    }
    // A set drops repeats, so equal sizes mean each reading is listed once.
    EXPECT_EQ(std::set<std::u16string>(readings.begin(), readings.end()).size(), readings.size()) << "no repeats";
  }
  // Letters and punctuation have no reading of their own and give an empty list.
  EXPECT_TRUE(map.GetPinyinVct(U'a').empty());
  EXPECT_TRUE(map.GetPinyinVct(U'。').empty());
}

TEST_F(UtilonPinyinMapTest, ReadingsOfWholeTextsAreBounded) {
  // 张 gives one reading, "a" stands for itself and 行 gives three, so 1 x 1 x 3 = 3 texts, below
  // the limit of 10.
  EXPECT_EQ(map.GetPinyinVct(u"张a行", 10), (Texts{u"zhangaxing", u"zhangahang", u"zhangaheng"}));
  // Under a limit of 2 the first character's other reading is taken before the second's: hangxing,
  // not xinghang.
  EXPECT_EQ(map.GetPinyinVct(u"行行", 2), (Texts{u"xingxing", u"hangxing"}));
  // Three readings for each of 30 characters would make 3^30 texts, about 2 x 10^14, so the limit
  // has to hold while the texts are being built.
  EXPECT_EQ(map.GetPinyinVct(std::u16string(30, u'行'), 50).size(), 50u);
  // An empty text has exactly one reading, the empty one, whereas a limit of 0 gives none at all.
  EXPECT_EQ(map.GetPinyinVct(u"", 5), (Texts{u""}));
  EXPECT_TRUE(map.GetPinyinVct(u"张", 0).empty());
}

TEST_F(UtilonPinyinMapTest, FirstLetter) {
  struct Case {
    const char16_t* name;
    char16_t letter;
  };
  // A Chinese character gives the first letter of its usual reading, so 行 (xing) gives x. Other
  // characters come back as they are, case kept, and an empty name gives 0.
  for (const Case& c : {Case{u"张三", u'z'}, Case{u"行者", u'x'}, Case{u"Bob", u'B'}, Case{u"9号", u'9'},
                        Case{u"。", u'。'}, Case{u"", 0}}) {
    EXPECT_EQ(map.GetFirstLetter(c.name), c.letter) << platform::WideToUtf8(c.name);
  }
}

TEST_F(UtilonPinyinMapTest, OrderFollowsTheChineseCollator) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(icu::Locale("zh"), status));
  ASSERT_TRUE(U_SUCCESS(status));
  Texts names = {u"张三", u"李四", u"王五", u"赵六", u"阿明", u"八戒", u"陈晨", u"刘备",  u"吕布",
                 u"路人", u"乱世", u"li", u"Li", u"lily", u"Zed", u"alex", u"Bob", u"2号",
                 u"10号", u"张伟", u"张a", u"孙悟空", u"欧阳", u"黄蓉", u"郭靖", u"唐僧", u"沙僧",
                 u"猪八戒", u"小龙女", u"杨过", u"_x", u"Zhang", u"阿a", u"阿b"};
  Texts byIcu = names;
  std::sort(byIcu.begin(), byIcu.end(), [&](const std::u16string& a, const std::u16string& b) {
    // The false tells ICU that the text is not null-terminated; the strings are then used in place
    // through their explicit length, without a copy.
    UErrorCode s = U_ZERO_ERROR;
    return collator->compare(icu::UnicodeString(false, a.data(), static_cast<int32_t>(a.size())),
                             icu::UnicodeString(false, b.data(), static_cast<int32_t>(b.size())), s) < 0;
  });
  Texts byMap = names;
  std::sort(byMap.begin(), byMap.end(),
            [&](const std::u16string& a, const std::u16string& b) { return map.compare(a, b) < 0; });
  // Each order is joined into one text, so a failure prints both in full.
  std::string icuText, mapText;
  for (const auto& n : byIcu) icuText += platform::WideToUtf8(n) + " ";
  for (const auto& n : byMap) mapText += platform::WideToUtf8(n) + " ";
  EXPECT_EQ(mapText, icuText);

  EXPECT_EQ(map.compare(u"张三", u"张三"), 0);
  // A name that is the beginning of another sorts before it.
  EXPECT_LT(map.compare(u"张", u"张三"), 0);
  EXPECT_GT(map.compare(u"张三", u"张"), 0);
}

TEST_F(UtilonPinyinMapTest, SortKeysOrderEveryPairAsCompareDoes) {
  // Heads of one another, case ties before later differences, symbols (class 0),
  // Chinese characters of one reading, ü after u, characters without a reading,
  // characters beyond 16 bits.
  const Texts names = {u"",      u"a",     u"A",     u"ab",    u"aB",    u"Ab",   u"abc",  u"aBc",   u"ab!",
                       u"!",     u"!a",    u"_x",    u"2号",   u"10号",  u"9",    u"张",   u"张三", u"章三",
                       u"张a",   u"张A",   u"路人",  u"吕布",  u"乱世",  u"lu",   u"lü",   u"𠀀",   u"𠀀a",
                       u"é",     u"éa",    u"。",    u"。a",   u"Zed",   u"zed",  u"zeD",  u"行者", u"鿿"};
  // Every name meets every other in both directions, and itself, so equality and symmetry are
  // covered as well.
  for (const std::u16string& a : names)
    for (const std::u16string& b : names) {
      const int byCompare = map.compare(a, b);
      const std::u32string ka = map.SortKey(a), kb = map.SortKey(b);
      // Only the sign counts, so both results are brought to -1, 0 or 1 before they are compared.
      const int byKey = ka < kb ? -1 : kb < ka ? 1 : 0;
      EXPECT_EQ(byKey, byCompare < 0 ? -1 : byCompare > 0 ? 1 : 0)
          << platform::WideToUtf8(a) << " / " << platform::WideToUtf8(b);
    }
}

TEST_F(UtilonPinyinMapTest, ASwappedTableServesUntilRestored) {
  CPinyinMap& m = CPinyinMap::Instance();
  // The swap hands back the full table, which has to be kept for restoring.
  CPinyinMap::Table saved = m.SwapTableForTesting({{U'行', {u"hang", u"xing", u"heng"}}});
  EXPECT_EQ(m.GetPinyinVct(U'行'), (Texts{u"hang", u"xing", u"heng"}));
  // The small table replaces the full one and is not merged with it, so 张 has no reading now.
  EXPECT_TRUE(m.GetPinyinVct(U'张').empty());
  // With hang listed first the letter is h; the full table gives x.
  EXPECT_EQ(m.GetFirstLetter(u"行"), u'h');
  // The checks above are EXPECT and not ASSERT, so a failure does not return early and the other
  // tests still get the full table back.
  m.SwapTableForTesting(std::move(saved));
  EXPECT_EQ(m.GetPinyinVct(U'行').front(), u"xing");
  EXPECT_GT(m.CountForTesting(), 20000u);
}

}  // namespace
