// The wave and mixer calls of the platform's multimedia library. The devices are the sound server's
// sources and sinks, and the mixers' controls read and set their volume and mute; tests can put a
// scriptable in-memory model in the server's place.

#include "winmm/MMSystem.h"

#include "pulseclient/PulseClient.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>

namespace {

// Where a control of a server mixer keeps its value.
struct Binding {
  // Model keeps the value in the Control itself. The other kinds send reads through ReadBound and
  // writes through WriteBound to the server. As Model is the default, a control from AddControl is
  // a plain one until a binding is assigned to it.
  enum Kind { Model, Volume, Mute, Boost, Selector } kind = Model;
  bool source = false;
  std::string device;              // Volume, Mute, Boost: the sink or source
  std::vector<std::string> items;  // Selector: the source each item makes the default
};

// Controls live in Model::controls under their id and lines hold just the ids, so a change has to
// go through that map to be seen by the mixer calls.
struct Control {
  DWORD id = 0;
  DWORD type = 0;
  DWORD lineId = 0;
  // The length matters for bound controls too: it is the item count reported to callers and the
  // size of the buffer that ReadBound fills.
  std::vector<DWORD> values;  // one per item (one for plain controls); the model's values
  Binding bind;
};

// Ids are the mixer's base plus the line's place in it. Source lines are numbered from 0 in
// `source`, in the same order as the selector's items.
struct Line {
  DWORD id = 0;
  DWORD componentType = 0;
  DWORD destination = 0;
  int source = -1;  // -1: a destination line
  std::string name;
  std::vector<DWORD> controls;
};

// The order of `lines` is part of the contract: SelectorTexts gives item 0 the name of the first
// source line, item 1 that of the second, and so on.
struct Mixer {
  std::vector<Line> lines;
  std::string listPrefix;  // when set, selector item texts no longer match the source names
};

enum class HandleKind { WaveIn, WaveOut, Mixer };
// Callers receive the address of this record as their opaque handle. The record is owned through
// Model::handles and freed by CloseHandle.
struct Handle {
  HandleKind kind;
  UINT id;
  std::string device;             // server wave handles: the source or sink they opened
  std::shared_ptr<Mixer> server;  // server mixer handles: the mixer built at open
};

// The sound server's devices as the wave calls number them: the default first, then the others in the
// server's order. A sink's monitor is no recording device (it is the mix a recording mixer can select).
struct ServerDevices {
  // Mixer ids run through `in` and then `out`: with two sources and one sink, mixer 2 is out[0].
  std::vector<pulseclient::DeviceInfo> in, out;
  std::string mixSource;  // the default sink's monitor
  std::string mixName;
};

// Sources A, B, C with B as the default come back as B, A, C. If the default is missing or is a
// skipped monitor, the server's order stands and the first device left takes index 0, which is the
// one WAVE_MAPPER picks.
std::vector<pulseclient::DeviceInfo> DefaultFirst(const std::vector<pulseclient::DeviceInfo>& all,
                                                  const std::string& defaultName, bool skipMonitors) {
  std::vector<pulseclient::DeviceInfo> out;
  for (const auto& d : all) {
    if (skipMonitors && d.isMonitor) continue;
    out.insert(d.name == defaultName ? out.begin() : out.end(), d);
  }
  return out;
}

// A microphone boost raises the source by 12 dB (the server's software volume is cubic).
const double kBoostGain = std::pow(10.0, 12.0 / 60.0);

// Control values on the mixer scale: volumes 0-65535 for 0-100 % of the server's volume.
DWORD RawVolume(const pa_cvolume& volume) {
  // The server can report more than 100 %, which the mixer scale cannot hold, hence the clamp.
  // Half volume gives 0.5 * 65535 = 32767.5, rounded to 32768.
  return static_cast<DWORD>(std::lround(std::min(1.0, pulseclient::VolumeFraction(volume)) * 65535.0));
}

// All state behind the exported calls. The methods here do not take `lock` themselves: the
// exported call, or the helper it uses, takes it first, and the server's connection lock is taken
// inside it. Keep that order, or two threads can block each other.
struct Model {
  std::recursive_mutex lock;
  bool useServer = true;
  std::unique_ptr<pulseclient::Connection> connection;  // made on first use
  // Sources whose boost this process turned on: their server volume is the mixer's volume times the
  // boost gain, so that the boost and the volume can change apart.
  std::set<std::string> boosted;
  int waveIn = 1;
  int waveOut = 1;
  std::map<std::pair<bool, int>, std::string> names;  // (capture, index) -> a name other than the default
  // The model's mixers only. A server mixer belongs to the handle that opened it, though its
  // controls share the `controls` map below.
  std::map<UINT, Mixer> mixers;
  std::map<DWORD, Control> controls;
  std::set<Handle*> handles;
  // Ids start at 1, which leaves 0 free to mean that no control was found.
  DWORD nextControl = 1;

  // The model's tables are built even while the server is in use. They take control ids 1 to 9, so
  // the first server mixer opened after that starts at 10.
  Model() { Reset(); }

  // The id is added to the line passed in, so call this before the line is copied into a mixer, or
  // pass the mixer's own copy. The returned id lets the caller attach a binding afterwards.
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

  // Makes the model's mixers from the device counts with default values. Control ids restart at 1,
  // so an id kept from before may now name another control or none. With one device of each kind,
  // mixer 0 gets controls 1 to 6 and mixer 1 gets 7 to 9.
  void Build() {
    mixers.clear();
    controls.clear();
    nextControl = 1;
    for (int i = 0; i < waveIn + waveOut; ++i) {
      const UINT m = static_cast<UINT>(i);
      Mixer mx;
      // Gives each mixer its own range of line ids: mixer 0 starts at 0x10000 and mixer 1 at
      // 0x20000, so a line id also tells mixers apart.
      const DWORD base = (m + 1) << 16;
      // Recording mixers come first. mixerGetID depends on this when it adds waveIn to a wave-out
      // index.
      if (i < waveIn) {
        Line dst{base, MIXERLINE_COMPONENTTYPE_DST_WAVEIN, 0, -1, "Recording Control", {}};
        Line mic{base + 1, MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE, 0, 0, "Microphone", {}};
        Line line{base + 2, MIXERLINE_COMPONENTTYPE_SRC_LINE, 0, 1, "Line In", {}};
        Line wave{base + 3, MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT, 0, 2, "Stereo Mix", {}};
        AddControl(dst, MIXERCONTROL_CONTROLTYPE_VOLUME, {32768});
        // One item for each of the three source lines below, in their order; the microphone starts
        // selected.
        AddControl(dst, MIXERCONTROL_CONTROLTYPE_MUX, {1, 0, 0});
        AddControl(mic, MIXERCONTROL_CONTROLTYPE_VOLUME, {32768});
        AddControl(mic, MIXERCONTROL_CONTROLTYPE_ONOFF, {0});
        AddControl(line, MIXERCONTROL_CONTROLTYPE_VOLUME, {32768});
        AddControl(wave, MIXERCONTROL_CONTROLTYPE_VOLUME, {32768});
        // The lines are copied here, so their controls must have been added by now.
        mx.lines = {dst, mic, line, wave};
      } else {
        Line dst{base, MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, 0, -1, "Speakers", {}};
        Line wave{base + 1, MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT, 0, 0, "Wave", {}};
        // 39321 is 60 % of 65535; the recording volumes above start at about half.
        AddControl(dst, MIXERCONTROL_CONTROLTYPE_VOLUME, {39321});
        AddControl(dst, MIXERCONTROL_CONTROLTYPE_MUTE, {0});
        AddControl(wave, MIXERCONTROL_CONTROLTYPE_VOLUME, {39321});
        mx.lines = {dst, wave};
      }
      mixers[m] = mx;
    }
  }

  // Puts back one device of each kind, the default names and the default control values. Open
  // handles, the choice between model and server, and the boosts stay as they are.
  void Reset() {
    waveIn = 1;
    waveOut = 1;
    names.clear();
    Build();
  }

  // Looks the address up without reading through it, so null, a closed handle or a stray pointer
  // gives null rather than a crash.
  Handle* FindHandle(const void* p) {
    auto* h = const_cast<Handle*>(static_cast<const Handle*>(p));
    return handles.count(h) ? h : nullptr;
  }

  // A server mixer is fixed at open and stays with its handle. A model mixer is looked up by id on
  // each call, so a handle whose device was removed by a later Build gets null.
  Mixer* MixerOf(HMIXEROBJ obj) {
    Handle* h = FindHandle(obj);
    if (!h || h->kind != HandleKind::Mixer) return nullptr;
    if (h->server) return h->server.get();
    auto it = mixers.find(h->id);
    return it == mixers.end() ? nullptr : &it->second;
  }

  pulseclient::Connection& Server() {
    if (!connection) connection = std::make_unique<pulseclient::Connection>("winmm");
    return *connection;
  }

  // Nothing when no server answers.
  std::optional<ServerDevices> ListServer() {
    // The result is a copy and can be used after this lock is released, but the devices may have
    // changed by the next call.
    pulseclient::Connection::Lock l(Server());
    auto all = Server().ListLocked();
    if (!all) return std::nullopt;
    ServerDevices d;
    d.in = DefaultFirst(all->sources, all->defaultSource, true);
    d.out = DefaultFirst(all->sinks, all->defaultSink, false);
    // The monitor's description is searched for in the full source list, since `d.in` has had the
    // monitors removed. With no matching default sink mixSource stays empty, and BuildServerMixer
    // then leaves the mix line out.
    for (const auto& sink : all->sinks)
      if (sink.name == all->defaultSink) d.mixSource = sink.monitorSource;
    for (const auto& source : all->sources)
      if (source.name == d.mixSource) d.mixName = source.description;
    return d;
  }

  // A mixer over a server device (mixer ids: the wave-in devices, then the wave-out ones). The line
  // layout is what a sound card shows: a recording destination whose selector chooses between this
  // source and the mix of what plays; a speakers destination with volume and mute.
  std::shared_ptr<Mixer> BuildServerMixer(const ServerDevices& d, UINT id) {
    // The id must be below the number of sources and sinks together; mixerOpen checks that. Each
    // call makes new controls, so the result has to go into a handle whose close removes them
    // again.
    auto mx = std::make_shared<Mixer>();
    const DWORD base = (id + 1) << 16;
    // The single 0 only gives the control one item, since reads ask the server. The binding is set
    // through the map because AddControl stored a copy there.
    auto bound = [&](Line& line, DWORD type, Binding::Kind kind, bool source, const std::string& device) {
      const DWORD c = AddControl(line, type, {0});
      controls[c].bind = Binding{kind, source, device, {}};
    };
    if (id < d.in.size()) {
      const auto& src = d.in[id];
      Line dst{base, MIXERLINE_COMPONENTTYPE_DST_WAVEIN, 0, -1, "Recording Control", {}};
      Line mic{base + 1, MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE, 0, 0, src.description, {}};
      bound(mic, MIXERCONTROL_CONTROLTYPE_VOLUME, Binding::Volume, true, src.name);
      bound(mic, MIXERCONTROL_CONTROLTYPE_MUTE, Binding::Mute, true, src.name);
      bound(mic, MIXERCONTROL_CONTROLTYPE_ONOFF, Binding::Boost, true, src.name);
      // Same order as the source lines: item 0 is the source itself and item 1, if present, the
      // mix. The selector's texts and its effect agree only while both orders match.
      std::vector<std::string> items = {src.name};
      mx->lines = {dst, mic};
      if (!d.mixSource.empty()) {
        Line mix{base + 2, MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT, 0, 1, d.mixName, {}};
        bound(mix, MIXERCONTROL_CONTROLTYPE_VOLUME, Binding::Volume, true, d.mixSource);
        items.push_back(d.mixSource);
        mx->lines.push_back(mix);
      }
      // Added last, when the number of items is known. By now `dst` has been copied, so the
      // control goes to the mixer's own line; adding it to `dst` would lose it.
      const DWORD selector = AddControl(mx->lines[0], MIXERCONTROL_CONTROLTYPE_MUX, std::vector<DWORD>(items.size(), 0));
      controls[selector].bind = Binding{Binding::Selector, true, {}, items};
    } else {
      // Playback ids follow the recording ones: with two sources, id 2 is sink 0.
      const auto& sink = d.out[id - d.in.size()];
      Line dst{base, MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, 0, -1, sink.description, {}};
      bound(dst, MIXERCONTROL_CONTROLTYPE_VOLUME, Binding::Volume, false, sink.name);
      bound(dst, MIXERCONTROL_CONTROLTYPE_MUTE, Binding::Mute, false, sink.name);
      mx->lines = {dst};
    }
    return mx;
  }

  // The controls sit in the shared map and would stay there after the mixer is gone, so each open
  // and close would leave some behind.
  void DropServerMixer(const Mixer& mx) {
    for (const Line& l : mx.lines)
      for (DWORD c : l.controls) controls.erase(c);
  }

  // A bound control's values, one per item; false when the server does not answer or lost the device.
  bool ReadBound(const Binding& b, std::vector<DWORD>* values) {
    // The caller passes `values` already sized to the control's item count; the entries are
    // overwritten in place and not appended.
    pulseclient::Connection& server = Server();
    pulseclient::Connection::Lock l(server);
    if (b.kind == Binding::Selector) {
      auto all = server.ListLocked();
      if (!all) return false;
      // All items read 0 when the default source is a device this mixer does not list.
      for (size_t i = 0; i < b.items.size(); ++i) (*values)[i] = b.items[i] == all->defaultSource ? 1 : 0;
      return true;
    }
    pulseclient::DeviceInfo info;
    // Asked for a boost as well, although that answer comes from `boosted`: a lost device must
    // give an error and not a remembered state.
    if (!server.QueryLocked(b.source, b.device, &info)) return false;
    // The boost is divided out so that the caller sees the volume it set. With the boost on, a
    // server volume of 0.79 reads as about 0.79 / 1.585 = 0.5, near 32768.
    if (b.kind == Binding::Volume)
      (*values)[0] = RawVolume(pulseclient::WithFraction(info.volume, pulseclient::VolumeFraction(info.volume) / Gain(b)));
    else
      (*values)[0] = b.kind == Binding::Boost ? (boosted.count(b.device) ? 1 : 0) : (info.mute ? 1 : 0);
    return true;
  }

  // Sinks have no boost, so their factor is 1. For a boosted source it is 10^(12/60), about 1.585,
  // and its cube is about 3.98, which is 12 dB in amplitude.
  double Gain(const Binding& b) const { return b.source && boosted.count(b.device) ? kBoostGain : 1.0; }

  // Needs one value per item, already limited by mixerSetControlDetails. False means the server
  // did not answer or refused the change.
  bool WriteBound(const Binding& b, const DWORD* values) {
    pulseclient::Connection& server = Server();
    pulseclient::Connection::Lock l(server);
    switch (b.kind) {
      case Binding::Selector:
        // The first item set becomes the default source; none set changes nothing.
        for (size_t i = 0; i < b.items.size(); ++i)
          if (values[i]) return server.SetDefaultSourceLocked(b.items[i]);
        // With no item set the result still tells whether the server can be reached.
        return server.ConnectLocked();
      case Binding::Mute:
        return server.SetMuteLocked(b.source, b.device, values[0] != 0);
      case Binding::Volume: {
        // The new volume is made from the current one, so it has to be queried first. With the
        // boost on, 32768 asks the server for about 0.5 * 1.585 = 0.79, which ReadBound turns back
        // into 0.5.
        pulseclient::DeviceInfo info;
        return server.QueryLocked(b.source, b.device, &info) &&
               server.SetVolumeLocked(
                   b.source, b.device,
                   pulseclient::WithFraction(info.volume, std::min<DWORD>(values[0], 65535) / 65535.0 * Gain(b)));
      }
      case Binding::Boost: {
        const bool on = values[0] != 0;
        pulseclient::DeviceInfo info;
        // Setting the state it already has must not touch the volume, or the gain would be applied
        // twice. The query just confirms that the device is there.
        if (on == (boosted.count(b.device) > 0)) return server.QueryLocked(true, b.device, &info);
        // Turning the boost on takes a server volume of 0.5 to about 0.79, and turning it off
        // brings it back, so the mixer's own volume reads the same throughout.
        const double change = on ? kBoostGain : 1.0 / kBoostGain;
        if (!server.QueryLocked(true, b.device, &info) ||
            !server.SetVolumeLocked(true, b.device,
                                    pulseclient::WithFraction(info.volume, pulseclient::VolumeFraction(info.volume) * change)))
          return false;
        // Recorded only after the server took the new volume. Otherwise Gain would divide by a
        // boost that was not applied.
        on ? (void)boosted.insert(b.device) : (void)boosted.erase(b.device);
        return true;
      }
      // Plain controls are stored by mixerSetControlDetails and do not come here.
      case Binding::Model:
        break;
    }
    return false;
  }
};

Model& TheModel() {
  static Model model;
  return model;
}

// The field is zeroed first and at most size - 1 bytes are copied, so the text ends in a zero byte
// and no old bytes remain. `size` must be at least 1, as size - 1 would wrap.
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

// `out` may be the caller's query record, so matching must be over before this overwrites it.
void FillLine(const Mixer& m, const Line& l, MIXERLINEA* out) {
  out->dwDestination = l.destination;
  out->dwSource = l.source < 0 ? 0 : static_cast<DWORD>(l.source);
  out->dwLineID = l.id;
  out->fdwLine = 1;
  out->dwComponentType = l.componentType;
  out->cChannels = 1;
  // Only a destination has connections: its number of source lines, 2 for a server recording mixer
  // with a mix line. Callers can walk the sources from 0 up to it.
  out->cConnections = l.source < 0 ? static_cast<DWORD>(SourceCount(m, l.destination)) : 0;
  out->cControls = static_cast<DWORD>(l.controls.size());
  CopyName(out->szShortName, sizeof out->szShortName, l.name);
  CopyName(out->szName, sizeof out->szName, l.name);
}

// Pairs items with source lines by position, and stops at the control's item count. A prefix of
// "In" gives In0, In1 and so on in place of the line names.
std::vector<std::string> SelectorTexts(const Mixer& m, const Control& c) {
  std::vector<std::string> texts;
  for (const Line& l : m.lines)
    if (l.source >= 0 && texts.size() < c.values.size())
      texts.push_back(m.listPrefix.empty() ? l.name : m.listPrefix + std::to_string(texts.size()));
  return texts;
}

bool IsList(DWORD type) { return (type & MIXERCONTROL_CT_CLASS_MASK) == MIXERCONTROL_CT_CLASS_LIST; }

// The device name as the narrow capability records hold it: cut to the field, never inside a character.
void CopyDeviceName(char* out, size_t size, const std::string& name) {
  // name[n] is the first byte left out. If it is a UTF-8 continuation byte the cut falls inside a
  // character, so the loop backs up to that character's start. In a 32-byte field, a two-byte
  // character at bytes 30 and 31 is dropped whole and 30 bytes remain.
  size_t n = std::min(name.size(), size - 1);
  while (n > 0 && n < name.size() && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80) --n;
  CopyName(out, size, name.substr(0, n));
}

// Fills the capabilities both record kinds share; false when there is no such device.
template <typename Caps>
MMRESULT GetCaps(UINT_PTR device, Caps* caps, UINT size, bool capture) {
  Model& m = TheModel();
  std::lock_guard<std::recursive_mutex> g(m.lock);
  if (!caps || size < sizeof(Caps)) return MMSYSERR_INVALPARAM;
  const size_t index = device == WAVE_MAPPER ? 0 : device;
  std::string name;
  WORD channels = capture ? 1 : 2;
  if (m.useServer) {
    auto d = m.ListServer();
    const auto* list = d ? (capture ? &d->in : &d->out) : nullptr;
    // WAVE_MAPPER on an empty list means there is nothing to map to, so it gets its own error. An
    // index out of range, or no answer from the server, is a bad device id.
    if (!list || index >= list->size()) return list && list->empty() && device == WAVE_MAPPER ? MMSYSERR_NODRIVER : MMSYSERR_BADDEVICEID;
    name = (*list)[index].description;
    channels = (*list)[index].spec.channels;
  } else {
    if (index >= static_cast<size_t>(capture ? m.waveIn : m.waveOut)) return MMSYSERR_BADDEVICEID;
    name = std::string(capture ? "Microphone (Test " : "Speakers (Test ") + std::to_string(index) + ")";
    auto named = m.names.find({capture, static_cast<int>(index)});
    if (named != m.names.end()) name = named->second;
  }
  // Only the name and the channel count are set below; every other field is returned as 0.
  std::memset(caps, 0, sizeof *caps);
  CopyDeviceName(caps->szPname, sizeof caps->szPname, name);
  caps->wChannels = channels;
  return MMSYSERR_NOERROR;
}

// Counts afresh on each call, and gives 0 when the server does not answer. A device can come or go
// between this and the use of an index.
UINT DeviceCount(bool capture) {
  Model& m = TheModel();
  std::lock_guard<std::recursive_mutex> g(m.lock);
  if (!m.useServer) return static_cast<UINT>(capture ? m.waveIn : m.waveOut);
  auto d = m.ListServer();
  return d ? static_cast<UINT>(capture ? d->in.size() : d->out.size()) : 0;
}

// Opening checks the device and records it; no stream is started. In server mode the handle keeps
// the device's name, because its index can shift when the default or the device list changes.
MMRESULT OpenWave(void** out, UINT device, HandleKind kind, const WAVEFORMATEX* fmt) {
  Model& m = TheModel();
  std::lock_guard<std::recursive_mutex> g(m.lock);
  if (!out || !fmt || fmt->wFormatTag != WAVE_FORMAT_PCM) return MMSYSERR_INVALPARAM;
  const bool capture = kind == HandleKind::WaveIn;
  // Remembered before `device` is replaced, because a failed mapper open reports a different error
  // from a failed numbered one.
  const bool mapper = device == WAVE_MAPPER;
  if (mapper) device = 0;
  std::string name;
  if (m.useServer) {
    auto d = m.ListServer();
    const auto* list = d ? (capture ? &d->in : &d->out) : nullptr;
    if (!list || device >= list->size()) return mapper ? MMSYSERR_NODRIVER : MMSYSERR_BADDEVICEID;
    name = (*list)[device].name;
  } else if (device >= static_cast<UINT>(capture ? m.waveIn : m.waveOut)) {
    return MMSYSERR_BADDEVICEID;
  }
  auto* h = new Handle{kind, device, name, nullptr};
  m.handles.insert(h);
  *out = h;
  return MMSYSERR_NOERROR;
}

// The kind must match as well, so waveInClose refuses a wave-out handle and leaves it open.
MMRESULT CloseHandle(void* p, HandleKind kind) {
  Model& m = TheModel();
  std::lock_guard<std::recursive_mutex> g(m.lock);
  Handle* h = m.FindHandle(p);
  if (!h || h->kind != kind) return MMSYSERR_INVALHANDLE;
  // Has to come before the delete, since the handle holds the mixer that lists which controls to
  // remove.
  if (h->server) m.DropServerMixer(*h->server);
  m.handles.erase(h);
  delete h;
  return MMSYSERR_NOERROR;
}

// The mixer id of a server wave handle's device, as the device lists stand now.
MMRESULT ServerMixerId(Model& m, const Handle& h, UINT* id) {
  // Searched by name, not by the index used at open. With two sources, a sink opened as number 1
  // is mixer 3; if it then becomes the default it moves to the front and the answer is 2.
  auto d = m.ListServer();
  if (!d) return MMSYSERR_NODRIVER;
  const auto& list = h.kind == HandleKind::WaveIn ? d->in : d->out;
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i].name == h.device) {
      *id = static_cast<UINT>(i + (h.kind == HandleKind::WaveIn ? 0 : d->in.size()));
      return MMSYSERR_NOERROR;
    }
  return MMSYSERR_NODRIVER;  // the device went away
}

}  // namespace

extern "C" {

UINT waveInGetNumDevs() { return DeviceCount(true); }
UINT waveOutGetNumDevs() { return DeviceCount(false); }

MMRESULT waveInGetDevCapsA(UINT_PTR device, WAVEINCAPSA* caps, UINT size) { return GetCaps(device, caps, size, true); }
MMRESULT waveOutGetDevCapsA(UINT_PTR device, WAVEOUTCAPSA* caps, UINT size) { return GetCaps(device, caps, size, false); }

MMRESULT waveInOpen(LPHWAVEIN out, UINT device, const WAVEFORMATEX* fmt, DWORD_PTR, DWORD_PTR, DWORD) {
  return OpenWave(reinterpret_cast<void**>(out), device, HandleKind::WaveIn, fmt);
}
MMRESULT waveOutOpen(LPHWAVEOUT out, UINT device, const WAVEFORMATEX* fmt, DWORD_PTR, DWORD_PTR, DWORD) {
  return OpenWave(reinterpret_cast<void**>(out), device, HandleKind::WaveOut, fmt);
}
MMRESULT waveInClose(HWAVEIN h) { return CloseHandle(h, HandleKind::WaveIn); }
MMRESULT waveOutClose(HWAVEOUT h) { return CloseHandle(h, HandleKind::WaveOut); }
// Wave handles carry no sound here, so there is nothing to reset beyond checking that the handle
// is open.
MMRESULT waveOutReset(HWAVEOUT h) {
  std::lock_guard<std::recursive_mutex> g(TheModel().lock);
  return TheModel().FindHandle(h) ? MMSYSERR_NOERROR : MMSYSERR_INVALHANDLE;
}
MMRESULT waveOutRestart(HWAVEOUT h) { return waveOutReset(h); }

MMRESULT mixerGetID(HMIXEROBJ obj, UINT* id, DWORD flags) {
  Model& m = TheModel();
  std::lock_guard<std::recursive_mutex> g(m.lock);
  if (!id) return MMSYSERR_INVALPARAM;
  // With this flag `obj` is a handle from one of the open calls; without it the pointer's value is
  // itself the device number.
  if (flags & MIXER_OBJECTF_HANDLE) {
    Handle* h = m.FindHandle(obj);
    if (!h) return MMSYSERR_INVALHANDLE;
    // The remaining bits name the kind of handle the caller claims to pass, and it must be the
    // kind that was opened.
    const DWORD kind = flags & ~MIXER_OBJECTF_HANDLE;
    const bool matches = (kind == MIXER_OBJECTF_WAVEIN && h->kind == HandleKind::WaveIn) ||
                         (kind == MIXER_OBJECTF_WAVEOUT && h->kind == HandleKind::WaveOut) ||
                         (kind == MIXER_OBJECTF_MIXER && h->kind == HandleKind::Mixer);
    if (!matches) return MMSYSERR_INVALHANDLE;
    // The device of a wave handle may have moved, so it is looked up again. A mixer handle answers
    // with the id it was opened under.
    if (m.useServer && h->kind != HandleKind::Mixer) return ServerMixerId(m, *h, id);
    *id = h->kind == HandleKind::WaveOut ? static_cast<UINT>(m.waveIn) + h->id : h->id;
    return MMSYSERR_NOERROR;
  }
  const auto index = static_cast<UINT>(reinterpret_cast<UINT_PTR>(obj));
  if (m.useServer) {
    auto d = m.ListServer();
    if (!d || index >= d->in.size() + d->out.size()) return MMSYSERR_BADDEVICEID;
  } else if (!m.mixers.count(index)) {
    return MMSYSERR_BADDEVICEID;
  }
  *id = index;
  return MMSYSERR_NOERROR;
}

MMRESULT mixerOpen(LPHMIXER out, UINT id, DWORD_PTR, DWORD_PTR, DWORD) {
  Model& m = TheModel();
  std::lock_guard<std::recursive_mutex> g(m.lock);
  if (!out) return MMSYSERR_INVALPARAM;
  std::shared_ptr<Mixer> server;
  if (m.useServer) {
    auto d = m.ListServer();
    // This check also protects BuildServerMixer, which indexes the lists without one of its own.
    if (!d || id >= d->in.size() + d->out.size()) return MMSYSERR_BADDEVICEID;
    server = m.BuildServerMixer(*d, id);
  } else if (!m.mixers.count(id)) {
    return MMSYSERR_BADDEVICEID;
  }
  auto* h = new Handle{HandleKind::Mixer, id, {}, std::move(server)};
  m.handles.insert(h);
  *out = reinterpret_cast<HMIXER>(h);
  return MMSYSERR_NOERROR;
}

MMRESULT mixerClose(HMIXER h) { return CloseHandle(h, HandleKind::Mixer); }

// `line` is both question and answer: the field chosen by the flags is read, and on a match the
// record is filled. The first matching line wins, and an unknown query matches none.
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
    // The caller must ask for exactly the count that mixerGetLineInfoA reported in cControls,
    // since the loop below fills that many records.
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
      // Must agree with the limit mixerSetControlDetails applies: 1 for lists and switches, 65535
      // for volumes.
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
  // Looked up among the controls of all mixers, so the handle proves a mixer is open but does not
  // narrow the search.
  auto it = m.controls.find(d->dwControlID);
  if (it == m.controls.end()) return MIXERR_INVALCONTROL;
  const Control& c = it->second;
  const DWORD items = IsList(c.type) ? static_cast<DWORD>(c.values.size()) : 1;
  // A channel count of 0 is treated as 1. The caller's array must hold channels * items entries.
  const DWORD channels = std::max<DWORD>(d->cChannels, 1);
  if ((flags & 0x0Fu) == MIXER_GETCONTROLDETAILSF_LISTTEXT) {
    if (!IsList(c.type) || d->cbDetails < sizeof(MIXERCONTROLDETAILS_LISTTEXTA)) return MMSYSERR_INVALPARAM;
    const std::vector<std::string> texts = SelectorTexts(*mx, c);
    auto* out = static_cast<MIXERCONTROLDETAILS_LISTTEXTA*>(d->paDetails);
    // Items lie together within each channel: with 3 items, item 1 of channel 1 is at 1 * 3 + 1 =
    // 4. Every channel gets the same texts.
    for (DWORD ch = 0; ch < channels; ++ch)
      for (DWORD i = 0; i < items; ++i) {
        MIXERCONTROLDETAILS_LISTTEXTA& t = out[ch * items + i];
        std::memset(&t, 0, sizeof t);
        CopyName(t.szName, sizeof t.szName, i < texts.size() ? texts[i] : std::string("Item"));
      }
    return MMSYSERR_NOERROR;
  }
  if (d->cbDetails < sizeof(DWORD)) return MMSYSERR_INVALPARAM;
  // A copy, so that a server reading has a buffer of the right size and leaves the stored values
  // alone.
  std::vector<DWORD> values = c.values;
  if (c.bind.kind != Binding::Model && !m.ReadBound(c.bind, &values)) return MMSYSERR_NODRIVER;
  auto* out = static_cast<DWORD*>(d->paDetails);
  for (DWORD ch = 0; ch < channels; ++ch)
    for (DWORD i = 0; i < items; ++i) out[ch * items + i] = values[i];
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
  // Sized by the control and not by the caller's counts, so the input must hold one value per
  // item. Values for further channels are not read.
  std::vector<DWORD> values(c.values.size());
  // Values above the limit are cut to it: 70000 becomes 65535 for a volume, and 5 becomes 1 for a
  // switch.
  for (size_t i = 0; i < values.size(); ++i) values[i] = std::min(in[i], max);
  if (c.bind.kind != Binding::Model) return m.WriteBound(c.bind, values.data()) ? MMSYSERR_NOERROR : MMSYSERR_NODRIVER;
  c.values = values;
  return MMSYSERR_NOERROR;
}

void Winmm_UseModelForTesting() {
  std::lock_guard<std::recursive_mutex> g(TheModel().lock);
  TheModel().useServer = false;
  TheModel().Reset();
}

void Winmm_UseSoundServerForTesting() {
  std::lock_guard<std::recursive_mutex> g(TheModel().lock);
  TheModel().useServer = true;
}

// Negative counts become 0. The controls are rebuilt with default values and new ids, so find them
// again afterwards; names given to devices are kept.
void Winmm_SetDevicesForTesting(int waveInCount, int waveOutCount) {
  Model& m = TheModel();
  std::lock_guard<std::recursive_mutex> g(m.lock);
  m.waveIn = std::max(0, waveInCount);
  m.waveOut = std::max(0, waveOutCount);
  m.Build();
}

// The name may be set before the device exists. Null is stored as an empty name, which still
// replaces the default one.
void Winmm_SetDeviceNameForTesting(int capture, int index, const char* name) {
  Model& m = TheModel();
  std::lock_guard<std::recursive_mutex> g(m.lock);
  m.names[{capture != 0, index}] = name ? name : "";
}

// Searches the model's mixers, not those opened on the server. In a fresh model, the microphone's
// on/off control in mixer 0 is control 4.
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

// Both places must be cleared. An id left on its line would make mixerGetLineControlsA create an
// empty control for it through the map's operator[].
void Winmm_RemoveControlForTesting(DWORD controlId) {
  Model& m = TheModel();
  std::lock_guard<std::recursive_mutex> g(m.lock);
  for (auto& [id, mx] : m.mixers)
    for (Line& l : mx.lines) l.controls.erase(std::remove(l.controls.begin(), l.controls.end(), controlId), l.controls.end());
  m.controls.erase(controlId);
}

// Stored without the limit that mixerSetControlDetails applies. A negative item means the first;
// an unknown control or item is ignored.
void Winmm_SetValueForTesting(DWORD controlId, int item, DWORD value) {
  Model& m = TheModel();
  std::lock_guard<std::recursive_mutex> g(m.lock);
  auto it = m.controls.find(controlId);
  if (it == m.controls.end()) return;
  const size_t i = item < 0 ? 0 : static_cast<size_t>(item);
  if (i < it->second.values.size()) it->second.values[i] = value;
}

// Returns the stored value without asking the server. An unknown control or item gives 0, the same
// as a real 0.
DWORD Winmm_GetValueForTesting(DWORD controlId, int item) {
  Model& m = TheModel();
  std::lock_guard<std::recursive_mutex> g(m.lock);
  auto it = m.controls.find(controlId);
  if (it == m.controls.end()) return 0;
  const size_t i = item < 0 ? 0 : static_cast<size_t>(item);
  return i < it->second.values.size() ? it->second.values[i] : 0;
}

// Null or an empty prefix brings the line names back.
void Winmm_RenameSelectorItemsForTesting(UINT mixer, const char* prefix) {
  Model& m = TheModel();
  std::lock_guard<std::recursive_mutex> g(m.lock);
  auto it = m.mixers.find(mixer);
  if (it == m.mixers.end()) return;
  it->second.listPrefix = prefix ? prefix : "";
}

// Counts wave and mixer handles together, so a test can see whether everything opened was closed.
int Winmm_OpenHandleCountForTesting() {
  std::lock_guard<std::recursive_mutex> g(TheModel().lock);
  return static_cast<int>(TheModel().handles.size());
}

}  // extern "C"
