#include "Pulse.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/rtclock.h>
#include <pulse/stream.h>
#include <pulse/thread-mainloop.h>
#include <pulse/timeval.h>

#include <algorithm>
#include <deque>
#include <mutex>

namespace sonocore {
namespace {

constexpr int kStepMs = 10;
// A server that has not answered by then is taken as gone.
constexpr pa_usec_t kAnswerUsec = 3 * PA_USEC_PER_SEC;
// What the server keeps queued for playback: the delay a listener hears on top of the clock's.
constexpr int kPlayQueueMs = 60;

// One short-lived connection for a listing; it never starts a server (a bare connect could spawn one).
struct Query {
  PulseDeviceList list;
  int pending = 0;  // listings still running
  bool failed = false;
  bool timedOut = false;

  static void OnTimeout(pa_mainloop_api*, pa_time_event*, const timeval*, void* self) {
    static_cast<Query*>(self)->timedOut = true;
  }
  template <typename Info>
  static void Add(const Info* info, int eol, Query* q, std::vector<std::string>& into) {
    if (eol < 0) q->failed = true;
    if (eol != 0) {
      --q->pending;
      return;
    }
    if (info && info->name) into.push_back(info->name);
  }
  static void OnSink(pa_context*, const pa_sink_info* info, int eol, void* self) {
    auto* q = static_cast<Query*>(self);
    Add(info, eol, q, q->list.sinks);
  }
  static void OnSource(pa_context*, const pa_source_info* info, int eol, void* self) {
    auto* q = static_cast<Query*>(self);
    Add(info, eol, q, q->list.sources);
  }
};

std::optional<PulseDeviceList> AskServer() {
  pa_mainloop* loop = pa_mainloop_new();
  if (!loop) return std::nullopt;
  pa_mainloop_api* api = pa_mainloop_get_api(loop);
  pa_context* context = pa_context_new(api, "Sonocore");
  Query q;
  pa_time_event* timer = nullptr;
  bool ok = context && pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0;
  if (ok) timer = pa_context_rttime_new(context, pa_rtclock_now() + kAnswerUsec, Query::OnTimeout, &q);
  bool asked = false;
  while (ok && !q.timedOut && !q.failed) {
    const pa_context_state_t state = pa_context_get_state(context);
    if (!PA_CONTEXT_IS_GOOD(state)) {
      ok = false;
      break;
    }
    if (state == PA_CONTEXT_READY) {
      if (asked && q.pending == 0) break;
      if (!asked) {
        asked = true;
        q.pending = 2;
        pa_operation* sinks = pa_context_get_sink_info_list(context, Query::OnSink, &q);
        pa_operation* sources = pa_context_get_source_info_list(context, Query::OnSource, &q);
        if (sinks) pa_operation_unref(sinks);
        if (sources) pa_operation_unref(sources);
        if (!sinks || !sources) q.failed = true;
        continue;
      }
    }
    if (pa_mainloop_iterate(loop, 1, nullptr) < 0) ok = false;
  }
  ok = ok && !q.timedOut && !q.failed;
  if (timer) api->time_free(timer);
  if (context) {
    pa_context_disconnect(context);
    pa_context_unref(context);
  }
  pa_mainloop_free(loop);
  if (!ok) return std::nullopt;
  return q.list;
}

// One stream on a connection of its own, driven through the asynchronous API: the server's thread
// fills or drains the queue, and nothing the clock or a close does ever waits on the server (the
// simple API blocks in reads and writes until the server moves, which is forever for a suspended
// device).
class PulseStream final : public PulseDevice {
 public:
  PulseStream(bool record, int rate) : m_record(record), m_rate(rate), m_limit(static_cast<size_t>(rate / 2)) {}
  ~PulseStream() override {
    if (!m_loop) return;
    pa_threaded_mainloop_stop(m_loop);
    if (m_stream) {
      pa_stream_disconnect(m_stream);
      pa_stream_unref(m_stream);
    }
    if (m_context) {
      pa_context_disconnect(m_context);
      pa_context_unref(m_context);
    }
    pa_threaded_mainloop_free(m_loop);
  }

  bool Open(const std::string& device) {
    m_loop = pa_threaded_mainloop_new();
    if (!m_loop || pa_threaded_mainloop_start(m_loop) < 0) return false;
    pa_threaded_mainloop_lock(m_loop);
    const bool ok = OpenLocked(device);
    pa_threaded_mainloop_unlock(m_loop);
    return ok;
  }

  void Read(short* samples, int count) override {
    std::lock_guard<std::mutex> g(m_lock);
    const int have = std::min(count, static_cast<int>(m_queue.size()));
    std::copy_n(m_queue.begin(), have, samples);
    m_queue.erase(m_queue.begin(), m_queue.begin() + have);
    std::fill(samples + have, samples + count, short{0});
  }

  void Write(const short* samples, int count) override {
    pa_threaded_mainloop_lock(m_loop);
    {
      std::lock_guard<std::mutex> g(m_lock);
      m_queue.insert(m_queue.end(), samples, samples + count);
      while (m_queue.size() > m_limit) m_queue.pop_front();
    }
    FeedLocked();
    pa_threaded_mainloop_unlock(m_loop);
  }

 private:
  static void Signal(void* self) { pa_threaded_mainloop_signal(static_cast<PulseStream*>(self)->m_loop, 0); }
  static void OnTimeout(pa_mainloop_api*, pa_time_event*, const timeval*, void* self) {
    static_cast<PulseStream*>(self)->m_timedOut = true;
    Signal(self);
  }

  bool OpenLocked(const std::string& device) {
    m_context = pa_context_new(pa_threaded_mainloop_get_api(m_loop), "Sonocore");
    if (!m_context) return false;
    pa_context_set_state_callback(
        m_context, [](pa_context*, void* self) { Signal(self); }, this);
    if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return false;
    pa_time_event* timer = pa_context_rttime_new(m_context, pa_rtclock_now() + kAnswerUsec, OnTimeout, this);
    const bool ok = ConnectStreamLocked(device);
    if (timer) pa_threaded_mainloop_get_api(m_loop)->time_free(timer);
    return ok;
  }

  // Mainloop locked; waits, bounded by the open's timer, until the context and then the stream are ready.
  bool ConnectStreamLocked(const std::string& device) {
    for (;;) {
      const pa_context_state_t state = pa_context_get_state(m_context);
      if (state == PA_CONTEXT_READY) break;
      if (!PA_CONTEXT_IS_GOOD(state) || m_timedOut) return false;
      pa_threaded_mainloop_wait(m_loop);
    }
    const pa_sample_spec spec{PA_SAMPLE_S16LE, static_cast<uint32_t>(m_rate), 1};
    m_stream = pa_stream_new(m_context, m_record ? "capture" : "playback", &spec, nullptr);
    if (!m_stream) return false;
    pa_stream_set_state_callback(
        m_stream, [](pa_stream*, void* self) { Signal(self); }, this);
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
    for (;;) {
      const pa_stream_state_t state = pa_stream_get_state(m_stream);
      if (state == PA_STREAM_READY) return true;
      if (!PA_STREAM_IS_GOOD(state) || m_timedOut) return false;
      pa_threaded_mainloop_wait(m_loop);
    }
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
  pa_threaded_mainloop* m_loop = nullptr;
  pa_context* m_context = nullptr;  // the context and stream: guarded by the mainloop lock
  pa_stream* m_stream = nullptr;
  bool m_timedOut = false;  // guarded by the mainloop lock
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

std::optional<PulseDeviceList> PulseDevice::ListDevices() { return AskServer(); }

}  // namespace sonocore
