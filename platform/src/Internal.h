#pragma once
// Helpers shared by the platform's source files. Not exported.

#include <string>

#include "platform/WinTypes.h"

namespace platform::detail {

// Windows error codes used by the window and message functions.
constexpr DWORD kErrorAccessDenied = 5;
constexpr DWORD kErrorNotEnoughMemory = 8;
constexpr DWORD kErrorInvalidParameter = 87;
constexpr DWORD kErrorInvalidWindowHandle = 1400;
constexpr DWORD kErrorCannotFindWndClass = 1407;
constexpr DWORD kErrorClassAlreadyExists = 1410;
constexpr DWORD kErrorClassDoesNotExist = 1411;
constexpr DWORD kErrorClassHasWindows = 1412;
constexpr DWORD kErrorInvalidThreadId = 1444;

void SetError(DWORD code);

// Logs a caller's mistake once per call site kind, naming the Windows function.
void ReportMisuse(const char* function, const char* what);

DWORD CurrentThreadId();
DWORD CurrentProcessId();
// 32-bit millisecond tick, wrapping as on Windows.
DWORD TickNow();

// The per-user directory for sockets and tables shared by this user's
// processes: $XDG_RUNTIME_DIR/tarvello when that is usable, else
// /tmp/tarvello-<uid>; created with mode 0700 and checked to be ours.
// Empty when no safe directory can be had.
std::string UserRuntimeDir();

}  // namespace platform::detail
