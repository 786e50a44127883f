/*
 * Keeps one last-error code per thread and translates errno values into Windows error codes.
 * SetLastErrorFromErrno joins the two: it maps an errno with ErrnoToWinError, stores the result
 * with SetLastError and hands it back. GetLastError then reads it on the same thread, where it
 * stays until the next SetLastError.
 */
#include "platform/Error.h"

#include <cerrno>

namespace {
// Being thread_local, a failure on one thread does not overwrite the code another thread is about
// to read.
thread_local DWORD t_lastError = ERROR_SUCCESS;
}  // namespace

DWORD GetLastError() { return t_lastError; }

void SetLastError(DWORD code) { t_lastError = code; }

namespace platform {

DWORD ErrnoToWinError(int err) {
  switch (err) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: return ERROR_ACCESS_DENIED;  // Windows refuses to open a folder as a file this way
    case EBADF: return ERROR_INVALID_HANDLE;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case ENOSPC:
    case EDQUOT: return ERROR_DISK_FULL;
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case ETXTBSY: return ERROR_SHARING_VIOLATION;
    case EBUSY: return ERROR_BUSY;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case ELOOP: return ERROR_CANT_RESOLVE_FILENAME;
    case EXDEV: return ERROR_NOT_SAME_DEVICE;
    case EPIPE: return ERROR_BROKEN_PIPE;
    case EFBIG: return ERROR_FILE_TOO_LARGE;
    case ETIMEDOUT: return ERROR_TIMEOUT;
    case ECHILD: return ERROR_WAIT_NO_CHILDREN;
    case ESRCH: return ERROR_INVALID_PARAMETER;  // what OpenProcess reports for a gone id
    case ENODEV:
    case ENXIO: return ERROR_DEV_NOT_EXIST;
    case ENOSYS: return ERROR_CALL_NOT_IMPLEMENTED;
    case EOPNOTSUPP: return ERROR_NOT_SUPPORTED;
    case ENOEXEC: return ERROR_BAD_EXE_FORMAT;
    // On Linux EWOULDBLOCK is the same number as EAGAIN, so it lands here too, and a case label of
    // its own would not compile.
    case EAGAIN: return ERROR_NOT_ENOUGH_QUOTA;
    case ECANCELED: return ERROR_OPERATION_ABORTED;
    case EFAULT: return ERROR_NOACCESS;
    case EILSEQ: return ERROR_NO_UNICODE_TRANSLATION;
    case ECONNREFUSED: return ERROR_CONNECTION_REFUSED;
    case ENETUNREACH: return ERROR_NETWORK_UNREACHABLE;
    default: return ERROR_GEN_FAILURE;
  }
}

// Reads errno as it stands now; a caller that has to clean up first must save errno and pass it to
// the overload below.
DWORD SetLastErrorFromErrno() { return SetLastErrorFromErrno(errno); }

DWORD SetLastErrorFromErrno(int err) {
  const DWORD code = ErrnoToWinError(err);
  SetLastError(code);
  return code;
}

}  // namespace platform
