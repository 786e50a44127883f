/*
 * Tests the tool object and its string buffer directly, without loading the library. The log tests
 * work on real files in a folder made for each test: they create names with chosen dates, call the
 * tool and look at which files remain. The parsing tests need no folder and compare results for
 * fixed texts, partly through tables of cases.
 */
#include "ImToolObj.h"

#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

// Builds the name of a log from the local date, with month and day not padded: tag "err" on 5
// March 2024 gives "err(2024-3-5).log". The tests rely on WriteLog using this same form.
std::string Dated(const std::string& tag, std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  return tag + "(" + std::to_string(local.tm_year + 1900) + "-" + std::to_string(local.tm_mon + 1) + "-" +
         std::to_string(local.tm_mday) + ").log";
}

constexpr std::time_t kDay = 86400;

}  // namespace

class ImToolObjTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps parallel runs apart; the removal below clears what an earlier process
    // with the same id may have left.
    m_dir = fs::temp_directory_path() / ("corvad-unit-" + std::to_string(getpid()));
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
    m_tool.m_logDir.Assign(m_dir.string());
  }
  void TearDown() override { fs::remove_all(m_dir); }

  void Touch(const std::string& name) { std::ofstream(m_dir / name) << "x"; }
  bool Has(const std::string& name) { return fs::exists(m_dir / name); }

  CImToolObj m_tool;
  fs::path m_dir;
};

TEST_F(ImToolObjTest, OldLogsOfTheTagAreDeleted) {
  std::time_t now = std::time(nullptr);
  // Ages of 5 and 1 days lie two days either side of the limit of 3, so an hour gained or lost by
  // a clock change cannot alter the outcome.
  const std::string old = Dated("err", now - 5 * kDay), recent = Dated("err", now - 1 * kDay);
  const std::string otherTag = Dated("im", now - 5 * kDay), upper = Dated("ERR", now - 5 * kDay);
  for (const auto& name : {old, recent, otherTag, upper, std::string("err(old).log")}) Touch(name);
  // At nine days the name is well past the limit, so only its being a folder can save it.
  fs::create_directories(m_dir / Dated("err", now - 9 * kDay));  // a folder, not a log

  m_tool.DeleteOldLogs("err", 3);
  EXPECT_FALSE(Has(old));
  EXPECT_FALSE(Has(upper)) << "the tag is compared ignoring case";
  EXPECT_TRUE(Has(recent));
  EXPECT_TRUE(Has(otherTag));
  EXPECT_TRUE(Has("err(old).log"));
  EXPECT_TRUE(fs::is_directory(m_dir / Dated("err", now - 9 * kDay)));

  m_tool.DeleteOldLogs(nullptr, 3);
  EXPECT_FALSE(Has(otherTag)) << "without a tag every dated log qualifies";
  EXPECT_TRUE(Has(recent));
}

TEST_F(ImToolObjTest, OnlyNamesOfTheLogFormAreEverDeleted) {
  // Files of the host that merely start like a log stay.
  for (const char* name : {"err(2001-1-1)backup.txt", "err(2001-1-1).log.bak", "err(2001-1-1).logs", "err2001-1-1.log"})
    Touch(name);
  Touch("err(2001-1-1).log");
  Touch("notes(2001-1-1).log");
  m_tool.DeleteOldLogs(nullptr, 3);
  for (const char* name : {"err(2001-1-1)backup.txt", "err(2001-1-1).log.bak", "err(2001-1-1).logs", "err2001-1-1.log"})
    EXPECT_TRUE(Has(name)) << name;
  EXPECT_FALSE(Has("err(2001-1-1).log"));
  EXPECT_FALSE(Has("notes(2001-1-1).log"));
}

TEST_F(ImToolObjTest, OutOfRangeDatePartsBecomeTheLastMonthAndDay) {
  // Month 13 and day 40 read as 31 December of that year.
  std::tm today{};
  std::time_t now = std::time(nullptr);
  localtime_r(&now, &today);
  // Last year's date is sure to be in the past, whatever day the test runs.
  int lastYear = today.tm_year + 1900 - 1;
  std::tm dec31{};
  dec31.tm_year = lastYear - 1900;
  dec31.tm_mon = 11;
  dec31.tm_mday = 31;
  // Lets mktime work out whether summer time applied on that day.
  dec31.tm_isdst = -1;
  // Whole days since local midnight on 31 December: at noon on 10 January this is 10, so the log
  // must survive a limit of 11 and go with a limit of 9.
  int daysSince = static_cast<int>((now - std::mktime(&dec31)) / kDay);
  std::string name = "err(" + std::to_string(lastYear) + "-13-40).log";
  Touch(name);
  m_tool.DeleteOldLogs("err", daysSince + 1);
  EXPECT_TRUE(Has(name));
  m_tool.DeleteOldLogs("err", daysSince - 1);
  EXPECT_FALSE(Has(name));
}

TEST_F(ImToolObjTest, ReadOnlyLogsAreDeletedToo) {
  Touch("err(2001-1-1).log");
  // Leaves the owner only the read bit. On POSIX systems removal asks for write permission on the
  // folder, not on the file.
  fs::permissions(m_dir / "err(2001-1-1).log", fs::perms::owner_read);
  m_tool.DeleteOldLogs("err", 1);
  EXPECT_FALSE(Has("err(2001-1-1).log"));
}

TEST_F(ImToolObjTest, TagsThatNameAnotherFolderAreRefused) {
  m_tool.m_logLevel = 10;
  // SetUp does not create this folder, so its absence after the refused tags shows that they were
  // turned away before any folder was made. The accepted tag then creates it at the same level,
  // which proves that the level was not what stopped the others.
  m_tool.m_logDir.Assign((m_dir / "inner").string());
  for (const char* tag : {"../escaped", "..", "a/b", "a\\b"}) m_tool.WriteLog(tag, "text", 10);
  EXPECT_FALSE(fs::exists(m_dir / "inner"));
  m_tool.WriteLog("ok", "text", 10);
  EXPECT_TRUE(fs::exists(m_dir / "inner" / Dated("ok", std::time(nullptr))));
}

struct SplitCase {
  const char* text;
  int flags;
  std::vector<std::string> tokens;
};

class SplitTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitTest, TokensFollowTheFlags) {
  CImToolObj tool;
  // The null pointer ends the list. The empty entry before it must not act as a separator, or it
  // would cut the text at every position.
  static const char* const kComma[] = {",", "", nullptr};
  // Old content must be gone after the call, since no expected list contains it.
  StrList out{"stale"};
  tool.Split(&out, GetParam().text, kComma, GetParam().flags, 0);
  EXPECT_EQ(out, GetParam().tokens);
}

// The cases show the flags as bits: 1 emits the separators, 2 the text before each separator, and
// 4 trims spaces. The rest after the last separator is emitted even with 0, hence {"c"}, while
// empty pieces are dropped, as between the two commas. The "50%d" case checks that text is never
// taken as a format.
INSTANTIATE_TEST_SUITE_P(
    Comma, SplitTest,
    ::testing::Values(SplitCase{"a,b,,c", 2, {"a", "b", "c"}}, SplitCase{"a,b,,c", 3, {"a", ",", "b", ",", ",", "c"}},
                      SplitCase{"a,b,,c", 0, {"c"}}, SplitCase{" a , b ", 6, {"a", "b"}},
                      SplitCase{"x,50%d", 2, {"x", "50%d"}}, SplitCase{"", 3, {}}, SplitCase{",", 1, {","}}));

TEST(ImToolObjSplit, SeparatorsMayIgnoreCase) {
  CImToolObj tool;
  static const char* const kAnd[] = {"AND", nullptr};
  StrList out;
  // The last argument switches case folding: with 1 both "and" and "AND" cut the text, with 0 only
  // the second does.
  tool.Split(&out, "fooandbarANDbaz", kAnd, 2, 1);
  EXPECT_EQ(out, (StrList{"foo", "bar", "baz"}));
  tool.Split(&out, "fooandbarANDbaz", kAnd, 2, 0);
  EXPECT_EQ(out, (StrList{"fooandbar", "baz"}));
}

struct UrlCase {
  const char* url;
  int result;
  const char* host;
  int port;
  const char* path;
};

class ParseUrlTest : public ::testing::TestWithParam<UrlCase> {};

TEST_P(ParseUrlTest, SplitsHostPortAndPath) {
  CImToolObj tool;
  CStrBuf host, path;
  int port = -1;
  ASSERT_EQ(tool.ParseUrl(GetParam().url, &host, &port, &path), GetParam().result);
  // The outputs are compared only after success, so the host, port and path of a failing case are
  // mere fillers.
  if (!GetParam().result) return;
  EXPECT_STREQ(host.GetPtr(), GetParam().host);
  EXPECT_EQ(port, GetParam().port);
  EXPECT_STREQ(path.GetPtr(), GetParam().path);
}

// A missing port reads as 80 and a missing path as "/"; the scheme is optional and may be in
// capitals, and a query stays part of the path. A port that is not a number fails the whole parse.
INSTANTIATE_TEST_SUITE_P(Urls, ParseUrlTest,
                         ::testing::Values(UrlCase{"http://example.test:8080/x", 1, "example.test", 8080, "/x"},
                                           UrlCase{"example.test", 1, "example.test", 80, "/"},
                                           UrlCase{"HTTP://h/a/b?c", 1, "h", 80, "/a/b?c"},
                                           UrlCase{"h:81", 1, "h", 81, "/"}, UrlCase{"h:port/x", 0, "", 0, ""}));

TEST(ImToolObjText, MatchingAndScanning) {
  CImToolObj tool;
  static const char* const kList[] = {"ab", "abc", "", nullptr};
  // With -2 the earliest entry that begins the text wins, "ab" at 0, although "abc" at 1 fits too.
  // With 3 the three-letter entry is the answer and the empty one is not accepted, hence -1 when
  // only the case differs.
  EXPECT_EQ(tool.MatchListEntry("abcd", kList, 0, -2), 0);
  EXPECT_EQ(tool.MatchListEntry("abcd", kList, 0, 3), 1);
  EXPECT_EQ(tool.MatchListEntry("ABCD", kList, 1, 3), 1);
  EXPECT_EQ(tool.MatchListEntry("ABCD", kList, 0, 3), -1);
  EXPECT_EQ(tool.MatchListEntry("zz", kList, 0, -2), 2) << "an empty entry always matches";
  EXPECT_EQ(tool.MatchListEntry("ab", kList, 0, -3), -1);

  static const char* const kStops[] = {":", "/", nullptr};
  static const char* const kSkip[] = {"\"a:b\"", nullptr};
  int index = -1;
  const char* text = "x\"a:b\"y/z";
  // The colon at offset 3 lies inside the quoted piece that kSkip steps over, so the first stop is
  // the slash at offset 7, entry 1 of kStops.
  EXPECT_EQ(tool.FindFirstOf(text, kStops, kSkip, 0, &index), text + 7);
  EXPECT_EQ(index, 1);
  EXPECT_EQ(tool.FindFirstOf("none", kStops, nullptr, 0, &index), nullptr);

  // The literal is split because "a" is also a hex digit and would otherwise be read as part of
  // the escape before it.
  const char gbk[] = "\xC4\xE3" "a";  // one two-byte character, then "a"
  EXPECT_EQ(tool.NextChar(gbk), gbk + 2);
  EXPECT_EQ(tool.NextChar(gbk + 2), gbk + 3);
  // Offset 3 is the terminator, where there is no further character to step over.
  EXPECT_EQ(tool.NextChar(gbk + 3), nullptr);

  EXPECT_EQ(tool.IsAllSpaces(""), 1);
  EXPECT_EQ(tool.IsAllSpaces("  "), 1);
  EXPECT_EQ(tool.IsAllSpaces(" x "), 0);
  EXPECT_STREQ(tool.SafeStr(nullptr), "");
  EXPECT_EQ(tool.IsEmptyStr(nullptr), 1);
}

TEST_F(ImToolObjTest, PathsResolveBesideTheHostAndFolderChainsAreMade) {
  // On Linux this link names the running executable, so relative paths are expected beside it and
  // not in the working directory.
  std::string host = fs::read_symlink("/proc/self/exe").parent_path().string();
  CStrBuf out;
  EXPECT_STREQ(m_tool.ResolvePath(nullptr, &out, 0), host.c_str());
  // The leading "./" is dropped, but the backslash stays as it is.
  EXPECT_EQ(m_tool.ResolvePath("./x\\y", &out, 0), host + "/x\\y");
  EXPECT_EQ(m_tool.HasDrive("D:\\x"), 1);
  EXPECT_EQ(m_tool.HasDrive("/x"), 1);
  EXPECT_EQ(m_tool.HasDrive("x/y"), 0);

  char small[4];
  EXPECT_EQ(m_tool.ResolveToBuffer("", small, sizeof small, 0), 0) << "a result that does not fit is refused";
  // Exactly the text plus its terminator: this size must just fit.
  std::vector<char> big(host.size() + 1);
  EXPECT_EQ(m_tool.ResolveToBuffer("", big.data(), static_cast<int>(big.size()), 0), 1);
  EXPECT_EQ(std::string(big.data()), host);

  std::string target = (m_dir / "a" / "b" / "file.log").string();
  EXPECT_EQ(m_tool.CreateDirs(target.c_str()), 1);
  EXPECT_TRUE(fs::is_directory(m_dir / "a" / "b"));
  EXPECT_FALSE(fs::exists(target)) << "a path naming a file gets its folders, not the file";
}

TEST(StrBuf, AssignTrimAndBytes) {
  CStrBuf b;
  EXPECT_STREQ(b.GetPtr(), "");
  EXPECT_TRUE(b.IsEmpty());
  b.Assign(100, "short");  // a length past the text stops at its end
  EXPECT_STREQ(b.GetPtr(), "short");
  b.Assign(2, "short");
  EXPECT_STREQ(b.GetPtr(), "sh");
  b.Assign(0, "");
  EXPECT_TRUE(b.IsEmpty());
  b.Format("%s-%d", "n", 7);
  EXPECT_STREQ(b.GetPtr(), "n-7");
  // The source lies inside the buffer being replaced, at "7" in "n-7", so it must be read before
  // the old text is lost. A length of 0 means the whole text here.
  b.Assign(0, b.GetPtr() + 2);  // from its own text
  EXPECT_STREQ(b.GetPtr(), "7");
  b.Assign(0, "\r\n\t x y \t\r\n");
  b.TrimLeft();
  b.TrimRight();
  EXPECT_STREQ(b.GetPtr(), "x y");
  // Long enough that Format has to size its storage by the result.
  std::string longText(1000, 'q');
  b.Format("%s", longText.c_str());
  EXPECT_EQ(std::string(b.GetPtr()), longText);
  // Unlike Assign, a byte count of 0 really means nothing: the buffer is emptied and the call
  // returns 0.
  EXPECT_EQ(b.AssignBytes("abc", 0), 0);
  EXPECT_TRUE(b.IsEmpty());
  EXPECT_EQ(b.AssignBytes("abcdef", 3), 1);
  EXPECT_STREQ(b.GetPtr(), "abc");
}
