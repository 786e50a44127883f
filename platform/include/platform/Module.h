#pragma once
// Dynamic loading over dlopen. A name "X.dll" is looked for as "libX.so",
// "X.so" and "X.dll" in the folder given (or, for a bare name, the program's
// folder and then the loader's path). A few system libraries the suite loads by
// name for one function ("Psapi.dll") are answered by this layer itself, so
// GetProcAddress hands back the platform's own function.

#include "platform/WinTypes.h"

// void (*)() rather than Windows' INT_PTR (*)(): g++ lets it cast to any function type without a warning.
using FARPROC = void (*)();

#define LOAD_WITH_ALTERED_SEARCH_PATH 0x00000008u
#define LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR 0x00000100u

HMODULE LoadLibraryW(LPCWSTR lpLibFileName);
// The flags change nothing here: a library finds its own dependencies
// through its run path.
HMODULE LoadLibraryExW(LPCWSTR lpLibFileName, HANDLE hFile, DWORD dwFlags);
FARPROC GetProcAddress(HMODULE hModule, LPCSTR lpProcName);
BOOL FreeLibrary(HMODULE hLibModule);
// Null module: the program itself.
HMODULE GetModuleHandleW(LPCWSTR lpModuleName);
// Full path of the program (null module) or of a loaded library; cut to the
// buffer with ERROR_INSUFFICIENT_BUFFER when it does not fit, as on Windows.
DWORD GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize);
