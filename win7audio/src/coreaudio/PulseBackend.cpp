/*
 * Carries the audio layer's device calls to a PulseAudio server over one shared connection and its
 * threaded mainloop. The backend looks up the default device and returns a model of it; the model
 * reads and writes the volume and opens record streams, whose packets the mainloop thread pushes
 * into the client's queue. Methods named Locked need the mainloop lock, which other threads take
 * through Lock. The boost is kept on this side: it is multiplied into the source volume on writing
 * and divided out on reading. Change events lead to a fresh query, whose answer goes to each model
 * of the device.
 */
#include "PulseBackend.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <type_traits>

#include <pulse/pulseaudio.h>

#include "pulseclient/PulseClient.h"

namespace coreaudio {

namespace {

constexpr int kConnectMs = 3000;
constexpr int kOperationMs = 3000;
// The boost part: the source volume above 100 %, in whole 3 dB steps.
constexpr float kBoostMinDb = 0.0f;
constexpr float kBoostMaxDb = 12.0f;
constexpr float kBoostStepDb = 3.0f;
// "Microphone boost", as Chinese systems name the part.
const std::u16string kBoostPartName = u"\u9EA6\u514B\u98CE\u52A0\u5F3A";

using EndpointInfo = pulseclient::DeviceInfo;

// Wakes threads waiting on the mainloop. The 0 means that the callback does not wait for them to
// take note, so it can return at once.
void SignalMainloop(pa_threaded_mainloop* m) { pa_threaded_mainloop_signal(m, 0); }

// Carries a stream operation's outcome from the mainloop thread to the waiting caller. ok starts
// false, so an operation that never reports counts as failed.
struct SuccessRequest {
  pa_threaded_mainloop* mainloop;
  bool ok = false;
};

void OnStreamSuccess(pa_stream*, int success, void* userdata) {
  auto* req = static_cast<SuccessRequest*>(userdata);
  req->ok = success != 0;
  SignalMainloop(req->mainloop);
}

WAVEFORMATEXTENSIBLE FloatMixFormat(const pa_sample_spec& spec) {
  WAVEFORMATEXTENSIBLE f{};
  f.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
  f.Format.nChannels = spec.channels;
  f.Format.nSamplesPerSec = spec.rate;
  f.Format.wBitsPerSample = 32;
  f.Format.nBlockAlign = static_cast<WORD>(spec.channels * 4);
  f.Format.nAvgBytesPerSec = spec.rate * f.Format.nBlockAlign;
  f.Format.cbSize = 22;
  f.Samples.wValidBitsPerSample = 32;
  f.dwChannelMask = spec.channels == 1 ? 0x4 : spec.channels == 2 ? 0x3 : 0;
  f.SubFormat = KSDATAFORMAT_SUBTYPE_IEEE_FLOAT;
  return f;
}

}  // namespace

// ----------------------------------------------------------------- lock

PulseBackend::Lock::Lock(pa_threaded_mainloop* m) : m_mainloop(m) { pa_threaded_mainloop_lock(m_mainloop); }
// Lock holds the mainloop lock for its scope. Callbacks already run with that lock held and must
// not use this class: PulseAudio forbids taking the lock on the mainloop thread.
PulseBackend::Lock::~Lock() { pa_threaded_mainloop_unlock(m_mainloop); }

// ---------------------------------------------------------------- stream

class PulseStream final : public StreamModel {
 public:
  PulseStream(std::shared_ptr<PulseBackend> backend, std::shared_ptr<PacketQueue> queue, UINT32 blockAlign)
      : m_backend(std::move(backend)), m_queue(std::move(queue)), m_blockAlign(blockAlign) {}

  ~PulseStream() override {
    PulseBackend::Lock lock(m_backend->Mainloop());
    if (!m_stream) return;
    // The read callback holds a raw pointer to this object, so the callbacks are cleared before
    // the stream is let go. The lock keeps the mainloop thread out of OnRead meanwhile.
    pa_stream_set_read_callback(m_stream, nullptr, nullptr);
    pa_stream_set_state_callback(m_stream, nullptr, nullptr);
    pa_stream_disconnect(m_stream);
    pa_stream_unref(m_stream);
  }

  HRESULT OpenLocked(const std::string& source, const pa_sample_spec& deviceSpec, const pa_channel_map& map) {
    pa_context* context = m_backend->ContextLocked();
    if (!context) return AUDCLNT_E_SERVICE_NOT_RUNNING;
    // Asks for 32-bit float at the device's own rate and channel count, the same format that
    // MixFormat reports; the server converts the samples if the device uses another type.
    pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, deviceSpec.rate, deviceSpec.channels};
    m_stream = pa_stream_new(context, "Corvad capture", &spec, pa_channel_map_valid(&map) ? &map : nullptr);
    if (!m_stream) return E_FAIL;
    pa_stream_set_state_callback(
        m_stream, [](pa_stream*, void* m) { SignalMainloop(static_cast<pa_threaded_mainloop*>(m)); },
        m_backend->Mainloop());
    pa_stream_set_read_callback(m_stream, &PulseStream::OnRead, this);
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<uint32_t>(-1);
    // At 48000 Hz stereo float, 10 ms is 480 frames of 8 bytes, or 3840 bytes.
    attr.fragsize = static_cast<uint32_t>(pa_usec_to_bytes(10000, &spec));  // 10 ms packets
    // Corked means that nothing is recorded until Start. DONT_MOVE ties the stream to this source,
    // so the server does not shift it to another device while the client believes it records this
    // one.
    auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
    if (pa_stream_connect_record(m_stream, source.c_str(), &attr, flags) < 0) return E_FAIL;
    pa_stream* stream = m_stream;
    // The connection is made asynchronously; the state callback above wakes this wait. Leaving
    // CREATING can also mean failure, hence the separate test for READY. On an error return
    // m_stream stays set and the destructor disposes of it.
    bool settled = m_backend->WaitLocked([stream] { return pa_stream_get_state(stream) != PA_STREAM_CREATING; },
                                         kOperationMs);
    if (!settled || pa_stream_get_state(stream) != PA_STREAM_READY) return AUDCLNT_E_DEVICE_INVALIDATED;
    return S_OK;
  }

  HRESULT Start() override { return Cork(false); }
  HRESULT Stop() override { return Cork(true); }

 private:
  HRESULT Cork(bool cork) {
    PulseBackend::Lock lock(m_backend->Mainloop());
    if (!m_stream || pa_stream_get_state(m_stream) != PA_STREAM_READY) return AUDCLNT_E_DEVICE_INVALIDATED;
    SuccessRequest req{m_backend->Mainloop(), false};
    // Two things can go wrong: the operation does not finish, or it finishes and the server
    // reports a refusal through req.ok.
    if (!m_backend->FinishLocked(pa_stream_cork(m_stream, cork ? 1 : 0, OnStreamSuccess, &req)) || !req.ok)
      return E_FAIL;
    return S_OK;
  }

  // Mainloop thread, locked.
  static void OnRead(pa_stream* s, size_t, void* userdata) {
    auto* self = static_cast<PulseStream*>(userdata);
    while (pa_stream_readable_size(s) > 0) {
      const void* data = nullptr;
      size_t bytes = 0;
      // Zero bytes means an empty buffer, with nothing to drop. Null data with a byte count is a
      // hole, which has to be dropped like a real packet or the loop would meet it again.
      if (pa_stream_peek(s, &data, &bytes) < 0 || bytes == 0) break;
      // A hole (no data) is a stretch the server did not record: silence.
      auto frames = static_cast<UINT32>(bytes / self->m_blockAlign);
      self->m_queue->Push(data, frames, data ? 0 : AUDCLNT_BUFFERFLAGS_SILENT);
      pa_stream_drop(s);
    }
  }

  const std::shared_ptr<PulseBackend> m_backend;
  const std::shared_ptr<PacketQueue> m_queue;
  const UINT32 m_blockAlign;
  pa_stream* m_stream = nullptr;  // mainloop lock
};

// ---------------------------------------------------------------- device

class PulseDevice final : public DeviceModel {
 public:
  // StateFrom runs while members are still being set up and reads m_backend and m_name through
  // BoostDb, so m_last must stay declared after both.
  PulseDevice(std::shared_ptr<PulseBackend> backend, EDataFlow flow, const EndpointInfo& info)
      : DeviceModel(flow, std::u16string(info.name.begin(), info.name.end())),
        m_backend(std::move(backend)),
        m_name(info.name),
        m_index(info.index),
        m_spec(info.spec),
        m_map(info.map),
        m_monitor(info.monitorSource),
        m_last(StateFrom(info)) {}

  ~PulseDevice() override { m_backend->ForgetDevice(this); }

  bool IsSource() const { return Flow() == eCapture; }
  uint32_t Index() const { return m_index; }

  HRESULT GetVolume(VolumeState* state) override {
    PulseBackend::Lock lock(m_backend->Mainloop());
    EndpointInfo info;
    HRESULT hr = QueryLocked(&info);
    if (SUCCEEDED(hr)) *state = StateFrom(info);
    return hr;
  }

  HRESULT SetMasterVolume(float level, const GUID& context) override {
    if (!(level >= 0.0f && level <= 1.0f)) return E_INVALIDARG;
    PulseBackend::Lock lock(m_backend->Mainloop());
    // The current volumes are fetched first because WriteVolumeLocked scales them to keep their
    // balance.
    EndpointInfo info;
    HRESULT hr = QueryLocked(&info);
    if (FAILED(hr)) return hr;
    // PA_VOLUME_NORM is 65536, so a level of 0.5 gives a base of 32768, before any boost.
    auto base = static_cast<pa_volume_t>(std::lround(double(level) * PA_VOLUME_NORM));
    // Noted before the write, so that the change event finds the context whenever it arrives.
    NoteContext(context);
    return WriteVolumeLocked(info, base, BoostDb());
  }

  HRESULT SetMute(BOOL mute, const GUID& context) override {
    PulseBackend::Lock lock(m_backend->Mainloop());
    if (!m_backend->ReadyLocked()) return AUDCLNT_E_SERVICE_NOT_RUNNING;
    NoteContext(context);
    return m_backend->Server().SetMuteLocked(IsSource(), m_name, mute != FALSE) ? S_OK : AUDCLNT_E_DEVICE_INVALIDATED;
  }

  TopologyGraph Topology() override;

  HRESULT MixFormat(WAVEFORMATEXTENSIBLE* format) override {
    *format = FloatMixFormat(m_spec);
    return S_OK;
  }

  HRESULT OpenStream(const StreamRequest& request, std::unique_ptr<StreamModel>* stream) override {
    const std::string& source = request.loopback ? m_monitor : m_name;
    // A loopback request needs the name of a monitor source; a device without one cannot be
    // recorded this way.
    if (source.empty()) return AUDCLNT_E_WRONG_ENDPOINT_TYPE;
    auto s = std::make_unique<PulseStream>(m_backend, request.queue, request.format.Format.nBlockAlign);
    {
      PulseBackend::Lock lock(m_backend->Mainloop());
      if (!m_backend->ReadyLocked()) return AUDCLNT_E_SERVICE_NOT_RUNNING;
      HRESULT hr = s->OpenLocked(source, m_spec, m_map);
      if (FAILED(hr)) return hr;
    }
    *stream = std::move(s);
    return S_OK;
  }

  // The boost, for the boost part.
  float BoostDb() { return IsSource() ? m_backend->BoostDb(m_name) : 0.0f; }
  UINT Channels() const { return m_spec.channels; }

  // Changes the boost while keeping the level that the user sees. With the master at 50 % and the
  // boost going from 0 to 6 dB, base is 32768 and the 6 dB factor about 1.26 on PulseAudio's cubic
  // scale, so the server gets about 63 %. Reading divides by the same factor and finds 50 % again.
  HRESULT SetBoostDb(float db) {
    PulseBackend::Lock lock(m_backend->Mainloop());
    EndpointInfo info;
    HRESULT hr = QueryLocked(&info);
    if (FAILED(hr)) return hr;
    float old = BoostDb();
    pa_volume_t base = BaseOf(pa_cvolume_max(&info.volume), old);
    // Stored before the write because StateFrom must decode the new server volume with the new
    // boost; a failed write puts the old value back.
    m_backend->SetBoostDb(m_name, db);
    hr = WriteVolumeLocked(info, base, db);
    if (FAILED(hr)) m_backend->SetBoostDb(m_name, old);
    return hr;
  }

  // A change event from the server (mainloop thread, locked).
  void OnInfoLocked(const EndpointInfo& info) {
    VolumeState state = StateFrom(info);
    GUID context = GUID_NULL;
    {
      std::lock_guard lock(m_mutex);
      // Drops events that change nothing visible here, such as a boost change that leaves the
      // levels as they were.
      if (state.master == m_last.master && state.muted == m_last.muted && state.channels == m_last.channels) return;
      m_last = state;
      // The context is used up by one notification; later changes carry GUID_NULL until a setter
      // notes another.
      context = m_pendingContext;
      m_pendingContext = GUID_NULL;
    }
    // Outside m_mutex, so that code reached from here can call a setter, which locks it in
    // NoteContext.
    Changed(state, context);
  }

 private:
  static pa_volume_t BaseOf(pa_volume_t v, float boostDb) {
    return boostDb > 0.0f ? pa_sw_volume_divide(v, pa_sw_volume_from_dB(boostDb)) : v;
  }

  VolumeState StateFrom(const EndpointInfo& info) {
    VolumeState s;
    float boost = BoostDb();
    auto scalar = [boost](pa_volume_t v) {
      // Capped because the server volume may exceed 100 % even after the boost is taken out, while
      // the scalar level ends at 1.0.
      return std::min(1.0f, static_cast<float>(BaseOf(v, boost)) / static_cast<float>(PA_VOLUME_NORM));
    };
    s.master = scalar(pa_cvolume_max(&info.volume));
    s.muted = info.mute ? TRUE : FALSE;
    for (unsigned i = 0; i < info.volume.channels; ++i) s.channels.push_back(scalar(info.volume.values[i]));
    return s;
  }

  HRESULT QueryLocked(EndpointInfo* info) {
    if (!m_backend->ReadyLocked()) return AUDCLNT_E_SERVICE_NOT_RUNNING;
    return m_backend->Server().QueryLocked(IsSource(), m_name, info) ? S_OK : AUDCLNT_E_DEVICE_INVALIDATED;
  }

  // Sets the volume to base (the master at 100 % is PA_VOLUME_NORM) times the
  // boost, keeping the balance between channels.
  HRESULT WriteVolumeLocked(const EndpointInfo& info, pa_volume_t base, float boostDb) {
    // The loudest channel becomes target and the others follow in proportion: 65536 and 32768 with
    // a target of 32768 become 32768 and 16384. When all channels are at zero there is no
    // proportion left to keep, so they are all set to target.
    pa_volume_t target = boostDb > 0.0f ? pa_sw_volume_multiply(base, pa_sw_volume_from_dB(boostDb)) : base;
    pa_cvolume volume = info.volume;
    if (pa_cvolume_max(&volume) > PA_VOLUME_MUTED)
      pa_cvolume_scale(&volume, target);
    else
      pa_cvolume_set(&volume, info.volume.channels ? info.volume.channels : m_spec.channels, target);
    return m_backend->Server().SetVolumeLocked(IsSource(), m_name, volume) ? S_OK : AUDCLNT_E_DEVICE_INVALIDATED;
  }

  void NoteContext(const GUID& context) {
    std::lock_guard lock(m_mutex);
    m_pendingContext = context;
  }

  const std::shared_ptr<PulseBackend> m_backend;
  const std::string m_name;
  const uint32_t m_index;
  const pa_sample_spec m_spec;
  const pa_channel_map m_map;
  const std::string m_monitor;
  std::mutex m_mutex;  // guards the two fields below
  VolumeState m_last;  // as last notified
  GUID m_pendingContext = GUID_NULL;  // of our own last change, for its notification
};

// Holds the device weakly, so a part that a client keeps does not keep the device alive; once it
// is gone, calls answer AUDCLNT_E_DEVICE_INVALIDATED.
class PulseBoost final : public LevelControl {
 public:
  explicit PulseBoost(std::weak_ptr<PulseDevice> device) : m_device(std::move(device)) {}

  HRESULT ChannelCount(UINT* count) override {
    auto d = m_device.lock();
    if (!d) return AUDCLNT_E_DEVICE_INVALIDATED;
    *count = d->Channels();
    return S_OK;
  }
  HRESULT Range(UINT channel, float* minDb, float* maxDb, float* stepDb) override {
    auto d = m_device.lock();
    if (!d) return AUDCLNT_E_DEVICE_INVALIDATED;
    if (channel >= d->Channels()) return E_INVALIDARG;
    *minDb = kBoostMinDb;
    *maxDb = kBoostMaxDb;
    *stepDb = kBoostStepDb;
    return S_OK;
  }
  HRESULT Level(UINT channel, float* db) override {
    auto d = m_device.lock();
    if (!d) return AUDCLNT_E_DEVICE_INVALIDATED;
    if (channel >= d->Channels()) return E_INVALIDARG;
    *db = d->BoostDb();
    return S_OK;
  }
  // One boost serves every channel of the source.
  HRESULT SetLevel(UINT channel, float db) override {
    auto d = m_device.lock();
    if (!d) return AUDCLNT_E_DEVICE_INVALIDATED;
    if (channel >= d->Channels() || !(db >= kBoostMinDb && db <= kBoostMaxDb)) return E_INVALIDARG;
    return d->SetBoostDb(db);
  }

 private:
  const std::weak_ptr<PulseDevice> m_device;
};

// A source gets a second part that controls the boost; a sink has the volume part alone.
// shared_from_this needs the device to be owned by a shared_ptr, as DefaultDevice arranges.
TopologyGraph PulseDevice::Topology() {
  if (!IsSource()) return ChainTopology({u"Volume"}, nullptr, u"");
  auto self = std::static_pointer_cast<PulseDevice>(shared_from_this());
  return ChainTopology({u"Volume", kBoostPartName}, std::make_shared<PulseBoost>(self), kBoostPartName);
}

// --------------------------------------------------------------- backend

std::shared_ptr<PulseBackend> PulseBackend::Instance() {
  // Held by shared_ptr because DefaultDevice calls shared_from_this. Models and streams share
  // ownership, so the backend lasts as long as the last of them.
  static std::shared_ptr<PulseBackend> instance = std::make_shared<PulseBackend>();
  return instance;
}

PulseBackend::PulseBackend()
    : m_connection("Corvad", [this](pa_context* context) {
        // Installed before the subscription is requested, so that no event arrives without a
        // handler. The handler captures nothing, as a C callback must, and gets the backend
        // through the last argument.
        pa_context_set_subscribe_callback(
            context,
            [](pa_context*, pa_subscription_event_type_t event, uint32_t index, void* self) {
              if ((event & PA_SUBSCRIPTION_EVENT_TYPE_MASK) != PA_SUBSCRIPTION_EVENT_CHANGE) return;
              static_cast<PulseBackend*>(self)->OnSubscriptionLocked(event & PA_SUBSCRIPTION_EVENT_FACILITY_MASK, index);
            },
            this);
        pa_operation* op = pa_context_subscribe(
            context, static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE),
            nullptr, nullptr);
        // Gives up our reference only; the request itself goes on.
        if (op) pa_operation_unref(op);
      }) {}

PulseBackend::~PulseBackend() = default;

namespace {

// The answer to a change event: the device's new state, passed to every model of it.
template <class PaInfo>
void OnChangedInfo(pa_context*, const PaInfo* i, int eol, void* self) {
  // PulseAudio calls once per device found and once more to end the list, or with a negative eol
  // on error; just the first kind carries data.
  if (eol != 0 || !i) return;
  EndpointInfo info;
  pulseclient::Fill(*i, &info);
  constexpr bool source = std::is_same_v<PaInfo, pa_source_info>;
  for (auto& d : static_cast<PulseBackend*>(self)->DevicesAt(source, info.index)) d->OnInfoLocked(info);
}

}  // namespace

void PulseBackend::OnSubscriptionLocked(unsigned facility, unsigned index) {
  bool source = facility == PA_SUBSCRIPTION_EVENT_SOURCE;
  if (!source && facility != PA_SUBSCRIPTION_EVENT_SINK) return;
  // Saves a round trip to the server for devices that no model here stands for. OnChangedInfo
  // looks the models up again, since they may be gone by the time the answer comes.
  if (DevicesAt(source, index).empty()) return;
  // The answer comes later on this thread; nothing waits for it.
  pa_context* context = m_connection.ContextLocked();
  pa_operation* op = source ? pa_context_get_source_info_by_index(context, index, OnChangedInfo<pa_source_info>, this)
                            : pa_context_get_sink_info_by_index(context, index, OnChangedInfo<pa_sink_info>, this);
  if (op) pa_operation_unref(op);
}

HRESULT PulseBackend::DefaultDevice(EDataFlow flow, std::shared_ptr<DeviceModel>* device) {
  // Trouble with the connection or the listing is reported as AUDCLNT_E_SERVICE_NOT_RUNNING; a
  // server that answers but has no usable default gives E_NOTFOUND.
  if (!m_connection.Started()) return AUDCLNT_E_SERVICE_NOT_RUNNING;
  Lock lock(Mainloop());
  if (!m_connection.ConnectLocked(kConnectMs)) return AUDCLNT_E_SERVICE_NOT_RUNNING;
  const auto server = m_connection.ListLocked();
  if (!server) return AUDCLNT_E_SERVICE_NOT_RUNNING;
  const std::string& name = flow == eRender ? server->defaultSink : server->defaultSource;
  if (name.empty()) return E_NOTFOUND;
  const auto& list = flow == eRender ? server->sinks : server->sources;
  const auto found = std::find_if(list.begin(), list.end(), [&](const EndpointInfo& d) { return d.name == name; });
  if (found == list.end()) return E_NOTFOUND;
  // A sink's monitor is no microphone.
  if (flow == eCapture && found->isMonitor) return E_NOTFOUND;

  // Each call makes a new model, so one device may have several. It is built before m_mutex is
  // taken because its constructor reads a source's boost through BoostDb, which locks the same
  // mutex.
  auto model = std::make_shared<PulseDevice>(shared_from_this(), flow, *found);
  {
    std::lock_guard guard(m_mutex);
    // The map holds weak pointers, so it does not keep a model alive; the raw pointer is the key
    // by which the model's destructor removes its entry.
    m_devices[model.get()] = model;
  }
  *device = std::move(model);
  return S_OK;
}

// A source whose boost was never set counts as 0 dB. The value is kept by source name, so models
// of one source share it and a later model finds it again.
float PulseBackend::BoostDb(const std::string& source) {
  std::lock_guard lock(m_mutex);
  auto it = m_boost.find(source);
  return it == m_boost.end() ? 0.0f : it->second;
}

void PulseBackend::SetBoostDb(const std::string& source, float db) {
  std::lock_guard lock(m_mutex);
  m_boost[source] = db;
}

// Matches on the kind as well as the index, because sinks and sources are numbered separately. The
// strong pointers keep the models alive while the caller notifies them.
std::vector<std::shared_ptr<PulseDevice>> PulseBackend::DevicesAt(bool source, uint32_t index) {
  std::vector<std::shared_ptr<PulseDevice>> found;
  std::lock_guard lock(m_mutex);
  for (auto& entry : m_devices)
    if (auto d = entry.second.lock(); d && d->IsSource() == source && d->Index() == index) found.push_back(d);
  return found;
}

void PulseBackend::ForgetDevice(PulseDevice* device) {
  std::lock_guard lock(m_mutex);
  m_devices.erase(device);
}

}  // namespace coreaudio
