/*
 * Checks how command-line words are sorted into options and errors, and that percent-encoding and
 * decoding undo each other. Parse takes the words in order and stops at the first error, so the
 * cases expect both the error and whatever was stored before it. The stored words are then read
 * back by option letter, either every occurrence or the first.
 */
#include "CmdOptParser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ShellHelper.h"

namespace {

using shellhelper::CmdOptParser;
using Words = std::vector<std::u16string>;

// An entry gives the letter, the long name, and the fewest and most words it takes: 'd' needs
// exactly one, 'm' takes none.
CmdOptParser MakeParser() {
  return CmdOptParser({{u'n', u"none", 0, 1},
                       {u'm', u"move", 0, 0},
                       {u'd', u"ludorix", 1, 1},
                       {u'u', u"updater", 1, 1},
                       {u'c', u"cmd", 1, 1}});
}

TEST(CmdOptParserTest, ParsesTheHelperOptions) {
  struct Case {
    Words argv;
    // 0 for a good parse, 1 for a wrong number of words, 2 for an unknown option, 3 for an empty
    // argv.
    int error;
    std::string text;
    bool move;
    std::u16string ludorix;
    std::u16string cmd;
  } cases[] = {
      {{}, 3, "no args were found", false, u"", u""},
      {{u"Tendrix.exe"}, 0, "", false, u"", u""},
      {{u"Tendrix.exe", u"--move"}, 0, "", true, u"", u""},
      {{u"Tendrix.exe", u"-m", u"-d", u"C:\\a b\\Ludorix.exe"}, 0, "", true, u"C:\\a b\\Ludorix.exe", u""},
      {{u"--move"}, 0, "", true, u"", u""},  // a first word that is an option is not the program
      {{u"T", u"--move", u"--ludorix"}, 1, "--ludorix requires at least 1 and at most 1 args, yours: 0", true, u"", u""},
      {{u"T", u"--bogus", u"--move"}, 2, "unrecognized option --bogus", false, u"", u""},
      {{u"T", u"-x"}, 2, "unrecognized option -x", false, u"", u""},
      {{u"T", u"--Move"}, 2, "unrecognized option --Move", false, u"", u""},  // long names keep their case
      {{u"T", u"-c", u"  ", u"", u"%41", u"-m"}, 0, "", true, u"", u"%41"},  // blank words are passed over
      {{u"T", u"--cmd", u"-m"}, 1, "--cmd requires at least 1 and at most 1 args, yours: 0", false, u"", u""},
      {{u"T", u"word", u"/x", u"--", u"-"}, 0, "", false, u"", u""},
      {{u"T", u"-d", u"/opt/games/Ludorix.exe"}, 0, "", false, u"/opt/games/Ludorix.exe", u""},  // a path, not a switch
      {{u"T", u"-d", u"/x"}, 1, "--ludorix requires at least 1 and at most 1 args, yours: 0", false, u"", u""},
  };
  for (const auto& c : cases) {
    CmdOptParser parser = MakeParser();
    parser.Parse(c.argv);
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parser.ErrorCode(), c.error);
    EXPECT_EQ(parser.ErrorText(), c.text);
    EXPECT_EQ(parser.Has(u'm'), c.move);
    EXPECT_EQ(parser.Value(u'd'), c.ludorix);
    // The parser leaves the word encoded: "%41" is expected here, not "A".
    EXPECT_EQ(parser.Value(u'c'), c.cmd);
  }
}

TEST(CmdOptParserTest, KeepsEveryOccurrenceAndTheUnrecognisedWords) {
  CmdOptParser parser = MakeParser();
  parser.Parse({u"T", u"bare", u"-n", u"x", u"-d", u"a", u"extra", u"-d", u"b", u"--what", u"w1", u"w2", u"-m"});
  EXPECT_EQ(parser.ErrorCode(), 2);
  // Bare words count as occurrences of 'n': "extra" lands here because "-d" already has its one
  // word, "a".
  EXPECT_EQ(parser.Occurrences(u'n'), (std::vector<std::vector<std::u16string>>{{u"bare"}, {u"x"}, {u"extra"}}));
  EXPECT_EQ(parser.Occurrences(u'd'), (std::vector<std::vector<std::u16string>>{{u"a"}, {u"b"}}));
  EXPECT_EQ(parser.Value(u'd'), u"a");
  // Key 0 holds the unknown option with the plain words after it, up to "-m".
  EXPECT_EQ(parser.Occurrences(0), (std::vector<std::vector<std::u16string>>{{u"--what", u"w1", u"w2"}}));
  EXPECT_FALSE(parser.Has(u'm'));
}

TEST(DecodeCmdTest, GivesTheEncodedTextBack) {
  struct Case {
    std::u16string encoded;
    std::u16string decoded;
  } cases[] = {
      {u"-p%20%22C%3A%5Ca%20b%22%20-m%202", u"-p \"C:\\a b\" -m 2"},
      {u"%E4%B8%AD%E6%96%87", u"中文"},
      {u"%e4%b8%ad", u"中"},
      {u"100%2G%", u"100%2G%"},
      {u"%", u"%"},
      {u"已中文", u"已中文"},  // left unencoded by its sender
      {u"", u""},
  };
  for (const auto& c : cases) EXPECT_EQ(shellhelper::DecodeCmd(c.encoded), c.decoded);
  // The literal "%20" must survive: its percent sign is encoded as "%25", so decoding once gives
  // "%20" back and not a space.
  const std::u16string line = u"-p \"C:\\游戏 根\" -c \"-d%20\" /x 100%";
  std::u16string encoded = shellhelper::EncodeCmd(line);
  EXPECT_EQ(encoded.substr(0, 3), u"%2D");
  EXPECT_EQ(shellhelper::DecodeCmd(encoded), line);
}

}  // namespace
