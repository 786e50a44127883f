#include "StoreFile.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <system_error>

#include "platform/FileSystem.h"
#include "platform/Text.h"
#include "runtime/FileLogger.h"

namespace setvara {
namespace {

bool IsDamaged(int rc) {
  rc &= 0xFF;
  return rc == SQLITE_NOTADB || rc == SQLITE_CORRUPT;
}

// 0 on success, else the SQLite result (the handle is closed on failure).
int TryOpen(const std::string& file, const char* schema, sqlite3** out) {
  sqlite3* db = nullptr;
  int rc =
      sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
  if (rc == SQLITE_OK) {
    sqlite3_busy_timeout(db, 5000);
    rc = sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;", nullptr, nullptr, nullptr);
  }
  if (rc == SQLITE_OK) rc = sqlite3_exec(db, schema, nullptr, nullptr, nullptr);
  if (rc == SQLITE_OK) rc = sqlite3_exec(db, "PRAGMA quick_check;", nullptr, nullptr, nullptr);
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
  for (const char* suffix : {"-wal", "-shm"}) std::filesystem::remove(file + suffix, ec);
  FileLogger::Instance().Log(BaseLogger::kWarning, u"setvara: damaged store %s moved to %s, a fresh one made",
                             platform::Utf8ToWide(file).c_str(), platform::Utf8ToWide(aside).c_str());
}

}  // namespace

bool PrepareStoreFile(const std::string& file) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path folder = fs::path(file).parent_path();
  if (!folder.empty()) {
    fs::create_directories(folder, ec);
    if (::chmod(folder.c_str(), 0700) != 0) return false;
  }
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const bool ok = ::fchmod(fd, 0600) == 0;
  ::close(fd);
  return ok;
}

sqlite3* OpenStore(const std::string& file, const char* schema) {
  if (!PrepareStoreFile(file)) {
    FileLogger::Instance().Log(BaseLogger::kError, u"setvara: cannot make store %s",
                               platform::Utf8ToWide(file).c_str());
    return nullptr;
  }
  sqlite3* db = nullptr;
  int rc = TryOpen(file, schema, &db);
  if (IsDamaged(rc)) {
    MoveAside(file);
    if (PrepareStoreFile(file)) rc = TryOpen(file, schema, &db);
  }
  if (rc != SQLITE_OK) {
    FileLogger::Instance().Log(BaseLogger::kError, u"setvara: cannot open store %s (%d)",
                               platform::Utf8ToWide(file).c_str(), rc);
    return nullptr;
  }
  return db;
}

bool ReopenStore(sqlite3** db, const std::u16string& path, const char* schema) {
  CloseStore(db);
  if (!path.empty()) *db = OpenStore(platform::NativePath(path), schema);
  return *db != nullptr;
}

void CloseStore(sqlite3** db) {
  if (*db) sqlite3_close_v2(*db);
  *db = nullptr;
}

void Statement::Bind(int index, const std::u16string& text) {
  const std::string utf8 = platform::WideToUtf8(text);
  sqlite3_bind_text(m_stmt, index, utf8.data(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
}

std::u16string Statement::Text(int column) const {
  const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
  const int size = sqlite3_column_bytes(m_stmt, column);
  return bytes ? platform::Utf8ToWide(std::string_view(bytes, size)) : std::u16string();
}

}  // namespace setvara
