/*
 * Win32 locks, atomic integers and events on top of pthreads and the GCC atomic built-ins.
 * Critical sections and Interlocked calls act directly on memory the caller owns, while an event
 * is a kernel object reached through a handle. An event's flag is read and changed under WaitLock;
 * setting it wakes the waiters, and TryAcquireLocked decides whether a waiter gets through.
 */
#include "platform/Sync.h"

#include <atomic>
#include <cerrno>

#include "platform/Error.h"

// The Interlocked family works on plain (volatile) integers the caller owns;
// the GCC atomic built-ins are the one way to treat them atomically.

void InitializeCriticalSection(LPCRITICAL_SECTION cs) {
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  // Win32 lets the owning thread enter again, where a default mutex could deadlock. Each enter
  // then needs its own leave.
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(&cs->mutex, &attr);
  pthread_mutexattr_destroy(&attr);
  cs->initialized = true;
}

BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION cs, DWORD /*spinCount*/) {
  InitializeCriticalSection(cs);
  return TRUE;
}

void DeleteCriticalSection(LPCRITICAL_SECTION cs) {
  // The flag makes a second delete do nothing; destroying a pthread mutex twice is undefined.
  if (!cs->initialized) return;
  pthread_mutex_destroy(&cs->mutex);
  cs->initialized = false;
}

void EnterCriticalSection(LPCRITICAL_SECTION cs) { pthread_mutex_lock(&cs->mutex); }

BOOL TryEnterCriticalSection(LPCRITICAL_SECTION cs) { return pthread_mutex_trylock(&cs->mutex) == 0 ? TRUE : FALSE; }

void LeaveCriticalSection(LPCRITICAL_SECTION cs) { pthread_mutex_unlock(&cs->mutex); }

// Returns the new value, unlike InterlockedExchangeAdd, which returns the old one: from 5, this
// gives 6, while adding 1 there gives 5.
LONG InterlockedIncrement(LONG volatile* target) { return __atomic_add_fetch(target, 1, __ATOMIC_SEQ_CST); }

LONG InterlockedDecrement(LONG volatile* target) { return __atomic_sub_fetch(target, 1, __ATOMIC_SEQ_CST); }

LONG InterlockedExchange(LONG volatile* target, LONG value) {
  return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}

LONG InterlockedExchangeAdd(LONG volatile* target, LONG value) {
  return __atomic_fetch_add(target, value, __ATOMIC_SEQ_CST);
}

LONG InterlockedCompareExchange(LONG volatile* target, LONG exchange, LONG comparand) {
  // A failed compare writes the current value into comparand; a successful one leaves it equal to
  // the old value. With target 7, comparand 5 and exchange 9, the target stays 7 and 7 is
  // returned.
  __atomic_compare_exchange_n(target, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
  return comparand;  // holds the old value whether or not the exchange happened
}

LONGLONG InterlockedIncrement64(LONGLONG volatile* target) { return __atomic_add_fetch(target, 1, __ATOMIC_SEQ_CST); }

LONGLONG InterlockedDecrement64(LONGLONG volatile* target) { return __atomic_sub_fetch(target, 1, __ATOMIC_SEQ_CST); }

LONGLONG InterlockedExchange64(LONGLONG volatile* target, LONGLONG value) {
  return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}

LONGLONG InterlockedCompareExchange64(LONGLONG volatile* target, LONGLONG exchange, LONGLONG comparand) {
  __atomic_compare_exchange_n(target, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
  return comparand;
}

PVOID InterlockedExchangePointer(PVOID volatile* target, PVOID value) {
  return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}

PVOID InterlockedCompareExchangePointer(PVOID volatile* target, PVOID exchange, PVOID comparand) {
  __atomic_compare_exchange_n(target, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
  return comparand;
}

namespace platform {

void Event::Set() {
  std::lock_guard<std::mutex> lock(WaitLock());
  m_signalled = true;
  NotifyWaitersLocked();
}

void Event::Reset() {
  std::lock_guard<std::mutex> lock(WaitLock());
  m_signalled = false;
}

bool Event::IsSet() const {
  std::lock_guard<std::mutex> lock(WaitLock());
  return m_signalled;
}

// Takes no lock itself: the caller must already hold WaitLock. An auto-reset event is cleared by
// the acquire, so one Set lets one waiter through; a manual-reset event stays set until Reset.
KernelObject::AcquireResult Event::TryAcquireLocked() {
  if (!m_signalled) return AcquireResult::kNotSignalled;
  if (!m_manualReset) m_signalled = false;
  return AcquireResult::kAcquired;
}

// Gives back the signal that TryAcquireLocked consumed. A manual-reset event lost nothing, so
// there is nothing to restore.
void Event::UndoAcquireLocked() {
  if (!m_manualReset) m_signalled = true;
}

}  // namespace platform

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES /*attributes*/, BOOL manualReset, BOOL initialState, LPCWSTR name) {
  // Named events are refused; a null or empty name makes an unnamed one.
  if (name && name[0]) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  auto event = platform::MakeKernelObject<platform::Event>(manualReset != FALSE, initialState != FALSE);
  HANDLE handle = platform::InsertHandle(event.get());
  if (handle) SetLastError(ERROR_SUCCESS);  // callers test for ERROR_ALREADY_EXISTS after a create
  return handle;
}

BOOL SetEvent(HANDLE handle) {
  const auto event = platform::LookupHandleAs<platform::Event>(handle);
  if (!event) return FALSE;
  event->Set();
  return TRUE;
}

BOOL ResetEvent(HANDLE handle) {
  const auto event = platform::LookupHandleAs<platform::Event>(handle);
  if (!event) return FALSE;
  event->Reset();
  return TRUE;
}
