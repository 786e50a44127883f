#pragma once
// Kindral, the launcher in the install root: brings an older layout (one
// folder per version) into "bin" once, prunes folders of old versions and old
// updater backups, and starts the game centre named in "Launcher.ini" with the
// launcher's own arguments. Single-threaded; runs once per start.

#include <string>
#include <string_view>
#include <vector>

#include "platform/Process.h"
#include "platform/WinTypes.h"

namespace launcher {

// CreateProcessW of the program with the command line as given; both handles
// are closed at once (the launcher never waits). 0 or the system error code.
DWORD StartProgram(PROCESS_INFORMATION* record, const std::u16string& program, const std::u16string& commandLine);

// Id of a process whose executable is `fullPath` inside `root` and whose file
// name is `fileName`; 0 when none runs. Paths compare without case, in one
// separator form, and "X.exe" names the program file "X" too.
DWORD FindRunningProcess(const std::u16string& fullPath, const std::u16string& root, const std::u16string& fileName);

// "/" becomes "\" and one trailing "\" goes; then the text after the last "\"
// (all of it when there is none) or before it (empty when there is none).
std::u16string GetFileName(std::u16string_view path);
std::u16string GetParentFolder(std::u16string_view path);

// The folder is given with a trailing "\". True when it is gone or never was.
// Links are removed, never followed.
bool DeleteFolderTree(const std::u16string& folder);
bool RenameFolder(const std::u16string& source, const std::u16string& target);
// Dots plus one.
int CountDotParts(std::u16string_view name);
// With a filter, deletes the sub-folder of that name; with an empty filter,
// every sub-folder of three or more dot parts whose name is not `keep`.
void PruneFolders(std::u16string_view filter, const std::u16string& folder, std::u16string_view keep);

// The relative path with "." parts and empty parts dropped, "\\" separated.
std::u16string NormalizeRelative(std::u16string_view relative);
// A relative path that cannot leave the folder it is joined to: not empty, not
// absolute, no drive, no ".." part.
bool StaysInsideRoot(std::u16string_view relative);
// Three or four dot-separated numbers as the suite writes versions.
bool IsValidVersion(std::u16string_view version);
// Whether the path (or "X" for "X.exe") is the running program's own file.
bool IsOwnProgram(const std::u16string& path);

// Each argument as a blank and the argument in double quotes, escaped so the
// started program gets back exactly the words given.
std::u16string BuildCommandLine(const std::vector<std::u16string>& args);

// The start-up after the crash filter: root is the launcher's folder, args its
// arguments after the program name. Returns the exit code.
int Run(const std::u16string& root, const std::vector<std::u16string>& args);

}  // namespace launcher
