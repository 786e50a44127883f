// Share modes between the suite's own processes, kept as advisory locks.
//
// Every open with data access holds shared open-file-description locks on one
// byte each, far past any real file end: "has read access", "has write
// access", "denies read", "denies write", "denies delete". An open checks the
// bytes its access and sharing clash with by asking whether an exclusive lock
// there would be refused (F_OFD_GETLK), which it is as long as any open, of
// any process or of this one, holds that byte. Deleting asks the same of
// "denies delete". The locks go with the descriptor that holds them, also
// when its process dies. Checks and takes run under an flock of the file so
// that two opens (or an open and a delete) never interleave.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "FileUse.h"
#include "platform/Error.h"
#include "platform/FileSystem.h"

namespace platform {
namespace {

constexpr off_t kLockBase = off_t{1} << 62;
enum LockByte { kHasRead = 0, kHasWrite = 1, kDeniesRead = 2, kDeniesWrite = 3, kDeniesDelete = 4 };

struct flock LockOn(LockByte byte, short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = kLockBase + byte;
  lock.l_len = 1;
  return lock;
}

bool SomeoneHolds(int fd, LockByte byte) {
  struct flock probe = LockOn(byte, F_WRLCK);
  return fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
}

void Hold(int fd, LockByte byte) {
  struct flock lock = LockOn(byte, F_RDLCK);
  (void)fcntl(fd, F_OFD_SETLK, &lock);
}

void LockFile(int fd) {
  while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
  }
}

}  // namespace

bool TakeFileSharing(int lockFd, DWORD access, DWORD share) {
  const bool read = access & (GENERIC_READ | GENERIC_ALL);
  const bool write = access & (GENERIC_WRITE | GENERIC_ALL);
  if (!read && !write) return true;
  LockFile(lockFd);
  const bool clash = (read && SomeoneHolds(lockFd, kDeniesRead)) || (write && SomeoneHolds(lockFd, kDeniesWrite)) ||
                     (!(share & FILE_SHARE_READ) && SomeoneHolds(lockFd, kHasRead)) ||
                     (!(share & FILE_SHARE_WRITE) && SomeoneHolds(lockFd, kHasWrite));
  if (!clash) {
    if (read) Hold(lockFd, kHasRead);
    if (write) Hold(lockFd, kHasWrite);
    if (!(share & FILE_SHARE_READ)) Hold(lockFd, kDeniesRead);
    if (!(share & FILE_SHARE_WRITE)) Hold(lockFd, kDeniesWrite);
    if (!(share & FILE_SHARE_DELETE)) Hold(lockFd, kDeniesDelete);
  }
  flock(lockFd, LOCK_UN);
  if (clash) SetLastError(ERROR_SHARING_VIOLATION);
  return !clash;
}

namespace detail {

bool DeleteDenied(int fd) {
  LockFile(fd);
  return SomeoneHolds(fd, kDeniesDelete);
}

}  // namespace detail
}  // namespace platform
