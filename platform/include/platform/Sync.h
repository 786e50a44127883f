#pragma once
// Locks, interlocked operations and events within one process.
//
// CRITICAL_SECTION is recursive like Windows'; Enter/Leave must pair on one
// thread. Interlocked* are sequentially consistent and return what Windows
// returns (the new value for Increment/Decrement, the old one otherwise).
// Events are kernel objects (see KernelObject.h): wait on them with
// WaitForSingleObject / WaitForMultipleObjects. A manual-reset event releases
// every waiter and stays set; an auto-reset event releases exactly one waiter
// and resets. Events are unnamed: CreateEventW with a name fails with
// ERROR_NOT_SUPPORTED (nothing here shares events between processes).

#include <pthread.h>

#include <string>

#include "platform/KernelObject.h"
#include "platform/WinTypes.h"

struct CRITICAL_SECTION {
  pthread_mutex_t mutex;
  bool initialized;
};
using LPCRITICAL_SECTION = CRITICAL_SECTION*;

void InitializeCriticalSection(LPCRITICAL_SECTION cs);
BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION cs, DWORD spinCount);
void DeleteCriticalSection(LPCRITICAL_SECTION cs);
void EnterCriticalSection(LPCRITICAL_SECTION cs);
BOOL TryEnterCriticalSection(LPCRITICAL_SECTION cs);
void LeaveCriticalSection(LPCRITICAL_SECTION cs);

LONG InterlockedIncrement(LONG volatile* target);
LONG InterlockedDecrement(LONG volatile* target);
LONG InterlockedExchange(LONG volatile* target, LONG value);
LONG InterlockedExchangeAdd(LONG volatile* target, LONG value);
LONG InterlockedCompareExchange(LONG volatile* target, LONG exchange, LONG comparand);
LONGLONG InterlockedIncrement64(LONGLONG volatile* target);
LONGLONG InterlockedDecrement64(LONGLONG volatile* target);
LONGLONG InterlockedExchange64(LONGLONG volatile* target, LONGLONG value);
LONGLONG InterlockedCompareExchange64(LONGLONG volatile* target, LONGLONG exchange, LONGLONG comparand);
PVOID InterlockedExchangePointer(PVOID volatile* target, PVOID value);
PVOID InterlockedCompareExchangePointer(PVOID volatile* target, PVOID exchange, PVOID comparand);

namespace platform {

// An event as a kernel object; usable directly by platform code that needs a
// waitable flag without a handle (e.g. a queue's wake-up).
class Event : public KernelObject {
 public:
  Event(bool manualReset, bool initialState) : m_manualReset(manualReset), m_signalled(initialState) {}

  void Set();
  void Reset();
  bool IsSet() const;

  bool IsWaitable() const override { return true; }
  AcquireResult TryAcquireLocked() override;
  void UndoAcquireLocked() override;

 private:
  const bool m_manualReset;
  bool m_signalled;  // guarded by WaitLock()
};

}  // namespace platform

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState, LPCWSTR name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);
