#include "runtime/MsgProcessor.h"

#include <gtest/gtest.h>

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

}  // namespace
