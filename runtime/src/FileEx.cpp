#include "runtime/FileEx.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/Error.h"
#include "platform/FileSystem.h"

namespace {

constexpr unsigned int kAccessRead = 1;
constexpr unsigned int kAccessWrite = 2;

unsigned int AccessOf(unsigned int mode) {
  switch (mode & 0x3) {
    case 0: return kAccessRead;
    case 1: return kAccessWrite;
    case 2: return kAccessRead | kAccessWrite;
    default: return 0;
  }
}

// What others may do while this open lasts.
unsigned int ShareOf(unsigned int mode) {
  switch (mode & 0x70) {
    case 0x20: return kAccessRead;
    case 0x30: return kAccessWrite;
    case 0x40: return kAccessRead | kAccessWrite;
    default: return 0;
  }
}

int WinError(int errnoValue) { return static_cast<int>(platform::ErrnoToWinError(errnoValue)); }

}  // namespace

CFileEx::~CFileEx() {
  if (m_fd >= 0 && m_closeOnDelete) Abort();
}

void CFileEx::ThrowLastError(int errnoValue, bool withName) const {
  // An open handle without the access asked for reads as "access denied", a
  // closed one as an invalid handle, as on Windows.
  const int code = errnoValue != EBADF ? WinError(errnoValue) : m_fd < 0 ? ERROR_INVALID_HANDLE : ERROR_ACCESS_DENIED;
  SetLastError(static_cast<DWORD>(code));
  throw CFileExException(code, withName ? m_fileName : std::u16string());
}

bool CFileEx::AcquireSharing(unsigned int access, unsigned int share, int& error) {
  // A handle without data access takes no part in sharing, as on Windows.
  if (access == 0) return true;
  // Only for the locks: a descriptor that can read, whatever this open's access.
  const std::string native = platform::NativePath(m_fileName);
  m_lockFd = ::open(native.c_str(), O_RDONLY | O_CLOEXEC);
  if (m_lockFd < 0) return true;  // unreadable to us: nothing to coordinate with
  // Like CFile on Windows, the file is never shared for deleting.
  const DWORD winAccess = ((access & kAccessRead) ? GENERIC_READ : 0) | ((access & kAccessWrite) ? GENERIC_WRITE : 0);
  const DWORD winShare = ((share & kAccessRead) ? FILE_SHARE_READ : 0) | ((share & kAccessWrite) ? FILE_SHARE_WRITE : 0);
  if (platform::TakeFileSharing(m_lockFd, winAccess, winShare)) return true;
  ::close(m_lockFd);
  m_lockFd = -1;
  error = ERROR_SHARING_VIOLATION;
  return false;
}

void CFileEx::ReleaseHandles() {
  if (m_lockFd >= 0) ::close(m_lockFd);
  m_lockFd = -1;
  m_fd = -1;
  m_closeOnDelete = false;
  m_fileName.clear();
}

int CFileEx::Open(const std::u16string& path, unsigned int mode, CFileExException* error) {
  if (m_fd >= 0) Abort();
  m_fd = -1;
  m_closeOnDelete = false;
  m_fileName = path;

  const unsigned int access = AccessOf(mode);
  int flags = (mode & 0x80) ? O_CLOEXEC : 0;
  switch (access) {
    case kAccessRead: flags |= O_RDONLY; break;
    case kAccessWrite: flags |= O_WRONLY; break;
    case kAccessRead | kAccessWrite: flags |= O_RDWR; break;
    default: flags |= O_PATH; break;
  }
  // Emptying waits until the sharing check has passed: a refused open must
  // not have truncated somebody else's file.
  const bool create = (mode & 0x1000) != 0;
  const bool truncate = create && !(mode & 0x2000);
  if (create) flags |= O_CREAT;

  int code = 0;
  const std::string native = platform::NativePath(path);
  int fd = ::open(native.c_str(), flags, 0666);
  if (fd < 0) {
    code = WinError(errno);
  } else {
    // Devices and pipes serve every process on the machine: sharing is for files.
    struct stat st {};
    const bool known = ::fstat(fd, &st) == 0;
    if (known && S_ISDIR(st.st_mode)) {
      code = ERROR_ACCESS_DENIED;
    } else if ((!known || S_ISREG(st.st_mode)) && !AcquireSharing(access, ShareOf(mode), code)) {
    } else if (truncate && ::ftruncate(fd, 0) != 0 && ::truncate(native.c_str(), 0) != 0) {
      code = WinError(errno);  // ftruncate needs write access; the path form covers the rest
    }
    if (code != 0) {
      ::close(fd);
      fd = -1;
      if (m_lockFd >= 0) ::close(m_lockFd);
      m_lockFd = -1;
    }
  }
  if (fd < 0) {
    SetLastError(static_cast<DWORD>(code));
    if (error) {
      error->m_errorCode = code;
      error->m_message = u"INVALID_HANDLE_VALUE";
    }
    return 0;
  }
  m_fd = fd;
  m_closeOnDelete = true;
  return 1;
}

unsigned int CFileEx::Read(void* buffer, unsigned int count) {
  if (count == 0) return 0;
  ssize_t n;
  do {
    n = ::read(m_fd, buffer, count);
  } while (n < 0 && errno == EINTR);
  if (n < 0) ThrowLastError(errno, false);
  return static_cast<unsigned int>(n);
}

void CFileEx::Write(const void* buffer, unsigned int count) {
  if (count == 0) return;
  const char* bytes = static_cast<const char*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = ::write(m_fd, bytes + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Out of room after part of the data went: a short write.
      if (done > 0 && errno == ENOSPC) break;
      ThrowLastError(errno, true);
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  if (done < count) {
    SetLastError(ERROR_DISK_FULL);
    throw CFileExException(CFileExException::kShortWrite, m_fileName);
  }
}

long CFileEx::Seek(long offset, unsigned int origin) {
  const int whence = origin == current ? SEEK_CUR : origin == end ? SEEK_END : SEEK_SET;
  const off_t position = ::lseek(m_fd, offset, whence);
  if (position < 0) {
    if (errno == EINVAL) {
      SetLastError(ERROR_NEGATIVE_SEEK);
      throw CFileExException(ERROR_NEGATIVE_SEEK, u"");
    }
    ThrowLastError(errno, false);
  }
  return static_cast<long>(position);
}

std::uint64_t CFileEx::GetPosition() { return static_cast<std::uint64_t>(Seek(0, current)); }

std::uint64_t CFileEx::GetLength() const {
  struct stat st {};
  if (::fstat(m_fd, &st) != 0) ThrowLastError(errno, false);
  return static_cast<std::uint64_t>(st.st_size);
}

void CFileEx::SetLength(std::uint64_t length) {
  Seek(static_cast<long>(length), begin);
  if (::ftruncate(m_fd, static_cast<off_t>(length)) != 0) ThrowLastError(errno, false);
}

void CFileEx::Flush() {
  if (m_fd < 0) return;
  if (::fsync(m_fd) != 0 && errno != EINVAL && errno != EBADF) ThrowLastError(errno, false);
}

void CFileEx::Close() {
  if (m_fd < 0) {
    ReleaseHandles();
    return;
  }
  const int result = ::close(m_fd);
  const int err = errno;
  ReleaseHandles();
  if (result != 0 && err != EINTR) ThrowLastError(err, false);
}

void CFileEx::Abort() {
  if (m_fd >= 0) ::close(m_fd);
  ReleaseHandles();
}
