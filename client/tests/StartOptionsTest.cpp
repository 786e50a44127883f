// The client's command line: which options count, and only "discard" from
// the URL-encoded line under "--cmd".

#include <gtest/gtest.h>

#include "App/Startup.h"

namespace {

// One row: the arguments with the program's own path first, then what the parser must report. All
// four results are compared in each row, so a row without a game id also expects gameId to be 0.
struct OptionCase {
  const char* name;
  std::vector<std::u16string> args;
  bool hide;
  bool discard;
  bool hasGameId;
  int gameId;
};

TEST(StartOptions, OnlyTheNestedLineCanSetDiscard) {
  // In the encoded rows %2D stands for "-" and %20 for a space, so "%2D%2Dhide%20%2Dd" decodes to
  // "--hide -d". From such a nested line only the discard option may count: hide stays false
  // there, although the same option works when given directly.
  const OptionCase cases[] = {
      {"nothing", {u"Parlix.exe"}, false, false, false, 0},
      {"encoded -d under --cmd", {u"Parlix.exe", u"--cmd", u"%2Dd"}, false, true, false, 0},
      {"long discard nested", {u"Parlix.exe", u"-c", u"%2D%2Ddiscard"}, false, true, false, 0},
      {"an unencoded line is no argument", {u"Parlix.exe", u"--cmd", u"-d"}, false, false, false, 0},
      {"bare -d", {u"Parlix.exe", u"-d"}, false, false, false, 0},
      {"nested hide and gameid ignored", {u"Parlix.exe", u"--cmd", u"%2D%2Dhide%20%2D%2Dgameid%207"}, false, false, false, 0},
      {"nested discard among others", {u"Parlix.exe", u"--cmd", u"%2D%2Dhide%20%2Dd"}, false, true, false, 0},
      {"hide", {u"Parlix.exe", u"--hide"}, true, false, false, 0},
      {"game id", {u"Parlix.exe", u"--gameid", u"12"}, false, false, true, 12},
      {"everything", {u"Parlix.exe", u"-a", u"-h", u"-g", u"3", u"-c", u"%2Dd"}, true, true, true, 3},
      {"unknown option stops nothing found before", {u"Parlix.exe", u"--hide", u"--bogus"}, true, false, false, 0},
  };
  for (const OptionCase& c : cases) {
    SCOPED_TRACE(c.name);
    const parlix::StartOptions o = parlix::ParseStartOptions(c.args);
    EXPECT_EQ(o.hide, c.hide);
    EXPECT_EQ(o.discard, c.discard);
    EXPECT_EQ(o.hasGameId, c.hasGameId);
    EXPECT_EQ(o.gameId, c.gameId);
  }
}

TEST(StartOptions, AHandedOverLineIsSplitAsTheShellSplitsIt) {
  EXPECT_TRUE(parlix::ParseStartLine(u"\"/opt/a b/Parlix.exe\" --hide").hide);
  // The quotes keep "--hide x" together as one argument, which is not the option --hide. A
  // splitter that broke at each space would wrongly report hide here.
  EXPECT_FALSE(parlix::ParseStartLine(u"\"/opt/a b/Parlix.exe\" \"--hide x\"").hide);
  EXPECT_EQ(parlix::ParseStartLine(u"Parlix.exe --gameid 42").gameId, 42);
}

}  // namespace
