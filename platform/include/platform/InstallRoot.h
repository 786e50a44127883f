#pragma once
// The install root: the folder the suite's programs lie in. Other processes'
// window messages enter the suite by one door, the window transport, which
// lets in only processes running a program of the receiving program's root:
// any other's PostMessageW, SendMessageW and SetForegroundWindow fail for it
// with ERROR_ACCESS_DENIED, and nothing reaches the window. (A post or send
// a process of the root makes fails with ERROR_NOT_ENOUGH_QUOTA when the
// target's queue or the sender's share of its connections stays full, never
// reported as taken; a post to a stopped process waits in its sender until
// the process runs again.)

#include <string>

#include "platform/WinTypes.h"

namespace platform {

// The suite's install root, where its programs lie and the only programs that
// may message this one come from (the window transport lets no other in).
// It is found from a program's real path: the folder above "bin" for the
// programs there (game centre, IM client, shell helper; build/bin in a build);
// the program's own folder when that holds "bin" (the launcher, at the top);
// the folder above "bin" too for a program in a folder of its own under "bin"
// (the updater's "bin/Updater(<version>)"); else the program's own folder.
// Empty for a path that is not absolute.
std::string InstallRootOfProgram(const std::string& program);
// This program's install root, as a real path; empty when its program cannot
// be read. A root of "/" holds no program.
std::string InstallRoot();
// Whether process pid runs a program file inside this program's install root,
// compared as exact real paths (no case folding, no ".exe" dropped); a
// program replaced while it runs counts where it was. False when its program
// cannot be read (ended, or another user's). This process is always in.
// Tests: the folder named by SUITE_TRUSTED_FOLDER_FOR_TESTING at the first
// look (the build's, for a program copied into a test's install root) counts too.
bool IsProcessInInstallRoot(DWORD pid);
// Whether process pid lets this program message it, by its rule applied here:
// this program's real path lies inside the install root of pid's program. For
// a peer that has not answered yet (stopped, or starved). False when its
// program cannot be read. Tests: a program of the folder this process trusts
// counts too, as the tests trust both ways.
bool IsLetInByProcess(DWORD pid);
// Replaces that folder for this process (empty: none), so a test can be
// messaged by programs it copied into an install root of its own.
void SetTrustedFolderForTesting(const std::string& folder);

}  // namespace platform
