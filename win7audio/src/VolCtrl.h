#pragma once
// One default endpoint of the system (speakers or microphone, console role):
// volume, mute, the microphone boost in whole steps, and loopback recorders.
//
// Made by the tool object (Win7Obj), which caches it by type until its last
// Release. Built, used and finally released on one host thread: construction
// starts COM on that thread and destruction ends it there.

#include "coreaudio/CoreAudio.h"
#include "win7audio/Corvad.h"

class CWin7Obj;

class CVolCtrl : public IVolCtrl {
 public:
  CVolCtrl();
  CVolCtrl(const CVolCtrl&) = delete;
  CVolCtrl& operator=(const CVolCtrl&) = delete;

  // Not counted on its own: CReleaseRefObj supplies the count.
  void Release() override {}
  LONG AddRef() override { return 1; }

  int GetType() override;
  float GetVolume() override;
  int SetVolume(float level) override;
  int GetMute() override;
  int SetMute(int mute) override;
  int SetMicBoostVolume(float steps) override;
  float GetMicBoostVolume() override;
  float GetMicBoostStepCount() override;
  IBGRecorder* CreateBGRecorder() override;

  // 1 on success; type 1 render, 2 capture.
  int Create(int type);
  bool IsCreate() const;
  void SetOwner(CWin7Obj* owner) { m_owner = owner; }

 protected:
  virtual ~CVolCtrl();

 private:
  void Reset();
  HRESULT FindBoostPart(coreaudio::IAudioVolumeLevel** out);
  // The boost level's range, checked as every boost operation needs it.
  bool BoostRange(float* minDb, float* maxDb, float* stepDb);

  coreaudio::IMMDevice* m_pDevice = nullptr;                   // owned
  coreaudio::IAudioEndpointVolume* m_pEndpointVolume = nullptr;  // owned
  coreaudio::IAudioVolumeLevel* m_pBoostLevel = nullptr;       // owned; capture only, when found
  CWin7Obj* m_owner = nullptr;                                 // the cache holding this control
  int m_type = 0;
  bool m_comStarted = false;  // COM started by this control on its thread
};
