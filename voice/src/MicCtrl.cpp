/*
 * Controls boost, input choice and volume of a recording device through the Windows mixer API.
 * XMixerMic opens the mixer, looks up the control ids once in FindControls, and then reads and
 * writes through them. It announces values with NotifyMic, which reaches the receivers registered
 * for that device; XMicCtrl is such a receiver and passes the news to its attached AUDIO_MicCtrl
 * objects, whose own calls come back through TheMicCtrl. A timer polls for volume changes made
 * elsewhere. Where both locks are needed, ControlsLock is taken before m_lock.
 */
#include "MicCtrl.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "DeviceRegistry.h"
#include "DllLoader.h"

namespace {

// Built on first use, so receivers may register during static initialisation whatever the order of
// the source files.
XDeviceRegistry<IXMixerMicNotify>& MicRegistry() {
  static XDeviceRegistry<IXMixerMicNotify> registry;
  return registry;
}

HMIXEROBJ Obj(HMIXER m) { return reinterpret_cast<HMIXEROBJ>(m); }

// The details of `control` over `values`: `items` entries (0 for a plain control) on `channels`.
template <class Value>
MIXERCONTROLDETAILS Details(DWORD control, Value* values, DWORD items = 0, DWORD channels = 1) {
  MIXERCONTROLDETAILS d{};
  d.cbStruct = sizeof d;
  d.dwControlID = control;
  d.cChannels = channels;
  d.cMultipleItems = items;
  // The size of one entry, not of the whole array; `values` must have room for every item on every
  // channel. Only the pointer is kept, so the array has to outlive the returned structure.
  d.cbDetails = sizeof(Value);
  d.paDetails = values;
  return d;
}

// `what` is MIXER_GETCONTROLDETAILSF_VALUE or _LISTTEXT; the caller has checked the entry exists.
bool GetDetails(HMIXER mixer, MIXERCONTROLDETAILS& d, DWORD what) {
  return Wave().mixerGetControlDetailsA(Obj(mixer), &d, MIXER_OBJECTF_HMIXER | what) == MMSYSERR_NOERROR;
}

bool SetDetails(HMIXER mixer, MIXERCONTROLDETAILS& d) {
  return Wave().mixerSetControlDetails(Obj(mixer), &d, MIXER_OBJECTF_HMIXER | MIXER_SETCONTROLDETAILSF_VALUE) ==
         MMSYSERR_NOERROR;
}

// Percent 0-100 of a volume control, or -1 when it cannot be read.
int ReadPercent(HMIXER mixer, DWORD control) {
  // DWORD(-1) is the mark FindControl returns for a control that was not found, so ids can be
  // passed here unchecked.
  if (!mixer || control == DWORD(-1) || !Wave().mixerGetControlDetailsA) return -1;
  MIXERCONTROLDETAILS_UNSIGNED value{};
  MIXERCONTROLDETAILS d = Details(control, &value);
  if (!GetDetails(mixer, d, MIXER_GETCONTROLDETAILSF_VALUE)) return -1;
  // Rounds to the nearest percent: 32768 gives 50.0008, plus 0.5 and floored is 50.
  return static_cast<int>(std::floor(value.dwValue * 100.0 / 65535 + 0.5));
}

// Every control of `line`; none when they cannot be read.
std::vector<MIXERCONTROLA> LineControls(HMIXER mixer, const MIXERLINEA& line) {
  if (line.cControls == 0 || !Wave().mixerGetLineControlsA) return {};
  std::vector<MIXERCONTROLA> controls(line.cControls);
  MIXERLINECONTROLSA lc{};
  lc.cbStruct = sizeof lc;
  lc.dwLineID = line.dwLineID;
  lc.cControls = line.cControls;
  lc.cbmxctrl = sizeof(MIXERCONTROLA);
  lc.pamxctrl = controls.data();
  if (Wave().mixerGetLineControlsA(Obj(mixer), &lc, MIXER_OBJECTF_HMIXER | MIXER_GETLINECONTROLSF_ALL) !=
      MMSYSERR_NOERROR)
    return {};
  return controls;
}

}  // namespace

// An unreadable control and a silent one both give 0 here; ReadPercent keeps them apart with -1.
int ReadVolume(HMIXER mixer, DWORD control) {
  const int percent = ReadPercent(mixer, control);
  return percent < 0 ? 0 : percent;
}

bool WriteVolume(HMIXER mixer, DWORD control, int percent) {
  // A trial read shows that the control exists and answers before anything is written.
  if (ReadPercent(mixer, control) < 0 || !Wave().mixerSetControlDetails) return false;
  MIXERCONTROLDETAILS_UNSIGNED value{};
  // Uses the same rounding as ReadPercent, so a percentage survives the round trip: 50 becomes
  // 32767.5, is stored as 32768 and reads back as 50. Out-of-range requests are clamped first.
  value.dwValue = static_cast<DWORD>(std::floor(std::clamp(percent, 0, 100) * 65535.0 / 100 + 0.5));
  MIXERCONTROLDETAILS d = Details(control, &value);
  return SetDetails(mixer, d);
}

// `value` may be null when only the existence of the switch matters, as in WriteSwitch; on failure
// it is left untouched.
bool ReadSwitch(HMIXER mixer, DWORD control, int* value) {
  if (!mixer || control == DWORD(-1) || !Wave().mixerGetControlDetailsA) return false;
  MIXERCONTROLDETAILS_BOOLEAN b{};
  MIXERCONTROLDETAILS d = Details(control, &b);
  if (!GetDetails(mixer, d, MIXER_GETCONTROLDETAILSF_VALUE)) return false;
  if (value) *value = b.fValue;
  return true;
}

bool WriteSwitch(HMIXER mixer, DWORD control, int value) {
  if (!ReadSwitch(mixer, control, nullptr) || !Wave().mixerSetControlDetails) return false;
  MIXERCONTROLDETAILS_BOOLEAN b{};
  b.fValue = value ? 1 : 0;
  MIXERCONTROLDETAILS d = Details(control, &b);
  return SetDetails(mixer, d);
}

bool LineByComponent(HMIXER mixer, DWORD componentType, MIXERLINEA* line) {
  if (!Wave().mixerGetLineInfoA) return false;
  // The mixer API checks cbStruct and searches by dwComponentType, so both are set on a zeroed
  // structure. The line's contents count only when the result is true.
  std::memset(line, 0, sizeof *line);
  line->cbStruct = sizeof *line;
  line->dwComponentType = componentType;
  return Wave().mixerGetLineInfoA(Obj(mixer), line, MIXER_OBJECTF_HMIXER | MIXER_GETLINEINFOF_COMPONENTTYPE) ==
         MMSYSERR_NOERROR;
}

// Returns the first match in the mixer's own order, or DWORD(-1). With listClass set, `type` is
// ignored and any control of the list class matches.
DWORD FindControl(HMIXER mixer, const MIXERLINEA& line, DWORD type, bool listClass) {
  for (const MIXERCONTROLA& c : LineControls(mixer, line)) {
    if (listClass ? (c.dwControlType & MIXERCONTROL_CT_CLASS_MASK) == MIXERCONTROL_CT_CLASS_LIST
                  : c.dwControlType == type)
      return c.dwControlID;
  }
  return DWORD(-1);
}

// --- registry ---------------------------------------------------------------------------------------------

void IXMixerMicNotify::Register(int device) {
  // Leaving the old device first keeps a receiver from being listed under two devices at once.
  Unregister();
  m_device = device;
  // Device -1 is accepted because, as an unsigned id, it is WAVE_MAPPER, the system's default
  // device; anything lower means no device.
  if (device >= -1) MicRegistry().Add(device, this);
}

void IXMixerMicNotify::Unregister() {
  // -2 lies below every valid device, so a repeated Unregister does nothing.
  if (m_device >= -1 && !MicRegistry().Remove(m_device, this)) m_device = -2;
}

// Kind 0 is boost, 1 is input type, and any other value counts as volume. Receivers are called
// directly on the caller's thread, under whatever locks the caller holds.
void NotifyMic(int device, int kind, int value) {
  for (IXMixerMicNotify* r : MicRegistry().ReceiversOf(device)) {
    if (kind == 0) r->OnBoostChanged(value);
    else if (kind == 1) r->OnInputChanged(value);
    else r->OnVolumeChanged(value);
  }
}

// --- XMixerMic --------------------------------------------------------------------------------------------

int XMixerMic::Open(int device) {
  WaveLibrary& w = Wave();
  if (!w.waveInOpen || !w.waveInClose || !w.mixerGetID || !w.mixerOpen) return -2;
  m_device = device;
  // 16 kHz mono with 16-bit samples: 2 bytes a block, 32000 bytes a second. Nothing is recorded;
  // the device is opened just long enough to ask which mixer belongs to it, and is closed on both
  // ways out.
  WAVEFORMATEX fmt{WAVE_FORMAT_PCM, 1, 16000, 32000, 2, 16, 0};
  HWAVEIN in = nullptr;
  if (w.waveInOpen(&in, static_cast<UINT>(device), &fmt, 0, 0, CALLBACK_NULL) != MMSYSERR_NOERROR) return -2;
  UINT id = 0;
  if (w.mixerGetID(reinterpret_cast<HMIXEROBJ>(in), &id, MIXER_OBJECTF_HWAVEIN) != MMSYSERR_NOERROR) {
    w.waveInClose(in);
    return -3;
  }
  w.waveInClose(in);
  if (w.mixerOpen(&m_mixer, id, 0, 0, 0) != MMSYSERR_NOERROR) {
    m_mixer = nullptr;
    return -2;
  }
  // The order matters: the input type is read through the selector found here, and the volume
  // control may in turn depend on the input type.
  FindControls();
  m_inputType = GetMicInputType();
  NotifyMic(m_device, 1, m_inputType);
  NotifyMic(m_device, 2, GetMicVolume());
  NotifyMic(m_device, 0, GetMicBoost());
  return 0;
}

void XMixerMic::Close() {
  if (m_mixer && Wave().mixerClose) Wave().mixerClose(m_mixer);
  m_mixer = nullptr;
}

void XMixerMic::FindControls() {
  MIXERLINEA line;
  if (LineByComponent(m_mixer, MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE, &line)) {
    // A loudness control is preferred as the boost; a plain on/off switch of the microphone line
    // is the fallback.
    m_boost = FindControl(m_mixer, line, MIXERCONTROL_CONTROLTYPE_LOUDNESS);
    if (m_boost == DWORD(-1)) m_boost = FindControl(m_mixer, line, MIXERCONTROL_CONTROLTYPE_ONOFF);
  }
  MIXERLINEA dest;
  if (!LineByComponent(m_mixer, MIXERLINE_COMPONENTTYPE_DST_WAVEIN, &dest)) return;
  bool lineFound = false, waveFound = false;
  // Walks the sources that feed the recording destination. A source that cannot be read is skipped
  // and the others are still examined.
  for (DWORD i = 0; i < dest.cConnections && Wave().mixerGetLineInfoA; ++i) {
    MIXERLINEA src{};
    src.cbStruct = sizeof src;
    src.dwDestination = dest.dwDestination;
    src.dwSource = i;
    if (Wave().mixerGetLineInfoA(reinterpret_cast<HMIXEROBJ>(m_mixer), &src,
                                 MIXER_OBJECTF_HMIXER | MIXER_GETLINEINFOF_SOURCE) != MMSYSERR_NOERROR)
      continue;
    if (src.dwComponentType == MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE) {
      m_micVolume = FindControl(m_mixer, src, MIXERCONTROL_CONTROLTYPE_VOLUME);  // the last one wins
      // The source names are kept because the selector's entries are recognised further down by
      // comparing their texts with these names, so this loop has to come first.
      std::strncpy(m_micName, src.szName, sizeof m_micName - 1);
    } else if (src.dwComponentType == MIXERLINE_COMPONENTTYPE_SRC_LINE) {
      if (!lineFound) m_lineVolume = FindControl(m_mixer, src, MIXERCONTROL_CONTROLTYPE_VOLUME);
      lineFound = true;
      std::strncpy(m_lineName, src.szName, sizeof m_lineName - 1);
    } else if (src.dwComponentType == MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT) {
      if (!waveFound) m_waveVolume = FindControl(m_mixer, src, MIXERCONTROL_CONTROLTYPE_VOLUME);
      waveFound = true;
      std::strncpy(m_waveName, src.szName, sizeof m_waveName - 1);
    }
  }
  // The input selector: the first list-class control of the recording destination.
  for (const MIXERCONTROLA& c : LineControls(m_mixer, dest)) {
    if ((c.dwControlType & MIXERCONTROL_CT_CLASS_MASK) != MIXERCONTROL_CT_CLASS_LIST) continue;
    m_selector = c.dwControlID;
    m_itemCount = static_cast<int>(c.cMultipleItems);
    // A uniform control has one set of values for all channels; otherwise each channel has its
    // own, and a reported channel count of 0 is taken as 1.
    const DWORD channels = (c.fdwControl & MIXERCONTROL_CONTROLF_UNIFORM) ? 1 : std::max<DWORD>(dest.cChannels, 1);
    // A control without the MULTIPLE flag has no list of items, so 0 skips the text lookup. The
    // limit of 256 below bounds the allocation against an odd driver reply.
    const DWORD items = (c.fdwControl & MIXERCONTROL_CONTROLF_MULTIPLE) ? c.cMultipleItems : 0;
    if (items > 0 && items <= 256) {
      std::vector<MIXERCONTROLDETAILS_LISTTEXTA> texts(channels * items);
      MIXERCONTROLDETAILS d = Details(c.dwControlID, texts.data(), items, channels);
      if (Wave().mixerGetControlDetailsA && GetDetails(m_mixer, d, MIXER_GETCONTROLDETAILSF_LISTTEXT)) {
        for (DWORD i = 0; i < texts.size(); i += channels) {
          const char* text = texts[i].szName;
          if (std::strcmp(text, m_micName) == 0) m_micItem = static_cast<int>(i);
          else if (std::strcmp(text, m_lineName) == 0) m_lineItem = static_cast<int>(i);
          else if (std::strcmp(text, m_waveName) == 0) m_waveItem = static_cast<int>(i);
        }
      }
    }
    break;
  }
  m_masterVolume = FindControl(m_mixer, dest, MIXERCONTROL_CONTROLTYPE_VOLUME);
}

// The destination's master volume wins whenever there is one, whatever the input. Without it the
// control follows m_inputType, and types other than 1 and 2, including the unknown type 3, fall
// back to the microphone.
DWORD XMixerMic::CurrentVolumeControl() const {
  if (m_masterVolume != DWORD(-1)) return m_masterVolume;
  if (m_inputType == 1) return m_lineVolume;
  if (m_inputType == 2) return m_waveVolume;
  return m_micVolume;
}

int XMixerMic::SetMicBoost(int on) {
  if (!m_mixer) return -1;
  // The wish is remembered even when there is no boost control. A result of 0 says that the
  // control exists; the outcome of the write is not reported.
  m_boostValue = on ? 1 : 0;
  if (m_boost == DWORD(-1)) return -1;
  WriteSwitch(m_mixer, m_boost, m_boostValue);
  return 0;
}

int XMixerMic::GetMicBoost() {
  if (!m_mixer || m_boost == DWORD(-1)) return -1;
  int v = 0;
  ReadSwitch(m_mixer, m_boost, &v);
  m_boostValue = v;
  return v;
}

int XMixerMic::SetMicInputType(int type) {
  if (!m_mixer || m_itemCount <= 0 || !Wave().mixerGetControlDetailsA || !Wave().mixerSetControlDetails) return -1;
  m_inputType = type;
  // An unknown type gives -1, which matches no position, so every item would be cleared.
  const int wanted = type == 0 ? m_micItem : type == 1 ? m_lineItem : type == 2 ? m_waveItem : -1;
  std::vector<MIXERCONTROLDETAILS_BOOLEAN> values(static_cast<size_t>(m_itemCount));
  MIXERCONTROLDETAILS d = Details(m_selector, values.data(), static_cast<DWORD>(m_itemCount));
  // The present values are read first, and nothing is written if that fails. With four items and
  // m_lineItem at 2, type 1 writes 0, 0, 1, 0.
  if (GetDetails(m_mixer, d, MIXER_GETCONTROLDETAILSF_VALUE)) {
    for (int i = 0; i < m_itemCount; ++i) values[static_cast<size_t>(i)].fValue = i == wanted ? 1 : 0;
    SetDetails(m_mixer, d);
  }
  // Another input may mean another volume control, so receivers are told the volume that now
  // applies.
  NotifyMic(m_device, 2, GetMicVolume());
  return 0;
}

int XMixerMic::GetMicInputType() {
  if (!m_mixer || m_itemCount <= 0 || !Wave().mixerGetControlDetailsA) return -1;
  std::vector<MIXERCONTROLDETAILS_BOOLEAN> values(static_cast<size_t>(m_itemCount));
  MIXERCONTROLDETAILS d = Details(m_selector, values.data(), static_cast<DWORD>(m_itemCount));
  // Type 3 stands for an input that is unreadable or none of the three known ones; -1 above means
  // there is no selector to ask.
  if (!GetDetails(m_mixer, d, MIXER_GETCONTROLDETAILSF_VALUE)) return m_inputType = 3;
  // The range check lets an item position that was never found, or one beyond the list, count as
  // not selected.
  auto set = [&](int pos) { return pos >= 0 && pos < m_itemCount && values[static_cast<size_t>(pos)].fValue; };
  m_inputType = set(m_micItem) ? 0 : set(m_lineItem) ? 1 : set(m_waveItem) ? 2 : 3;
  return m_inputType;
}

int XMixerMic::SetMicVolume(int percent) {
  if (!m_mixer) return -1;
  m_volume = std::clamp(percent, 0, 100);  // what is passed on is what the mixer holds
  // WriteVolume clamps for itself, so a request of 130 is written as 100, the same value that
  // receivers get.
  WriteVolume(m_mixer, CurrentVolumeControl(), percent);
  NotifyMic(m_device, 2, m_volume);
  return 0;
}

int XMixerMic::GetMicVolume() {
  if (!m_mixer) return -1;
  const int percent = ReadPercent(m_mixer, CurrentVolumeControl());
  // A readable volume is reported as at least 1, which leaves 0 to mean that the control could not
  // be read. OnTimer relies on this when it ignores values below 1.
  m_volume = percent < 0 ? 0 : std::max(percent, 1);
  return m_volume;
}

// --- XMicCtrl ---------------------------------------------------------------------------------------------

XMicCtrl& TheMicCtrl();

void XMicCtrl::OnBoostChanged(int value) {
  for (auto it = m_attached.Begin(); it != m_attached.End(); ++it) static_cast<AUDIO_MicCtrl*>(*it)->OnMicBoostChanged(value);
}

void XMicCtrl::OnInputChanged(int value) {
  for (auto it = m_attached.Begin(); it != m_attached.End(); ++it)
    static_cast<AUDIO_MicCtrl*>(*it)->OnMicInputChanged(static_cast<AUDIO_MicCtrl::MIC_INPUT>(value));
}

void XMicCtrl::OnVolumeChanged(int value) {
  // Recorded before the controls are told, so that the next timer tick does not report the same
  // value again.
  m_lastVolume = value;
  for (auto it = m_attached.Begin(); it != m_attached.End(); ++it) static_cast<AUDIO_MicCtrl*>(*it)->OnMicVolumeChanged(value);
}

int XMicCtrl::Open(int device) {
  std::lock_guard<std::recursive_mutex> c(ControlsLock());
  bool changed = false;
  if (device != m_device) {
    IXMixerMic* old;
    {
      // The pointer is taken out under m_lock, but the old mixer is closed and deleted after the
      // lock is released; other methods then find null and return -1.
      XAutoLock g(m_lock);
      old = m_mixer;
      m_mixer = nullptr;
    }
    XCloseAndDelete(old);
    m_device = device;
    changed = true;
  }
  if (!m_mixer) {
    auto* mixer = new (std::nothrow) XMixerMic;
    if (!mixer) return -1;
    // The mixer is opened while still private and published in m_mixer only on success, so no
    // other method meets one half set up.
    if (mixer->Open(m_device) != 0) {
      XCloseAndDelete(mixer);
      return -1;
    }
    Register(m_device);
    XAutoLock g(m_lock);
    m_mixer = mixer;
  }
  // The mixer announced its values inside its own Open, before Register added this object for the
  // new device, so the attached controls are told here.
  if (changed) {
    OnBoostChanged(GetMicBoost());
    OnInputChanged(GetMicInputType());
    OnVolumeChanged(GetMicVolume());
  }
  // The check keeps a repeated Open from starting the 500 ms poll twice.
  if (!m_timer.IsRunning()) m_timer.Start(500, [] { TheMicCtrl().OnTimer(); });
  return 0;
}

void XMicCtrl::Close() {
  std::lock_guard<std::recursive_mutex> c(ControlsLock());
  // Polling and notifications end before the mixer is taken away.
  m_timer.Stop();
  Unregister();
  IXMixerMic* old;
  {
    XAutoLock g(m_lock);
    old = m_mixer;
    m_mixer = nullptr;
  }
  XCloseAndDelete(old);
}

void XMicCtrl::Attach(AUDIO_MicCtrl* control) {
  std::lock_guard<std::recursive_mutex> c(ControlsLock());
  // Null and duplicates are ignored, so each control is told once. The list holds plain pointers,
  // so a control must be detached before it is destroyed.
  if (control && m_attached.Find(control) == m_attached.End()) m_attached.PushBack(control);
}

void XMicCtrl::Detach(AUDIO_MicCtrl* control) {
  std::lock_guard<std::recursive_mutex> c(ControlsLock());
  m_attached.Remove(control);
}

// Declares both locks and returns, so it has to be a method's whole body. ControlsLock is
// recursive, which lets Open call these methods while holding it. Without a mixer the result is
// -1.
#define MIC_FORWARD(call)                                   \
  std::lock_guard<std::recursive_mutex> c(ControlsLock()); \
  XAutoLock g(m_lock);                                      \
  return m_mixer ? m_mixer->call : -1

int XMicCtrl::SetMicBoost(int on) { MIC_FORWARD(SetMicBoost(on)); }
int XMicCtrl::GetMicBoost() { MIC_FORWARD(GetMicBoost()); }
int XMicCtrl::SetMicInputType(int type) { MIC_FORWARD(SetMicInputType(type)); }
int XMicCtrl::GetMicInputType() { MIC_FORWARD(GetMicInputType()); }
int XMicCtrl::GetMicVolume() { MIC_FORWARD(GetMicVolume()); }
int XMicCtrl::SetMicVolume(int percent) {
  std::lock_guard<std::recursive_mutex> c(ControlsLock());
  // Stored first so that the poll does not mistake our own change for one made elsewhere. The
  // attached controls hear of it through NotifyMic while both locks are still held, so their
  // handlers should be brief.
  m_lastVolume = std::clamp(percent, 0, 100);
  XAutoLock g(m_lock);
  return m_mixer ? m_mixer->SetMicVolume(percent) : -1;
}
#undef MIC_FORWARD

void XMicCtrl::OnTimer() {
  const int v = GetMicVolume();
  // Catches changes made outside this program, such as in the system's own mixer. With no mixer
  // (-1) or an unreadable control (0) nothing is reported.
  if (v >= 1 && v != m_lastVolume) OnVolumeChanged(v);
}

// --- AUDIO_MicCtrl ----------------------------------------------------------------------------------------

AUDIO_MicCtrl::AUDIO_MicCtrl() = default;
AUDIO_MicCtrl::AUDIO_MicCtrl(const AUDIO_MicCtrl&) = default;
AUDIO_MicCtrl& AUDIO_MicCtrl::operator=(const AUDIO_MicCtrl&) = default;
AUDIO_MicCtrl::~AUDIO_MicCtrl() = default;
void AUDIO_MicCtrl::Attach() { TheMicCtrl().Attach(this); }
void AUDIO_MicCtrl::Detach() { TheMicCtrl().Detach(this); }
// These settings belong to the object TheMicCtrl returns, not to this control, so a change made
// here is seen through other controls too.
int AUDIO_MicCtrl::SetMicBoost(int on) { return TheMicCtrl().SetMicBoost(on); }
int AUDIO_MicCtrl::GetMicBoost() { return TheMicCtrl().GetMicBoost(); }
int AUDIO_MicCtrl::SetMicInputType(MIC_INPUT type) { return TheMicCtrl().SetMicInputType(type); }
AUDIO_MicCtrl::MIC_INPUT AUDIO_MicCtrl::GetMicInputType() {
  // Without an open mixer or a selector the enum carries -1, so callers should allow for values
  // outside the named inputs.
  return static_cast<MIC_INPUT>(TheMicCtrl().GetMicInputType());
}
int AUDIO_MicCtrl::SetMicVolume(int percent) { return TheMicCtrl().SetMicVolume(percent); }
int AUDIO_MicCtrl::GetMicVolume() { return TheMicCtrl().GetMicVolume(); }
// The default handlers ignore the news, so a control can be attached without reacting to any of
// it.
void AUDIO_MicCtrl::OnMicBoostChanged(int) {}
void AUDIO_MicCtrl::OnMicInputChanged(MIC_INPUT) {}
void AUDIO_MicCtrl::OnMicVolumeChanged(int) {}
