#include "Session.h"

#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "Net.h"
#include "XmppSync.h"
#include "runtime/CodeConversion.h"
#include "runtime/MainThread.h"
#include "runtime/TraceLogger.h"

namespace {

using messra::UiTask;

void RunUiTask(const CRefPtr<UiTask>& task) {
  if (*task->alive && !task->ran) task->session->impl().RunUiTasks(task.get());
}

// Without an eventfd to wake the thread, short turns keep requests prompt.
constexpr int kNetTurnMs = 5;

}  // namespace

MessraSession::Impl::Impl(MessraSession& owner) : m_owner(owner), m_alive(std::make_shared<bool>(true)) {
  // TLS set-up registers its exit-time clean-up; done here, before a static session's own, it runs after the
  // session has joined its thread. Left to the thread, a short-lived process could exit while the thread is
  // still setting it up, and crash in the library's freed locks.
  messra_xmpp::InitializeOnce();
  m_wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  m_thread = std::thread([this] { NetLoop(); });
}

MessraSession::Impl::~Impl() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stop = true;
    WakeNet();
  }
  m_thread.join();
  if (m_wakeFd >= 0) close(m_wakeFd);
  *m_alive = false;
  std::lock_guard<std::mutex> lock(m_uiMutex);
  m_uiTasks.clear();
}

void MessraSession::Impl::NetLoop() {
  pthread_setname_np(pthread_self(), "messra-net");
  // A write to a link the server dropped must fail with EPIPE, not end the process.
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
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
      m_netWaiting = m_wakeFd >= 0;
    }
    m_net->RunOnce(m_wakeFd, m_wakeFd >= 0 ? -1 : kNetTurnMs);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_netWaiting = false;
  }
  m_net.reset();
}

void MessraSession::Impl::WakeNet() {
  // With m_mutex held, so the thread cannot go into its wait unseen. The eventfd stays readable until the
  // thread reads it after its wait: a request that comes before the wait begins ends it at once.
  if (m_netWaiting) {
    const std::uint64_t one = 1;
    if (write(m_wakeFd, &one, sizeof one) == sizeof one) m_netWaiting = false;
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
  {
    std::lock_guard<std::mutex> lock(m_uiMutex);
    m_uiTasks.push_back(task);
  }
  m_uiQueued.notify_all();
  callOnMainThread(&RunUiTask, task);
}

void MessraSession::Impl::RunUiTasks(const UiTask* last) {
  // A task may end the session: nothing of it is used after one unless it is still alive.
  const std::shared_ptr<bool> alive = m_alive;
  {
    std::lock_guard<std::mutex> lock(m_uiMutex);
    if (m_uiTasks.empty()) return;
    if (!last) last = m_uiTasks.back().get();
  }
  for (;;) {
    CRefPtr<UiTask> task;
    {
      std::lock_guard<std::mutex> lock(m_uiMutex);
      if (m_uiTasks.empty()) return;
      task = m_uiTasks.front();
      m_uiTasks.pop_front();
    }
    if (!task->ran) {
      task->ran = true;
      task->fn(m_owner);
    }
    if (task.get() == last || !*alive) return;
  }
}

bool MessraSession::Impl::WaitUntilSignedOut(int ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  const std::shared_ptr<bool> alive = m_alive;
  for (;;) {
    RunUiTasks(nullptr);
    // The task that tells of the link's end comes after those of every stanza read before it.
    if (!*alive || (!m_owner.Data().m_bConnected && !m_loggingIn)) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::unique_lock<std::mutex> lock(m_uiMutex);
    m_uiQueued.wait_until(lock, deadline, [this] { return !m_uiTasks.empty(); });
  }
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
