/*
 * Feeds update lists to CUpdateInfo and checks what it refuses and how it sorts the rest. The
 * current version and the list name are set before parsing, since they decide which records are
 * kept and where they go. Matching records newer than the current version land in Entries up to
 * and including the first one with reboot; older ones and those after the reboot land in
 * LaterEntries.
 */
#include "games/UpdateInfo.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

UpdateVersion V(const char* text) {
  UpdateVersion v;
  const char* end = nullptr;
  EXPECT_TRUE(v.ParseHead(text, &end));
  return v;
}

// Keeps the list's order, so one comparison checks which records are present and how they are
// ordered.
std::vector<std::u16string> Versions(const ProtoValue& list) {
  std::vector<std::u16string> out;
  for (unsigned i = 0; i < list.size(); ++i) out.push_back(list[i][u"version"].string());
  return out;
}

// A null current leaves the version invalid, as when none is known. Both settings must come before
// info.Parse, which uses them to sort the records.
void Parse(CUpdateInfo& info, const char* text, const char* current = "1.0.0", const char* name = "main",
           bool expectOk = true) {
  if (current)
    info.SetCurrentVersion(V(current));
  else
    info.SetCurrentVersion(UpdateVersion{});
  info.SetListName(name);
  EXPECT_EQ(info.Parse(text), expectOk) << text;
}

}  // namespace

// One bad piece refuses the whole list, even when it sits in a record for another name, as the
// short sha1 for game shows. Heads must rise strictly, so a repeated version is as wrong as a
// falling one.
TEST(UpdateInfoTest, MalformedListsAreRefused) {
  const char* bad[] = {
      "1.0.1 -url:a main 1.0.1 -url:b main",       // equal heads
      "1.0.2 -url:a main 1.0.1 -url:b main",       // falling heads
      "1.0.1.32767 -url:a main",                   // fourth part too large
      "65536.0.0 -url:a main",                     // part too large
      "1.0.2-url:x main",                          // head glued to an option
      "1.0.1 -url main",                           // url without value
      "1.0.1 -url: main",                          // url with empty value
      "1.0.1 -sha1:abc game -url:x",               // short sha1 in a record for another name
      "1.0.1 -url:a -reboot:1 main",               // reboot takes no value
      "1.0.1 -url:a -reboot: main",                // not even an empty one
      "1.0.1 -size main -url:a",                   // size without value
      "1.0.1 -size:123456789012345678901234 -url:a main",  // 24 characters
      "1.0.1 -size:99999999999999999999 -url:a main",       // overflow
      "1.0.1 main",                                // no url
      "1.0.1 -url:a main -",                       // dash without key
      "1.0.1 -1x:a main",                          // key must start with a letter
      "1.0.1 -u$rl:a main",                        // bad character after a key
      "1.0.1 -url:a main$",                        // bad character after a name
      "1.0.1 -url:a main ?",                       // token that starts nothing
      "1.5.0 -url:a -minver:2.0.0 main",           // minver above the head
      "x",
  };
  // A fresh object for each row keeps one refusal from influencing the next. The row of nines is
  // above 18446744073709551615, the largest unsigned 64-bit value.
  for (const char* text : bad) {
    CUpdateInfo info;
    Parse(info, text, "1.0.0", "main", false);
  }
}

// A list without records is valid. The latest version is then the current one, here 1.2.3, so
// nothing looks newer.
TEST(UpdateInfoTest, ByteOrderMarkAndWhiteSpaceOnly) {
  for (const char* text : {"", " \t\r\n\v\f", "\xEF\xBB\xBF", "\xEF\xBB\xBF  \n"}) {
    CUpdateInfo info;
    Parse(info, text, "1.2.3");
    EXPECT_EQ(info.Entries().size(), 0u);
    EXPECT_EQ(info.LaterEntries().size(), 0u);
    EXPECT_TRUE(info.LatestVersion() == V("1.2.3"));
  }
}

// Options before the first name hold for every name of the record, those after a name for that
// name alone. So -url:a reaches main, -url:b belongs to mini, and -size:10 belongs to main; the
// three members are version, url and size.
TEST(UpdateInfoTest, OptionsAfterANameApplyOnlyToThatName) {
  CUpdateInfo info;
  Parse(info, "1.0.3 -url:a mini -url:b main -size:10");
  ASSERT_EQ(info.Entries().size(), 1u);
  const ProtoValue& e = info.Entries()[0];
  EXPECT_EQ(e[u"url"].string(), u"a");
  EXPECT_EQ(e[u"size"].integer(), 10u);
  EXPECT_EQ(e[u"version"].string(), u"1.0.3");
  EXPECT_EQ(e.size(), 3u) << "no other member is set";
}

// The name in the record may be a shortened form of the list name, not the other way round: "ma"
// matches main, while "mainx" does not.
TEST(UpdateInfoTest, NamesMatchAsLeadingPartsIgnoringCase) {
  struct Case {
    const char* name;
    const char* listName;
    bool matches;
  } cases[] = {
      {"main", "main", true}, {"MAIN", "main", true}, {"ma", "main", true},   {"m", "mini", true},
      {"m", "main", true},    {"mainx", "main", false}, {"mini", "main", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CUpdateInfo info;
    std::string text = std::string("1.0.1 -url:u ") + c.name;
    Parse(info, text.c_str(), "1.0.0", c.listName);
    EXPECT_EQ(info.Entries().size(), c.matches ? 1u : 0u);
  }
}

// With 1.0.2 as current, 1.0.1 and 1.0.2 are not newer and go to the later list. 1.0.3 is new and
// ends the run with its reboot, so 1.0.4 has to wait although it is newer.
TEST(UpdateInfoTest, RebootSplitsTheRunAndOldRecordsGoLater) {
  CUpdateInfo info;
  Parse(info,
        "1.0.1 -url:a main\n"
        "1.0.2 -url:b main\n"
        "1.0.3 -url:c main -reboot\n"
        "1.0.4 -url:d main\n"
        "1.0.5 -url:e other\n",
        "1.0.2");
  EXPECT_EQ(Versions(info.Entries()), (std::vector<std::u16string>{u"1.0.3"}));
  EXPECT_EQ(Versions(info.LaterEntries()), (std::vector<std::u16string>{u"1.0.1", u"1.0.2", u"1.0.4"}));
  // The latest version also counts records that were put in the later list, such as 1.0.4.
  EXPECT_TRUE(info.LatestVersion() == V("1.0.4")) << "the unmatched 1.0.5 does not count";
  EXPECT_EQ(info.Entries()[0][u"reboot"].integer(), 1u);
}

// Taking an entry removes it, so repeated calls walk through the list; on an empty list the call
// returns false.
TEST(UpdateInfoTest, EntriesAreTakenFromTheFront) {
  CUpdateInfo info;
  Parse(info, "1.0.1 -url:a main 1.0.2 -url:b main");
  ProtoValue entry;
  ASSERT_TRUE(info.TakeFirstEntry(&entry));
  EXPECT_EQ(entry[u"url"].string(), u"a");
  ASSERT_TRUE(info.TakeFirstEntry(&entry));
  EXPECT_EQ(entry[u"url"].string(), u"b");
  EXPECT_FALSE(info.TakeFirstEntry(&entry));
}

// An invalid version compares false with everything, so a plain test for "newer than current"
// would drop both records. They must count as new instead.
TEST(UpdateInfoTest, InvalidCurrentVersionMakesEveryRecordNew) {
  CUpdateInfo info;
  Parse(info, "1.0.1 -url:a main 1.0.2 -url:b main", nullptr);
  EXPECT_EQ(Versions(info.Entries()), (std::vector<std::u16string>{u"1.0.1", u"1.0.2"}));
}

TEST(UpdateInfoTest, SpaceInsteadOfColonStartsANewRecord) {
  // "-minver 1.0.0" is an empty minver; the number then begins a new record,
  // and the record that carried the option ends without a name.
  CUpdateInfo info;
  // 0.9.0 is above the current 0.1.0 and has a url, so its absence from the entries comes from the
  // missing name alone. The list as a whole stays valid.
  Parse(info, "0.9.0 -url:a -minver 1.0.0 -url:b main", "0.1.0");
  EXPECT_EQ(Versions(info.Entries()), (std::vector<std::u16string>{u"1.0.0"}));
}

// Keys may be shortened to their leading letters, and where several fit one is fixed: s means
// size, not sha1, and rs means rsize1, not rsize2. Unknown keys are skipped with their values,
// even one that starts like url. The seven members are version, size, rsize1, rsize2, sha1, url
// and minver.
TEST(UpdateInfoTest, KeysAndValues) {
  CUpdateInfo info;
  // The length does matter: 40 characters are accepted, while a list with a short sha1 is refused.
  const std::string sha(40, 'z');  // not checked for hex here
  std::string text = "2.0.0 -s:3000000000 -rs:5 -rsize2:-7 -sh:" + sha +
                     " -u:http://x/y?a=1 -m:1.0.0 -unknown:whatever -UPPER main";
  Parse(info, text.c_str());
  ASSERT_EQ(info.Entries().size(), 1u);
  const ProtoValue& e = info.Entries()[0];
  EXPECT_EQ(e[u"size"].integer(), 3000000000u) << "sizes from 2 GiB up survive";
  EXPECT_EQ(e[u"rsize1"].integer(), 5u);
  // The cast reads the stored number as signed, which shows that the minus sign was kept.
  EXPECT_EQ(static_cast<std::int64_t>(e[u"rsize2"].integer()), -7);
  EXPECT_EQ(e[u"sha1"].string(), std::u16string(40, u'z'));
  EXPECT_EQ(e[u"url"].string(), u"http://x/y?a=1");
  EXPECT_EQ(e[u"minver"].string(), u"1.0.0");
  EXPECT_EQ(e.size(), 7u);
}

// Neither an unreadable nor an empty minver spoils its record, and one equal to the head is
// allowed; a higher one is refused. 1.7.0 stays an entry although the current version 1.0.0 is
// below its minver, so parsing doesn't filter on that.
TEST(UpdateInfoTest, MinverThatDoesNotParseIsIgnored) {
  CUpdateInfo info;
  Parse(info, "1.5.0 -url:a -minver:abc main 1.6.0 -url:b -minver main 1.7.0 -url:c -minver:1.7.0 main");
  EXPECT_EQ(info.Entries().size(), 3u);
  EXPECT_EQ(info.Entries()[1][u"minver"].string(), u"");
}

// 0.0.1 is below the current 1.0.0 and fills the later list, so both lists hold something to
// clear. Afterwards the latest version is invalid, not the current one.
TEST(UpdateInfoTest, ClearEmptiesBothListsAndTheLatestVersion) {
  CUpdateInfo info;
  Parse(info, "0.0.1 -url:a main 1.0.1 -url:b main");
  ASSERT_EQ(info.Entries().size(), 1u);
  ASSERT_EQ(info.LaterEntries().size(), 1u);
  info.Clear();
  EXPECT_EQ(info.Entries().size(), 0u);
  EXPECT_EQ(info.LaterEntries().size(), 0u);
  EXPECT_FALSE(info.LatestVersion().IsValid());
}

// The heads rise in the fourth part only, which is enough to pass the order check and to be newer
// than 1.2.3. The entries then show the same three-part text twice.
TEST(UpdateInfoTest, FourPartHeadsOrderButEntriesCarryThreeParts) {
  CUpdateInfo info;
  Parse(info, "1.2.3.1 -url:a main 1.2.3.2 -url:b main", "1.2.3");
  EXPECT_EQ(Versions(info.Entries()), (std::vector<std::u16string>{u"1.2.3", u"1.2.3"}));
}
