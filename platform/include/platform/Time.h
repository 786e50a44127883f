#pragma once
// Clocks, calendar times, Sleep and the thread and process ids.
//
// GetTickCount is the low 32 bits of GetTickCount64 (milliseconds of the
// monotonic clock), so it wraps to 0 after 49.7 days exactly as on Windows;
// callers compare ticks by unsigned subtraction. The performance counter runs
// at 10 MHz (100 ns units) so that "counter * 1000 / frequency" cannot
// overflow. File times are 100 ns units since 1601-01-01 UTC. Local time uses
// the zone's offset at the instant converted (Windows uses today's offset).
// Thread ids are the kernel's thread ids, unique across processes.
//
// Tests may replace the tick and the system-time sources (…ForTesting); pass
// nullptr to restore the real clocks.

#include "platform/WinTypes.h"

namespace platform {

// Milliseconds; what GetTickCount64 returns.
using TickSource = ULONGLONG (*)();
void SetTickSourceForTesting(TickSource source);
// 100 ns units since 1601 (UTC); what GetSystemTimeAsFileTime returns.
using SystemTimeSource = ULONGLONG (*)();
void SetSystemTimeSourceForTesting(SystemTimeSource source);

// FILETIME <-> one 64-bit count.
inline ULONGLONG FileTimeToUInt64(const FILETIME& ft) {
  return (static_cast<ULONGLONG>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}
inline FILETIME UInt64ToFileTime(ULONGLONG v) {
  return FILETIME{static_cast<DWORD>(v & 0xFFFFFFFFu), static_cast<DWORD>(v >> 32)};
}
// 100 ns units between 1601-01-01 and 1970-01-01.
constexpr ULONGLONG kFileTimeUnixEpoch = 116444736000000000ULL;

}  // namespace platform

DWORD GetTickCount();
ULONGLONG GetTickCount64();
BOOL QueryPerformanceCounter(LARGE_INTEGER* counter);
BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency);

// winmm's millisecond clock and timer-resolution calls (resolution is already 1 ms here).
#define TIMERR_NOERROR 0
DWORD timeGetTime();
UINT timeBeginPeriod(UINT periodMs);
UINT timeEndPeriod(UINT periodMs);

// Seconds since 1970-01-01 UTC from the system-time source; also into *t.
using __time64_t = std::int64_t;
__time64_t _time64(__time64_t* t);

void GetSystemTimeAsFileTime(LPFILETIME fileTime);
void GetSystemTime(LPSYSTEMTIME systemTime);
void GetLocalTime(LPSYSTEMTIME systemTime);
// Both fail with ERROR_INVALID_PARAMETER on out-of-range input (a file time
// above 0x7FFFFFFFFFFFFFFF; a month, day, hour, ... outside its range or a year
// outside 1601..30827). wDayOfWeek is ignored on input and filled on output.
BOOL FileTimeToSystemTime(const FILETIME* fileTime, LPSYSTEMTIME systemTime);
BOOL SystemTimeToFileTime(const SYSTEMTIME* systemTime, LPFILETIME fileTime);
BOOL FileTimeToLocalFileTime(const FILETIME* fileTime, LPFILETIME localFileTime);
BOOL LocalFileTimeToFileTime(const FILETIME* localFileTime, LPFILETIME fileTime);
// -1, 0 or 1.
LONG CompareFileTime(const FILETIME* a, const FILETIME* b);

// Sleep(0) yields; Sleep(INFINITE) never returns.
void Sleep(DWORD ms);

DWORD GetCurrentThreadId();
DWORD GetCurrentProcessId();
