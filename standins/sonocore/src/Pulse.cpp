#include "Pulse.h"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace sonocore {
namespace {

pa_simple* Connect(pa_stream_direction_t direction, int rate) {
  pa_sample_spec spec{PA_SAMPLE_S16LE, static_cast<uint32_t>(rate), 1};
  int error = 0;
  return pa_simple_new(nullptr, "Sonocore", direction, nullptr, direction == PA_STREAM_RECORD ? "capture" : "playback",
                       &spec, nullptr, nullptr, &error);
}

class PulseStream final : public PulseDevice {
 public:
  PulseStream(pa_simple* stream, bool record, int rate) : m_stream(stream), m_record(record), m_limit(rate / 2) {
    m_thread = std::thread([this] { m_record ? RecordLoop() : PlayLoop(); });
  }
  ~PulseStream() override {
    {
      std::lock_guard<std::mutex> g(m_lock);
      m_stop = true;
    }
    m_cv.notify_all();
    m_thread.join();
    pa_simple_free(m_stream);
  }
  void Read(short* samples, int count) override {
    std::lock_guard<std::mutex> g(m_lock);
    for (int i = 0; i < count; ++i) {
      samples[i] = m_queue.empty() ? 0 : m_queue.front();
      if (!m_queue.empty()) m_queue.pop_front();
    }
  }
  void Write(const short* samples, int count) override {
    {
      std::lock_guard<std::mutex> g(m_lock);
      m_queue.insert(m_queue.end(), samples, samples + count);
      while (static_cast<int>(m_queue.size()) > m_limit) m_queue.pop_front();
    }
    m_cv.notify_all();
  }

 private:
  void RecordLoop() {
    short block[160];
    for (;;) {
      {
        std::lock_guard<std::mutex> g(m_lock);
        if (m_stop) return;
      }
      int error = 0;
      if (pa_simple_read(m_stream, block, sizeof block, &error) < 0) return;
      std::lock_guard<std::mutex> g(m_lock);
      m_queue.insert(m_queue.end(), block, block + 160);
      while (static_cast<int>(m_queue.size()) > m_limit) m_queue.pop_front();
    }
  }
  void PlayLoop() {
    std::vector<short> block;
    for (;;) {
      {
        std::unique_lock<std::mutex> g(m_lock);
        m_cv.wait(g, [this] { return m_stop || !m_queue.empty(); });
        if (m_stop) return;
        block.assign(m_queue.begin(), m_queue.end());
        m_queue.clear();
      }
      int error = 0;
      if (pa_simple_write(m_stream, block.data(), block.size() * sizeof(short), &error) < 0) return;
    }
  }

  pa_simple* m_stream;
  bool m_record;
  int m_limit;
  std::mutex m_lock;
  std::condition_variable m_cv;
  std::deque<short> m_queue;  // guarded by m_lock
  bool m_stop = false;        // guarded by m_lock
  std::thread m_thread;
};

}  // namespace

std::unique_ptr<PulseDevice> PulseDevice::OpenRecord(int rate) {
  pa_simple* s = Connect(PA_STREAM_RECORD, rate);
  return s ? std::make_unique<PulseStream>(s, true, rate) : nullptr;
}

std::unique_ptr<PulseDevice> PulseDevice::OpenPlay(int rate) {
  pa_simple* s = Connect(PA_STREAM_PLAYBACK, rate);
  return s ? std::make_unique<PulseStream>(s, false, rate) : nullptr;
}

bool PulseDevice::ServerRuns() {
  static const bool runs = [] {
    // Only talk to a server that is already there: a bare connect could start one.
    const char* server = std::getenv("PULSE_SERVER");
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::string socket = std::string(runtime ? runtime : "/run/user/" + std::to_string(getuid())) + "/pulse/native";
    if (!server && access(socket.c_str(), F_OK) != 0) return false;
    pa_simple* s = Connect(PA_STREAM_PLAYBACK, 16000);
    if (s) pa_simple_free(s);
    return s != nullptr;
  }();
  return runs;
}

}  // namespace sonocore
