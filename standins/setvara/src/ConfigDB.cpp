/*
 * Stores settings as rows of section, key, kind and value in an SQLite file. Text setters pass
 * through Write and the getters through Read, which hold the lock for a single statement; the list
 * forms build on the text forms. The stored kind decides how a value may be read: a number can be
 * read as text, but text is not turned into a number.
 */
#include "setvara/ConfigDB.h"

#include <charconv>

#include "StoreFile.h"
#include "platform/FileSystem.h"
#include "platform/Text.h"

ConfigDB g_GlobalConfigDB;
ConfigDB g_UserConfigDB;

using setvara::Statement;

namespace {

// The value column has no declared type, so SQLite keeps an integer or a text as it was bound. The
// primary key over section and key is what makes the inserts in Write replace or ignore.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS config(section TEXT NOT NULL, key TEXT NOT NULL, kind INTEGER NOT NULL, value,"
    " PRIMARY KEY(section, key)) WITHOUT ROWID;";

}  // namespace

struct ConfigDB::Value {
  int kind = kText;
  std::int64_t number = 0;
  std::u16string text;
};

ConfigDB::ConfigDB() = default;

ConfigDB::~ConfigDB() { Close(); }

bool ConfigDB::Load(const std::u16string& path) {
  std::lock_guard<std::mutex> hold(m_lock);
  // Close would lock m_lock again, and a std::mutex must not be locked twice by one thread.
  // Closing first also clears m_path, so a failed load leaves it empty.
  CloseLocked();
  if (path.empty()) return false;
  if (!setvara::ReopenStore(&m_db, path, kSchema)) return false;
  m_path = path;
  return true;
}

void ConfigDB::Close() {
  std::lock_guard<std::mutex> hold(m_lock);
  CloseLocked();
}

void ConfigDB::CloseLocked() {
  setvara::CloseStore(&m_db);
  m_path.clear();
}

bool ConfigDB::IsLoaded() {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_db != nullptr;
}

std::u16string ConfigDB::GetPath() {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_path;
}

bool ConfigDB::Read(const std::u16string& section, const std::u16string& key, Value* value) {
  std::lock_guard<std::mutex> hold(m_lock);
  Statement st(m_db, "SELECT kind, value FROM config WHERE section = ?1 AND key = ?2;");
  if (!st) return false;
  st.Bind(1, section);
  st.Bind(2, key);
  if (!st.Step()) return false;
  value->kind = static_cast<int>(st.Int(0));
  // Only the member that kind names is filled; the other keeps its default.
  if (value->kind == kText) {
    value->text = st.Text(1);
  } else {
    value->number = st.Int(1);
  }
  return true;
}

bool ConfigDB::Write(const std::u16string& section, const std::u16string& key, Kind kind, std::int64_t number,
                     const std::u16string* text, bool onlyWhenMissing) {
  std::lock_guard<std::mutex> hold(m_lock);
  // With IGNORE a row already there keeps its value, so SetDefValue does not override an earlier
  // setting. REPLACE overwrites kind and value together.
  Statement st(m_db, onlyWhenMissing
                         ? "INSERT OR IGNORE INTO config(section, key, kind, value) VALUES(?1, ?2, ?3, ?4);"
                         : "INSERT OR REPLACE INTO config(section, key, kind, value) VALUES(?1, ?2, ?3, ?4);");
  if (!st) return false;
  st.Bind(1, section);
  st.Bind(2, key);
  st.Bind(3, static_cast<std::int64_t>(kind));
  if (text) {
    st.Bind(4, *text);
  } else {
    st.Bind(4, number);
  }
  return st.Run();
}

bool ConfigDB::HasValue(const std::u16string& section, const std::u16string& key) {
  Value value;
  return Read(section, key, &value);
}

std::int64_t ConfigDB::GetInt64Value(const std::u16string& section, const std::u16string& key, std::int64_t def) {
  Value value;
  // Text gives def even when it looks like a number: a stored text "1" is not read as 1.
  if (!Read(section, key, &value) || value.kind == kText) return def;
  return value.number;
}

int ConfigDB::GetIntValue(const std::u16string& section, const std::u16string& key, int def) {
  Value value;
  if (!Read(section, key, &value) || value.kind == kText) return def;
  return static_cast<int>(value.number);
}

bool ConfigDB::GetBoolValue(const std::u16string& section, const std::u16string& key, bool def) {
  Value value;
  if (!Read(section, key, &value) || value.kind == kText) return def;
  return value.number != 0;
}

std::u16string ConfigDB::GetStringValue(const std::u16string& section, const std::u16string& key,
                                        const std::u16string& def) {
  Value value;
  if (!Read(section, key, &value)) return def;
  if (value.kind == kText) return value.text;
  // The longest value, -9223372036854775808, has 20 characters and fits. to_chars writes no
  // closing zero, so the length comes from its end pointer.
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof(digits), value.number).ptr;
  return platform::Utf8ToWide(std::string_view(digits, end - digits));
}

bool ConfigDB::SetValue(const std::u16string& section, const std::u16string& key, const std::u16string& value) {
  return Write(section, key, kText, 0, &value, false);
}

bool ConfigDB::SetValue(const std::u16string& section, const std::u16string& key, const char16_t* value) {
  // A null pointer is stored as empty text, which still makes a row that HasValue finds.
  return SetValue(section, key, std::u16string(value ? value : u""));
}

bool ConfigDB::SetDefValue(const std::u16string& section, const std::u16string& key, const std::u16string& value) {
  return Write(section, key, kText, 0, &value, true);
}

bool ConfigDB::SetDefValue(const std::u16string& section, const std::u16string& key, const char16_t* value) {
  return SetDefValue(section, key, std::u16string(value ? value : u""));
}

bool ConfigDB::DelValue(const std::u16string& section, const std::u16string& key) {
  std::lock_guard<std::mutex> hold(m_lock);
  Statement st(m_db, "DELETE FROM config WHERE section = ?1 AND key = ?2;");
  if (!st) return false;
  st.Bind(1, section);
  st.Bind(2, key);
  return st.Run();
}

std::vector<std::u16string> ConfigDB::GetMultiValue(const std::u16string& section, const std::u16string& key,
                                                    const std::u16string& separator) {
  std::vector<std::u16string> pieces;
  const std::u16string text = GetStringValue(section, key);
  // An empty separator would be found at start each time, and the loop below would not advance.
  if (separator.empty()) {
    if (!text.empty()) pieces.push_back(text);
    return pieces;
  }
  std::size_t start = 0;
  // Empty pieces are dropped: "a,,b" split at "," pushes "a" from 0 to 1, skips the empty range at
  // 2, then pushes "b" from 3 to 4.
  while (start <= text.size()) {
    std::size_t end = text.find(separator, start);
    if (end == std::u16string::npos) end = text.size();
    if (end > start) pieces.push_back(text.substr(start, end - start));
    start = end + separator.size();
  }
  return pieces;
}

// Values are joined as they stand. One that contains the separator comes back from GetMultiValue
// as several, and an empty one does not come back. An empty list is stored as empty text.
bool ConfigDB::SetMultiValue(const std::u16string& section, const std::u16string& key,
                             const std::vector<std::u16string>& values, const std::u16string& separator) {
  std::u16string text;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i) text += separator;
    text += values[i];
  }
  return SetValue(section, key, text);
}
