#include "HandleBridge.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>
#include <unordered_map>
#include <vector>

#include "WindowHost.h"
#include "platform/Message.h"
#include "platform/Time.h"

namespace DuiLib {
namespace kit {
namespace {

struct Entry {
  KitWndProc proc;
  void* owner;
};

// Kit windows of this process (UI thread only).
std::unordered_map<HWND, Entry>& Handles() {
  static std::unordered_map<HWND, Entry> h;
  return h;
}

struct Creating {
  KitWndProc proc;
  void* owner;
  const std::function<void(HWND)>* onHandle;
};

LRESULT KitProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_NCCREATE) {
    auto* cs = reinterpret_cast<CREATESTRUCTW*>(l);
    auto* c = cs ? static_cast<Creating*>(cs->lpCreateParams) : nullptr;
    if (!c) return FALSE;
    Handles()[h] = Entry{c->proc, c->owner};
    (*c->onHandle)(h);
    return TRUE;
  }
  auto it = Handles().find(h);
  if (it == Handles().end()) return DefWindowProcW(h, m, w, l);
  return it->second.proc(h, m, w, l);
}

bool EnsureClass(LPCWSTR name) {
  static std::unordered_map<std::u16string, bool> registered;  // UI thread only
  if (registered.count(name)) return true;
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.style = CS_DBLCLKS;
  wc.lpfnWndProc = &KitProc;
  wc.lpszClassName = name;
  // A class of this name from elsewhere in the process must use our procedure.
  if (!RegisterClassExW(&wc)) return false;
  registered[name] = true;
  return true;
}

// The loop of a GetMessageW wait running on this thread, if any: the queue
// is then left to GetMessageW and a wake only ends that wait.
thread_local QEventLoop* t_platformWait = nullptr;

// Serves the platform queue whenever its fd wakes or a timer falls due, so
// posted messages, timers and Qt's events are handled in one order.
class QueuePump : public QObject {
 public:
  QueuePump() : m_notifier(platform::MessageWakeFd(), QSocketNotifier::Read) {
    m_timer.setSingleShot(true);
    // A coarse timer may fire up to 5% early, before the platform timer is
    // due: the pump would find nothing and wake again a few ms later.
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_notifier, &QSocketNotifier::activated, this, [this] { Pump(); });
    connect(&m_timer, &QTimer::timeout, this, [this] { Pump(); });
    QTimer::singleShot(0, this, [this] { Pump(); });
  }

 private:
  void Pump() {
    if (t_platformWait) {
      t_platformWait->quit();
      return;
    }
    if (!platform::DispatchPendingMessages()) {
      // WM_QUIT: every loop of this thread ends, as GetMessageW's would.
      QCoreApplication::exit(platform::LastQuitCode());
    }
    const int next = platform::MillisecondsToNextTimer();
    if (next >= 0)
      m_timer.start(next);
    else
      m_timer.stop();
  }

  QSocketNotifier m_notifier;
  QTimer m_timer;
};

// The loop and timeout of one depth of GetMessageW waits, made once: the UI
// thread waits many times a second.
struct WaitLoop {
  WaitLoop() {
    timeout.setSingleShot(true);
    // As the pump's: a coarse time-out may end the wait up to 5% before the
    // timer it waits for is due, and the thread then sleeps again at once.
    timeout.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
  }
  QEventLoop loop;
  QTimer timeout;
};
thread_local std::vector<WaitLoop*> t_waitLoops;  // by depth; live as long as the thread
thread_local size_t t_waitDepth = 0;

// The wait of GetMessageW: Qt's loop runs until the queue wakes. With 0, the
// turn GetMessageW gives Qt while posts keep coming: the queue's wake-up is
// pending, so the loop makes one pass over what Qt has (X events, paint) and
// ends.
void WaitInQtLoop(int, int timeoutMs) {
  if (t_waitLoops.size() <= t_waitDepth) t_waitLoops.push_back(new WaitLoop);
  WaitLoop& wait = *t_waitLoops[t_waitDepth++];
  QEventLoop* outer = t_platformWait;
  t_platformWait = &wait.loop;
  if (timeoutMs >= 0) wait.timeout.start(timeoutMs);
  // A wake already pending is seen by the pump at once and ends the loop.
  wait.loop.exec();
  wait.timeout.stop();
  t_platformWait = outer;
  --t_waitDepth;
}

// Called on any thread of this process: the raising happens on the UI thread.
void RaiseFromAnyThread(HWND hWnd) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return;
  QMetaObject::invokeMethod(
      app,
      [hWnd] {
        QWidget* w = WidgetOf(hWnd);
        if (!w) return;
        if (w->isMinimized()) w->showNormal();
        w->show();
        w->raise();
        w->activateWindow();
      },
      Qt::QueuedConnection);
}

}  // namespace

void AttachQueueToQtLoop() {
  static thread_local QueuePump* pump = nullptr;
  if (!pump && QCoreApplication::instance()) {
    pump = new QueuePump;  // lives as long as the thread
    platform::SetMessageWaitHook(&WaitInQtLoop);
    platform::SetForegroundWindowHook(&RaiseFromAnyThread);
  }
}

ScopedQueueDispatch::ScopedQueueDispatch() : m_saved(t_platformWait) { t_platformWait = nullptr; }
ScopedQueueDispatch::~ScopedQueueDispatch() { t_platformWait = m_saved; }

HWND CreateHandle(LPCWSTR className, DWORD style, DWORD exStyle, HWND ownerWnd, KitWndProc proc, void* owner,
                  const std::function<void(HWND)>& onHandle) {
  AttachQueueToQtLoop();
  LPCWSTR name = className && *className ? className : u"UIKitWindow";
  if (!EnsureClass(name)) {
    // Someone else registered the name with another procedure: use ours.
    name = u"UIKitWindow";
    if (!EnsureClass(name)) return nullptr;
  }
  Creating c{proc, owner, &onHandle};
  DWORD ownerPid = 0;
  if (ownerWnd && (!GetWindowThreadProcessId(ownerWnd, &ownerPid) || ownerPid != GetCurrentProcessId()))
    ownerWnd = nullptr;  // only a window of this process can own one
  HWND h = CreateWindowExW(exStyle, name, u"", style & ~WS_CHILD, 0, 0, 0, 0, ownerWnd, nullptr, nullptr, &c);
  if (!h) Handles().erase(h);
  return h;
}

void ForgetHandle(HWND hWnd) { Handles().erase(hWnd); }

void* OwnerOf(HWND hWnd) {
  auto it = Handles().find(hWnd);
  return it == Handles().end() ? nullptr : it->second.owner;
}

bool PostToHandle(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  return PostMessageW(hWnd, uMsg, wParam, lParam) != FALSE;
}

LRESULT SendToHandle(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  return SendMessageW(hWnd, uMsg, wParam, lParam);
}

}  // namespace kit
}  // namespace DuiLib
