#include "PollTimer.h"

#include <algorithm>
#include <vector>

namespace {
struct Registry {
  std::mutex lock;
  std::vector<PollTimer*> timers;  // guarded by lock
  bool manual = false;
  bool active = false;  // guarded by lock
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
    SetPaused(!TheRegistry().active);
    if (TheRegistry().manual) return;
  }
  m_stop = false;
  m_thread = std::thread([this, milliseconds] {
    std::unique_lock<std::mutex> g(m_lock);
    for (;;) {
      m_wake.wait(g, [this] { return m_stop || !m_paused; });
      if (m_stop) return;
      // A pause within the period starts the period over once polls resume.
      if (m_wake.wait_for(g, std::chrono::milliseconds(milliseconds), [this] { return m_stop || m_paused; }))
        continue;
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

bool PollTimer::IsPolling() const {
  std::lock_guard<std::mutex> g(m_lock);
  return m_active && !m_paused;
}

void PollTimer::SetPaused(bool paused) {
  {
    std::lock_guard<std::mutex> g(m_lock);
    m_paused = paused;
  }
  m_wake.notify_all();
}

void SetPollsActive(bool active) {
  std::lock_guard<std::mutex> g(TheRegistry().lock);
  TheRegistry().active = active;
  for (PollTimer* t : TheRegistry().timers) t->SetPaused(!active);
}

int PollingTimersForTesting() {
  std::lock_guard<std::mutex> g(TheRegistry().lock);
  int n = 0;
  for (PollTimer* t : TheRegistry().timers) n += t->IsPolling() ? 1 : 0;
  return n;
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
