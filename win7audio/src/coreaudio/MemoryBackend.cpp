/*
 * Answers the audio layer's device calls from plain members, so that a test can script results and
 * read back what was done. The backend hands out one default endpoint per direction; an endpoint
 * opens streams, and Play pushes sound into the packet queue of every started one. A stream has no
 * lock of its own: its flag and its place in the endpoint's list are covered by the endpoint's
 * mutex. Volume and mute change under that mutex and are announced through Changed once it is
 * released.
 */
#include "MemoryBackend.h"

#include <algorithm>

namespace coreaudio {

// ------------------------------------------------------------------ level

MemoryLevel::MemoryLevel(UINT channels, float minDb, float maxDb, float stepDb)
    : m_channels(channels), m_min(minDb), m_max(maxDb), m_step(stepDb), m_levels(channels, minDb) {}

// The count is written even when the scripted result is a failure. It may differ from the number
// of levels held, so the other calls check a channel against m_levels.
HRESULT MemoryLevel::ChannelCount(UINT* count) {
  std::lock_guard lock(m_mutex);
  *count = m_channels;
  return m_countResult;
}

HRESULT MemoryLevel::Range(UINT channel, float* minDb, float* maxDb, float* stepDb) {
  std::lock_guard lock(m_mutex);
  if (m_rangeResult != S_OK) return m_rangeResult;
  if (channel >= m_levels.size()) return E_INVALIDARG;
  *minDb = m_min;
  *maxDb = m_max;
  *stepDb = m_step;
  return S_OK;
}

HRESULT MemoryLevel::Level(UINT channel, float* db) {
  std::lock_guard lock(m_mutex);
  if (m_levelResult != S_OK) return m_levelResult;
  if (channel >= m_levels.size()) return E_INVALIDARG;
  *db = m_levels[channel];
  return S_OK;
}

HRESULT MemoryLevel::SetLevel(UINT channel, float db) {
  std::lock_guard lock(m_mutex);
  if (m_levelResult != S_OK) return m_levelResult;
  if (channel >= m_levels.size()) return E_INVALIDARG;
  // Out of range is refused, not clamped: with a range of 0 to 30 dB, 31 gives E_INVALIDARG and
  // the old level stays.
  if (db < m_min || db > m_max) return E_INVALIDARG;
  m_levels[channel] = db;
  return S_OK;
}

float MemoryLevel::LevelOf(UINT channel) {
  std::lock_guard lock(m_mutex);
  return channel < m_levels.size() ? m_levels[channel] : 0.0f;
}

void MemoryLevel::SetChannelCountResult(HRESULT hr, UINT count) {
  std::lock_guard lock(m_mutex);
  m_countResult = hr;
  // m_levels keeps its size: after a count of 0 on a two-channel level, ChannelCount reports 0
  // while Level(1) still answers.
  m_channels = count;
}

void MemoryLevel::SetRangeResult(HRESULT hr) {
  std::lock_guard lock(m_mutex);
  m_rangeResult = hr;
}

void MemoryLevel::SetLevelResult(HRESULT hr) {
  std::lock_guard lock(m_mutex);
  m_levelResult = hr;
}

// --------------------------------------------------------------- endpoint

class MemoryEndpoint::Stream final : public StreamModel {
 public:
  Stream(MemoryEndpoint* owner, std::shared_ptr<PacketQueue> queue) : m_owner(owner), m_queue(std::move(queue)) {}
  // Takes the endpoint's mutex, so code that holds it must not destroy a stream. Play walks the
  // list under the same mutex and so finds no stream that has already been removed.
  ~Stream() override {
    std::lock_guard lock(m_owner->m_mutex);
    std::erase(m_owner->m_streams, this);
  }
  HRESULT Start() override {
    std::lock_guard lock(m_owner->m_mutex);
    m_started = true;
    return S_OK;
  }
  HRESULT Stop() override {
    std::lock_guard lock(m_owner->m_mutex);
    m_started = false;
    return S_OK;
  }

  // Both run under the owner's lock.
  bool Started() const { return m_started; }
  PacketQueue& Queue() { return *m_queue; }

 private:
  MemoryEndpoint* const m_owner;  // outlives the stream: the client holds the endpoint
  const std::shared_ptr<PacketQueue> m_queue;
  bool m_started = false;
};

MemoryEndpoint::MemoryEndpoint(EDataFlow flow, std::u16string id)
    : DeviceModel(flow, std::move(id)), m_format(FloatFormat(48000, 2)) {}

WAVEFORMATEXTENSIBLE MemoryEndpoint::FloatFormat(DWORD rate, WORD channels) {
  WAVEFORMATEXTENSIBLE f{};
  f.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
  f.Format.nChannels = channels;
  f.Format.nSamplesPerSec = rate;
  f.Format.wBitsPerSample = 32;
  // At 48000 Hz stereo a frame is 2 * 4 = 8 bytes and a second 384000. The 22 in cbSize is the
  // 40-byte extensible header less the 18-byte basic one.
  f.Format.nBlockAlign = static_cast<WORD>(channels * 4);
  f.Format.nAvgBytesPerSec = rate * f.Format.nBlockAlign;
  f.Format.cbSize = 22;
  f.Samples.wValidBitsPerSample = 32;
  f.dwChannelMask = channels == 2 ? 3 : 4;
  f.SubFormat = KSDATAFORMAT_SUBTYPE_IEEE_FLOAT;
  return f;
}

// A plain header: cbSize, channel mask and sub-format stay zero. 44100 Hz, stereo, 16 bits gives
// 4-byte frames and 176400 bytes per second.
WAVEFORMATEXTENSIBLE MemoryEndpoint::PcmFormat(DWORD rate, WORD channels, WORD bits) {
  WAVEFORMATEXTENSIBLE f{};
  f.Format.wFormatTag = WAVE_FORMAT_PCM;
  f.Format.nChannels = channels;
  f.Format.nSamplesPerSec = rate;
  f.Format.wBitsPerSample = bits;
  f.Format.nBlockAlign = static_cast<WORD>(channels * bits / 8);
  f.Format.nAvgBytesPerSec = rate * f.Format.nBlockAlign;
  return f;
}

void MemoryEndpoint::SetFault(const std::string& call, HRESULT hr) {
  std::lock_guard lock(m_mutex);
  if (hr == S_OK)
    m_faults.erase(call);
  else
    m_faults[call] = hr;
}

void MemoryEndpoint::SetMixFormat(const WAVEFORMATEXTENSIBLE& format) {
  std::lock_guard lock(m_mutex);
  m_format = format;
}

void MemoryEndpoint::SetTopology(TopologyGraph graph) {
  std::lock_guard lock(m_mutex);
  m_topology = std::move(graph);
}

VolumeState MemoryEndpoint::StateLocked() const {
  VolumeState s;
  s.master = m_volume;
  s.muted = m_muted;
  s.channels.assign(std::max<WORD>(1, m_format.Format.nChannels), m_volume);
  return s;
}

// Takes the level as given, without the range and no-change checks of SetMasterVolume, so Changed
// is called even when nothing differs.
void MemoryEndpoint::SetVolumeExternally(float level, BOOL mute) {
  VolumeState s;
  {
    std::lock_guard lock(m_mutex);
    m_volume = level;
    m_muted = mute;
    s = StateLocked();
  }
  // m_mutex is not recursive. Changed gets a copy taken under the lock and runs after its release,
  // so that code it reaches can query this endpoint.
  Changed(s, GUID_NULL);
}

int MemoryEndpoint::Play(const void* data, UINT32 frames, DWORD flags) {
  std::lock_guard lock(m_mutex);
  int taken = 0;
  for (Stream* stream : m_streams) {
    // A stream that is not started misses this sound for good; nothing is kept for a later Start.
    if (!stream->Started()) continue;
    stream->Queue().Push(data, frames, flags);
    ++taken;
  }
  return taken;
}

int MemoryEndpoint::StartedStreams() {
  std::lock_guard lock(m_mutex);
  return static_cast<int>(std::count_if(m_streams.begin(), m_streams.end(), [](Stream* s) { return s->Started(); }));
}

UINT32 MemoryEndpoint::PendingFrames() {
  std::lock_guard lock(m_mutex);
  UINT32 frames = 0;
  for (Stream* stream : m_streams) frames += stream->Queue().QueuedFrames();
  return frames;
}

float MemoryEndpoint::Volume() {
  std::lock_guard lock(m_mutex);
  return m_volume;
}

BOOL MemoryEndpoint::Muted() {
  std::lock_guard lock(m_mutex);
  return m_muted;
}

HRESULT MemoryEndpoint::Fault(const char* call) {
  std::lock_guard lock(m_mutex);
  auto it = m_faults.find(call);
  return it == m_faults.end() ? S_OK : it->second;
}

HRESULT MemoryEndpoint::GetVolume(VolumeState* state) {
  std::lock_guard lock(m_mutex);
  *state = StateLocked();
  return S_OK;
}

HRESULT MemoryEndpoint::SetMasterVolume(float level, const GUID& context) {
  VolumeState s;
  {
    std::lock_guard lock(m_mutex);
    // Written as a negated range test so that NaN is refused too.
    if (!(level >= 0.0f && level <= 1.0f)) return E_INVALIDARG;
    // Setting the present level succeeds without a notification, so the caller's context is not
    // reported either.
    if (m_volume == level) return S_OK;
    m_volume = level;
    s = StateLocked();
  }
  Changed(s, context);
  return S_OK;
}

HRESULT MemoryEndpoint::SetMute(BOOL mute, const GUID& context) {
  VolumeState s;
  {
    std::lock_guard lock(m_mutex);
    if (m_muted == mute) return S_OK;
    m_muted = mute;
    s = StateLocked();
  }
  Changed(s, context);
  return S_OK;
}

TopologyGraph MemoryEndpoint::Topology() {
  std::lock_guard lock(m_mutex);
  return m_topology;
}

HRESULT MemoryEndpoint::MixFormat(WAVEFORMATEXTENSIBLE* format) {
  std::lock_guard lock(m_mutex);
  *format = m_format;
  return S_OK;
}

HRESULT MemoryEndpoint::OpenStream(const StreamRequest& request, std::unique_ptr<StreamModel>* stream) {
  // Declared before the lock: should push_back throw, the mutex is released before the stream's
  // destructor asks for it.
  auto s = std::make_unique<Stream>(this, request.queue);
  std::lock_guard lock(m_mutex);
  m_streams.push_back(s.get());
  *stream = std::move(s);
  return S_OK;
}

// ---------------------------------------------------------------- backend

std::shared_ptr<MemoryEndpoint> MemoryBackend::AddEndpoint(EDataFlow flow, const std::u16string& id) {
  auto endpoint = std::make_shared<MemoryEndpoint>(flow, id);
  std::lock_guard lock(m_mutex);
  // Any flow but eRender uses the capture slot. An endpoint that finds its slot taken is owned by
  // the returned pointer alone until SetDefault installs it.
  auto& slot = flow == eRender ? m_render : m_capture;
  if (!slot) slot = endpoint;
  return endpoint;
}

void MemoryBackend::SetDefault(EDataFlow flow, std::shared_ptr<MemoryEndpoint> endpoint) {
  std::lock_guard lock(m_mutex);
  (flow == eRender ? m_render : m_capture) = std::move(endpoint);
}

void MemoryBackend::SetUnreachable(HRESULT hr) {
  std::lock_guard lock(m_mutex);
  m_unreachable = hr;
}

HRESULT MemoryBackend::DefaultDevice(EDataFlow flow, std::shared_ptr<DeviceModel>* device) {
  std::lock_guard lock(m_mutex);
  // Checked before the slots, which stay as they are: S_OK brings the earlier defaults back.
  if (m_unreachable != S_OK) return m_unreachable;
  auto& slot = flow == eRender ? m_render : m_capture;
  if (!slot) return E_NOTFOUND;
  *device = slot;
  return S_OK;
}

}  // namespace coreaudio
