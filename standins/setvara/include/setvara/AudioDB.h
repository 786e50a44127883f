#pragma once
// CAudioDB: the signed-in user's record of voice clips (table
// tb_audio_data: message id, local file, length in seconds, whether it was
// played). Same file rules as ConfigDB. User-interface thread.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "runtime/Singleton.h"

struct sqlite3;

struct AudioData {
  std::u16string msgId;
  std::u16string file;
  int seconds = 0;
  bool played = false;
};

class CAudioDB : public CSingleton<CAudioDB> {
 public:
  bool Load(const std::u16string& path);
  void Close();
  bool SetAudio(const AudioData& data);
  std::optional<AudioData> GetAudio(const std::u16string& msgId);

 private:
  friend class CSingleton<CAudioDB>;
  CAudioDB() = default;
  ~CAudioDB();

  std::mutex m_lock;
  sqlite3* m_db = nullptr;  // guarded by m_lock
};

extern template class CSingleton<CAudioDB>;
