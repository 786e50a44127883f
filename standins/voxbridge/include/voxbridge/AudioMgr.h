#pragma once
// Voxbridge: the audio manager of the IM client and the dialogs library. It drives the voice engine
// (Sonvex) through its exported interface only: the engine object, its capture and play channels, the
// wave-file player and the microphone and speaker control classes. The devices are those of the
// low-level engine: the sound server's where one runs, else the silent and file devices.
//
// Codes the callers rely on:
// - device kinds: 1 capture, 2 playback;
// - volume kinds (floats): 0 play channels' level and 1 capture channels' level (0..1, what is heard and
//   captured); 2 and 32 the speaker control's volume, 31 the microphone control's volume (0..1); 10 the
//   number of microphone boost steps (read only), 11 the boost level (0..2); 3 the current input peak
//   (0..32767, read only). GetPlayAudioVolume kind 2: the current output peak (0..32767);
// - mute kinds: 1 captured audio held silent, 2 the speaker control's mute.
//
// Every call is made on the user-interface thread. Meters are fed on engine threads and read here.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "runtime/Singleton.h"

class AUDIO_CapChan;
class AUDIO_PlayChan;
class AUDIO_WaveFilePlayer;

// Channel options: the second field switches noise suppression, the third echo cancellation.
struct ACHANNELOPT {
  int nReserved = 0;
  int nNoiseSuppress = 0;
  int nEchoCancel = 0;
};

class CAudioMgr : public CSingleton<CAudioMgr> {
 public:
  enum DeviceKind { kCapture = 1, kPlayback = 2 };
  // GetNumDevs: the devices cannot be read (the manager is not initialised).
  static constexpr int kDevicesUnreadable = -4;
  // RecordAndPlayAudio: there is no capture device.
  static constexpr int kNoCaptureDevice = -103;

  // Starts the engine and keeps the voice servers and folders; the folders are created. A kind whose
  // device was never chosen gets its first device (the sound server's default where one runs). True
  // when the engine runs (also when it already ran: the new servers and folders replace the old ones).
  bool InitAudio(const std::vector<std::u16string>& servers, const std::u16string& recordPath,
                 const std::u16string& recordPath2, const std::u16string& logPath);
  // Stops everything that records or plays and the engine; harmless when not initialised.
  void UnInitAudio();
  bool IsInitialized() const;

  // Device count of a kind; kDevicesUnreadable before InitAudio, -1 for an unknown kind.
  int GetNumDevs(int kind);
  // The wave library's description of the device where it numbers it, else the engine's device name;
  // empty for an unknown kind or index.
  std::u16string GetDevDesc(int kind, int index);
  // 0, or -1 for an unknown kind or index or before InitAudio.
  int SetAudioDev(int kind, int index);

  // -1 for an unknown kind or a control that cannot be read.
  float GetAudioVolume(int kind);
  // 0, or -1 for an unknown or read-only kind, a value out of range or a control that refuses it.
  int SetAudioVolume(int kind, float volume);
  float GetPlayAudioVolume(int kind);

  bool GetAudioChannelOpt(ACHANNELOPT& opt);
  bool SetAudioChannelOpt(const ACHANNELOPT& opt);

  bool GetDeviceMute(int kind);
  int SetDeviceMute(int kind, bool mute);

  // Records the chosen microphone and plays it straight back: 0, kNoCaptureDevice, or -1 when a
  // channel cannot open (or the manager is not initialised).
  int RecordAndPlayAudio();
  bool IsAudioRecordAndPlaying();
  void StopRecordPlayAudio();

  // Plays a WAV file on the chosen speaker; loop -1 repeats it until stopped. 0 or -1.
  int PlayAudioFromFile(const std::u16string& path, int loop);
  void StopPlayAudioFile();

  // No speech recogniser exists here: logs and returns -1.
  int InitAudioRecognition(const std::u16string& apiKey, const std::u16string& secretKey,
                           const std::u16string& tokenPath);

 private:
  friend class CSingleton<CAudioMgr>;
  CAudioMgr();
  ~CAudioMgr();
  CAudioMgr(const CAudioMgr&) = delete;
  CAudioMgr& operator=(const CAudioMgr&) = delete;

  class PeakMeter;
  class Controls;

  void Log(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void StopRecordPlayLocked();
  void StopFileLocked();
  void ApplyCaptureLevelLocked();
  void ApplyPlayLevelLocked();

  mutable std::recursive_mutex m_lock;
  bool m_initialized = false;              // guarded by m_lock
  std::vector<std::u16string> m_servers;   // guarded by m_lock
  std::u16string m_recordPath, m_logPath;  // guarded by m_lock
  float m_captureVolume = 1.0f;            // kind 1, guarded by m_lock
  float m_playVolume = 1.0f;               // kind 0, guarded by m_lock
  bool m_captureMuted = false;             // guarded by m_lock
  int m_boostLevel = 0;                    // guarded by m_lock
  bool m_deviceChosen[3] = {};             // by kind; guarded by m_lock
  AUDIO_CapChan* m_capChan = nullptr;      // the record-and-play pair, guarded by m_lock
  AUDIO_PlayChan* m_playChan = nullptr;
  AUDIO_WaveFilePlayer* m_filePlayer = nullptr;  // guarded by m_lock
  PeakMeter* m_inputMeter = nullptr;             // owned; outlives the channels it is given to
  Controls* m_controls = nullptr;                // owned; attached while initialised
};

extern template class CSingleton<CAudioMgr>;
