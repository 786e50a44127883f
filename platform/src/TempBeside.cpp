#include "TempBeside.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <optional>

namespace platform::detail {
namespace {

constexpr std::string_view kTags[] = {".tmp", ".copy", ".part"};  // by TempKind

// Linux never hands out a pid above this (PID_MAX_LIMIT).
constexpr long kMaxPid = 4194304;

// A writer between its two steps renames within moments; a live process whose
// pid a temporary names has not written it for this long is another process
// that got the number since.
constexpr time_t kLiveWriterQuietSeconds = 60 * 60;

// This process's writes so far, of every kind: with the pid, each write's
// temporary gets a name of its own.
std::atomic<unsigned long long> g_tempCount{0};

// A decimal number as a writer spells it: digits only, no leading zero.
std::optional<unsigned long long> ParseCount(std::string_view digits, size_t maxDigits) {
  if (digits.empty() || digits.size() > maxDigits || (digits[0] == '0' && digits.size() > 1)) return std::nullopt;
  unsigned long long value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return value;
}

// The writer's pid when `name` is "<stem><pid>.<n>" or "<stem><pid>", a name
// that process gave its temporary; any other name, however alike, is not one
// of ours.
std::optional<pid_t> WriterOf(std::string_view name, std::string_view stem) {
  if (!name.starts_with(stem)) return std::nullopt;
  std::string_view number = name.substr(stem.size());
  if (const size_t dot = number.find('.'); dot != std::string_view::npos) {
    // 19 digits hold any count without overflow.
    if (!ParseCount(number.substr(dot + 1), 19)) return std::nullopt;
    number = number.substr(0, dot);
  }
  const std::optional<unsigned long long> pid = ParseCount(number, 7);
  if (!pid || *pid == 0 || *pid > kMaxPid) return std::nullopt;
  return static_cast<pid_t>(*pid);
}

bool IsZombie(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  std::getline(in, stat);
  const size_t nameEnd = stat.rfind(')');  // the name in brackets may hold anything
  return nameEnd != std::string::npos && nameEnd + 2 < stat.size() &&
         (stat[nameEnd + 2] == 'Z' || stat[nameEnd + 2] == 'X');
}

// True also when the process's descriptors cannot be looked at.
bool HoldsOpen(pid_t pid, const struct stat& file) {
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  DIR* dir = opendir(fds.c_str());
  if (!dir) return true;
  bool held = false;
  while (dirent* e = readdir(dir)) {
    struct stat st {};
    if (e->d_name[0] != '.' && fstatat(dirfd(dir), e->d_name, &st, 0) == 0 && st.st_dev == file.st_dev &&
        st.st_ino == file.st_ino) {
      held = true;
      break;
    }
  }
  closedir(dir);
  return held;
}

bool IsWriterGone(pid_t pid, const struct stat& file) {
  if (kill(pid, 0) != 0 && errno == ESRCH) return true;
  if (IsZombie(pid)) return true;
  return time(nullptr) - file.st_mtime > kLiveWriterQuietSeconds && !HoldsOpen(pid, file);
}

// Removes, from `folder`, the temporaries named for `stem` whose writer is
// gone. Only names are compared until one matches: a folder full of other
// files costs one listing.
void RemoveLeftTemporaries(const std::string& folder, std::string_view stem) {
  DIR* dir = opendir(folder.c_str());
  if (!dir) return;
  const uid_t me = geteuid();
  const pid_t self = getpid();
  while (dirent* e = readdir(dir)) {
    const std::optional<pid_t> writer = WriterOf(e->d_name, stem);
    // This process's own may be another thread's write under way.
    if (!writer || *writer == self) continue;
    // Only files this user's writers made: never a link, a folder or another user's file.
    struct stat st {};
    if (fstatat(dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) || st.st_uid != me)
      continue;
    if (IsWriterGone(*writer, st)) unlinkat(dirfd(dir), e->d_name, 0);
  }
  closedir(dir);
}

}  // namespace

int CreateTempBeside(const std::string& target, TempKind kind, mode_t mode, std::string* path) {
  const std::string_view tag = kTags[static_cast<int>(kind)];
  const size_t cut = target.find_last_of('/');
  const std::string name = cut == std::string::npos ? target : target.substr(cut + 1);
  // A folder's path names no file: nothing of ours can be left for it.
  if (!name.empty())
    RemoveLeftTemporaries(cut == std::string::npos ? "." : cut == 0 ? "/" : target.substr(0, cut), name + std::string(tag));
  const std::string stem = target + std::string(tag) + std::to_string(getpid()) + ".";
  // Whatever holds a name already (a link planted there, a leftover of a
  // writer that had our pid) is passed over, never opened.
  for (;;) {
    *path = stem + std::to_string(g_tempCount.fetch_add(1, std::memory_order_relaxed));
    const int fd = open(path->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
}

bool ReplaceFileBeside(const std::string& target, TempKind kind, mode_t mode, std::string_view bytes) {
  std::string tmp;
  const int fd = CreateTempBeside(target, kind, mode, &tmp);
  if (fd < 0) return false;
  bool ok = WriteAll(fd, bytes.data(), bytes.size());
  int err = errno;
  if (close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (ok && rename(tmp.c_str(), target.c_str()) != 0) {
    ok = false;
    err = errno;
  }
  if (ok) return true;
  unlink(tmp.c_str());
  errno = err;
  return false;
}

bool WriteAll(int fd, const char* data, size_t size) {
  for (size_t done = 0; done < size;) {
    const ssize_t n = write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) errno = EIO;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace platform::detail
