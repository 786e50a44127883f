/*
 * Implements Windows-style file handles over POSIX descriptors. CreateFileW opens the path, takes
 * the sharing locks, empties the file if asked, and only then wraps the descriptor in a FileObject
 * and returns a handle to it. The other calls turn that handle back into a descriptor through FdOf
 * and then read, write, seek, resize or flush. The file position lives in the open descriptor, so
 * reads, writes and seeks through one handle share it.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/Error.h"
#include "platform/FileSystem.h"
#include "platform/KernelObject.h"
#include "SvcText.h"

namespace platform {
namespace {

// Owns both descriptors until it is destroyed. The sharing locks belong to the open file behind a
// descriptor, so closing that descriptor is what ends the sharing.
class FileObject final : public KernelObject {
 public:
  FileObject(int fd, int lockFd) : m_fd(fd), m_lockFd(lockFd) {}
  int Fd() const { return m_fd; }

 protected:
  ~FileObject() override {
    close(m_fd);
    if (m_lockFd >= 0) close(m_lockFd);
  }

 private:
  const int m_fd;
  const int m_lockFd;  // holds the sharing when m_fd cannot read; else -1
};

// A second descriptor of the same open file, with other access.
int Reopen(int fd, int flags) { return open(("/proc/self/fd/" + std::to_string(fd)).c_str(), flags | O_CLOEXEC); }

// Gives -1 when the handle does not resolve to a FileObject, and callers test for that before they
// touch the descriptor.
int FdOf(HANDLE h) {
  KernelRef<FileObject> file = LookupHandleAs<FileObject>(h);
  return file ? file->Fd() : -1;
}

bool Seek(HANDLE h, LONGLONG distance, DWORD method, LONGLONG* result) {
  int fd = FdOf(h);
  if (fd < 0) return false;
  int whence = method == FILE_BEGIN ? SEEK_SET : method == FILE_CURRENT ? SEEK_CUR : method == FILE_END ? SEEK_END : -1;
  if (whence < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  off_t pos = lseek(fd, static_cast<off_t>(distance), whence);
  if (pos < 0) {
    // The method was checked above, so EINVAL here is about the resulting position, such as
    // FILE_BEGIN with a distance of -1.
    SetLastError(errno == EINVAL ? ERROR_NEGATIVE_SEEK : ERROR_INVALID_PARAMETER);
    return false;
  }
  if (result) *result = pos;
  return true;
}

}  // namespace

int FileDescriptor(HANDLE file) { return FdOf(file); }

}  // namespace platform

HANDLE CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode, LPSECURITY_ATTRIBUTES,
                   DWORD dwCreationDisposition, DWORD dwFlagsAndAttributes, HANDLE) {
  if (!lpFileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  bool read = dwDesiredAccess & (GENERIC_READ | GENERIC_ALL);
  bool write = dwDesiredAccess & (GENERIC_WRITE | GENERIC_ALL);
  // With neither access asked for, the file is still opened read-only, and no sharing is taken
  // further down.
  int flags = O_CLOEXEC | (read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY);
  if (dwFlagsAndAttributes & FILE_FLAG_WRITE_THROUGH) flags |= O_DSYNC;
  switch (dwCreationDisposition) {
    case CREATE_NEW: flags |= O_CREAT | O_EXCL; break;
    case CREATE_ALWAYS: flags |= O_CREAT; break;
    case OPEN_EXISTING: break;
    case OPEN_ALWAYS: flags |= O_CREAT; break;
    // No O_TRUNC here or for CREATE_ALWAYS, since open would then empty the file at once. Without
    // O_CREAT a missing file makes open fail.
    case TRUNCATE_EXISTING: break;
    default: SetLastError(ERROR_INVALID_PARAMETER); return INVALID_HANDLE_VALUE;
  }
  std::string path = platform::NativePath(lpFileName);
  struct stat st {};
  // Asked before open, which may itself create the file; the answer decides the
  // ERROR_ALREADY_EXISTS report at the end.
  bool existed = stat(path.c_str(), &st) == 0;
  // A read-only open of a folder succeeds on Linux, so without this test a folder would get a file
  // handle.
  if (existed && S_ISDIR(st.st_mode)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  mode_t mode = (dwFlagsAndAttributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
  int fd = open(path.c_str(), flags, mode);
  if (fd < 0) {
    // ErrnoToWinError would give ERROR_ALREADY_EXISTS, but a refused CREATE_NEW is reported as
    // ERROR_FILE_EXISTS.
    if (errno == EEXIST) SetLastError(ERROR_FILE_EXISTS);
    else platform::SetLastErrorFromErrno();
    return INVALID_HANDLE_VALUE;
  }
  // The sharing locks want a descriptor that can read; a handle that cannot
  // gets one of its own, and a file we may not read carries no sharing.
  // Emptying waits for the sharing check: a refused open must leave somebody
  // else's file as it is.
  // Devices and pipes are shared by every process on the machine, so sharing
  // is kept for regular files only.
  struct stat kind {};
  const bool regular = fstat(fd, &kind) == 0 && S_ISREG(kind.st_mode);
  int lockFd = regular && write && !read ? platform::Reopen(fd, O_RDONLY) : -1;
  int sharingFd = !regular ? -1 : read ? fd : lockFd;
  if (sharingFd >= 0 && !platform::TakeFileSharing(sharingFd, dwDesiredAccess, dwShareMode)) {
    if (lockFd >= 0) close(lockFd);
    close(fd);
    return INVALID_HANDLE_VALUE;
  }
  struct stat opened {};
  if ((dwCreationDisposition == CREATE_ALWAYS || dwCreationDisposition == TRUNCATE_EXISTING) &&
      fstat(fd, &opened) == 0 && opened.st_size > 0) {
    // ftruncate needs a writable descriptor, so a read-only open borrows a second one just for the
    // cut.
    int writer = write ? fd : platform::Reopen(fd, O_WRONLY);
    bool emptied = writer >= 0 && ftruncate(writer, 0) == 0;
    // Saved here because the close calls below may change errno before it is translated.
    int err = errno;
    if (writer >= 0 && writer != fd) close(writer);
    if (!emptied) {
      if (lockFd >= 0) close(lockFd);
      close(fd);
      platform::SetLastErrorFromErrno(err);
      return INVALID_HANDLE_VALUE;
    }
  }
  // From here the FileObject's destructor closes both descriptors, which is why the failure return
  // below has no close of its own.
  auto file = platform::MakeKernelObject<platform::FileObject>(fd, lockFd);
  HANDLE h = platform::InsertHandle(file.get());
  if (!h) return INVALID_HANDLE_VALUE;
  bool reportsExisting = dwCreationDisposition == CREATE_ALWAYS || dwCreationDisposition == OPEN_ALWAYS;
  // A successful open also sets the code: CREATE_ALWAYS or OPEN_ALWAYS on a file that was there
  // gives ERROR_ALREADY_EXISTS together with a valid handle.
  SetLastError(existed && reportsExisting ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return h;
}

BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, LPDWORD lpNumberOfBytesRead, void*) {
  if (lpNumberOfBytesRead) *lpNumberOfBytesRead = 0;
  int fd = platform::FdOf(hFile);
  if (fd < 0) return FALSE;
  size_t done = 0;
  // Short reads are continued, so a successful call with fewer bytes than asked for means the end
  // of the file was reached.
  while (done < nNumberOfBytesToRead) {
    ssize_t n = read(fd, static_cast<char*>(lpBuffer) + done, nNumberOfBytesToRead - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      platform::SetLastErrorFromErrno();
      return FALSE;
    }
    if (n == 0) break;  // end of file: success with fewer bytes
    done += static_cast<size_t>(n);
  }
  if (lpNumberOfBytesRead) *lpNumberOfBytesRead = static_cast<DWORD>(done);
  return TRUE;
}

BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite, LPDWORD lpNumberOfBytesWritten, void*) {
  if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = 0;
  int fd = platform::FdOf(hFile);
  if (fd < 0) return FALSE;
  size_t done = 0;
  while (done < nNumberOfBytesToWrite) {
    ssize_t n = write(fd, static_cast<const char*>(lpBuffer) + done, nNumberOfBytesToWrite - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      platform::SetLastErrorFromErrno();
      // Bytes written before the failure are still reported, and the file position has moved past
      // them.
      if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = static_cast<DWORD>(done);
      return FALSE;
    }
    done += static_cast<size_t>(n);
  }
  if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = static_cast<DWORD>(done);
  return TRUE;
}

DWORD SetFilePointer(HANDLE hFile, LONG lDistanceToMove, LONG* lpDistanceToMoveHigh, DWORD dwMoveMethod) {
  // With a high part the two halves form one signed 64-bit distance. The low half goes through
  // DWORD so that its top bit is not sign-extended over the high half: high 0 and low 0x80000000
  // is +2147483648, high -1 and low -10 is -10. Without a high part the low one is signed by
  // itself.
  LONGLONG distance = lpDistanceToMoveHigh
                          ? static_cast<LONGLONG>((static_cast<ULONGLONG>(static_cast<DWORD>(*lpDistanceToMoveHigh)) << 32) |
                                                  static_cast<DWORD>(lDistanceToMove))
                          : lDistanceToMove;
  LONGLONG pos = 0;
  if (!platform::Seek(hFile, distance, dwMoveMethod, &pos)) return INVALID_SET_FILE_POINTER;
  if (lpDistanceToMoveHigh) *lpDistanceToMoveHigh = static_cast<LONG>(pos >> 32);
  // A position whose low half is 0xFFFFFFFF looks the same as INVALID_SET_FILE_POINTER, so the
  // caller needs the cleared code to tell success from failure.
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(pos);
}

BOOL SetFilePointerEx(HANDLE hFile, LARGE_INTEGER liDistanceToMove, LARGE_INTEGER* lpNewFilePointer,
                      DWORD dwMoveMethod) {
  LONGLONG pos = 0;
  if (!platform::Seek(hFile, liDistanceToMove.QuadPart, dwMoveMethod, &pos)) return FALSE;
  if (lpNewFilePointer) lpNewFilePointer->QuadPart = pos;
  return TRUE;
}

BOOL GetFileSizeEx(HANDLE hFile, LARGE_INTEGER* lpFileSize) {
  int fd = platform::FdOf(hFile);
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0) return FALSE;
  if (lpFileSize) lpFileSize->QuadPart = st.st_size;
  return TRUE;
}

DWORD GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh) {
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(hFile, &size)) return INVALID_FILE_SIZE;
  if (lpFileSizeHigh) *lpFileSizeHigh = static_cast<DWORD>(size.QuadPart >> 32);
  // Cleared for the same reason as in SetFilePointer: a low half of 0xFFFFFFFF can be a real size.
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(size.QuadPart);
}

BOOL SetEndOfFile(HANDLE hFile) {
  int fd = platform::FdOf(hFile);
  if (fd < 0) return FALSE;
  // The current position becomes the new size. A position past the old end grows the file with
  // zero bytes, and the position itself does not move.
  off_t pos = lseek(fd, 0, SEEK_CUR);
  if (pos < 0 || ftruncate(fd, pos) != 0) {
    platform::SetLastErrorFromErrno();
    return FALSE;
  }
  return TRUE;
}

BOOL FlushFileBuffers(HANDLE hFile) {
  int fd = platform::FdOf(hFile);
  if (fd < 0) return FALSE;
  return fsync(fd) == 0 ? TRUE : (platform::SetLastErrorFromErrno(), FALSE);
}
