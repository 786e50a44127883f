#pragma once
// The 500 ms polls of the microphone and speaker controls. The suite's timers need a message loop, which
// a host of this library may not run; a poll runs on a small thread of its own instead, always under
// ControlsLock(), which every control operation also takes, so polls never overlap control calls.
// Polls rest while no channel is open (SetPollsActive): an engine without a call costs no wake-ups, and
// the first poll after a channel opens catches up on whatever changed meanwhile.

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
  // Started and not resting.
  bool IsPolling() const;
  void FireForTesting();
  void SetPaused(bool paused);

 private:
  std::function<void()> m_onTimer;
  std::thread m_thread;
  mutable std::mutex m_lock;
  std::condition_variable m_wake;
  bool m_stop = false;
  bool m_paused = true;  // guarded by m_lock
  bool m_active = false;
};

// Whether polls run: the engine turns them on while a channel is open. Off at first.
void SetPollsActive(bool active);
int PollingTimersForTesting();

// Manual mode starts no threads: polls run only through PollAllForTesting, on the caller's thread.
void SetManualPollForTesting(bool manual);
void PollAllForTesting();
