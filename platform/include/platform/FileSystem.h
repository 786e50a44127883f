#pragma once
// Files and folders under the names the suite calls. Every path argument takes
// "\" or "/" as separator; a drive letter maps to its mount point ("C:" is the
// root, further letters follow the mounted removable and extra volumes, see
// GetLogicalDrives). Paths handed back use "/". Failures set GetLastError.

#include <cstdio>
#include <string>
#include <string_view>

#include "platform/WinTypes.h"

namespace platform {

// The path in the form the C library takes: UTF-8, "/" separators, the drive
// letter replaced by its mount point, repeated separators collapsed, and a
// shortcut name ending in ".lnk" turned into its ".desktop" file.
std::string NativePath(std::u16string_view path);

// Mount point of a drive letter ('A'..'Z'), empty when the letter is not in use.
std::string DriveMountPoint(char16_t letter);

}  // namespace platform

#define FILE_ATTRIBUTE_READONLY 0x00000001u
#define FILE_ATTRIBUTE_HIDDEN 0x00000002u
#define FILE_ATTRIBUTE_SYSTEM 0x00000004u
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010u
#define FILE_ATTRIBUTE_ARCHIVE 0x00000020u
#define FILE_ATTRIBUTE_NORMAL 0x00000080u
// A symbolic link, as Windows marks junctions and links; the other bits are
// those of what it points to.
#define FILE_ATTRIBUTE_REPARSE_POINT 0x00000400u
#define INVALID_FILE_ATTRIBUTES 0xFFFFFFFFu

#define MOVEFILE_REPLACE_EXISTING 0x00000001u
#define MOVEFILE_COPY_ALLOWED 0x00000002u
#define MOVEFILE_DELAY_UNTIL_REBOOT 0x00000004u
#define MOVEFILE_WRITE_THROUGH 0x00000008u

#define DRIVE_UNKNOWN 0u
#define DRIVE_NO_ROOT_DIR 1u
#define DRIVE_REMOVABLE 2u
#define DRIVE_FIXED 3u
#define DRIVE_REMOTE 4u
#define DRIVE_CDROM 5u
#define DRIVE_RAMDISK 6u

struct WIN32_FIND_DATAW {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD dwReserved0;
  DWORD dwReserved1;
  WCHAR cFileName[MAX_PATH];
  WCHAR cAlternateFileName[14];
};
using LPWIN32_FIND_DATAW = WIN32_FIND_DATAW*;

// shlwapi path helpers; they treat "/" like "\" and never write past MAX_PATH.
BOOL PathFileExistsW(LPCWSTR pszPath);
BOOL PathIsDirectoryW(LPCWSTR pszPath);
// Joins with "\" unless the first part already ends in a separator; a second
// part that starts with a separator is taken as relative. Buffer of MAX_PATH.
BOOL PathAppendW(LPWSTR pszPath, LPCWSTR pszMore);
// Cuts the last component (and its separator); keeps a root "/" or "C:\".
BOOL PathRemoveFileSpecW(LPWSTR pszPath);
LPWSTR PathFindFileNameW(LPWSTR pszPath);
LPCWSTR PathFindFileNameW(LPCWSTR pszPath);

DWORD GetFileAttributesW(LPCWSTR lpFileName);
// Only the read-only bit has a meaning here (the owner's write permission).
BOOL SetFileAttributesW(LPCWSTR lpFileName, DWORD dwFileAttributes);
// Fails, as on Windows, for a file that one of the suite's processes holds
// open without FILE_SHARE_DELETE (ERROR_SHARING_VIOLATION) and for a file that
// a running process has as its program or maps as code (ERROR_ACCESS_DENIED).
// A link is deleted itself, whatever it points to.
BOOL DeleteFileW(LPCWSTR lpFileName);
BOOL CreateDirectoryW(LPCWSTR lpPathName, void* lpSecurityAttributes);
// Removes an empty folder only.
BOOL RemoveDirectoryW(LPCWSTR lpPathName);
BOOL CopyFileW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, BOOL bFailIfExists);
// Fails when the target exists.
BOOL MoveFileW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName);
// MOVEFILE_COPY_ALLOWED lets a move cross file systems by copy and delete.
BOOL MoveFileExW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, DWORD dwFlags);

// The pattern is a folder followed by a name pattern with "*" and "?"
// ("*.*" matches every name, also names without a dot). "." and ".." are
// listed as on Windows. A pattern for shortcuts ("*.lnk") lists the desktop
// entries under their ".lnk" names. The handle is closed with FindClose.
HANDLE FindFirstFileW(LPCWSTR lpFileName, LPWIN32_FIND_DATAW lpFindFileData);
BOOL FindNextFileW(HANDLE hFindFile, LPWIN32_FIND_DATAW lpFindFileData);
BOOL FindClose(HANDLE hFindFile);

BOOL GetDiskFreeSpaceExW(LPCWSTR lpDirectoryName, ULARGE_INTEGER* lpFreeBytesAvailableToCaller,
                         ULARGE_INTEGER* lpTotalNumberOfBytes, ULARGE_INTEGER* lpTotalNumberOfFreeBytes);
// Bit 2 (C:) is always set; see platform::DriveMountPoint for the others.
DWORD GetLogicalDrives();
UINT GetDriveTypeW(LPCWSTR lpRootPathName);
// The user's temporary folder with a trailing "/".
DWORD GetTempPathW(DWORD nBufferLength, LPWSTR lpBuffer);

// The C runtime's wide fopen: the mode is the narrow mode in wide text. The
// file is shared for reading and writing but not deleting, as the Windows
// runtime opens it; an open that clashes fails with errno EACCES.
FILE* _wfopen(const WCHAR* filename, const WCHAR* mode);

// File handles (closed with CloseHandle). Share modes hold between the suite's
// own processes (see platform::TakeFileSharing); other programs are not bound.
// An open that an earlier open's share mode forbids fails with
// ERROR_SHARING_VIOLATION before the file is emptied. A handle without read or
// write access takes no part in sharing. CREATE_ALWAYS and OPEN_ALWAYS on an
// existing file succeed with ERROR_ALREADY_EXISTS, as on Windows.
#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define GENERIC_ALL 0x10000000u
#define FILE_SHARE_READ 0x00000001u
#define FILE_SHARE_WRITE 0x00000002u
#define FILE_SHARE_DELETE 0x00000004u
#define CREATE_NEW 1u
#define CREATE_ALWAYS 2u
#define OPEN_EXISTING 3u
#define OPEN_ALWAYS 4u
#define TRUNCATE_EXISTING 5u
#define FILE_BEGIN 0u
#define FILE_CURRENT 1u
#define FILE_END 2u
#define INVALID_SET_FILE_POINTER 0xFFFFFFFFu
#define INVALID_FILE_SIZE 0xFFFFFFFFu
#define FILE_FLAG_WRITE_THROUGH 0x80000000u

HANDLE CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                   LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                   DWORD dwFlagsAndAttributes, HANDLE hTemplateFile);
BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, LPDWORD lpNumberOfBytesRead,
              void* lpOverlapped);
BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite, LPDWORD lpNumberOfBytesWritten,
               void* lpOverlapped);
DWORD SetFilePointer(HANDLE hFile, LONG lDistanceToMove, LONG* lpDistanceToMoveHigh, DWORD dwMoveMethod);
BOOL SetFilePointerEx(HANDLE hFile, LARGE_INTEGER liDistanceToMove, LARGE_INTEGER* lpNewFilePointer,
                      DWORD dwMoveMethod);
DWORD GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh);
BOOL GetFileSizeEx(HANDLE hFile, LARGE_INTEGER* lpFileSize);
BOOL SetEndOfFile(HANDLE hFile);
BOOL FlushFileBuffers(HANDLE hFile);

namespace platform {

// The descriptor behind a file handle, -1 when the handle names no file. The
// descriptor stays owned by the handle.
int FileDescriptor(HANDLE file);

// Takes the sharing of one open of a file: `access` holds GENERIC_READ and/or
// GENERIC_WRITE, `share` FILE_SHARE_* bits. `lockFd` is a descriptor of the
// file open for reading; the sharing lasts until it is closed. False, with
// ERROR_SHARING_VIOLATION and nothing taken, when an earlier open of any of
// the suite's processes forbids this one.
bool TakeFileSharing(int lockFd, DWORD access, DWORD share);

}  // namespace platform
