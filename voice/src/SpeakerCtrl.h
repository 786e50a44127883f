/*
 * Separates two directions: IXMixerSpeaker takes commands down to a device, and
 * IXMixerSpeakerNotify brings changes back by device number. XSpeakerCtrl joins them, as owner of
 * a mixer and as a receiver, while NotifySpeaker spares the mixer from knowing who listens.
 */
#pragma once
// Speaker control: one process-wide XSpeakerCtrl owns the mixer (XMixerSpeaker) of the chosen playback
// device, polls its volume every 500 ms and passes changes to every attached AUDIO_SpeakerCtrl.

#include "PollTimer.h"
#include "XBase.h"
#include "voice/Audio.h"
#include "winmm/MMSystem.h"

class IXMixerSpeakerNotify {
 public:
  virtual ~IXMixerSpeakerNotify() = default;
  virtual void Register(int device);
  virtual void Unregister();
  virtual int GetDevice() { return m_device; }
  virtual void OnMuteChanged(int value) = 0;
  virtual void OnVolumeChanged(int value) = 0;

 private:
  // -2 means no device; -1 cannot serve as that mark because it is a valid device number.
  int m_device = -2;
};

class IXMixerSpeaker {
 public:
  virtual ~IXMixerSpeaker() = default;
  virtual int Open(int device) = 0;
  virtual void Close() = 0;
  virtual int SetSpeakerMute(int on) = 0;
  virtual int GetSpeakerMute() = 0;
  virtual int SetSpeakerVolume(int percent) = 0;
  virtual int GetSpeakerVolume() = 0;
};

class XMixerSpeaker : public IXMixerSpeaker {
 public:
  int Open(int device) override;
  void Close() override;
  int SetSpeakerMute(int on) override;
  int GetSpeakerMute() override;
  int SetSpeakerVolume(int percent) override;
  int GetSpeakerVolume() override;

 private:
  DWORD Find(DWORD controlType, DWORD primaryLine);

  HMIXER m_mixer = nullptr;
  int m_device = -1;
  // Last value set or read, returned when the switch cannot be read.
  int m_mute = -1;
  int m_volume = -1;
  // Control ids looked up once in Open; DWORD(-1) marks one the device lacks.
  DWORD m_speakersVolume = DWORD(-1), m_waveVolume = DWORD(-1), m_speakersMute = DWORD(-1);
};

class XSpeakerCtrl : public IXMixerSpeakerNotify {
 public:
  void OnMuteChanged(int value) override;
  void OnVolumeChanged(int value) override;
  virtual int Open(int device);
  virtual void Close();
  virtual void Attach(AUDIO_SpeakerCtrl* control);
  virtual void Detach(AUDIO_SpeakerCtrl* control);
  virtual int SetSpeakerMute(int on);
  virtual int GetSpeakerMute();
  virtual int SetSpeakerVolume(int percent);
  virtual int GetSpeakerVolume();
  virtual void OnTimer();

 private:
  XListPtr m_attached;
  IXMixerSpeaker* m_mixer = nullptr;
  // Separate from the base class's private m_device, which follows registration. Starting at -2
  // makes the first Open of device -1 count as a change.
  int m_device = -2;
  PollTimer m_timer;
  int m_lastVolume = 0;
};

XSpeakerCtrl& TheSpeakerCtrl();
void NotifySpeaker(int device, int kind, int value);  // kind 0 mute, 1 volume
