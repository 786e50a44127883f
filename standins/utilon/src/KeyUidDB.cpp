/*
 * Keeps a SQLite table that ties a game, server and faction to a key and a local number. Load must
 * open the store first; until then lookups give null and SetFactionKey gives 0. The public methods
 * take m_lock, while ReadOne and CloseLocked rely on the caller holding it. Records are copies of
 * rows, so changing one does not change the table.
 */
#include "utilon/KeyUidDB.h"

#include <sqlite3.h>

#include <functional>

#include "platform/FileSystem.h"
#include "platform/Text.h"
#include "utilon/SqliteStore.h"

template class CSingleton<CKeyUidDB>;

namespace {

// The UNIQUE rule is what INSERT OR IGNORE and ON CONFLICT below act on. The index on key is not
// unique, since many rows may have an empty key; SetFactionKey keeps filled keys single.
constexpr char kSchema[] =
    "CREATE TABLE IF NOT EXISTS tb_factionkey ("
    " localid INTEGER PRIMARY KEY AUTOINCREMENT,"
    " gameid INTEGER NOT NULL, servid INTEGER NOT NULL, facid INTEGER NOT NULL,"
    " key TEXT NOT NULL DEFAULT '',"
    " UNIQUE (gameid, servid, facid));"
    "CREATE INDEX IF NOT EXISTS tb_factionkey_key ON tb_factionkey (key);";

// ReadOne fetches these columns by position, 0 to 4, so the order here and there must change
// together.
constexpr char kColumns[] = "SELECT gameid, servid, facid, key, localid FROM tb_factionkey ";

// Finalizes its statement on every way out of a scope. Copying is forbidden because two owners
// would finalize the same statement.
class Statement {
 public:
  // If preparing fails the pointer stays null; callers check ok() before they bind.
  Statement(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr); }
  ~Statement() { sqlite3_finalize(m_stmt); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  bool ok() const { return m_stmt != nullptr; }
  Statement& Bind(int index, std::uint32_t value) {
    // Bound as 64 bits so that values above 0x7FFFFFFF, such as 4000000000, don't turn negative.
    sqlite3_bind_int64(m_stmt, index, value);
    return *this;
  }
  Statement& Bind(int index, const std::u16string& text) {
    // The length is in bytes, two per unit. SQLITE_TRANSIENT makes SQLite copy the text, so it
    // need not outlive this call.
    sqlite3_bind_text16(m_stmt, index, text.data(), static_cast<int>(text.size() * 2), SQLITE_TRANSIENT);
    return *this;
  }
  int Step() { return sqlite3_step(m_stmt); }
  std::uint32_t Int(int column) { return static_cast<std::uint32_t>(sqlite3_column_int64(m_stmt, column)); }
  std::u16string Text(int column) {
    // The text is fetched before its size, because this call may convert it to UTF-16 and the size
    // must be that of the converted form.
    const void* data = sqlite3_column_text16(m_stmt, column);
    const int bytes = sqlite3_column_bytes16(m_stmt, column);
    return data ? std::u16string(static_cast<const char16_t*>(data), static_cast<std::size_t>(bytes) / 2)
                : std::u16string();
  }

 private:
  sqlite3_stmt* m_stmt = nullptr;
};

// Returns the first matching row, or null when the store is closed, the query fails or nothing
// matches. where holds the placeholders and bind fills them, so values don't become part of the
// SQL.
std::shared_ptr<tb_factionkey> ReadOne(sqlite3* db, const std::string& where,
                                       const std::function<void(Statement&)>& bind) {
  if (!db) return nullptr;
  Statement query(db, (kColumns + where).c_str());
  if (!query.ok()) return nullptr;
  bind(query);
  if (query.Step() != SQLITE_ROW) return nullptr;
  auto record = std::make_shared<tb_factionkey>();
  record->ui32GameId = query.Int(0);
  record->ui32ServId = query.Int(1);
  record->ui32FacId = query.Int(2);
  record->strKey = query.Text(3);
  record->ui32LocalId = query.Int(4);
  return record;
}

}  // namespace

CKeyUidDB::~CKeyUidDB() { Close(); }

bool CKeyUidDB::Load(const std::u16string& path) {
  std::lock_guard<std::mutex> hold(m_lock);
  // Closing first lets Load be called again with another path.
  CloseLocked();
  // The file tells which factions the user belongs to: the user's alone. A
  // damaged one is rebuilt: the keys are learnt again as the faction rooms load.
  const std::string setup = std::string("PRAGMA busy_timeout=2000;") + kSchema;
  m_db = utilon::OpenSqliteStore(platform::NativePath(path), 0, setup.c_str());
  return m_db != nullptr;
}

void CKeyUidDB::Close() {
  std::lock_guard<std::mutex> hold(m_lock);
  CloseLocked();
}

void CKeyUidDB::CloseLocked() {
  if (m_db) sqlite3_close_v2(m_db);
  m_db = nullptr;
}

bool CKeyUidDB::IsOpen() {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_db != nullptr;
}

std::shared_ptr<tb_factionkey> CKeyUidDB::GetDataByUidSet(std::uint32_t game, std::uint32_t server,
                                                          std::uint32_t faction, bool create) {
  std::lock_guard<std::mutex> hold(m_lock);
  if (!m_db) return nullptr;
  if (create) {
    // An existing row is left alone with its key and local number; a new one starts with an empty
    // key. Either way the read below finds it.
    Statement insert(m_db, "INSERT OR IGNORE INTO tb_factionkey (gameid, servid, facid) VALUES (?, ?, ?)");
    if (insert.ok()) insert.Bind(1, game).Bind(2, server).Bind(3, faction).Step();
  }
  return ReadOne(m_db, "WHERE gameid = ? AND servid = ? AND facid = ?",
                 [&](Statement& s) { s.Bind(1, game).Bind(2, server).Bind(3, faction); });
}

std::shared_ptr<tb_factionkey> CKeyUidDB::GetDataByLocalId(std::uint32_t localId) {
  std::lock_guard<std::mutex> hold(m_lock);
  return ReadOne(m_db, "WHERE localid = ?", [&](Statement& s) { s.Bind(1, localId); });
}

std::shared_ptr<tb_factionkey> CKeyUidDB::GetDataByKey(const std::u16string& key) {
  // Rows without a key all store an empty text, so searching for it would return an arbitrary one.
  if (key.empty()) return nullptr;
  std::lock_guard<std::mutex> hold(m_lock);
  return ReadOne(m_db, "WHERE key = ?", [&](Statement& s) { s.Bind(1, key); });
}

std::uint32_t CKeyUidDB::SetFactionKey(std::uint32_t game, std::uint32_t server, std::uint32_t faction,
                                       const std::u16string& key) {
  std::lock_guard<std::mutex> hold(m_lock);
  if (!m_db) return 0;
  // Takes the write lock at once, and makes releasing the key and storing it a single change.
  if (sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) return 0;
  bool ok = true;
  // A key belongs to one faction at a time: moving "K" from (1, 2, 3) to (1, 2, 4) first empties
  // it in the old row. An empty key is shared freely and needs no release.
  if (!key.empty()) {
    Statement release(m_db,
                      "UPDATE tb_factionkey SET key = '' WHERE key = ? AND NOT (gameid = ? AND servid = ? AND facid = ?)");
    ok = release.ok() && release.Bind(1, key).Bind(2, game).Bind(3, server).Bind(4, faction).Step() == SQLITE_DONE;
  }
  // Updating in place keeps the row's localid, which a delete and insert would renew.
  Statement upsert(m_db,
                   "INSERT INTO tb_factionkey (gameid, servid, facid, key) VALUES (?, ?, ?, ?) "
                   "ON CONFLICT (gameid, servid, facid) DO UPDATE SET key = excluded.key");
  ok = ok && upsert.ok() && upsert.Bind(1, game).Bind(2, server).Bind(3, faction).Bind(4, key).Step() == SQLITE_DONE;
  sqlite3_exec(m_db, ok ? "COMMIT" : "ROLLBACK", nullptr, nullptr, nullptr);
  if (!ok) return 0;
  // The number is read back because the row may have been updated rather than inserted.
  auto record = ReadOne(m_db, "WHERE gameid = ? AND servid = ? AND facid = ?",
                        [&](Statement& s) { s.Bind(1, game).Bind(2, server).Bind(3, faction); });
  return record ? record->ui32LocalId : 0;
}
