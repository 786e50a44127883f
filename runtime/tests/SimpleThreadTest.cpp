#include "runtime/SimpleThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "platform/Time.h"
#include "runtime/ConsoleLogger.h"
#include "runtime/FileLogger.h"
#include "TempDir.h"

namespace {

// A one-shot flag with a bounded wait.
class Signal {
 public:
  void Set() {
    std::lock_guard<std::mutex> hold(m_lock);
    m_set = true;
    m_changed.notify_all();
  }
  bool Wait(int ms = 5000) {
    std::unique_lock<std::mutex> hold(m_lock);
    return m_changed.wait_for(hold, std::chrono::milliseconds(ms), [this] { return m_set; });
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_changed;
  bool m_set = false;
};

bool WaitUntil(const std::function<bool()>& done, int ms = 5000) {
  const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(ms);
  while (!done()) {
    if (GetTickCount64() > deadline) return false;
    Sleep(1);
  }
  return true;
}

class PollingThread : public CSimpleThread {
 public:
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
  ASSERT_TRUE(WaitUntil([&] { return thread.starts == 2; }));
}

TEST(SimpleThreadTest, StoppingANeverStartedThreadLogsNothing) {
  TempDir dir;
  ASSERT_TRUE(FileLogger::Instance().Open(dir.wide("t.log")));
  FileLogger::Instance().AttachLayout(new LogLayout());
  PollingThread thread;
  EXPECT_TRUE(thread.StopThread(1000));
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
  const DWORD id = thread.GetThreadId();
  ::testing::internal::CaptureStdout();
  const ULONGLONG before = GetTickCount64();
  EXPECT_TRUE(thread.StopThread(300));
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

class Recorder : public CMsgProcessor {
 public:
  ~Recorder() override { StopThread(INFINITE, true); }
  unsigned int Process(int type, unsigned int wParam, long lParam, const CRefPtr<ProtoValueCount>& data) override {
    std::lock_guard<std::mutex> hold(lock);
    seen.push_back({type, wParam, lParam, data ? static_cast<int>(data->value[u"n"]) : -1});
    if (seen.size() == expected) all.Set();
    return 0;
  }
  struct Seen {
    int type;
    unsigned int wParam;
    long lParam;
    int n;
    bool operator==(const Seen&) const = default;
  };
  std::mutex lock;
  std::vector<Seen> seen;
  std::size_t expected = 3;
  Signal all;
};

CRefPtr<ProtoValueCount> Data(int n) {
  CRefPtr<ProtoValueCount> data(new ProtoValueCount);
  data->value[u"n"] = n;
  return data;
}

TEST(MsgProcessorTest, ReadingAnEmptyQueueCallsNothing) {
  Recorder recorder;
  EXPECT_EQ(recorder.ReadMsg(), 0);
  EXPECT_EQ(recorder.GetMsg(), nullptr);
  EXPECT_TRUE(recorder.seen.empty());
}

TEST(MsgProcessorTest, MessagesAreHandledInPostingOrder) {
  Recorder recorder;
  EXPECT_TRUE(recorder.PostMsg(1, 10, -1, Data(7)));
  EXPECT_TRUE(recorder.PostMsg(2, 20, -2, nullptr));
  EXPECT_TRUE(recorder.PostMsg(3, 30, -3, Data(9)));
  ASSERT_TRUE(recorder.StartThread());
  ASSERT_TRUE(recorder.all.Wait());
  const std::vector<Recorder::Seen> expected = {{1, 10, -1, 7}, {2, 20, -2, -1}, {3, 30, -3, 9}};
  EXPECT_EQ(recorder.seen, expected);
}

TEST(MsgProcessorTest, StoppingWithClearDropsQueuedRecords) {
  Recorder recorder;
  CRefPtr<ProtoValueCount> data = Data(1);
  recorder.PostMsg(1, 0, 0, data);
  EXPECT_EQ(data->RefCount(), 2);
  EXPECT_TRUE(recorder.StopThread(1000, true));
  EXPECT_EQ(data->RefCount(), 1);

  recorder.PostMsg(5, 0, 0, data);
  EXPECT_TRUE(recorder.StopThread(1000, false));
  MMSG* msg = recorder.GetMsg();  // the caller drains it itself
  ASSERT_NE(msg, nullptr);
  EXPECT_EQ(msg->type, 5);
  delete msg;
  EXPECT_EQ(data->RefCount(), 1);
}

}  // namespace
