#pragma once
// Window handle numbers unique across the user's processes. Not exported.
//
// A table file in the user's runtime folder (mode 0600) holds one slot per
// handle: the owning process (pid and start time, so a reused pid does not
// inherit windows) and thread. A handle is (generation << 16) | slot: 31 bits,
// never 0, never HWND_BROADCAST. Allocation and release take an flock on the
// file; lookups read without it and check the owner is alive. A slot whose
// process died is free again, so a dead program's windows stop being windows.

#include <vector>

#include "platform/WinTypes.h"

namespace platform::detail {

struct WindowOwner {
  DWORD pid = 0;
  DWORD tid = 0;
  unsigned long long startTime = 0;  // of the owner process, to tell a reused pid apart
};

DWORD AllocateSharedWindowHandle(DWORD tid);
void ReleaseSharedWindowHandle(DWORD value);
// The owner of a handle of any process of the user; false when none. With
// checkAlive false the owner process is not checked (the caller checks it
// itself, e.g. through a connection it already holds).
bool LookUpWindowOwner(DWORD value, WindowOwner* owner, bool checkAlive = true);

// Marks a window of this process as one that EnumWindows lists (a
// top-level window of the kit), or unmarks it.
void SetWindowListed(DWORD value, bool listed);
// The listed windows of every live process of the user, in slot order.
std::vector<DWORD> ListedWindows();

// Start time of a process (clock ticks since boot), 0 when it does not exist.
unsigned long long ProcessStartTime(DWORD pid);
// Runs with this start time and has not ended: a zombie counts as ended.
bool IsProcessAlive(DWORD pid, unsigned long long startTime);
// With this start time, and stopped wholly or in part: by a signal (SIGSTOP),
// or a debugger holding one of its threads at least.
bool IsProcessStopped(DWORD pid, unsigned long long startTime);
// Start time of a process that runs and has not ended, 0 otherwise.
unsigned long long RunningStartTime(DWORD pid);
// The calling process's start time.
unsigned long long OwnStartTime();

}  // namespace platform::detail
