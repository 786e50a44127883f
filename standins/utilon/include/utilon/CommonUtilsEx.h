#pragma once
// Members the maker's utility library adds to the runtime's CommonUtils
// namespace: special folders, path pieces, process counts, the machine
// address and shortcuts. Paths are "\" or "/" separated on input and keep the
// caller's separators where they are only cut. Any thread.

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/WinTypes.h"
#include "runtime/CommonUtils.h"
#include "runtime/ProtoValue.h"

namespace CommonUtils {

// The shell folder of a CSIDL value, empty when it has none.
std::u16string GetSpecialFolder(int csidl);
// The path without its last component ("a\b\c" -> "a\b"); empty for a bare name.
std::u16string GetDirPath(const std::u16string& path);
// The extension of the last component from its last `dot` on, as written
// ("a\\b.PNG", "." -> ".PNG"); empty when the name has none.
std::u16string GetPathExt(const std::u16string& path, const std::u16string& dot);
// True for an existing file or folder.
bool IsPathExists(const std::u16string& path);
// The last component; without its extension when withExtension is false.
std::u16string GetFileName(const std::u16string& path, bool withExtension);
// The folder with exactly one trailing separator of the kind it already uses.
std::u16string FormatDirPath(const std::u16string& path);
// Running processes whose program file name equals name, ASCII case ignored
// and a final ".exe" on either side ignored; 0 when there is none.
int GameRunningCount(const std::u16string& name);
// Process id of the first running process of that program name; 0 when none.
unsigned int GetProcessId(const std::u16string& name);
// With fullPath, the first running process started from exactly that program
// file ("\\" or "/", a final ".exe" on either side ignored); without, as above
// by the file name alone. 0 when none.
unsigned int GetProcessId(const std::u16string& path, bool fullPath);
// Hardware address of the first network adapter that has one, as
// "AA-BB-CC-DD-EE-FF"; the machine id when there is none.
std::u16string GetMacAddr();
// A shortcut at linkPath (".lnk") that starts target with arguments in
// workDir. False when it cannot be written.
bool CreateShortCut(const std::u16string& target, const std::u16string& linkPath, const std::u16string& arguments,
                    const std::u16string& workDir, const std::u16string& description);
// The target program of a shortcut file; empty when it cannot be read.
std::u16string GetShortCutTarget(const std::u16string& linkPath);
// A shortcut named name (".lnk" added) in folder, made when missing, that
// starts target. The name comes from the server's game list: separators,
// "..", control characters and characters no file name may hold are dropped.
// The link's path, empty when nothing was written.
std::u16string CreateShortCut(const std::u16string& folder, const std::u16string& name, const std::u16string& target);
// No desktop here has a pinning interface: the link is copied into the
// roaming "Quick Launch\User Pinned\TaskBar" folder, where pins are looked for.
bool CreateTaskbarPin(const std::u16string& linkPath);
// The folder the user picks in the kit's folder dialog; empty when cancelled.
std::u16string SelectFolder(HWND owner, const std::u16string& startFolder, const std::u16string& title);
// Opens a folder (or the folder of a file) in the file browser. False when the
// path does not exist or nothing could be started.
bool ShellExploreFile(const std::u16string& path);
// Whether the session starts the entry, and with a command naming that program.
bool IsStartWithOS(const std::u16string& name, const std::u16string& programPath);
// Writes the entry with the command line when start is true, removes it when false.
bool SetStartWithOS(const std::u16string& name, const std::u16string& command, bool start);

// The local time of seconds since 1970 in a pattern: %Y year, %M month, %D day,
// %H hour, %N minute, %S second (all but the year two digits), %% a "%".
std::u16string FormateTime(std::uint32_t seconds, const std::u16string& pattern);
// "%Y-%M-%D".
std::u16string FormateDate(std::uint32_t seconds);

// Scrambles bytes with a 32-bit key into lower-case hexadecimal text; the same
// input always gives the same text. It hides a token from casual eyes only:
// it is no protection against someone who has the program.
std::string EncryptString(const void* data, std::size_t length, std::uint32_t key);
// The inverse; false for text that EncryptString cannot have made.
bool DecryptString(const std::string& text, std::uint32_t key, std::string* bytes);

// A whole number from low to high, both included; the bounds may come in
// either order.
int get_random_period(int low, int high);
// A new client sequence number for requests: increasing, never 0.
unsigned int GenClientId();
// Keeps the context of a request until its answer names the sequence number.
// The copy kept of an object (or null) value carries "ui32ClientId": seq, so
// the answer can tell its own requests from others. Only the latest contexts
// are kept (answers may never come); a second push under one number replaces
// the first.
void PushProtoValue(unsigned int seq, const ProtoValue& value);
// Takes the context back once; null when none is kept under that number.
ProtoValue PopProtoValue(unsigned int seq);

}  // namespace CommonUtils
