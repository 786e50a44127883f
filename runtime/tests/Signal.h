/*
 * Lets a test wait for another thread without hanging: Signal blocks until Set is called,
 * WaitUntil polls a condition about every millisecond, and both return false when time runs out.
 */
#pragma once
// Bounded waits for thread tests.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "platform/Time.h"

// A one-shot flag with a bounded wait.
class Signal {
 public:
  void Set() {
    std::lock_guard<std::mutex> hold(m_lock);
    m_set = true;
    m_changed.notify_all();
  }
  bool Wait(int ms = 5000) {
    std::unique_lock<std::mutex> hold(m_lock);
    // The predicate covers a Set that came before the wait, as well as spurious wake-ups.
    return m_changed.wait_for(hold, std::chrono::milliseconds(ms), [this] { return m_set; });
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_changed;
  bool m_set = false;
};

inline bool WaitUntil(const std::function<bool()>& done, int ms = 5000) {
  const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(ms);
  while (!done()) {
    if (GetTickCount64() > deadline) return false;
    Sleep(1);
  }
  return true;
}
