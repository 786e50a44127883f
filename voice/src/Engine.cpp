/*
 * Runs the process-wide engine behind the exported functions: it starts and stops Sonocore, the
 * device controls and the jitter buffers, makes channels and passes settings on to them. Channels
 * and mixers enter themselves in its lists, through which option changes reach capture channels
 * and default mixing joins mixers to channels. Each list has its own lock, and the number of open
 * channels decides whether polling runs. AUDIO_Init has two separate uses: mode -1 binds the wave
 * library that the device queries need, and other modes start the engine by reference count.
 */
#include "Engine.h"

#include <cstring>
#include <new>
#include <utility>

#include "CapChan.h"
#include "CapChanExternal.h"
#include "CodecTable.h"
#include "DllLoader.h"
#include "Fec.h"
#include "JitterBuffer.h"
#include "MicCtrl.h"
#include "Mixer.h"
#include "PlayChan.h"
#include "PollTimer.h"
#include "Rtp.h"
#include "Socket.h"
#include "SpeakerCtrl.h"

namespace {

// Built at load in this order and destroyed in reverse at unload.
struct Globals {
  AudioJitterBufferMgr jitterBufferMgr;
  FECHelper fecHelper;
  XEngineInst engine;
  XSocketInitializer sockets;
  XMicCtrl micCtrl;
  XSpeakerCtrl speakerCtrl;
};

// A function-local static, so a static initializer elsewhere that asks for the engine early still
// gets it built.
Globals& G() {
  static Globals globals;
  return globals;
}

// Touch the globals while the library loads, so their order is the load order.
const bool g_built = (G(), true);

// AUDIO_Init calls not yet matched by AUDIO_Terminate; mode -1 does not count.
int g_initCount = 0;
// The mode of the latest counted AUDIO_Init; SetAECParam2 picks its range by it.
int g_initMode = 0;

template <typename T>
void ForEach(XCritSec& lock, XListPtr& list, T&& fn) {
  // The lock is held while `fn` runs, so an unregister call on another thread waits until the walk
  // is over and the pointers stay listed meanwhile.
  XAutoLock g(lock);
  for (auto it = list.Begin(); it != list.End(); ++it) fn(*it);
}

}  // namespace

XEngineInst& TheEngine() { return G().engine; }
AudioJitterBufferMgr& TheJitterBufferMgr() { return G().jitterBufferMgr; }
XMicCtrl& TheMicCtrl() { return G().micCtrl; }
XSpeakerCtrl& TheSpeakerCtrl() { return G().speakerCtrl; }
int EngineInitMode() { return g_initMode; }

XEngineInst::XEngineInst() = default;
XEngineInst::~XEngineInst() = default;

// Sonocore takes the six values together, so a change to one resends the others as they stand.
void XEngineInst::SendAEC() { Sonocore_SetAEC(m_aec1, m_aec2, m_aec3, m_aec4, m_aec5, m_aec6); }

int XEngineInst::SetAECParam5(int on) {
  // Reduced to 0 or 1 before the comparison, so going from 1 to 5 sends nothing.
  const int v = on ? 1 : 0;
  if (v != m_aec5) {
    m_aec5 = v;
    SendAEC();
  }
  return 0;
}

int XEngineInst::SetReservedValue(int value) {
  m_reservedValue = value;
  return 0;
}

int XEngineInst::SetAECParam4(int on) {
  const int v = on ? 1 : 0;
  if (v != m_aec4) {
    m_aec4 = v;
    SendAEC();
  }
  return 0;
}

int XEngineInst::SetAECParam3(int value) {
  const int v = std::clamp(value, 0, 6);
  if (v != m_aec3) {
    m_aec3 = v;
    SendAEC();
  }
  return 0;
}

int XEngineInst::SetAECParam2(int value) {
  // In mode 1 this is a plain switch, so 5 becomes 1; in other modes 5 stays 5 and 9 becomes 6.
  const int v = g_initMode == 1 ? (value > 0 ? 1 : 0) : std::clamp(value, 0, 6);
  if (v != m_aec2) {
    m_aec2 = v;
    SendAEC();
  }
  return 0;
}

// Passes on the one option `which` names: 0 for A, 1 for B, otherwise C. The stored value is set
// before the walk, and the two lists are locked one after the other, not together.
void XEngineInst::PushOptions(int which) {
  ForEach(m_capLock, m_capChans, [&](void* p) {
    auto* c = static_cast<XCapChan*>(p);
    if (which == 0) c->SetOptionA(m_optionA);
    else if (which == 1) c->SetOptionB(m_optionB);
    else c->SetOptionC(m_optionC);
  });
  ForEach(m_extLock, m_extChans, [&](void* p) {
    auto* c = static_cast<XCapChanExternal*>(p);
    if (which == 0) c->SetOptionA(m_optionA);
    else if (which == 1) c->SetOptionB(m_optionB);
    else c->SetOptionC(m_optionC);
  });
}

int XEngineInst::SetChanOptionA(int on) {
  m_optionA = on ? 1 : 0;
  PushOptions(0);
  return 0;
}

int XEngineInst::SetChanOptionB(int on) {
  // The error-correction switch of the capture channels; it can be turned on so lost packets can be
  // rebuilt end to end.
  m_optionB = on ? 1 : 0;
  PushOptions(1);
  return 0;
}

int XEngineInst::SetChanOptionC(int value) {
  // Stored inverted: passing 0 stores 1, which turns on m_syncOff in the capture channels and so
  // the sync-off field in their packets; a nonzero value clears it.
  m_optionC = value ? 0 : 1;
  PushOptions(2);
  return 0;
}

// Sends both names even when one device changed, because Sonocore takes them as a pair. An index
// outside the device count, such as -1, passes an empty name.
void XEngineInst::PassDeviceNames() {
  char recordName[1024] = {};
  char playName[1024] = {};
  if (m_micDevice >= 0 && m_micDevice < Sonocore_SIP_GetRecordingDeviceCount())
    Sonocore_SIP_GetRecordingDeviceName(m_micDevice, recordName);
  if (m_speakerDevice >= 0 && m_speakerDevice < Sonocore_SIP_GetPlayDeviceCount())
    Sonocore_SIP_GetPlayDeviceName(m_speakerDevice, playName);
  recordName[1023] = playName[1023] = '\0';
  Sonocore_SIP_SetSoundDevice(playName, recordName);
}

int XEngineInst::SetSpeakerDevice(int index) {
  // With Sonocore reporting no sound device, choosing the current index again must not end at the
  // equality check below, so it is swapped for another: 2 becomes -1, and -1 becomes 0.
  if (Sonocore_GetNoSoundDev() == 1 && index == m_speakerDevice) index = index >= 0 ? -1 : 0;
  if (index == m_speakerDevice) return 0;
  m_speakerDevice = index;
  // A device that will not open falls back to -1, and the names are passed on for that choice. The
  // caller gets 0 in either case.
  if (TheSpeakerCtrl().Open(index) != 0) {
    m_speakerDevice = -1;
    TheSpeakerCtrl().Open(-1);
  }
  PassDeviceNames();
  return 0;
}

// Follows the same steps as SetSpeakerDevice, including the index swap and the fallback to -1.
int XEngineInst::SetMicDevice(int index) {
  if (Sonocore_GetNoSoundDev() == 1 && index == m_micDevice) index = index >= 0 ? -1 : 0;
  if (index == m_micDevice) return 0;
  m_micDevice = index;
  if (TheMicCtrl().Open(index) != 0) {
    m_micDevice = -1;
    TheMicCtrl().Open(-1);
  }
  PassDeviceNames();
  return 0;
}

// The result is 0 even when memory runs out; `*out` is then null, so callers test the pointer.
int XEngineInst::CreateCapChan(AUDIO_CapChan** out) {
  if (out) *out = new (std::nothrow) XCapChan(this);
  return 0;
}

// The new channel is not in the engine's list yet; its Open registers it and its Close takes it
// out.
int XEngineInst::CreateCapChanExternal(AUDIO_CapChanExternal** out) {
  if (out) *out = new (std::nothrow) XCapChanExternal(this);
  return 0;
}

int XEngineInst::CreatePlayChan(AUDIO_PlayChan** out) {
  if (out) *out = new (std::nothrow) XPlayChan(this);
  return 0;
}

int XEngineInst::PlayDTMF(int digit) { return Sonocore_SIP_PlayDTMF(digit); }

int XEngineInst::CreateRTPCall(AUDIO_RTPCall** out) {
  if (out) {
    auto* call = new (std::nothrow) XRTPCall(this);
    *out = call;
  }
  return 0;
}

int XEngineInst::SetRTPDTMFOff(int off) {
  // Exactly 1 sets this flag; unlike the other switches here, 2 counts as off.
  m_rtpDtmfOff = off == 1 ? 1 : 0;
  return 0;
}

int XEngineInst::SetReservedFlag(int on) {
  m_reservedFlag = on ? 1 : 0;
  return 0;
}

int XEngineInst::GetMicVolumeState(int* state) {
  if (!state) return -1;
  *state = 0;
  return GetMicrophoneVolumeState(*state);
}

int XEngineInst::SetMicBoost(int on) {
  TheMicCtrl().SetMicBoost(on);
  return 0;
}

int XEngineInst::GetSpeakerLevel() {
  int level = 0;
  Sonocore_GetSpeakerLevel(&level);
  return level;
}

int XEngineInst::SetUseDevRecorder(int value) {
  m_useDevRecorder = value;
  return 0;
}

// Devices chosen before the engine starts are kept in m_micDevice and m_speakerDevice and opened
// here. The echo settings go out once, after the mode has adjusted them: mode 1 sends 60 and 1 as
// the first two values, other modes send 500 first.
int XEngineInst::InitEngine(int mode) {
  Sonocore_SIP::Start();
  m_aec1 = 500;
  if (mode == 1) {
    m_aec1 = 60;
    m_aec2 = 1;
  }
  SendAEC();
  TheMicCtrl().Open(m_micDevice);
  TheSpeakerCtrl().Open(m_speakerDevice);
  PassDeviceNames();
  TheJitterBufferMgr().Start();
  return 0;
}

// The device controls close while Sonocore is still running, mirroring InitEngine, which starts
// Sonocore before opening them.
int XEngineInst::TermEngine() {
  TheMicCtrl().Close();
  TheSpeakerCtrl().Close();
  Sonocore_SIP::Stop();
  TheJitterBufferMgr().Stop();
  return 0;
}

void XEngineInst::RegisterCapChan(XCapChan* chan) {
  {
    XAutoLock g(m_capLock);
    // Registering twice is harmless to the count: the second call leaves the list as it is.
    if (m_capChans.Find(chan) != m_capChans.End()) return;
    m_capChans.PushBack(chan);
    // Done under the list lock, so a concurrent SetChanOptionA either finds the channel in the
    // list or has already stored the value read here. OpenChannel fetches options B and C.
    chan->SetOptionA(m_optionA);
  }
  // Called after m_capLock is released: UpdatePolls takes the gate lock first and the list locks
  // inside it, and holding a list lock here would reverse that order and could deadlock.
  UpdatePolls();
}

void XEngineInst::UnregisterCapChan(XCapChan* chan) {
  {
    XAutoLock g(m_capLock);
    m_capChans.Remove(chan);
  }
  UpdatePolls();
}

void XEngineInst::RegisterCapChanExternal(XCapChanExternal* chan) {
  {
    XAutoLock g(m_extLock);
    if (m_extChans.Find(chan) != m_extChans.End()) return;
    m_extChans.PushBack(chan);
  }
  UpdatePolls();
  // With default mixing on, the new channel joins the existing mixers; RegisterMixer covers mixers
  // that come later. Neither function holds a channel lock and m_mixerLock together itself.
  if (AUDIO_Mixer::GetDefaultMixingPlayChan())
    ForEach(m_mixerLock, m_mixers, [&](void* m) { static_cast<AudioMixer*>(m)->AddCapChanExternal(chan); });
}

void XEngineInst::UnregisterCapChanExternal(XCapChanExternal* chan) {
  // Done whatever the default-mixing switch says now, since it may have been on when the channel
  // registered. Mixers let go before the channel leaves the list.
  ForEach(m_mixerLock, m_mixers, [&](void* m) { static_cast<AudioMixer*>(m)->RemoveCapChanExternal(chan); });
  {
    XAutoLock g(m_extLock);
    m_extChans.Remove(chan);
  }
  UpdatePolls();
}

void XEngineInst::RegisterPlayChan(XPlayChan* chan) {
  {
    XAutoLock g(m_playLock);
    if (m_playChans.Find(chan) != m_playChans.End()) return;
    m_playChans.PushBack(chan);
  }
  UpdatePolls();
  if (AUDIO_Mixer::GetDefaultMixingPlayChan())
    ForEach(m_mixerLock, m_mixers, [&](void* m) { static_cast<AudioMixer*>(m)->AddPlayChan(chan); });
}

void XEngineInst::UnregisterPlayChan(XPlayChan* chan) {
  // Same order as for external capture channels: out of the mixers first, then out of the list.
  ForEach(m_mixerLock, m_mixers, [&](void* m) { static_cast<AudioMixer*>(m)->RemovePlayChan(chan); });
  {
    XAutoLock g(m_playLock);
    m_playChans.Remove(chan);
  }
  UpdatePolls();
}

void XEngineInst::UpdatePolls() {
  // Counting and switching happen as one step under the gate. Otherwise a thread that counted 0
  // could switch polling off after another had counted 1 and switched it on.
  XAutoLock gate(m_pollGateLock);
  int open = 0;
  for (auto [lock, list] : {std::pair{&m_capLock, &m_capChans}, std::pair{&m_extLock, &m_extChans},
                            std::pair{&m_playLock, &m_playChans}}) {
    XAutoLock g(*lock);
    open += list->Count();
  }
  SetPollsActive(open > 0);
}

void XEngineInst::RegisterMixer(AudioMixer* mixer) {
  {
    XAutoLock g(m_mixerLock);
    if (m_mixers.Find(mixer) != m_mixers.End()) return;
    m_mixers.PushBack(mixer);
  }
  // Without default mixing the mixer starts with no channels from here; with it, the play and
  // external capture channels already registered are added.
  if (!AUDIO_Mixer::GetDefaultMixingPlayChan()) return;
  ForEach(m_playLock, m_playChans, [&](void* p) { mixer->AddPlayChan(static_cast<XPlayChan*>(p)); });
  ForEach(m_extLock, m_extChans, [&](void* e) { mixer->AddCapChanExternal(static_cast<XCapChanExternal*>(e)); });
}

void XEngineInst::UnregisterMixer(AudioMixer* mixer) {
  XAutoLock g(m_mixerLock);
  m_mixers.Remove(mixer);
}

// --- flat functions ---------------------------------------------------------------------------------------

namespace {

// With `terminated`, `length` is ignored and `out` must hold the full size of szPname. Otherwise
// at most `length` bytes are copied and no terminator is added: a 20-character name with length 8
// gives 8 characters and no end mark.
template <typename Caps>
int CopyDeviceName(Caps& caps, char* out, int length, bool terminated) {
  if (!out) return -1;
  if (terminated) {
    std::memcpy(out, caps.szPname, sizeof caps.szPname - 1);
    out[sizeof caps.szPname - 1] = '\0';
    return 0;
  }
  if (length > 0) std::memcpy(out, caps.szPname, static_cast<size_t>(std::min<int>(length, sizeof caps.szPname)));
  return 0;
}

int MicDesc(int index, char* out, int length, bool terminated) {
  // The entry point is null until AUDIO_Init(-1) has resolved it, and the query then fails with
  // -1.
  if (!Wave().waveInGetDevCapsA) return -1;
  WAVEINCAPSA caps{};
  // Going through UINT keeps index -1 at 0xFFFFFFFF, the wave mapper's id, instead of
  // sign-extending it to 64 bits.
  if (Wave().waveInGetDevCapsA(static_cast<UINT_PTR>(static_cast<UINT>(index)), &caps, sizeof caps) != MMSYSERR_NOERROR)
    return -1;
  return CopyDeviceName(caps, out, length, terminated);
}

int SpeakerDesc(int index, char* out, int length, bool terminated) {
  if (!Wave().waveOutGetDevCapsA) return -1;
  WAVEOUTCAPSA caps{};
  if (Wave().waveOutGetDevCapsA(static_cast<UINT_PTR>(static_cast<UINT>(index)), &caps, sizeof caps) != MMSYSERR_NOERROR)
    return -1;
  return CopyDeviceName(caps, out, length, terminated);
}

}  // namespace

// Mode -1 can be repeated and leaves the engine alone. For other modes the first call starts the
// engine and later ones add to the count, so two calls need two AUDIO_Terminate calls before it
// stops.
int AUDIO_Engine::AUDIO_Init(int mode) {
  if (mode == -1) {
    if (!IsWaveLibraryLoaded() && !LoadWaveLibrary()) return -1;
    ResolveDeviceEntryPoints();
    ResolveStreamEntryPoints();
    return 0;
  }
  g_initMode = mode;
  if (g_initCount == 0) TheEngine().InitEngine(mode);
  ++g_initCount;
  return 0;
}

// Undoes mode -1 and leaves the engine count alone; afterwards the device counts read 0 and the
// descriptions fail.
int AUDIO_Engine::AUDIO_UnInit(int) {
  FreeWaveLibrary();
  return 0;
}

int AUDIO_Engine::AUDIO_Terminate() {
  const int before = g_initCount--;
  if (before == 1) TheEngine().TermEngine();
  // An unmatched call takes the count to -1; resetting it to 0 lets the next AUDIO_Init start the
  // engine.
  if (g_initCount < 0) g_initCount = 0;
  return 0;
}

int AUDIO_Engine::AUDIO_GetMicNumDevs() {
  // Reports 0 devices while the wave library is not resolved.
  return Wave().waveInGetNumDevs ? static_cast<int>(Wave().waveInGetNumDevs()) : 0;
}
int AUDIO_Engine::AUDIO_GetMicDevDesc(int index, char* out) { return MicDesc(index, out, 0, true); }
int AUDIO_Engine::AUDIO_GetMicDevDesc2(int index, char* out, int length) { return MicDesc(index, out, length, false); }
int AUDIO_Engine::AUDIO_GetSpeakerNumDevs() {
  return Wave().waveOutGetNumDevs ? static_cast<int>(Wave().waveOutGetNumDevs()) : 0;
}
int AUDIO_Engine::AUDIO_GetSpeakerDevDesc(int index, char* out) { return SpeakerDesc(index, out, 0, true); }
int AUDIO_Engine::AUDIO_GetSpeakerDevDesc2(int index, char* out, int length) {
  return SpeakerDesc(index, out, length, false);
}
int AUDIO_Engine::AUDIO_GetNumCodecs() { return GetCodecCount(); }
int AUDIO_Engine::AUDIO_GetCodecByIndex(int index, AUDIO_CodecInst* out) { return GetCodecByIndex(index, out) ? 0 : -1; }
int AUDIO_Engine::AUDIO_GetCodecByID(int id, AUDIO_CodecInst* out) { return GetCodecByID(id, out) ? 0 : -1; }

extern "C" {
int AUDIO_Init(int mode) { return AUDIO_Engine::AUDIO_Init(mode); }
int AUDIO_UnInit(int reserved) { return AUDIO_Engine::AUDIO_UnInit(reserved); }
int AUDIO_Terminate() { return AUDIO_Engine::AUDIO_Terminate(); }
int AUDIO_GetMicNumDevs() { return AUDIO_Engine::AUDIO_GetMicNumDevs(); }
int AUDIO_GetMicDevDesc(int index, char* out) { return AUDIO_Engine::AUDIO_GetMicDevDesc(index, out); }
int AUDIO_GetMicDevDesc2(int index, char* out, int length) { return AUDIO_Engine::AUDIO_GetMicDevDesc2(index, out, length); }
int AUDIO_GetSpeakerNumDevs() { return AUDIO_Engine::AUDIO_GetSpeakerNumDevs(); }
int AUDIO_GetSpeakerDevDesc(int index, char* out) { return AUDIO_Engine::AUDIO_GetSpeakerDevDesc(index, out); }
int AUDIO_GetSpeakerDevDesc2(int index, char* out, int length) {
  return AUDIO_Engine::AUDIO_GetSpeakerDevDesc2(index, out, length);
}
int AUDIO_GetNumCodecs() { return AUDIO_Engine::AUDIO_GetNumCodecs(); }
int AUDIO_GetCodecByIndex(int index, AUDIO_CodecInst* out) { return AUDIO_Engine::AUDIO_GetCodecByIndex(index, out); }
int AUDIO_GetCodecByID(int id, AUDIO_CodecInst* out) { return AUDIO_Engine::AUDIO_GetCodecByID(id, out); }
// Usable before AUDIO_Init, since the engine object is built when the library loads.
AUDIO_Engine& AUDIO_GetEngine() { return TheEngine(); }

// Hooks for tests of a host: drive the control polls and the jitter clock by hand.
SONVEX_API void Sonvex_SetManualPollForTesting(int manual) { SetManualPollForTesting(manual != 0); }
SONVEX_API void Sonvex_PollForTesting() { PollAllForTesting(); }
SONVEX_API void Sonvex_SetTickSourceForTesting(uint32_t (*source)()) { XSetTickSourceForTesting(source); }
// Shows how many AUDIO_Init calls are outstanding, leaving out those with mode -1.
SONVEX_API int Sonvex_InitCountForTesting() { return g_initCount; }
SONVEX_API int Sonvex_PollingControlsForTesting() { return PollingTimersForTesting(); }
}
