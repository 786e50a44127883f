/*
 * Creates, opens and closes SQLite stores, and converts text between UTF-16 callers and UTF-8
 * columns. OpenStore has PrepareStoreFile make the file with its modes first, then passes the
 * settings and the schema on as one script.
 */
#include "StoreFile.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "platform/FileSystem.h"
#include "platform/Text.h"
#include "runtime/FileLogger.h"
#include "utilon/SqliteStore.h"

namespace setvara {

bool PrepareStoreFile(const std::string& file) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path folder = fs::path(file).parent_path();
  if (!folder.empty()) {
    fs::create_directories(folder, ec);
    // An error from create_directories needs no check of its own, since chmod fails on a folder
    // that is not there.
    if (::chmod(folder.c_str(), 0700) != 0) return false;
  }
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  // The mode given to open counts only for a new file and is cut by the umask; fchmod sets it on
  // an existing one too.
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
  const std::string setup =
      std::string("PRAGMA busy_timeout=5000; PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;") + schema;
  return utilon::OpenSqliteStore(file, SQLITE_OPEN_FULLMUTEX, setup.c_str());
}

bool ReopenStore(sqlite3** db, const std::u16string& path, const char* schema) {
  // Closing first leaves *db null when the path is empty.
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
  // SQLITE_TRANSIENT makes SQLite copy the bytes, because utf8 is gone when this returns.
  sqlite3_bind_text(m_stmt, index, utf8.data(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
}

std::u16string Statement::Text(int column) const {
  const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
  // Asked after the text, so the size is that of the UTF-8 form.
  const int size = sqlite3_column_bytes(m_stmt, column);
  return bytes ? platform::Utf8ToWide(std::string_view(bytes, size)) : std::u16string();
}

}  // namespace setvara
