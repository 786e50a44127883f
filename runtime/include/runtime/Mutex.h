#pragma once
// The runtime's plain lock: exclusive between the threads of one process,
// recursive like a critical section. lock and unlock pair on one thread.

#include "platform/Sync.h"

class Mutex {
 public:
  Mutex();
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;
  ~Mutex();

  void lock();
  void unlock();

 private:
  CRITICAL_SECTION m_section;
};

// Holds a Mutex for a scope, so an unwinding thread lets it go.
class MutexLocker {
 public:
  explicit MutexLocker(Mutex& mutex) : m_mutex(mutex) { m_mutex.lock(); }
  MutexLocker(const MutexLocker&) = delete;
  MutexLocker& operator=(const MutexLocker&) = delete;
  ~MutexLocker() { m_mutex.unlock(); }

 private:
  Mutex& m_mutex;
};
