// The COM objects of the Core Audio layer, written once over the backend's
// device models.

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "AudioBackend.h"
#include "CoreAudio.h"

namespace coreaudio {

// Values chosen for this layer.
const CLSID CLSID_MMDeviceEnumerator = {0x6c7e1a01, 0x51d0, 0x4a3e, {0x9b, 0x1e, 0x7a, 0x30, 0x00, 0x00, 0x00, 0x01}};
// IUnknown has its standard COM value; the layer's own interface IDs below share all but their
// last byte, so a new interface needs an unused value there.
const IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID IID_IMMDeviceEnumerator = {0x6c7e1a01, 0x51d0, 0x4a3e, {0x9b, 0x1e, 0x7a, 0x30, 0x00, 0x00, 0x01, 0x01}};
const IID IID_IMMDevice = {0x6c7e1a01, 0x51d0, 0x4a3e, {0x9b, 0x1e, 0x7a, 0x30, 0x00, 0x00, 0x01, 0x02}};
const IID IID_IAudioEndpointVolume = {0x6c7e1a01, 0x51d0, 0x4a3e, {0x9b, 0x1e, 0x7a, 0x30, 0x00, 0x00, 0x01, 0x03}};
const IID IID_IAudioEndpointVolumeCallback = {0x6c7e1a01, 0x51d0, 0x4a3e, {0x9b, 0x1e, 0x7a, 0x30, 0x00, 0x00, 0x01, 0x04}};
const IID IID_IDeviceTopology = {0x6c7e1a01, 0x51d0, 0x4a3e, {0x9b, 0x1e, 0x7a, 0x30, 0x00, 0x00, 0x01, 0x05}};
const IID IID_IConnector = {0x6c7e1a01, 0x51d0, 0x4a3e, {0x9b, 0x1e, 0x7a, 0x30, 0x00, 0x00, 0x01, 0x06}};
const IID IID_IPart = {0x6c7e1a01, 0x51d0, 0x4a3e, {0x9b, 0x1e, 0x7a, 0x30, 0x00, 0x00, 0x01, 0x07}};
const IID IID_IPartsList = {0x6c7e1a01, 0x51d0, 0x4a3e, {0x9b, 0x1e, 0x7a, 0x30, 0x00, 0x00, 0x01, 0x08}};
const IID IID_IAudioVolumeLevel = {0x6c7e1a01, 0x51d0, 0x4a3e, {0x9b, 0x1e, 0x7a, 0x30, 0x00, 0x00, 0x01, 0x09}};
const IID IID_IAudioClient = {0x6c7e1a01, 0x51d0, 0x4a3e, {0x9b, 0x1e, 0x7a, 0x30, 0x00, 0x00, 0x01, 0x0a}};
const IID IID_IAudioCaptureClient = {0x6c7e1a01, 0x51d0, 0x4a3e, {0x9b, 0x1e, 0x7a, 0x30, 0x00, 0x00, 0x01, 0x0b}};
const GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
const GUID KSDATAFORMAT_SUBTYPE_PCM = {0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
const GUID KSDATAFORMAT_SUBTYPE_IEEE_FLOAT = {0x00000003, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};

// ------------------------------------------------------------- COM basics

namespace {
thread_local int t_comInits = 0;
}

// The first call on a thread gives S_OK and nested ones S_FALSE. Both count as success, and each
// needs its own CoUninitialize.
HRESULT CoInitialize(void*) { return t_comInits++ == 0 ? S_OK : S_FALSE; }

void CoUninitialize() {
  if (t_comInits > 0) --t_comInits;
}

// malloc(0) may return null, so a zero size is raised to 1 and null is left to mean out of memory.
void* CoTaskMemAlloc(std::size_t bytes) { return std::malloc(bytes == 0 ? 1 : bytes); }
void CoTaskMemFree(void* p) { std::free(p); }

namespace {

// Copies the text with a terminating zero into memory that the caller frees with CoTaskMemFree:
// "Capture" takes 8 units, 7 letters and the zero. Null means the allocation failed.
LPWSTR CopyToTaskMem(const std::u16string& text) {
  auto* out = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(WCHAR)));
  if (!out) return nullptr;
  std::memcpy(out, text.data(), text.size() * sizeof(WCHAR));
  out[text.size()] = 0;
  return out;
}

// Reference counting and QueryInterface for an object of one interface.
template <class Iface>
class ComObject : public Iface {
 public:
  // The count starts at 1, so whoever makes the object owns that reference and must not add one.
  // The IID is kept by reference and has to outlive the object, as the namespace constants do.
  ComObject(std::shared_ptr<DeviceModel> device, const IID& iid) : m_device(std::move(device)), m_iid(iid) {
    if (m_device) m_device->ObjectCreated();
  }
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;
  virtual ~ComObject() {
    if (m_device) m_device->ObjectDestroyed();
  }

  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (iid == IID_IUnknown || iid == m_iid) {
      *out = static_cast<Iface*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++m_refs; }
  ULONG Release() override {
    // The result is kept in a local because the members are gone after delete this; the atomic
    // decrement lets only one thread see zero.
    ULONG left = --m_refs;
    if (left == 0) delete this;
    return left;
  }

 protected:
  HRESULT Fault(const char* call) { return m_device ? m_device->Fault(call) : S_OK; }

  const std::shared_ptr<DeviceModel> m_device;

 private:
  const IID& m_iid;
  std::atomic<ULONG> m_refs{1};
};

// Leaves the calling method with the device's scripted failure before its arguments are checked or
// its outputs written. Only failing codes count; a success code such as S_FALSE lets the call go
// on. The do-while makes the macro a single statement that takes a semicolon like a call.
#define RETURN_IF_FAULT(call)                     \
  do {                                            \
    HRESULT fault_ = Fault(call);                 \
    if (FAILED(fault_)) return fault_;            \
  } while (0)

// ---------------------------------------------------------------- volume

class EndpointVolume final : public ComObject<IAudioEndpointVolume> {
 public:
  explicit EndpointVolume(std::shared_ptr<DeviceModel> device)
      : ComObject(std::move(device), IID_IAudioEndpointVolume) {}
  // The listener captures this as a raw pointer, so it has to be gone before the members are
  // destroyed; off the notification thread RemoveListener also waits for a running Notify.
  ~EndpointVolume() override {
    if (m_token) m_device->RemoveListener(m_token);
  }

  // Keeps the callback pointer without taking a reference, so the caller must unregister it before
  // freeing it. A pointer registered twice is called twice per change and needs two unregister
  // calls. The first registration adds the device listener, which then stays until the destructor.
  HRESULT RegisterControlChangeNotify(IAudioEndpointVolumeCallback* notify) override {
    RETURN_IF_FAULT("IAudioEndpointVolume::RegisterControlChangeNotify");
    if (!notify) return E_POINTER;
    std::lock_guard lock(m_mutex);
    m_callbacks.push_back(notify);
    if (!m_token) m_token = m_device->AddListener([this](const VolumeState& s, const GUID& c) { Notify(s, c); });
    return S_OK;
  }

  HRESULT UnregisterControlChangeNotify(IAudioEndpointVolumeCallback* notify) override {
    if (!notify) return E_POINTER;
    {
      std::lock_guard lock(m_mutex);
      auto it = std::find(m_callbacks.begin(), m_callbacks.end(), notify);
      if (it == m_callbacks.end()) return E_NOTFOUND;
      // Erasing is not enough on its own: Notify works from a copy of this list, so the wait below
      // covers a callback already picked. On the notification thread that wait would lock a mutex
      // the same thread holds in Notify.
      m_callbacks.erase(it);
    }
    // A delivery in flight finishes before the caller may free its callback.
    if (!OnNotificationThread()) std::lock_guard wait(m_deliveryMutex);
    return S_OK;
  }

  HRESULT GetChannelCount(UINT* count) override {
    RETURN_IF_FAULT("IAudioEndpointVolume::GetChannelCount");
    if (!count) return E_POINTER;
    VolumeState state;
    HRESULT hr = m_device->GetVolume(&state);
    if (FAILED(hr)) return hr;
    *count = static_cast<UINT>(state.channels.size());
    return S_OK;
  }

  HRESULT SetMasterVolumeLevelScalar(float level, const GUID* context) override {
    RETURN_IF_FAULT("IAudioEndpointVolume::SetMasterVolumeLevelScalar");
    // Written as a negated range test so that NaN, which fails both comparisons, is refused too.
    if (!(level >= 0.0f && level <= 1.0f)) return E_INVALIDARG;
    return m_device->SetMasterVolume(level, context ? *context : GUID_NULL);
  }

  HRESULT GetMasterVolumeLevelScalar(float* level) override {
    RETURN_IF_FAULT("IAudioEndpointVolume::GetMasterVolumeLevelScalar");
    if (!level) return E_POINTER;
    VolumeState state;
    HRESULT hr = m_device->GetVolume(&state);
    if (SUCCEEDED(hr)) *level = state.master;
    return hr;
  }

  HRESULT SetMute(BOOL mute, const GUID* context) override {
    RETURN_IF_FAULT("IAudioEndpointVolume::SetMute");
    // A non-zero value becomes TRUE, so the model sees two values only; a null context is sent on
    // as GUID_NULL.
    return m_device->SetMute(mute ? TRUE : FALSE, context ? *context : GUID_NULL);
  }

  HRESULT GetMute(BOOL* mute) override {
    RETURN_IF_FAULT("IAudioEndpointVolume::GetMute");
    if (!mute) return E_POINTER;
    VolumeState state;
    HRESULT hr = m_device->GetVolume(&state);
    if (SUCCEEDED(hr)) *mute = state.muted;
    return hr;
  }

 private:
  // Hands one change to the callbacks registered at this moment. They run outside m_mutex, so a
  // callback may register or unregister from inside OnNotify, while m_deliveryMutex stays held for
  // the wait in UnregisterControlChangeNotify.
  void Notify(const VolumeState& state, const GUID& context) {
    std::lock_guard delivering(m_deliveryMutex);
    std::vector<IAudioEndpointVolumeCallback*> callbacks;
    {
      std::lock_guard lock(m_mutex);
      callbacks = m_callbacks;
    }
    if (callbacks.empty()) return;
    // The structure ends in a channel array, so one float per channel is allocated behind it; two
    // channels add 8 bytes. The buffer is local, and callbacks must copy what they want to keep
    // after OnNotify returns.
    std::size_t channels = std::max<std::size_t>(1, state.channels.size());
    std::vector<BYTE> buffer(sizeof(AUDIO_VOLUME_NOTIFICATION_DATA) + channels * sizeof(float));
    auto* data = reinterpret_cast<AUDIO_VOLUME_NOTIFICATION_DATA*>(buffer.data());
    data->guidEventContext = context;
    data->bMuted = state.muted;
    data->fMasterVolume = state.master;
    data->nChannels = static_cast<UINT>(state.channels.size());
    for (std::size_t i = 0; i < state.channels.size(); ++i) data->afChannelVolumes[i] = state.channels[i];
    for (auto* callback : callbacks) callback->OnNotify(data);
  }

  std::mutex m_mutex;  // guards m_callbacks and m_token
  std::vector<IAudioEndpointVolumeCallback*> m_callbacks;
  int m_token = 0;
  std::mutex m_deliveryMutex;  // held while callbacks run
};

// -------------------------------------------------------------- topology

class VolumeLevel final : public ComObject<IAudioVolumeLevel> {
 public:
  VolumeLevel(std::shared_ptr<DeviceModel> device, std::shared_ptr<LevelControl> level)
      : ComObject(std::move(device), IID_IAudioVolumeLevel), m_level(std::move(level)) {}

  HRESULT GetChannelCount(UINT* count) override {
    RETURN_IF_FAULT("IAudioVolumeLevel::GetChannelCount");
    if (!count) return E_POINTER;
    return m_level->ChannelCount(count);
  }
  HRESULT GetLevelRange(UINT channel, float* minDb, float* maxDb, float* stepDb) override {
    RETURN_IF_FAULT("IAudioVolumeLevel::GetLevelRange");
    if (!minDb || !maxDb || !stepDb) return E_POINTER;
    return m_level->Range(channel, minDb, maxDb, stepDb);
  }
  HRESULT GetLevel(UINT channel, float* levelDb) override {
    RETURN_IF_FAULT("IAudioVolumeLevel::GetLevel");
    if (!levelDb) return E_POINTER;
    return m_level->Level(channel, levelDb);
  }
  HRESULT SetLevel(UINT channel, float levelDb, const GUID*) override {
    RETURN_IF_FAULT("IAudioVolumeLevel::SetLevel");
    return m_level->SetLevel(channel, levelDb);
  }

 private:
  const std::shared_ptr<LevelControl> m_level;
};

class PartsList;

// A part of the graph; connectors also answer IConnector.
class Part final : public IPart, public IConnector {
 public:
  // Part answers two interfaces and so keeps its own count instead of using ComObject. It is only
  // a view of one index in the shared graph: two lookups of the same part give two objects, so
  // their pointers can't tell parts apart.
  Part(std::shared_ptr<DeviceModel> device, std::shared_ptr<const TopologyGraph> graph, int index)
      : m_device(std::move(device)), m_graph(std::move(graph)), m_index(index) {
    m_device->ObjectCreated();
  }
  Part(const Part&) = delete;
  Part& operator=(const Part&) = delete;
  virtual ~Part() { m_device->ObjectDestroyed(); }

  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    // IUnknown goes through IPart even when asked over IConnector, so one object has one identity
    // pointer. IConnector is refused for subunits.
    if (iid == IID_IUnknown || iid == IID_IPart)
      *out = static_cast<IPart*>(this);
    else if (iid == IID_IConnector && Self().type == Connector)
      *out = static_cast<IConnector*>(this);
    else
      return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++m_refs; }
  ULONG Release() override {
    ULONG left = --m_refs;
    if (left == 0) delete this;
    return left;
  }

  // IPart
  HRESULT GetName(LPWSTR* name) override {
    RETURN_IF_FAULT("IPart::GetName");
    if (!name) return E_POINTER;
    *name = CopyToTaskMem(Self().name);
    return *name ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT GetPartType(PartType* type) override {
    RETURN_IF_FAULT("IPart::GetPartType");
    if (!type) return E_POINTER;
    *type = Self().type;
    return S_OK;
  }
  HRESULT EnumPartsOutgoing(IPartsList** parts) override;
  HRESULT Activate(DWORD, REFIID iid, void** out) override {
    RETURN_IF_FAULT("IPart::Activate");
    if (!out) return E_POINTER;
    *out = nullptr;
    // Only parts carrying a LevelControl can be activated, which lets a walker along the chain
    // find the volume part by trying each one. The new object's first reference passes to the
    // caller.
    if (iid != IID_IAudioVolumeLevel || !Self().level) return E_NOINTERFACE;
    *out = static_cast<IAudioVolumeLevel*>(new VolumeLevel(m_device, Self().level));
    return S_OK;
  }

  // IConnector
  HRESULT GetType(ConnectorType* type) override {
    RETURN_IF_FAULT("IConnector::GetType");
    if (!type) return E_POINTER;
    *type = Self().connectorType;
    return S_OK;
  }
  HRESULT GetDataFlow(DataFlow* flow) override {
    RETURN_IF_FAULT("IConnector::GetDataFlow");
    if (!flow) return E_POINTER;
    *flow = Self().flow;
    return S_OK;
  }
  HRESULT IsConnected(BOOL* connected) override {
    RETURN_IF_FAULT("IConnector::IsConnected");
    if (!connected) return E_POINTER;
    *connected = ValidIndex(Self().connectedTo) ? TRUE : FALSE;
    return S_OK;
  }
  HRESULT GetConnectedTo(IConnector** other) override {
    RETURN_IF_FAULT("IConnector::GetConnectedTo");
    if (!other) return E_POINTER;
    *other = nullptr;
    // Crosses to the other side of the joint: in a ChainTopology graph, part 0 leads to part 1 and
    // part 1 back to part 0.
    int to = Self().connectedTo;
    if (!ValidIndex(to)) return E_NOTFOUND;
    *other = static_cast<IConnector*>(new Part(m_device, m_graph, to));
    return S_OK;
  }

 private:
  // Reads without a bounds check, so m_index must be valid from the start; GetConnectedTo, GetPart
  // and GetConnector test the index before they make a Part.
  const TopologyPart& Self() const { return m_graph->parts[static_cast<std::size_t>(m_index)]; }
  bool ValidIndex(int i) const { return i >= 0 && static_cast<std::size_t>(i) < m_graph->parts.size(); }
  HRESULT Fault(const char* call) { return m_device->Fault(call); }

  const std::shared_ptr<DeviceModel> m_device;
  const std::shared_ptr<const TopologyGraph> m_graph;
  const int m_index;
  std::atomic<ULONG> m_refs{1};
};

class PartsList final : public ComObject<IPartsList> {
 public:
  PartsList(std::shared_ptr<DeviceModel> device, std::shared_ptr<const TopologyGraph> graph, std::vector<int> parts)
      : ComObject(std::move(device), IID_IPartsList), m_graph(std::move(graph)), m_parts(std::move(parts)) {}

  HRESULT GetCount(UINT* count) override {
    RETURN_IF_FAULT("IPartsList::GetCount");
    if (!count) return E_POINTER;
    *count = static_cast<UINT>(m_parts.size());
    return S_OK;
  }
  HRESULT GetPart(UINT index, IPart** part) override {
    RETURN_IF_FAULT("IPartsList::GetPart");
    if (!part) return E_POINTER;
    *part = nullptr;
    // A position beyond this list is the caller's error, E_INVALIDARG; an entry that names no part
    // of the graph gives E_NOTFOUND.
    if (index >= m_parts.size()) return E_INVALIDARG;
    int at = m_parts[index];
    if (at < 0 || static_cast<std::size_t>(at) >= m_graph->parts.size()) return E_NOTFOUND;
    *part = static_cast<IPart*>(new Part(m_device, m_graph, at));
    return S_OK;
  }

 private:
  const std::shared_ptr<const TopologyGraph> m_graph;
  const std::vector<int> m_parts;
};

HRESULT Part::EnumPartsOutgoing(IPartsList** parts) {
  RETURN_IF_FAULT("IPart::EnumPartsOutgoing");
  if (!parts) return E_POINTER;
  *parts = nullptr;
  // The end of a chain is reported as E_NOTFOUND, not as an empty list. The endpoint's own
  // connector also ends here in a ChainTopology graph, so a walk has to cross with GetConnectedTo
  // first.
  if (Self().outgoing.empty()) return E_NOTFOUND;
  *parts = new PartsList(m_device, m_graph, Self().outgoing);
  return S_OK;
}

class DeviceTopology final : public ComObject<IDeviceTopology> {
 public:
  // Takes one snapshot of the graph; parts reached from it do not follow later changes of the
  // device, and a new activation reads it again. The device is copied to the base, not moved,
  // since Topology() is still called on it.
  explicit DeviceTopology(std::shared_ptr<DeviceModel> device)
      : ComObject(device, IID_IDeviceTopology), m_graph(std::make_shared<TopologyGraph>(device->Topology())) {}

  HRESULT GetConnectorCount(UINT* count) override {
    RETURN_IF_FAULT("IDeviceTopology::GetConnectorCount");
    if (!count) return E_POINTER;
    *count = static_cast<UINT>(m_graph->endpointConnectors.size());
    return S_OK;
  }
  HRESULT GetConnector(UINT index, IConnector** connector) override {
    RETURN_IF_FAULT("IDeviceTopology::GetConnector");
    if (!connector) return E_POINTER;
    *connector = nullptr;
    if (index >= m_graph->endpointConnectors.size()) return E_INVALIDARG;
    int at = m_graph->endpointConnectors[index];
    if (at < 0 || static_cast<std::size_t>(at) >= m_graph->parts.size()) return E_NOTFOUND;
    *connector = static_cast<IConnector*>(new Part(m_device, m_graph, at));
    return S_OK;
  }

 private:
  const std::shared_ptr<const TopologyGraph> m_graph;
};

// ---------------------------------------------------------------- client

class CaptureClient final : public ComObject<IAudioCaptureClient> {
 public:
  // Shares the queue with the AudioClient, so packets and a held buffer stay valid after the
  // client object is released.
  CaptureClient(std::shared_ptr<DeviceModel> device, std::shared_ptr<PacketQueue> queue)
      : ComObject(std::move(device), IID_IAudioCaptureClient), m_queue(std::move(queue)) {}

  // No clock reading is passed on, so a requested qpc is set to 0. The data pointer belongs to the
  // queue's held packet and is good until a successful ReleaseBuffer.
  HRESULT GetBuffer(BYTE** data, UINT32* frames, DWORD* flags, UINT64* devicePosition, UINT64* qpc) override {
    RETURN_IF_FAULT("IAudioCaptureClient::GetBuffer");
    if (qpc) *qpc = 0;
    return m_queue->Acquire(data, frames, flags, devicePosition);
  }
  HRESULT ReleaseBuffer(UINT32 frames) override {
    RETURN_IF_FAULT("IAudioCaptureClient::ReleaseBuffer");
    return m_queue->ReleaseAcquired(frames);
  }
  HRESULT GetNextPacketSize(UINT32* frames) override {
    RETURN_IF_FAULT("IAudioCaptureClient::GetNextPacketSize");
    return m_queue->NextPacketFrames(frames);
  }

 private:
  const std::shared_ptr<PacketQueue> m_queue;
};

// Accepts only the device's mix format, as no conversion takes place here. Channels, rate, sample
// width and tag must agree, so 44100 Hz against a 48000 Hz mix is refused, and so is a plain tag
// against an extensible mix even when both describe the same samples.
bool SameFormat(const WAVEFORMATEX& a, const WAVEFORMATEXTENSIBLE& mix) {
  const WAVEFORMATEX& b = mix.Format;
  if (a.nChannels != b.nChannels || a.nSamplesPerSec != b.nSamplesPerSec || a.wBitsPerSample != b.wBitsPerSample)
    return false;
  if (a.wFormatTag == b.wFormatTag) {
    if (a.wFormatTag != WAVE_FORMAT_EXTENSIBLE) return true;
    // The SubFormat lies past the end of a plain WAVEFORMATEX, so it is read only when cbSize
    // promises the 22 extra bytes of the extensible form.
    return a.cbSize >= 22 && reinterpret_cast<const WAVEFORMATEXTENSIBLE&>(a).SubFormat == mix.SubFormat;
  }
  return false;
}

class AudioClient final : public ComObject<IAudioClient> {
 public:
  explicit AudioClient(std::shared_ptr<DeviceModel> device) : ComObject(std::move(device), IID_IAudioClient) {}
  ~AudioClient() override {
    if (m_stream) {
      if (m_running) m_stream->Stop();
      m_stream.reset();
    }
  }

  HRESULT Initialize(AUDCLNT_SHAREMODE mode, DWORD flags, REFERENCE_TIME duration, REFERENCE_TIME,
                     const WAVEFORMATEX* format, const GUID*) override {
    RETURN_IF_FAULT("IAudioClient::Initialize");
    std::lock_guard lock(m_mutex);
    // The queue doubles as the mark of an initialized client. It is stored only after OpenStream
    // succeeded, so a failed Initialize leaves the object unchanged and can be repeated.
    if (m_queue) return AUDCLNT_E_ALREADY_INITIALIZED;
    if (!format) return E_POINTER;
    if (mode != AUDCLNT_SHAREMODE_SHARED) return AUDCLNT_E_EXCLUSIVE_MODE_NOT_ALLOWED;
    bool loopback = (flags & AUDCLNT_STREAMFLAGS_LOOPBACK) != 0;
    if (loopback && m_device->Flow() != eRender) return AUDCLNT_E_WRONG_ENDPOINT_TYPE;
    // Only recording is carried: loopback of a render endpoint, or a capture endpoint.
    if (!loopback && m_device->Flow() == eRender) return E_NOTIMPL;
    WAVEFORMATEXTENSIBLE mix{};
    HRESULT hr = m_device->MixFormat(&mix);
    if (FAILED(hr)) return hr;
    if (!SameFormat(*format, mix)) return AUDCLNT_E_UNSUPPORTED_FORMAT;
    // A duration counts 100 ns units: 1 s is 10000000 and gives 48000 frames at 48000 Hz, while a
    // duration of 0 is raised to 100000 units and gives 480. Multiplying before dividing keeps the
    // fractions of a second.
    UINT32 rate = mix.Format.nSamplesPerSec;
    // At least 10 ms of buffer, as the shared engine's own period.
    LONGLONG frames = std::max<LONGLONG>(duration, 100000) * rate / 10000000;
    auto queue = std::make_shared<PacketQueue>(mix.Format.nBlockAlign, static_cast<UINT32>(frames));
    StreamRequest request;
    request.loopback = loopback;
    request.format = mix;
    request.queue = queue;
    std::unique_ptr<StreamModel> stream;
    hr = m_device->OpenStream(request, &stream);
    if (FAILED(hr)) return hr;
    m_queue = std::move(queue);
    m_stream = std::move(stream);
    return S_OK;
  }

  HRESULT GetBufferSize(UINT32* frames) override {
    RETURN_IF_FAULT("IAudioClient::GetBufferSize");
    if (!frames) return E_POINTER;
    std::lock_guard lock(m_mutex);
    if (!m_queue) return AUDCLNT_E_NOT_INITIALIZED;
    *frames = m_queue->CapacityFrames();
    return S_OK;
  }

  HRESULT GetMixFormat(WAVEFORMATEX** format) override {
    RETURN_IF_FAULT("IAudioClient::GetMixFormat");
    if (!format) return E_POINTER;
    *format = nullptr;
    WAVEFORMATEXTENSIBLE mix{};
    HRESULT hr = m_device->MixFormat(&mix);
    if (FAILED(hr)) return hr;
    auto* out = static_cast<WAVEFORMATEXTENSIBLE*>(CoTaskMemAlloc(sizeof(WAVEFORMATEXTENSIBLE)));
    if (!out) return E_OUTOFMEMORY;
    // Format is the first member of the extensible structure, so the pointer handed out is also
    // the start of the allocation and the caller can pass it to CoTaskMemFree.
    std::memcpy(out, &mix, sizeof(mix));
    *format = &out->Format;
    return S_OK;
  }

  HRESULT Start() override {
    RETURN_IF_FAULT("IAudioClient::Start");
    std::lock_guard lock(m_mutex);
    if (!m_stream) return AUDCLNT_E_NOT_INITIALIZED;
    if (m_running) return AUDCLNT_E_NOT_STOPPED;
    HRESULT hr = m_stream->Start();
    if (SUCCEEDED(hr)) m_running = true;
    return hr;
  }

  HRESULT Stop() override {
    RETURN_IF_FAULT("IAudioClient::Stop");
    std::lock_guard lock(m_mutex);
    if (!m_stream) return AUDCLNT_E_NOT_INITIALIZED;
    if (!m_running) return S_FALSE;
    // Cleared before the backend answers, so the client counts as stopped even when Stop fails,
    // and the destructor does not stop the stream again.
    m_running = false;
    return m_stream->Stop();
  }

  HRESULT GetService(REFIID iid, void** out) override {
    RETURN_IF_FAULT("IAudioClient::GetService");
    if (!out) return E_POINTER;
    *out = nullptr;
    std::lock_guard lock(m_mutex);
    if (!m_queue) return AUDCLNT_E_NOT_INITIALIZED;
    // Each call makes a new CaptureClient, but they share one queue and its single held packet, so
    // two of them cannot read independently.
    if (iid != IID_IAudioCaptureClient) return E_NOINTERFACE;
    *out = static_cast<IAudioCaptureClient*>(new CaptureClient(m_device, m_queue));
    return S_OK;
  }

 private:
  std::mutex m_mutex;  // guards everything below
  std::shared_ptr<PacketQueue> m_queue;
  std::unique_ptr<StreamModel> m_stream;
  bool m_running = false;
};

// ---------------------------------------------------------------- device

class Device final : public ComObject<IMMDevice> {
 public:
  explicit Device(std::shared_ptr<DeviceModel> device) : ComObject(std::move(device), IID_IMMDevice) {}

  // Each activation makes a separate object with one reference for the caller. Two IAudioClient
  // activations therefore have their own streams and queues, while volume objects act on the same
  // DeviceModel.
  HRESULT Activate(REFIID iid, DWORD, void*, void** out) override {
    RETURN_IF_FAULT("IMMDevice::Activate");
    if (!out) return E_POINTER;
    *out = nullptr;
    if (iid == IID_IAudioEndpointVolume)
      *out = static_cast<IAudioEndpointVolume*>(new EndpointVolume(m_device));
    else if (iid == IID_IDeviceTopology)
      *out = static_cast<IDeviceTopology*>(new DeviceTopology(m_device));
    else if (iid == IID_IAudioClient)
      *out = static_cast<IAudioClient*>(new AudioClient(m_device));
    else
      return E_NOINTERFACE;
    return S_OK;
  }

  HRESULT GetId(LPWSTR* id) override {
    if (!id) return E_POINTER;
    *id = CopyToTaskMem(m_device->Id());
    return *id ? S_OK : E_OUTOFMEMORY;
  }
};

class DeviceEnumerator final : public ComObject<IMMDeviceEnumerator> {
 public:
  // Passes no device to the base, so enumerators do not appear in a device's ObjectCount.
  explicit DeviceEnumerator(std::shared_ptr<AudioBackend> backend)
      : ComObject(nullptr, IID_IMMDeviceEnumerator), m_backend(std::move(backend)) {}

  HRESULT GetDefaultAudioEndpoint(EDataFlow flow, ERole role, IMMDevice** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    // The role is checked for range only; each valid one leads to the same default device.
    if ((flow != eRender && flow != eCapture) || role < eConsole || role > eCommunications) return E_INVALIDARG;
    std::shared_ptr<DeviceModel> model;
    HRESULT hr = m_backend->DefaultDevice(flow, &model);
    if (FAILED(hr)) return hr;
    if (!model) return E_NOTFOUND;
    *out = new Device(std::move(model));
    return S_OK;
  }

 private:
  const std::shared_ptr<AudioBackend> m_backend;
};

}  // namespace

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (t_comInits == 0) return CO_E_NOTINITIALIZED;
  if (outer) return CLASS_E_NOAGGREGATION;
  if (clsid != CLSID_MMDeviceEnumerator) return REGDB_E_CLASSNOTREG;
  // The enumerator starts with one reference and a successful QueryInterface adds the caller's.
  // The Release then leaves exactly that one, or destroys the object when the interface was
  // refused.
  auto* enumerator = new DeviceEnumerator(CurrentBackend());
  HRESULT hr = enumerator->QueryInterface(iid, out);
  enumerator->Release();
  return hr;
}

}  // namespace coreaudio
