#pragma once
// Static helpers shared by every program: 64-bit key packing, file sizes,
// folders, the program folder, starting processes, the OS version and
// elevation, deleting files by name part, readable sizes and version numbers.
// A namespace, so that the outside utility library can add its own members
// under the same name. Any thread; nothing here throws.

#include <cstdint>
#include <string>

#include "platform/Process.h"
#include "platform/WinTypes.h"

namespace CommonUtils {

inline std::uint64_t MakeBigInt(unsigned int high, unsigned int low) {
  return (static_cast<std::uint64_t>(high) << 32) | low;
}
inline unsigned int HighIntOfBigInt(std::uint64_t value) { return static_cast<unsigned int>(value >> 32); }
inline unsigned int LowIntOfBigInt(std::uint64_t value) { return static_cast<unsigned int>(value); }

// Size in bytes: by opening the file, else from its directory entry; -1 when
// neither works.
std::int64_t GetFileSize(const std::u16string& path);
// True when the folder exists or was made with all its missing parents.
bool CreateDir(const std::u16string& path);
// The running program's folder, without a trailing separator; computed once.
const std::u16string& GetAppPath();
// 0 on success, else the Windows error code. Logs the program path and the
// error, never the command line: it may carry a login token.
int RunProcess(const std::u16string& appPath, const std::u16string& cmdLine, PROCESS_INFORMATION* processInfo,
               const char16_t* workDir = nullptr);
int GetOSMajorVersion();
bool IsAdministrator();
// Deletes every file directly in `folder` whose name contains `namePart`
// (case-sensitive); folders are left alone and failures ignored.
void DeleteFileType(const std::u16string& folder, const std::u16string& namePart);
// "999 B", "0.98 KB", "1.00 MB": switches to the next unit at 1000 of the
// current one. `unused` has no meaning (every caller passes false).
std::u16string FormatSize(std::uint64_t size, bool unused = false);
// "a.b.c" -> a << 32 | b << 16 | c; 0 unless three numbers, none above 65534.
std::uint64_t verstr2i64(const std::u16string& version);

}  // namespace CommonUtils
