#pragma once
// CSimpleThread: a worker thread that runs one virtual body and stops
// co-operatively: StopThread sets the stop flag the body polls, waits up to
// the time-out, and only then ends the thread by force (logging it).
//
// Start and stop from one owning thread. A forced stop takes effect at the
// body's next blocking call (a wait, Sleep, I/O) and unwinds its stack, so
// locks held by RAII guards are released; a body that never blocks and never
// looks at the flag cannot be stopped. The object must outlive its thread.

#include <atomic>
#include <mutex>

#include "platform/WinTypes.h"

class CSimpleThread {
 public:
  CSimpleThread() = default;
  CSimpleThread(const CSimpleThread&) = delete;
  CSimpleThread& operator=(const CSimpleThread&) = delete;

  // True when the thread ends within the time-out or was ended by force.
  virtual bool StopThread(DWORD timeoutMs);
  // True when a thread runs afterwards (a running one is left alone).
  virtual bool StartThread();
  virtual void ThreadCallProc() = 0;
  // Stops a thread still running, giving it a bounded time.
  virtual ~CSimpleThread();

  bool IsRunning();
  DWORD GetThreadId();

 protected:
  // Waits for the thread (unless called on it) and ends it by force after
  // the time-out; false when there is no thread.
  bool DestroyThread(DWORD timeoutMs);
  // Called by StopThread right after it sets m_stop, before it waits: a
  // body that blocks on something of its own wakes it here.
  virtual void WakeForStop() {}
  // Read by the body; set by StopThread on the owner's thread.
  std::atomic<bool> m_stop{false};

 private:
  static DWORD ThreadProc(LPVOID self);
  void ReleaseHandle();

  std::mutex m_handleLock;
  HANDLE m_thread = nullptr;  // guarded by m_handleLock
  DWORD m_threadId = 0;       // guarded by m_handleLock
  // A stopper is waiting on m_thread: it closes the handle, the ending
  // thread must not.
  bool m_waiting = false;     // guarded by m_handleLock
};
