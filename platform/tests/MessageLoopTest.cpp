#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "WindowTestSupport.h"
#include "platform/Message.h"
#include "platform/Window.h"

using testsupport::Handler;
using testsupport::MakeWindow;

namespace {

constexpr UINT kPing = WM_USER + 1;
constexpr UINT kPong = WM_USER + 2;
constexpr UINT kDone = WM_USER + 3;

bool FdReadable(int fd, int timeoutMs) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, timeoutMs) == 1;
}

// Runs GetMessageW/DispatchMessageW until WM_QUIT; returns its exit code.
int RunLoop() {
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return static_cast<int>(msg.wParam);
}

// A thread that owns one window served by a message loop.
class WindowThread {
 public:
  explicit WindowThread(Handler handler) : m_handler(std::move(handler)) {
    std::promise<std::pair<HWND, DWORD>> ready;
    auto f = ready.get_future();
    m_thread = std::thread([this, &ready] {
      HWND h = MakeWindow(&m_handler);
      DWORD tid = GetWindowThreadProcessId(h, nullptr);
      ready.set_value({h, tid});
      RunLoop();
      DestroyWindow(h);
    });
    std::tie(m_hwnd, m_tid) = f.get();
  }
  ~WindowThread() {
    PostThreadMessageW(m_tid, WM_QUIT, 0, 0);
    m_thread.join();
  }
  HWND hwnd() const { return m_hwnd; }

 private:
  Handler m_handler;
  HWND m_hwnd = nullptr;
  DWORD m_tid = 0;
  std::thread m_thread;
};

}  // namespace

TEST(MessageQueue, PostedMessagesKeepOrderAndQuitComesLast) {
  std::vector<WPARAM> seen;
  Handler h = [&](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
    if (m == kPing) seen.push_back(wp);
    return DefWindowProcW(w, m, wp, lp);
  };
  HWND hwnd = MakeWindow(&h);
  ASSERT_TRUE(hwnd);
  PostMessageW(hwnd, kPing, 1, 0);
  PostMessageW(hwnd, kPing, 2, 0);
  PostQuitMessage(7);
  PostMessageW(hwnd, kPing, 3, 0);  // still comes before the quit
  EXPECT_EQ(RunLoop(), 7);
  EXPECT_EQ(seen, (std::vector<WPARAM>{1, 2, 3}));
  MSG msg;
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) << "quit is taken once";
  DestroyWindow(hwnd);
}

TEST(MessageQueue, PeekNoRemoveLeavesMessageAndFiltersSelect) {
  Handler h;
  HWND a = MakeWindow(&h);
  HWND b = MakeWindow(&h);
  PostMessageW(a, kPing, 1, 0);
  PostMessageW(b, kPong, 2, 0);
  PostThreadMessageW(GetWindowThreadProcessId(a, nullptr), kDone, 3, 0);
  MSG msg;
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(msg.wParam, 1u);
  struct Case {
    HWND filter;
    UINT first, last;
    WPARAM expected;
  } cases[] = {
      {b, 0, 0, 2},                              // that window only
      {reinterpret_cast<HWND>(-1), 0, 0, 3},     // thread messages only
      {nullptr, kPing, kPing, 1},                // by range
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(PeekMessageW(&msg, c.filter, c.first, c.last, PM_REMOVE));
    EXPECT_EQ(msg.wParam, c.expected);
  }
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(GetMessageW(&msg, reinterpret_cast<HWND>(0x7ffffff0), 0, 0), -1) << "bad window filter";
  DestroyWindow(a);
  DestroyWindow(b);
}

TEST(MessageQueue, SendOnOwnThreadIsDirectCall) {
  std::thread::id ranOn;
  Handler h = [&](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
    if (m == kPing) {
      ranOn = std::this_thread::get_id();
      return static_cast<LRESULT>(wp * 2);
    }
    return DefWindowProcW(w, m, wp, lp);
  };
  HWND hwnd = MakeWindow(&h);
  EXPECT_EQ(SendMessageW(hwnd, kPing, 21, 0), 42);
  EXPECT_EQ(ranOn, std::this_thread::get_id());
  DestroyWindow(hwnd);
  EXPECT_EQ(SendMessageW(hwnd, kPing, 21, 0), 0) << "no window, no answer";
}

TEST(MessageQueue, SendToOtherThreadRunsOnOwnerAndReturnsItsResult) {
  std::thread::id ranOn;
  WindowThread other([&](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
    if (m == kPong) {
      ranOn = std::this_thread::get_id();
      return static_cast<LRESULT>(wp) + 1;
    }
    return DefWindowProcW(w, m, wp, lp);
  });
  EXPECT_EQ(SendMessageW(other.hwnd(), kPong, 98, 0), 99);
  EXPECT_NE(ranOn, std::this_thread::get_id());
}

TEST(MessageQueue, ThreadsSendingToEachOtherDoNotDeadlock) {
  // Main owns `mine`; the other thread's handler sends back to `mine` while
  // main is blocked in its own send: main must serve it meanwhile.
  Handler mineHandler = [](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
    if (m == kPong) return static_cast<LRESULT>(wp + 1);
    return DefWindowProcW(w, m, wp, lp);
  };
  HWND mine = MakeWindow(&mineHandler);
  WindowThread other([&](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
    if (m == kPing) return SendMessageW(mine, kPong, wp * 10, 0) * 2;
    return DefWindowProcW(w, m, wp, lp);
  });
  EXPECT_EQ(SendMessageW(other.hwnd(), kPing, 4, 0), 82);

  // Both threads send at the same moment, many times.
  std::atomic<bool> stop{false};
  WindowThread second([&](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
    if (m == kPing) return static_cast<LRESULT>(wp);
    if (m == kDone) {
      for (int i = 0; i < 200; ++i) SendMessageW(mine, kPong, i, 0);
      return 1;
    }
    return DefWindowProcW(w, m, wp, lp);
  });
  PostMessageW(second.hwnd(), kDone, 0, 0);
  for (int i = 0; i < 200; ++i) ASSERT_EQ(SendMessageW(second.hwnd(), kPing, i, 0), i);
  DestroyWindow(mine);
}

TEST(MessageQueue, SendWaitingWhenItsWindowIsDestroyedReturnsZero) {
  // The owner destroys the window while a send to it is queued and then stops
  // pumping (as a thread joining the sender does): the sender must not hang.
  Handler h = [](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
    if (m == kPing) return 5;
    return DefWindowProcW(w, m, wp, lp);
  };
  HWND hwnd = MakeWindow(&h);
  platform::DispatchPendingMessages();  // the next wake-up is the send's
  std::promise<LRESULT> answered;
  auto answer = answered.get_future();
  std::thread sender([&] { answered.set_value(SendMessageW(hwnd, kPing, 0, 0)); });
  FdReadable(platform::MessageWakeFd(), 5000);
  DestroyWindow(hwnd);
  const bool done = answer.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  if (!done) platform::DispatchPendingMessages();  // free the sender so the test can end
  sender.join();
  ASSERT_TRUE(done) << "the send waited on a destroyed window";
  EXPECT_EQ(answer.get(), 0);
}

TEST(MessageQueue, SendToWindowWhoseThreadEndsReturnsZero) {
  Handler h;
  std::promise<HWND> made;
  std::thread t([&] {
    HWND hwnd = MakeWindow(&h);
    made.set_value(hwnd);
    // Wait until the send is queued (its wake-up reaches our fd), then end without serving it.
    pollfd p{platform::MessageWakeFd(), POLLIN, 0};
    poll(&p, 1, 5000);
  });
  HWND hwnd = made.get_future().get();
  EXPECT_EQ(SendMessageW(hwnd, kPing, 0, 0), 0);
  t.join();
  EXPECT_FALSE(IsWindow(hwnd)) << "a thread's windows end with it";
}

TEST(MessageQueue, PostThreadMessageReachesThatThread) {
  // A thread without a queue (or gone) cannot be posted to.
  EXPECT_FALSE(PostThreadMessageW(0x7ffffff0, kPing, 0, 0));
  std::promise<MSG> got;

  std::promise<DWORD> tid2;
  std::thread t2([&] {
    Handler h;
    HWND hwnd = MakeWindow(&h);
    tid2.set_value(GetWindowThreadProcessId(hwnd, nullptr));
    DestroyWindow(hwnd);
    MSG m;
    while (GetMessageW(&m, nullptr, 0, 0) > 0)
      if (m.message == kPing) got.set_value(m);
  });
  const DWORD tid = tid2.get_future().get();
  ASSERT_TRUE(PostThreadMessageW(tid, kPing, 5, 6));
  MSG m = got.get_future().get();
  EXPECT_EQ(m.hwnd, nullptr);
  EXPECT_EQ(m.wParam, 5u);
  EXPECT_EQ(m.lParam, 6);
  PostThreadMessageW(tid, WM_QUIT, 0, 0);
  t2.join();
}

TEST(Timers, WindowTimerFiresRepeatedlyAndStopsWhenKilled) {
  using Clock = std::chrono::steady_clock;
  constexpr UINT kPeriod = 15;
  int fast = 0, slow = 0;
  Clock::time_point start, third;
  Handler h = [&](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
    if (m == WM_TIMER && wp == 1 && ++fast == 3) {
      third = Clock::now();
      KillTimer(w, 1);
      SetTimer(w, 2, kPeriod * 4, nullptr);  // sentinel: fast would have fired again by then
    } else if (m == WM_TIMER && wp == 2) {
      ++slow;
      KillTimer(w, 2);
      PostQuitMessage(0);
    }
    return DefWindowProcW(w, m, wp, lp);
  };
  HWND hwnd = MakeWindow(&h);
  start = Clock::now();
  ASSERT_EQ(SetTimer(hwnd, 1, kPeriod, nullptr), 1u);
  RunLoop();
  EXPECT_EQ(fast, 3);
  EXPECT_EQ(slow, 1);
  // The tick counts whole milliseconds: the timer may start up to one early.
  EXPECT_GE(third - start, std::chrono::milliseconds(3 * kPeriod - 1));
  EXPECT_FALSE(KillTimer(hwnd, 1)) << "already killed";
  DestroyWindow(hwnd);
}

TEST(Timers, MissedPeriodsCoalesceAndComeAfterPostedMessages) {
  Handler h;
  HWND hwnd = MakeWindow(&h);
  constexpr auto kPeriod = std::chrono::milliseconds(20);
  SetTimer(hwnd, 9, static_cast<UINT>(kPeriod.count()), nullptr);
  std::this_thread::sleep_for(kPeriod * 6);  // several periods pass unserved
  PostMessageW(hwnd, kPing, 0, 0);
  MSG msg;
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, kPing);
  const auto served = std::chrono::steady_clock::now();
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_TIMER));
  EXPECT_EQ(msg.wParam, 9u);
  const bool another = PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE);
  // On a loaded machine a whole period may pass between the looks, and then the next one is due.
  if (std::chrono::steady_clock::now() - served < kPeriod) {
    EXPECT_FALSE(another) << "one WM_TIMER for all missed periods";
  }
  DestroyWindow(hwnd);
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) << "timers die with their window";
}

namespace {
std::vector<UINT_PTR> g_threadTimerCalls;
void OnThreadTimer(HWND hwnd, UINT msg, UINT_PTR id, DWORD) {
  EXPECT_EQ(hwnd, nullptr);
  EXPECT_EQ(msg, static_cast<UINT>(WM_TIMER));
  g_threadTimerCalls.push_back(id);
  if (g_threadTimerCalls.size() == 2) PostQuitMessage(0);
}
}  // namespace

TEST(Timers, ThreadTimerCallsItsProcWhileDispatching) {
  g_threadTimerCalls.clear();
  const UINT_PTR id = SetTimer(nullptr, 0, 10, OnThreadTimer);
  ASSERT_NE(id, 0u);
  const UINT_PTR other = SetTimer(nullptr, 0, 1000, OnThreadTimer);
  EXPECT_NE(other, id) << "each thread timer gets its own id";
  EXPECT_TRUE(KillTimer(nullptr, other));
  RunLoop();
  EXPECT_EQ(g_threadTimerCalls, (std::vector<UINT_PTR>{id, id}));
  EXPECT_TRUE(KillTimer(nullptr, id));
  EXPECT_FALSE(KillTimer(nullptr, id));
}

TEST(Timers, ForgedTimerMessageDoesNotCallItsAddress) {
  g_threadTimerCalls.clear();
  Handler h;
  HWND hwnd = MakeWindow(&h);
  PostMessageW(hwnd, WM_TIMER, 1, reinterpret_cast<LPARAM>(&OnThreadTimer));
  MSG msg;
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  DispatchMessageW(&msg);
  EXPECT_TRUE(g_threadTimerCalls.empty());
  DestroyWindow(hwnd);
}

TEST(Timers, SetTimerOnAnotherThreadsWindowFails) {
  WindowThread other([](HWND w, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProcW(w, m, wp, lp); });
  EXPECT_EQ(SetTimer(other.hwnd(), 1, 10, nullptr), 0u);
  EXPECT_FALSE(KillTimer(other.hwnd(), 1));
}

TEST(Timers, RunOnTheTestClockAndAreListedForTests) {
  platform::TestTickClock clock;
  Handler h = [](HWND w, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProcW(w, m, wp, lp); };
  HWND hwnd = MakeWindow(&h);
  ASSERT_EQ(SetTimer(hwnd, 7, 15000, nullptr), 7u);
  ASSERT_EQ(SetTimer(hwnd, 8, 2500, nullptr), 8u);
  const UINT_PTR thread = SetTimer(nullptr, 0, 8000, OnThreadTimer);
  const auto live = platform::LiveTimersForTesting(hwnd);
  ASSERT_EQ(live.size(), 2u);
  EXPECT_EQ(live[0].id, 7u);
  EXPECT_EQ(live[0].periodMs, 15000u);
  EXPECT_EQ(live[0].dueTick, clock.Now() + 15000);
  EXPECT_EQ(live[1].periodMs, 2500u);
  ASSERT_EQ(platform::LiveTimersForTesting(nullptr).size(), 1u);
  EXPECT_EQ(platform::LiveTimersForTesting(nullptr)[0].id, thread);
  EXPECT_EQ(platform::MillisecondsToNextTimer(), 2500);

  auto fired = [] {
    std::vector<UINT_PTR> ids;
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
      if (msg.message == WM_TIMER) ids.push_back(msg.wParam);
    return ids;
  };
  clock.Advance(2499);
  EXPECT_TRUE(fired().empty());
  clock.Advance(1);
  EXPECT_EQ(fired(), (std::vector<UINT_PTR>{8}));
  // 15 s in all: each due timer once, the longest overdue first; timer 8
  // missed four periods and still comes once.
  clock.Advance(12500);
  EXPECT_EQ(fired(), (std::vector<UINT_PTR>{8, thread, 7}));
  EXPECT_TRUE(KillTimer(nullptr, thread));
  EXPECT_TRUE(KillTimer(hwnd, 8));
  EXPECT_EQ(platform::LiveTimersForTesting(hwnd).size(), 1u);
  DestroyWindow(hwnd);
  EXPECT_TRUE(platform::LiveTimersForTesting(hwnd).empty());
}

// A 1 s timer and a 400 ms one of a thread, the second set some moments
// after the first; the thread sleeps exactly as told and wakes when told.
// Every other 1 s tick meets a 400 ms tick within their slack (a tenth of the
// period) and shares its wake-up, whatever the offset. Every tick stays
// within its slack of its rhythm, so neither loses or gains a tick.
TEST(Timers, TimersFallingDueCloseTogetherShareAWakeUp) {
  struct Tick {
    UINT_PTR id;
    ULONGLONG period, start;
  };
  for (const ULONGLONG offset : {0, 30, 50, 99, 200, 301, 350, 390}) {
    SCOPED_TRACE("offset " + std::to_string(offset));
    platform::TestTickClock clock;
    Handler h = [](HWND w, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProcW(w, m, wp, lp); };
    HWND hwnd = MakeWindow(&h);
    const Tick second{1, 1000, clock.Now()};
    SetTimer(hwnd, second.id, 1000, nullptr);
    clock.Advance(offset);
    const Tick blink{2, 400, clock.Now()};
    SetTimer(hwnd, blink.id, 400, nullptr);
    const ULONGLONG end = second.start + 20000;
    std::map<UINT_PTR, std::vector<ULONGLONG>> fired;
    int wakeUps = 0, idle = 0;
    for (int wait; (wait = platform::MillisecondsToNextTimer()) > 0 && clock.Now() + wait <= end;) {
      clock.Advance(static_cast<ULONGLONG>(wait));
      ++wakeUps;
      MSG msg;
      int ran = 0;
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        if (msg.message == WM_TIMER) fired[msg.wParam].push_back(clock.Now()), ++ran;
      if (ran == 0) ++idle;
    }
    DestroyWindow(hwnd);
    EXPECT_EQ(idle, 0) << "woken for nothing";
    for (const Tick& t : {second, blink}) {
      const std::vector<ULONGLONG>& at = fired[t.id];
      const ULONGLONG slack = t.period / 10;
      EXPECT_GE(at.size(), (end - slack - t.start) / t.period) << "timer " << t.id;
      EXPECT_LE(at.size(), (end + slack - t.start) / t.period) << "timer " << t.id;
      for (std::size_t k = 0; k < at.size(); ++k) {
        const ULONGLONG rhythm = t.start + (k + 1) * t.period;
        EXPECT_LE(at[k], rhythm + slack) << "timer " << t.id << " tick " << k;
        EXPECT_GE(at[k], rhythm - slack) << "timer " << t.id << " tick " << k;
      }
    }
    const std::size_t seconds = fired[second.id].size();
    const std::size_t shared = seconds + fired[blink.id].size() - static_cast<std::size_t>(wakeUps);
    EXPECT_GE(shared, seconds / 2);
  }
}

TEST(Timers, AdvancingTheTestClockWakesAThreadWaitingForItsTimer) {
  platform::TestTickClock clock;
  std::promise<void> started;
  std::atomic<int> fired{0};
  std::thread waiter([&] {
    // A whole minute on the real clock: only the test clock can end the wait.
    SetTimer(nullptr, 0, 60000, [](HWND, UINT, UINT_PTR, DWORD) { PostQuitMessage(0); });
    started.set_value();
    RunLoop();
    fired = 1;
  });
  started.get_future().wait();
  clock.Advance(60000);
  waiter.join();
  EXPECT_EQ(fired.load(), 1);
}

TEST(LoopIntegration, WakeFdDispatchAndDeadline) {
  std::vector<WPARAM> seen;
  Handler h = [&](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
    if (m == kPing) {
      seen.push_back(wp);
      if (wp == 1) PostMessageW(w, kPing, 2, 0);  // queued during dispatch: next round
    }
    return DefWindowProcW(w, m, wp, lp);
  };
  HWND hwnd = MakeWindow(&h);
  const int fd = platform::MessageWakeFd();
  EXPECT_EQ(platform::MillisecondsToNextTimer(), -1);
  EXPECT_TRUE(platform::DispatchPendingMessages());
  EXPECT_FALSE(FdReadable(fd, 0));

  std::thread([&] { PostMessageW(hwnd, kPing, 1, 0); }).join();
  ASSERT_TRUE(FdReadable(fd, 5000));
  EXPECT_TRUE(platform::DispatchPendingMessages());
  EXPECT_EQ(seen, (std::vector<WPARAM>{1}));
  EXPECT_TRUE(FdReadable(fd, 0)) << "work left for the next round keeps the fd readable";
  EXPECT_TRUE(platform::DispatchPendingMessages());
  EXPECT_EQ(seen, (std::vector<WPARAM>{1, 2}));
  EXPECT_FALSE(FdReadable(fd, 0));

  SetTimer(hwnd, 1, 5000, nullptr);
  const int ms = platform::MillisecondsToNextTimer();
  EXPECT_GT(ms, 0);
  EXPECT_LE(ms, 5000);
  KillTimer(hwnd, 1);

  // A send from another thread is served by the dispatch call, too.
  auto answer = std::async(std::launch::async, [&] { return SendMessageW(hwnd, kPing, 3, 0); });
  for (int round = 0; round < 100 && seen.back() != 3u; ++round) {
    ASSERT_TRUE(FdReadable(fd, 5000));
    platform::DispatchPendingMessages();
  }
  EXPECT_EQ(answer.get(), 0);
  EXPECT_EQ(seen.back(), 3u);

  PostQuitMessage(4);
  EXPECT_FALSE(platform::DispatchPendingMessages());
  EXPECT_EQ(platform::LastQuitCode(), 4);
  DestroyWindow(hwnd);
}

TEST(LoopIntegration, WakeFdNeverMissesPostsFromAnotherThread) {
  // A loop that sleeps only in poll(wake fd) must see every post; a wake-up
  // lost between reset and read would leave it asleep with work queued.
  constexpr int kPosts = 20000;
  int seen = 0;
  Handler h = [&](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
    if (m == kPing) ++seen;
    return DefWindowProcW(w, m, wp, lp);
  };
  HWND hwnd = MakeWindow(&h);
  const int fd = platform::MessageWakeFd();
  std::thread producer([&] {
    for (int i = 0; i < kPosts; ++i) {
      PostMessageW(hwnd, kPing, 0, 0);
      if (i % 64 == 0) std::this_thread::yield();
    }
  });
  while (seen < kPosts) {
    if (!FdReadable(fd, 5000)) break;
    platform::DispatchPendingMessages();
  }
  producer.join();
  EXPECT_EQ(seen, kPosts);
  DestroyWindow(hwnd);
}

namespace {
// Longer than the slice for which posted messages may run ahead: a handler
// that takes this long stands for a flood's worth of posts.
constexpr auto kPastASlice = std::chrono::milliseconds(30);
std::vector<std::string>* g_loopLog = nullptr;
void LoggingWaitHook(int fd, int timeoutMs) {
  g_loopLog->push_back(timeoutMs == 0 ? "turn" : "wait");
  FdReadable(fd, timeoutMs);
}
}  // namespace

// Before, a due timer waited for an empty queue, DispatchPendingMessages ran
// everything pending however long it took, and a GetMessageW loop never let
// the wait hook's loop run while posts were queued: a flood of posts stopped a
// window's input, paint and heartbeat. Each case posts three messages whose
// handling runs past a slice.
TEST(LoopIntegration, PostsRunningPastASliceLetTimersAndTheOuterLoopIn) {
  std::vector<std::string> log;
  Handler h = [&](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
    if (m == kPing) {
      log.push_back("post" + std::to_string(wp));
      std::this_thread::sleep_for(kPastASlice);
    } else if (m == WM_TIMER) {
      log.push_back("timer");
      KillTimer(w, wp);
    }
    return DefWindowProcW(w, m, wp, lp);
  };
  HWND hwnd = MakeWindow(&h);
  auto postThree = [&] {
    log.clear();
    for (WPARAM i = 1; i <= 3; ++i) PostMessageW(hwnd, kPing, i, 0);
  };
  MSG msg;
  {
    SCOPED_TRACE("a due timer goes before posts that kept it waiting a slice");
    SetTimer(hwnd, 1, USER_TIMER_MINIMUM, nullptr);
    std::this_thread::sleep_for(kPastASlice);  // due now
    postThree();
    for (int i = 0; i < 4 && GetMessageW(&msg, nullptr, 0, 0) > 0; ++i) DispatchMessageW(&msg);
    EXPECT_EQ(log, (std::vector<std::string>{"post1", "timer", "post2", "post3"}));
  }
  {
    SCOPED_TRACE("DispatchPendingMessages stops after a slice and leaves the rest readable");
    postThree();
    const int fd = platform::MessageWakeFd();
    for (int call = 1; call <= 3; ++call) {
      ASSERT_TRUE(FdReadable(fd, 0));
      EXPECT_TRUE(platform::DispatchPendingMessages());
      EXPECT_EQ(log.size(), static_cast<size_t>(call));
    }
    EXPECT_FALSE(FdReadable(fd, 0));
  }
  {
    SCOPED_TRACE("GetMessageW gives the wait hook a turn between posts");
    postThree();
    g_loopLog = &log;
    platform::SetMessageWaitHook(&LoggingWaitHook);
    for (int i = 0; i < 3 && GetMessageW(&msg, nullptr, 0, 0) > 0; ++i) DispatchMessageW(&msg);
    platform::SetMessageWaitHook(nullptr);
    g_loopLog = nullptr;
    // The first call may find the hook's last turn recent.
    if (!log.empty() && log.front() == "turn") log.erase(log.begin());
    EXPECT_EQ(log, (std::vector<std::string>{"post1", "turn", "post2", "turn", "post3"}));
  }
  DestroyWindow(hwnd);
}
