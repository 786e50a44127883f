#pragma once
// CMsgProcessor: a worker thread with a queue of MMSG records. The body takes
// them one at a time, oldest first, and hands each to Process() outside the
// queue's lock; with the queue empty it sleeps until a post or a stop. Subclasses construct, start, stop and destroy it; any thread
// may post.

#include <list>

#include "runtime/Mutex.h"
#include "runtime/ProtoValue.h"
#include "runtime/RefPtr.h"
#include "runtime/SimpleThread.h"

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
  CMsgProcessor();
  void ClearMessages();
  // The thread's own body: sleeps until a post or a stop (or the time-out);
  // returns at once when one came since the last wait.
  void WaitMsg(DWORD timeoutMs);
  void WakeForStop() override;

  Mutex m_msgLock;
  std::list<MMSG*> m_messages;  // guarded by m_msgLock, oldest first

 private:
  // Auto-reset; set by every post and by a stop, so a wake that comes
  // between an empty read and the wait is kept, not lost.
  HANDLE m_wake = nullptr;
};
