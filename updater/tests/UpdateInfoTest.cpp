/*
 * Checks how CUpdateInfo reads an update list: which records it keeps, which version it calls the
 * latest, and which texts it rejects. The installed version and the list name are set before
 * Parse, because both decide what is kept. A table of small lists covers the rules and limits
 * through one parameterised test, and a separate test reads a single entry back key by key.
 */
#include "UpdateInfo.h"

#include <gtest/gtest.h>

namespace {

// The result of ParseText is dropped, so pass only text that is known to parse.
UpdateVersion V(const char16_t* text) {
  UpdateVersion v;
  v.ParseText(text);
  return v;
}

struct ParseCase {
  const char* name;
  const char* current;
  const char* list;
  bool ok;
  // A failed parse does not empty the list: OlderAfterNewerFails keeps the two entries read before
  // the bad record. Callers must therefore check the result of Parse and not the number of
  // entries.
  int entries;        // kept entries (also when the parse failed)
  const char* latest; // three-part text of the latest version
  bool force;
};

void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

class UpdateInfoParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(UpdateInfoParse, KeepsTheRightEntries) {
  const ParseCase& c = GetParam();
  CUpdateInfo info;
  UpdateVersion current;
  // Widens the text one character at a time, which is right only for ASCII.
  ASSERT_TRUE(current.ParseText(std::u16string(c.current, c.current + strlen(c.current))));
  info.SetCurrentVersion(current);
  info.SetListName("main");
  EXPECT_EQ(info.Parse(c.list), c.ok);
  EXPECT_EQ(static_cast<int>(info.Entries().size()), c.entries);
  // The latest version is compared only after a successful parse, so failing rows leave it as "".
  // The force mark is compared in both cases.
  if (c.ok) {
    const std::string latest(c.latest);
    EXPECT_EQ(info.LatestVersion().ToText(), std::u16string(latest.begin(), latest.end()));
  }
  EXPECT_EQ(info.ForceMark(), c.force);
}

// Exactly 40 characters, the one length the parser accepts for a digest; the table shows 39 and 41
// failing.
const char kSha[] = "0123456789abcdef0123456789abcdef01234567";

INSTANTIATE_TEST_SUITE_P(
    Lists, UpdateInfoParse,
    ::testing::Values(
        ParseCase{"Empty", "1.0.0", "", true, 0, "1.0.0", false},
        ParseCase{"BlankOnly", "1.0.0", " \r\n\t ", true, 0, "1.0.0", false},
        ParseCase{"ByteOrderMarkOnly", "1.0.0", "\xEF\xBB\xBF", true, 0, "1.0.0", false},
        ParseCase{"Simple", "1.0.0", "1.0.1 main -url:http://h/a -size:10", true, 1, "1.0.1", false},
        ParseCase{"VersionsMustRiseEvenWhenOld", "2.0.0", "1.0.2 -url:a main 1.0.1 -url:b main", false, 0, "", false},
        ParseCase{"ForceInCommonOptionsOfOtherName", "1.0.0", "1.0.1 -force game -url:x", true, 0, "1.0.0", true},
        ParseCase{"ShortKeyIsForce", "1.0.0", "1.0.1 -f main -url:x", true, 1, "1.0.1", true},
        ParseCase{"ForceWithValueFails", "1.0.0", "1.0.1 main -force: -url:x", false, 0, "", false},
        ParseCase{"UpperCaseKeyIgnored", "1.0.0", "1.0.1 main -SIZE:abc -url:x", true, 1, "1.0.1", false},
        ParseCase{"EmptySizeReadsZero", "1.0.0", "1.0.1 main -size: -url:x", true, 1, "1.0.1", false},
        ParseCase{"SizeWithoutColonFails", "1.0.0", "1.0.1 main -size -url:x", false, 0, "", false},
        ParseCase{"SizeOf24CharactersFails", "1.0.0", "1.0.1 main -size:000000000000000000000001 -url:x", false, 0, "",
                  false},
        ParseCase{"Sha1Of39Fails", "1.0.0", "1.0.1 main -sha1:0123456789abcdef0123456789abcdef0123456 -url:x", false, 0,
                  "", false},
        ParseCase{"Sha1Of41Fails", "1.0.0", "1.0.1 main -sha1:0123456789abcdef0123456789abcdef012345678 -url:x", false,
                  0, "", false},
        ParseCase{"Sha1Of40AnyCharacters", "1.0.0", "1.0.1 main -sha1:zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz -url:x",
                  true, 1, "1.0.1", false},
        ParseCase{"MatchWithoutUrlFails", "1.0.0", "1.0.1 main -size:3", false, 0, "", false},
        ParseCase{"FourthPartIsNewer", "1.2.3", "1.2.3.1 main -url:x", true, 1, "1.2.3", false},
        ParseCase{"OlderAfterNewerFails", "1.0.0", "1.0.1 main -url:a 1.0.2 main -url:b 1.0.1 main -url:c", false, 2, "",
                  false},
        ParseCase{"NameLeadingPartMatches", "1.0.0", "1.0.1 ma -url:a 1.0.2 M -url:b 1.0.3 MAIN -url:c", true, 3, "1.0.3",
                  false},
        ParseCase{"LongerNameDoesNotMatch", "1.0.0", "1.0.1 mainx -url:a", true, 0, "1.0.0", false},
        ParseCase{"OldRecordsSkippedWhole", "1.0.5", "1.0.4 main -force -url:a 1.0.6 main -url:b", true, 1, "1.0.6",
                  false}),
    [](const ::testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.name); });

// Mixes short and long keys: -s, -u, -fs and -fsh must end up under the same names as their long
// forms. The reboot option stands before the list name and still reaches the entry.
TEST(UpdateInfoTest, EntryCarriesEveryKey) {
  CUpdateInfo info;
  info.SetCurrentVersion(V(u"1.0.0"));
  info.SetListName("main");
  const std::string list = std::string("1.0.1 -reboot main -s:12 -sha1:") + kSha +
                           " -u:http://h/inc -fs:34 -fsh:" + kSha + " -furl:http://h/full";
  ASSERT_TRUE(info.Parse(list.c_str()));
  const ProtoValue& e = info.Entries()[0u];
  EXPECT_EQ(e[u"version"].string(), u"1.0.1");
  EXPECT_EQ(e[u"reboot"].integer(), 1u);
  EXPECT_EQ(static_cast<int>(e[u"size"]), 12);
  EXPECT_EQ(static_cast<int>(e[u"fsize"]), 34);
  EXPECT_EQ(e[u"url"].string(), u"http://h/inc");
  EXPECT_EQ(e[u"furl"].string(), u"http://h/full");
  EXPECT_EQ(e[u"fsha1"].string().size(), 40u);
  // An option that was not given leaves no member at all, so readers have to test for its
  // presence.
  EXPECT_FALSE(e.has_member(u"force"));
}

}  // namespace
