/*
 * Splits microphone control into a device layer, which reaches the winmm mixer through IXMixerMic,
 * and a notification layer keyed by device number. XMicCtrl belongs to both: it holds a mixer
 * implementation and is itself a receiver, so values sent through NotifyMic reach it by its
 * OnBoostChanged, OnInputChanged and OnVolumeChanged overrides. The free functions at the end work
 * on a raw mixer handle and control id.
 */
#pragma once
// Microphone control: one process-wide XMicCtrl owns the mixer (XMixerMic) of the chosen recording
// device, polls its volume every 500 ms and passes changes to every attached AUDIO_MicCtrl.

#include <map>
#include <set>

#include "PollTimer.h"
#include "XBase.h"
#include "voice/Audio.h"
#include "winmm/MMSystem.h"

// The destructor does not call Unregister, so a registered receiver has to be unregistered before
// it is destroyed.
class IXMixerMicNotify {
 public:
  virtual ~IXMixerMicNotify() = default;
  virtual void Register(int device);
  virtual void Unregister();
  virtual int GetDevice() { return m_device; }
  virtual void OnBoostChanged(int value) = 0;
  virtual void OnInputChanged(int value) = 0;
  virtual void OnVolumeChanged(int value) = 0;

 private:
  // Private, so XMicCtrl can read it through GetDevice alone and keeps a second m_device of its
  // own.
  int m_device = -2;
};

class IXMixerMic {
 public:
  virtual ~IXMixerMic() = default;
  virtual int Open(int device) = 0;
  virtual void Close() = 0;
  virtual int SetMicBoost(int on) = 0;
  virtual int GetMicBoost() = 0;
  virtual int SetMicInputType(int type) = 0;
  virtual int GetMicInputType() = 0;
  virtual int SetMicVolume(int percent) = 0;
  virtual int GetMicVolume() = 0;
};

class XMixerMic : public IXMixerMic {
 public:
  int Open(int device) override;
  void Close() override;
  int SetMicBoost(int on) override;
  int GetMicBoost() override;
  int SetMicInputType(int type) override;
  int GetMicInputType() override;
  int SetMicVolume(int percent) override;
  int GetMicVolume() override;

 private:
  void FindControls();
  DWORD CurrentVolumeControl() const;

  HMIXER m_mixer = nullptr;
  int m_device = -1;
  int m_volume = 0;
  // Control ids start at 0xFFFFFFFF rather than 0, which leaves 0 usable as an ordinary id.
  DWORD m_boost = DWORD(-1), m_micVolume = DWORD(-1), m_lineVolume = DWORD(-1), m_waveVolume = DWORD(-1),
        m_selector = DWORD(-1), m_masterVolume = DWORD(-1);
  char m_micName[256] = {}, m_lineName[256] = {}, m_waveName[256] = {};
  int m_micItem = 0, m_lineItem = 0, m_waveItem = 0, m_itemCount = 0;
  int m_inputType = 0;
  int m_boostValue = 0;
};

class XMicCtrl : public IXMixerMicNotify {
 public:
  void OnBoostChanged(int value) override;
  void OnInputChanged(int value) override;
  void OnVolumeChanged(int value) override;
  virtual int Open(int device);
  virtual void Close();
  // Pair with Detach before the control is destroyed, otherwise the list keeps an entry for a dead
  // object.
  virtual void Attach(AUDIO_MicCtrl* control);
  virtual void Detach(AUDIO_MicCtrl* control);
  virtual int SetMicBoost(int on);
  virtual int GetMicBoost();
  virtual int SetMicInputType(int type);
  virtual int GetMicInputType();
  virtual int SetMicVolume(int percent);
  virtual int GetMicVolume();
  virtual void OnTimer();

 private:
  XListPtr m_attached;
  IXMixerMic* m_mixer = nullptr;  // guarded by m_lock
  int m_device = -2;
  XCritSec m_lock;
  PollTimer m_timer;
  int m_lastVolume = 0;
};

XMicCtrl& TheMicCtrl();
// Notifies every receiver registered for `device`: kind 0 boost, 1 input, 2 volume.
void NotifyMic(int device, int kind, int value);

// Mixer value helpers shared with the speaker side (winmm, one channel).
int ReadVolume(HMIXER mixer, DWORD control);
bool WriteVolume(HMIXER mixer, DWORD control, int percent);
// The result reports success and the reading goes to *value, so use *value only after true.
bool ReadSwitch(HMIXER mixer, DWORD control, int* value);
bool WriteSwitch(HMIXER mixer, DWORD control, int value);
// Takes the ANSI line structure, so `line` must be filled by the ANSI mixer calls; LineByComponent
// yields one of the matching type.
DWORD FindControl(HMIXER mixer, const MIXERLINEA& line, DWORD type, bool listClass = false);
bool LineByComponent(HMIXER mixer, DWORD componentType, MIXERLINEA* line);
