#include "Internal.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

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
  // Not cached: tests point XDG_RUNTIME_DIR at a private folder.
  const char* xdg = std::getenv("XDG_RUNTIME_DIR");
  if (xdg && *xdg == '/') {
    std::string dir = std::string(xdg) + "/tarvello";
    if (EnsurePrivateDir(dir)) return dir;
  }
  std::string dir = "/tmp/tarvello-" + std::to_string(geteuid());
  if (EnsurePrivateDir(dir)) return dir;
  return {};
}

}  // namespace platform::detail
