/*
 * Checks how command lines are sorted into options, argument groups and errors. Parse runs the
 * parser on a word list and copies its code, message and items into a Parsed, which the table test
 * compares field by field. The other tests build the parser directly for empty input, first
 * arguments, long messages and a table without room for bare words.
 */
#include "runtime/CmdOptParser.h"

#include <gtest/gtest.h>

namespace {

// Each row gives the letter, the long name and the least and greatest number of arguments; the
// zero row ends the table. Bare words go to the row named by the letter passed to the parser, here
// n.
const CCmdOptParser::OPT_DES kTable[] = {
    {u'n', u"none", 0, 1},
    {u'h', u"hide", 0, 0},
    {u'c', u"cmd", 1, 1},
    {0, nullptr, 0, 0},
};

using Groups = std::vector<std::vector<std::u16string>>;

struct Parsed {
  int code;
  std::u16string message;
  std::vector<std::pair<char16_t, Groups>> items;
};

// argv points into words, which lives until the return, and the results are copied out before the
// parser goes.
Parsed Parse(std::vector<std::u16string> words) {
  std::vector<const char16_t*> argv;
  for (const auto& w : words) argv.push_back(w.c_str());
  CCmdOptParser parser(static_cast<int>(argv.size()), argv.data(), kTable, u'n', true);
  Parsed p{parser.GetErrorCode(), parser.GetErrorMsg(), {}};
  // This probing order, not the command line's, fixes the order of items in the expected results.
  // Letter 0 holds the words of an unrecognized option.
  for (char16_t letter : {u'n', u'h', u'c', char16_t(0)})
    if (const CmdOptItem* item = parser.GetCmdOptItem(letter)) p.items.push_back({letter, item->groups});
  return p;
}

TEST(CmdOptParserTest, OptionTable) {
  struct Case {
    const char* name;
    std::vector<std::u16string> words;
    Parsed expected;
  };
  // The outer list of groups has one entry per occurrence, the inner one its arguments: {{}} is an
  // option given once without arguments, and -c 1 -c 2 yields two groups of one word.
  const Case cases[] = {
      {"path alone", {u"/opt/app/im"}, {0, u"", {}}},
      {"hide and cmd", {u"/opt/app/im", u"-h", u"--cmd", u"x"}, {0, u"", {{u'h', {{}}}, {u'c', {{u"x"}}}}}},
      {"cmd without its argument",
       {u"/opt/app/im", u"--cmd"},
       {1, u"--cmd requires at least 1 and at most 1 args, yours: 0", {}}},
      {"unknown option", {u"/opt/app/im", u"-q", u"y"}, {2, u"unrecognized option -q", {{0, {{u"-q", u"y"}}}}}},
      {"bare words", {u"/opt/app/im", u"a", u"b"}, {0, u"", {{u'n', {{u"a"}, {u"b"}}}}}},
      {"blank word skipped", {u"/opt/app/im", u"-c", u"  ", u"x"}, {0, u"", {{u'c', {{u"x"}}}}}},
      {"path words are plain words", {u"/opt/app/im", u"/tmp/file"}, {0, u"", {{u'n', {{u"/tmp/file"}}}}}},
      {"first word an option", {u"-h"}, {0, u"", {{u'h', {{}}}}}},
      {"option given twice", {u"x", u"-c", u"1", u"-c", u"2"}, {0, u"", {{u'c', {{u"1"}, {u"2"}}}}}},
      {"long name is case-sensitive", {u"x", u"--CMD", u"1"}, {2, u"unrecognized option --CMD", {{0, {{u"--CMD", u"1"}}}}}},
      {"items before an error stay",
       {u"x", u"-h", u"--zap", u"a", u"-c", u"b"},
       {2, u"unrecognized option --zap", {{u'h', {{}}}, {0, {{u"--zap", u"a"}}}}}},
      {"lone dash is the first row", {u"x", u"-", u"w"}, {0, u"", {{u'n', {{u"w"}}}}}},
  };
  for (const Case& c : cases) {
    const Parsed p = Parse(c.words);
    EXPECT_EQ(p.code, c.expected.code) << c.name;
    EXPECT_EQ(p.message, c.expected.message) << c.name;
    EXPECT_EQ(p.items, c.expected.items) << c.name;
  }
}

TEST(CmdOptParserTest, NoArguments) {
  CCmdOptParser empty(0, nullptr, kTable, u'n', true);
  EXPECT_EQ(empty.GetErrorCode(), 3);
  EXPECT_EQ(empty.GetErrorMsg(), u"no args were found");
  EXPECT_EQ(empty.GetCmdOptItem(u'n'), nullptr);
}

TEST(CmdOptParserTest, FirstArgument) {
  const char16_t* argv[] = {u"x", u"-c", u"first", u"-c", u"second", u"-h"};
  CCmdOptParser parser(6, argv, kTable, u'n', true);
  std::u16string arg = u"untouched";
  EXPECT_TRUE(parser.GetFirtArgStr(u'c', arg));
  EXPECT_EQ(arg, u"first");
  arg = u"untouched";
  EXPECT_FALSE(parser.GetFirtArgStr(u'h', arg));  // given, but without arguments
  EXPECT_FALSE(parser.GetFirtArgStr(u'n', arg));  // not given
  EXPECT_EQ(arg, u"untouched");
}

TEST(CmdOptParserTest, MessagesAreCutTo127Characters) {
  // The full message would have 321 characters: 20 for the fixed text with its trailing space,
  // then 301 for the word.
  const std::u16string longWord = u"-" + std::u16string(300, u'z');
  const char16_t* argv[] = {u"x", longWord.c_str()};
  CCmdOptParser parser(2, argv, kTable, u'n', true);
  EXPECT_EQ(parser.GetErrorCode(), 2);
  EXPECT_EQ(parser.GetErrorMsg().size(), 127u);
}

TEST(CmdOptParserTest, BareWordWithNoRoomDoesNotHang) {
  // With a maximum of 0, the bare word's own row cannot take it, so the parser must report an
  // error instead of trying the same word again.
  const CCmdOptParser::OPT_DES table[] = {{u'n', u"none", 0, 0}, {0, nullptr, 0, 0}};
  const char16_t* argv[] = {u"x", u"word"};
  CCmdOptParser parser(2, argv, table, u'n', true);
  EXPECT_EQ(parser.GetErrorCode(), 2);
}

}  // namespace
