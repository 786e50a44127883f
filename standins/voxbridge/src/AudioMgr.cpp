/*
 * Puts the voice engine behind one recursive lock and keeps the settings that outlast its
 * channels: levels, capture mute, boost level and which kinds have a chosen device. InitAudio
 * starts the engine, attaches the controls and picks first devices; calls that need the engine's
 * controls, channels or file player fail until then. RecordAndPlayAudio joins a capture channel to
 * a play channel, and the Apply methods send the stored levels to whichever of the two exists.
 * UnInitAudio closes channels and player before it ends the engine. Methods named Locked expect
 * the caller to hold m_lock.
 */
#include "voxbridge/AudioMgr.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "platform/FileSystem.h"
#include "platform/Text.h"
#include "sonocore/Sonocore.h"
#include "voice/Audio.h"

// The header declares this instantiation extern, so it must be made in exactly one source file or
// users of the singleton will not link.
template class CSingleton<CAudioMgr>;

namespace {

// The record-and-play loop runs linear PCM at 16 kHz (the engine's codec 9): nothing is lost on the way.
AUDIO_CodecInst LoopCodec() {
  AUDIO_CodecInst codec{};
  codec.id = 9;
  codec.payloadType = 96;
  std::snprintf(codec.name, sizeof codec.name, "L16");
  codec.clockRate = 16000;
  // 320 samples at 16 kHz make packets of 20 ms, and 16000 samples of 16 bits give the 256000 bits
  // a second set below.
  codec.samplesPerPacket = 320;
  codec.bitRate = 256000;
  std::snprintf(codec.description, sizeof codec.description, "linear 16-bit 16khz");
  return codec;
}
constexpr float kPeakMax = 32767.0f;

// Channel levels: 10 is unity gain; 0..1 maps onto 0..10.
int ChannelLevel(float volume) { return static_cast<int>(std::lround(std::clamp(volume, 0.0f, 1.0f) * 10.0f)); }

// Lets the setters refuse a bad value, NaN included, instead of clamping it, so the volume stored
// before stays in force.
bool IsVolume(float v) { return std::isfinite(v) && v >= 0.0f && v <= 1.0f; }

std::u16string DeviceName(int kind, int index) {
  char name[1024] = {};
  const int rc = kind == CAudioMgr::kCapture ? Sonocore_SIP_GetRecordingDeviceName(index, name)
                                              : Sonocore_SIP_GetPlayDeviceName(index, name);
  if (rc != 0) return {};
  name[sizeof name - 1] = '\0';
  return platform::Utf8ToWide(name);
}

// What users see: the wave device's own description where the wave library numbers the device (the
// sound server's devices come first in both lists), else the engine's device name.
std::u16string DeviceDescription(int kind, int index) {
  const bool capture = kind == CAudioMgr::kCapture;
  char desc[64] = {};
  // The wave library may number fewer devices than the engine. If it knows two and the engine
  // three, index 2 goes straight to DeviceName, as does a device whose description cannot be read
  // or is empty.
  if (index < (capture ? AUDIO_GetMicNumDevs() : AUDIO_GetSpeakerNumDevs()) &&
      (capture ? AUDIO_GetMicDevDesc(index, desc) : AUDIO_GetSpeakerDevDesc(index, desc)) == 0 && desc[0] != '\0') {
    desc[sizeof desc - 1] = '\0';
    return platform::Utf8ToWide(desc);
  }
  return DeviceName(kind, index);
}

int DeviceCount(int kind) {
  if (kind == CAudioMgr::kCapture) return Sonocore_SIP_GetRecordingDeviceCount();
  if (kind == CAudioMgr::kPlayback) return Sonocore_SIP_GetPlayDeviceCount();
  return -1;
}

}  // namespace

// The highest sample magnitude seen since it was last read; fed on the engine's capture thread.
class CAudioMgr::PeakMeter : public AUDIO_RecordSamples {
 public:
  void OnRecordSamples(const short* samples, int count, int, uint32_t) override {
    int peak = 0;
    for (int i = 0; i < count; ++i) peak = std::max(peak, std::abs(static_cast<int>(samples[i])));
    // The magnitude of the sample -32768 is 32768, one above the range promised to callers.
    peak = std::min(peak, 32767);
    int seen = m_peak.load();
    // A failed exchange reloads seen, so the loop ends once a peak at least as high is stored. If
    // Take clears the value in between, seen becomes 0 and this peak counts for the new period.
    while (peak > seen && !m_peak.compare_exchange_weak(seen, peak)) {
    }
  }
  // Reads and clears in one step, so no peak fed in between is lost. Reading the input peak
  // therefore uses it up: a second read straight after gives 0 unless new samples have come.
  int Take() { return m_peak.exchange(0); }
  void Reset() { m_peak = 0; }

 private:
  std::atomic<int> m_peak{0};
};

// The engine's microphone and speaker controls, attached while the manager is initialised.
class CAudioMgr::Controls {
 public:
  AUDIO_MicCtrl mic;
  AUDIO_SpeakerCtrl speaker;
};

CAudioMgr::CAudioMgr() : m_inputMeter(new PeakMeter), m_controls(new Controls) {}

// Channels hold a pointer to the meter and the controls may still be attached, so everything is
// shut down before the two objects are deleted.
CAudioMgr::~CAudioMgr() {
  UnInitAudio();
  delete m_controls;
  delete m_inputMeter;
}

void CAudioMgr::Log(const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  // Callers often hold m_lock already, which is one reason it is recursive. The text was formatted
  // before this point, and vsnprintf cuts it at 1023 characters.
  std::lock_guard<std::recursive_mutex> g(m_lock);
  if (m_logPath.empty()) return;
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
  std::ofstream(std::filesystem::path(platform::NativePath(m_logPath)) / "Voxbridge.log", std::ios::app)
      << stamp << ' ' << text << '\n';
}

bool CAudioMgr::InitAudio(const std::vector<std::u16string>& servers, const std::u16string& recordPath,
                          const std::u16string& recordPath2, const std::u16string& logPath) {
  std::lock_guard<std::recursive_mutex> g(m_lock);
  // With an error code, a folder that cannot be created raises no exception; start-up goes on
  // without it.
  std::error_code ec;
  for (const auto* folder : {&recordPath, &recordPath2, &logPath})
    if (!folder->empty()) std::filesystem::create_directories(platform::NativePath(*folder), ec);
  m_servers = servers;
  m_recordPath = recordPath;
  // Must come before the first Log call, which would otherwise write to the previous folder or, on
  // the first start, nowhere.
  m_logPath = logPath;
  std::string list;
  for (const auto& s : servers) list += (list.empty() ? "" : ", ") + platform::WideToUtf8(s);
  Log("audio: voice servers [%s]", list.c_str());
  if (m_initialized) return true;
  // A missing mixer library is tolerated, while a failure of the engine itself ends the call.
  // m_initialized then stays false, so a later call tries again.
  if (AUDIO_Init(-1) != 0) Log("audio: no mixer library, the volume controls stay unavailable");
  if (AUDIO_Init(0) != 0) {
    Log("audio: the voice engine did not start");
    return false;
  }
  m_controls->mic.Attach();
  m_controls->speaker.Attach();
  // Set before the loop below, because SetAudioDev refuses to work while this is false.
  m_initialized = true;
  // UnInitAudio does not clear m_deviceChosen, so after a restart device 0 is not put over an
  // earlier choice.
  for (int kind : {kCapture, kPlayback})
    if (!m_deviceChosen[kind] && DeviceCount(kind) > 0) SetAudioDev(kind, 0);
  Log("audio: started with %d capture and %d playback devices", DeviceCount(kCapture), DeviceCount(kPlayback));
  return true;
}

void CAudioMgr::UnInitAudio() {
  std::lock_guard<std::recursive_mutex> g(m_lock);
  if (!m_initialized) return;
  // Channels and file player are closed while the engine still runs, and the controls are detached
  // before it ends. Stored volumes, mute and boost level stay for the next start.
  StopRecordPlayLocked();
  StopFileLocked();
  m_controls->mic.Detach();
  m_controls->speaker.Detach();
  AUDIO_Terminate();
  AUDIO_UnInit(0);
  m_initialized = false;
  Log("audio: stopped");
}

bool CAudioMgr::IsInitialized() const {
  std::lock_guard<std::recursive_mutex> g(m_lock);
  return m_initialized;
}

// --- devices ----------------------------------------------------------------------------------------------

int CAudioMgr::GetNumDevs(int kind) {
  // Checked before the initialised state, so an unknown kind gives -1 at any time.
  if (kind != kCapture && kind != kPlayback) return -1;
  if (!IsInitialized()) return kDevicesUnreadable;
  const int count = DeviceCount(kind);
  return count < 0 ? kDevicesUnreadable : count;
}

std::u16string CAudioMgr::GetDevDesc(int kind, int index) {
  if ((kind != kCapture && kind != kPlayback) || index < 0 || index >= DeviceCount(kind)) return {};
  return DeviceDescription(kind, index);
}

int CAudioMgr::SetAudioDev(int kind, int index) {
  std::lock_guard<std::recursive_mutex> g(m_lock);
  if (!m_initialized || (kind != kCapture && kind != kPlayback) || index < 0 || index >= DeviceCount(kind))
    return -1;
  AUDIO_Engine& engine = AUDIO_GetEngine();
  const int rc = kind == kCapture ? engine.SetMicDevice(index) : engine.SetSpeakerDevice(index);
  m_deviceChosen[kind] = true;
  Log("audio: %s device %d (%s)", kind == kCapture ? "capture" : "playback", index,
      platform::WideToUtf8(DeviceName(kind, index)).c_str());
  return rc == 0 ? 0 : -1;
}

// --- volumes ----------------------------------------------------------------------------------------------

float CAudioMgr::GetAudioVolume(int kind) {
  std::lock_guard<std::recursive_mutex> g(m_lock);
  // These kinds are answered from values kept here, so they work before InitAudio too. The second
  // switch needs the attached controls.
  switch (kind) {
    case 0:
      return m_playVolume;
    case 1:
      return m_captureVolume;
    case 3:
      return static_cast<float>(m_inputMeter->Take());
    default:
      break;
  }
  if (!m_initialized) return -1.0f;
  switch (kind) {
    case 2:
    case 32: {
      // The control counts in percent, so 37 becomes 0.37; a negative number means it could not be
      // read.
      const int percent = m_controls->speaker.GetSpeakerVolume();
      return percent < 0 ? -1.0f : static_cast<float>(percent) / 100.0f;
    }
    case 31: {
      const int percent = m_controls->mic.GetMicVolume();
      return percent < 0 ? -1.0f : static_cast<float>(percent) / 100.0f;
    }
    case 10:
      // The microphone control offers boost as one switch, when it has one at all.
      return m_controls->mic.GetMicBoost() < 0 ? 0.0f : 1.0f;
    case 11: {
      const int on = m_controls->mic.GetMicBoost();
      if (on < 0) return 0.0f;
      // The control knows only on and off, so the stored level tells 1 from 2. If boost is on
      // while the stored level is 0, for instance because it was switched on elsewhere, 1 is
      // reported.
      return on > 0 ? static_cast<float>(std::max(m_boostLevel, 1)) : 0.0f;
    }
    default:
      return -1.0f;
  }
}

int CAudioMgr::SetAudioVolume(int kind, float volume) {
  std::lock_guard<std::recursive_mutex> g(m_lock);
  // Channel levels are stored even when no channel exists; the next RecordAndPlayAudio applies
  // them.
  switch (kind) {
    case 0:
      if (!IsVolume(volume)) return -1;
      m_playVolume = volume;
      ApplyPlayLevelLocked();
      return 0;
    case 1:
      if (!IsVolume(volume)) return -1;
      m_captureVolume = volume;
      ApplyCaptureLevelLocked();
      return 0;
    default:
      break;
  }
  if (!m_initialized) return -1;
  switch (kind) {
    case 2:
    case 32:
      if (!IsVolume(volume)) return -1;
      return m_controls->speaker.SetSpeakerVolume(static_cast<int>(std::lround(volume * 100.0f))) == 0 ? 0 : -1;
    case 31:
      if (!IsVolume(volume)) return -1;
      return m_controls->mic.SetMicVolume(static_cast<int>(std::lround(volume * 100.0f))) == 0 ? 0 : -1;
    case 11: {
      if (!std::isfinite(volume) || volume < 0.0f || volume > 2.0f) return -1;
      if (m_controls->mic.GetMicBoost() < 0) return -1;
      // 0.4 rounds to level 0 and switches boost off, 1.6 rounds to 2 and switches it on. The
      // level is stored only after the engine has accepted the switch, so a refusal leaves the old
      // one.
      const int level = static_cast<int>(std::lround(volume));
      if (AUDIO_GetEngine().SetMicBoost(level > 0 ? 1 : 0) != 0) return -1;
      m_boostLevel = level;
      return 0;
    }
    default:
      return -1;
  }
}

float CAudioMgr::GetPlayAudioVolume(int kind) {
  if (kind != 2 || !IsInitialized()) return -1.0f;
  // The engine reports what the play device played last, as a percentage of full scale.
  const int level = std::clamp(AUDIO_GetEngine().GetSpeakerLevel(), 0, 100);
  // A level of 50 gives 16384. Full level would give 32768, which is capped at 32767.
  return std::min(kPeakMax, static_cast<float>(level) * 32768.0f / 100.0f);
}

void CAudioMgr::ApplyCaptureLevelLocked() {
  // Muting sends level 0 but leaves m_captureVolume alone, so unmuting brings the old level back.
  // A volume of 0.25 becomes level 3, since lround takes 2.5 away from zero.
  if (m_capChan) m_capChan->SetChanLevel(m_captureMuted ? 0 : ChannelLevel(m_captureVolume));
}

void CAudioMgr::ApplyPlayLevelLocked() {
  if (m_playChan) m_playChan->SetChanLevel(ChannelLevel(m_playVolume));
}

// --- options and mute -------------------------------------------------------------------------------------

bool CAudioMgr::GetAudioChannelOpt(ACHANNELOPT& opt) {
  AUDIO_Engine& engine = AUDIO_GetEngine();
  opt.nNoiseSuppress = engine.GetChanOptionA();
  opt.nEchoCancel = engine.GetAECParam5();
  return true;
}

bool CAudioMgr::SetAudioChannelOpt(const ACHANNELOPT& opt) {
  AUDIO_Engine& engine = AUDIO_GetEngine();
  // Any non-zero field counts as on. If the noise setting is refused, echo cancellation is not
  // tried.
  const bool ok = engine.SetChanOptionA(opt.nNoiseSuppress ? 1 : 0) == 0 &&
                  engine.SetAECParam5(opt.nEchoCancel ? 1 : 0) == 0;
  Log("audio: noise suppression %s, echo cancellation %s", opt.nNoiseSuppress ? "on" : "off",
      opt.nEchoCancel ? "on" : "off");
  return ok;
}

bool CAudioMgr::GetDeviceMute(int kind) {
  std::lock_guard<std::recursive_mutex> g(m_lock);
  if (kind == kCapture) return m_captureMuted;
  // A negative answer from the control, like a manager that is not running, reads as not muted.
  if (kind == kPlayback && m_initialized) return m_controls->speaker.GetSpeakerMute() > 0;
  return false;
}

int CAudioMgr::SetDeviceMute(int kind, bool mute) {
  std::lock_guard<std::recursive_mutex> g(m_lock);
  if (kind == kCapture) {
    m_captureMuted = mute;
    ApplyCaptureLevelLocked();
    return 0;
  }
  if (kind == kPlayback && m_initialized) return m_controls->speaker.SetSpeakerMute(mute ? 1 : 0) == 0 ? 0 : -1;
  return -1;
}

// --- record and play --------------------------------------------------------------------------------------

int CAudioMgr::RecordAndPlayAudio() {
  std::lock_guard<std::recursive_mutex> g(m_lock);
  if (!m_initialized) return -1;
  if (DeviceCount(kCapture) < 1) {
    Log("audio: record and play refused, no capture device");
    return kNoCaptureDevice;
  }
  // An earlier pair is closed first, so calling again restarts the loop instead of adding a second
  // one.
  StopRecordPlayLocked();
  AUDIO_Engine& engine = AUDIO_GetEngine();
  const AUDIO_CodecInst codec = LoopCodec();
  AUDIO_PlayChan* play = nullptr;
  AUDIO_CapChan* cap = nullptr;
  engine.CreatePlayChan(&play);
  engine.CreateCapChan(&cap);
  // Both pointers are stored before they are checked, so StopRecordPlayLocked can release
  // whichever channel was created when the other was not.
  m_playChan = play;
  m_capChan = cap;
  if (!play || !cap || play->Open(nullptr, nullptr) != 0) {
    Log("audio: record and play failed, the play channel did not open");
    StopRecordPlayLocked();
    return -1;
  }
  ApplyPlayLevelLocked();
  ApplyCaptureLevelLocked();
  m_inputMeter->Reset();
  cap->SetRecordSamples(m_inputMeter);
  // The play channel is already open here, so the first captured packets have somewhere to go. The
  // meter is attached before opening too, and so sees the sound from its start.
  cap->AddStreamOut(play);
  if (cap->Open(&codec) != 0 || cap->EnableSend() != 0) {
    Log("audio: record and play failed, the capture channel did not open");
    StopRecordPlayLocked();
    return -1;
  }
  // Sent again after opening, so that level and mute do not depend on the channel keeping what it
  // was given before Open.
  ApplyCaptureLevelLocked();
  return 0;
}

bool CAudioMgr::IsAudioRecordAndPlaying() {
  std::lock_guard<std::recursive_mutex> g(m_lock);
  // The capture pointer is enough: the failure paths clear it before they release the lock, so a
  // non-null pointer means the pair was opened.
  return m_capChan != nullptr;
}

void CAudioMgr::StopRecordPlayAudio() {
  std::lock_guard<std::recursive_mutex> g(m_lock);
  StopRecordPlayLocked();
}

void CAudioMgr::StopRecordPlayLocked() {
  // The capture channel goes first: it must not hand packets to a play channel being closed.
  if (m_capChan) {
    m_capChan->Close();
    m_capChan->SetRecordSamples(nullptr);
    delete m_capChan;
    m_capChan = nullptr;
  }
  if (m_playChan) {
    m_playChan->Close();
    delete m_playChan;
    m_playChan = nullptr;
  }
  // Clears what is left of the last recording, so a later read of the input peak does not report
  // old sound.
  m_inputMeter->Reset();
}

// --- files ------------------------------------------------------------------------------------------------

int CAudioMgr::PlayAudioFromFile(const std::u16string& path, int loop) {
  std::lock_guard<std::recursive_mutex> g(m_lock);
  if (!m_initialized) return -1;
  // One file plays at a time, and the earlier one stops even if the new one then fails to open.
  StopFileLocked();
  m_filePlayer = AUDIO_WaveFilePlayer::Create();
  if (!m_filePlayer || m_filePlayer->Open(platform::NativePath(path).c_str()) != 0) {
    Log("audio: cannot play %s", platform::WideToUtf8(path).c_str());
    StopFileLocked();
    return -1;
  }
  // Only -1 repeats; another value, such as 0 or 3, plays the file without repeating.
  m_filePlayer->SetPlayParam(loop == -1 ? 1 : 0);
  return 0;
}

void CAudioMgr::StopPlayAudioFile() {
  std::lock_guard<std::recursive_mutex> g(m_lock);
  StopFileLocked();
}

void CAudioMgr::StopFileLocked() {
  if (!m_filePlayer) return;
  m_filePlayer->Close();
  delete m_filePlayer;
  // Clearing the pointer makes a second stop do nothing, so this can be called after a failed Open
  // and again at shutdown.
  m_filePlayer = nullptr;
}

int CAudioMgr::InitAudioRecognition(const std::u16string&, const std::u16string&, const std::u16string&) {
  // The keys are deliberately not logged.
  Log("audio: no speech recogniser is available, voice messages are not turned into text");
  return -1;
}
