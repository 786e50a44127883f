#pragma once
// Members the maker's utility library adds to the runtime's CommonUtils
// namespace: special folders, path pieces, process counts, the machine
// address and shortcuts. Paths are "\" or "/" separated on input and keep the
// caller's separators where they are only cut. Any thread.

#include <string>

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
// Hardware address of the first network adapter that has one, as
// "AA-BB-CC-DD-EE-FF"; the machine id when there is none.
std::u16string GetMacAddr();
// A shortcut at linkPath (".lnk") that starts target with arguments in
// workDir. False when it cannot be written.
bool CreateShortCut(const std::u16string& target, const std::u16string& linkPath, const std::u16string& arguments,
                    const std::u16string& workDir, const std::u16string& description);
// The target program of a shortcut file; empty when it cannot be read.
std::u16string GetShortCutTarget(const std::u16string& linkPath);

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
