#pragma once
// Processes under the Windows calls the suite makes: start with a Windows
// command line, find by executable through /proc (toolhelp and psapi), open,
// wait (a process handle is waitable with WaitForSingleObject), terminate and
// read the exit code.
//
// A started program gets the command line split into argv by the Windows rules
// (CommandLineToArgvW) and rebuilds it with GetCommandLineW, so the words it
// sees are the words its starter wrote, quotes and all. A program path ending
// in ".exe" that does not exist is tried without the ending.
//
// Exit codes: the code the program exited with; the code given to
// TerminateProcess when that ended it; for a crash the Windows exception code
// (0xC0000005 for SIGSEGV and SIGBUS, 0xC000001D SIGILL, 0xC0000094 SIGFPE, 3
// SIGABRT) and 0x100 + the signal number otherwise. Only a program this process
// started has a known code; any other ended program reports 0.

#include <string>
#include <vector>

#include "platform/KernelObject.h"
#include "platform/WinTypes.h"

#define PROCESS_TERMINATE 0x0001u
#define PROCESS_CREATE_THREAD 0x0002u
#define PROCESS_VM_OPERATION 0x0008u
#define PROCESS_VM_READ 0x0010u
#define PROCESS_VM_WRITE 0x0020u
#define PROCESS_QUERY_INFORMATION 0x0400u
#define PROCESS_QUERY_LIMITED_INFORMATION 0x1000u
#ifndef SYNCHRONIZE
#define SYNCHRONIZE 0x00100000L
#endif
#define PROCESS_ALL_ACCESS 0x001FFFFFu
#define STILL_ACTIVE 259u

#define CREATE_SUSPENDED 0x00000004u
#define DETACHED_PROCESS 0x00000008u
#define CREATE_NEW_CONSOLE 0x00000010u
#define CREATE_UNICODE_ENVIRONMENT 0x00000400u
#define CREATE_NO_WINDOW 0x08000000u
#define STARTF_USESHOWWINDOW 0x00000001u

#define TH32CS_SNAPPROCESS 0x00000002u

struct STARTUPINFOW {
  DWORD cb;
  LPWSTR lpReserved;
  LPWSTR lpDesktop;
  LPWSTR lpTitle;
  DWORD dwX;
  DWORD dwY;
  DWORD dwXSize;
  DWORD dwYSize;
  DWORD dwXCountChars;
  DWORD dwYCountChars;
  DWORD dwFillAttribute;
  DWORD dwFlags;
  WORD wShowWindow;
  WORD cbReserved2;
  LPBYTE lpReserved2;
  HANDLE hStdInput;
  HANDLE hStdOutput;
  HANDLE hStdError;
};
using LPSTARTUPINFOW = STARTUPINFOW*;

struct PROCESS_INFORMATION {
  HANDLE hProcess;
  HANDLE hThread;
  DWORD dwProcessId;
  DWORD dwThreadId;
};
using LPPROCESS_INFORMATION = PROCESS_INFORMATION*;

struct PROCESSENTRY32W {
  DWORD dwSize;
  DWORD cntUsage;
  DWORD th32ProcessID;
  ULONG_PTR th32DefaultHeapID;
  DWORD th32ModuleID;
  DWORD cntThreads;
  DWORD th32ParentProcessID;
  LONG pcPriClassBase;
  DWORD dwFlags;
  WCHAR szExeFile[MAX_PATH];
};
using LPPROCESSENTRY32W = PROCESSENTRY32W*;

// The environment block, when given, is wide (CREATE_UNICODE_ENVIRONMENT) or
// narrow UTF-8. hThread names the same process (its main thread has the
// process id as thread id). Handle inheritance and window flags do not apply.
BOOL CreateProcessW(LPCWSTR lpApplicationName, LPWSTR lpCommandLine, LPSECURITY_ATTRIBUTES lpProcessAttributes,
                    LPSECURITY_ATTRIBUTES lpThreadAttributes, BOOL bInheritHandles, DWORD dwCreationFlags,
                    LPVOID lpEnvironment, LPCWSTR lpCurrentDirectory, LPSTARTUPINFOW lpStartupInfo,
                    LPPROCESS_INFORMATION lpProcessInformation);
// Fails with ERROR_INVALID_PARAMETER when no such process runs.
HANDLE OpenProcess(DWORD dwDesiredAccess, BOOL bInheritHandle, DWORD dwProcessId);
BOOL TerminateProcess(HANDLE hProcess, UINT uExitCode);
// STILL_ACTIVE while the process runs.
BOOL GetExitCodeProcess(HANDLE hProcess, LPDWORD lpExitCode);
DWORD GetProcessId(HANDLE Process);
DWORD GetCurrentProcessId();
DWORD GetCurrentThreadId();
[[noreturn]] void ExitProcess(UINT uExitCode);

// This process's command line in Windows form: argv re-quoted by the rules
// CommandLineToArgvW reverses. The text lives as long as the process.
LPWSTR GetCommandLineW();
// Windows splitting: the first word ends at the first blank unless it is
// quoted (no escapes in it; a line starting with a blank gives an empty first
// word); later words follow the backslash and quote rules. An empty line gives
// the program's own path. Free the result with LocalFree.
LPWSTR* CommandLineToArgvW(LPCWSTR lpCmdLine, int* pNumArgs);
HLOCAL LocalFree(HLOCAL hMem);

// Processes that have ended (zombies) are not listed. szExeFile is the file
// name of the executable.
HANDLE CreateToolhelp32Snapshot(DWORD dwFlags, DWORD th32ProcessID);
BOOL Process32FirstW(HANDLE hSnapshot, LPPROCESSENTRY32W lppe);
BOOL Process32NextW(HANDLE hSnapshot, LPPROCESSENTRY32W lppe);

// The executable's full path; hModule must be null (the main module).
DWORD GetModuleFileNameExW(HANDLE hProcess, HMODULE hModule, LPWSTR lpFilename, DWORD nSize);
BOOL EnumProcesses(DWORD* lpidProcess, DWORD cb, LPDWORD lpcbNeeded);

// Windows always reports 6.1 here, so that the "Vista or later" paths are taken.
struct OSVERSIONINFOW {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  WCHAR szCSDVersion[128];
};
using LPOSVERSIONINFOW = OSVERSIONINFOW*;
BOOL GetVersionExW(LPOSVERSIONINFOW lpVersionInformation);
// The administrator here is the effective user root.
BOOL IsUserAnAdmin();

namespace platform {

// Windows quoting of one argument, so that CommandLineToArgvW gives it back;
// quotes are added when needed, or always.
std::u16string QuoteArgument(std::u16string_view arg, bool always = false);
std::vector<std::u16string> SplitCommandLine(std::u16string_view line);

// One form for comparing program paths the suite builds with those the system
// reports: file-system separators, lower case, and no final ".exe" (a program
// named "X.exe" by the suite may be the file "X" here).
std::u16string ComparableProgramPath(std::u16string_view path);
// The id of a running process whose program is `path` (compared in the form
// above), 0 when none runs: the one found last time while it still runs, else
// the lowest. One look at each process's program link, without opening it:
// cheap enough for the suite's once-a-second checks.
DWORD FindProcessByProgram(std::u16string_view path);
// The start time (clock ticks since boot) of a process that runs and has not
// ended (a zombie has), 0 otherwise. With the id it names one process: an id
// the system hands out again comes with another start time.
unsigned long long RunningProcessStartTime(DWORD pid);
// The program file of a running process, for a log line; empty when unknown.
std::u16string ProcessProgramPath(DWORD pid);

}  // namespace platform
