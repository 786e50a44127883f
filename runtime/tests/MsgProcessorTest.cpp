#include "runtime/MsgProcessor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "Signal.h"

namespace {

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

// Each post lands while the thread sleeps on an empty queue (the previous
// one was handled first), so a lost wake-up leaves a record unhandled.
class PingPong : public CMsgProcessor {
 public:
  ~PingPong() override { StopThread(INFINITE, true); }
  void ThreadCallProc() override {
    CMsgProcessor::ThreadCallProc();
    bodyReturned.Set();  // not reached when the stop had to end the thread by force
  }
  unsigned int Process(int type, unsigned int, long, const CRefPtr<ProtoValueCount>&) override {
    std::lock_guard<std::mutex> hold(lock);
    handled.push_back(type);
    changed.notify_all();
    return 0;
  }
  bool WaitHandled(std::size_t count) {
    std::unique_lock<std::mutex> hold(lock);
    return changed.wait_for(hold, std::chrono::seconds(10), [&] { return handled.size() == count; });
  }
  std::mutex lock;
  std::condition_variable changed;
  std::vector<int> handled;
  Signal bodyReturned;
};

TEST(MsgProcessorTest, PostsToASleepingThreadAreHandledInOrder) {
  PingPong processor;
  ASSERT_TRUE(processor.StartThread());
  std::vector<int> expected;
  for (int round = 0; round < 400; ++round) {
    const int burst = round % 4 == 3 ? 2 : 1;  // now and then two at once
    for (int k = 0; k < burst; ++k) {
      expected.push_back(static_cast<int>(expected.size()));
      processor.PostMsg(expected.back(), 0, 0, nullptr);
    }
    ASSERT_TRUE(processor.WaitHandled(expected.size())) << "round " << round;
  }
  std::lock_guard<std::mutex> hold(processor.lock);
  EXPECT_EQ(processor.handled, expected);
}

TEST(MsgProcessorTest, StopWakesAThreadSleepingOnAnEmptyQueue) {
  PingPong processor;
  ASSERT_TRUE(processor.StartThread());
  processor.PostMsg(1, 0, 0, nullptr);
  ASSERT_TRUE(processor.WaitHandled(1));  // the body is in its loop, then asleep
  // Generous: a stop that is not heard ends the thread by force, which the
  // body's return shows.
  EXPECT_TRUE(processor.StopThread(5000, false));
  EXPECT_TRUE(processor.bodyReturned.Wait(0));
  EXPECT_FALSE(processor.IsRunning());
  // And it starts again after a stop.
  ASSERT_TRUE(processor.StartThread());
  processor.PostMsg(2, 0, 0, nullptr);
  EXPECT_TRUE(processor.WaitHandled(2));
}

}  // namespace
