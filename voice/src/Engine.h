#pragma once
// The one engine object: echo-cancellation settings of the low-level engine, the chosen devices, the
// engine-wide channel options and four registries (capture, external capture, play channels, mixers).
// Registries are not owners: channels and mixers register while open. Each registry has its own lock;
// two are never held nested (see the register operations).

#include "XBase.h"
#include "sonocore/Sonocore.h"
#include "voice/Audio.h"

class XCapChan;
class XCapChanExternal;
class XPlayChan;
class AudioMixer;
class AudioJitterBufferMgr;

class XEngineInst : public AUDIO_Engine, public Sonocore_SIP {
 public:
  XEngineInst();
  ~XEngineInst() override;

  int SetAECParam5(int on) override;
  int GetAECParam5() override { return m_aec5; }
  int SetReservedValue(int value) override;
  int GetReservedValue() override { return m_reservedValue; }
  int SetAECParam4(int on) override;
  int GetAECParam4() override { return m_aec4; }
  int SetAECParam3(int value) override;
  int GetAECParam3() override { return m_aec3; }
  int SetAECParam2(int value) override;
  int GetAECParam2() override { return m_aec2; }
  int SetChanOptionA(int on) override;
  int GetChanOptionA() override { return m_optionA; }
  int SetChanOptionB(int on) override;
  int GetChanOptionB() override { return m_optionB; }
  int SetSpeakerDevice(int index) override;
  int SetMicDevice(int index) override;
  int CreateCapChan(AUDIO_CapChan** out) override;
  int CreateCapChanExternal(AUDIO_CapChanExternal** out) override;
  int CreatePlayChan(AUDIO_PlayChan** out) override;
  int PlayDTMF(int digit) override;
  int CreateRTPCall(AUDIO_RTPCall** out) override;
  int Reserved22(int) override { return -1; }
  int Reserved23() override { return -1; }
  int Reserved24(int) override { return -1; }
  int Reserved25() override { return -1; }
  int SetRTPDTMFOff(int off) override;
  int GetRTPDTMFOff() override { return m_rtpDtmfOff; }
  int SetReservedFlag(int on) override;
  int GetReservedFlag() override { return m_reservedFlag; }
  int GetMicVolumeState(int* state) override;
  int SetMicBoost(int on) override;
  int GetSpeakerLevel() override;
  int SetChanOptionC(int value) override;
  int SetUseDevRecorder(int value) override;

  int InitEngine(int mode);
  int TermEngine();
  void RegisterCapChan(XCapChan* chan);
  void UnregisterCapChan(XCapChan* chan);
  void RegisterCapChanExternal(XCapChanExternal* chan);
  void UnregisterCapChanExternal(XCapChanExternal* chan);
  void RegisterPlayChan(XPlayChan* chan);
  void UnregisterPlayChan(XPlayChan* chan);
  void RegisterMixer(AudioMixer* mixer);
  void UnregisterMixer(AudioMixer* mixer);
  int GetChanOptionC() const { return m_optionC; }
  int GetUseDevRecorder() const { return m_useDevRecorder; }

 private:
  void SendAEC();
  void PassDeviceNames();
  void PushOptions(int which);
  // The control polls run while a capture, external capture or play channel is open.
  void UpdatePolls();

  int m_micDevice = -1;
  int m_speakerDevice = -1;
  int m_aec5 = 1;
  int m_aec6 = 2;
  int m_aec2 = 3;
  int m_optionA = 1;
  int m_optionB = 0;
  int m_reservedFlag = 0;
  int m_aec4 = 1;
  int m_aec3 = 2;
  int m_aec1 = 500;
  XListPtr m_capChans;  // guarded by m_capLock
  XCritSec m_capLock;
  XListPtr m_extChans;  // guarded by m_extLock
  XCritSec m_extLock;
  XListPtr m_playChans;  // guarded by m_playLock
  XCritSec m_playLock;
  XListPtr m_mixers;  // guarded by m_mixerLock
  XCritSec m_mixerLock;
  XCritSec m_pollGateLock;  // one count and switch of the polls at a time
  int m_reservedValue = 30;
  int m_rtpDtmfOff = 0;
  int m_optionC = 0;
  int m_useDevRecorder = 0;
};

// Process-wide objects, built at load in a fixed order and destroyed in reverse at unload.
XEngineInst& TheEngine();
AudioJitterBufferMgr& TheJitterBufferMgr();
int EngineInitMode();
