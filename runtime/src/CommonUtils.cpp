/*
 * Answers questions about files, the running program and the system, creates folders, deletes
 * files, starts processes and formats sizes. The file helpers turn paths into native form first
 * and use error codes, so failures show as -1 or false, or pass silently when deleting. RunProcess
 * is the one function here that logs, and only when a start fails.
 */
#include "runtime/CommonUtils.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "platform/Error.h"
#include "platform/FileSystem.h"
#include "runtime/CodeConversion.h"
#include "runtime/ConsoleLogger.h"
#include "runtime/FileLogger.h"
#include "platform/FileSystem.h"

namespace CommonUtils {

std::int64_t GetFileSize(const std::u16string& path) {
  const std::string native = platform::NativePath(path);
  if (std::FILE* f = std::fopen(native.c_str(), "rb")) {
    struct stat st {};
    // On Linux a directory can be opened for reading too, so the type is checked before the end
    // position is taken for a size.
    const bool regular = ::fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode);
    std::int64_t size = -1;
    if (regular && std::fseek(f, 0, SEEK_END) == 0) size = ftello(f);
    std::fclose(f);
    if (size >= 0) return size;
  }
  // The file may be unreadable to us (held or locked by another program):
  // its directory entry still tells the size.
  struct stat st {};
  if (::stat(native.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return st.st_size;
  return -1;
}

bool CreateDir(const std::u16string& path) {
  const std::filesystem::path native(platform::NativePath(path));
  std::error_code ec;
  if (std::filesystem::exists(native, ec)) return true;
  std::filesystem::create_directories(native, ec);
  return !ec && std::filesystem::is_directory(native, ec);
}

const std::u16string& GetAppPath() {
  // Worked out once, on the first call, and kept until the process ends; a failed lookup is kept
  // as an empty path.
  static const std::u16string path = [] {
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::u16string() : CodeConversion::utf82w(exe.parent_path().string());
  }();
  return path;
}

// Returns 0 on success, otherwise a non-zero error code. A caller that passes processInfo receives
// the open handles and must close them; without it they are closed here, which does not stop the
// new process.
int RunProcess(const std::u16string& appPath, const std::u16string& cmdLine, PROCESS_INFORMATION* processInfo,
               const char16_t* workDir) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION local{};
  PROCESS_INFORMATION* info = processInfo ? processInfo : &local;
  std::u16string line = cmdLine;  // CreateProcessW may write into its command line
  if (CreateProcessW(appPath.empty() ? nullptr : appPath.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                     workDir, &startup, info)) {
    if (!processInfo) {
      CloseHandle(local.hProcess);
      // Both fields may hold the same handle, which must not be closed twice.
      if (local.hThread != local.hProcess) CloseHandle(local.hThread);
    }
    return 0;
  }
  // Read before logging, since calls made there may overwrite the last error.
  const DWORD error = GetLastError();
  ConsoleLogger::Instance().Log(2, u"[RP]CreateProcess err:%u\n  %s", error, appPath.c_str());
  FileLogger::Instance().Log(2, u"[RPRG]creprcs %u\n  %s", error, appPath.c_str());
  // An error code of 0 would read as success to the caller.
  return error ? static_cast<int>(error) : ERROR_GEN_FAILURE;
}

int GetOSMajorVersion() {
  OSVERSIONINFOW info{};
  info.dwOSVersionInfoSize = sizeof info;
  return GetVersionExW(&info) ? static_cast<int>(info.dwMajorVersion) : 6;
}

bool IsAdministrator() { return GetOSMajorVersion() >= 6 && IsUserAnAdmin(); }

// Looks only at the folder itself and matches namePart anywhere in a name: ".log" takes "a.log"
// and "a.log.bak", and an empty namePart matches every file. Each removal has its own error code,
// so one failure does not end the loop.
void DeleteFileType(const std::u16string& folder, const std::u16string& namePart) {
  std::error_code ec;
  std::filesystem::directory_iterator it(platform::NativePath(folder), ec);
  if (ec) return;
  const std::string part = CodeConversion::w2utf8(namePart);
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) return;
    std::error_code typeEc;
    if (it->is_directory(typeEc)) continue;
    const std::string name = it->path().filename().string();
    if (name.find(part) == std::string::npos) continue;
    std::error_code removeEc;
    std::filesystem::remove(it->path(), removeEc);
  }
}

// For 1536 bytes the loop runs once, leaving a divisor of 1024 and the text "1.50 KB". Sizes
// beyond the last unit stay in TB.
std::u16string FormatSize(std::uint64_t size, bool /*unused*/) {
  static const char16_t* const kFormats[] = {u"%.0f B", u"%.2f KB", u"%.2f MB", u"%.2f GB", u"%.2f TB"};
  constexpr int kLastUnit = 4;
  std::uint64_t divisor = 1;
  int unit = 0;
  // At least 1000 of the current unit moves to the next one: 1000 bytes read
  // as 0.98 KB, while 1000 * 1024 - 1 bytes stay 1000.00 KB after rounding.
  while (unit < kLastUnit && size >= 1000 * divisor) {
    divisor *= 1024;
    ++unit;
  }
  return CodeConversion::_tformatstr(kFormats[unit], static_cast<double>(size) / static_cast<double>(divisor));
}

std::uint64_t verstr2i64(const std::u16string& version) { return CodeConversion::version2ui64(version); }

}  // namespace CommonUtils
