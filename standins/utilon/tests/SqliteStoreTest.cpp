#include "utilon/SqliteStore.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/fsuid.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <thread>

namespace {

constexpr char kSetup[] =
    "PRAGMA busy_timeout=2000;"
    "CREATE TABLE IF NOT EXISTS tb_a (x INTEGER, y TEXT);"
    "CREATE INDEX IF NOT EXISTS ix_a ON tb_a(y);"
    "CREATE TABLE IF NOT EXISTS tb_b (z INTEGER);";

class UtilonSqliteStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = std::filesystem::temp_directory_path() / ("utilon-store-" + std::to_string(::getpid()));
    std::filesystem::remove_all(m_dir);
    std::filesystem::create_directories(m_dir);
  }
  void TearDown() override { std::filesystem::remove_all(m_dir); }

  // A store made by other code (another version) from `sql`.
  static void Make(const std::string& file, const char* sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
  }
  static int Count(sqlite3* db, const char* sql) {
    sqlite3_stmt* q = nullptr;
    int n = -1;
    if (sqlite3_prepare_v2(db, sql, -1, &q, nullptr) == SQLITE_OK && sqlite3_step(q) == SQLITE_ROW)
      n = sqlite3_column_int(q, 0);
    sqlite3_finalize(q);
    return n;
  }
  bool MovedAside() const {
    for (const auto& e : std::filesystem::directory_iterator(m_dir))
      if (e.path().filename().string().rfind("s.db.damaged-", 0) == 0) return true;
    return false;
  }

  std::filesystem::path m_dir;
};

// Tables of the setup with columns missing, or with one of their own that a row must fill, cannot
// take our writes: moved aside like a damaged store. What only lacks tables, or has more columns
// that fill themselves, is ours to keep.
TEST_F(UtilonSqliteStoreTest, AStoreOfAnotherShapeIsMovedAsideAndAnOlderOrWiderOneKept) {
  struct Case {
    const char* name;
    const char* made;
    bool moved;
  };
  const Case cases[] = {
      {"a column missing", "CREATE TABLE tb_a (x INTEGER); INSERT INTO tb_a VALUES (1);", true},
      {"other columns", "CREATE TABLE tb_a (p TEXT, q TEXT); INSERT INTO tb_a VALUES ('1', '2');", true},
      {"a view by a table's name", "CREATE TABLE t (x, y); CREATE VIEW tb_b AS SELECT x FROM t;", true},
      {"a table missing", "CREATE TABLE tb_a (x INTEGER, y TEXT); INSERT INTO tb_a VALUES (1, 'kept');", false},
      {"more columns", "CREATE TABLE tb_a (x INTEGER, y TEXT, w BLOB); INSERT INTO tb_a VALUES (1, 'kept', x'00');",
       false},
      {"a column of its own that our rows cannot fill",
       "CREATE TABLE tb_a (x INTEGER, y TEXT, w TEXT NOT NULL); INSERT INTO tb_a VALUES (1, 'y', 'w');", true},
      {"one whose default is NULL", "CREATE TABLE tb_a (x INTEGER, y TEXT, w TEXT NOT NULL DEFAULT NULL);", true},
      {"one with a default", "CREATE TABLE tb_a (x INTEGER, y TEXT, w TEXT NOT NULL DEFAULT '');"
       "INSERT INTO tb_a VALUES (1, 'kept', 'w');", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = (m_dir / "s.db").string();
    std::filesystem::remove_all(m_dir);
    std::filesystem::create_directories(m_dir);
    Make(file, c.made);
    sqlite3* db = utilon::OpenSqliteStore(file, 0, kSetup);
    ASSERT_NE(db, nullptr);
    EXPECT_EQ(MovedAside(), c.moved);
    // Either way the store takes our rows now.
    EXPECT_EQ(sqlite3_exec(db, "INSERT INTO tb_a (x, y) VALUES (2, 'new'); INSERT INTO tb_b VALUES (3);", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    EXPECT_EQ(Count(db, "SELECT COUNT(*) FROM tb_a"), c.moved ? 1 : 2);
    sqlite3_close(db);
  }
}

// A store the user may not write is no damage: it stays where it is, untouched, and no store is had.
TEST_F(UtilonSqliteStoreTest, AStoreThatCannotBeOpenedForWritingStaysInPlace) {
  const std::string file = (m_dir / "s.db").string();
  Make(file, "CREATE TABLE tb_a (p TEXT);");  // of another shape too
  const auto size = std::filesystem::file_size(file);
  std::filesystem::permissions(file, std::filesystem::perms::owner_read);
  sqlite3* db = nullptr;
  bool asOther = false;
  // Root writes whatever the mode says: the open runs on a thread whose file access is another user's.
  std::thread([&] {
    ::setfsuid(65534);
    asOther = ::setfsuid(65534) == 65534;
    if (asOther) db = utilon::OpenSqliteStore(file, 0, kSetup);
  }).join();
  if (::geteuid() != 0) {
    asOther = true;
    db = utilon::OpenSqliteStore(file, 0, kSetup);
  }
  ASSERT_TRUE(asOther) << "no way to open the file as a user who may not write it";
  EXPECT_EQ(db, nullptr);
  if (db) sqlite3_close(db);
  EXPECT_FALSE(MovedAside());
  EXPECT_EQ(std::filesystem::file_size(file), size);
}

// Two programs started at once open one new store at the same moment: both get it. The switch to
// WAL of one could fail busy at once, without waiting, while the other made the file.
TEST_F(UtilonSqliteStoreTest, TwoProcessesOpeningOneNewStoreAtOnceBothGetIt) {
  constexpr char kWalSetup[] =
      "PRAGMA busy_timeout=5000; PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
      "CREATE TABLE IF NOT EXISTS tb_a (x INTEGER, y TEXT);";
  // The race is narrow: many rounds, each on a fresh file.
  for (int round = 0; round < 100; ++round) {
    SCOPED_TRACE(round);
    const std::string file = (m_dir / "s.db").string();
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(file + suffix);
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    pid_t children[2];
    for (pid_t& child : children) {
      child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        char start;
        ::close(go[1]);
        const bool gotStart = ::read(go[0], &start, 1) == 0;  // both wait for the parent's close
        sqlite3* db = gotStart ? utilon::OpenSqliteStore(file, 0, kWalSetup) : nullptr;
        const bool ok = db && sqlite3_exec(db, "INSERT INTO tb_a VALUES (1, 'x');", nullptr, nullptr, nullptr) ==
                                  SQLITE_OK;
        if (db) sqlite3_close(db);
        ::_exit(ok ? 0 : 1);
      }
    }
    ::close(go[0]);
    ::close(go[1]);
    for (pid_t child : children) {
      int status = -1;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a process had no store";
    }
    EXPECT_FALSE(MovedAside());
    if (HasFailure()) break;
  }
}

}  // namespace
