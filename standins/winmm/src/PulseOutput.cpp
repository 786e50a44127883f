#include "PulseOutput.h"

#include "pulseclient/PulseClient.h"

#include <algorithm>
#include <cstdio>
#include <functional>

namespace winmm {
namespace {

// The server keeps at most this much queued, so a stop is heard within it (its default is 2 s).
constexpr pa_usec_t kQueuedUsec = 100 * PA_USEC_PER_MSEC;
// Connecting, and any wait for the server to take more sound, gives up after this long.
constexpr int kStallMs = 5000;

pa_sample_format_t PulseSample(SampleFormat sample) {
  switch (sample) {
    case SampleFormat::U8:
      return PA_SAMPLE_U8;
    case SampleFormat::S16:
      return PA_SAMPLE_S16LE;
    case SampleFormat::S24:
      return PA_SAMPLE_S24LE;
    case SampleFormat::S32:
      return PA_SAMPLE_S32LE;
    case SampleFormat::Float32:
      return PA_SAMPLE_FLOAT32LE;
  }
  return PA_SAMPLE_INVALID;
}

// One playback stream on a connection of its own, driven through the asynchronous API so that every
// wait can be cancelled from another thread (the simple API blocks in writes until the server takes
// the sound, which can be seconds while a sink starts up).
class PulseOutput final : public SoundOutput {
 public:
  explicit PulseOutput(std::size_t frameBytes) : m_frameBytes(frameBytes) {}
  ~PulseOutput() override;

  bool Open(const pa_sample_spec& spec, const pa_channel_map& map);
  bool Write(const void* data, std::size_t frames) override;
  bool Drain() override;
  void Flush() override;
  void Cancel() override;

 private:
  using Locked = pulseclient::Connection::Lock;
  bool Healthy() const;
  // Mainloop locked. Waits until `done` holds; false when cancelled, broken or stalled first.
  bool WaitLocked(const std::function<bool()>& done);
  void Report(const char* what) const;

  const std::size_t m_frameBytes;
  pulseclient::Connection m_connection{"PlaySound"};
  pa_stream* m_stream = nullptr;  // guarded by the mainloop lock, like everything below
  bool m_cancelled = false;
};

PulseOutput::~PulseOutput() {
  Locked lock(m_connection);
  if (!m_stream) return;
  pa_stream_set_state_callback(m_stream, nullptr, nullptr);
  pa_stream_set_write_callback(m_stream, nullptr, nullptr);
  pa_stream_disconnect(m_stream);
  pa_stream_unref(m_stream);
}

bool PulseOutput::Open(const pa_sample_spec& spec, const pa_channel_map& map) {
  Locked lock(m_connection);
  // An alert must never start a sound server of its own: the connection never does.
  if (!m_connection.ConnectLocked(kStallMs)) {
    Report("cannot reach the sound server");
    return false;
  }
  m_stream = pa_stream_new(m_connection.ContextLocked(), "alert", &spec, &map);
  if (!m_stream) {
    Report("the sound server refused the format");
    return false;
  }
  const auto signal = [](pa_stream*, void* self) { static_cast<PulseOutput*>(self)->m_connection.Signal(); };
  pa_stream_set_state_callback(m_stream, signal, this);
  pa_stream_set_write_callback(
      m_stream, [](pa_stream*, std::size_t, void* self) { static_cast<PulseOutput*>(self)->m_connection.Signal(); }, this);
  pa_buffer_attr attr;
  attr.maxlength = static_cast<uint32_t>(-1);
  attr.tlength = static_cast<uint32_t>(pa_usec_to_bytes(kQueuedUsec, &spec));
  attr.prebuf = static_cast<uint32_t>(-1);
  attr.minreq = static_cast<uint32_t>(-1);
  attr.fragsize = static_cast<uint32_t>(-1);
  if (pa_stream_connect_playback(m_stream, nullptr, &attr, PA_STREAM_ADJUST_LATENCY, nullptr, nullptr) < 0 ||
      !WaitLocked([this] { return pa_stream_get_state(m_stream) == PA_STREAM_READY; })) {
    Report("the sound server refused the stream");
    return false;
  }
  return true;
}

bool PulseOutput::Write(const void* data, std::size_t frames) {
  Locked lock(m_connection);
  const auto* p = static_cast<const unsigned char*>(data);
  std::size_t left = frames * m_frameBytes;
  while (left > 0) {
    std::size_t room = 0;
    const bool ready = WaitLocked([&] {
      room = pa_stream_writable_size(m_stream);
      return room != static_cast<std::size_t>(-1) && room >= m_frameBytes;
    });
    if (m_cancelled) return true;
    // The server takes whole frames only.
    const std::size_t take = std::min(left, room - room % m_frameBytes);
    if (!ready || pa_stream_write(m_stream, p, take, nullptr, 0, PA_SEEK_RELATIVE) < 0) {
      Report("the sound server stopped taking the sound");
      return false;
    }
    p += take;
    left -= take;
  }
  return true;
}

bool PulseOutput::Drain() {
  Locked lock(m_connection);
  struct Wait {
    PulseOutput* self;
    bool done = false;
  } wait{this};
  pa_operation* op = pa_stream_drain(
      m_stream,
      [](pa_stream*, int, void* w) {
        auto* waiting = static_cast<Wait*>(w);
        waiting->done = true;
        waiting->self->m_connection.Signal();
      },
      &wait);
  if (!op) return false;
  const bool drained = WaitLocked([&] { return wait.done; });
  if (!drained) pa_operation_cancel(op);  // `wait` goes out of scope: no late callback
  pa_operation_unref(op);
  return drained || m_cancelled;
}

void PulseOutput::Flush() {
  Locked lock(m_connection);
  if (pa_operation* op = pa_stream_flush(m_stream, nullptr, nullptr)) pa_operation_unref(op);
}

void PulseOutput::Cancel() {
  Locked lock(m_connection);
  m_cancelled = true;
  m_connection.Signal();
}

bool PulseOutput::Healthy() const {
  pa_context* context = m_connection.ContextLocked();
  if (!context || !PA_CONTEXT_IS_GOOD(pa_context_get_state(context))) return false;
  return !m_stream || PA_STREAM_IS_GOOD(pa_stream_get_state(m_stream));
}

bool PulseOutput::WaitLocked(const std::function<bool()>& done) {
  m_connection.WaitLocked([&] { return done() || m_cancelled || !Healthy(); }, kStallMs);
  return done();
}

void PulseOutput::Report(const char* what) const {
  pa_context* context = m_connection.ContextLocked();
  std::fprintf(stderr, "PlaySound: %s: %s\n", what, context ? pa_strerror(pa_context_errno(context)) : "no connection");
}

}  // namespace

std::unique_ptr<SoundOutput> OpenPulseOutput(const WaveFormat& format) {
  const pa_sample_spec spec{PulseSample(format.sample), static_cast<uint32_t>(format.rate),
                            static_cast<uint8_t>(format.channels)};
  pa_channel_map map;
  if (!pa_sample_spec_valid(&spec) || !pa_channel_map_init_extend(&map, spec.channels, PA_CHANNEL_MAP_WAVEEX))
    return nullptr;
  auto output = std::make_unique<PulseOutput>(static_cast<std::size_t>(format.BytesPerFrame()));
  if (!output->Open(spec, map)) return nullptr;
  return output;
}

}  // namespace winmm
