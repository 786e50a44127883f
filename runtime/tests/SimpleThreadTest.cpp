/*
 * Drives the thread base class through small bodies that differ in how they end: one obeys the
 * stop flag, one ignores it, one returns at once and one stops itself. Each body sets a Signal, so
 * the test acts only once the thread has really reached that point. Two tests also read the log
 * output to see whether a stop was reported.
 */
#include "runtime/SimpleThread.h"

#include <gtest/gtest.h>

#include <atomic>

#include "platform/Time.h"
#include "runtime/ConsoleLogger.h"
#include "runtime/FileLogger.h"
#include "Signal.h"
#include "TempDir.h"

namespace {

class PollingThread : public CSimpleThread {
 public:
  // Stops here, not in the base, because the body uses starts and started, which are gone by the
  // time a base destructor runs.
  ~PollingThread() override { StopThread(INFINITE); }
  void ThreadCallProc() override {
    ++starts;
    started.Set();
    while (!m_stop) Sleep(1);
  }
  std::atomic<int> starts{0};
  Signal started;
};

class DeafThread : public CSimpleThread {
 public:
  void ThreadCallProc() override {
    started.Set();
    for (;;) Sleep(5);  // never looks at the stop flag
  }
  Signal started;
};

class QuickThread : public CSimpleThread {
 public:
  void ThreadCallProc() override { ran.Set(); }
  Signal ran;
};

// Calls DestroyThread on its own thread, where an infinite wait for the thread's end could never
// finish. The result is written before done is set, so the test may read it after the wait.
class SelfStoppingThread : public CSimpleThread {
 public:
  void ThreadCallProc() override {
    destroyed = DestroyThread(INFINITE);
    done.Set();
  }
  bool destroyed = false;
  Signal done;
};

TEST(SimpleThreadTest, StartTwiceStartsOneThread) {
  PollingThread thread;
  EXPECT_TRUE(thread.StartThread());
  ASSERT_TRUE(thread.started.Wait());
  EXPECT_TRUE(thread.StartThread());
  EXPECT_TRUE(thread.IsRunning());
  EXPECT_TRUE(thread.StopThread(5000));
  EXPECT_FALSE(thread.IsRunning());
  EXPECT_EQ(thread.starts, 1);
  EXPECT_TRUE(thread.StopThread(5000));  // stopping twice is a no-op

  EXPECT_TRUE(thread.StartThread());  // and it can run again
  // The counter runs across restarts, so 2 means that the body was entered a second time.
  ASSERT_TRUE(WaitUntil([&] { return thread.starts == 2; }));
}

TEST(SimpleThreadTest, StoppingANeverStartedThreadLogsNothing) {
  TempDir dir;
  ASSERT_TRUE(FileLogger::Instance().Open(dir.wide("t.log")));
  FileLogger::Instance().AttachLayout(new LogLayout());
  PollingThread thread;
  EXPECT_TRUE(thread.StopThread(1000));
  // FF FE is the UTF-16 little-endian byte order mark, so the file holds no log line.
  EXPECT_EQ(dir.read("t.log"), "\xFF\xFE");
}

TEST(SimpleThreadTest, ABodyThatIgnoresTheFlagIsEndedAfterTheTimeOut) {
  TempDir dir;
  ASSERT_TRUE(FileLogger::Instance().Open(dir.wide("t.log")));
  FileLogger::Instance().AttachLayout(new LogLayout(0, true));
  ConsoleLogger::Instance().AttachLayout(new LogLayout(0, true));
  ASSERT_TRUE(ConsoleLogger::Instance().Init());

  DeafThread thread;
  ASSERT_TRUE(thread.StartThread());
  ASSERT_TRUE(thread.started.Wait());
  // Read while the thread runs, as the expected message needs it and a stopped thread can report
  // 0.
  const DWORD id = thread.GetThreadId();
  ::testing::internal::CaptureStdout();
  const ULONGLONG before = GetTickCount64();
  EXPECT_TRUE(thread.StopThread(300));
  // The body must get the full 300 ms to end by itself before it is ended by force.
  EXPECT_GE(GetTickCount64() - before, 300u);
  const std::string screen = ::testing::internal::GetCapturedStdout();

  const std::string message = "CSimpleThread::DestroyThread线程结束超时 tid:" + std::to_string(id) + " \r\n";
  EXPECT_EQ(screen.rfind("[ERRO]["), 0u) << screen;
  EXPECT_NE(screen.find("SimpleThread.cpp:"), std::string::npos) << screen;
  EXPECT_EQ(screen.substr(screen.size() - message.size()), message);
  EXPECT_NE(dir.read("t.log").size(), 2u);  // the file got the line too
  EXPECT_FALSE(thread.IsRunning());
}

TEST(SimpleThreadTest, ABodyThatEndedByItselfStopsAtOnce) {
  QuickThread thread;
  ASSERT_TRUE(thread.StartThread());
  ASSERT_TRUE(thread.ran.Wait());
  // ran is set inside the body, so the thread may still be finishing when the wait returns.
  ASSERT_TRUE(WaitUntil([&] { return !thread.IsRunning(); }));
  EXPECT_TRUE(thread.StopThread(INFINITE));
  EXPECT_EQ(thread.GetThreadId(), 0u);
}

TEST(SimpleThreadTest, DestroyingFromTheThreadItselfDoesNotWait) {
  SelfStoppingThread thread;
  ASSERT_TRUE(thread.StartThread());
  ASSERT_TRUE(thread.done.Wait());
  EXPECT_TRUE(thread.destroyed);
  ASSERT_TRUE(WaitUntil([&] { return !thread.IsRunning(); }));
}

}  // namespace
