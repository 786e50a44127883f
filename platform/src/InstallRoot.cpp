#include "platform/InstallRoot.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string_view>

#include "platform/Process.h"

namespace platform {
namespace {

constexpr char kTrustedFolderVariable[] = "SUITE_TRUSTED_FOLDER_FOR_TESTING";

// The kernel's path of a process's program: a real path. A program file the
// updater replaced while it ran reads "<path> (deleted)": the suffix goes, as
// the file was in its folder when it was replaced.
std::string ProgramOfLink(const std::string& link) {
  char buf[PATH_MAX];
  const ssize_t n = readlink(link.c_str(), buf, sizeof buf - 1);
  if (n <= 0 || buf[0] != '/') return {};
  std::string path(buf, static_cast<size_t>(n));
  constexpr std::string_view kDeleted = " (deleted)";
  if (path.size() > kDeleted.size() && path.ends_with(kDeleted)) path.resize(path.size() - kDeleted.size());
  return path;
}

std::string ParentFolder(const std::string& path) {
  const size_t cut = path.find_last_of('/');
  return cut == std::string::npos || cut == 0 ? std::string("/") : path.substr(0, cut);
}

std::string LastName(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

bool IsFolderPath(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string RealFolderOf(const char* path) {
  char buf[PATH_MAX];
  return path && *path && realpath(path, buf) && IsFolderPath(buf) ? std::string(buf) : std::string();
}

// Whether path lies in folder (both real paths). "/" holds every program of
// the machine, so it holds none here.
bool FolderHolds(const std::string& folder, const std::string& path) {
  return !folder.empty() && folder != "/" && path.size() > folder.size() + 1 && path.starts_with(folder) &&
         path[folder.size()] == '/';
}

struct InstallRoots {
  std::mutex lock;
  bool known = false;       // guarded by lock
  std::string own;          // guarded by lock
  std::string program;      // guarded by lock: this program's real path
  std::string trusted;      // guarded by lock
};
InstallRoots& TheInstallRoots() {
  static InstallRoots* roots = new InstallRoots;  // read by the transport's threads until the end
  return *roots;
}

// Caller holds r.lock.
void LearnInstallRoots(InstallRoots& r) {
  if (r.known) return;
  r.known = true;
  r.program = ProgramOfLink("/proc/self/exe");
  r.own = InstallRootOfProgram(r.program);
  if (r.own == "/")
    std::fprintf(stderr, "window messages: this program's install root is \"/\": no other program is let in\n");
  r.trusted = RealFolderOf(std::getenv(kTrustedFolderVariable));
}

}  // namespace

std::string InstallRootOfProgram(const std::string& program) {
  if (program.empty() || program[0] != '/') return {};
  const std::string folder = ParentFolder(program);
  if (LastName(folder) == "bin") return ParentFolder(folder);
  if (IsFolderPath(folder + "/bin")) return folder;  // the launcher, at the top
  const std::string above = ParentFolder(folder);
  if (LastName(above) == "bin") return ParentFolder(above);  // the updater's folder of its version
  return folder;
}

std::string InstallRoot() {
  InstallRoots& r = TheInstallRoots();
  std::lock_guard<std::mutex> g(r.lock);
  LearnInstallRoots(r);
  return r.own;
}

bool IsProcessInInstallRoot(DWORD pid) {
  if (pid == GetCurrentProcessId()) return true;
  const std::string program = ProgramOfLink("/proc/" + std::to_string(pid) + "/exe");
  if (program.empty()) return false;
  InstallRoots& r = TheInstallRoots();
  std::lock_guard<std::mutex> g(r.lock);
  LearnInstallRoots(r);
  return FolderHolds(r.own, program) || FolderHolds(r.trusted, program);
}

bool IsLetInByProcess(DWORD pid) {
  if (pid == GetCurrentProcessId()) return true;
  const std::string program = ProgramOfLink("/proc/" + std::to_string(pid) + "/exe");
  if (program.empty()) return false;
  const std::string root = InstallRootOfProgram(program);
  InstallRoots& r = TheInstallRoots();
  std::lock_guard<std::mutex> g(r.lock);
  LearnInstallRoots(r);
  return FolderHolds(root, r.program) || FolderHolds(r.trusted, program);
}

void SetTrustedFolderForTesting(const std::string& folder) {
  InstallRoots& r = TheInstallRoots();
  std::lock_guard<std::mutex> g(r.lock);
  LearnInstallRoots(r);
  r.trusted = RealFolderOf(folder.c_str());
}

}  // namespace platform
