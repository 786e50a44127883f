#include "TempBeside.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <fstream>
#include <optional>
#include <string_view>

namespace platform::detail {
namespace {

constexpr std::string_view kTags[] = {".tmp", ".copy", ".part"};  // by TempKind

// Linux never hands out a pid above this (PID_MAX_LIMIT).
constexpr long kMaxPid = 4194304;

// A writer between its two steps renames within moments; a live process whose
// pid a temporary names has not written it for this long is another process
// that got the number since.
constexpr time_t kLiveWriterQuietSeconds = 60 * 60;

// The writer's pid when `name` is "<stem><pid>", the name that process gave
// its temporary; any other name, however alike, is not one of ours.
std::optional<pid_t> WriterOf(std::string_view name, std::string_view stem) {
  if (!name.starts_with(stem)) return std::nullopt;
  const std::string_view number = name.substr(stem.size());
  if (number.empty() || number.size() > 7 || number[0] == '0') return std::nullopt;
  long pid = 0;
  for (char c : number) {
    if (c < '0' || c > '9') return std::nullopt;
    pid = pid * 10 + (c - '0');
  }
  if (pid > kMaxPid) return std::nullopt;
  return static_cast<pid_t>(pid);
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

// Removes, from `folder`, the temporaries named "<stem><pid>" whose writer is
// gone. Only names are compared until one matches: a folder full of other
// files costs one listing.
void RemoveLeftTemporaries(const std::string& folder, std::string_view stem) {
  DIR* dir = opendir(folder.c_str());
  if (!dir) return;
  const uid_t me = geteuid();
  const pid_t self = getpid();
  while (dirent* e = readdir(dir)) {
    const std::optional<pid_t> writer = WriterOf(e->d_name, stem);
    // This process's own name is the one about to be written over.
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

std::string TempPathBeside(const std::string& target, TempKind kind) {
  const std::string_view tag = kTags[static_cast<int>(kind)];
  const size_t cut = target.find_last_of('/');
  const std::string name = cut == std::string::npos ? target : target.substr(cut + 1);
  // A folder's path names no file: nothing of ours can be left for it.
  if (!name.empty())
    RemoveLeftTemporaries(cut == std::string::npos ? "." : cut == 0 ? "/" : target.substr(0, cut), name + std::string(tag));
  return target + std::string(tag) + std::to_string(getpid());
}

}  // namespace platform::detail
