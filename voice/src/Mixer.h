#pragma once
// The mixer (binds play and external capture channels into a capture channel's mix) and the two file
// players. Made by the static Create functions; the host closes and deletes them.

#include <atomic>
#include <cstdio>

#include "XBase.h"
#include "sonocore/Sonocore.h"
#include "voice/Audio.h"

class AudioMixer : public AUDIO_Mixer {
 public:
  int Open(AUDIO_CapChan* capChan) override;
  void Close() override;
  int SetSelfPlayChan(AUDIO_PlayChan* chan) override;
  int AddPlayChan(AUDIO_PlayChan* chan) override;
  int RemovePlayChan(AUDIO_PlayChan* chan) override;
  int AddCapChanExternal(AUDIO_CapChanExternal* chan) override;
  int RemoveCapChanExternal(AUDIO_CapChanExternal* chan) override;

 private:
  XCritSec m_lock;
  AUDIO_PlayChan* m_selfPlayChan = nullptr;  // guarded by m_lock
  AUDIO_CapChan* m_capChan = nullptr;
};

class WaveFilePlayer : public AUDIO_WaveFilePlayer {
 public:
  int Open(const char* fileName) override;
  void Close() override;
  int GetState() override;
  void SetPlayParam(int value) override;

 private:
  Sonocore_WavePlayer* m_player = nullptr;
};

class XPCMFilePlayer : public XThreadBase, public AUDIO_PCMFilePlayer {
 public:
  ~XPCMFilePlayer() override;
  int Open(const char* fileName, int sampleRate, int loop) override;
  void Close() override;
  bool IsDone() override;

 protected:
  void Run() override;

 private:
  void SendFrame();
  void ReleasePlayChan();

  std::atomic<bool> m_stop{false};
  bool m_loop = false;
  std::FILE* m_file = nullptr;
  int m_sampleRate = 16000;
  unsigned char* m_buffer = nullptr;
  int m_bytesPerRead = 0;
  std::atomic<bool> m_eof{false};
  XCritSec m_lock;                       // serialises IsDone with the thread's release of the channel
  AUDIO_PlayChan* m_playChan = nullptr;  // owned
  uint16_t m_sequence = 0;
  int m_codecId = 9;
  bool m_open = false;
  uint32_t m_startTick = 0;
  uint32_t m_framesSent = 0;
};
