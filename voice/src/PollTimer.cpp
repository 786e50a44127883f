#include "PollTimer.h"

#include <algorithm>
#include <vector>

namespace {
struct Registry {
  std::mutex lock;
  std::vector<PollTimer*> timers;  // guarded by lock
  bool manual = false;
};
// Never destroyed: the library's control objects live until unload and stop their timers in their
// destructors, which may run after this file's own statics are gone.
Registry& TheRegistry() {
  static auto* registry = new Registry;
  return *registry;
}
}  // namespace

std::recursive_mutex& ControlsLock() {
  static std::recursive_mutex lock;
  return lock;
}

void PollTimer::Start(int milliseconds, std::function<void()> onTimer) {
  Stop();
  m_onTimer = std::move(onTimer);
  m_active = true;
  {
    std::lock_guard<std::mutex> g(TheRegistry().lock);
    TheRegistry().timers.push_back(this);
    if (TheRegistry().manual) return;
  }
  m_stop = false;
  m_thread = std::thread([this, milliseconds] {
    std::unique_lock<std::mutex> g(m_lock);
    while (!m_wake.wait_for(g, std::chrono::milliseconds(milliseconds), [this] { return m_stop; })) {
      g.unlock();
      // Stop may be waiting for this thread while holding the controls lock: never block on it.
      for (;;) {
        std::unique_lock<std::recursive_mutex> c(ControlsLock(), std::try_to_lock);
        if (c.owns_lock()) {
          if (m_onTimer) m_onTimer();
          break;
        }
        std::lock_guard<std::mutex> s(m_lock);
        if (m_stop) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      g.lock();
    }
  });
}

void PollTimer::Stop() {
  {
    std::lock_guard<std::mutex> g(TheRegistry().lock);
    auto& timers = TheRegistry().timers;
    timers.erase(std::remove(timers.begin(), timers.end(), this), timers.end());
  }
  if (m_thread.joinable()) {
    {
      std::lock_guard<std::mutex> g(m_lock);
      m_stop = true;
    }
    m_wake.notify_all();
    // A poll may be the caller (a handler closing the control): never join oneself.
    if (m_thread.get_id() == std::this_thread::get_id())
      m_thread.detach();
    else
      m_thread.join();
  }
  m_active = false;
}

void PollTimer::FireForTesting() {
  std::lock_guard<std::recursive_mutex> c(ControlsLock());
  if (m_active && m_onTimer) m_onTimer();
}

void SetManualPollForTesting(bool manual) {
  std::lock_guard<std::mutex> g(TheRegistry().lock);
  TheRegistry().manual = manual;
}

void PollAllForTesting() {
  std::vector<PollTimer*> timers;
  {
    std::lock_guard<std::mutex> g(TheRegistry().lock);
    timers = TheRegistry().timers;
  }
  for (PollTimer* t : timers) t->FireForTesting();
}
