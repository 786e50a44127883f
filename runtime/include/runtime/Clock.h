#pragma once
// The process clock in seconds: system time kept smooth by the performance
// counter. It never returns less than an earlier result by under 2 s (a small
// step back of the system clock is waited out); a larger step back is
// followed. Any thread.

#include <cstdint>
#include <functional>

double ClockNow();

// Where ClockNow takes its readings; every member must be set.
struct ClockSources {
  std::function<std::uint64_t()> systemTime;  // file time: 100 ns units since 1601 (UTC)
  std::function<std::int64_t()> counter;      // performance counter
  std::int64_t frequency = 0;                 // counts per second; 0: no counter
  std::function<std::uint32_t()> tickCount;   // milliseconds, wraps at 2^32
};

// Replaces the sources and forgets all clock state; nullptr restores the
// platform's clocks.
void SetClockSourcesForTesting(const ClockSources* sources);
