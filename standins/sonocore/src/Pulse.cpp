#include "Pulse.h"

#include "pulseclient/PulseClient.h"

#include <algorithm>
#include <deque>
#include <mutex>

namespace sonocore {
namespace {

constexpr int kStepMs = 10;
// A server that has not answered by then is taken as gone.
constexpr int kAnswerMs = 3000;
// What the server keeps queued for playback: the delay a listener hears on top of the clock's.
constexpr int kPlayQueueMs = 60;

// One stream on a connection of its own, driven through the asynchronous API: the server's thread
// fills or drains the queue, and nothing the clock or a close does ever waits on the server (the
// simple API blocks in reads and writes until the server moves, which is forever for a suspended
// device).
class PulseStream final : public PulseDevice {
 public:
  PulseStream(bool record, int rate) : m_record(record), m_rate(rate), m_limit(static_cast<size_t>(rate / 2)) {}
  ~PulseStream() override {
    pulseclient::Connection::Lock lock(m_connection);
    if (!m_stream) return;
    pa_stream_set_state_callback(m_stream, nullptr, nullptr);
    pa_stream_set_read_callback(m_stream, nullptr, nullptr);
    pa_stream_set_write_callback(m_stream, nullptr, nullptr);
    pa_stream_disconnect(m_stream);
    pa_stream_unref(m_stream);
  }

  bool Open(const std::string& device) {
    pulseclient::Connection::Lock lock(m_connection);
    return m_connection.ConnectLocked(kAnswerMs) && ConnectStreamLocked(device);
  }

  void Read(short* samples, int count) override {
    std::lock_guard<std::mutex> g(m_lock);
    const int have = std::min(count, static_cast<int>(m_queue.size()));
    std::copy_n(m_queue.begin(), have, samples);
    m_queue.erase(m_queue.begin(), m_queue.begin() + have);
    std::fill(samples + have, samples + count, short{0});
  }

  void Write(const short* samples, int count) override {
    pulseclient::Connection::Lock lock(m_connection);
    {
      std::lock_guard<std::mutex> g(m_lock);
      m_queue.insert(m_queue.end(), samples, samples + count);
      while (m_queue.size() > m_limit) m_queue.pop_front();
    }
    FeedLocked();
  }

 private:
  // Mainloop locked; waits, bounded, until the stream is ready.
  bool ConnectStreamLocked(const std::string& device) {
    const pa_sample_spec spec{PA_SAMPLE_S16LE, static_cast<uint32_t>(m_rate), 1};
    m_stream = pa_stream_new(m_connection.ContextLocked(), m_record ? "capture" : "playback", &spec, nullptr);
    if (!m_stream) return false;
    pa_stream_set_state_callback(
        m_stream, [](pa_stream*, void* self) { static_cast<PulseStream*>(self)->m_connection.Signal(); }, this);
    // Without limits the server picks about two seconds: captured sound would come in bursts and
    // played sound would lag that much.
    const uint32_t stepBytes = static_cast<uint32_t>(m_rate * kStepMs / 1000 * 2);
    pa_buffer_attr attr{};
    attr.maxlength = attr.prebuf = attr.minreq = attr.tlength = attr.fragsize = static_cast<uint32_t>(-1);
    const pa_stream_flags_t flags = PA_STREAM_ADJUST_LATENCY;
    const char* name = device.empty() ? nullptr : device.c_str();
    int connected;
    if (m_record) {
      attr.fragsize = stepBytes;
      pa_stream_set_read_callback(
          m_stream, [](pa_stream*, size_t, void* self) { static_cast<PulseStream*>(self)->TakeLocked(); }, this);
      connected = pa_stream_connect_record(m_stream, name, &attr, flags);
    } else {
      attr.tlength = stepBytes * (kPlayQueueMs / kStepMs);
      pa_stream_set_write_callback(
          m_stream, [](pa_stream*, size_t, void* self) { static_cast<PulseStream*>(self)->FeedLocked(); }, this);
      connected = pa_stream_connect_playback(m_stream, name, &attr, flags, nullptr, nullptr);
    }
    if (connected < 0) return false;
    pa_stream* stream = m_stream;
    m_connection.WaitLocked([stream] { return pa_stream_get_state(stream) != PA_STREAM_CREATING; }, kAnswerMs);
    return pa_stream_get_state(stream) == PA_STREAM_READY;
  }

  // Mainloop locked: moves what the server captured into the queue, dropping the oldest past the limit.
  void TakeLocked() {
    const void* data = nullptr;
    size_t bytes = 0;
    while (pa_stream_readable_size(m_stream) > 0 && pa_stream_peek(m_stream, &data, &bytes) == 0 && bytes > 0) {
      std::lock_guard<std::mutex> g(m_lock);
      const size_t count = bytes / sizeof(short);
      if (data) {
        const auto* s = static_cast<const short*>(data);
        m_queue.insert(m_queue.end(), s, s + count);
      } else {
        m_queue.insert(m_queue.end(), count, short{0});  // a hole in the recording
      }
      while (m_queue.size() > m_limit) m_queue.pop_front();
      pa_stream_drop(m_stream);
    }
  }

  // Mainloop locked: hands the server as much of the queue as it takes now.
  void FeedLocked() {
    if (!m_stream || pa_stream_get_state(m_stream) != PA_STREAM_READY) return;
    const size_t room = pa_stream_writable_size(m_stream) / sizeof(short);
    std::vector<short> block;
    {
      std::lock_guard<std::mutex> g(m_lock);
      const size_t n = std::min(room, m_queue.size());
      block.assign(m_queue.begin(), m_queue.begin() + static_cast<std::ptrdiff_t>(n));
      m_queue.erase(m_queue.begin(), m_queue.begin() + static_cast<std::ptrdiff_t>(n));
    }
    if (!block.empty()) pa_stream_write(m_stream, block.data(), block.size() * sizeof(short), nullptr, 0, PA_SEEK_RELATIVE);
  }

  const bool m_record;
  const int m_rate;
  const size_t m_limit;
  pulseclient::Connection m_connection{"Sonocore"};
  pa_stream* m_stream = nullptr;  // guarded by the mainloop lock
  std::mutex m_lock;
  std::deque<short> m_queue;  // guarded by m_lock
};

std::unique_ptr<PulseDevice> OpenStream(bool record, int rate, const std::string& device) {
  auto stream = std::make_unique<PulseStream>(record, rate);
  if (!stream->Open(device)) return nullptr;
  return stream;
}

}  // namespace

std::unique_ptr<PulseDevice> PulseDevice::OpenRecord(int rate, const std::string& device) {
  return OpenStream(true, rate, device);
}

std::unique_ptr<PulseDevice> PulseDevice::OpenPlay(int rate, const std::string& device) {
  return OpenStream(false, rate, device);
}

std::optional<PulseDeviceList> PulseDevice::ListDevices() {
  auto server = pulseclient::ListDevices("Sonocore");
  if (!server) return std::nullopt;
  // The multimedia library numbers the server's devices the same way: the default first, then the others
  // in the server's order, no monitor among the recording devices.
  auto defaultFirst = [](std::vector<std::string>& out, const std::string& name, const std::string& def) {
    out.insert(name == def ? out.begin() : out.end(), name);
  };
  PulseDeviceList list;
  for (const auto& sink : server->sinks) defaultFirst(list.sinks, sink.name, server->defaultSink);
  std::vector<std::string> monitors;
  for (const auto& source : server->sources)
    defaultFirst(source.isMonitor ? monitors : list.sources, source.name, server->defaultSource);
  list.sources.insert(list.sources.end(), monitors.begin(), monitors.end());
  return list;
}

}  // namespace sonocore
