/*
 * Keeps an SQLite table that gives, for a picture's address, the file name, size and time recorded
 * with it. Load points the single connection at a store, and lookups and writes hold the same
 * mutex for their whole statement, so Load and Close cannot take the connection away midway. After
 * Close or a failed Load the connection is null: lookups then come back empty and SetUrl returns
 * false.
 */
#include "setvara/ImageDB.h"

#include "StoreFile.h"

template class CSingleton<CImageDB>;

using setvara::Statement;

namespace {
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS tb_image_data(url TEXT PRIMARY KEY NOT NULL, name TEXT NOT NULL,"
    " size INTEGER NOT NULL, time INTEGER NOT NULL);"
    "CREATE INDEX IF NOT EXISTS tb_image_data_name ON tb_image_data(name);";
}  // namespace

CImageDB::~CImageDB() { Close(); }

bool CImageDB::Load(const std::u16string& path) {
  std::lock_guard<std::mutex> hold(m_lock);
  return setvara::ReopenStore(&m_db, path, kSchema);
}

void CImageDB::Close() {
  std::lock_guard<std::mutex> hold(m_lock);
  setvara::CloseStore(&m_db);
}

std::optional<ImageData> CImageDB::GetDataByUrl(const std::u16string& url) {
  std::lock_guard<std::mutex> hold(m_lock);
  Statement st(m_db, "SELECT name, size, time FROM tb_image_data WHERE url = ?1;");
  if (!st) return std::nullopt;
  st.Bind(1, url);
  if (!st.Step()) return std::nullopt;
  ImageData data;
  data.url = url;
  data.name = st.Text(0);
  data.size = static_cast<std::uint64_t>(st.Int(1));
  data.time = st.Int(2);
  return data;
}

// The address is the primary key, so recording a known address again replaces its whole row, while
// two addresses may carry the same name.
bool CImageDB::SetUrl(const std::u16string& name, const std::u16string& url, std::uint64_t size, std::int64_t time) {
  std::lock_guard<std::mutex> hold(m_lock);
  Statement st(m_db, "INSERT OR REPLACE INTO tb_image_data(url, name, size, time) VALUES(?1, ?2, ?3, ?4);");
  if (!st) return false;
  st.Bind(1, url);
  st.Bind(2, name);
  st.Bind(3, static_cast<std::int64_t>(size));
  st.Bind(4, time);
  return st.Run();
}

std::u16string CImageDB::GetUrlByName(const std::u16string& name) {
  std::lock_guard<std::mutex> hold(m_lock);
  // The newest recording wins when one file was recorded for two addresses.
  Statement st(m_db, "SELECT url FROM tb_image_data WHERE name = ?1 ORDER BY time DESC LIMIT 1;");
  if (!st) return std::u16string();
  st.Bind(1, name);
  return st.Step() ? st.Text(0) : std::u16string();
}
