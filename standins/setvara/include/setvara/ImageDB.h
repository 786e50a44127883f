#pragma once
// CImageDB: the signed-in user's record of downloaded and uploaded pictures
// (table tb_image_data): local file name, address, expected size and the time
// of recording, one row per address. Same file rules as ConfigDB.
// User-interface thread.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "runtime/Singleton.h"

struct sqlite3;

struct ImageData {
  std::u16string name;
  std::u16string url;
  std::uint64_t size = 0;
  std::int64_t time = 0;
};

class CImageDB : public CSingleton<CImageDB> {
 public:
  bool Load(const std::u16string& path);
  void Close();
  std::optional<ImageData> GetDataByUrl(const std::u16string& url);
  // Records (or replaces) the row of url.
  bool SetUrl(const std::u16string& name, const std::u16string& url, std::uint64_t size, std::int64_t time);
  // The address of a picture recorded under that file name; empty when none.
  std::u16string GetUrlByName(const std::u16string& name);

 private:
  friend class CSingleton<CImageDB>;
  CImageDB() = default;
  ~CImageDB();

  std::mutex m_lock;
  sqlite3* m_db = nullptr;  // guarded by m_lock
};

extern template class CSingleton<CImageDB>;
