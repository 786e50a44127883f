#include "runtime/MainThread.h"

#include <deque>

#include "platform/Message.h"
#include "platform/Window.h"
#include "runtime/Clock.h"
#include "runtime/Mutex.h"

template class CRefThreadSafeBase<MainThreadTaskBase>;

LRESULT MainThreadWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
void dispatchMainThreadFunctions();

namespace {

// One wake-up runs tasks for at most this long, so a burst of results
// cannot freeze the user interface.
constexpr double kDispatchBudgetSeconds = 0.05;
constexpr char16_t kWindowClass[] = u"ThreadingWindowClass";
constexpr char16_t kWakeMessageName[] = u"com.tarvello.MainThreadFired";

struct Entry {
  MainThreadTaskRunner runner;
  CRefPtr<MainThreadTaskBase> task;
};

enum class Stage { kNotStarted, kRunning, kCleared };

// Process-wide queue state, all guarded by Lock().
struct Queue {
  std::deque<Entry> entries;
  Stage stage = Stage::kNotStarted;
  HWND window = nullptr;
  UINT wakeMessage = 0;
  // A dispatch is under way on the main thread: it runs or re-posts what is
  // queued meanwhile, so queuing needs no wake-up of its own.
  bool dispatching = false;
};

Mutex& Lock() {
  static Mutex lock;
  return lock;
}

Queue& TheQueue() {
  static Queue queue;
  return queue;
}

// Main thread only: the dispatcher never lets its clock run backwards.
double MonotonicNow() {
  static double latest = 0;
  const double now = ClockNow();
  if (now > latest) latest = now;
  return latest;
}

void PostWake(HWND window, UINT message) {
  if (window) PostMessageW(window, message, 0, 0);  // a failed post waits for a later wake-up
}

}  // namespace

void initializeMainThread() {
  HWND window;
  UINT message;
  bool pending;
  {
    MutexLocker hold(Lock());
    Queue& q = TheQueue();
    if (q.stage == Stage::kRunning) return;
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = MainThreadWndProc;
    wc.lpszClassName = kWindowClass;
    RegisterClassExW(&wc);  // already there when a cleared queue starts again
    q.wakeMessage = RegisterWindowMessageW(kWakeMessageName);
    q.window = CreateWindowExW(0, kWindowClass, u"", 0, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                               HWND_MESSAGE, nullptr, nullptr, nullptr);
    q.stage = Stage::kRunning;
    window = q.window;
    message = q.wakeMessage;
    pending = !q.entries.empty();
  }
  if (pending) PostWake(window, message);
}

void callOnMainThreadImpl(MainThreadTaskRunner runner, const CRefPtr<MainThreadTaskBase>& task) {
  HWND window;
  UINT message;
  {
    MutexLocker hold(Lock());
    Queue& q = TheQueue();
    if (q.stage == Stage::kCleared) return;  // shut down: the task is released unrun
    const bool wasEmpty = q.entries.empty();
    q.entries.push_back(Entry{runner, task});
    if (!wasEmpty || q.dispatching) return;  // a wake-up or the running dispatch will see it
    window = q.window;
    message = q.wakeMessage;
  }
  PostWake(window, message);
}

void runMainThreadTask(const CRefPtr<MainThreadTaskBase>& task) { task->Run(); }

void clearMainThreadFunctionQueue() {
  std::deque<Entry> dropped;
  HWND window;
  {
    MutexLocker hold(Lock());
    Queue& q = TheQueue();
    dropped.swap(q.entries);
    window = q.window;
    q.window = nullptr;
    q.stage = Stage::kCleared;
  }
  // Tasks are released and the window destroyed outside the lock: a task's
  // destructor may queue again.
  dropped.clear();
  if (window) DestroyWindow(window);
}

namespace {

// Ends a dispatch: with tasks left (budget spent, or a task threw) it posts
// the next wake-up.
class DispatchScope {
 public:
  DispatchScope() {
    MutexLocker hold(Lock());
    TheQueue().dispatching = true;
  }
  DispatchScope(const DispatchScope&) = delete;
  DispatchScope& operator=(const DispatchScope&) = delete;
  ~DispatchScope() {
    HWND window = nullptr;
    UINT message = 0;
    {
      MutexLocker hold(Lock());
      Queue& q = TheQueue();
      q.dispatching = false;
      if (q.entries.empty()) return;
      window = q.window;
      message = q.wakeMessage;
    }
    PostWake(window, message);
  }
};

}  // namespace

void dispatchMainThreadFunctions() {
  const double start = MonotonicNow();
  DispatchScope scope;
  for (;;) {
    Entry entry;
    {
      MutexLocker hold(Lock());
      Queue& q = TheQueue();
      if (q.entries.empty()) return;
      entry = q.entries.front();
      q.entries.pop_front();
    }
    entry.runner(entry.task);  // outside the lock: a task may queue tasks
    entry.task = nullptr;
    // Spent: the rest runs on the next wake-up, after the messages that came meanwhile.
    if (MonotonicNow() - start > kDispatchBudgetSeconds) return;
  }
}

LRESULT MainThreadWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  UINT wake;
  {
    MutexLocker hold(Lock());
    wake = TheQueue().wakeMessage;
  }
  if (wake != 0 && message == wake) {
    dispatchMainThreadFunctions();
    return 0;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}
