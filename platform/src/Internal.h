#pragma once
// Helpers shared by the platform's source files. Not exported.

#include <string>

#include "platform/WinTypes.h"

namespace platform::detail {

// Logs a caller's mistake, naming the Windows function, as Windows' debug
// layer would.
void ReportMisuse(const char* function, const char* what);

// The per-user directory for sockets and tables shared by this user's
// processes: $XDG_RUNTIME_DIR/tarvello when that is usable, else
// /tmp/tarvello-<uid>; created with mode 0700 and checked to be ours.
// Empty when no safe directory can be had.
std::string UserRuntimeDir();

// The user's own folder ($HOME; "/" when unset): the profile folder and D:.
std::string HomeFolder();

}  // namespace platform::detail
