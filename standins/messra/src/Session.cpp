#include "Session.h"

#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

#include "Net.h"
#include "XmppSync.h"
#include "runtime/CodeConversion.h"
#include "runtime/MainThread.h"
#include "runtime/TraceLogger.h"

namespace {

// A closure on its way to the user-interface thread; dropped when its session is gone.
struct UiTask : CRefThreadSafeBase<UiTask> {
  virtual ~UiTask() = default;
  std::shared_ptr<bool> alive;
  MessraSession* session = nullptr;
  std::function<void(MessraSession&)> fn;
};

void RunUiTask(const CRefPtr<UiTask>& task) {
  if (*task->alive) task->fn(*task->session);
}

// libstrophe has no wake-up of its own: its wait (a select on the connection) is interrupted with this
// signal when a request comes. The handler does nothing; SA_RESTART keeps every other call of the
// thread going, while select always ends with EINTR.
int WakeSignal() { return SIGRTMIN + 5; }

void OnWakeSignal(int) {}

bool InstallWakeSignal() {
  static const bool installed = [] {
    struct sigaction old {};
    if (sigaction(WakeSignal(), nullptr, &old) != 0 || old.sa_handler != SIG_DFL) return false;
    struct sigaction sa {};
    sa.sa_handler = &OnWakeSignal;
    sa.sa_flags = SA_RESTART;
    sigemptyset(&sa.sa_mask);
    return sigaction(WakeSignal(), &sa, nullptr) == 0;
  }();
  return installed;
}

// A signal that comes just before select begins is spent before the wait: the wake is a timer that
// repeats the signal to the network thread until the thread is back from its wait.
bool MakeWakeTimer(timer_t* timer) {
  struct sigevent ev {};
  ev.sigev_notify = SIGEV_THREAD_ID;
  ev.sigev_signo = WakeSignal();
  ev._sigev_un._tid = ::gettid();  // glibc names no field for it
  return timer_create(CLOCK_MONOTONIC, &ev, timer) == 0;
}

constexpr long kWakeRepeatNs = 1'000'000;

// Longest wait inside libstrophe while connected: its timers (the ping, a closing stream) shorten it
// and a request ends it, so nothing needs a turn before.
constexpr int kNetWaitMs = 60'000;
// While connecting, libstrophe judges its connect time-out only when a wait ends.
constexpr int kNetConnectWaitMs = 1000;
// Without the signal, short turns keep requests prompt.
constexpr int kNetTurnMs = 5;

}  // namespace

MessraSession::Impl::Impl(MessraSession& owner) : m_owner(owner), m_alive(std::make_shared<bool>(true)) {
  // TLS set-up registers its exit-time clean-up; done here, before a static session's own, it runs after the
  // session has joined its thread. Left to the thread, a short-lived process could exit while the thread is
  // still setting it up, and crash in the library's freed locks.
  messra_xmpp::InitializeOnce();
  m_thread = std::thread([this] { NetLoop(); });
}

MessraSession::Impl::~Impl() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stop = true;
    WakeNet();
  }
  m_thread.join();
  *m_alive = false;
}

void MessraSession::Impl::NetLoop() {
  // A write to a link the server dropped must fail with EPIPE, not end the process.
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
  const bool interruptible = InstallWakeSignal() && MakeWakeTimer(&m_wakeTimer);
  if (interruptible) {
    sigset_t wake;
    sigemptyset(&wake);
    sigaddset(&wake, WakeSignal());
    pthread_sigmask(SIG_UNBLOCK, &wake, nullptr);
  }
  m_net = std::make_unique<messra::Net>(*this);
  for (;;) {
    std::deque<std::function<void(messra::Net&)>> work;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      if (m_stop) break;
      work.swap(m_requests);
    }
    for (auto& fn : work) fn(*m_net);
    {
      std::unique_lock<std::mutex> lock(m_mutex);
      if (m_stop || !m_requests.empty()) continue;
      if (!m_net->HasConnection()) {
        // No connection: nothing to wait for but a request.
        m_wake.wait(lock, [this] { return m_stop || !m_requests.empty(); });
        continue;
      }
      m_netWaiting = interruptible;
    }
    m_net->RunOnce(!interruptible ? kNetTurnMs : m_net->Connecting() ? kNetConnectWaitMs : kNetWaitMs);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_netWaiting = false;
    if (m_wakeArmed) {
      const itimerspec off{};
      timer_settime(m_wakeTimer, 0, &off, nullptr);
      m_wakeArmed = false;
    }
  }
  m_net.reset();
  if (interruptible) timer_delete(m_wakeTimer);
}

void MessraSession::Impl::WakeNet() {
  // With m_mutex held: the thread cannot leave its wait unseen meanwhile, and disarms the timer only
  // after it, before it looks at the requests again.
  if (m_netWaiting && !m_wakeArmed) {
    itimerspec at{};
    at.it_value.tv_nsec = 1;  // at once
    at.it_interval.tv_nsec = kWakeRepeatNs;
    m_wakeArmed = timer_settime(m_wakeTimer, 0, &at, nullptr) == 0;
  }
  m_wake.notify_all();
}

void MessraSession::Impl::OnNet(std::function<void(messra::Net&)> fn) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_requests.push_back(std::move(fn));
  WakeNet();
}

void MessraSession::Impl::OnUi(std::function<void(MessraSession&)> fn) {
  CRefPtr<UiTask> task(new UiTask);
  task->alive = m_alive;
  task->session = &m_owner;
  task->fn = std::move(fn);
  callOnMainThread(&RunUiTask, task);
}

void MessraSession::Impl::AddListener(IMEventListener* listener) {
  if (listener && std::find(m_listeners.begin(), m_listeners.end(), listener) == m_listeners.end())
    m_listeners.push_back(listener);
}

void MessraSession::Impl::RemoveListener(IMEventListener* listener) {
  m_listeners.erase(std::remove(m_listeners.begin(), m_listeners.end(), listener), m_listeners.end());
}

void MessraSession::Impl::QueueEvent(unsigned long event, unsigned int param1, long param2, const ProtoValue& data) {
  OnUi([=](MessraSession& s) { s.impl().Raise(event, param1, param2, data); });
}

void MessraSession::Impl::Raise(unsigned long event, unsigned int param1, long param2, const ProtoValue& data) {
  // A copy, so listeners may add or remove listeners; a removed one is not called any more.
  const std::vector<IMEventListener*> listeners = m_listeners;
  for (IMEventListener* l : listeners)
    if (std::find(m_listeners.begin(), m_listeners.end(), l) != m_listeners.end()) l->OnIMEvent(event, param1, param2, data);
}

bool MessraSession::Impl::SendSettings(const ProtoValue& all, const ProtoValue& changes) {
  if (!m_owner.Data().m_bOnline) return false;
  OnNet([all, changes](messra::Net& net) { net.PublishSettings(all, changes); });
  return true;
}

void MessraSession::Impl::DebugLine(const std::string& line) {
  if (m_owner.options().debugSink) {
    m_owner.options().debugSink(line);
    return;
  }
  TraceLogger::Instance().Log(BaseLogger::kInfo, u"%s", CodeConversion::utf82w(line).c_str());
}
