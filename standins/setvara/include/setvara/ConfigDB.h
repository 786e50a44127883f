#pragma once
// ConfigDB: one settings store, kept as one typed table in an SQLite file
// (write-ahead log, every write committed at once, so a value written survives
// the process being killed right after). Values are addressed by section and
// key; each holds an int, a 64-bit int, a bool or a text.
//
// A store that is not loaded answers every read with the default and refuses
// writes. A file that SQLite cannot read is moved aside (".damaged-<time>")
// and a fresh store made, logged, so one damaged file never stops the client.
// The file is made 0600 in a 0700 folder: it keeps saved password digests.
//
// Reads of another kind convert where it makes sense (int, 64-bit int and
// bool into one another, a number into its decimal text); a text read as a
// number gives the default. Any thread; calls are serialised.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

struct sqlite3;

class ConfigDB {
 public:
  ConfigDB();
  ConfigDB(const ConfigDB&) = delete;
  ConfigDB& operator=(const ConfigDB&) = delete;
  ~ConfigDB();

  // Opens or creates the store at path, closing one open before. False when
  // no store can be had there.
  bool Load(const std::u16string& path);
  void Close();
  bool IsLoaded();

  bool HasValue(const std::u16string& section, const std::u16string& key);
  int GetIntValue(const std::u16string& section, const std::u16string& key, int def = 0);
  std::int64_t GetInt64Value(const std::u16string& section, const std::u16string& key, std::int64_t def = 0);
  bool GetBoolValue(const std::u16string& section, const std::u16string& key, bool def = false);
  std::u16string GetStringValue(const std::u16string& section, const std::u16string& key,
                                const std::u16string& def = std::u16string());

  // Integers of up to 32 bits are stored as int (unsigned ones keep their
  // bits: 0xFF000000 reads back as that colour), wider ones as 64-bit, bool as
  // bool.
  template <class T>
  requires std::is_integral_v<T>
  bool SetValue(const std::u16string& section, const std::u16string& key, T value) {
    return WriteNumber(section, key, value, false);
  }
  bool SetValue(const std::u16string& section, const std::u16string& key, const std::u16string& value);
  bool SetValue(const std::u16string& section, const std::u16string& key, const char16_t* value);

  // As SetValue, but only when the key holds no value yet. True when the key
  // holds a value afterwards.
  template <class T>
  requires std::is_integral_v<T>
  bool SetDefValue(const std::u16string& section, const std::u16string& key, T value) {
    return WriteNumber(section, key, value, true);
  }
  bool SetDefValue(const std::u16string& section, const std::u16string& key, const std::u16string& value);
  bool SetDefValue(const std::u16string& section, const std::u16string& key, const char16_t* value);

  // True when the key holds no value afterwards.
  bool DelValue(const std::u16string& section, const std::u16string& key);

  // A text value cut at every occurrence of the separator; empty pieces are
  // dropped (";a;;b;" gives a, b). An empty separator gives the whole text.
  std::vector<std::u16string> GetMultiValue(const std::u16string& section, const std::u16string& key,
                                            const std::u16string& separator);
  // The values joined with the separator (an empty list stores an empty text).
  bool SetMultiValue(const std::u16string& section, const std::u16string& key,
                     const std::vector<std::u16string>& values, const std::u16string& separator);

  // The file the store was loaded from; empty when none.
  std::u16string GetPath();

 private:
  enum Kind { kInt = 0, kInt64 = 1, kBool = 2, kText = 3 };
  struct Value;

  template <class T>
  bool WriteNumber(const std::u16string& section, const std::u16string& key, T value, bool onlyWhenMissing) {
    if constexpr (std::is_same_v<T, bool>) {
      return Write(section, key, kBool, value ? 1 : 0, nullptr, onlyWhenMissing);
    } else if constexpr (sizeof(T) <= 4) {
      return Write(section, key, kInt, static_cast<std::int32_t>(value), nullptr, onlyWhenMissing);
    } else {
      return Write(section, key, kInt64, static_cast<std::int64_t>(value), nullptr, onlyWhenMissing);
    }
  }
  bool Write(const std::u16string& section, const std::u16string& key, Kind kind, std::int64_t number,
             const std::u16string* text, bool onlyWhenMissing);
  bool Read(const std::u16string& section, const std::u16string& key, Value* value);
  void CloseLocked();

  std::mutex m_lock;
  sqlite3* m_db = nullptr;  // guarded by m_lock
  std::u16string m_path;    // guarded by m_lock
};

// The store shared by every account of this computer.
extern ConfigDB g_GlobalConfigDB;
// The store of the signed-in user, loaded at login.
extern ConfigDB g_UserConfigDB;
