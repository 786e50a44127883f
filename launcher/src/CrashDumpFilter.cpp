#include "launcher/CrashDumpFilter.h"

#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <string>

#include "platform/FileSystem.h"

namespace {

char g_dumpPath[PATH_MAX] = {};  // written before the filter is installed

}  // namespace

void SetCrashDumpPath(std::u16string_view path) {
  std::string native = platform::NativePath(path);
  if (native.size() >= sizeof g_dumpPath) native.clear();  // too long: no dump rather than a wrong one
  std::memcpy(g_dumpPath, native.c_str(), native.size() + 1);
}

LONG CrashDumpFilter(EXCEPTION_POINTERS* exceptionPointers) {
  if (g_dumpPath[0] == 0) return EXCEPTION_CONTINUE_SEARCH;
  // Each crash replaces the last dump. Readable by the user only: it holds
  // addresses and register values of the crashed process.
  // A new file rather than a truncated one, so an older dump's mode does not carry over.
  unlink(g_dumpPath);
  int fd = open(g_dumpPath, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) {
    platform::WriteCrashDump(fd, exceptionPointers);
    close(fd);
  }
  return EXCEPTION_CONTINUE_SEARCH;
}
