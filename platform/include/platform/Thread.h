#pragma once
// Threads as kernel objects: the handle is signalled when the thread ends, and
// GetExitCodeThread reads STILL_ACTIVE until then. Threads run detached; their
// handles (and any KernelRef) keep the object, never the thread, alive.
//
// TerminateThread is the last resort and cannot be what Windows does (kill the
// thread where it stands): here it asks the thread to stop with a deferred
// pthread cancellation. The thread stops at its next cancellation point (a
// wait on a platform object, Sleep, a blocking read/write/poll/connect, ...),
// unwinding its stack, so C++ destructors run and every lock held in an RAII
// guard is released; the handle is signalled and carries the given exit code
// once it has stopped. Consequences for the code that runs on our threads:
//  - A thread busy in a loop without any cancellation point keeps running
//    (TerminateThread still returns TRUE; a wait on the handle tells).
//  - A `catch (...)` that does not rethrow swallows the unwind and aborts the
//    process; catch specific types, or rethrow.
//  - Locks taken without an RAII guard (EnterCriticalSection without a
//    matching Leave on unwind) stay held, as on Windows; platform code holds
//    its own locks only in guards and never blocks in a cancellation point
//    with a plain mutex held.
//  - Under AddressSanitizer, a platform call that blocks in a cancellation
//    point and has stack locals but no destructor to run (Sleep, say) is
//    marked no_sanitize_address, or the unwind trips over its stale redzones.
// Never use it for ordinary shutdown: signal the thread and wait.
//
// ExitThread / _endthreadex end the calling thread the same way (unwinding).
// An exception escaping a thread body ends the process, as an unhandled
// exception does on Windows. SuspendThread is not offered: a running POSIX
// thread cannot be suspended safely. CREATE_SUSPENDED and ResumeThread work.
// Priorities are recorded and reported back but not applied (raising them
// needs privileges the suite does not have here).

#include <cstdint>

#include "platform/KernelObject.h"
#include "platform/WinTypes.h"

#define STILL_ACTIVE 259u
#define CREATE_SUSPENDED 0x00000004u
#define STACK_SIZE_PARAM_IS_A_RESERVATION 0x00010000

#define THREAD_PRIORITY_IDLE (-15)
#define THREAD_PRIORITY_LOWEST (-2)
#define THREAD_PRIORITY_BELOW_NORMAL (-1)
#define THREAD_PRIORITY_NORMAL 0
#define THREAD_PRIORITY_ABOVE_NORMAL 1
#define THREAD_PRIORITY_HIGHEST 2
#define THREAD_PRIORITY_TIME_CRITICAL 15
#define THREAD_PRIORITY_ERROR_RETURN 0x7FFFFFFF

#ifndef WINAPI
#define WINAPI
#endif

using LPTHREAD_START_ROUTINE = DWORD (*)(LPVOID);
using PTHREAD_START_ROUTINE = LPTHREAD_START_ROUTINE;

HANDLE CreateThread(LPSECURITY_ATTRIBUTES attributes, SIZE_T stackSize, LPTHREAD_START_ROUTINE start,
                    LPVOID parameter, DWORD flags, LPDWORD threadId);
// The C runtime's form: returns the handle as a number, 0 on failure (errno set).
std::uintptr_t _beginthreadex(void* security, unsigned stackSize, unsigned (*start)(void*), void* arg,
                              unsigned flags, unsigned* threadId);
[[noreturn]] void _endthreadex(unsigned exitCode);
[[noreturn]] void ExitThread(DWORD exitCode);

// The calling thread's pseudo handle, (HANDLE)-2; accepted by the priority calls.
HANDLE GetCurrentThread();
BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode);
DWORD GetThreadId(HANDLE thread);
// Returns the previous suspend count (0: was running), or (DWORD)-1 on error.
DWORD ResumeThread(HANDLE thread);
BOOL SetThreadPriority(HANDLE thread, int priority);
int GetThreadPriority(HANDLE thread);
// See above: a request that takes effect at the thread's next cancellation point.
BOOL TerminateThread(HANDLE thread, DWORD exitCode);
