#include "utilon/SqliteStore.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/Text.h"
#include "runtime/FileLogger.h"

namespace utilon {
namespace {

// How long an open waits for another connection that holds the store.
constexpr std::chrono::milliseconds kBusyWait(5000);

bool IsDamaged(int rc) {
  rc &= 0xFF;
  return rc == SQLITE_NOTADB || rc == SQLITE_CORRUPT;
}

// SQLITE_OK, or the result that says why the store cannot be used.
int CheckStore(sqlite3* db) {
  sqlite3_stmt* check = nullptr;
  int rc = sqlite3_prepare_v2(db, "PRAGMA quick_check(1)", -1, &check, nullptr);
  if (rc == SQLITE_OK) {
    rc = sqlite3_step(check);
    const auto* verdict = reinterpret_cast<const char*>(sqlite3_column_text(check, 0));
    // A store cut short often opens and reads its first pages; the check walks them all.
    rc = rc == SQLITE_ROW ? (verdict && std::strcmp(verdict, "ok") == 0 ? SQLITE_OK : SQLITE_CORRUPT) : rc;
  }
  sqlite3_finalize(check);
  return rc;
}

std::string Column0(sqlite3_stmt* q) {
  const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(q, 0));
  return t ? t : "";
}

// The columns of `table` in `db`, each with whether a row must bring its value (NOT NULL without a
// default); empty when there is no such table.
std::map<std::string, bool> ColumnsOf(sqlite3* db, const std::string& table) {
  std::map<std::string, bool> out;
  sqlite3_stmt* q = nullptr;
  if (sqlite3_prepare_v2(db,
                         "SELECT name, \"notnull\" AND (dflt_value IS NULL OR upper(dflt_value) = 'NULL')"
                         " FROM pragma_table_info(?)",
                         -1, &q, nullptr) == SQLITE_OK) {
    sqlite3_bind_text(q, 1, table.c_str(), -1, SQLITE_TRANSIENT);
    while (sqlite3_step(q) == SQLITE_ROW) out[Column0(q)] = sqlite3_column_int(q, 1) != 0;
  }
  sqlite3_finalize(q);
  return out;
}

// Why our rows cannot go into the file's `table` whose columns are `has`: one of `ours` missing, or a
// column of its own that our rows would leave empty and may not be. Empty when they can.
std::string UnfitColumns(const std::string& table, const std::map<std::string, bool>& has,
                         const std::map<std::string, bool>& ours) {
  for (const auto& column : ours)
    if (!has.count(column.first)) return table + " lacks " + column.first;
  for (const auto& [column, mustBring] : has)
    if (mustBring && !ours.count(column)) return table + " needs a value for " + column;
  return {};
}

// SQLITE_OK, or SQLITE_CORRUPT when a table the setup makes is in the file with another shape (a
// store of another version, or tampered with): a name that is no table, columns missing, or a column
// that our rows cannot fill. Such a store takes no write and never heals.
int CheckShape(sqlite3* db, const char* setup, const std::string& file) {
  sqlite3* fresh = nullptr;
  int rc = sqlite3_open_v2(":memory:", &fresh, SQLITE_OPEN_READWRITE, nullptr);
  if (rc == SQLITE_OK) rc = sqlite3_exec(fresh, setup, nullptr, nullptr, nullptr);
  std::vector<std::string> tables;
  sqlite3_stmt* q = nullptr;
  if (rc == SQLITE_OK &&
      sqlite3_prepare_v2(fresh, "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite%'", -1,
                         &q, nullptr) == SQLITE_OK)
    while (sqlite3_step(q) == SQLITE_ROW) tables.push_back(Column0(q));
  sqlite3_finalize(q);
  std::string wrong;
  for (const std::string& table : tables) {
    q = nullptr;
    std::string type;
    if (sqlite3_prepare_v2(db, "SELECT type FROM sqlite_master WHERE name = ?", -1, &q, nullptr) == SQLITE_OK) {
      sqlite3_bind_text(q, 1, table.c_str(), -1, SQLITE_TRANSIENT);
      if (sqlite3_step(q) == SQLITE_ROW) type = Column0(q);
    }
    sqlite3_finalize(q);
    if (type.empty()) continue;  // made by the setup
    if (type != "table") {
      wrong = table + " is a " + type;
      break;
    }
    wrong = UnfitColumns(table, ColumnsOf(db, table), ColumnsOf(fresh, table));
    if (!wrong.empty()) break;
  }
  sqlite3_close_v2(fresh);
  if (wrong.empty()) return SQLITE_OK;
  FileLogger::Instance().Log(BaseLogger::kWarning, u"store %s has another shape: %s", platform::Utf8ToWide(file).c_str(),
                             platform::Utf8ToWide(wrong).c_str());
  return SQLITE_CORRUPT;
}

// SQLITE_OK with *out set, else the SQLite result (nothing stays open).
int TryOpen(const std::string& file, int flags, const char* setup, sqlite3** out) {
  // The user's alone; SQLite gives its journal files the same mode.
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return SQLITE_CANTOPEN;
  const bool owned = ::fchmod(fd, 0600) == 0;
  ::close(fd);
  if (!owned) return SQLITE_PERM;
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(file.c_str(), &db, flags | SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  // The shape check reads before the setup's pragmas: a store another process is writing must not
  // look like one without tables or columns.
  if (rc == SQLITE_OK) rc = sqlite3_busy_timeout(db, static_cast<int>(kBusyWait.count()));
  // Before the setup, which would add its missing tables to a store about to be moved aside.
  if (rc == SQLITE_OK) rc = CheckShape(db, setup, file);
  if (rc == SQLITE_OK) rc = sqlite3_exec(db, setup, nullptr, nullptr, nullptr);
  if (rc == SQLITE_OK) rc = CheckStore(db);
  if (rc != SQLITE_OK) {
    sqlite3_close_v2(db);
    return rc;
  }
  *out = db;
  return SQLITE_OK;
}

// TryOpen, again while the store is busy. Two processes opening one store at the same moment (two
// clients started at once): the setup's first write, such as the switch to WAL, can fail busy at
// once, without waiting, where SQLite sees that waiting could deadlock.
int TryOpenWhileBusy(const std::string& file, int flags, const char* setup, sqlite3** out) {
  const auto until = std::chrono::steady_clock::now() + kBusyWait;
  int rc = TryOpen(file, flags, setup, out);
  while ((rc & 0xFF) == SQLITE_BUSY && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    rc = TryOpen(file, flags, setup, out);
  }
  return rc;
}

void MoveAside(const std::string& file) {
  const std::string aside = file + ".damaged-" + std::to_string(std::time(nullptr));
  std::error_code ec;
  std::filesystem::rename(file, aside, ec);
  for (const char* suffix : {"-wal", "-shm", "-journal"}) std::filesystem::remove(file + suffix, ec);
  FileLogger::Instance().Log(BaseLogger::kWarning, u"damaged store %s moved to %s, a fresh one made",
                             platform::Utf8ToWide(file).c_str(), platform::Utf8ToWide(aside).c_str());
}

}  // namespace

sqlite3* OpenSqliteStore(const std::string& file, int flags, const char* setup) {
  sqlite3* db = nullptr;
  int rc = TryOpenWhileBusy(file, flags, setup, &db);
  if (IsDamaged(rc)) {
    MoveAside(file);
    rc = TryOpenWhileBusy(file, flags, setup, &db);
  }
  if (rc != SQLITE_OK) {
    FileLogger::Instance().Log(BaseLogger::kError, u"cannot open store %s (%d)", platform::Utf8ToWide(file).c_str(),
                               rc);
    return nullptr;
  }
  return db;
}

}  // namespace utilon
