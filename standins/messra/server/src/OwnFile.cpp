/*
 * Opens a file without following a link at its last path component, checks the opened descriptor
 * with fstat, and only then truncates or appends through it. OpenOwnFile does this for both
 * writers, which push their text through WriteAll and count a failing close as a failed write.
 * NotOwnFile looks at the path itself and here only words the error after a failed open.
 */
#include "OwnFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace messra_server {
namespace {

// write may take fewer bytes than offered: if 4 of 10 went out, the next call offers the 6 left.
// Empty text succeeds without a call.
bool WriteAll(int fd, const std::string& text) {
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

std::string NotOwnFile(const std::string& path, bool folder) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return {};
  if (S_ISLNK(st.st_mode)) return path + " is a symbolic link";
  if (folder && !S_ISDIR(st.st_mode)) return path + " is not a folder";
  if (!folder && !S_ISREG(st.st_mode)) return path + " is not a regular file";
  return {};
}

int OpenOwnFile(const std::string& path, int flags, std::string* error) {
  // O_NONBLOCK: opening a FIFO nobody reads must not hang us before fstat tells what it is.
  const int fd = ::open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
  if (fd < 0) {
    // Saved first, since the lstat in NotOwnFile can overwrite errno.
    const int why = errno;
    const std::string kind = NotOwnFile(path);
    *error = !kind.empty() ? kind : path + " cannot be written (" + std::strerror(why) + ")";
    return -1;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    *error = path + " is not a regular file";
    return -1;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

bool WriteOwnFile(const std::string& path, const std::string& text, std::string* error) {
  // Truncated only once known to be a regular file of ours.
  const int fd = OpenOwnFile(path, O_WRONLY | O_CREAT, error);
  if (fd < 0) return false;
  const bool ok = ::ftruncate(fd, 0) == 0 && WriteAll(fd, text);
  // Kept because close can change errno; the message uses it when truncating or writing failed,
  // and close's own errno otherwise.
  const int why = errno;
  if (::close(fd) != 0 || !ok) {
    *error = path + " cannot be written (" + std::strerror(ok ? errno : why) + ")";
    return false;
  }
  return true;
}

bool AppendOwnFile(const std::string& path, const std::string& text) {
  std::string error;
  const int fd = OpenOwnFile(path, O_WRONLY | O_CREAT | O_APPEND, &error);
  if (fd < 0) return false;
  const bool ok = WriteAll(fd, text);
  return ::close(fd) == 0 && ok;
}

}  // namespace messra_server
