#include "platform/Process.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace platform {
namespace {

constexpr char kTrustedFolderVariable[] = "SUITE_TRUSTED_FOLDER_FOR_TESTING";

// The kernel's path of a process's program: a real path. A program file the
// updater replaced while it ran reads "<path> (deleted)": the suffix goes, as
// the file was in its folder when it was replaced.
std::string ProgramOf(const std::string& link) {
  char buf[PATH_MAX];
  const ssize_t n = readlink(link.c_str(), buf, sizeof buf - 1);
  if (n <= 0 || buf[0] != '/') return {};
  std::string path(buf, static_cast<size_t>(n));
  constexpr std::string_view kDeleted = " (deleted)";
  if (path.size() > kDeleted.size() && path.ends_with(kDeleted)) path.resize(path.size() - kDeleted.size());
  return path;
}

std::string Parent(const std::string& path) {
  const size_t cut = path.find_last_of('/');
  return cut == std::string::npos || cut == 0 ? std::string("/") : path.substr(0, cut);
}

std::string Name(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

bool IsFolder(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string RealFolder(const char* path) {
  char buf[PATH_MAX];
  return path && *path && realpath(path, buf) && IsFolder(buf) ? std::string(buf) : std::string();
}

// Whether path lies in folder (both real paths). "/" holds every program of
// the machine, so it holds none here.
bool Holds(const std::string& folder, const std::string& path) {
  return !folder.empty() && folder != "/" && path.size() > folder.size() + 1 && path.starts_with(folder) &&
         path[folder.size()] == '/';
}

struct Roots {
  std::mutex lock;
  bool known = false;       // guarded by lock
  std::string own;          // guarded by lock
  std::string trusted;      // guarded by lock
};
Roots& TheRoots() {
  static Roots* roots = new Roots;  // read by the transport's threads until the end
  return *roots;
}

// Caller holds r.lock.
void LearnRoots(Roots& r) {
  if (r.known) return;
  r.known = true;
  r.own = InstallRootOfProgram(ProgramOf("/proc/self/exe"));
  if (r.own == "/")
    std::fprintf(stderr, "window messages: this program's install root is \"/\": no other program is let in\n");
  r.trusted = RealFolder(std::getenv(kTrustedFolderVariable));
}

}  // namespace

std::string InstallRootOfProgram(const std::string& program) {
  if (program.empty() || program[0] != '/') return {};
  const std::string folder = Parent(program);
  if (Name(folder) == "bin") return Parent(folder);
  if (IsFolder(folder + "/bin")) return folder;  // the launcher, at the top
  const std::string above = Parent(folder);
  if (Name(above) == "bin") return Parent(above);  // the updater's folder of its version
  return folder;
}

std::string InstallRoot() {
  Roots& r = TheRoots();
  std::lock_guard<std::mutex> g(r.lock);
  LearnRoots(r);
  return r.own;
}

bool IsProcessInInstallRoot(DWORD pid) {
  if (pid == GetCurrentProcessId()) return true;
  const std::string program = ProgramOf("/proc/" + std::to_string(pid) + "/exe");
  if (program.empty()) return false;
  Roots& r = TheRoots();
  std::lock_guard<std::mutex> g(r.lock);
  LearnRoots(r);
  return Holds(r.own, program) || Holds(r.trusted, program);
}

void SetTrustedFolderForTesting(const std::string& folder) {
  Roots& r = TheRoots();
  std::lock_guard<std::mutex> g(r.lock);
  LearnRoots(r);
  r.trusted = RealFolder(folder.c_str());
}

}  // namespace platform
