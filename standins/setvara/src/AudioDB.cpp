/*
 * Keeps one row per message id for audio files in an SQLite table. The methods take m_lock before
 * they use the handle, and a statement, declared after the lock, is destroyed before the lock is
 * released. Load has to open the store before rows can be written or read.
 */
#include "setvara/AudioDB.h"

#include "StoreFile.h"

template class CSingleton<CAudioDB>;

using setvara::Statement;

namespace {
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS tb_audio_data(msg_id TEXT PRIMARY KEY NOT NULL, file TEXT NOT NULL,"
    " seconds INTEGER NOT NULL, played INTEGER NOT NULL);";
}  // namespace

CAudioDB::~CAudioDB() { Close(); }

bool CAudioDB::Load(const std::u16string& path) {
  std::lock_guard<std::mutex> hold(m_lock);
  return setvara::ReopenStore(&m_db, path, kSchema);
}

void CAudioDB::Close() {
  std::lock_guard<std::mutex> hold(m_lock);
  setvara::CloseStore(&m_db);
}

// Replaces the whole row, so a caller that only changes played must pass file and seconds again.
bool CAudioDB::SetAudio(const AudioData& data) {
  std::lock_guard<std::mutex> hold(m_lock);
  Statement st(m_db, "INSERT OR REPLACE INTO tb_audio_data(msg_id, file, seconds, played) VALUES(?1, ?2, ?3, ?4);");
  if (!st) return false;
  st.Bind(1, data.msgId);
  st.Bind(2, data.file);
  st.Bind(3, static_cast<std::int64_t>(data.seconds));
  st.Bind(4, static_cast<std::int64_t>(data.played ? 1 : 0));
  return st.Run();
}

std::optional<AudioData> CAudioDB::GetAudio(const std::u16string& msgId) {
  std::lock_guard<std::mutex> hold(m_lock);
  Statement st(m_db, "SELECT file, seconds, played FROM tb_audio_data WHERE msg_id = ?1;");
  if (!st) return std::nullopt;
  st.Bind(1, msgId);
  if (!st.Step()) return std::nullopt;
  AudioData data;
  data.msgId = msgId;
  // Result columns count from 0, while the bound parameters count from 1.
  data.file = st.Text(0);
  data.seconds = static_cast<int>(st.Int(1));
  data.played = st.Int(2) != 0;
  return data;
}
