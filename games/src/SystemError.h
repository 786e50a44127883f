#pragma once
// errno to the Windows error codes that results carry.
// TODO(#14): use the platform layer's mapping once it is in.

#include <cerrno>

constexpr int ERROR_FILE_NOT_FOUND = 2;

inline int SystemErrorFromErrno(int err) {
  switch (err) {
    case 0: return 0;
    case ENOENT: return 2;
    case ENOTDIR: return 3;
    case EMFILE: return 4;
    case EACCES:
    case EPERM:
    case EROFS: return 5;
    case ENOMEM: return 8;
    case EXDEV: return 17;
    case ENOSPC: return 112;
    case EEXIST: return 183;
    case ENAMETOOLONG: return 206;
    default: return 31;  // ERROR_GEN_FAILURE
  }
}
