#include "FileUse.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/Error.h"

namespace platform::detail {
namespace {

bool IsNumber(const char* s) {
  if (!*s) return false;
  for (; *s; ++s)
    if (*s < '0' || *s > '9') return false;
  return true;
}

// Only an ELF file can be a program image or a loaded module; anything else
// is spared the scan of every process. Unreadable files are not spared.
bool MayBeCode(int fd) {
  if (fd < 0) return true;
  char magic[4] = {};
  return pread(fd, magic, sizeof magic, 0) != static_cast<ssize_t>(sizeof magic) ||
         std::memcmp(magic, "\177ELF", sizeof magic) == 0;
}

DWORD ErrnoError(int err) { return ErrnoToWinError(err); }

}  // namespace

FilesInUse FilesInUse::Scan() {
  FilesInUse result;
  DIR* proc = opendir("/proc");
  if (!proc) return result;
  std::set<std::string> mapped;
  std::string line;
  while (dirent* entry = readdir(proc)) {
    if (!IsNumber(entry->d_name)) continue;
    const std::string dir = std::string("/proc/") + entry->d_name;
    struct stat st {};
    if (stat((dir + "/exe").c_str(), &st) == 0) result.m_files.insert({st.st_dev, st.st_ino});
    // "start-end perms offset major:minor inode   path"
    std::ifstream maps(dir + "/maps");
    while (std::getline(maps, line)) {
      std::istringstream fields(line);
      std::string range, perms, offset, device;
      unsigned long inode = 0;
      if (!(fields >> range >> perms >> offset >> device >> inode) || perms.size() < 3 || perms[2] != 'x' ||
          inode == 0)
        continue;
      unsigned int major = 0, minor = 0;
      if (std::sscanf(device.c_str(), "%x:%x", &major, &minor) == 2)
        result.m_files.insert({makedev(major, minor), static_cast<ino_t>(inode)});
      // On stacked file systems (overlay) the numbers above are those of the
      // layer below, so the path is looked up too.
      std::string path;
      std::getline(fields >> std::ws, path);
      if (!path.empty() && path[0] == '/' && path.find(" (deleted)") == std::string::npos) mapped.insert(path);
    }
  }
  closedir(proc);
  for (const auto& path : mapped) {
    struct stat st {};
    if (stat(path.c_str(), &st) == 0) result.m_files.insert({st.st_dev, st.st_ino});
  }
  return result;
}

DWORD DeleteFileAt(int dirfd, const char* name, const FilesInUse* inUse) {
  struct stat st {};
  if (fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return ErrnoError(errno);
  if (S_ISDIR(st.st_mode)) return ERROR_ACCESS_DENIED;
  int fd = -1;
  if (S_ISREG(st.st_mode)) {
    // Opened only to read the sharing locks (and the first bytes); a file we
    // may not read cannot be open with sharing by our processes either.
    fd = openat(dirfd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0) fstat(fd, &st);
    DWORD refused = 0;
    if (fd >= 0 && DeleteDenied(fd)) {
      refused = ERROR_SHARING_VIOLATION;
    } else if (inUse ? inUse->Contains(st) : MayBeCode(fd) && FilesInUse::Scan().Contains(st)) {
      refused = ERROR_ACCESS_DENIED;  // what Windows says for a running program
    }
    if (refused) {
      if (fd >= 0) close(fd);
      return refused;
    }
  }
  const int rc = unlinkat(dirfd, name, 0);
  const int err = errno;
  if (fd >= 0) close(fd);  // ends the sharing flock after the name is gone
  return rc == 0 ? 0 : ErrnoError(err);
}

DWORD DeleteTreeAt(int dirfd, const char* name, const FilesInUse& inUse) {
  struct stat st {};
  if (fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return ErrnoError(errno);
  if (!S_ISDIR(st.st_mode)) return DeleteFileAt(dirfd, name, &inUse);
  const int fd = openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return ErrnoError(errno);
  DIR* dir = fdopendir(fd);
  if (!dir) {
    const int err = errno;
    close(fd);
    return ErrnoError(err);
  }
  std::vector<std::string> names;
  while (dirent* entry = readdir(dir))
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) names.emplace_back(entry->d_name);
  DWORD first = 0;
  for (const auto& child : names) {
    const DWORD err = DeleteTreeAt(fd, child.c_str(), inUse);
    if (!first) first = err;
  }
  closedir(dir);
  if (unlinkat(dirfd, name, AT_REMOVEDIR) != 0 && !first) first = ErrnoError(errno);
  return first;
}

}  // namespace platform::detail
