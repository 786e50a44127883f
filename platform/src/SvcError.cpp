/*
 * Keeps a per-thread last-error code for the platform services, set either directly or by
 * translating an errno value to its Win32 number. Each call overwrites the code, success included.
 */
#include <cerrno>

#include "SvcText.h"

namespace platform::svc {

namespace {
thread_local DWORD t_lastError = 0;
}

void SetError(DWORD code) { t_lastError = code; }

void SetErrorFromErrno(int err) {
  // Stays in force for an errno the switch does not list, so an unknown failure is not stored as
  // 0, which means success.
  DWORD code = 31;  // ERROR_GEN_FAILURE
  switch (err) {
    case 0: code = 0; break;
    case ENOENT: code = 2; break;   // ERROR_FILE_NOT_FOUND
    case ENOTDIR: code = 3; break;  // ERROR_PATH_NOT_FOUND
    case EACCES:
    case EPERM:
    case EROFS: code = 5; break;     // ERROR_ACCESS_DENIED
    case EBADF: code = 6; break;     // ERROR_INVALID_HANDLE
    case ENOMEM: code = 8; break;    // ERROR_NOT_ENOUGH_MEMORY
    case EEXIST: code = 183; break;  // ERROR_ALREADY_EXISTS
    case ENOTEMPTY: code = 145; break;  // ERROR_DIR_NOT_EMPTY
    case ENOSPC: code = 112; break;  // ERROR_DISK_FULL
    case EBUSY:
    case ETXTBSY: code = 32; break;  // ERROR_SHARING_VIOLATION
    case EINVAL: code = 87; break;   // ERROR_INVALID_PARAMETER
    case ENAMETOOLONG: code = 206; break;  // ERROR_FILENAME_EXCED_RANGE
    case ESRCH: code = 87; break;
    case ENOEXEC: code = 193; break;  // ERROR_BAD_EXE_FORMAT
    case EXDEV: code = 17; break;     // ERROR_NOT_SAME_DEVICE
  }
  t_lastError = code;
}

}  // namespace platform::svc
