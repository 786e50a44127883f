#pragma once
// Crash handling. SetUnhandledExceptionFilter installs a handler of the fatal
// signals (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT) that runs on its own
// stack and calls the filter with the crash in Windows form. After the filter,
// EXCEPTION_EXECUTE_HANDLER ends the process with the exception code; anything
// else lets the signal's default action follow (core dump, exit by signal).
// When the core size limit is not 0 (`ulimit -c`), the default action follows
// either way, so the crash leaves its core.
//
// The "minidump" is a text file of our own: signal and exception code, faulting
// and instruction address, registers, the call stack with module, symbol and
// offset per frame, and the raw words at rsp (code addresses named). A call
// through a bad pointer (rip 0, a cleared vtable) has no frame to unwind from:
// its walk starts with the bad address and goes on from the return address at
// rsp, the caller. Writing it and walking the stack are async-signal-safe (no
// allocation, no locks beyond the loader's); symbols of a program are found
// when it is linked with its symbols exported (ENABLE_EXPORTS).

#include "platform/WinTypes.h"

#define EXCEPTION_ACCESS_VIOLATION 0xC0000005u
#define EXCEPTION_ILLEGAL_INSTRUCTION 0xC000001Du
#define EXCEPTION_INT_DIVIDE_BY_ZERO 0xC0000094u
#define EXCEPTION_BREAKPOINT 0x80000003u
// What abort() raises, reported like the C runtime's abort exit code.
#define EXCEPTION_ABORT 0x40000015u

#define EXCEPTION_EXECUTE_HANDLER 1
#define EXCEPTION_CONTINUE_SEARCH 0
#define EXCEPTION_CONTINUE_EXECUTION (-1)

#define EXCEPTION_MAXIMUM_PARAMETERS 15

struct EXCEPTION_RECORD {
  DWORD ExceptionCode;
  DWORD ExceptionFlags;
  EXCEPTION_RECORD* ExceptionRecord;
  PVOID ExceptionAddress;  // the faulting instruction
  DWORD NumberParameters;
  // For an access violation: [0] 0 read / 1 write (unknown here, 0), [1] the address.
  ULONG_PTR ExceptionInformation[EXCEPTION_MAXIMUM_PARAMETERS];
};
using PEXCEPTION_RECORD = EXCEPTION_RECORD*;

// The general registers at the fault (x86-64 names).
struct CONTEXT {
  DWORD64 Rax, Rbx, Rcx, Rdx, Rsi, Rdi, Rbp, Rsp;
  DWORD64 R8, R9, R10, R11, R12, R13, R14, R15;
  DWORD64 Rip, EFlags;
  int Signal;  // the Linux signal behind the exception
};
using PCONTEXT = CONTEXT*;

struct EXCEPTION_POINTERS {
  PEXCEPTION_RECORD ExceptionRecord;
  PCONTEXT ContextRecord;
};
using PEXCEPTION_POINTERS = EXCEPTION_POINTERS*;
using LPEXCEPTION_POINTERS = EXCEPTION_POINTERS*;

using LPTOP_LEVEL_EXCEPTION_FILTER = LONG (*)(EXCEPTION_POINTERS* ExceptionInfo);
using PTOP_LEVEL_EXCEPTION_FILTER = LPTOP_LEVEL_EXCEPTION_FILTER;

// Returns the filter installed before. A null filter removes the handler.
LPTOP_LEVEL_EXCEPTION_FILTER SetUnhandledExceptionFilter(LPTOP_LEVEL_EXCEPTION_FILTER lpTopLevelExceptionFilter);

enum MINIDUMP_TYPE {
  MiniDumpNormal = 0x0,
  MiniDumpWithDataSegs = 0x1,
  MiniDumpWithFullMemory = 0x2,
};

struct MINIDUMP_EXCEPTION_INFORMATION {
  DWORD ThreadId;
  PEXCEPTION_POINTERS ExceptionPointers;
  BOOL ClientPointers;
};
using PMINIDUMP_EXCEPTION_INFORMATION = MINIDUMP_EXCEPTION_INFORMATION*;

// Writes the dump of this process to a file handle from CreateFileW. Only the
// own process can be dumped; the dump type is ignored (the format is one).
// Without exception information the stack is that of the calling thread.
BOOL MiniDumpWriteDump(HANDLE hProcess, DWORD ProcessId, HANDLE hFile, MINIDUMP_TYPE DumpType,
                       PMINIDUMP_EXCEPTION_INFORMATION ExceptionParam, PVOID UserStreamParam, PVOID CallbackParam);

namespace platform {

// Receives one line of the call stack (zero-terminated, no newline).
using CrashLineSink = void (*)(const char* line, void* context);

// Hands the call stack of the crash (or of the caller when null), one line per
// frame, to the sink. Async-signal-safe.
void WalkCrashStack(const EXCEPTION_POINTERS* crash, CrashLineSink sink, void* context);

// Writes the dump into an open descriptor. Async-signal-safe.
bool WriteCrashDump(int fd, const EXCEPTION_POINTERS* crash);

}  // namespace platform
