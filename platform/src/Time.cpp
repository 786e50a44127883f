/*
 * Implements the Windows tick, date, file-time and sleep calls on top of POSIX clocks. A monotonic
 * clock feeds the tick count and the performance counter, while the real-time clock feeds dates;
 * both are handled in 100 ns units. Installed sources can replace the tick count and the system
 * time, but the performance counter reads the monotonic clock regardless. Calendar dates go
 * through a count of days, and local times add the zone's offset looked up for the instant being
 * converted.
 */
#include "platform/Time.h"

#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>

#include "platform/Error.h"

namespace {

// Null means the real clock is used. Readers load the pointer once into a local, so the null test
// and the call see the same source even if another thread swaps it.
std::atomic<platform::TickSource> g_tickSource{nullptr};
std::atomic<platform::SystemTimeSource> g_systemTimeSource{nullptr};

constexpr ULONGLONG kUnitsPerSecond = 10000000;  // file-time and counter units: 100 ns
constexpr ULONGLONG kUnitsPerMs = 10000;
constexpr std::int64_t kUnitsPerDay = 864000000000LL;
constexpr ULONGLONG kMaxFileTime = 0x7FFFFFFFFFFFFFFFULL;

// Sums seconds and nanoseconds in 100 ns steps: 2 s and 550 ns give 20000005, the odd 50 ns being
// dropped.
ULONGLONG MonotonicUnits() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<ULONGLONG>(ts.tv_sec) * kUnitsPerSecond + static_cast<ULONGLONG>(ts.tv_nsec) / 100;
}

ULONGLONG SystemUnits() {
  // The source's result is returned unconverted, so it must already count 100 ns units from 1601.
  if (const platform::SystemTimeSource source = g_systemTimeSource.load()) return source();
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return platform::kFileTimeUnixEpoch + static_cast<ULONGLONG>(ts.tv_sec) * kUnitsPerSecond +
         static_cast<ULONGLONG>(ts.tv_nsec) / 100;
}

// Days since 1970-01-01 for a proleptic Gregorian date, and back
// (the usual era-based civil calendar arithmetic).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, so January and February belong to the year before and the leap
  // day falls at the very end.
  y -= m <= 2;
  // Subtracting 399 makes the division round down for negative years, which keeps the year within
  // its era in 0..399.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Day of the March-based year, with 1 March as 0. For 1970-01-01 the year is 1969, era 4, year
  // of era 369 and this day 306; the result is 584388 + 135080 - 719468 = 0.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void CivilFromDays(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Takes the leap days out before dividing by 365. Day 0 gives doe 135080, so (135080 - 92 + 3 -
  // 0) / 365 = 369.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  // Month 0 is March, so 10 and 11 map to January and February, which the last line puts back into
  // the following calendar year.
  m = mp < 10 ? mp + 3 : mp - 9;
  y = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2);
}

// Days from 1601-01-01 to 1970-01-01.
constexpr std::int64_t kDays1601To1970 = 134774;

bool IsLeap(unsigned y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The month must be 1..12, as it indexes the table; SystemTimeToFileTime checks the month before
// calling this.
unsigned DaysInMonth(unsigned y, unsigned m) {
  static const unsigned kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

// Takes the time of day apart from hours down to milliseconds, each remainder feeding the next
// step. A rest of 36610010000 units becomes 01:01:01.001; anything below a millisecond is dropped.
void UnitsToSystemTime(ULONGLONG units, SYSTEMTIME& st) {
  const std::int64_t days = static_cast<std::int64_t>(units / kUnitsPerDay);
  ULONGLONG rest = units % kUnitsPerDay;
  std::int64_t y;
  unsigned m, d;
  CivilFromDays(days - kDays1601To1970, y, m, d);
  st.wYear = static_cast<WORD>(y);
  st.wMonth = static_cast<WORD>(m);
  st.wDay = static_cast<WORD>(d);
  st.wDayOfWeek = static_cast<WORD>((days + 1) % 7);  // 1601-01-01 was a Monday
  st.wHour = static_cast<WORD>(rest / (3600 * kUnitsPerSecond));
  rest %= 3600 * kUnitsPerSecond;
  st.wMinute = static_cast<WORD>(rest / (60 * kUnitsPerSecond));
  rest %= 60 * kUnitsPerSecond;
  st.wSecond = static_cast<WORD>(rest / kUnitsPerSecond);
  rest %= kUnitsPerSecond;
  st.wMilliseconds = static_cast<WORD>(rest / kUnitsPerMs);
}

// The zone's offset from UTC, in file-time units, at a UTC instant.
std::int64_t LocalOffsetUnitsAt(ULONGLONG utcUnits) {
  // The subtraction is signed so that instants before 1970 give a negative time_t instead of a
  // huge one.
  const time_t t = static_cast<time_t>((static_cast<std::int64_t>(utcUnits) -
                                        static_cast<std::int64_t>(platform::kFileTimeUnixEpoch)) /
                                       static_cast<std::int64_t>(kUnitsPerSecond));
  tm local;
  // If the zone cannot be worked out, local time is treated as UTC.
  if (!localtime_r(&t, &local)) return 0;
  return static_cast<std::int64_t>(local.tm_gmtoff) * static_cast<std::int64_t>(kUnitsPerSecond);
}

bool ShiftFileTime(const FILETIME* in, LPFILETIME out, bool toLocal) {
  if (!in || !out) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  // The input is read in full before the output is written, so both pointers may name the same
  // FILETIME.
  const ULONGLONG units = platform::FileTimeToUInt64(*in);
  // Local to UTC: the offset at the local instant is a close enough guess
  // except within the hour a DST change repeats or skips.
  const std::int64_t offset = LocalOffsetUnitsAt(units);
  // At two hours ahead of UTC the offset is 72000000000 units, added towards local time and
  // subtracted towards UTC.
  const std::int64_t shifted = static_cast<std::int64_t>(units) + (toLocal ? offset : -offset);
  // A result before 1601 has no file-time form, for example 01:00 on the first day moved back by
  // two hours.
  if (shifted < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  *out = platform::UInt64ToFileTime(static_cast<ULONGLONG>(shifted));
  return true;
}

}  // namespace

namespace platform {

void SetTickSourceForTesting(TickSource source) { g_tickSource.store(source); }

void SetSystemTimeSourceForTesting(SystemTimeSource source) { g_systemTimeSource.store(source); }

}  // namespace platform

ULONGLONG GetTickCount64() {
  if (const platform::TickSource source = g_tickSource.load()) return source();
  return MonotonicUnits() / kUnitsPerMs;
}

// Keeps the low 32 bits, so the value wraps to 0 after about 49.7 days. Unsigned subtraction still
// gives the right elapsed time across one wrap.
DWORD GetTickCount() { return static_cast<DWORD>(GetTickCount64()); }

DWORD timeGetTime() { return GetTickCount(); }

UINT timeBeginPeriod(UINT) { return TIMERR_NOERROR; }

UINT timeEndPeriod(UINT) { return TIMERR_NOERROR; }

BOOL QueryPerformanceCounter(LARGE_INTEGER* counter) {
  if (!counter) {
    SetLastError(ERROR_NOACCESS);
    return FALSE;
  }
  counter->QuadPart = static_cast<LONGLONG>(MonotonicUnits());
  return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
  if (!frequency) {
    SetLastError(ERROR_NOACCESS);
    return FALSE;
  }
  // Must match the unit MonotonicUnits() returns, or callers dividing the counter by it get wrong
  // durations.
  frequency->QuadPart = static_cast<LONGLONG>(kUnitsPerSecond);
  return TRUE;
}

__time64_t _time64(__time64_t* t) {
  const ULONGLONG units = SystemUnits();
  // Both sides are cut to whole seconds before subtracting, so times before 1970 round down: half
  // a second before the epoch gives -1.
  const auto seconds = static_cast<__time64_t>(units / 10000000ULL) -
                       static_cast<__time64_t>(platform::kFileTimeUnixEpoch / 10000000ULL);
  if (t) *t = seconds;
  return seconds;
}

void GetSystemTimeAsFileTime(LPFILETIME fileTime) {
  if (fileTime) *fileTime = platform::UInt64ToFileTime(SystemUnits());
}

void GetSystemTime(LPSYSTEMTIME systemTime) {
  if (systemTime) UnitsToSystemTime(SystemUnits(), *systemTime);
}

void GetLocalTime(LPSYSTEMTIME systemTime) {
  if (!systemTime) return;
  // The clock is read once, so the offset belongs to the same instant that is shown.
  const ULONGLONG utc = SystemUnits();
  UnitsToSystemTime(static_cast<ULONGLONG>(static_cast<std::int64_t>(utc) + LocalOffsetUnitsAt(utc)), *systemTime);
}

BOOL FileTimeToSystemTime(const FILETIME* fileTime, LPSYSTEMTIME systemTime) {
  if (!fileTime || !systemTime || platform::FileTimeToUInt64(*fileTime) > kMaxFileTime) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  UnitsToSystemTime(platform::FileTimeToUInt64(*fileTime), *systemTime);
  return TRUE;
}

BOOL SystemTimeToFileTime(const SYSTEMTIME* st, LPFILETIME fileTime) {
  // The order matters: the month is checked before DaysInMonth() uses it as an index. The year
  // limit keeps the result within the signed 64-bit range, which runs out during 30828. The day of
  // the week is neither checked nor used.
  if (!st || !fileTime || st->wYear < 1601 || st->wYear > 30827 || st->wMonth < 1 || st->wMonth > 12 ||
      st->wDay < 1 || st->wDay > DaysInMonth(st->wYear, st->wMonth) || st->wHour > 23 || st->wMinute > 59 ||
      st->wSecond > 59 || st->wMilliseconds > 999) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const std::int64_t days = DaysFromCivil(st->wYear, st->wMonth, st->wDay) + kDays1601To1970;
  const ULONGLONG units = static_cast<ULONGLONG>(days) * kUnitsPerDay +
                          ((st->wHour * 60ULL + st->wMinute) * 60ULL + st->wSecond) * kUnitsPerSecond +
                          st->wMilliseconds * kUnitsPerMs;
  *fileTime = platform::UInt64ToFileTime(units);
  return TRUE;
}

BOOL FileTimeToLocalFileTime(const FILETIME* fileTime, LPFILETIME localFileTime) {
  return ShiftFileTime(fileTime, localFileTime, true) ? TRUE : FALSE;
}

BOOL LocalFileTimeToFileTime(const FILETIME* localFileTime, LPFILETIME fileTime) {
  return ShiftFileTime(localFileTime, fileTime, false) ? TRUE : FALSE;
}

LONG CompareFileTime(const FILETIME* a, const FILETIME* b) {
  // Compares whole 64-bit values, because a difference of two file times may not fit in a LONG.
  // Neither pointer may be null.
  const ULONGLONG x = platform::FileTimeToUInt64(*a);
  const ULONGLONG y = platform::FileTimeToUInt64(*b);
  return x < y ? -1 : (x > y ? 1 : 0);
}

// Not instrumented by AddressSanitizer: TerminateThread unwinds a sleeping
// thread straight from nanosleep, and this frame has no cleanup that would
// clear its stack redzones, which then trip the sanitizer's own unwinding.
__attribute__((no_sanitize_address)) void Sleep(DWORD ms) {
  if (ms == 0) {
    sched_yield();
    return;
  }
  if (ms == INFINITE) {
    // pause() returns after a signal handler has run, so it is called again.
    for (;;) pause();
  }
  // Splits the wait to keep nanoseconds below one second: 1500 ms becomes 1 s and 500000000 ns.
  timespec left{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  // An interrupted nanosleep() stores the remaining time in left, so the retry waits only for what
  // is left of the period.
  while (nanosleep(&left, &left) == -1 && errno == EINTR) {
  }
}

// GetCurrentThreadId and GetCurrentProcessId are defined with the process calls (Process.cpp).
