/*
 * Loads word lists into the shared filter and checks which texts it refuses. The first test writes
 * its own list with awkward formatting, the second reads the shipped one; both use the same
 * CWordFilter instance, so loaded words outlive a single test.
 */
#include "utilon/WordFilter.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/Text.h"

namespace {

TEST(UtilonWordFilterTest, MatchesWordsInFullWidthAndMixedCaseWriting) {
  const auto path = std::filesystem::temp_directory_path() / ("utilon-words-" + std::to_string(::getpid()));
  {
    std::ofstream out(path, std::ios::binary);
    // The mark at the start must not hide the "#" of the comment line, and the blank lines must
    // not become words: an empty word would be found in any text.
    out << "\xEF\xBB\xBF" << "# comment\r\nBadWord\r\n  \r\n坏词\n\t\nＳＰＡＭ\n";
  }
  CWordFilter& filter = CWordFilter::Instance();
  ASSERT_TRUE(filter.LoadU8(platform::Utf8ToWide(path.string())));
  struct Case {
    const char16_t* text;
    bool refused;
  };
  const Case cases[] = {
      {u"a badword here", true},   {u"BADWORD", true},     {u"ｂａｄｗｏｒｄ", true},  // full width
      {u"这是坏词吗", true},       {u"spam!", true},       {u"SpAm", true},
      {u"bad word", false},        {u"a fine sentence", false}, {u"", false},
      {u"# comment", false},       {u"好词", false},
  };
  for (const Case& c : cases) EXPECT_EQ(filter.FilterWords(c.text), c.refused) << platform::WideToUtf8(c.text);

  EXPECT_FALSE(filter.LoadU8(u"/nonexistent/words.txt"));
  EXPECT_TRUE(filter.FilterWords(u"badword")) << "a failed load keeps the words";
  std::filesystem::remove(path);
}

TEST(UtilonWordFilterTest, ShippedListLoads) {
  CWordFilter& filter = CWordFilter::Instance();
  ASSERT_TRUE(filter.LoadU8(platform::Utf8ToWide(UTILON_DATA_DIR "/wordfilter.txt")));
  EXPECT_TRUE(filter.FilterWords(u"你个ＳＨＩＴ"));
  EXPECT_FALSE(filter.FilterWords(u"今天天气很好"));
}

}  // namespace
