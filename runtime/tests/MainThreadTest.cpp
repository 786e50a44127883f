/*
 * Tests the queue that carries calls to the main thread, with the test's thread playing that part.
 * callOnMainThread stores a function and its arguments, a registered message wakes the thread, and
 * Pump dispatches it so that the tasks run. Tasks note their number, thread and wake-up in g_runs,
 * which the tests then compare. Time is a global counter moved by the tasks, so the dispatcher's
 * time budget can be tested without real waiting.
 */
#include "runtime/MainThread.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/Message.h"
#include "platform/Time.h"
#include "runtime/Clock.h"

namespace {

// The dispatcher's clock, moved by the tasks themselves.
std::uint64_t g_fakeMs = 1'000'000;

struct Run {
  int task;
  int wake;  // which wake-up message ran it
  DWORD thread;
};
std::vector<Run> g_runs;
int g_currentWake = 0;

void Record(int task) { g_runs.push_back({task, g_currentWake, GetCurrentThreadId()}); }

void RecordSlow(int task) {
  Record(task);
  // Moving the counter stands in for a slow task, so the test does not sleep.
  g_fakeMs += 200;  // takes 0.2 s
}

void QueueAnother(int task) {
  Record(task);
  // This queues from inside a running task, while the dispatcher is still working through its
  // queue.
  callOnMainThread(&Record, task + 1);
}

class MainThreadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // All the sources derive from g_fakeMs and so agree: 1 ms is 10,000 counter steps at
    // 10,000,000 per second.
    ClockSources sources;
    sources.systemTime = [] { return 116444736000000000ull + g_fakeMs * 10'000; };
    sources.counter = [] { return static_cast<std::int64_t>(g_fakeMs * 10'000); };
    sources.frequency = 10'000'000;
    sources.tickCount = [] { return static_cast<std::uint32_t>(g_fakeMs); };
    SetClockSourcesForTesting(&sources);
    g_runs.clear();
    g_currentWake = 0;
    // This also makes the queue accept tasks again after the clear in the previous test's
    // TearDown.
    initializeMainThread();
    // Registering the same name again gives the same number, which lets Pump recognise the
    // dispatcher's messages.
    m_wakeMessage = RegisterWindowMessageW(u"com.tarvello.MainThreadFired");
  }
  void TearDown() override {
    clearMainThreadFunctionQueue();
    SetClockSourcesForTesting(nullptr);
  }

  // Handles every waiting message of this thread; returns the wake-ups seen.
  int Pump() {
    int wakes = 0;
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      // The number is set before dispatching, so the tasks run by this message record the right
      // wake-up.
      if (msg.message == m_wakeMessage) g_currentWake = ++wakes;
      DispatchMessageW(&msg);
    }
    return wakes;
  }

  UINT m_wakeMessage = 0;
};

TEST_F(MainThreadTest, TasksFromAWorkerNeedOneWakeUpAndRunInOrderHere) {
  std::thread worker([] {
    for (int i = 1; i <= 3; ++i) callOnMainThread(&Record, i);
  });
  // Joining first puts all three tasks in the queue before the loop turns, so the count of
  // wake-ups does not depend on timing.
  worker.join();
  EXPECT_TRUE(g_runs.empty());  // nothing runs until the loop turns
  EXPECT_EQ(Pump(), 1);
  ASSERT_EQ(g_runs.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(g_runs[i].task, i + 1);
    EXPECT_EQ(g_runs[i].thread, GetCurrentThreadId());
  }
}

TEST_F(MainThreadTest, ASpentBudgetLeavesTheRestForTheNextWakeUp) {
  callOnMainThread(&RecordSlow, 1);
  callOnMainThread(&Record, 2);
  callOnMainThread(&Record, 3);
  // The first task uses up the budget with its 200 ms, so a second wake-up is needed. The other
  // two take no time on this clock and share it.
  EXPECT_EQ(Pump(), 2);
  ASSERT_EQ(g_runs.size(), 3u);
  EXPECT_EQ(g_runs[0].wake, 1);
  EXPECT_EQ(g_runs[1].wake, 2);
  EXPECT_EQ(g_runs[2].wake, 2);
}

TEST_F(MainThreadTest, ATaskQueuedByATaskRunsInTheSameWakeUp) {
  callOnMainThread(&QueueAnother, 1);
  EXPECT_EQ(Pump(), 1);
  ASSERT_EQ(g_runs.size(), 2u);
  EXPECT_EQ(g_runs[1].task, 2);
  EXPECT_EQ(g_runs[1].wake, 1);
}

class Tracked : public CRefThreadSafeBase<Tracked> {
 public:
  explicit Tracked(bool* destroyed) : m_destroyed(destroyed) {}
  virtual ~Tracked() { *m_destroyed = true; }

 private:
  bool* m_destroyed;
};

void UseTracked(const CRefPtr<Tracked>& tracked, int task) {
  EXPECT_TRUE(tracked);
  Record(task);
}

TEST_F(MainThreadTest, StoredReferencesLiveUntilTheTaskHasRun) {
  bool destroyed = false;
  // The temporary reference dies with this statement, so from here on the queued task alone keeps
  // the object alive.
  callOnMainThread(&UseTracked, CRefPtr<Tracked>(new Tracked(&destroyed)), 4);
  EXPECT_FALSE(destroyed);
  Pump();
  EXPECT_TRUE(destroyed);
  ASSERT_EQ(g_runs.size(), 1u);
  EXPECT_EQ(g_runs[0].task, 4);
}

TEST_F(MainThreadTest, ClearingReleasesTasksUnrun) {
  bool destroyed = false;
  callOnMainThread(&UseTracked, CRefPtr<Tracked>(new Tracked(&destroyed)), 1);
  clearMainThreadFunctionQueue();
  // The clear itself must release the stored arguments, not a later wake-up.
  EXPECT_TRUE(destroyed);
  callOnMainThread(&Record, 2);  // after the clear: never run
  Pump();
  EXPECT_TRUE(g_runs.empty());
}

TEST_F(MainThreadTest, InitializingTwiceKeepsOneDispatcher) {
  initializeMainThread();
  callOnMainThread(&Record, 1);
  // A second dispatcher could show up as an extra wake-up or a task run twice.
  EXPECT_EQ(Pump(), 1);
  EXPECT_EQ(g_runs.size(), 1u);
}

}  // namespace
