/*
 * Prepares the dump path beside the running executable in a fixed buffer, which the filter later
 * opens, truncates and fills.
 */
#include "updater/CrashDumpFilter.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>


namespace {

// Prepared ahead: the filter runs in a crashed process and must not allocate.
char g_dumpPath[4096] = {};

std::string ProgramFolder() {
  char buffer[4096] = {};
  ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
  if (n <= 0) return ".";
  std::string path(buffer, static_cast<size_t>(n));
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

}  // namespace

void SetCrashDumpFileName(const std::u16string& fileName) {
  std::string name;
  // One underscore replaces each non-ASCII UTF-16 unit, so a surrogate pair becomes two.
  for (char16_t c : fileName) name += c < 0x80 ? static_cast<char>(c) : '_';
  const std::string path = ProgramFolder() + "/" + name;
  // Stopping one byte short keeps the buffer's final zero, so even a cut path is terminated.
  std::strncpy(g_dumpPath, path.c_str(), sizeof(g_dumpPath) - 1);
}

LONG CrashDumpFilter(EXCEPTION_POINTERS* info) {
  if (!g_dumpPath[0]) SetCrashDumpFileName(u"RenovoCrashReport.dmp");
  int fd = ::open(g_dumpPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd >= 0) {
    platform::WriteCrashDump(fd, info);
    ::close(fd);
  }
  return EXCEPTION_CONTINUE_SEARCH;
}
