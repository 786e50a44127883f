#pragma once
// The 500 ms polls of the microphone and speaker controls. The suite's timers need a message loop, which
// a host of this library may not run; a poll runs on a small thread of its own instead, always under
// ControlsLock(), which every control operation also takes, so polls never overlap control calls.

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

std::recursive_mutex& ControlsLock();

class PollTimer {
 public:
  PollTimer() = default;
  PollTimer(const PollTimer&) = delete;
  PollTimer& operator=(const PollTimer&) = delete;
  ~PollTimer() { Stop(); }
  void Start(int milliseconds, std::function<void()> onTimer);
  void Stop();
  bool IsRunning() const { return m_active; }
  void FireForTesting();

 private:
  std::function<void()> m_onTimer;
  std::thread m_thread;
  std::mutex m_lock;
  std::condition_variable m_wake;
  bool m_stop = false;
  bool m_active = false;
};

// Manual mode starts no threads: polls run only through PollAllForTesting, on the caller's thread.
void SetManualPollForTesting(bool manual);
void PollAllForTesting();
