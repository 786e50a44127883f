#include "runtime/SimpleThread.h"

#include "platform/KernelObject.h"
#include "platform/Thread.h"
#include "platform/Time.h"
#include "runtime/ConsoleLogger.h"
#include "runtime/FileLogger.h"

namespace {

// A forced stop lands at the body's next blocking call; give it this long
// to unwind before the object lets go of the thread.
constexpr DWORD kUnwindWaitMs = 1000;
// An object destroyed with its thread still running gives it this long.
constexpr DWORD kDestructorStopMs = 3000;

}  // namespace

CSimpleThread::~CSimpleThread() { StopThread(kDestructorStopMs); }

bool CSimpleThread::StartThread() {
  std::lock_guard<std::mutex> hold(m_handleLock);
  if (m_thread) {
    DWORD code = 0;
    if (GetExitCodeThread(m_thread, &code) && code == STILL_ACTIVE) return true;
    if (!m_waiting) CloseHandle(m_thread);  // a stale handle of an ended thread
  }
  m_stop = false;
  m_thread = nullptr;
  m_threadId = 0;
  DWORD id = 0;
  // Suspended until handle and id are stored, so the thread's own end sees them.
  HANDLE thread = CreateThread(nullptr, 0, &CSimpleThread::ThreadProc, this, CREATE_SUSPENDED, &id);
  if (!thread) return false;
  m_thread = thread;
  m_threadId = id;
  ResumeThread(thread);
  return true;
}

bool CSimpleThread::StopThread(DWORD timeoutMs) {
  {
    std::lock_guard<std::mutex> hold(m_handleLock);
    if (!m_thread) return true;
    DWORD code = 0;
    if (!(GetExitCodeThread(m_thread, &code) && code == STILL_ACTIVE)) {
      if (!m_waiting) {
        CloseHandle(m_thread);
        m_thread = nullptr;
        m_threadId = 0;
      }
      return true;
    }
    m_stop = true;
  }
  WakeForStop();
  // Ended in time, ended by force, or ended by itself meanwhile: stopped.
  DestroyThread(timeoutMs);
  return true;
}

bool CSimpleThread::DestroyThread(DWORD timeoutMs) {
  HANDLE thread;
  DWORD id;
  {
    std::lock_guard<std::mutex> hold(m_handleLock);
    if (!m_thread || m_waiting) return m_thread != nullptr;
    thread = m_thread;
    id = m_threadId;
    if (id == GetCurrentThreadId()) {
      // Waiting for ourselves would never end. The handle goes when this
      // thread ends (ThreadProc), so an owner can still wait for that.
      return true;
    }
    m_waiting = true;
  }
  if (WaitForSingleObject(thread, timeoutMs) == WAIT_TIMEOUT) {
    ConsoleLogger::Instance().Log(2, __LINE__, u"" __FILE__, u"CSimpleThread::DestroyThread线程结束超时 tid:%d ", id);
    FileLogger::Instance().Log(2, __LINE__, u"" __FILE__, u"CSimpleThread::DestroyThread线程结束超时 tid:%d ", id);
    TerminateThread(thread, 0);
    WaitForSingleObject(thread, kUnwindWaitMs);
  }
  std::lock_guard<std::mutex> hold(m_handleLock);
  CloseHandle(thread);
  m_thread = nullptr;
  m_threadId = 0;
  m_waiting = false;
  return true;
}

DWORD CSimpleThread::ThreadProc(LPVOID self) {
  auto* thread = static_cast<CSimpleThread*>(self);
  thread->ThreadCallProc();
  thread->ReleaseHandle();
  return 0;
}

void CSimpleThread::ReleaseHandle() {
  std::lock_guard<std::mutex> hold(m_handleLock);
  // A stopper waiting on the handle closes it itself.
  if (m_waiting || !m_thread) return;
  CloseHandle(m_thread);
  m_thread = nullptr;
  m_threadId = 0;
}

bool CSimpleThread::IsRunning() {
  std::lock_guard<std::mutex> hold(m_handleLock);
  DWORD code = 0;
  return m_thread && GetExitCodeThread(m_thread, &code) && code == STILL_ACTIVE;
}

DWORD CSimpleThread::GetThreadId() {
  std::lock_guard<std::mutex> hold(m_handleLock);
  return m_threadId;
}
