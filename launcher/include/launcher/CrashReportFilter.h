#pragma once
// The logging crash filter: on a crash it writes a line and the call stack of
// the faulting thread into the program's log file, writes the dump
// "<folder>/<name>" (the program's name pattern with the version in its %s)
// and ends the process. Programs that keep a log at crash time use it; the
// plain filter (CrashDumpFilter.h) serves the others.

#include <string_view>

#include "platform/Crash.h"

// Call before installing the filter; both may be called again later (the log
// file is usually opened after the filter is in place).
void SetCrashReportDump(std::u16string_view folder, const char16_t* namePattern, std::u16string_view version);
// The log file the lines are appended to (UTF-16LE, as the file logger writes
// it); empty: no lines.
void SetCrashReportLog(std::u16string_view logPath);

// Installed with SetUnhandledExceptionFilter. Runs inside the signal handler:
// async-signal-safe (the log file is appended to directly, never through the
// logger's lock, which the crashed thread may hold). EXCEPTION_EXECUTE_HANDLER.
LONG CrashReportFilter(EXCEPTION_POINTERS* exceptionPointers);
