// Stand-in program for the platform tests. First word picks what it does:
//   args FILE       writes the words of its Windows command line to FILE, one a line
//   cwd FILE        writes its current folder to FILE
//   exit N          exits with N
//   wait            blocks until killed
//   crash DUMP LOG  writes DUMP and the stack lines to LOG from its crash filter, then crashes
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "platform/Crash.h"
#include "platform/FileSystem.h"
#include "platform/KernelObject.h"
#include "platform/Process.h"
#include "platform/Text.h"

namespace {

std::u16string g_dump;
int g_log = -1;

void LogLine(const char* line, void*) {
  (void)!write(g_log, line, std::strlen(line));
  (void)!write(g_log, "\n", 1);
}

LONG Filter(EXCEPTION_POINTERS* crash) {
  HANDLE file = CreateFileW(g_dump.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    MINIDUMP_EXCEPTION_INFORMATION info{GetCurrentThreadId(), crash, FALSE};
    MiniDumpWriteDump(GetCurrentProcess(), GetCurrentProcessId(), file, MiniDumpNormal, &info, nullptr, nullptr);
    CloseHandle(file);
  }
  platform::WalkCrashStack(crash, &LogLine, nullptr);
  return EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

extern "C" __attribute__((noinline)) void CrashHereForTesting(volatile int* where) { *where = 1; }

int main(int argc, char** argv) {
  if (argc < 2) return 100;
  std::string mode = argv[1];
  if (mode == "args" && argc > 2) {
    int n = 0;
    LPWSTR* words = CommandLineToArgvW(GetCommandLineW(), &n);
    std::ofstream out(argv[2], std::ios::binary);
    for (int i = 0; i < n; ++i) out << platform::WideToUtf8(words[i]) << '\n';
    LocalFree(words);
    return 0;
  }
  if (mode == "cwd" && argc > 2) {
    char buf[4096];
    std::ofstream(argv[2]) << (getcwd(buf, sizeof buf) ? buf : "");
    return 0;
  }
  if (mode == "exit" && argc > 2) return std::atoi(argv[2]);
  if (mode == "crash" && argc > 3) {
    rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
    g_dump = platform::Utf8ToWide(argv[2]);
    g_log = open(argv[3], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    SetUnhandledExceptionFilter(&Filter);
    // Not null: the undefined-behaviour checker would stop a null store before it faults.
    CrashHereForTesting(reinterpret_cast<volatile int*>(16));
    return 102;
  }
  if (mode == "wait") {
    for (;;) pause();
  }
  return 101;
}
