#include "runtime/Clock.h"

#include <gtest/gtest.h>

#include <ctime>

namespace {

// A machine whose clocks the test moves by hand: the counter and the tick
// count follow real elapsed time, the system time can also be set.
class ClockNowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClockSources sources;
    sources.systemTime = [this] { return m_systemTime; };
    sources.counter = [this] { return m_counter; };
    sources.frequency = 10'000'000;  // 100 ns units
    sources.tickCount = [this] { return m_tick; };
    SetClockSourcesForTesting(&sources);
  }
  void TearDown() override { SetClockSourcesForTesting(nullptr); }

  void Advance(double ms) {
    m_counter += static_cast<std::int64_t>(ms * 10'000);
    m_systemTime += static_cast<std::uint64_t>(ms * 10'000);
    m_tick += static_cast<std::uint32_t>(ms);
  }
  void SetSystemClockBack(double ms) { m_systemTime -= static_cast<std::uint64_t>(ms * 10'000); }

  // 2026-01-01 00:00:00 UTC as a file time.
  std::uint64_t m_systemTime = 116444736000000000ull + 1767225600ull * 10'000'000ull;
  std::int64_t m_counter = 5'000'000'000;
  std::uint32_t m_tick = 0xFFFFFA00u;  // wraps within the first 1.5 s
};

TEST_F(ClockNowTest, FollowsTheSystemTime) {
  const double start = ClockNow();
  EXPECT_DOUBLE_EQ(start, 1767225600.0);
  Advance(1500);
  EXPECT_NEAR(ClockNow() - start, 1.5, 1e-6);
}

TEST_F(ClockNowTest, ASmallStepBackIsWaitedOut) {
  Advance(10);
  const double before = ClockNow();
  SetSystemClockBack(1000);
  double last = before;
  for (int i = 0; i < 5; ++i) {
    Advance(10);
    const double now = ClockNow();
    EXPECT_GE(now, last) << i;
    last = now;
  }
  // Once the clock has caught up it runs on from the new system time.
  Advance(1500);
  EXPECT_NEAR(ClockNow(), before + 1.55 - 1.0, 0.02);
}

TEST_F(ClockNowTest, AStepBackOfAnHourIsFollowed) {
  Advance(10);
  const double before = ClockNow();
  SetSystemClockBack(3600 * 1000.0);
  Advance(10);
  ClockNow();  // notices the drift
  Advance(10);
  EXPECT_NEAR(ClockNow(), before - 3600 + 0.02, 0.005);
}

TEST_F(ClockNowTest, WithoutACounterTheSystemTimeIsReturned) {
  ClockSources sources;
  sources.systemTime = [this] { return m_systemTime; };
  sources.counter = [] { return std::int64_t{0}; };
  sources.frequency = 0;
  sources.tickCount = [] { return std::uint32_t{0}; };
  SetClockSourcesForTesting(&sources);
  EXPECT_DOUBLE_EQ(ClockNow(), 1767225600.0);
  SetSystemClockBack(500);
  EXPECT_DOUBLE_EQ(ClockNow(), 1767225599.5);
}

TEST(ClockTest, RealClockIsCloseToTheSystemTime) {
  const double now = ClockNow();
  const double system = static_cast<double>(std::time(nullptr));
  EXPECT_NEAR(now, system, 2.0);
  EXPECT_GE(ClockNow(), now);
}

}  // namespace
