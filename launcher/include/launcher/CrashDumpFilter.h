#pragma once
// The plain crash filter of the launcher and the updater: on a crash it writes
// the dump file and lets the system's default handling follow. It writes no
// log (these programs keep none at crash time).

#include <string_view>

#include "platform/Crash.h"

// Where the dump goes; call before installing the filter. The path is turned
// into its file-system form here, so the filter itself needs no allocation.
void SetCrashDumpPath(std::u16string_view path);

// Installed with SetUnhandledExceptionFilter. Runs inside the signal handler:
// async-signal-safe. Always EXCEPTION_CONTINUE_SEARCH.
LONG CrashDumpFilter(EXCEPTION_POINTERS* exceptionPointers);
