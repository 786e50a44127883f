#include "platform/Thread.h"

#include <pthread.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <limits.h>
#include <mutex>

#include "platform/Error.h"
#include "platform/Time.h"

namespace {

using platform::KernelObject;
using platform::KernelRef;

const HANDLE kCurrentThreadPseudo = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-2));

// One thread. Its own state lives under KernelObject::WaitLock(); the start
// handshake (id known, resumed) under m_startMutex.
class ThreadObject : public KernelObject {
 public:
  ThreadObject(DWORD (*start)(void*), void* arg, bool suspended)
      : m_start(start), m_arg(arg), m_suspendCount(suspended ? 1 : 0) {}

  bool IsWaitable() const override { return true; }
  AcquireResult TryAcquireLocked() override {
    return m_ended ? AcquireResult::kAcquired : AcquireResult::kNotSignalled;
  }

  // Starts the pthread; false with the last error set.
  bool Launch(SIZE_T stackSize);

  DWORD Id() {
    std::lock_guard<std::mutex> lock(m_startMutex);
    return m_id;
  }

  DWORD ExitCode() {
    std::lock_guard<std::mutex> lock(WaitLock());
    return m_ended ? m_exitCode : STILL_ACTIVE;
  }

  DWORD Resume() {
    std::lock_guard<std::mutex> lock(m_startMutex);
    const DWORD previous = m_suspendCount;
    if (m_suspendCount > 0 && --m_suspendCount == 0) m_startCv.notify_all();
    return previous;
  }

  int Priority() const { return m_priority.load(); }
  void SetPriority(int priority) { m_priority = priority; }

  bool Terminate(DWORD exitCode);
  [[noreturn]] void ExitCurrent(DWORD exitCode);

  static ThreadObject* Current() { return t_current; }

 private:
  static void* Trampoline(void* self);
  void Run();
  // `returned`: the body returned `code`; otherwise the thread was unwound.
  void MarkEnded(DWORD code, bool returned);

  DWORD (*const m_start)(void*);
  void* const m_arg;
  std::atomic<int> m_priority{THREAD_PRIORITY_NORMAL};

  std::mutex m_startMutex;
  std::condition_variable m_startCv;
  DWORD m_id = 0;             // guarded by m_startMutex; set once by the thread
  bool m_idKnown = false;     // guarded by m_startMutex
  DWORD m_suspendCount;       // guarded by m_startMutex

  pthread_t m_thread{};       // written once by Launch(), before any handle exists
  bool m_ended = false;       // guarded by WaitLock()
  bool m_stopRequested = false;  // guarded by WaitLock()
  DWORD m_exitCode = STILL_ACTIVE;  // guarded by WaitLock()

  static thread_local ThreadObject* t_current;
};

thread_local ThreadObject* ThreadObject::t_current = nullptr;

bool ThreadObject::Launch(SIZE_T stackSize) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  if (stackSize) pthread_attr_setstacksize(&attr, std::max<SIZE_T>(stackSize, PTHREAD_STACK_MIN));
  AddRef();  // the thread's own reference, dropped when it ends
  // No one can reach m_thread before this returns: the handle (and so
  // TerminateThread) exists only afterwards, and a thread stopping itself
  // never uses it.
  const int err = pthread_create(&m_thread, &attr, &ThreadObject::Trampoline, this);
  pthread_attr_destroy(&attr);
  if (err != 0) {
    Release();
    platform::SetLastErrorFromErrno(err == EAGAIN ? ENOMEM : err);
    return false;
  }
  // CreateThread reports the id, so wait for the thread to know its own.
  std::unique_lock<std::mutex> lock(m_startMutex);
  m_startCv.wait(lock, [this] { return m_idKnown; });
  return true;
}

void* ThreadObject::Trampoline(void* p) {
  static_cast<ThreadObject*>(p)->Run();
  return nullptr;
}

void ThreadObject::Run() {
  // Adopts the reference Launch() took; the guard ends the thread's life in
  // the object both on return and on cancellation (which unwinds through here).
  struct EndGuard {
    ThreadObject* self;
    DWORD code = 0;
    bool returned = false;
    ~EndGuard() {
      int old;
      pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &old);
      self->MarkEnded(code, returned);
      t_current = nullptr;
      self->Release();
    }
  } guard{this, 0, false};
  t_current = this;
  {
    std::unique_lock<std::mutex> lock(m_startMutex);
    m_id = GetCurrentThreadId();
    m_idKnown = true;
    m_startCv.notify_all();
    m_startCv.wait(lock, [this] { return m_suspendCount == 0; });
  }
  guard.code = m_start(m_arg);
  guard.returned = true;
}

void ThreadObject::MarkEnded(DWORD code, bool returned) {
  std::lock_guard<std::mutex> lock(WaitLock());
  // A requested stop already fixed the code.
  if (!m_stopRequested) m_exitCode = returned ? code : 0;
  m_ended = true;
  NotifyWaitersLocked();
}

bool ThreadObject::Terminate(DWORD exitCode) {
  if (t_current == this) ExitCurrent(exitCode);
  std::lock_guard<std::mutex> lock(WaitLock());
  if (m_ended || m_stopRequested) return true;
  m_stopRequested = true;
  m_exitCode = exitCode;
  // Still inside Run() (m_ended is set under this lock before it returns),
  // so the detached pthread cannot have gone away yet.
  pthread_cancel(m_thread);
  return true;
}

void ThreadObject::ExitCurrent(DWORD exitCode) {
  {
    std::lock_guard<std::mutex> lock(WaitLock());
    if (!m_stopRequested) {
      m_stopRequested = true;
      m_exitCode = exitCode;
    }
  }
  pthread_exit(nullptr);
}

HANDLE StartThread(DWORD (*start)(void*), void* arg, SIZE_T stackSize, DWORD flags, DWORD* threadId) {
  if (!start) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto thread = platform::MakeKernelObject<ThreadObject>(start, arg, (flags & CREATE_SUSPENDED) != 0);
  if (!thread->Launch(stackSize)) return nullptr;
  if (threadId) *threadId = thread->Id();
  return platform::InsertHandle(thread.get());
}

// The calling thread's object for the pseudo handle; empty for threads we did not start.
KernelRef<ThreadObject> ThreadFromHandle(HANDLE handle) {
  if (handle == kCurrentThreadPseudo) return KernelRef<ThreadObject>(ThreadObject::Current());
  return platform::LookupHandleAs<ThreadObject>(handle);
}

// Priorities of threads we did not start (the main thread) are kept here.
thread_local int t_foreignPriority = THREAD_PRIORITY_NORMAL;

bool IsValidPriority(int p) {
  return (p >= THREAD_PRIORITY_LOWEST && p <= THREAD_PRIORITY_HIGHEST) || p == THREAD_PRIORITY_IDLE ||
         p == THREAD_PRIORITY_TIME_CRITICAL;
}

}  // namespace

HANDLE CreateThread(LPSECURITY_ATTRIBUTES /*attributes*/, SIZE_T stackSize, LPTHREAD_START_ROUTINE start,
                    LPVOID parameter, DWORD flags, LPDWORD threadId) {
  return StartThread(start, parameter, stackSize, flags, threadId);
}

namespace {
// _beginthreadex bodies return unsigned; both are 32-bit, so the call is carried through a small adapter.
struct CrtStart {
  unsigned (*start)(void*);
  void* arg;
};
DWORD RunCrtStart(void* p) {
  const CrtStart s = *static_cast<CrtStart*>(p);
  delete static_cast<CrtStart*>(p);
  return s.start(s.arg);
}
}  // namespace

std::uintptr_t _beginthreadex(void* /*security*/, unsigned stackSize, unsigned (*start)(void*), void* arg,
                              unsigned flags, unsigned* threadId) {
  if (!start) {
    errno = EINVAL;
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  auto* adapter = new CrtStart{start, arg};
  DWORD id = 0;
  HANDLE h = StartThread(&RunCrtStart, adapter, stackSize, flags, &id);
  if (!h) {
    delete adapter;
    errno = EAGAIN;
    return 0;
  }
  if (threadId) *threadId = id;
  return reinterpret_cast<std::uintptr_t>(h);
}

void _endthreadex(unsigned exitCode) { ExitThread(exitCode); }

void ExitThread(DWORD exitCode) {
  if (ThreadObject* self = ThreadObject::Current()) self->ExitCurrent(exitCode);
  pthread_exit(nullptr);
}

HANDLE GetCurrentThread() { return kCurrentThreadPseudo; }

BOOL GetExitCodeThread(HANDLE handle, LPDWORD exitCode) {
  if (handle == kCurrentThreadPseudo && exitCode && !ThreadObject::Current()) {
    *exitCode = STILL_ACTIVE;  // a thread we did not start, asking about itself
    return TRUE;
  }
  const auto thread = ThreadFromHandle(handle);
  if (!thread || !exitCode) {
    SetLastError(thread ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return FALSE;
  }
  *exitCode = thread->ExitCode();
  return TRUE;
}

DWORD GetThreadId(HANDLE handle) {
  if (handle == kCurrentThreadPseudo) return GetCurrentThreadId();
  const auto thread = ThreadFromHandle(handle);
  return thread ? thread->Id() : 0;
}

DWORD ResumeThread(HANDLE handle) {
  const auto thread = ThreadFromHandle(handle);
  if (!thread) {
    SetLastError(ERROR_INVALID_HANDLE);
    return static_cast<DWORD>(-1);
  }
  return thread->Resume();
}

BOOL SetThreadPriority(HANDLE handle, int priority) {
  if (!IsValidPriority(priority)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (handle == kCurrentThreadPseudo && !ThreadObject::Current()) {
    t_foreignPriority = priority;
    return TRUE;
  }
  const auto thread = ThreadFromHandle(handle);
  if (!thread) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  thread->SetPriority(priority);
  return TRUE;
}

int GetThreadPriority(HANDLE handle) {
  if (handle == kCurrentThreadPseudo && !ThreadObject::Current()) return t_foreignPriority;
  const auto thread = ThreadFromHandle(handle);
  if (!thread) {
    SetLastError(ERROR_INVALID_HANDLE);
    return THREAD_PRIORITY_ERROR_RETURN;
  }
  return thread->Priority();
}

BOOL TerminateThread(HANDLE handle, DWORD exitCode) {
  const auto thread = ThreadFromHandle(handle);
  if (!thread) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return thread->Terminate(exitCode) ? TRUE : FALSE;
}
