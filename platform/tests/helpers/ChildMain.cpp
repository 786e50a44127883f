// Stand-in program for the platform tests. First word picks what it does:
//   args FILE       writes the words of its Windows command line to FILE, one a line
//   cwd FILE        writes its current folder to FILE
//   fds FILE        writes the numbers of its open descriptors to FILE, one a line
//   exit N          exits with N
//   wait            blocks until killed
//   crash DUMP LOG  writes DUMP and the stack lines to LOG from its crash filter, then crashes
//   nullcall DUMP LOG  the same, crashing by a call through a null function pointer
//   handled DUMP LOG   the same as crash, with a filter that handles the crash
//   handledcore DUMP LOG  the same as handled, with a core size limit that is not 0
//   nopidfd         with pidfd_open refused, starts, waits for and terminates children of its
//                   own; exits 0 when every handle behaved, else the number of the failed step
//   stopatrename profile FILE | copy FROM TO | registry
//                   writes an ini file, copies a file or sets a registry value (the hive is
//                   under $XDG_CONFIG_HOME), and stops at the write's rename: prints
//                   "at rename" and blocks there until killed
#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/Crash.h"
#include "platform/FileSystem.h"
#include "platform/KernelObject.h"
#include "platform/Process.h"
#include "platform/Profile.h"
#include "platform/Registry.h"
#include "platform/Text.h"

namespace {

std::u16string g_dump;
int g_log = -1;
LONG g_verdict = EXCEPTION_CONTINUE_SEARCH;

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
  return g_verdict;
}

// pidfd_open fails with ENOSYS from here on, as under some sandboxes and tools.
bool RefusePidfdOpen() {
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_pidfd_open, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (ENOSYS & SECCOMP_RET_DATA)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

int StartWithoutPidfd() {
  if (!RefusePidfdOpen() || syscall(SYS_pidfd_open, getpid(), 0) != -1) return 1;
  char self[4096] = {};
  if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0) return 11;
  const std::u16string exe = platform::Utf8ToWide(self);
  std::u16string line = u"child exit 7";
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &pi)) return 2;
  if (WaitForSingleObject(pi.hProcess, 20000) != WAIT_OBJECT_0) return 3;
  DWORD code = 0;
  if (!GetExitCodeProcess(pi.hProcess, &code) || code != 7) return 4;
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);

  line = u"child wait";
  if (!CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &pi)) return 5;
  if (WaitForSingleObject(pi.hProcess, 50) != WAIT_TIMEOUT) return 6;
  if (!GetExitCodeProcess(pi.hProcess, &code) || code != STILL_ACTIVE) return 7;
  if (!TerminateProcess(pi.hProcess, 9)) return 8;
  if (WaitForSingleObject(pi.hProcess, 20000) != WAIT_OBJECT_0) return 9;
  if (!GetExitCodeProcess(pi.hProcess, &code) || code != 9) return 10;
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);

  // A child nobody holds a handle of is reaped when it ends all the same.
  line = u"child wait";
  if (!CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &pi)) return 12;
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  kill(static_cast<pid_t>(pi.dwProcessId), SIGKILL);
  const std::string stat = "/proc/" + std::to_string(pi.dwProcessId) + "/stat";
  for (int i = 0; access(stat.c_str(), F_OK) == 0; ++i) {
    if (i == 2000) return 13;
    usleep(10000);
  }
  return 0;
}

void HoldAtRename(int) {
  static const char kLine[] = "at rename\n";
  (void)!write(1, kLine, sizeof kLine - 1);
  for (;;) pause();
}

// Every call that puts a written temporary in its place traps into HoldAtRename.
bool TrapRenames() {
  struct sigaction action {};
  action.sa_handler = &HoldAtRename;
  if (sigaction(SIGSYS, &action, nullptr) != 0) return false;
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_rename, 5, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_renameat, 4, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_renameat2, 3, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_link, 2, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_linkat, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRAP),
  };
  sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

int WriteStoppedAtRename(const std::vector<std::string>& how) {
  if (how.empty() || !TrapRenames()) return 1;
  const auto wide = [](const std::string& s) { return platform::Utf8ToWide(s); };
  if (how[0] == "profile" && how.size() == 2)
    WritePrivateProfileStringW(u"Left", u"Key", u"Value", wide(how[1]).c_str());
  else if (how[0] == "copy" && how.size() == 3)
    CopyFileW(wide(how[1]).c_str(), wide(how[2]).c_str(), FALSE);
  else if (how[0] == "registry" && how.size() == 1)
    RegSetValueExW(HKEY_CURRENT_USER, u"Left", 0, REG_SZ, reinterpret_cast<const BYTE*>(u"Value"), 12);
  else
    return 2;
  return 3;  // the write never came to its rename
}

}  // namespace

extern "C" __attribute__((noinline)) void CrashHereForTesting(volatile int* where) { *where = 1; }

// Calls, not jumps: the result is used after the call, so the return address
// at rsp is this function's.
extern "C" __attribute__((noinline)) int CallThroughNullForTesting(int (*volatile* function)(int)) {
  return (*function)(1) + 1;
}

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
  if (mode == "fds" && argc > 2) {
    std::vector<int> open;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
      open.push_back(std::atoi(entry.path().filename().c_str()));
    std::ofstream out(argv[2]);
    for (int fd : open) out << fd << '\n';
    return 0;
  }
  if (mode == "exit" && argc > 2) return std::atoi(argv[2]);
  if ((mode == "crash" || mode == "nullcall" || mode == "handled" || mode == "handledcore") && argc > 3) {
    // One byte: too small for any core to be written, yet a limit that asks for one.
    rlimit core{mode == "handledcore" ? 1u : 0u, mode == "handledcore" ? 1u : 0u};
    setrlimit(RLIMIT_CORE, &core);
    if (mode.rfind("handled", 0) == 0) g_verdict = EXCEPTION_EXECUTE_HANDLER;
    g_dump = platform::Utf8ToWide(argv[2]);
    g_log = open(argv[3], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    SetUnhandledExceptionFilter(&Filter);
    if (mode == "nullcall") {
      int (*volatile nothing)(int) = nullptr;
      return CallThroughNullForTesting(&nothing);
    }
    // Not null: the undefined-behaviour checker would stop a null store before it faults.
    CrashHereForTesting(reinterpret_cast<volatile int*>(16));
    return 102;
  }
  if (mode == "nopidfd") return StartWithoutPidfd();
  if (mode == "stopatrename") return WriteStoppedAtRename(std::vector<std::string>(argv + 2, argv + argc));
  if (mode == "wait") {
    for (;;) pause();
  }
  return 101;
}
