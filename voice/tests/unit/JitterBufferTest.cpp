#include "JitterBuffer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "StreamPacket.h"

namespace {

uint32_t g_now = 0;
uint32_t FakeTick() { return g_now; }

// Records what it plays; the reference clock is scripted by the test.
class RecordingBuffer : public AudioJitterBuffer {
 public:
  std::vector<uint16_t> played;
  bool referenceRunning = false;
  uint32_t reference = 0;

  void Input(uint16_t seq, uint32_t ts, int marker = 0) {
    XStreamHeader h;
    h.SetSequence(seq);
    h.SetTimestamp(ts);
    h.SetMarker(marker);
    InputPacket(h.bytes, 8);
  }

 protected:
  void PlayOut(const unsigned char* p, int) override { played.push_back(XStreamHeader::Read(p).Sequence()); }
  uint32_t GetReferenceTime() override { return reference; }
  bool IsReferenceRunning() override { return referenceRunning; }
};

class JitterBufferTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_now = 50000;
    XSetTickSourceForTesting(&FakeTick);
  }
  void TearDown() override { XSetTickSourceForTesting(nullptr); }
  // Services once per millisecond for `ms` milliseconds.
  void Run(RecordingBuffer& b, int ms) {
    for (int i = 0; i < ms; ++i) {
      b.Service();
      ++g_now;
    }
  }
};

}  // namespace

TEST_F(JitterBufferTest, ABurstPlaysAtTheTimestampsPace) {
  RecordingBuffer b;
  b.Input(1, 1000);
  Run(b, 5);
  EXPECT_TRUE(b.played.empty());  // a talk spurt waits for a second packet
  for (uint16_t i = 2; i <= 5; ++i) b.Input(i, 1000 + 20 * (i - 1));
  b.Service();
  ASSERT_EQ(b.played.size(), 1u);
  Run(b, 19);
  EXPECT_EQ(b.played.size(), 1u);
  g_now += 1;
  b.Service();
  EXPECT_EQ(b.played.size(), 2u);
  Run(b, 61);
  EXPECT_EQ(b.played, (std::vector<uint16_t>{1, 2, 3, 4, 5}));
}

TEST_F(JitterBufferTest, AnIdleQueueRestartsTheBase) {
  RecordingBuffer b;
  b.Input(1, 1000);
  b.Input(2, 1020);
  Run(b, 30);
  ASSERT_EQ(b.played.size(), 2u);
  g_now += 21;
  b.Service();  // empty for more than 20 ms: not started any more
  b.Input(3, 9000);
  Run(b, 3);
  EXPECT_EQ(b.played.size(), 2u);  // waits for a second packet again
  b.Input(4, 9020);
  b.Service();
  EXPECT_EQ(b.played.size(), 3u);  // played at once as the new base, whatever its timestamp
}

TEST_F(JitterBufferTest, MarkerRebasesOnlyAfterFortyMillisecondsWithoutPlaying) {
  RecordingBuffer b;
  b.Input(1, 1000);
  b.Input(2, 1020);
  Run(b, 21);
  ASSERT_EQ(b.played.size(), 2u);
  const uint32_t lastPlay = 50020;
  b.Input(3, 1500, 1);  // an early talk spurt start
  b.Input(4, 1520);
  g_now = lastPlay + 39;
  b.Service();
  EXPECT_EQ(b.played.size(), 2u);
  g_now = lastPlay + 40;
  b.Service();
  EXPECT_EQ(b.played.size(), 3u);  // 40 ms or more: new base, played at once
}

TEST_F(JitterBufferTest, SequenceWrapCountsAsConsecutive) {
  RecordingBuffer b;
  b.Input(65534, 1000);
  b.Input(65535, 1020);
  b.Input(0, 1040);
  Run(b, 45);
  EXPECT_EQ(b.played, (std::vector<uint16_t>{65534, 65535, 0}));
}

TEST_F(JitterBufferTest, PurgesAQueueOfOverASecond) {
  RecordingBuffer b;
  for (uint16_t i = 0; i < 60; ++i) b.Input(i, 1000 + 20 * i + 20 * (i == 59));
  EXPECT_EQ(b.Count(), 60);
  EXPECT_EQ(b.GetDepth(), 1200);
  b.Input(60, 2220);
  EXPECT_EQ(b.Count(), 1);
  const unsigned char tiny[4] = {1, 0, 0, 0};
  b.InputPacket(tiny, 4);  // shorter than a header: refused
  EXPECT_EQ(b.Count(), 1);
}

TEST_F(JitterBufferTest, RunningReferenceHoldsATalkSpurtUntilItCatchesUp) {
  RecordingBuffer b;
  b.referenceRunning = true;
  b.reference = 5000;
  b.Input(1, 5500, 1);
  b.Input(2, 5520);
  Run(b, 10);
  EXPECT_TRUE(b.played.empty());
  b.reference = 5479;
  b.Service();
  EXPECT_TRUE(b.played.empty());
  b.reference = 5480;
  b.Service();
  EXPECT_EQ(b.played.size(), 1u);
}

TEST_F(JitterBufferTest, APacketOlderThanTheBasePlaysAtOnceInsteadOfStalling) {
  RecordingBuffer b;
  b.Input(2, 1020);
  b.Input(3, 1040);
  b.Service();  // 2 becomes the base
  b.Input(1, 1000);  // reordered: older than the base
  Run(b, 25);
  EXPECT_EQ(b.played, (std::vector<uint16_t>{2, 3, 1}));
}

namespace {

std::atomic<uint32_t> g_sharedNow{0};
uint32_t SharedTick() { return g_sharedNow.load(); }

// Played by the manager thread; the test waits on what it records.
class WatchedBuffer : public AudioJitterBuffer {
 public:
  void Input(uint16_t seq, uint32_t ts) {
    XStreamHeader h;
    h.SetSequence(seq);
    h.SetTimestamp(ts);
    InputPacket(h.bytes, 8);
  }
  bool Service() override {
    const bool played = AudioJitterBuffer::Service();
    std::lock_guard<std::mutex> hold(m_lock);
    m_idle = IsIdle();
    m_changed.notify_all();
    return played;
  }
  // Bounded only so that a lost wake-up fails instead of hanging.
  bool WaitFor(std::size_t count, bool idle) {
    std::unique_lock<std::mutex> hold(m_lock);
    return m_changed.wait_for(hold, std::chrono::seconds(10),
                              [&] { return m_played.size() == count && m_idle == idle; });
  }
  std::vector<uint16_t> Played() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_played;
  }

 protected:
  void PlayOut(const unsigned char* p, int) override {
    std::lock_guard<std::mutex> hold(m_lock);
    m_played.push_back(XStreamHeader::Read(p).Sequence());
  }
  uint32_t GetReferenceTime() override { return 0; }
  bool IsReferenceRunning() override { return false; }

 private:
  std::mutex m_lock;
  std::condition_variable m_changed;
  std::vector<uint16_t> m_played;
  bool m_idle = true;
};

class JitterBufferMgrTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_sharedNow = 50000;  // frozen unless a test moves it
    XSetTickSourceForTesting(&SharedTick);
    ASSERT_EQ(mgr.Start(), 0);
    mgr.AddBuffer(&buffer);
  }
  void TearDown() override {
    mgr.RemoveBuffer(&buffer);
    mgr.Stop();
    XSetTickSourceForTesting(nullptr);
  }
  AudioJitterBufferMgr mgr;
  WatchedBuffer buffer;
};

// Each talk spurt finds the manager asleep with nothing queued: the input
// alone must wake it, and the idle reset must come from its own deadline.
TEST_F(JitterBufferMgrTest, InputWakesTheSleepingManagerAndTheIdleResetStillComes) {
  std::vector<uint16_t> expected;
  for (uint16_t spurt = 0; spurt < 20; ++spurt) {
    const uint16_t first = static_cast<uint16_t>(3 * spurt);
    for (uint16_t i = 0; i < 3; ++i) {
      buffer.Input(static_cast<uint16_t>(first + i), 1000u * spurt);
      expected.push_back(static_cast<uint16_t>(first + i));
    }
    ASSERT_TRUE(buffer.WaitFor(expected.size(), false)) << "spurt " << spurt;
    g_sharedNow += 100;  // no input comes: only the deadline can reset the buffer
    ASSERT_TRUE(buffer.WaitFor(expected.size(), true)) << "spurt " << spurt;
  }
  EXPECT_EQ(buffer.Played(), expected);
}

TEST_F(JitterBufferMgrTest, StopEndsAManagerAsleepOnAnEmptyQueue) {
  buffer.Input(1, 0);
  buffer.Input(2, 0);
  ASSERT_TRUE(buffer.WaitFor(2, false));
  g_sharedNow += 100;
  ASSERT_TRUE(buffer.WaitFor(2, true));  // now it waits for input only
  mgr.Stop();
  EXPECT_FALSE(mgr.HasThread());
}

}  // namespace
