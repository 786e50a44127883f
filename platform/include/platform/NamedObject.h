#pragma once
// Named mutexes and sections (file mappings) shared by the user's processes.
//
// A named object is a POSIX shared-memory object
// "/tarvello-<uid>-<runtime folder hash>-<kind>-<name>" with mode 0600: the
// session is the user's runtime folder (XDG_RUNTIME_DIR), so processes of
// another folder neither see nor remove it. As on Windows, it lives while some
// process has it open: the
// last CloseHandle (or the death of the last process using it) removes it.
// Creating an object that exists opens it and sets ERROR_ALREADY_EXISTS; a
// successful create of a new object sets ERROR_SUCCESS. Names may carry the
// "Local\" or "Global\" prefix; both mean the user's session here. Security
// attributes (integrity labels included) are accepted and ignored: the 0600
// mode already keeps other users out.
//
// A mutex is a robust, process-shared, recursive pthread mutex: wait on it
// with WaitForSingleObject/WaitForMultipleObjects; a mutex whose owner thread
// or process died is acquired with WAIT_ABANDONED. Waiters in other processes
// re-check it every millisecond.

#include "platform/KernelObject.h"
#include "platform/WinTypes.h"

#define SYNCHRONIZE 0x00100000L
#define MUTEX_ALL_ACCESS 0x001F0001L

#define PAGE_READONLY 0x02
#define PAGE_READWRITE 0x04
#define SEC_COMMIT 0x08000000

#define FILE_MAP_COPY 0x0001
#define FILE_MAP_WRITE 0x0002
#define FILE_MAP_READ 0x0004
#define FILE_MAP_ALL_ACCESS 0x000F001F

HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES lpMutexAttributes, BOOL bInitialOwner, LPCWSTR lpName);
// ERROR_FILE_NOT_FOUND when no such mutex exists.
HANDLE OpenMutexW(DWORD dwDesiredAccess, BOOL bInheritHandle, LPCWSTR lpName);
// FALSE with ERROR_NOT_OWNER when the calling thread does not own it.
BOOL ReleaseMutex(HANDLE hMutex);

namespace platform {
// The process holding the mutex, 0 while nobody does (or not a mutex). Read
// without taking it: by the time it is used the holder may have let go.
DWORD MutexOwnerProcessId(HANDLE mutex);
}  // namespace platform

// Only sections backed by memory (hFile == INVALID_HANDLE_VALUE). The memory
// starts zeroed. An existing named section keeps its own size.
HANDLE CreateFileMappingW(HANDLE hFile, LPSECURITY_ATTRIBUTES lpAttributes, DWORD flProtect, DWORD dwMaximumSizeHigh,
                          DWORD dwMaximumSizeLow, LPCWSTR lpName);
HANDLE OpenFileMappingW(DWORD dwDesiredAccess, BOOL bInheritHandle, LPCWSTR lpName);
// A view keeps its section alive after the handle is closed, as on Windows.
// dwNumberOfBytesToMap 0 maps from the offset to the end.
LPVOID MapViewOfFile(HANDLE hFileMappingObject, DWORD dwDesiredAccess, DWORD dwFileOffsetHigh, DWORD dwFileOffsetLow,
                     SIZE_T dwNumberOfBytesToMap);
BOOL UnmapViewOfFile(LPCVOID lpBaseAddress);
