#include "platform/Process.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

#include "platform/Error.h"
#include "platform/FileSystem.h"
#include "platform/Text.h"
#include "WindowHandleTable.h"

extern char** environ;

namespace platform {
namespace {

int PidfdOpen(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

// Exit codes of children reaped in this process, shared by every handle of them.
struct ChildTable {
  std::mutex lock;
  std::map<pid_t, DWORD> exitCodes;
  std::map<pid_t, UINT> terminatedWith;
};

ChildTable& Children() {
  static ChildTable* table = new ChildTable;  // lives to the end: destructors may run at exit
  return *table;
}

DWORD CodeFromStatus(const siginfo_t& info, std::optional<UINT> terminated) {
  if (info.si_code == CLD_EXITED) return static_cast<DWORD>(info.si_status);
  if (terminated) return *terminated;
  switch (info.si_status) {
    case SIGSEGV:
    case SIGBUS: return 0xC0000005u;
    case SIGILL: return 0xC000001Du;
    case SIGFPE: return 0xC0000094u;
    case SIGABRT: return 3u;
  }
  return 0x100u + static_cast<DWORD>(info.si_status);
}

// Reaps a child that has ended; true when it was reaped now or before.
bool ReapChild(pid_t pid) {
  ChildTable& t = Children();
  siginfo_t info{};
  int rc;
  do {
    rc = waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG);
  } while (rc != 0 && errno == EINTR);
  std::lock_guard lock(t.lock);
  if (rc != 0) return t.exitCodes.count(pid) != 0;
  if (info.si_pid == 0) return false;  // still running
  std::optional<UINT> terminated;
  if (auto it = t.terminatedWith.find(pid); it != t.terminatedWith.end()) {
    terminated = it->second;
    t.terminatedWith.erase(it);
  }
  t.exitCodes[pid] = CodeFromStatus(info, terminated);
  return true;
}

// Children whose every handle closed while they ran. Nobody will wait for
// them, so one thread of ours does: each is reaped as soon as it ends, and
// none stays a zombie that other programs would take for a live process.
// The thread starts with the first such child and lives to the end.
class OrphanReaper {
 public:
  static OrphanReaper& Instance() {
    static OrphanReaper* reaper = new OrphanReaper;  // the thread may outlive static destruction
    return *reaper;
  }

  // Takes over pidfd (or -1: the pid is polled instead).
  void Adopt(pid_t pid, int pidfd) {
    std::lock_guard lock(m_lock);
    if (m_owner != getpid()) Restart();
    if (m_wakeFd < 0) {
      // No thread can be had: the child is left as it was before.
      if (pidfd >= 0) close(pidfd);
      return;
    }
    m_orphans.push_back({pid, pidfd});
    const std::uint64_t one = 1;
    (void)!write(m_wakeFd, &one, sizeof one);
  }

 private:
  struct Orphan {
    pid_t pid;
    int pidfd;
  };
  // A child without a pidfd is looked at this often.
  static constexpr int kPollMs = 100;

  // Called with m_lock held, in a new process (or the first time): a forked
  // child has none of its parent's threads, and its parent's children are not its own.
  void Restart() {
    for (const Orphan& o : m_orphans)
      if (o.pidfd >= 0) close(o.pidfd);
    m_orphans.clear();
    m_owner = getpid();
    m_wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_wakeFd < 0) return;
    try {
      std::thread([this, wakeFd = m_wakeFd] { Loop(wakeFd); }).detach();
    } catch (const std::system_error&) {
      close(m_wakeFd);
      m_wakeFd = -1;
    }
  }

  void Loop(int wakeFd) {
    for (;;) {
      std::vector<pollfd> fds{{wakeFd, POLLIN, 0}};
      bool polling = false;
      {
        std::lock_guard lock(m_lock);
        if (m_owner != getpid()) return;
        for (const Orphan& o : m_orphans) {
          if (o.pidfd >= 0)
            fds.push_back({o.pidfd, POLLIN, 0});
          else
            polling = true;
        }
      }
      if (poll(fds.data(), fds.size(), polling ? kPollMs : -1) < 0 && errno != EINTR) return;
      std::uint64_t drained = 0;
      (void)!read(wakeFd, &drained, sizeof drained);
      ReapEnded();
    }
  }

  void ReapEnded() {
    std::lock_guard lock(m_lock);
    std::erase_if(m_orphans, [](const Orphan& o) {
      siginfo_t info{};
      int rc;
      do {
        rc = waitid(P_PID, static_cast<id_t>(o.pid), &info, WEXITED | WNOHANG);
      } while (rc != 0 && errno == EINTR);
      if (rc == 0 && info.si_pid == 0) return false;  // still running
      // Ended, or reaped by someone else (ECHILD): no handle asks for its code.
      if (o.pidfd >= 0) close(o.pidfd);
      std::lock_guard children(Children().lock);
      Children().terminatedWith.erase(o.pid);
      return true;
    });
  }

  std::mutex m_lock;
  std::vector<Orphan> m_orphans;  // guarded by m_lock
  pid_t m_owner = 0;              // the process the thread runs in; guarded by m_lock
  int m_wakeFd = -1;              // guarded by m_lock
};

// A /proc file's text, empty when it cannot be read. The process may end
// between open and read (ESRCH): streams throw from underflow then, so plain
// reads are used.
std::string ReadProcFile(const std::string& path) {
  std::string text;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buf[1024];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n < 0) text.clear();
      break;
    }
    text.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  return text;
}

bool IsOwnChild(pid_t pid) {
  const std::string text = ReadProcFile("/proc/" + std::to_string(pid) + "/stat");
  size_t close = text.rfind(')');
  if (close == std::string::npos) return false;
  std::istringstream rest(text.substr(close + 1));
  std::string state;
  long ppid = 0;
  rest >> state >> ppid;
  return ppid == getpid();
}

// A process handle: waitable, signalled once the process has ended. A child
// of ours may come without a pidfd (pidfd_open refused by a seccomp filter or
// a tool like valgrind): its pid stays ours until we reap it, so waiting polls
// waitid and terminating signals the pid.
class ProcessObject final : public KernelObject {
 public:
  // started: we made it, so nobody else will wait for it once its handles are gone.
  ProcessObject(pid_t pid, int pidfd, bool child, bool started = false)
      : m_pid(pid), m_pidfd(pidfd), m_child(child), m_started(started) {}

  bool IsWaitable() const override { return true; }
  AcquireResult TryAcquireLocked() override {
    return HasEnded() ? AcquireResult::kAcquired : AcquireResult::kNotSignalled;
  }
  // Another process's end cannot notify us; waiters look again this often.
  DWORD PollIntervalMs() const override { return 5; }

  pid_t Pid() const { return m_pid; }

  bool HasEnded() {
    std::lock_guard lock(m_lock);
    if (m_ended) return true;
    if (m_pidfd < 0) {
      m_ended = ReapChild(m_pid);
      return m_ended;
    }
    pollfd p{m_pidfd, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0) return false;
    if (m_child) ReapChild(m_pid);
    m_ended = true;
    return true;
  }

  DWORD ExitCode() {
    if (!HasEnded()) return STILL_ACTIVE;
    std::lock_guard lock(Children().lock);
    if (auto it = Children().exitCodes.find(m_pid); m_child && it != Children().exitCodes.end()) return it->second;
    return m_terminatedWith.value_or(0);
  }

  bool Terminate(UINT code) {
    if (HasEnded()) {
      SetLastError(ERROR_ACCESS_DENIED);
      return false;
    }
    {
      std::lock_guard lock(Children().lock);
      if (m_child) Children().terminatedWith[m_pid] = code;
    }
    m_terminatedWith = code;
    const long sent = m_pidfd < 0 ? kill(m_pid, SIGKILL) : syscall(SYS_pidfd_send_signal, m_pidfd, SIGKILL, nullptr, 0);
    if (sent != 0) {
      SetLastErrorFromErrno();
      return false;
    }
    return true;
  }

 protected:
  ~ProcessObject() override {
    if (m_started && !HasEnded()) {
      OrphanReaper::Instance().Adopt(m_pid, m_pidfd);
      return;
    }
    if (m_pidfd >= 0) close(m_pidfd);
  }

 private:
  const pid_t m_pid;
  const int m_pidfd;
  const bool m_child;
  const bool m_started;
  std::mutex m_lock;
  bool m_ended = false;                   // guarded by m_lock
  std::optional<UINT> m_terminatedWith;   // written before the kill, read after the end
};

class SnapshotObject final : public KernelObject {
 public:
  explicit SnapshotObject(std::vector<PROCESSENTRY32W> entries) : m_entries(std::move(entries)) {}
  bool Next(PROCESSENTRY32W* entry, bool first) {
    std::lock_guard lock(m_lock);
    if (first) m_next = 0;
    if (m_next >= m_entries.size()) {
      SetLastError(ERROR_NO_MORE_FILES);
      return false;
    }
    *entry = m_entries[m_next++];
    return true;
  }

 private:
  std::mutex m_lock;
  std::vector<PROCESSENTRY32W> m_entries;  // guarded by m_lock
  size_t m_next = 0;                       // guarded by m_lock
};

std::string ReadLink(const std::string& path) {
  char buf[PATH_MAX];
  ssize_t n = readlink(path.c_str(), buf, sizeof buf - 1);
  if (n < 0) return {};
  std::string target(buf, static_cast<size_t>(n));
  const std::string deleted = " (deleted)";
  if (target.size() > deleted.size() && target.compare(target.size() - deleted.size(), deleted.size(), deleted) == 0)
    target.resize(target.size() - deleted.size());
  return target;
}

std::optional<PROCESSENTRY32W> ReadEntry(pid_t pid) {
  std::string base = "/proc/" + std::to_string(pid);
  const std::string text = ReadProcFile(base + "/stat");
  size_t open = text.find('('), close = text.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return std::nullopt;
  std::istringstream rest(text.substr(close + 1));
  std::string state;
  long ppid = 0, field = 0;
  rest >> state >> ppid;
  if (state == "Z" || state == "X") return std::nullopt;  // ended, not yet reaped
  for (int i = 5; i < 20 && rest >> field; ++i) {
  }
  PROCESSENTRY32W e{};
  e.dwSize = sizeof e;
  e.th32ProcessID = static_cast<DWORD>(pid);
  e.th32ParentProcessID = static_cast<DWORD>(ppid);
  e.cntThreads = static_cast<DWORD>(field);
  std::string exe = ReadLink(base + "/exe");
  std::string name = exe.empty() ? text.substr(open + 1, close - open - 1) : exe.substr(exe.find_last_of('/') + 1);
  std::u16string wide = Utf8ToWide(name);
  size_t n = std::min<size_t>(wide.size(), MAX_PATH - 1);
  std::copy_n(wide.data(), n, e.szExeFile);
  return e;
}

std::vector<pid_t> AllPids() {
  std::vector<pid_t> pids;
  if (DIR* dir = opendir("/proc")) {
    while (dirent* d = readdir(dir)) {
      char* end = nullptr;
      long v = std::strtol(d->d_name, &end, 10);
      if (end && *end == 0 && v > 0) pids.push_back(static_cast<pid_t>(v));
    }
    closedir(dir);
  }
  std::sort(pids.begin(), pids.end());
  return pids;
}

KernelRef<ProcessObject> ProcessFromHandle(HANDLE h) {
  if (h == GetCurrentProcess()) {
    int fd = PidfdOpen(getpid());
    if (fd < 0) return {};
    return MakeKernelObject<ProcessObject>(getpid(), fd, false);
  }
  return LookupHandleAs<ProcessObject>(h);
}

// The executable a path names: relative paths are taken from the current
// folder of the starter, and "X.exe" falls back to "X".
std::string ResolveProgram(std::u16string_view program, bool& searchPath) {
  std::string path = NativePath(program);
  searchPath = path.find('/') == std::string::npos;
  if (!searchPath && path[0] != '/') {
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd)) path = std::string(cwd) + "/" + path;
  }
  auto endsWithExe = [](const std::string& p) {
    return p.size() > 4 && strcasecmp(p.c_str() + p.size() - 4, ".exe") == 0;
  };
  if (!searchPath && access(path.c_str(), F_OK) != 0 && endsWithExe(path) &&
      access(path.substr(0, path.size() - 4).c_str(), F_OK) == 0)
    path.resize(path.size() - 4);
  return path;
}

std::vector<std::string> EnvironmentFrom(LPVOID block, DWORD flags) {
  std::vector<std::string> env;
  if (flags & CREATE_UNICODE_ENVIRONMENT) {
    for (auto* p = static_cast<const char16_t*>(block); *p; p += WideLength(p) + 1)
      env.push_back(WideToUtf8(std::u16string_view(p)));
  } else {
    for (auto* p = static_cast<const char*>(block); *p; p += std::strlen(p) + 1) env.emplace_back(p);
  }
  return env;
}

DWORD SpawnError(int err) {
  switch (err) {
    case ENOENT:
    case ENOTDIR: return ERROR_FILE_NOT_FOUND;
    case EACCES:
    case EPERM: return ERROR_ACCESS_DENIED;
    case ENOEXEC: return ERROR_BAD_EXE_FORMAT;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
  }
  return ERROR_GEN_FAILURE;
}

}  // namespace

std::vector<std::u16string> SplitCommandLine(std::u16string_view line) {
  std::vector<std::u16string> args;
  size_t i = 0;
  // The program name: quoted up to the next quote, else up to the first blank.
  std::u16string first;
  if (i < line.size() && line[i] == u'"') {
    ++i;
    while (i < line.size() && line[i] != u'"') first += line[i++];
    if (i < line.size()) ++i;
  } else {
    while (i < line.size() && !IsBlank(line[i])) first += line[i++];
  }
  args.push_back(std::move(first));
  for (;;) {
    while (i < line.size() && IsBlank(line[i])) ++i;
    if (i >= line.size()) break;
    std::u16string arg;
    bool quoted = false;
    while (i < line.size() && (quoted || !IsBlank(line[i]))) {
      size_t slashes = 0;
      while (i < line.size() && line[i] == u'\\') {
        ++slashes;
        ++i;
      }
      if (i < line.size() && line[i] == u'"') {
        arg.append(slashes / 2, u'\\');
        if (slashes % 2) {
          arg += u'"';
          ++i;
        } else if (quoted && i + 1 < line.size() && line[i + 1] == u'"') {
          arg += u'"';  // "" inside quotes is one quote
          i += 2;
        } else {
          quoted = !quoted;
          ++i;
        }
      } else {
        arg.append(slashes, u'\\');
        if (i < line.size() && (quoted || !IsBlank(line[i]))) arg += line[i++];
      }
    }
    args.push_back(std::move(arg));
  }
  return args;
}

std::u16string QuoteArgument(std::u16string_view arg, bool always) {
  if (!always && !arg.empty() && arg.find_first_of(u" \t\"") == std::u16string_view::npos) return std::u16string(arg);
  std::u16string out = u"\"";
  size_t slashes = 0;
  for (char16_t c : arg) {
    if (c == u'\\') {
      ++slashes;
      continue;
    }
    out.append(c == u'"' ? slashes * 2 + 1 : slashes, u'\\');
    slashes = 0;
    out += c;
  }
  out.append(slashes * 2, u'\\');  // before the closing quote
  out += u'"';
  return out;
}

std::u16string ComparableProgramPath(std::u16string_view path) {
  std::u16string p = Utf8ToWide(NativePath(path));
  if (p.size() > 4 && CompareNoCase(std::u16string_view(p).substr(p.size() - 4), u".exe") == 0) p.resize(p.size() - 4);
  return ToLowerWide(p);
}

DWORD FindProcessByProgram(std::u16string_view path) {
  if (path.empty()) return 0;
  const std::u16string wanted = ComparableProgramPath(path);
  auto runs = [&](pid_t pid) {
    const std::string exe = ReadLink("/proc/" + std::to_string(pid) + "/exe");
    return !exe.empty() && ComparableProgramPath(Utf8ToWide(exe)) == wanted;
  };
  // The programs ask for the same few programs every second: the process
  // found last time is looked at first, one link instead of every process's.
  static std::mutex lock;
  static std::map<std::u16string, pid_t> lastFound;  // guarded by lock
  {
    std::lock_guard<std::mutex> g(lock);
    const auto it = lastFound.find(wanted);
    if (it != lastFound.end()) {
      if (runs(it->second)) return static_cast<DWORD>(it->second);
      lastFound.erase(it);
    }
  }
  for (pid_t pid : AllPids()) {
    if (!runs(pid)) continue;
    std::lock_guard<std::mutex> g(lock);
    if (lastFound.size() < 64) lastFound[wanted] = pid;
    return static_cast<DWORD>(pid);
  }
  return 0;
}

unsigned long long RunningProcessStartTime(DWORD pid) { return detail::RunningStartTime(pid); }

std::u16string ProcessProgramPath(DWORD pid) {
  return pid == 0 ? std::u16string() : Utf8ToWide(ReadLink("/proc/" + std::to_string(pid) + "/exe"));
}

}  // namespace platform

using namespace platform;

LPWSTR* CommandLineToArgvW(LPCWSTR lpCmdLine, int* pNumArgs) {
  if (!pNumArgs) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::vector<std::u16string> args;
  if (!lpCmdLine || !*lpCmdLine) {
    args.push_back(Utf8ToWide(ReadLink("/proc/self/exe")));
  } else {
    args = SplitCommandLine(lpCmdLine);
  }
  // One block: the pointer array, then the strings.
  size_t bytes = (args.size() + 1) * sizeof(LPWSTR);
  for (const auto& a : args) bytes += (a.size() + 1) * sizeof(WCHAR);
  auto* block = static_cast<char*>(std::malloc(bytes));
  if (!block) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  auto** argv = reinterpret_cast<LPWSTR*>(block);
  auto* text = reinterpret_cast<WCHAR*>(block + (args.size() + 1) * sizeof(LPWSTR));
  for (size_t k = 0; k < args.size(); ++k) {
    argv[k] = text;
    std::copy(args[k].begin(), args[k].end(), text);
    text += args[k].size();
    *text++ = 0;
  }
  argv[args.size()] = nullptr;
  *pNumArgs = static_cast<int>(args.size());
  return argv;
}

HLOCAL LocalFree(HLOCAL hMem) {
  std::free(hMem);
  return nullptr;
}

LPWSTR GetCommandLineW() {
  static std::u16string* line = [] {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto* text = new std::u16string;
    size_t start = 0;
    bool first = true;
    while (start < raw.size()) {
      size_t end = raw.find('\0', start);
      if (end == std::string::npos) end = raw.size();
      std::u16string arg = Utf8ToWide(std::string_view(raw).substr(start, end - start));
      if (!first) *text += u' ';
      // The program name has no escapes: quote it only when it holds a blank or is empty.
      *text += first ? (arg.empty() || arg.find_first_of(u" \t") != std::u16string::npos ? u"\"" + arg + u"\"" : arg)
                     : QuoteArgument(arg);
      first = false;
      start = end + 1;
    }
    return text;
  }();
  return line->data();
}

BOOL CreateProcessW(LPCWSTR lpApplicationName, LPWSTR lpCommandLine, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES,
                    BOOL, DWORD dwCreationFlags, LPVOID lpEnvironment, LPCWSTR lpCurrentDirectory, LPSTARTUPINFOW,
                    LPPROCESS_INFORMATION lpProcessInformation) {
  std::vector<std::u16string> args;
  if (lpCommandLine && *lpCommandLine) args = SplitCommandLine(lpCommandLine);
  std::u16string_view program = lpApplicationName ? std::u16string_view(lpApplicationName)
                                                  : (args.empty() ? std::u16string_view() : std::u16string_view(args[0]));
  if (program.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
  }
  if (args.empty()) args.emplace_back(program);
  bool searchPath = false;
  std::string exe = ResolveProgram(program, searchPath);

  std::string cwd;
  if (lpCurrentDirectory && *lpCurrentDirectory) {
    cwd = NativePath(lpCurrentDirectory);
    struct stat st {};
    if (stat(cwd.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      SetLastError(ERROR_DIRECTORY);
      return FALSE;
    }
  }

  std::vector<std::string> argStore;
  for (const auto& a : args) argStore.push_back(WideToUtf8(a));
  // The program's own name as the system writes paths ("/", drive letters
  // mapped), not the Windows form the caller built.
  argStore[0] = NativePath(args[0]);
  std::vector<char*> argv;
  for (auto& a : argStore) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envStore;
  std::vector<char*> envp;
  if (lpEnvironment) {
    envStore = EnvironmentFrom(lpEnvironment, dwCreationFlags);
    for (auto& e : envStore) envp.push_back(e.data());
    envp.push_back(nullptr);
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  // Our sockets and pipes are no business of the child's: one kept open would
  // hold a peer's end or a test's output open for as long as the child lives.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGCHLD);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  char** env = lpEnvironment ? envp.data() : environ;
  int rc = searchPath ? posix_spawnp(&pid, exe.c_str(), &actions, &attr, argv.data(), env)
                      : posix_spawn(&pid, exe.c_str(), &actions, &attr, argv.data(), env);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    SetLastError(SpawnError(rc));
    return FALSE;
  }
  // The child runs from here on: a failure now would have a retrying caller
  // start it twice, so without a pidfd the handle watches the pid instead.
  const int fd = PidfdOpen(pid);
  KernelRef<ProcessObject> process = MakeKernelObject<ProcessObject>(pid, fd, true, true);
  if (lpProcessInformation) {
    lpProcessInformation->hProcess = InsertHandle(process.get());
    lpProcessInformation->hThread = InsertHandle(process.get());
    lpProcessInformation->dwProcessId = static_cast<DWORD>(pid);
    lpProcessInformation->dwThreadId = static_cast<DWORD>(pid);
  }
  return TRUE;
}

HANDLE OpenProcess(DWORD dwDesiredAccess, BOOL, DWORD dwProcessId) {
  pid_t pid = static_cast<pid_t>(dwProcessId);
  if (dwProcessId == 0 || pid < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if ((dwDesiredAccess & (PROCESS_TERMINATE | PROCESS_VM_READ | PROCESS_VM_WRITE)) && kill(pid, 0) != 0 &&
      errno == EPERM) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  int fd = PidfdOpen(pid);
  if (fd < 0) {
    SetLastError(errno == ESRCH ? ERROR_INVALID_PARAMETER : ERROR_ACCESS_DENIED);
    return nullptr;
  }
  if (!ReadEntry(pid)) {  // only a zombie is left
    close(fd);
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  KernelRef<ProcessObject> process = MakeKernelObject<ProcessObject>(pid, fd, IsOwnChild(pid));
  return InsertHandle(process.get());
}

BOOL TerminateProcess(HANDLE hProcess, UINT uExitCode) {
  if (hProcess == GetCurrentProcess()) _exit(static_cast<int>(uExitCode));
  KernelRef<ProcessObject> process = ProcessFromHandle(hProcess);
  return process && process->Terminate(uExitCode);
}

BOOL GetExitCodeProcess(HANDLE hProcess, LPDWORD lpExitCode) {
  KernelRef<ProcessObject> process = ProcessFromHandle(hProcess);
  if (!process || !lpExitCode) return FALSE;
  *lpExitCode = process->ExitCode();
  return TRUE;
}

DWORD GetProcessId(HANDLE Process) {
  KernelRef<ProcessObject> process = ProcessFromHandle(Process);
  return process ? static_cast<DWORD>(process->Pid()) : 0;
}

namespace {
// getpid and gettid are system calls each time (glibc caches neither), and
// the message and lock paths ask for them several times per message. A
// forked child has new ids: its one thread forgets the cached ones.
std::atomic<DWORD> g_processId{0};
thread_local DWORD t_threadId = 0;
void ForgetIdsInChild() {
  g_processId.store(0, std::memory_order_relaxed);
  t_threadId = 0;
}
[[maybe_unused]] const int g_forgetIdsRegistered = pthread_atfork(nullptr, nullptr, &ForgetIdsInChild);
}  // namespace

DWORD GetCurrentProcessId() {
  DWORD pid = g_processId.load(std::memory_order_relaxed);
  if (pid == 0) {
    pid = static_cast<DWORD>(getpid());
    g_processId.store(pid, std::memory_order_relaxed);
  }
  return pid;
}

DWORD GetCurrentThreadId() {
  if (t_threadId == 0) t_threadId = static_cast<DWORD>(gettid());
  return t_threadId;
}
void ExitProcess(UINT uExitCode) { std::exit(static_cast<int>(uExitCode)); }

HANDLE CreateToolhelp32Snapshot(DWORD dwFlags, DWORD) {
  if (!(dwFlags & TH32CS_SNAPPROCESS)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  std::vector<PROCESSENTRY32W> entries;
  for (pid_t pid : AllPids())
    if (auto e = ReadEntry(pid)) entries.push_back(*e);
  KernelRef<SnapshotObject> snapshot = MakeKernelObject<SnapshotObject>(std::move(entries));
  HANDLE h = InsertHandle(snapshot.get());
  return h ? h : INVALID_HANDLE_VALUE;
}

BOOL Process32FirstW(HANDLE hSnapshot, LPPROCESSENTRY32W lppe) {
  KernelRef<SnapshotObject> snapshot = LookupHandleAs<SnapshotObject>(hSnapshot);
  return snapshot && lppe && snapshot->Next(lppe, true);
}

BOOL Process32NextW(HANDLE hSnapshot, LPPROCESSENTRY32W lppe) {
  KernelRef<SnapshotObject> snapshot = LookupHandleAs<SnapshotObject>(hSnapshot);
  return snapshot && lppe && snapshot->Next(lppe, false);
}

DWORD GetModuleFileNameExW(HANDLE hProcess, HMODULE hModule, LPWSTR lpFilename, DWORD nSize) {
  if (hModule) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  KernelRef<ProcessObject> process = ProcessFromHandle(hProcess);
  if (!process) return 0;
  std::string exe = ReadLink("/proc/" + std::to_string(process->Pid()) + "/exe");
  if (exe.empty()) {
    SetLastError(errno == ENOENT ? ERROR_INVALID_PARAMETER : ERROR_ACCESS_DENIED);
    return 0;
  }
  std::u16string wide = Utf8ToWide(exe);
  if (!lpFilename || nSize == 0) return 0;
  DWORD n = static_cast<DWORD>(std::min<size_t>(wide.size(), nSize - 1));
  std::copy_n(wide.data(), n, lpFilename);
  lpFilename[n] = 0;
  return n;
}

BOOL EnumProcesses(DWORD* lpidProcess, DWORD cb, LPDWORD lpcbNeeded) {
  std::vector<pid_t> pids = AllPids();
  size_t count = std::min<size_t>(pids.size(), cb / sizeof(DWORD));
  for (size_t i = 0; i < count && lpidProcess; ++i) lpidProcess[i] = static_cast<DWORD>(pids[i]);
  if (lpcbNeeded) *lpcbNeeded = static_cast<DWORD>(count * sizeof(DWORD));
  return TRUE;
}

BOOL GetVersionExW(LPOSVERSIONINFOW lpVersionInformation) {
  if (!lpVersionInformation) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  DWORD size = lpVersionInformation->dwOSVersionInfoSize;
  *lpVersionInformation = OSVERSIONINFOW{};
  lpVersionInformation->dwOSVersionInfoSize = size;
  lpVersionInformation->dwMajorVersion = 6;
  lpVersionInformation->dwMinorVersion = 1;
  lpVersionInformation->dwBuildNumber = 7601;
  lpVersionInformation->dwPlatformId = 2;  // VER_PLATFORM_WIN32_NT
  return TRUE;
}

BOOL IsUserAnAdmin() { return geteuid() == 0; }
