#include "launcher/CrashDumpFilter.h"

#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <string>

#include "DumpFile.h"
#include "platform/FileSystem.h"

namespace crashfilter {

void StorePath(char* buffer, std::size_t size, std::u16string_view path) {
  std::string native = platform::NativePath(path);
  if (native.size() >= size) native.clear();
  std::memcpy(buffer, native.c_str(), native.size() + 1);
}

void WriteDumpFile(const char* path, EXCEPTION_POINTERS* exceptionPointers) {
  // Each crash replaces the last dump. Readable by the user only: it holds
  // addresses and register values of the crashed process.
  // A new file rather than a truncated one, so an older dump's mode does not carry over.
  unlink(path);
  int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) {
    platform::WriteCrashDump(fd, exceptionPointers);
    close(fd);
  }
}

}  // namespace crashfilter

namespace {

char g_dumpPath[PATH_MAX] = {};  // written before the filter is installed

}  // namespace

void SetCrashDumpPath(std::u16string_view path) { crashfilter::StorePath(g_dumpPath, sizeof g_dumpPath, path); }

LONG CrashDumpFilter(EXCEPTION_POINTERS* exceptionPointers) {
  if (g_dumpPath[0] == 0) return EXCEPTION_CONTINUE_SEARCH;
  crashfilter::WriteDumpFile(g_dumpPath, exceptionPointers);
  return EXCEPTION_CONTINUE_SEARCH;
}
