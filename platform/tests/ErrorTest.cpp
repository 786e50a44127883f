/*
 * Checks how errno values translate into Windows error codes, that the last error belongs to one
 * thread, and how a Win32 code is packed into an HRESULT.
 */
#include "platform/Error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <thread>

namespace {

TEST(Error, ErrnoValuesMapToWindowsCodes) {
  struct Case {
    int err;
    DWORD code;
  };
  const Case cases[] = {
      {0, ERROR_SUCCESS},
      {ENOENT, ERROR_FILE_NOT_FOUND},
      {ENOTDIR, ERROR_PATH_NOT_FOUND},
      {EACCES, ERROR_ACCESS_DENIED},
      {EPERM, ERROR_ACCESS_DENIED},
      {EEXIST, ERROR_ALREADY_EXISTS},
      {EBADF, ERROR_INVALID_HANDLE},
      {EINVAL, ERROR_INVALID_PARAMETER},
      {ENOMEM, ERROR_NOT_ENOUGH_MEMORY},
      {ENOSPC, ERROR_DISK_FULL},
      {ETXTBSY, ERROR_SHARING_VIOLATION},
      {ENOTEMPTY, ERROR_DIR_NOT_EMPTY},
      {ETIMEDOUT, ERROR_TIMEOUT},
      {EHOSTDOWN, ERROR_GEN_FAILURE},  // no close match
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    EXPECT_EQ(platform::ErrnoToWinError(c.err), c.code);
  }
}

TEST(Error, LastErrorIsPerThread) {
  SetLastError(ERROR_ACCESS_DENIED);
  // Starts at 1 so that the later comparison with ERROR_SUCCESS, which is 0, passes only if the
  // thread stored its own reading.
  DWORD seenByOther = 1;
  std::thread([&] {
    seenByOther = GetLastError();
    errno = ENOENT;
    EXPECT_EQ(platform::SetLastErrorFromErrno(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  }).join();
  EXPECT_EQ(seenByOther, static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

TEST(Error, HresultFromWin32) {
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_SUCCESS), S_OK);
  // HRESULT is signed, hence the cast. The failure bit 0x80000000, facility 7 shifted left by 16
  // and code 5 add up to 0x80070005.
  EXPECT_EQ(static_cast<std::uint32_t>(HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED)), 0x80070005u);
}

}  // namespace
