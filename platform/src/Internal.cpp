#include "Internal.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace platform::detail {

namespace {
// A directory we may keep private files in: ours, a directory, not a link, 0700.
bool EnsurePrivateDir(const std::string& path) {
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return false;
  if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid()) return false;
  if ((st.st_mode & 0077) != 0 && chmod(path.c_str(), 0700) != 0) return false;
  return true;
}
}  // namespace

void ReportMisuse(const char* function, const char* what) { std::fprintf(stderr, "%s: %s\n", function, what); }

std::string UserRuntimeDir() {
  // Keyed by XDG_RUNTIME_DIR: tests point it at a private folder.
  static std::mutex lock;
  static std::string cachedKey, cachedDir;
  const char* xdg = std::getenv("XDG_RUNTIME_DIR");
  const std::string key = xdg ? xdg : "";
  std::lock_guard<std::mutex> g(lock);
  if (!cachedDir.empty() && key == cachedKey) return cachedDir;
  std::string dir;
  if (!key.empty() && key[0] == '/' && EnsurePrivateDir(key + "/tarvello")) {
    dir = key + "/tarvello";
  } else {
    dir = "/tmp/tarvello-" + std::to_string(geteuid());
    if (!EnsurePrivateDir(dir)) dir.clear();
  }
  cachedKey = key;
  cachedDir = dir;
  return dir;
}

}  // namespace platform::detail
