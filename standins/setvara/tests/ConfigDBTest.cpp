/*
 * Runs the section and key store against a real file in a temporary home: typed reads and writes,
 * defaults, lists, and then its behaviour when it is not loaded, when its writer is killed and
 * when its file is damaged. Each test has to call Load first, because before it, and again after
 * Close, writes are refused and reads return the caller's default. What was written stays in the
 * file, so a later Load, even in another process, finds it again.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "TempHome.h"
#include "setvara/ConfigDB.h"

namespace {

class SetvaraConfigDB : public ::testing::Test {
 protected:
  std::u16string DbPath() const { return TempHome::Wide(m_home.Root() / "store" / "global.db"); }
  // Declared before m_db, so that it is destroyed after it: the store lets go of its file before
  // the folder around it is removed.
  TempHome m_home;
  ConfigDB m_db;
};

TEST_F(SetvaraConfigDB, ValuesReadBackByKindWithDefaultsForTheRest) {
  ASSERT_TRUE(m_db.Load(DbPath()));
  EXPECT_TRUE(m_db.SetValue(u"Main", u"SelectedPenSize", 5));
  // The colour comes back as the signed int with the same 32 bits, -16777216, which is also its
  // text form. Casting that to unsigned gives 0xFF000000 again.
  EXPECT_TRUE(m_db.SetValue(u"Main", u"SelectedPenColor", 0xFF000000u));
  EXPECT_TRUE(m_db.SetValue(u"Main", u"LastGetGameFriend", std::int64_t{0x123456789AB}));
  EXPECT_TRUE(m_db.SetValue(u"Login", u"AutoLogin", true));
  EXPECT_TRUE(m_db.SetValue(u"AccountPsw", u"ann", u"0123456789abcdef0123456789abcdef"));
  EXPECT_TRUE(m_db.SetValue(u"Login", u"Empty", u""));

  // One stored value is read in all four kinds. A 64-bit number read as int keeps its low 32 bits,
  // 0x123456789AB becoming 0x456789AB. Text that is not wholly a number gives the numeric default,
  // even if it starts with digits. A stored empty text is returned as empty and not replaced by
  // "def", unlike a missing key.
  struct Row {
    const char16_t* section;
    const char16_t* key;
    int asInt;
    std::int64_t asInt64;
    bool asBool;
    std::u16string asText;
  };
  // Defaults are int 7, int64 -1, bool true, text "def".
  const Row rows[] = {
      {u"Main", u"SelectedPenSize", 5, 5, true, u"5"},
      {u"Main", u"SelectedPenColor", static_cast<int>(0xFF000000u), static_cast<int>(0xFF000000u), true, u"-16777216"},
      {u"Main", u"LastGetGameFriend", static_cast<int>(0x456789AB), 0x123456789AB, true, u"1250999896491"},
      {u"Login", u"AutoLogin", 1, 1, true, u"1"},
      {u"AccountPsw", u"ann", 7, -1, true, u"0123456789abcdef0123456789abcdef"},
      {u"Login", u"Empty", 7, -1, true, u""},
      {u"Login", u"Missing", 7, -1, true, u"def"},
      {u"main", u"SelectedPenSize", 7, -1, true, u"def"},  // names are exact
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(TempHome::Narrow(std::u16string(r.section) + u"/" + r.key));
    EXPECT_EQ(m_db.GetIntValue(r.section, r.key, 7), r.asInt);
    EXPECT_EQ(m_db.GetInt64Value(r.section, r.key, -1), r.asInt64);
    EXPECT_EQ(m_db.GetBoolValue(r.section, r.key, true), r.asBool);
    EXPECT_EQ(m_db.GetStringValue(r.section, r.key, u"def"), r.asText);
  }
  EXPECT_EQ(static_cast<unsigned>(m_db.GetIntValue(u"Main", u"SelectedPenColor", 0)), 0xFF000000u);
}

TEST_F(SetvaraConfigDB, DefaultValueOnlyWhereNoneAndDeleteRemoves) {
  ASSERT_TRUE(m_db.Load(DbPath()));
  EXPECT_TRUE(m_db.SetDefValue(u"Login", u"AutoLogin", true));
  EXPECT_TRUE(m_db.GetBoolValue(u"Login", u"AutoLogin", false));
  ASSERT_TRUE(m_db.SetValue(u"Login", u"AutoLogin", false));
  // SetDefValue reports success also when it leaves an existing value alone, so its result does
  // not tell whether anything was written.
  EXPECT_TRUE(m_db.SetDefValue(u"Login", u"AutoLogin", true));
  EXPECT_FALSE(m_db.GetBoolValue(u"Login", u"AutoLogin", true)) << "a default must not replace a stored value";

  EXPECT_TRUE(m_db.HasValue(u"Login", u"AutoLogin"));
  EXPECT_TRUE(m_db.DelValue(u"Login", u"AutoLogin"));
  EXPECT_FALSE(m_db.HasValue(u"Login", u"AutoLogin"));
  EXPECT_TRUE(m_db.DelValue(u"Login", u"AutoLogin")) << "deleting what is gone is fine";
  EXPECT_TRUE(m_db.GetBoolValue(u"Login", u"AutoLogin", true));
}

TEST_F(SetvaraConfigDB, MultiValuesSplitAndJoin) {
  ASSERT_TRUE(m_db.Load(DbPath()));
  struct Row {
    std::u16string stored;
    std::vector<std::u16string> pieces;
  };
  // Empty pieces are dropped, so leading, trailing and doubled separators vanish: ";ann;;bob;"
  // gives ann and bob, and an empty text gives no pieces at all.
  const Row rows[] = {
      {u"", {}},
      {u"ann", {u"ann"}},
      {u"ann;bob", {u"ann", u"bob"}},
      {u";ann;;bob;", {u"ann", u"bob"}},
  };
  for (const Row& r : rows) {
    ASSERT_TRUE(m_db.SetValue(u"Login", u"AccountList", r.stored));
    EXPECT_EQ(m_db.GetMultiValue(u"Login", u"AccountList", u";"), r.pieces) << TempHome::Narrow(r.stored);
  }
  ASSERT_TRUE(m_db.SetMultiValue(u"Login", u"AccountList", {u"a@x.com", u"b"}, u";"));
  EXPECT_EQ(m_db.GetStringValue(u"Login", u"AccountList"), u"a@x.com;b");
  // A separator that does not occur leaves the whole text as one piece.
  EXPECT_EQ(m_db.GetMultiValue(u"Login", u"AccountList", u"::"), std::vector<std::u16string>{u"a@x.com;b"});
}

TEST_F(SetvaraConfigDB, NotLoadedGivesDefaultsAndRefusesWrites) {
  EXPECT_FALSE(m_db.SetValue(u"Main", u"x", 1));
  EXPECT_EQ(m_db.GetIntValue(u"Main", u"x", 3), 3);
  // An empty path is refused, and the same object can still be loaded with a proper one
  // afterwards.
  EXPECT_FALSE(m_db.Load(u""));
  ASSERT_TRUE(m_db.Load(DbPath()));
  ASSERT_TRUE(m_db.SetValue(u"Main", u"x", 1));
  m_db.Close();
  EXPECT_EQ(m_db.GetIntValue(u"Main", u"x", 3), 3);
  ASSERT_TRUE(m_db.Load(DbPath()));
  EXPECT_EQ(m_db.GetIntValue(u"Main", u"x", 3), 1);
}

TEST_F(SetvaraConfigDB, QuotesAndSqlInNamesAreJustText) {
  ASSERT_TRUE(m_db.Load(DbPath()));
  // Pasted into a statement, the quote would end the literal and the rest would run as SQL. The
  // text is used both as key and as value, and the second key shows that the table is still there.
  const std::u16string hostile = u"x'); DROP TABLE config; --";
  ASSERT_TRUE(m_db.SetValue(u"AccountPsw", hostile, hostile));
  ASSERT_TRUE(m_db.SetValue(u"Main", u"kept", 9));
  EXPECT_EQ(m_db.GetStringValue(u"AccountPsw", hostile), hostile);
  EXPECT_EQ(m_db.GetIntValue(u"Main", u"kept", 0), 9);
}

TEST_F(SetvaraConfigDB, StoreIsPrivateToItsUser) {
  ASSERT_TRUE(m_db.Load(DbPath()));
  ASSERT_TRUE(m_db.SetValue(u"AccountPsw", u"ann", u"digest"));
  struct stat st {};
  ASSERT_EQ(::stat((m_home.Root() / "store" / "global.db").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat((m_home.Root() / "store").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // The write-ahead log holds the newest values too, so group and others must have no rights on it
  // either. It is looked at while m_db is still open, since closing the last connection normally
  // removes it.
  ASSERT_EQ(::stat((m_home.Root() / "store" / "global.db-wal").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0077, 0u);
}

TEST_F(SetvaraConfigDB, WritesSurviveAWriterKilledAtOnce) {
  const std::u16string path = DbPath();
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  // The child writes 51 values, reports one byte through the pipe and then waits to be killed. It
  // never leaves the loop below, so neither Close nor a destructor runs in it, and it cannot
  // remove the home it shares with the parent.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ConfigDB db;
    bool ok = db.Load(path);
    for (int i = 0; ok && i < 50; ++i) ok = db.SetValue(u"Main", u"k" + platform::Utf8ToWide(std::to_string(i)), i);
    ok = ok && db.SetValue(u"Login", u"AccountList", u"ann;bob");
    const char byte = ok ? 'y' : 'n';
    (void)!::write(ready[1], &byte, 1);
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char byte = 0;
  // The parent has closed its own write end, so a child that dies early gives a read of 0 here
  // instead of blocking for good.
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ::close(ready[0]);
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  // Checked only after the child is killed and reaped, so that a failure leaves no process behind.
  ASSERT_EQ(byte, 'y');

  ASSERT_TRUE(m_db.Load(path));
  for (int i = 0; i < 50; ++i)
    EXPECT_EQ(m_db.GetIntValue(u"Main", u"k" + platform::Utf8ToWide(std::to_string(i)), -1), i);
  EXPECT_EQ(m_db.GetStringValue(u"Login", u"AccountList"), u"ann;bob");
}

TEST_F(SetvaraConfigDB, DamagedStoreIsMovedAsideAndAFreshOneMade) {
  std::filesystem::create_directories(m_home.Root() / "store");
  {
    std::ofstream out(m_home.Root() / "store" / "global.db", std::ios::binary);
    // 8192 bytes of x do not begin with a database header, so the file cannot be opened as a
    // store.
    out << std::string(8192, 'x');
  }
  ASSERT_TRUE(m_db.Load(DbPath()));
  EXPECT_TRUE(m_db.SetValue(u"Main", u"x", 1));
  EXPECT_EQ(m_db.GetIntValue(u"Main", u"x", 0), 1);
  int aside = 0;
  for (const auto& entry : std::filesystem::directory_iterator(m_home.Root() / "store")) {
    // rfind with position 0 is a starts-with test; the rest of the name after the dash is left
    // open.
    if (entry.path().filename().string().rfind("global.db.damaged-", 0) == 0) {
      ++aside;
      EXPECT_EQ(std::filesystem::file_size(entry.path()), 8192u) << "the damaged file is kept whole";
    }
  }
  EXPECT_EQ(aside, 1);
}

}  // namespace
