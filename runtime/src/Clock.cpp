#include "runtime/Clock.h"

#include <cmath>
#include <mutex>

#include "platform/Time.h"

namespace {

// 100 ns units between 1601-01-01 and 1970-01-01.
constexpr double kUnixEpochFileTime = 116444736000000000.0;
// The counter and the tick count may drift apart this much before a re-sync.
constexpr double kTickDriftMs = 500.0;
// The counter and the system time may drift apart this much (two 15.625 ms
// system timer periods) before the next call re-syncs.
constexpr double kSystemDriftMs = 31.25;
// A step back of the system clock smaller than this is waited out.
constexpr double kMaxHoldBackMs = 2000.0;

ClockSources PlatformSources() {
  ClockSources s;
  s.systemTime = [] {
    FILETIME ft;
    GetSystemTimeAsFileTime(&ft);
    return static_cast<std::uint64_t>(platform::FileTimeToUInt64(ft));
  };
  s.counter = [] {
    LARGE_INTEGER c;
    QueryPerformanceCounter(&c);
    return static_cast<std::int64_t>(c.QuadPart);
  };
  LARGE_INTEGER f;
  s.frequency = QueryPerformanceFrequency(&f) ? f.QuadPart : 0;
  s.tickCount = [] { return static_cast<std::uint32_t>(GetTickCount()); };
  return s;
}

// What the clock remembers between calls.
struct ClockState {
  bool haveLastReading = false;
  std::int64_t lastCounter = 0;
  std::uint32_t lastTick = 0;
  bool synced = false;
  double syncSystemMs = 0;
  double syncCounterMs = 0;
  double lastReturnedMs = 0;
};

class Clock {
 public:
  void Reset(const ClockSources* sources) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_state = ClockState();
    m_sources = sources ? *sources : PlatformSources();
    m_haveSources = true;
  }

  double Now() {
    std::lock_guard<std::mutex> hold(m_lock);
    if (!m_haveSources) {
      m_sources = PlatformSources();
      m_haveSources = true;
    }
    ClockState& s = m_state;
    const double systemMs = (static_cast<double>(m_sources.systemTime()) - kUnixEpochFileTime) / 10000.0;
    if (m_sources.frequency <= 0) return systemMs / 1000.0;

    const std::int64_t counter = m_sources.counter();
    const std::uint32_t tick = m_sources.tickCount();
    const double frequency = static_cast<double>(m_sources.frequency);
    const double counterMs = static_cast<double>(counter) * 1000.0 / frequency;
    if (s.haveLastReading) {
      const double elapsedCounterMs = std::floor(static_cast<double>(counter - s.lastCounter) * 1000.0 / frequency);
      const double elapsedTickMs = static_cast<double>(static_cast<std::uint32_t>(tick - s.lastTick));  // wrap-safe
      if (std::fabs(elapsedCounterMs - elapsedTickMs) > kTickDriftMs) s.synced = false;
    }
    s.lastCounter = counter;
    s.lastTick = tick;
    s.haveLastReading = true;

    if (!s.synced) {
      // Windows raises the timer resolution around this reading; it is 1 ms here already.
      s.syncSystemMs = systemMs;
      s.syncCounterMs = counterMs;
      s.synced = true;
    }
    const double elapsedCounterMs = counterMs - s.syncCounterMs;
    double now = s.syncSystemMs + elapsedCounterMs;
    if (std::fabs(elapsedCounterMs - (systemMs - s.syncSystemMs)) > kSystemDriftMs) s.synced = false;

    if (now < s.lastReturnedMs && s.lastReturnedMs - now < kMaxHoldBackMs) {
      now = s.lastReturnedMs;
    } else {
      s.lastReturnedMs = now;
    }
    return now / 1000.0;
  }

 private:
  std::mutex m_lock;
  ClockSources m_sources;     // guarded by m_lock, as is everything below
  bool m_haveSources = false;
  ClockState m_state;
};

Clock& TheClock() {
  static Clock clock;
  return clock;
}

}  // namespace

double ClockNow() { return TheClock().Now(); }

void SetClockSourcesForTesting(const ClockSources* sources) { TheClock().Reset(sources); }
