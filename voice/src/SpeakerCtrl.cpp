/*
 * Carries speaker volume and mute between the application's controls and the device mixer.
 * Commands go from AUDIO_SpeakerCtrl through the single XSpeakerCtrl, which takes ControlsLock, to
 * XMixerSpeaker and its mixer lines. Changes come back through NotifySpeaker, which finds the
 * receivers registered for a device, and XSpeakerCtrl hands them to its attached controls. A timer
 * adds the volume changes made outside this path. Open must succeed before commands have an effect
 * on a device.
 */
#include "SpeakerCtrl.h"

#include <new>

#include "DeviceRegistry.h"
#include "DllLoader.h"
#include "MicCtrl.h"

namespace {
// Built on first use, so it is ready whatever the order of static initialisation.
XDeviceRegistry<IXMixerSpeakerNotify>& SpeakerRegistry() {
  static XDeviceRegistry<IXMixerSpeakerNotify> registry;
  return registry;
}
}  // namespace

// Leaves the old device first, so a receiver is not listed under two devices. Device -1 is a valid
// key; lower numbers are stored but not registered.
void IXMixerSpeakerNotify::Register(int device) {
  Unregister();
  m_device = device;
  if (device >= -1) SpeakerRegistry().Add(device, this);
}

void IXMixerSpeakerNotify::Unregister() {
  if (m_device >= -1 && !SpeakerRegistry().Remove(m_device, this)) m_device = -2;
}

void NotifySpeaker(int device, int kind, int value) {
  for (IXMixerSpeakerNotify* r : SpeakerRegistry().ReceiversOf(device)) {
    if (kind == 0) r->OnMuteChanged(value);
    else r->OnVolumeChanged(value);
  }
}

// --- XMixerSpeaker ----------------------------------------------------------------------------------------

DWORD XMixerSpeaker::Find(DWORD controlType, DWORD primaryLine) {
  MIXERLINEA line;
  DWORD id = DWORD(-1);
  if (LineByComponent(m_mixer, primaryLine, &line)) id = FindControl(m_mixer, line, controlType);
  // The headphones line is tried when the primary line is missing or lacks this control; DWORD(-1)
  // comes back if neither has it.
  if (id == DWORD(-1) && LineByComponent(m_mixer, MIXERLINE_COMPONENTTYPE_DST_HEADPHONES, &line))
    id = FindControl(m_mixer, line, controlType);
  return id;
}

// Returns 0, -3 when the device has no mixer id, or -2 for the other failures. The wave device is
// opened only to learn which mixer belongs to it, and is closed again before the mixer is opened.
int XMixerSpeaker::Open(int device) {
  WaveLibrary& w = Wave();
  if (!w.waveOutOpen || !w.waveOutClose || !w.mixerGetID || !w.mixerOpen) return -2;
  m_device = device;
  // Mono 16-bit PCM: 16000 samples of 2 bytes make 32000 bytes per second.
  WAVEFORMATEX fmt{WAVE_FORMAT_PCM, 1, 16000, 32000, 2, 16, 0};
  HWAVEOUT out = nullptr;
  if (w.waveOutOpen(&out, static_cast<UINT>(device), &fmt, 0, 0, CALLBACK_NULL) != MMSYSERR_NOERROR) return -2;
  UINT id = 0;
  if (w.mixerGetID(reinterpret_cast<HMIXEROBJ>(out), &id, MIXER_OBJECTF_HWAVEOUT) != MMSYSERR_NOERROR) {
    w.waveOutClose(out);
    return -3;
  }
  w.waveOutClose(out);
  if (w.mixerOpen(&m_mixer, id, 0, 0, 0) != MMSYSERR_NOERROR) {
    m_mixer = nullptr;
    return -2;
  }
  m_speakersVolume = Find(MIXERCONTROL_CONTROLTYPE_VOLUME, MIXERLINE_COMPONENTTYPE_DST_SPEAKERS);
  m_waveVolume = Find(MIXERCONTROL_CONTROLTYPE_VOLUME, MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT);
  m_speakersMute = Find(MIXERCONTROL_CONTROLTYPE_MUTE, MIXERLINE_COMPONENTTYPE_DST_SPEAKERS);
  int volume = ReadVolume(m_mixer, m_speakersVolume);
  if (volume > 0) WriteVolume(m_mixer, m_waveVolume, volume);
  else volume = ReadVolume(m_mixer, m_waveVolume);
  m_volume = volume > 0 ? volume : 60;
  const int mute = GetSpeakerMute();
  NotifySpeaker(m_device, 1, m_volume);
  // An unknown mute state (-1) is announced as not muted.
  NotifySpeaker(m_device, 0, mute < 0 ? 0 : mute);
  return 0;
}

void XMixerSpeaker::Close() {
  if (m_mixer && Wave().mixerClose) Wave().mixerClose(m_mixer);
  m_mixer = nullptr;
}

// Out-of-range values are clamped, so 130 sets and announces 100. Both lines get the same level,
// matching the copy made in GetSpeakerVolume.
int XMixerSpeaker::SetSpeakerVolume(int percent) {
  if (!m_mixer) return -1;
  m_volume = std::clamp(percent, 0, 100);
  WriteVolume(m_mixer, m_speakersVolume, m_volume);
  WriteVolume(m_mixer, m_waveVolume, m_volume);
  NotifySpeaker(m_device, 1, m_volume);
  return 0;
}

// Reading has a side effect: a speakers level above 0 is written to the wave line, so each poll
// brings the two back in step. Otherwise the wave line's own level is the answer.
int XMixerSpeaker::GetSpeakerVolume() {
  if (!m_mixer) return -1;
  m_volume = ReadVolume(m_mixer, m_speakersVolume);
  if (m_volume > 0) {
    WriteVolume(m_mixer, m_waveVolume, m_volume);
    return m_volume;
  }
  m_volume = ReadVolume(m_mixer, m_waveVolume);
  return m_volume;
}

int XMixerSpeaker::SetSpeakerMute(int on) {
  // Stored before any check, so GetSpeakerMute can return the requested value on a device whose
  // switch cannot be read.
  m_mute = on ? 1 : 0;
  if (!m_mixer) return -1;
  // The read with a null output only tests that the switch is usable; without one the call still
  // returns 0.
  if (ReadSwitch(m_mixer, m_speakersMute, nullptr)) WriteSwitch(m_mixer, m_speakersMute, m_mute);
  return 0;
}

int XMixerSpeaker::GetSpeakerMute() {
  if (!m_mixer) return -1;
  int v = 0;
  if (ReadSwitch(m_mixer, m_speakersMute, &v)) m_mute = v;
  return m_mute;
}

// --- XSpeakerCtrl -----------------------------------------------------------------------------------------

void XSpeakerCtrl::OnMuteChanged(int value) {
  for (auto it = m_attached.Begin(); it != m_attached.End(); ++it)
    static_cast<AUDIO_SpeakerCtrl*>(*it)->OnSpeakerMuteChanged(value);
}

void XSpeakerCtrl::OnVolumeChanged(int value) {
  // Stored before the callbacks, so the next poll does not announce the same level again.
  m_lastVolume = value;
  for (auto it = m_attached.Begin(); it != m_attached.End(); ++it)
    static_cast<AUDIO_SpeakerCtrl*>(*it)->OnSpeakerVolumeChanged(value);
}

// Repeating the call for a device that is already open only makes sure the timer runs.
// ControlsLock must be recursive, because the getters called below take it again.
int XSpeakerCtrl::Open(int device) {
  std::lock_guard<std::recursive_mutex> c(ControlsLock());
  bool changed = false;
  if (device != m_device) {
    XCloseAndDelete(m_mixer);
    m_device = device;
    changed = true;
  }
  if (!m_mixer) {
    auto* mixer = new (std::nothrow) XMixerSpeaker;
    if (!mixer) return -1;
    if (mixer->Open(m_device) != 0) {
      // The half-opened mixer can go through Close, which skips a null handle.
      XCloseAndDelete(mixer);
      return -1;
    }
    Register(m_device);
    m_mixer = mixer;
  }
  // Registration comes after the notices that mixer->Open sends, so the attached controls get the
  // new device's state from here.
  if (changed) {
    OnMuteChanged(GetSpeakerMute());
    OnVolumeChanged(GetSpeakerVolume());
  }
  if (!m_timer.IsRunning()) m_timer.Start(500, [] { TheSpeakerCtrl().OnTimer(); });
  return 0;
}

// The attached list is kept, so the same controls hear from a later Open.
void XSpeakerCtrl::Close() {
  std::lock_guard<std::recursive_mutex> c(ControlsLock());
  m_timer.Stop();
  Unregister();
  XCloseAndDelete(m_mixer);
}

void XSpeakerCtrl::Attach(AUDIO_SpeakerCtrl* control) {
  std::lock_guard<std::recursive_mutex> c(ControlsLock());
  // A second entry would make the control hear each change twice.
  if (control && m_attached.Find(control) == m_attached.End()) m_attached.PushBack(control);
}

void XSpeakerCtrl::Detach(AUDIO_SpeakerCtrl* control) {
  std::lock_guard<std::recursive_mutex> c(ControlsLock());
  m_attached.Remove(control);
}

// This and the three calls below return -1 while no mixer is open.
int XSpeakerCtrl::SetSpeakerMute(int on) {
  std::lock_guard<std::recursive_mutex> c(ControlsLock());
  return m_mixer ? m_mixer->SetSpeakerMute(on) : -1;
}
int XSpeakerCtrl::GetSpeakerMute() {
  std::lock_guard<std::recursive_mutex> c(ControlsLock());
  return m_mixer ? m_mixer->GetSpeakerMute() : -1;
}
int XSpeakerCtrl::SetSpeakerVolume(int percent) {
  std::lock_guard<std::recursive_mutex> c(ControlsLock());
  // Noted first so that the poll does not take the caller's own change for an outside one.
  m_lastVolume = percent;
  return m_mixer ? m_mixer->SetSpeakerVolume(percent) : -1;
}
int XSpeakerCtrl::GetSpeakerVolume() {
  std::lock_guard<std::recursive_mutex> c(ControlsLock());
  return m_mixer ? m_mixer->GetSpeakerVolume() : -1;
}

void XSpeakerCtrl::OnTimer() {
  const int v = GetSpeakerVolume();
  // Readings below 1, including the -1 for no mixer, are not passed on.
  if (v >= 1 && v != m_lastVolume) OnVolumeChanged(v);
}

// --- AUDIO_SpeakerCtrl ------------------------------------------------------------------------------------

AUDIO_SpeakerCtrl::AUDIO_SpeakerCtrl() = default;
AUDIO_SpeakerCtrl::AUDIO_SpeakerCtrl(const AUDIO_SpeakerCtrl&) = default;
AUDIO_SpeakerCtrl& AUDIO_SpeakerCtrl::operator=(const AUDIO_SpeakerCtrl&) = default;
AUDIO_SpeakerCtrl::~AUDIO_SpeakerCtrl() = default;
// The list holds this object's bare address: a copy is not attached with it, and an attached
// control must be detached before it is destroyed.
void AUDIO_SpeakerCtrl::Attach() { TheSpeakerCtrl().Attach(this); }
void AUDIO_SpeakerCtrl::Detach() { TheSpeakerCtrl().Detach(this); }
int AUDIO_SpeakerCtrl::SetSpeakerMute(int on) { return TheSpeakerCtrl().SetSpeakerMute(on); }
int AUDIO_SpeakerCtrl::GetSpeakerMute() { return TheSpeakerCtrl().GetSpeakerMute(); }
int AUDIO_SpeakerCtrl::SetSpeakerVolume(int percent) { return TheSpeakerCtrl().SetSpeakerVolume(percent); }
int AUDIO_SpeakerCtrl::GetSpeakerVolume() { return TheSpeakerCtrl().GetSpeakerVolume(); }
void AUDIO_SpeakerCtrl::OnSpeakerMuteChanged(int) {}
void AUDIO_SpeakerCtrl::OnSpeakerVolumeChanged(int) {}
