#include "platform/Message.h"

#include <atomic>
#include <chrono>

#include "Internal.h"
#include "platform/Error.h"
#include "platform/Time.h"
#include "WindowHandleTable.h"
#include "WindowRegistry.h"
#include "WindowTransport.h"

using namespace platform::detail;

namespace {

thread_local DWORD t_messageTime = 0;
thread_local int t_lastQuitCode = 0;
thread_local platform::MessageWaitHook t_waitHook = nullptr;
// When the wait hook's loop last had a turn (owner thread).
thread_local std::chrono::steady_clock::time_point t_hookTurn{};

// The wait of GetMessageW and WaitMessage: another event loop does it on
// threads that installed one (the window kit's Qt loop).
void WaitForMessages(ThreadQueue& q) {
  if (t_waitHook) {
    t_waitHook(q.wakeFd(), q.MillisecondsToNextTimer());
    t_hookTurn = std::chrono::steady_clock::now();
  } else {
    q.WaitForWake(q.MillisecondsToNextTimer());
  }
}

// While posted messages keep coming, GetMessageW never waits: the other
// loop (the window's input and paint, the window manager's pings) then gets
// a turn without waiting once the posts have run for a slice.
void GiveHookLoopItsTurn(ThreadQueue& q) {
  if (!t_waitHook || std::chrono::steady_clock::now() - t_hookTurn < ThreadQueue::kPostedSlice) return;
  t_waitHook(q.wakeFd(), 0);
  t_hookTurn = std::chrono::steady_clock::now();
}

bool IsThreadFilter(HWND hwnd) { return hwnd == reinterpret_cast<HWND>(-1); }

// Blocks the calling thread until done() holds, serving the sends that reach
// it meanwhile so two threads sending to each other cannot deadlock.
template <typename Done>
void WaitServingSends(ThreadQueue& self, Done done, int extraFd = -1) {
  for (;;) {
    self.ClearWake();
    ServeSentMessages(self);
    if (done()) break;
    self.WaitForWake(-1, extraFd);
  }
  self.WakeIfPending();
}

LRESULT SendToOtherThread(const std::shared_ptr<ThreadQueue>& target, HWND hwnd, UINT msg, WPARAM wParam,
                          LPARAM lParam) {
  auto self = CurrentQueue();
  struct Answer {
    std::atomic<bool> done{false};
    LRESULT result = 0;
  };
  auto answer = std::make_shared<Answer>();
  auto request = std::make_shared<SendRequest>();
  request->hwnd = hwnd;
  request->message = msg;
  request->wParam = wParam;
  request->lParam = lParam;
  request->senderPid = GetCurrentProcessId();
  std::weak_ptr<ThreadQueue> waiter = self;
  request->reply = [answer, waiter](LRESULT result) {
    answer->result = result;
    answer->done.store(true, std::memory_order_release);
    if (auto q = waiter.lock()) q->Wake();
  };
  if (!target->PushSend(std::move(request))) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  WaitServingSends(*self, [&] { return answer->done.load(std::memory_order_acquire); });
  return answer->result;
}

bool PeekInternal(ThreadQueue& q, MSG* msg, HWND filter, UINT first, UINT last, bool remove,
                  DWORD* sender = nullptr) {
  DWORD pid = 0;
  unsigned long long start = 0;
  if (!q.Peek(msg, filter, first, last, remove, &pid, &start)) return false;
  if (sender) *sender = pid;
  if (remove) {
    NoteRetrievedSender(pid, start);
    t_messageTime = msg->time;
    q.WakeIfPending();
  }
  return true;
}

// Only this process ends its own loops: a WM_QUIT another program posted
// to one of its windows is dropped.
bool ForeignQuit(DWORD sender) { return sender != GetCurrentProcessId(); }

bool BadFilter(HWND hwnd) { return hwnd && !IsThreadFilter(hwnd) && !FindWindow(hwnd); }

}  // namespace

namespace {
// The owner of a window of another process of the user. Its liveness is left
// to the transport, which checks it once per connection.
bool RemoteOwner(HWND hwnd, WindowOwner* owner) {
  return LookUpWindowOwner(HandleValue(hwnd), owner, false) && owner->pid != GetCurrentProcessId();
}
}  // namespace

namespace {
BOOL PostToWindow(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, bool quiet) {
  auto rec = FindWindow(hwnd);
  if (!rec) {
    DWORD error = ERROR_INVALID_WINDOW_HANDLE;
    if (WindowOwner owner; RemoteOwner(hwnd, &owner)) error = RemotePost(owner, hwnd, msg, wParam, lParam, quiet);
    if (error == ERROR_SUCCESS) return TRUE;
    SetLastError(error);
    return FALSE;
  }
  auto queue = rec->owner.lock();
  if (!queue || !queue->Post({hwnd, msg, wParam, lParam, GetTickCount(), GetCurrentProcessId()}, !quiet)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  return TRUE;
}
}  // namespace

BOOL PostMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (!hwnd) return PostThreadMessageW(GetCurrentThreadId(), msg, wParam, lParam);
  return PostToWindow(hwnd, msg, wParam, lParam, false);
}

BOOL platform::PostQuietMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (!hwnd) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  return PostToWindow(hwnd, msg, wParam, lParam, true);
}

BOOL PostThreadMessageW(DWORD tid, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto queue = tid == GetCurrentThreadId() ? CurrentQueue() : FindQueue(tid);
  if (!queue || !queue->Post({nullptr, msg, wParam, lParam, GetTickCount(), GetCurrentProcessId()})) {
    SetLastError(ERROR_INVALID_THREAD_ID);
    return FALSE;
  }
  return TRUE;
}

LRESULT SendMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto rec = FindWindow(hwnd);
  if (!rec) {
    LRESULT result = 0;
    DWORD error = ERROR_INVALID_WINDOW_HANDLE;
    if (WindowOwner owner; RemoteOwner(hwnd, &owner)) error = RemoteSend(owner, hwnd, msg, wParam, lParam, &result);
    if (error == ERROR_SUCCESS) return result;
    SetLastError(error);
    return 0;
  }
  if (rec->ownerTid == GetCurrentThreadId()) {
    WNDPROC proc;
    {
      std::lock_guard<std::mutex> g(TheRegistry().lock);
      proc = rec->proc;
    }
    return CallWithSender(proc, hwnd, msg, wParam, lParam, GetCurrentProcessId());
  }
  auto target = rec->owner.lock();
  if (!target) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  return SendToOtherThread(target, hwnd, msg, wParam, lParam);
}

void PostQuitMessage(int code) { CurrentQueue()->PostQuit(code); }

BOOL GetMessageW(LPMSG msg, HWND hwnd, UINT first, UINT last) {
  if (!msg || BadFilter(hwnd)) {
    SetLastError(msg ? ERROR_INVALID_WINDOW_HANDLE : ERROR_INVALID_PARAMETER);
    return -1;
  }
  auto q = CurrentQueue();
  GiveHookLoopItsTurn(*q);
  for (;;) {
    q->ClearWake();
    ServeSentMessages(*q);
    DWORD sender = 0;
    if (!PeekInternal(*q, msg, hwnd, first, last, true, &sender)) {
      WaitForMessages(*q);
      continue;
    }
    if (msg->message != WM_QUIT) return TRUE;
    if (!ForeignQuit(sender)) return FALSE;
  }
}

BOOL PeekMessageW(LPMSG msg, HWND hwnd, UINT first, UINT last, UINT flags) {
  if (!msg || BadFilter(hwnd)) {
    SetLastError(msg ? ERROR_INVALID_WINDOW_HANDLE : ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto q = CurrentQueue();
  ServeSentMessages(*q);
  return PeekInternal(*q, msg, hwnd, first, last, (flags & PM_REMOVE) != 0) ? TRUE : FALSE;
}

BOOL TranslateMessage(const MSG*) { return FALSE; }

LRESULT DispatchMessageW(const MSG* msg) {
  if (!msg) return 0;
  const DWORD sender = RetrievedSender();
  if (msg->message == WM_TIMER && msg->lParam != 0) {
    // Only a live timer of this thread may name a callback: a posted WM_TIMER
    // from elsewhere must not become a call to an arbitrary address.
    auto proc = reinterpret_cast<TIMERPROC>(msg->lParam);
    if (!CurrentQueue()->HasTimer(msg->hwnd, msg->wParam, proc)) return 0;
    proc(msg->hwnd, WM_TIMER, msg->wParam, GetTickCount());
    return 0;
  }
  if (!msg->hwnd) return 0;
  auto rec = FindWindow(msg->hwnd);
  if (!rec) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  if (rec->ownerTid != GetCurrentThreadId()) {
    ReportMisuse("DispatchMessageW", "window belongs to another thread");
    SetLastError(ERROR_ACCESS_DENIED);
    return 0;
  }
  WNDPROC proc;
  {
    std::lock_guard<std::mutex> g(TheRegistry().lock);
    proc = rec->proc;
  }
  return CallWithSender(proc, msg->hwnd, msg->message, msg->wParam, msg->lParam, sender, RetrievedSenderStart());
}

BOOL WaitMessage() {
  auto q = CurrentQueue();
  for (;;) {
    q->ClearWake();
    ServeSentMessages(*q);
    MSG m;
    DWORD pid;
    if (q->Peek(&m, nullptr, 0, 0, false, &pid)) {
      q->WakeIfPending();
      return TRUE;
    }
    WaitForMessages(*q);
  }
}

DWORD GetMessageTime() { return t_messageTime; }

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC proc) {
  auto q = CurrentQueue();
  if (hwnd) {
    auto rec = FindWindow(hwnd);
    if (!rec) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
    if (rec->ownerTid != q->tid()) {
      ReportMisuse("SetTimer", "window belongs to another thread");
      SetLastError(ERROR_ACCESS_DENIED);
      return 0;
    }
  }
  const UINT_PTR result = q->SetTimer(hwnd, id, elapse, proc);
  q->Wake();  // an outer loop must learn the new deadline
  return result;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id) {
  auto q = CurrentQueue();
  if (hwnd) {
    auto rec = FindWindow(hwnd);
    if (!rec) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    if (rec->ownerTid != q->tid()) {
      ReportMisuse("KillTimer", "window belongs to another thread");
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
  }
  if (!q->KillTimer(hwnd, id)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return TRUE;
}

namespace platform {

void SetMessageWaitHook(MessageWaitHook hook) { t_waitHook = hook; }

int MessageWakeFd() { return CurrentQueue()->wakeFd(); }

bool DispatchPendingMessages() {
  auto q = CurrentQueue();
  q->ClearWake();
  ServeSentMessages(*q);
  // Only what is pending now, and for one slice at most: work queued by these
  // handlers, or left by a long run, waits for the next call, so the outer
  // loop gets its turn.
  size_t budget = q->PostedCount() + q->TimerCount();
  const auto end = std::chrono::steady_clock::now() + ThreadQueue::kPostedSlice;
  MSG msg;
  DWORD sender = 0;
  while (budget-- > 0 && std::chrono::steady_clock::now() < end &&
         PeekInternal(*q, &msg, nullptr, 0, 0, true, &sender)) {
    if (msg.message == WM_QUIT && ForeignQuit(sender)) continue;
    if (msg.message == WM_QUIT) {
      t_lastQuitCode = static_cast<int>(msg.wParam);
      q->WakeIfPending();
      return false;
    }
    DispatchMessageW(&msg);
    ServeSentMessages(*q);
  }
  q->WakeIfPending();
  return true;
}

int MillisecondsToNextTimer() { return CurrentQueue()->MillisecondsToNextTimer(); }

int LastQuitCode() { return t_lastQuitCode; }

bool IsOwnQuitWaiting() { return CurrentQueue()->HasOwnQuit(); }

std::vector<LiveTimer> LiveTimersForTesting(HWND hWnd) { return CurrentQueue()->Timers(hWnd); }

namespace {
std::atomic<ULONGLONG> g_testTicks{0};
ULONGLONG TestTicks() { return g_testTicks.load(); }

void WakeEveryQueue() {
  std::vector<std::shared_ptr<ThreadQueue>> queues;
  {
    std::lock_guard<std::mutex> g(TheRegistry().lock);
    for (auto& [tid, weak] : TheRegistry().queues)
      if (auto q = weak.lock()) queues.push_back(std::move(q));
  }
  for (auto& q : queues) q->Wake();
}
}  // namespace

TestTickClock::TestTickClock() {
  g_testTicks = GetTickCount64();
  SetTickSourceForTesting(&TestTicks);
}
TestTickClock::~TestTickClock() {
  SetTickSourceForTesting(nullptr);
  WakeEveryQueue();  // waits measured on the test clock are measured again
}
void TestTickClock::Advance(ULONGLONG ms) {
  g_testTicks += ms;
  WakeEveryQueue();
}
ULONGLONG TestTickClock::Now() const { return g_testTicks.load(); }

}  // namespace platform
