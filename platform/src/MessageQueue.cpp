/*
 * Serves one thread's messages: other threads append posts and sends under m_lock and write an
 * eventfd, and the owner thread sleeps on an epoll set holding it. After waking, the owner calls
 * ClearWake first and looks at the queue afterwards, since wake-ups in between are not written
 * again. Peek then hands out posts, the quit flag and timers, while ServeSends runs sends and
 * answers them. Timer messages are not queued; Peek makes them from m_timers on demand. Timers and
 * the ready list have no lock, so their methods must stay on the owner thread.
 */
#include "MessageQueue.h"

#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>

#include "Internal.h"
#include "platform/Error.h"
#include "platform/Time.h"

namespace platform::detail {

namespace {
// Thread timers get ids unique in the process, as on Windows.
std::atomic<UINT_PTR> g_nextThreadTimerId{1};
}  // namespace

ThreadQueue::ThreadQueue(DWORD tid)
    : m_tid(tid),
      m_pid(GetCurrentProcessId()),
      m_wakeFd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)), m_epollFd(epoll_create1(EPOLL_CLOEXEC)) {
  Watch(m_wakeFd);
}

ThreadQueue::~ThreadQueue() {
  if (m_wakeFd >= 0) close(m_wakeFd);
  if (m_epollFd >= 0) close(m_epollFd);
}

void ThreadQueue::Watch(int fd) {
  epoll_event ev{};
  ev.events = EPOLLIN;
  // epoll hands this value back with each event, which is how WaitForWake and TakeReady know the
  // descriptor. Without EPOLLET it is reported for as long as it stays readable.
  ev.data.fd = fd;
  epoll_ctl(m_epollFd, EPOLL_CTL_ADD, fd, &ev);
}

void ThreadQueue::Unwatch(int fd) { epoll_ctl(m_epollFd, EPOLL_CTL_DEL, fd, nullptr); }

bool ThreadQueue::Post(const PostedMessage& m, bool wake) {
  {
    std::lock_guard<std::mutex> g(m_lock);
    if (m_closed) return false;
    m_posted.push_back(m);
    NotePostLocked(m);
  }
  // Wake takes m_lock itself and the mutex is not recursive, so the guard must be gone by here.
  if (wake) Wake();
  return true;
}

bool ThreadQueue::PushSend(std::shared_ptr<SendRequest> request, bool wake) {
  {
    std::lock_guard<std::mutex> g(m_lock);
    if (m_closed) return false;
    m_sends.push_back(std::move(request));
  }
  if (wake) Wake();
  return true;
}

bool ThreadQueue::PostFromOtherProcess(const PostedMessage& m, bool wake) {
  {
    std::lock_guard<std::mutex> g(m_lock);
    // True means the post is done with, not that it was queued. False is kept for a full queue,
    // which may have room later.
    if (m_closed) return true;
    if (m_foreignPosts >= kForeignPostLimit) return false;
    m_posted.push_back(m);
    NotePostLocked(m);
  }
  if (wake) Wake();
  return true;
}

bool ThreadQueue::HasRoomForForeignPost(size_t room) {
  std::lock_guard<std::mutex> g(m_lock);
  // With 9999 foreign posts queued, room 1 still fits and room 2 does not.
  return m_closed || m_foreignPosts + room <= kForeignPostLimit;
}

bool ThreadQueue::HasWaitingSends() {
  std::lock_guard<std::mutex> g(m_lock);
  return !m_sends.empty();
}

void ThreadQueue::Wake() {
  {
    // One write per burst: the flag is cleared when the owner resets the fd.
    std::lock_guard<std::mutex> g(m_lock);
    if (m_wakePending) return;
    m_wakePending = true;
  }
  const uint64_t one = 1;
  ssize_t n;
  do {
    n = write(m_wakeFd, &one, sizeof one);
  } while (n < 0 && errno == EINTR);
}

void ThreadQueue::ClearWake() {
  {
    std::lock_guard<std::mutex> g(m_lock);
    if (!m_wakePending) return;  // nothing written since the last reset
  }
  uint64_t value;
  ssize_t n;
  do {
    // Reading an eventfd returns its whole count and sets it to zero, so one read is enough
    // however many writes came before.
    n = read(m_wakeFd, &value, sizeof value);
  } while (n < 0 && errno == EINTR);
  // Reset only after the read: a Wake() from now on writes again, and one that
  // came before is covered by the caller's look at the queue after this call.
  std::lock_guard<std::mutex> g(m_lock);
  m_wakePending = false;
}

namespace {
// More ready descriptors than this are not lost: being level-triggered, they are reported by a
// later look.
constexpr int kReadyBatch = 16;
}  // namespace

bool ThreadQueue::WaitForWake(int timeoutMs, int extraFd) {
  // Cleared first, so that after a failed wait TakeReady asks epoll itself and does not use an old
  // list.
  m_readyFresh = false;
  int r;
  if (extraFd < 0) {
    epoll_event events[kReadyBatch];
    do {
      r = epoll_wait(m_epollFd, events, kReadyBatch, timeoutMs);
    } while (r < 0 && errno == EINTR);
    if (r < 0) return true;
    m_ready.clear();
    for (int i = 0; i < r; ++i) m_ready.push_back(events[i].data.fd);
    // Holds after a timeout too: the list is then empty, and TakeReady answers without a system
    // call.
    m_readyFresh = true;
    return true;
  }
  // extraFd is not in the epoll set, so both are polled. An epoll descriptor is itself readable
  // once one of its members is.
  pollfd fds[2] = {{m_epollFd, POLLIN, 0}, {extraFd, POLLIN, 0}};
  do {
    r = poll(fds, 2, timeoutMs);
  } while (r < 0 && errno == EINTR);
  // None of ours was readable: the next look needs no system call.
  if (r >= 0 && !(fds[0].revents & POLLIN)) {
    m_ready.clear();
    m_readyFresh = true;
    return r == 0;
  }
  // poll tells only that something in the set is ready, not what. m_readyFresh stays false, so
  // TakeReady fetches the list.
  return true;
}

void ThreadQueue::TakeReady(std::vector<int>* fds) {
  fds->clear();
  if (m_readyFresh) {
    m_readyFresh = false;
    fds->swap(m_ready);
    return;
  }
  epoll_event events[kReadyBatch];
  int r;
  do {
    r = epoll_wait(m_epollFd, events, kReadyBatch, 0);
  } while (r < 0 && errno == EINTR);
  for (int i = 0; i < r; ++i) fds->push_back(events[i].data.fd);
}

void ThreadQueue::PostQuit(int code) {
  {
    std::lock_guard<std::mutex> g(m_lock);
    // The quit is a flag, not a queued post, so Peek can hold it back until no matching post is
    // left. A second call before it is taken only replaces the code.
    m_quit = true;
    m_quitCode = code;
  }
  Wake();
}

bool ThreadQueue::ServeSends(const std::function<LRESULT(const SendRequest&)>& deliver) {
  bool any = false;
  for (;;) {
    std::shared_ptr<SendRequest> request;
    {
      std::lock_guard<std::mutex> g(m_lock);
      if (m_sends.empty()) break;
      // Taken off the queue before it is delivered, with the lock released: the handler may post,
      // send or call ServeSends again without a deadlock, and a nested call cannot serve this send
      // twice. Sends that arrive meanwhile are picked up by the next round.
      request = std::move(m_sends.front());
      m_sends.pop_front();
    }
    any = true;
    const LRESULT result = deliver(*request);
    if (request->reply) request->reply(result);
  }
  return any;
}

// A null filter accepts every window, -1 only messages without a window. The range is inclusive,
// and 0 to 0 means every message.
bool ThreadQueue::Matches(HWND hwnd, UINT message, HWND filter, UINT first, UINT last) {
  if (filter == reinterpret_cast<HWND>(-1)) {
    if (hwnd != nullptr) return false;
  } else if (filter != nullptr && hwnd != filter) {
    return false;
  }
  if (first == 0 && last == 0) return true;
  return message >= first && message <= last;
}

bool ThreadQueue::Peek(MSG* msg, HWND filter, UINT first, UINT last, bool remove, DWORD* senderPid,
                       unsigned long long* senderStart) {
  // Only a removing call lets a timer overtake the posts. If no waiting timer passes the filter,
  // the posts get their usual turn.
  if (remove && TimerWaitedTooLong() && PeekTimer(msg, filter, first, last, true)) {
    if (senderPid) *senderPid = GetCurrentProcessId();
    return true;
  }
  bool posted = false;
  {
    std::lock_guard<std::mutex> g(m_lock);
    // A look for WM_QUIT alone needs no walk through the posts when none of
    // them is one: loops ask it after every message, flooded or not.
    const bool quitsOnly = first == WM_QUIT && last == WM_QUIT;
    const auto it = quitsOnly && m_ownQuitPosts + m_foreignQuitPosts == 0
                        ? m_posted.end()
                        : std::find_if(m_posted.begin(), m_posted.end(), [&](const PostedMessage& m) {
                            return Matches(m.hwnd, m.message, filter, first, last);
                          });
    if (it != m_posted.end()) {
      *msg = MSG{it->hwnd, it->message, it->wParam, it->lParam, it->time, {0, 0}};
      if (senderPid) *senderPid = it->senderPid;
      if (senderStart) *senderStart = it->senderStart;
      if (remove) {
        // Must come before the erase, as it reads the sender and message through the iterator.
        ForgetPostLocked(*it);
        m_posted.erase(it);
      }
      posted = true;
    } else if (m_quit) {
      *msg = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(m_quitCode), 0, GetTickCount(), {0, 0}};
      // The quit is handed out whatever window or range was asked for, and stays set until a call
      // with remove takes it.
      if (senderPid) *senderPid = GetCurrentProcessId();
      if (remove) m_quit = false;
      return true;
    }
  }
  if (posted) {
    if (remove) NotePostedTaken();  // outside the lock: timers are the owner thread's
    return true;
  }
  if (PeekTimer(msg, filter, first, last, remove)) {
    if (senderPid) *senderPid = GetCurrentProcessId();
    return true;
  }
  return false;
}

// Timers of a thread that fall due close together share one wake-up, as
// Windows coalesces timers within a tolerance: the thread sleeps until the
// latest due moment that keeps every timer within its slack after its own,
// and then every timer within its slack of being due runs. A timer alone
// runs when due; none runs before its slack, and each keeps its rhythm, so
// its average period stays.
ULONGLONG ThreadQueue::NextTimerWake(ULONGLONG now) const {
  // Two timers as an example: one due at 1000 with period 100 (slack 10), one due at 1008 with
  // period 1000 (slack 100). latest is min(1010, 1108) = 1010, both are due by then, so the thread
  // wakes at 1008 and runs both. A third due at 1050 would wait for a later wake-up.
  ULONGLONG latest = ~0ULL;
  for (const auto& t : m_timers) {
    // A joined timer has yet to run in the wake-up under way, so there is nothing to sleep for.
    if (t.joined) return now;
    latest = std::min(latest, DueOf(t, now) + SlackOf(t));
  }
  ULONGLONG wake = 0;
  for (const auto& t : m_timers) {
    const ULONGLONG due = DueOf(t, now);
    if (due <= latest) wake = std::max(wake, due);
  }
  return wake;
}

bool ThreadQueue::PeekTimer(MSG* msg, HWND filter, UINT first, UINT last, bool remove) {
  if (m_timers.empty()) return false;
  const ULONGLONG now = GetTickCount64();
  // Stores the corrected due times, because the steps below read t.due directly. With period 100,
  // a due time of 5000 becomes 1100 when the clock reads 1000.
  for (auto& t : m_timers) t.due = DueOf(t, now);
  if (NextTimerWake(now) > now) return false;
  // Marks every timer of this wake-up, even those the filter rejects, since each call returns only
  // one. The mark lasts until the timer runs or is set again.
  for (auto& t : m_timers) t.joined = t.joined || t.due <= now + SlackOf(t);
  Timer* best = nullptr;
  for (auto& t : m_timers) {
    if (!t.joined || !Matches(t.hwnd, WM_TIMER, filter, first, last)) continue;
    if (!best || t.due < best->due) best = &t;
  }
  if (!best) return false;
  *msg = MSG{best->hwnd, WM_TIMER, best->id, reinterpret_cast<LPARAM>(best->proc), GetTickCount(), {0, 0}};
  if (remove) {
    m_timerWaitsSince = {};
    // Missed periods collapse into this one message; the rhythm stays.
    best->joined = false;
    best->due += best->period;
    // With period 100 and a due time of 1000, running at 1008 gives 1100, without drift. Running
    // at 1350 finds 1100 already past and gives 1450.
    if (best->due <= now) best->due = now + best->period;
  }
  return true;
}

void ThreadQueue::NotePostedTaken() {
  if (m_timers.empty()) return;
  const ULONGLONG now = GetTickCount64();
  if (NextTimerWake(now) > now) {
    m_timerWaitsSince = {};
  } else if (m_timerWaitsSince == std::chrono::steady_clock::time_point{}) {
    // Set only by the first post taken while a timer is due. Later posts keep that start, so the
    // wait is measured from the beginning of the burst.
    m_timerWaitsSince = std::chrono::steady_clock::now();
  }
}

bool ThreadQueue::TimerWaitedTooLong() const {
  return m_timerWaitsSince != std::chrono::steady_clock::time_point{} &&
         std::chrono::steady_clock::now() - m_timerWaitsSince >= kPostedSlice;
}

void ThreadQueue::WakeIfPending() {
  bool pending;
  {
    std::lock_guard<std::mutex> g(m_lock);
    // Timers are left out: they write no descriptor, and a waiting loop learns of them through
    // MillisecondsToNextTimer.
    pending = !m_posted.empty() || !m_sends.empty() || m_quit;
  }
  if (pending) Wake();
}

bool ThreadQueue::HasOwnQuit() {
  std::lock_guard<std::mutex> g(m_lock);
  return m_quit || m_ownQuitPosts > 0;
}

size_t ThreadQueue::PostedCount() {
  std::lock_guard<std::mutex> g(m_lock);
  return m_posted.size() + (m_quit ? 1 : 0);
}

void ThreadQueue::DropWindowMessages(HWND hwnd) {
  std::lock_guard<std::mutex> g(m_lock);
  m_posted.erase(std::remove_if(m_posted.begin(), m_posted.end(),
                                [&](const PostedMessage& m) {
                                  if (m.hwnd != hwnd) return false;
                                  // Done inside the predicate because remove_if calls it exactly
                                  // once per element, while the elements are still intact. The
                                  // counters thus fall once per dropped post.
                                  ForgetPostLocked(m);
                                  return true;
                                }),
                 m_posted.end());
}

void ThreadQueue::FailWindowSends(HWND hwnd) {
  std::vector<std::shared_ptr<SendRequest>> failed;
  {
    std::lock_guard<std::mutex> g(m_lock);
    for (auto it = m_sends.begin(); it != m_sends.end();) {
      if ((*it)->hwnd == hwnd) {
        failed.push_back(std::move(*it));
        it = m_sends.erase(it);
      } else {
        ++it;
      }
    }
  }
  // Replies run outside the lock, since a callback may call back into this queue.
  for (auto& s : failed)
    if (s->reply) s->reply(0);
}

void ThreadQueue::Close() {
  std::deque<std::shared_ptr<SendRequest>> sends;
  {
    std::lock_guard<std::mutex> g(m_lock);
    // Set under the same lock that empties m_sends, so no send can slip in afterwards and wait
    // without an answer.
    m_closed = true;
    m_posted.clear();
    m_foreignPosts = 0;
    m_ownQuitPosts = 0;
    m_foreignQuitPosts = 0;
    sends.swap(m_sends);
  }
  for (auto& s : sends)
    if (s->reply) s->reply(0);
  // Not covered by the lock, so Close has to run on the owner thread.
  m_timers.clear();
}

UINT_PTR ThreadQueue::SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC proc) {
  elapse = std::clamp(elapse, USER_TIMER_MINIMUM, USER_TIMER_MAXIMUM);
  const ULONGLONG period = elapse;
  const ULONGLONG now = GetTickCount64();
  for (auto& t : m_timers) {
    // Setting a known timer again restarts it in place. A thread timer with id 0 matches nothing
    // and is always a new one.
    if (t.hwnd == hwnd && t.id == id && (hwnd != nullptr || id != 0)) {
      t.period = period;
      t.due = now + period;
      t.proc = proc;
      t.joined = false;
      return id;
    }
  }
  // A thread timer that is not yet known gets a fresh id, whatever the caller passed.
  if (hwnd == nullptr) id = g_nextThreadTimerId.fetch_add(1);
  m_timers.push_back(Timer{hwnd, id, period, now + period, proc, false});
  // A window timer with id 0 keeps that id in the list but is answered with 1, because 0 would
  // read as failure.
  return hwnd == nullptr ? id : (id == 0 ? 1 : id);
}

bool ThreadQueue::KillTimer(HWND hwnd, UINT_PTR id) {
  auto it = std::find_if(m_timers.begin(), m_timers.end(), [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
  if (it == m_timers.end()) return false;
  m_timers.erase(it);
  return true;
}

void ThreadQueue::KillWindowTimers(HWND hwnd) {
  m_timers.erase(std::remove_if(m_timers.begin(), m_timers.end(), [&](const Timer& t) { return t.hwnd == hwnd; }),
                 m_timers.end());
}

bool ThreadQueue::HasTimer(HWND hwnd, UINT_PTR id, TIMERPROC proc) const {
  return std::any_of(m_timers.begin(), m_timers.end(),
                     [&](const Timer& t) { return t.hwnd == hwnd && t.id == id && t.proc == proc; });
}

int ThreadQueue::MillisecondsToNextTimer() const {
  // -1 also means no limit to WaitForWake, so the result can serve as its timeout.
  if (m_timers.empty()) return -1;
  const ULONGLONG now = GetTickCount64();
  const ULONGLONG wake = NextTimerWake(now);
  // The wake time may already be past, and the unsigned subtraction below would then wrap to a
  // huge wait.
  if (wake <= now) return 0;
  return static_cast<int>(std::min<ULONGLONG>(wake - now, 0x7FFFFFFF));
}

std::vector<platform::LiveTimer> ThreadQueue::Timers(HWND hwnd) const {
  std::vector<platform::LiveTimer> out;
  const ULONGLONG now = GetTickCount64();
  for (const auto& t : m_timers)
    if (t.hwnd == hwnd) out.push_back({t.id, static_cast<UINT>(t.period), DueOf(t, now), t.proc});
  return out;
}

}  // namespace platform::detail
