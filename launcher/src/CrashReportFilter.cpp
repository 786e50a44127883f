/*
 * Prepares two paths in static buffers while the process still runs normally, so that the handler
 * has only to open, write and close files. On a crash the log lines go out first and the dump
 * follows; each half is skipped when its buffer is empty.
 */
#include "launcher/CrashReportFilter.h"

#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <string>

#include "DumpFile.h"
#include "platform/Format.h"

namespace {

char g_dumpPath[PATH_MAX] = {};
char g_logPath[PATH_MAX] = {};

constexpr char16_t kCrashLine[] = u"[ERRO]严重问题，程序崩溃了！！\r\n";

void WriteAll(int fd, const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    // write may take only part of the data, so the rest is offered again; an error or zero ends
    // the attempt.
    ssize_t n = write(fd, p, size);
    if (n <= 0) return;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
}

// A stack line is ASCII (module, symbol, offset); anything else shows as "?".
void AppendStackLine(const char* line, void* context) {
  const int fd = *static_cast<int*>(context);
  char16_t wide[512];
  std::size_t n = 0;
  constexpr char16_t kPrefix[] = u"[ERRO]  ";
  for (char16_t c : kPrefix)
    if (c) wide[n++] = c;
  // Two places stay free for the line end: after the 8-character prefix at most 502 characters of
  // the line fit, and a longer one is cut.
  for (const char* p = line; *p && n < sizeof wide / sizeof wide[0] - 2; ++p)
    wide[n++] = static_cast<unsigned char>(*p) < 0x80 ? static_cast<char16_t>(*p) : u'?';
  wide[n++] = u'\r';
  wide[n++] = u'\n';
  WriteAll(fd, wide, n * sizeof(char16_t));
}

}  // namespace

void SetCrashReportDump(std::u16string_view folder, const char16_t* namePattern, std::u16string_view version) {
  const std::u16string name = platform::FormatW(namePattern, std::u16string(version).c_str());
  crashfilter::StorePath(g_dumpPath, sizeof g_dumpPath, std::u16string(folder) + u"/" + name);
}

void SetCrashReportLog(std::u16string_view logPath) {
  if (logPath.empty()) {
    g_logPath[0] = 0;
    return;
  }
  crashfilter::StorePath(g_logPath, sizeof g_logPath, logPath);
}

LONG CrashReportFilter(EXCEPTION_POINTERS* exceptionPointers) {
  if (g_logPath[0] != 0) {
    // Without O_CREAT a log that does not exist is not created.
    int fd = open(g_logPath, O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd >= 0) {
      WriteAll(fd, kCrashLine, sizeof kCrashLine - sizeof(char16_t));
      platform::WalkCrashStack(exceptionPointers, &AppendStackLine, &fd);
      close(fd);
    }
  }
  if (g_dumpPath[0] != 0) crashfilter::WriteDumpFile(g_dumpPath, exceptionPointers);
  return EXCEPTION_EXECUTE_HANDLER;
}
