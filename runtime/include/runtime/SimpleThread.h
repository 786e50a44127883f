#pragma once
// CSimpleThread: a worker thread that runs one virtual body and stops
// co-operatively: StopThread sets the stop flag the body polls, waits up to
// the time-out, and only then ends the thread by force (logging it).
//
// Start and stop from one owning thread. A forced stop takes effect at the
// body's next blocking call (a wait, Sleep, I/O) and unwinds its stack, so
// locks held by RAII guards are released; a body that never blocks and never
// looks at the flag cannot be stopped. The object must outlive its thread.
//
// CMsgProcessor adds a queue of MMSG records that the body takes one at a
// time and hands to Process(), outside the queue's lock, in posting order.

#include <list>
#include <mutex>

#include "platform/WinTypes.h"
#include "runtime/Mutex.h"
#include "runtime/ProtoValue.h"
#include "runtime/RefPtr.h"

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
  // Read by the body; set by StopThread.
  volatile bool m_stop = false;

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

struct MMSG {
  int type = 0;
  unsigned int wParam = 0;
  long lParam = 0;
  CRefPtr<ProtoValueCount> data;
};

class CMsgProcessor : public CSimpleThread {
 public:
  using CSimpleThread::StopThread;

  // Any thread. Always queues; returns true.
  bool PostMsg(int type, unsigned int wParam, long lParam, const CRefPtr<ProtoValueCount>& data);
  // Handles the oldest record outside the lock and deletes it; 0 when the
  // queue was empty, else 1.
  int ReadMsg();
  // The oldest record, now the caller's to delete; null when empty.
  MMSG* GetMsg();

  void ThreadCallProc() override;
  ~CMsgProcessor() override;
  // Stops like CSimpleThread::StopThread; with `clear`, the records still
  // queued are deleted unhandled.
  virtual bool StopThread(unsigned int timeoutMs, bool clear);
  virtual unsigned int Process(int type, unsigned int wParam, long lParam, const CRefPtr<ProtoValueCount>& data) = 0;

 protected:
  CMsgProcessor() = default;
  void ClearMessages();

  Mutex m_msgLock;
  std::list<MMSG*> m_messages;  // guarded by m_msgLock, oldest first
};
