#pragma once
// File helpers shared by the SQLite stores of this library: private files in
// private folders, and damaged stores moved aside.

#include <sqlite3.h>

#include <cstdint>
#include <string>

namespace setvara {

// Makes the folder of `file` (0700 for the folder itself, parents as usual)
// and the file (0600, empty when new); existing ones are narrowed to those
// modes. False when either cannot be had.
bool PrepareStoreFile(const std::string& file);

// Opens an SQLite store at `file` in WAL mode and runs `schema`. A file that
// is not a readable store is renamed "<file>.damaged-<seconds>" (with its log
// files) and a fresh one made; that is logged. Null when no store can be had.
sqlite3* OpenStore(const std::string& file, const char* schema);

// Closes *db when open and opens path (an empty path leaves it closed).
bool ReopenStore(sqlite3** db, const std::u16string& path, const char* schema);
void CloseStore(sqlite3** db);

// A prepared statement that finalises itself; texts are bound as UTF-8.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql) {
    if (db) sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr);
  }
  ~Statement() { sqlite3_finalize(m_stmt); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  explicit operator bool() const { return m_stmt != nullptr; }
  sqlite3_stmt* get() const { return m_stmt; }
  void Bind(int index, const std::u16string& text);
  void Bind(int index, std::int64_t number) { sqlite3_bind_int64(m_stmt, index, number); }
  std::u16string Text(int column) const;
  std::int64_t Int(int column) const { return sqlite3_column_int64(m_stmt, column); }
  bool Step() { return sqlite3_step(m_stmt) == SQLITE_ROW; }
  bool Run() { return sqlite3_step(m_stmt) == SQLITE_DONE; }

 private:
  sqlite3_stmt* m_stmt = nullptr;
};

}  // namespace setvara
