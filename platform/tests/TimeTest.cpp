/*
 * Checks tick counts, the performance counter, file and calendar times, the zone offset, and
 * thread and process ids. Tests that need exact values replace the tick or system time source with
 * a function reading a global atomic, and pass null afterwards to put the real source back. Tests
 * on real clocks check only lower bounds or closeness. File times count 100 ns units from 1601,
 * hence the factor 10000000 between them and seconds.
 */
#include "platform/Time.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>

#include "platform/Error.h"

namespace {

// Global because the source is a plain function pointer and cannot carry its own state.
std::atomic<ULONGLONG> g_fakeTicks{0};
ULONGLONG FakeTicks() { return g_fakeTicks; }

// TearDown also runs after a failed assertion, so a fake clock does not leak into the next test.
class FakeTickClock : public ::testing::Test {
 protected:
  void SetUp() override { platform::SetTickSourceForTesting(&FakeTicks); }
  void TearDown() override { platform::SetTickSourceForTesting(nullptr); }
};

TEST_F(FakeTickClock, TickCountWrapsAt32BitsButElapsedTimeStaysRight) {
  g_fakeTicks = 0xFFFFFFF0ULL;  // 49.7 days after boot, 16 ms before the wrap
  const DWORD before = GetTickCount();
  g_fakeTicks += 40;
  const DWORD after = GetTickCount();
  EXPECT_LT(after, before);
  EXPECT_EQ(after, 24u);
  // 0xFFFFFFF0 + 40 is 0x100000018, whose low 32 bits are 24. Subtracting modulo 2^32 still gives
  // 40, as long as the result is kept as a DWORD.
  EXPECT_EQ(static_cast<DWORD>(after - before), 40u);  // how callers measure intervals
  EXPECT_EQ(GetTickCount64(), 0x100000018ULL);
}

TEST(Time, RealClocksAdvance) {
  const ULONGLONG t0 = GetTickCount64();
  LARGE_INTEGER freq, c0, c1;
  ASSERT_TRUE(QueryPerformanceFrequency(&freq));
  EXPECT_EQ(freq.QuadPart, 10000000);
  ASSERT_TRUE(QueryPerformanceCounter(&c0));
  Sleep(20);
  ASSERT_TRUE(QueryPerformanceCounter(&c1));
  // Multiplied before dividing to keep milliseconds: 200000 counts * 1000 / 10000000 is 20.
  EXPECT_GE((c1.QuadPart - c0.QuadPart) * 1000 / freq.QuadPart, 20);
  EXPECT_GE(GetTickCount64() - t0, 20u);
}

TEST(Time, SystemTimeIsFileTimeSince1601) {
  FILETIME ft;
  GetSystemTimeAsFileTime(&ft);
  const ULONGLONG unixSeconds = (platform::FileTimeToUInt64(ft) - platform::kFileTimeUnixEpoch) / 10000000;
  const ULONGLONG now = static_cast<ULONGLONG>(std::time(nullptr));
  // The smaller value is taken from the larger because unsigned subtraction would wrap. Two
  // seconds allow for reading the clocks at different moments.
  EXPECT_LE(unixSeconds > now ? unixSeconds - now : now - unixSeconds, 2u);
}

std::atomic<ULONGLONG> g_fakeSystemTime{0};
ULONGLONG FakeSystemTime() { return g_fakeSystemTime; }

TEST(Time, Time64CountsWholeSecondsSince1970) {
  platform::SetSystemTimeSourceForTesting(&FakeSystemTime);
  // 2026-12-14 21:00:00.9 UTC, and a moment past 2038 that 32 bits cannot hold.
  for (std::int64_t seconds : {1797195600LL, 4102444800LL}) {
    // The extra 9000000 units are 0.9 s, so rounding instead of cutting would give one second too
    // many.
    g_fakeSystemTime = platform::kFileTimeUnixEpoch + static_cast<ULONGLONG>(seconds) * 10000000 + 9000000;
    __time64_t out = 0;
    EXPECT_EQ(_time64(&out), seconds);
    EXPECT_EQ(out, seconds);
    EXPECT_EQ(_time64(nullptr), seconds);
  }
  // Reached even after a mismatch, since the checks above are EXPECT and do not leave the test.
  platform::SetSystemTimeSourceForTesting(nullptr);
}

struct CalendarCase {
  ULONGLONG fileTime;
  SYSTEMTIME st;  // year, month, day of week, day, h, m, s, ms
};

TEST(Time, FileTimesAndCalendarTimesConvertBothWays) {
  // Day of week counts from Sunday as 0, so 1 January 1601 is a Monday. In the leap day row, 1234
  // ms carries over into 1 s and 234 ms.
  const CalendarCase cases[] = {
      {0, {1601, 1, 1, 1, 0, 0, 0, 0}},
      {platform::kFileTimeUnixEpoch, {1970, 1, 4, 1, 0, 0, 0, 0}},
      {platform::kFileTimeUnixEpoch + 951782400ULL * 10000000 + 1234 * 10000,  // leap day
       {2000, 2, 2, 29, 0, 0, 1, 234}},
      {platform::kFileTimeUnixEpoch + 1798761599ULL * 10000000 + 999 * 10000, {2026, 12, 4, 31, 23, 59, 59, 999}},
  };
  for (const CalendarCase& c : cases) {
    SCOPED_TRACE(c.st.wYear);
    SYSTEMTIME st{};
    const FILETIME ft = platform::UInt64ToFileTime(c.fileTime);
    ASSERT_TRUE(FileTimeToSystemTime(&ft, &st));
    EXPECT_EQ(st.wYear, c.st.wYear);
    EXPECT_EQ(st.wMonth, c.st.wMonth);
    EXPECT_EQ(st.wDay, c.st.wDay);
    EXPECT_EQ(st.wDayOfWeek, c.st.wDayOfWeek);
    EXPECT_EQ(st.wHour, c.st.wHour);
    EXPECT_EQ(st.wMinute, c.st.wMinute);
    EXPECT_EQ(st.wSecond, c.st.wSecond);
    EXPECT_EQ(st.wMilliseconds, c.st.wMilliseconds);
    FILETIME back;
    ASSERT_TRUE(SystemTimeToFileTime(&c.st, &back));
    EXPECT_EQ(platform::FileTimeToUInt64(back), c.fileTime);
  }
}

TEST(Time, OutOfRangeCalendarValuesAreRejected) {
  const SYSTEMTIME bad[] = {
      {2001, 2, 0, 29, 0, 0, 0, 0},   // not a leap year
      {2000, 13, 0, 1, 0, 0, 0, 0},   // month
      {1600, 12, 0, 31, 0, 0, 0, 0},  // before 1601
      {2000, 1, 0, 1, 24, 0, 0, 0},   // hour
      {2000, 1, 0, 1, 0, 0, 0, 1000}, // milliseconds
  };
  for (const SYSTEMTIME& st : bad) {
    FILETIME ft;
    SetLastError(0);
    EXPECT_FALSE(SystemTimeToFileTime(&st, &ft));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  }
  // The fields are low then high, so this sets the top bit of the 64-bit value, which is beyond
  // the accepted range.
  const FILETIME tooBig{0, 0x80000000u};
  SYSTEMTIME st;
  EXPECT_FALSE(FileTimeToSystemTime(&tooBig, &st));
}

TEST(Time, LocalFileTimeUsesTheZoneOffset) {
  const char* oldTz = std::getenv("TZ");
  // Copied, because the pointer from getenv may not survive the setenv below.
  const std::string saved = oldTz ? oldTz : "";
  // POSIX zones give what is added to local time to reach UTC, so -8 means eight hours ahead.
  setenv("TZ", "CST-8", 1);  // China time, no tz database needed
  tzset();
  const FILETIME utc = platform::UInt64ToFileTime(platform::kFileTimeUnixEpoch);
  FILETIME local, back;
  ASSERT_TRUE(FileTimeToLocalFileTime(&utc, &local));
  EXPECT_EQ(platform::FileTimeToUInt64(local) - platform::FileTimeToUInt64(utc), 8ULL * 3600 * 10000000);
  ASSERT_TRUE(LocalFileTimeToFileTime(&local, &back));
  EXPECT_EQ(platform::FileTimeToUInt64(back), platform::FileTimeToUInt64(utc));
  // A variable that was not set is removed again, not left behind as an empty one.
  if (oldTz)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

TEST(Time, ThreadIdsDifferPerThreadAndProcessIdIsOurs) {
  const DWORD mine = GetCurrentThreadId();
  DWORD other = 0;
  // Joined before other is read. This thread is still alive meanwhile, so its id cannot be reused.
  std::thread([&] { other = GetCurrentThreadId(); }).join();
  EXPECT_NE(mine, other);
  EXPECT_EQ(mine, GetCurrentThreadId());
  EXPECT_EQ(GetCurrentProcessId(), static_cast<DWORD>(getpid()));
}

}  // namespace
