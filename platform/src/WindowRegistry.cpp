/*
 * Looks up this process's windows and thread queues under one lock, and records per thread which
 * process sent the message being handled. A thread's first call to CurrentQueue enters its queue
 * in the registry; a thread-local holder takes the queue and the thread's windows out again when
 * the thread ends. Sends are served by reading the thread's sockets into its queue, then running
 * each window's procedure through CallWithSender. That call sets the sender which the two platform
 * functions at the end report.
 */
#include "WindowRegistry.h"

#include <atomic>

#include "Internal.h"
#include "WindowHandleTable.h"
#include "WindowTransport.h"
#include "platform/Error.h"
#include "platform/Time.h"
#include "platform/Message.h"

namespace platform::detail {

namespace {

thread_local DWORD t_currentSenderPid = 0;  // 0: not inside a window procedure
thread_local unsigned long long t_currentSenderStart = 0;
thread_local DWORD t_retrievedSenderPid = 0;
thread_local unsigned long long t_retrievedSenderStart = 0;

// Ends the thread's windows and queue when the thread ends, as Windows does,
// without calling their procedures (the thread is going away).
struct QueueHolder {
  std::shared_ptr<ThreadQueue> queue;
  ~QueueHolder() {
    if (!queue) return;
    Registry& r = TheRegistry();
    // Handles are collected under the registry lock but released after it, because a release waits
    // for a file lock shared with other processes.
    std::vector<DWORD> gone;
    {
      std::lock_guard<std::mutex> g(r.lock);
      for (auto it = r.windows.begin(); it != r.windows.end();) {
        if (it->second->ownerTid == queue->tid()) {
          if (it->second->cls) --it->second->cls->windows;
          gone.push_back(it->first);
          it = r.windows.erase(it);
        } else {
          ++it;
        }
      }
      r.queues.erase(queue->tid());
    }
    for (DWORD h : gone) ReleaseWindowHandle(h);
    queue->Close();
  }
};
thread_local QueueHolder t_queue;

}  // namespace

Registry& TheRegistry() {
  static Registry* registry = new Registry;
  return *registry;
}

std::shared_ptr<ThreadQueue> CurrentQueue() {
  if (!t_queue.queue) {
    auto q = std::make_shared<ThreadQueue>(GetCurrentThreadId());
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> g(r.lock);
    // The map keeps a weak reference, so an entry does not keep the queue alive; FindQueue returns
    // null once the last owner has let go.
    r.queues[q->tid()] = q;
    t_queue.queue = std::move(q);
  }
  return t_queue.queue;
}

std::shared_ptr<ThreadQueue> FindQueue(DWORD tid) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> g(r.lock);
  auto it = r.queues.find(tid);
  return it == r.queues.end() ? nullptr : it->second.lock();
}

std::shared_ptr<WindowRecord> FindWindow(HWND hwnd) {
  if (!hwnd) return nullptr;
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> g(r.lock);
  auto it = r.windows.find(HandleValue(hwnd));
  return it == r.windows.end() ? nullptr : it->second;
}

DWORD AllocateWindowHandle(DWORD tid) {
  // Other processes can only reach the window through our listener.
  EnsureWindowListener();
  return AllocateSharedWindowHandle(tid);
}

void ReleaseWindowHandle(DWORD value) { ReleaseSharedWindowHandle(value); }

LRESULT CallWithSender(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, DWORD senderPid,
                       unsigned long long senderStart) {
  if (!proc) return 0;
  // Calls nest: if a procedure handling a send from pid 10 serves one from pid 20, the sender must
  // read 10 again when the inner call returns.
  const DWORD saved = t_currentSenderPid;
  const unsigned long long savedStart = t_currentSenderStart;
  t_currentSenderPid = senderPid;
  t_currentSenderStart = senderStart;
  const LRESULT result = proc(hwnd, msg, wParam, lParam);
  t_currentSenderPid = saved;
  t_currentSenderStart = savedStart;
  return result;
}

bool ServeSentMessages(ThreadQueue& queue) {
  PumpThreadSockets(queue);
  return queue.ServeSends([&](const SendRequest& r) -> LRESULT {
    auto rec = FindWindow(r.hwnd);
    // The window may have gone since the send was queued; the sender then gets 0 as its result.
    if (!rec || rec->ownerTid != queue.tid()) return 0;
    WNDPROC proc;
    {
      // The procedure pointer can change, so it is copied under the lock and called after the lock
      // is dropped, since the procedure may itself use the registry.
      std::lock_guard<std::mutex> g(TheRegistry().lock);
      proc = rec->proc;
    }
    return CallWithSender(proc, r.hwnd, r.message, r.wParam, r.lParam, r.senderPid, r.senderStart);
  });
}

void NoteRetrievedSender(DWORD pid, unsigned long long start) {
  t_retrievedSenderPid = pid;
  t_retrievedSenderStart = start;
}
DWORD RetrievedSender() { return t_retrievedSenderPid ? t_retrievedSenderPid : GetCurrentProcessId(); }
unsigned long long RetrievedSenderStart() { return t_retrievedSenderPid ? t_retrievedSenderStart : 0; }

}  // namespace platform::detail

DWORD platform::CurrentMessageSenderProcessId() {
  using namespace platform::detail;
  if (t_currentSenderPid) return t_currentSenderPid;
  return t_retrievedSenderPid ? t_retrievedSenderPid : GetCurrentProcessId();
}

unsigned long long platform::CurrentMessageSenderStartTime() {
  using namespace platform::detail;
  const DWORD pid = CurrentMessageSenderProcessId();
  // Local senders may carry a start time of 0, so the recorded value is used only for another
  // process.
  if (pid == GetCurrentProcessId()) return OwnStartTime();
  return t_currentSenderPid ? t_currentSenderStart : t_retrievedSenderStart;
}
