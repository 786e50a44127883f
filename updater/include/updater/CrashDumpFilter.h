#pragma once
// The plain crash filter of the updater and the launcher: writes a dump of
// the crash to one file in the program folder (overwritten by each crash)
// and lets the default handling follow. Nothing is logged.

#include <string>

#include "platform/Crash.h"

// Sets the dump file's name inside the program folder ("RenovoCrashReport.dmp"
// by default). Call before installing the filter: the filter itself only
// uses what is prepared here.
void SetCrashDumpFileName(const std::u16string& fileName);
// Returns EXCEPTION_CONTINUE_SEARCH.
LONG CrashDumpFilter(EXCEPTION_POINTERS* info);
