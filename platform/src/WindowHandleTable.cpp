#include "WindowHandleTable.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "Internal.h"
#include "platform/Time.h"

namespace platform::detail {

namespace {

constexpr DWORD kMagic = 0x444E5754;  // "TWND"
constexpr DWORD kSlots = 0xFFFE;      // slot numbers 1..0xFFFE in the low 16 bits
constexpr DWORD kMaxGeneration = 0x7FFF;
constexpr DWORD kListed = 1;

struct Slot {
  std::atomic<DWORD> generation;
  std::atomic<DWORD> pid;  // 0: free
  std::atomic<DWORD> tid;
  std::atomic<DWORD> flags;  // kListed: a top-level window EnumWindows shows
  std::atomic<unsigned long long> startTime;
};
static_assert(sizeof(Slot) == 24);

struct Header {
  DWORD magic;
  DWORD slots;
  DWORD reserved[4];
};

struct Table {
  int fd = -1;
  Header* header = nullptr;
  Slot* slots = nullptr;
  std::string path;
};

Table* OpenTable() {
  // One table per runtime folder; tests switch folders, so key by path.
  static std::mutex lock;
  static Table* table = nullptr;
  const std::string dir = UserRuntimeDir();
  if (dir.empty()) return nullptr;
  const std::string path = dir + "/windows";
  std::lock_guard<std::mutex> g(lock);
  if (table && table->path == path) return table;
  const size_t size = sizeof(Header) + sizeof(Slot) * kSlots;
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return nullptr;
  struct stat st {};
  if (fstat(fd, &st) != 0 || st.st_uid != geteuid() || !S_ISREG(st.st_mode)) {
    close(fd);
    return nullptr;
  }
  fchmod(fd, 0600);
  flock(fd, LOCK_EX);
  if (static_cast<size_t>(st.st_size) < size && ftruncate(fd, static_cast<off_t>(size)) != 0) {
    flock(fd, LOCK_UN);
    close(fd);
    return nullptr;
  }
  void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (p == MAP_FAILED) {
    flock(fd, LOCK_UN);
    close(fd);
    return nullptr;
  }
  auto* header = static_cast<Header*>(p);
  if (header->magic != kMagic || header->slots != kSlots) {
    // New or unreadable: start clean (every slot free).
    std::memset(p, 0, size);
    header->magic = kMagic;
    header->slots = kSlots;
  }
  flock(fd, LOCK_UN);
  // The old table (another test folder) stays mapped: lookups may still hold it.
  table = new Table{fd, header, reinterpret_cast<Slot*>(header + 1), path};
  return table;
}

bool SplitHandle(DWORD value, DWORD* slot, DWORD* generation) {
  *slot = value & 0xFFFF;
  *generation = value >> 16;
  return *slot >= 1 && *slot <= kSlots && *generation >= 1 && *generation <= kMaxGeneration;
}

// flock() excludes other processes only: this process's threads share the
// descriptor, so they also take this lock around a change of the table.
std::mutex& TableThreadLock() {
  static std::mutex lock;
  return lock;
}

// Handles made when no table can be had: unique in this process only, and
// outside the table's range (top bit set).
std::atomic<DWORD> g_localHandle{0x80000000u};

}  // namespace

namespace {

// State letter and start time from a stat file of /proc; false when it cannot be read.
bool ReadStat(const char* path, char* state, unsigned long long* startTime) {
  FILE* f = std::fopen(path, "re");
  if (!f) return false;
  char buf[1024];
  const size_t n = std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  buf[n] = 0;
  // The command name may hold spaces and parentheses: fields follow the last ')'.
  const char* p = std::strrchr(buf, ')');
  if (!p || p[1] != ' ' || !p[2]) return false;
  *state = p[2];
  int field = 2;
  for (; *p && field < 22; ++p)
    if (*p == ' ') ++field;
  *startTime = std::strtoull(p, nullptr, 10);
  return true;
}

bool ReadProcessStat(DWORD pid, char* state, unsigned long long* startTime) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%u/stat", pid);
  return ReadStat(path, state, startTime);
}

}  // namespace

unsigned long long ProcessStartTime(DWORD pid) {
  char state = 0;
  unsigned long long start = 0;
  return ReadProcessStat(pid, &state, &start) ? start : 0;
}

unsigned long long RunningStartTime(DWORD pid) {
  char state = 0;
  unsigned long long start = 0;
  if (pid == 0 || !ReadProcessStat(pid, &state, &start) || state == 'Z' || state == 'X') return 0;
  return start;
}

unsigned long long OwnStartTime() {
  // Keyed by pid: a forked child must not take its parent's start time. The
  // pid is the cached one (a system call less on every cross-process send).
  static std::atomic<DWORD> cachedPid{0};
  static std::atomic<unsigned long long> cachedStart{0};
  const DWORD pid = GetCurrentProcessId();
  if (cachedPid.load() != pid) {
    cachedStart = ProcessStartTime(pid);
    cachedPid = pid;
  }
  return cachedStart.load();
}

bool IsProcessAlive(DWORD pid, unsigned long long startTime) {
  if (pid == 0) return false;
  if (kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM) return false;
  // A zombie still answers kill(0) and keeps its start time until its parent
  // reaps it, which a parent that never waits does not do: it has ended.
  char state = 0;
  unsigned long long start = 0;
  return ReadProcessStat(pid, &state, &start) && start == startTime && state != 'Z' && state != 'X';
}

bool IsProcessStopped(DWORD pid, unsigned long long startTime) {
  char state = 0;
  unsigned long long start = 0;
  if (pid == 0 || !ReadProcessStat(pid, &state, &start) || start != startTime) return false;
  if (state == 'T' || state == 't') return true;
  // A debugger in non-stop mode holds some threads and lets others run: the
  // main thread's state alone does not tell.
  char path[64 + sizeof(dirent::d_name)];
  std::snprintf(path, sizeof path, "/proc/%u/task", pid);
  DIR* d = opendir(path);
  if (!d) return false;
  bool stopped = false;
  while (const dirent* e = readdir(d)) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    std::snprintf(path, sizeof path, "/proc/%u/task/%s/stat", pid, e->d_name);
    stopped = ReadStat(path, &state, &start) && (state == 'T' || state == 't');
    if (stopped) break;
  }
  closedir(d);
  return stopped;
}

DWORD AllocateSharedWindowHandle(DWORD tid) {
  Table* t = OpenTable();
  if (!t) return g_localHandle.fetch_add(2);
  const DWORD pid = static_cast<DWORD>(getpid());
  static std::atomic<DWORD> hint{0};
  if (hint.load() == 0) hint = (pid * 7919u) % kSlots;
  std::lock_guard<std::mutex> threads(TableThreadLock());
  flock(t->fd, LOCK_EX);
  DWORD value = 0;
  for (DWORD i = 0; i < kSlots && !value; ++i) {
    const DWORD index = (hint.load() + i) % kSlots;
    Slot& s = t->slots[index];
    const DWORD owner = s.pid.load();
    if (owner != 0 && (owner == pid ? s.startTime.load() == OwnStartTime() : IsProcessAlive(owner, s.startTime.load())))
      continue;
    DWORD generation = s.generation.load() + 1;
    if (generation > kMaxGeneration) generation = 1;
    s.pid.store(0);
    s.generation.store(generation);
    s.tid.store(tid);
    s.flags.store(0);
    s.startTime.store(OwnStartTime());
    s.pid.store(pid);
    hint = index + 1;
    value = (generation << 16) | (index + 1);
  }
  flock(t->fd, LOCK_UN);
  return value ? value : g_localHandle.fetch_add(2);
}

void ReleaseSharedWindowHandle(DWORD value) {
  DWORD slot, generation;
  Table* t = SplitHandle(value, &slot, &generation) ? OpenTable() : nullptr;
  if (!t) return;
  Slot& s = t->slots[slot - 1];
  std::lock_guard<std::mutex> threads(TableThreadLock());
  flock(t->fd, LOCK_EX);
  if (s.generation.load() == generation && s.pid.load() == static_cast<DWORD>(getpid())) s.pid.store(0);
  flock(t->fd, LOCK_UN);
}

bool LookUpWindowOwner(DWORD value, WindowOwner* owner, bool checkAlive) {
  DWORD slot, generation;
  Table* t = SplitHandle(value, &slot, &generation) ? OpenTable() : nullptr;
  if (!t) return false;
  const Slot& s = t->slots[slot - 1];
  const DWORD pid = s.pid.load();
  const DWORD tid = s.tid.load();
  const unsigned long long start = s.startTime.load();
  if (pid == 0 || s.generation.load() != generation) return false;
  if (checkAlive && !IsProcessAlive(pid, start)) return false;
  owner->pid = pid;
  owner->tid = tid;
  owner->startTime = start;
  return true;
}

void SetWindowListed(DWORD value, bool listed) {
  DWORD slot, generation;
  Table* t = SplitHandle(value, &slot, &generation) ? OpenTable() : nullptr;
  if (!t) return;
  Slot& s = t->slots[slot - 1];
  if (s.generation.load() != generation || s.pid.load() != static_cast<DWORD>(getpid())) return;
  s.flags.store(listed ? kListed : 0);
}

std::vector<DWORD> ListedWindows() {
  std::vector<DWORD> out;
  Table* t = OpenTable();
  if (!t) return out;
  const DWORD self = static_cast<DWORD>(getpid());
  for (DWORD i = 0; i < kSlots; ++i) {
    const Slot& s = t->slots[i];
    const DWORD pid = s.pid.load();
    if (pid == 0 || !(s.flags.load() & kListed)) continue;
    const unsigned long long start = s.startTime.load();
    if (pid == self ? start != OwnStartTime() : !IsProcessAlive(pid, start)) continue;
    out.push_back((s.generation.load() << 16) | (i + 1));
  }
  return out;
}

}  // namespace platform::detail
