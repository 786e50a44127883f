// The wave and mixer calls of the platform's multimedia library, over an in-memory mixer model.

#include "winmm/MMSystem.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>

namespace {

struct Control {
  DWORD id = 0;
  DWORD type = 0;
  DWORD lineId = 0;
  std::vector<DWORD> values;  // one per item (one for plain controls)
};

struct Line {
  DWORD id = 0;
  DWORD componentType = 0;
  DWORD destination = 0;
  int source = -1;  // -1: a destination line
  std::string name;
  std::vector<DWORD> controls;
};

struct Mixer {
  std::vector<Line> lines;
  std::string listPrefix;  // when set, selector item texts no longer match the source names
};

enum class HandleKind { WaveIn, WaveOut, Mixer };
struct Handle {
  HandleKind kind;
  UINT id;
};

struct Model {
  std::recursive_mutex lock;
  int waveIn = 1;
  int waveOut = 1;
  std::map<UINT, Mixer> mixers;
  std::map<DWORD, Control> controls;
  std::set<Handle*> handles;
  DWORD nextControl = 1;

  Model() { Reset(); }

  DWORD AddControl(Line& line, DWORD type, std::vector<DWORD> values) {
    Control c;
    c.id = nextControl++;
    c.type = type;
    c.lineId = line.id;
    c.values = std::move(values);
    controls[c.id] = c;
    line.controls.push_back(c.id);
    return c.id;
  }

  void Build() {
    mixers.clear();
    controls.clear();
    nextControl = 1;
    for (int i = 0; i < waveIn + waveOut; ++i) {
      const UINT m = static_cast<UINT>(i);
      Mixer mx;
      const DWORD base = (m + 1) << 16;
      if (i < waveIn) {
        Line dst{base, MIXERLINE_COMPONENTTYPE_DST_WAVEIN, 0, -1, "Recording Control", {}};
        Line mic{base + 1, MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE, 0, 0, "Microphone", {}};
        Line line{base + 2, MIXERLINE_COMPONENTTYPE_SRC_LINE, 0, 1, "Line In", {}};
        Line wave{base + 3, MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT, 0, 2, "Stereo Mix", {}};
        AddControl(dst, MIXERCONTROL_CONTROLTYPE_VOLUME, {32768});
        AddControl(dst, MIXERCONTROL_CONTROLTYPE_MUX, {1, 0, 0});
        AddControl(mic, MIXERCONTROL_CONTROLTYPE_VOLUME, {32768});
        AddControl(mic, MIXERCONTROL_CONTROLTYPE_ONOFF, {0});
        AddControl(line, MIXERCONTROL_CONTROLTYPE_VOLUME, {32768});
        AddControl(wave, MIXERCONTROL_CONTROLTYPE_VOLUME, {32768});
        mx.lines = {dst, mic, line, wave};
      } else {
        Line dst{base, MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, 0, -1, "Speakers", {}};
        Line wave{base + 1, MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT, 0, 0, "Wave", {}};
        AddControl(dst, MIXERCONTROL_CONTROLTYPE_VOLUME, {39321});
        AddControl(dst, MIXERCONTROL_CONTROLTYPE_MUTE, {0});
        AddControl(wave, MIXERCONTROL_CONTROLTYPE_VOLUME, {39321});
        mx.lines = {dst, wave};
      }
      mixers[m] = mx;
    }
  }

  void Reset() {
    waveIn = 1;
    waveOut = 1;
    Build();
  }

  Handle* FindHandle(const void* p) {
    auto* h = const_cast<Handle*>(static_cast<const Handle*>(p));
    return handles.count(h) ? h : nullptr;
  }

  Mixer* MixerOf(HMIXEROBJ obj) {
    Handle* h = FindHandle(obj);
    if (!h || h->kind != HandleKind::Mixer) return nullptr;
    auto it = mixers.find(h->id);
    return it == mixers.end() ? nullptr : &it->second;
  }
};

Model& TheModel() {
  static Model model;
  return model;
}

void CopyName(char* out, size_t size, const std::string& name) {
  std::memset(out, 0, size);
  std::memcpy(out, name.data(), std::min(name.size(), size - 1));
}

int SourceCount(const Mixer& m, DWORD destination) {
  int n = 0;
  for (const Line& l : m.lines)
    if (l.source >= 0 && l.destination == destination) ++n;
  return n;
}

void FillLine(const Mixer& m, const Line& l, MIXERLINEA* out) {
  out->dwDestination = l.destination;
  out->dwSource = l.source < 0 ? 0 : static_cast<DWORD>(l.source);
  out->dwLineID = l.id;
  out->fdwLine = 1;
  out->dwComponentType = l.componentType;
  out->cChannels = 1;
  out->cConnections = l.source < 0 ? static_cast<DWORD>(SourceCount(m, l.destination)) : 0;
  out->cControls = static_cast<DWORD>(l.controls.size());
  CopyName(out->szShortName, sizeof out->szShortName, l.name);
  CopyName(out->szName, sizeof out->szName, l.name);
}

std::vector<std::string> SelectorTexts(const Mixer& m, const Control& c) {
  std::vector<std::string> texts;
  for (const Line& l : m.lines)
    if (l.source >= 0 && texts.size() < c.values.size())
      texts.push_back(m.listPrefix.empty() ? l.name : m.listPrefix + std::to_string(texts.size()));
  return texts;
}

bool IsList(DWORD type) { return (type & MIXERCONTROL_CT_CLASS_MASK) == MIXERCONTROL_CT_CLASS_LIST; }

}  // namespace

extern "C" {

UINT waveInGetNumDevs() {
  std::lock_guard<std::recursive_mutex> g(TheModel().lock);
  return static_cast<UINT>(TheModel().waveIn);
}

UINT waveOutGetNumDevs() {
  std::lock_guard<std::recursive_mutex> g(TheModel().lock);
  return static_cast<UINT>(TheModel().waveOut);
}

MMRESULT waveInGetDevCapsA(UINT_PTR device, WAVEINCAPSA* caps, UINT size) {
  Model& m = TheModel();
  std::lock_guard<std::recursive_mutex> g(m.lock);
  if (!caps || size < sizeof(WAVEINCAPSA)) return MMSYSERR_INVALPARAM;
  if (device != WAVE_MAPPER && device >= static_cast<UINT_PTR>(m.waveIn)) return MMSYSERR_BADDEVICEID;
  std::memset(caps, 0, sizeof *caps);
  char name[64];
  std::snprintf(name, sizeof name, "Microphone (Test %d)", device == WAVE_MAPPER ? 0 : static_cast<int>(device));
  CopyName(caps->szPname, sizeof caps->szPname, name);
  caps->wChannels = 1;
  return MMSYSERR_NOERROR;
}

MMRESULT waveOutGetDevCapsA(UINT_PTR device, WAVEOUTCAPSA* caps, UINT size) {
  Model& m = TheModel();
  std::lock_guard<std::recursive_mutex> g(m.lock);
  if (!caps || size < sizeof(WAVEOUTCAPSA)) return MMSYSERR_INVALPARAM;
  if (device != WAVE_MAPPER && device >= static_cast<UINT_PTR>(m.waveOut)) return MMSYSERR_BADDEVICEID;
  std::memset(caps, 0, sizeof *caps);
  char name[64];
  std::snprintf(name, sizeof name, "Speakers (Test %d)", device == WAVE_MAPPER ? 0 : static_cast<int>(device));
  CopyName(caps->szPname, sizeof caps->szPname, name);
  caps->wChannels = 2;
  return MMSYSERR_NOERROR;
}

static MMRESULT OpenWave(void** out, UINT device, int count, HandleKind kind, const WAVEFORMATEX* fmt) {
  Model& m = TheModel();
  std::lock_guard<std::recursive_mutex> g(m.lock);
  if (!out || !fmt || fmt->wFormatTag != WAVE_FORMAT_PCM) return MMSYSERR_INVALPARAM;
  if (device == WAVE_MAPPER) device = 0;
  if (device >= static_cast<UINT>(count)) return MMSYSERR_BADDEVICEID;
  auto* h = new Handle{kind, device};
  m.handles.insert(h);
  *out = h;
  return MMSYSERR_NOERROR;
}

static MMRESULT CloseHandle(void* p, HandleKind kind) {
  Model& m = TheModel();
  std::lock_guard<std::recursive_mutex> g(m.lock);
  Handle* h = m.FindHandle(p);
  if (!h || h->kind != kind) return MMSYSERR_INVALHANDLE;
  m.handles.erase(h);
  delete h;
  return MMSYSERR_NOERROR;
}

MMRESULT waveInOpen(LPHWAVEIN out, UINT device, const WAVEFORMATEX* fmt, DWORD_PTR, DWORD_PTR, DWORD) {
  return OpenWave(reinterpret_cast<void**>(out), device, TheModel().waveIn, HandleKind::WaveIn, fmt);
}
MMRESULT waveOutOpen(LPHWAVEOUT out, UINT device, const WAVEFORMATEX* fmt, DWORD_PTR, DWORD_PTR, DWORD) {
  return OpenWave(reinterpret_cast<void**>(out), device, TheModel().waveOut, HandleKind::WaveOut, fmt);
}
MMRESULT waveInClose(HWAVEIN h) { return CloseHandle(h, HandleKind::WaveIn); }
MMRESULT waveOutClose(HWAVEOUT h) { return CloseHandle(h, HandleKind::WaveOut); }
MMRESULT waveOutReset(HWAVEOUT h) {
  std::lock_guard<std::recursive_mutex> g(TheModel().lock);
  return TheModel().FindHandle(h) ? MMSYSERR_NOERROR : MMSYSERR_INVALHANDLE;
}
MMRESULT waveOutRestart(HWAVEOUT h) { return waveOutReset(h); }

MMRESULT mixerGetID(HMIXEROBJ obj, UINT* id, DWORD flags) {
  Model& m = TheModel();
  std::lock_guard<std::recursive_mutex> g(m.lock);
  if (!id) return MMSYSERR_INVALPARAM;
  if (flags & MIXER_OBJECTF_HANDLE) {
    Handle* h = m.FindHandle(obj);
    if (!h) return MMSYSERR_INVALHANDLE;
    const DWORD kind = flags & ~MIXER_OBJECTF_HANDLE;
    if (kind == MIXER_OBJECTF_WAVEIN && h->kind == HandleKind::WaveIn) *id = h->id;
    else if (kind == MIXER_OBJECTF_WAVEOUT && h->kind == HandleKind::WaveOut) *id = static_cast<UINT>(m.waveIn) + h->id;
    else if (kind == MIXER_OBJECTF_MIXER && h->kind == HandleKind::Mixer) *id = h->id;
    else return MMSYSERR_INVALHANDLE;
    return MMSYSERR_NOERROR;
  }
  const auto index = static_cast<UINT>(reinterpret_cast<UINT_PTR>(obj));
  if (!m.mixers.count(index)) return MMSYSERR_BADDEVICEID;
  *id = index;
  return MMSYSERR_NOERROR;
}

MMRESULT mixerOpen(LPHMIXER out, UINT id, DWORD_PTR, DWORD_PTR, DWORD) {
  Model& m = TheModel();
  std::lock_guard<std::recursive_mutex> g(m.lock);
  if (!out) return MMSYSERR_INVALPARAM;
  if (!m.mixers.count(id)) return MMSYSERR_BADDEVICEID;
  auto* h = new Handle{HandleKind::Mixer, id};
  m.handles.insert(h);
  *out = reinterpret_cast<HMIXER>(h);
  return MMSYSERR_NOERROR;
}

MMRESULT mixerClose(HMIXER h) { return CloseHandle(h, HandleKind::Mixer); }

MMRESULT mixerGetLineInfoA(HMIXEROBJ obj, MIXERLINEA* line, DWORD flags) {
  Model& m = TheModel();
  std::lock_guard<std::recursive_mutex> g(m.lock);
  Mixer* mx = m.MixerOf(obj);
  if (!mx) return MMSYSERR_INVALHANDLE;
  if (!line) return MMSYSERR_INVALPARAM;
  const DWORD query = flags & 0x0000000Fu;
  for (const Line& l : mx->lines) {
    bool match = false;
    if (query == MIXER_GETLINEINFOF_COMPONENTTYPE) match = l.componentType == line->dwComponentType;
    else if (query == MIXER_GETLINEINFOF_SOURCE)
      match = l.source >= 0 && l.destination == line->dwDestination && static_cast<DWORD>(l.source) == line->dwSource;
    else if (query == MIXER_GETLINEINFOF_DESTINATION) match = l.source < 0 && l.destination == line->dwDestination;
    else if (query == MIXER_GETLINEINFOF_LINEID) match = l.id == line->dwLineID;
    if (match) {
      FillLine(*mx, l, line);
      return MMSYSERR_NOERROR;
    }
  }
  return MIXERR_INVALLINE;
}

MMRESULT mixerGetLineControlsA(HMIXEROBJ obj, MIXERLINECONTROLSA* lc, DWORD flags) {
  Model& m = TheModel();
  std::lock_guard<std::recursive_mutex> g(m.lock);
  Mixer* mx = m.MixerOf(obj);
  if (!mx) return MMSYSERR_INVALHANDLE;
  if (!lc || !lc->pamxctrl || (flags & 0x0Fu) != MIXER_GETLINECONTROLSF_ALL) return MMSYSERR_INVALPARAM;
  for (const Line& l : mx->lines) {
    if (l.id != lc->dwLineID) continue;
    if (lc->cControls != l.controls.size() || lc->cbmxctrl < sizeof(MIXERCONTROLA)) return MMSYSERR_INVALPARAM;
    for (size_t i = 0; i < l.controls.size(); ++i) {
      const Control& c = m.controls[l.controls[i]];
      MIXERCONTROLA& out = lc->pamxctrl[i];
      std::memset(&out, 0, sizeof out);
      out.cbStruct = sizeof out;
      out.dwControlID = c.id;
      out.dwControlType = c.type;
      if (IsList(c.type)) {
        out.fdwControl = MIXERCONTROL_CONTROLF_UNIFORM | MIXERCONTROL_CONTROLF_MULTIPLE;
        out.cMultipleItems = static_cast<DWORD>(c.values.size());
      }
      out.Bounds.u.dwMaximum = IsList(c.type) || (c.type & MIXERCONTROL_CT_CLASS_MASK) == MIXERCONTROL_CT_CLASS_SWITCH ? 1 : 65535;
    }
    return MMSYSERR_NOERROR;
  }
  return MIXERR_INVALLINE;
}

MMRESULT mixerGetControlDetailsA(HMIXEROBJ obj, MIXERCONTROLDETAILS* d, DWORD flags) {
  Model& m = TheModel();
  std::lock_guard<std::recursive_mutex> g(m.lock);
  Mixer* mx = m.MixerOf(obj);
  if (!mx) return MMSYSERR_INVALHANDLE;
  if (!d || !d->paDetails) return MMSYSERR_INVALPARAM;
  auto it = m.controls.find(d->dwControlID);
  if (it == m.controls.end()) return MIXERR_INVALCONTROL;
  const Control& c = it->second;
  const DWORD items = IsList(c.type) ? static_cast<DWORD>(c.values.size()) : 1;
  const DWORD channels = std::max<DWORD>(d->cChannels, 1);
  if ((flags & 0x0Fu) == MIXER_GETCONTROLDETAILSF_LISTTEXT) {
    if (!IsList(c.type) || d->cbDetails < sizeof(MIXERCONTROLDETAILS_LISTTEXTA)) return MMSYSERR_INVALPARAM;
    const std::vector<std::string> texts = SelectorTexts(*mx, c);
    auto* out = static_cast<MIXERCONTROLDETAILS_LISTTEXTA*>(d->paDetails);
    for (DWORD ch = 0; ch < channels; ++ch)
      for (DWORD i = 0; i < items; ++i) {
        MIXERCONTROLDETAILS_LISTTEXTA& t = out[ch * items + i];
        std::memset(&t, 0, sizeof t);
        CopyName(t.szName, sizeof t.szName, i < texts.size() ? texts[i] : std::string("Item"));
      }
    return MMSYSERR_NOERROR;
  }
  if (d->cbDetails < sizeof(DWORD)) return MMSYSERR_INVALPARAM;
  auto* out = static_cast<DWORD*>(d->paDetails);
  for (DWORD ch = 0; ch < channels; ++ch)
    for (DWORD i = 0; i < items; ++i) out[ch * items + i] = c.values[i];
  return MMSYSERR_NOERROR;
}

MMRESULT mixerSetControlDetails(HMIXEROBJ obj, MIXERCONTROLDETAILS* d, DWORD) {
  Model& m = TheModel();
  std::lock_guard<std::recursive_mutex> g(m.lock);
  Mixer* mx = m.MixerOf(obj);
  if (!mx) return MMSYSERR_INVALHANDLE;
  if (!d || !d->paDetails || d->cbDetails < sizeof(DWORD)) return MMSYSERR_INVALPARAM;
  auto it = m.controls.find(d->dwControlID);
  if (it == m.controls.end()) return MIXERR_INVALCONTROL;
  Control& c = it->second;
  const auto* in = static_cast<const DWORD*>(d->paDetails);
  const DWORD max = (c.type & MIXERCONTROL_CT_CLASS_MASK) == MIXERCONTROL_CT_CLASS_FADER ? 65535 : 1;
  for (size_t i = 0; i < c.values.size(); ++i) c.values[i] = std::min(in[i], max);
  return MMSYSERR_NOERROR;
}

void Winmm_ResetModelForTesting() {
  std::lock_guard<std::recursive_mutex> g(TheModel().lock);
  TheModel().Reset();
}

void Winmm_SetDevicesForTesting(int waveInCount, int waveOutCount) {
  Model& m = TheModel();
  std::lock_guard<std::recursive_mutex> g(m.lock);
  m.waveIn = std::max(0, waveInCount);
  m.waveOut = std::max(0, waveOutCount);
  m.Build();
}

DWORD Winmm_FindControlForTesting(UINT mixer, DWORD componentType, DWORD controlType) {
  Model& m = TheModel();
  std::lock_guard<std::recursive_mutex> g(m.lock);
  auto it = m.mixers.find(mixer);
  if (it == m.mixers.end()) return 0;
  for (const Line& l : it->second.lines)
    if (l.componentType == componentType)
      for (DWORD id : l.controls)
        if (m.controls[id].type == controlType) return id;
  return 0;
}

void Winmm_RemoveControlForTesting(DWORD controlId) {
  Model& m = TheModel();
  std::lock_guard<std::recursive_mutex> g(m.lock);
  for (auto& [id, mx] : m.mixers)
    for (Line& l : mx.lines) l.controls.erase(std::remove(l.controls.begin(), l.controls.end(), controlId), l.controls.end());
  m.controls.erase(controlId);
}

void Winmm_SetValueForTesting(DWORD controlId, int item, DWORD value) {
  Model& m = TheModel();
  std::lock_guard<std::recursive_mutex> g(m.lock);
  auto it = m.controls.find(controlId);
  if (it == m.controls.end()) return;
  const size_t i = item < 0 ? 0 : static_cast<size_t>(item);
  if (i < it->second.values.size()) it->second.values[i] = value;
}

DWORD Winmm_GetValueForTesting(DWORD controlId, int item) {
  Model& m = TheModel();
  std::lock_guard<std::recursive_mutex> g(m.lock);
  auto it = m.controls.find(controlId);
  if (it == m.controls.end()) return 0;
  const size_t i = item < 0 ? 0 : static_cast<size_t>(item);
  return i < it->second.values.size() ? it->second.values[i] : 0;
}

void Winmm_RenameSelectorItemsForTesting(UINT mixer, const char* prefix) {
  Model& m = TheModel();
  std::lock_guard<std::recursive_mutex> g(m.lock);
  auto it = m.mixers.find(mixer);
  if (it == m.mixers.end()) return;
  it->second.listPrefix = prefix ? prefix : "";
}

int Winmm_OpenHandleCountForTesting() {
  std::lock_guard<std::recursive_mutex> g(TheModel().lock);
  return static_cast<int>(TheModel().handles.size());
}

}  // extern "C"
