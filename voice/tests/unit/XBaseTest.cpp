/*
 * Covers the base helpers: pointer list, data pool, sequence comparison, bitrate meter, thread
 * wrapper and log. Time is scripted through a replaced tick source, threads are joined with Wait
 * before results are read, and the log is closed by leaving a scope before its file is read back.
 */
#include "XBase.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "Log.h"

namespace {
std::atomic<uint32_t> g_tick{0};
uint32_t FakeTick() { return g_tick; }

// Puts the tick source back in the destructor, so that a failed ASSERT, which returns early from
// the test, cannot leave the fake in place.
struct FakeClock {
  FakeClock() { XSetTickSourceForTesting(&FakeTick); }
  ~FakeClock() { XSetTickSourceForTesting(nullptr); }
};
}  // namespace

TEST(XListPtr, KeepsOrderAndFindsByIdentity) {
  int a, b, c;
  XListPtr list;
  list.PushBack(&b);
  list.PushFront(&a);
  list.PushBack(&c);
  ASSERT_EQ(list.Count(), 3);
  EXPECT_EQ(list.Front(), &a);
  EXPECT_EQ(list.Back(), &c);
  EXPECT_TRUE(list.Remove(&b));
  EXPECT_FALSE(list.Remove(&b));
  EXPECT_EQ(list.Find(&b), list.End());
  list.Erase(list.End());  // nothing happens at End
  EXPECT_EQ(list.Count(), 2);
  list.PopBack();
  list.PopFront();
  list.PopFront();  // empty: no-op
  EXPECT_EQ(list.Count(), 0);
}

TEST(XDataPool, CopiesBuffersFirstInFirstOut) {
  XDataPool pool(-5);
  pool.Push("abc", 0);
  pool.Push(nullptr, 3);
  EXPECT_EQ(pool.Count(), 0);
  EXPECT_EQ(pool.TakeFront(), nullptr);
  char data[] = "xyz";
  pool.Push(data, 3);
  pool.Push("12", 2);
  data[0] = '!';  // the pool holds its own copy
  XDataPool::XDataBuffer* first = pool.TakeFront();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(first->Data()), first->Length()), "xyz");
  // TakeFront passes ownership to the caller; the pool no longer frees this buffer.
  delete first;
  unsigned char* p;
  int n;
  pool.Lock();
  ASSERT_TRUE(pool.PeekBack(p, n));
  pool.Unlock();
  EXPECT_EQ(n, 2);
  pool.Clear();
  EXPECT_EQ(pool.Count(), 0);
}

TEST(SeqLater, FollowsModularOrder) {
  // The later number is the one less than 32768 steps ahead modulo 65536: 2 is 4 steps past 65534.
  // At exactly 32768 apart, as with 32868 and 100, neither is ahead and the second argument comes
  // back.
  struct Row {
    uint16_t a, b, later;
  } rows[] = {{2, 65534, 2}, {65534, 2, 2}, {100, 100, 100}, {32868, 100, 100}, {100, 32867, 32867}, {101, 100, 101}};
  for (const Row& r : rows) EXPECT_EQ(SeqLater(r.a, r.b), r.later) << r.a << " " << r.b;
}

TEST(XBitrate, ChangesOnlyAfterTwoSecondWindows) {
  FakeClock clock;
  g_tick = 1000;
  XBitrate meter;
  meter.Add(4000);
  g_tick = 2999;
  EXPECT_EQ(meter.GetBitrate(), 0);
  g_tick = 3000;
  // 4000 bytes * 8 = 32000 bits over 2000 ms gives 16, in kilobits per second.
  EXPECT_EQ(meter.GetBitrate(), 16);
  meter.Add(100000);
  g_tick = 4000;
  EXPECT_EQ(meter.GetBitrate(), 16);  // the window has not closed yet
}

namespace {
struct Worker : XThreadBase {
  std::atomic<int> runs{0};
  void Run() override { ++runs; }
};
}  // namespace

TEST(XThreadBase, RunsOncePerStartAndWaitReturnsWithoutThread) {
  Worker w;
  w.Wait();  // no thread: returns at once
  ASSERT_TRUE(w.Start());
  w.Wait();
  ASSERT_TRUE(w.Start());
  w.Wait();
  EXPECT_EQ(w.runs, 2);
}

namespace {
// Binary mode keeps \r\n as written, which the offset check on the time line needs.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}
}  // namespace

TEST(Log, NewLogMovesOldToBakAndAppendKeepsIt) {
  const std::string path = ::testing::TempDir() + "voice_log_test.log";
  std::remove((path + ".bak").c_str());
  {
    std::ofstream(path) << "old line\n";
  }
  {
    Log log(Log::kFile, 5, path.c_str(), false);
    log.Print(1, "first %d\n", 1);
    log.Print(1, "second\n");
    log.Print(9, "too verbose\n");
  }
  EXPECT_EQ(ReadFile(path + ".bak"), "old line\n");
  const std::string text = ReadFile(path);
  EXPECT_NE(text.find("first 1\nsecond\n"), std::string::npos);
  EXPECT_EQ(text.find("too verbose"), std::string::npos);
  EXPECT_EQ(text.find("\r\n"), 24u);  // one 24-character time line, then the messages
  {
    Log log(Log::kFile, 5, path.c_str(), true);
    log.Print(0, "third\n");
  }
  const std::string appended = ReadFile(path);
  // rfind from position 0 is a prefix test: the earlier text must still stand unchanged at the
  // start.
  EXPECT_EQ(appended.rfind(text, 0), 0u);
  EXPECT_NE(appended.find("third\n"), std::string::npos);
}
