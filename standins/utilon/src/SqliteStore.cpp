#include "utilon/SqliteStore.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "platform/Text.h"
#include "runtime/FileLogger.h"

namespace utilon {
namespace {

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
  if (rc == SQLITE_OK) rc = sqlite3_exec(db, setup, nullptr, nullptr, nullptr);
  if (rc == SQLITE_OK) rc = CheckStore(db);
  if (rc != SQLITE_OK) {
    sqlite3_close_v2(db);
    return rc;
  }
  *out = db;
  return SQLITE_OK;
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
  int rc = TryOpen(file, flags, setup, &db);
  if (IsDamaged(rc)) {
    MoveAside(file);
    rc = TryOpen(file, flags, setup, &db);
  }
  if (rc != SQLITE_OK) {
    FileLogger::Instance().Log(BaseLogger::kError, u"cannot open store %s (%d)", platform::Utf8ToWide(file).c_str(),
                               rc);
    return nullptr;
  }
  return db;
}

}  // namespace utilon
