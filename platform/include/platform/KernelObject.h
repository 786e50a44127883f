#pragma once
// The HANDLE model. Every HANDLE the platform gives out (events, threads,
// processes, named mutexes, sections, ...) names an object derived from
// platform::KernelObject through one process-wide handle table:
//  - handle values are small multiples of 4, never reused in a run, so a stale
//    or forged handle fails with ERROR_INVALID_HANDLE instead of crashing;
//  - the table holds one reference per handle; CloseHandle drops it and the
//    object dies with its last reference (code holding a KernelRef keeps the
//    object alive after its handle is closed, e.g. a thread still running);
//  - WaitForSingleObject / WaitForMultipleObjects work on every waitable kind.
//
// Adding a waitable kind (in its own file):
//  1. Derive from KernelObject, return true from IsWaitable().
//  2. Implement TryAcquireLocked(): called on the waiting thread with
//     WaitLock() held; report whether the object is signalled for this thread
//     and take it if so (an auto-reset event clears itself, a mutex records its
//     owner). Return kAbandoned when a mutex's owner died holding it.
//  3. Implement UndoAcquireLocked() if TryAcquireLocked() changes state:
//     WaitForMultipleObjects(waitAll) calls it to give back what it took when a
//     later object of the set is not signalled.
//  4. When the object may have become signalled, call NotifyWaiters() (or
//     NotifyWaitersLocked() when already holding WaitLock()): waiting threads
//     re-run TryAcquireLocked().
//  5. State that changes outside this process (a robust process-shared mutex,
//     a child process) cannot always notify: return the re-check period from
//     PollIntervalMs() and waiters will re-run TryAcquireLocked() that often.
// State read by TryAcquireLocked() must be guarded by WaitLock() (or be
// atomic): that is what makes "wait for all" atomic and wake-ups never lost.
//
// Objects that are never handed out as handles (a message queue's wake-up
// event, say) can still be waited on with platform::WaitForObjects.

#include <atomic>
#include <mutex>
#include <span>
#include <utility>
#include <vector>

#include "platform/Error.h"
#include "platform/WinTypes.h"

#define STATUS_WAIT_0 ((DWORD)0x00000000L)
#define STATUS_ABANDONED_WAIT_0 ((DWORD)0x00000080L)
#define WAIT_OBJECT_0 (STATUS_WAIT_0 + 0)
#define WAIT_ABANDONED (STATUS_ABANDONED_WAIT_0 + 0)
#define WAIT_ABANDONED_0 (STATUS_ABANDONED_WAIT_0 + 0)
#define WAIT_FAILED ((DWORD)0xFFFFFFFF)
#define MAXIMUM_WAIT_OBJECTS 64

#define DUPLICATE_CLOSE_SOURCE 0x00000001
#define DUPLICATE_SAME_ACCESS 0x00000002

namespace platform {

class KernelObject;
struct Waiter;

struct AdoptRef {};

// Intrusive strong reference to a kernel object. A new object starts with one
// reference, which MakeKernelObject's result adopts.
template <typename T>
class KernelRef {
 public:
  KernelRef() = default;
  explicit KernelRef(T* p) : m_p(p) {
    if (m_p) m_p->AddRef();
  }
  // Takes over a reference the caller already owns.
  KernelRef(T* p, AdoptRef) : m_p(p) {}
  KernelRef(const KernelRef& o) : KernelRef(o.m_p) {}
  KernelRef(KernelRef&& o) noexcept : m_p(std::exchange(o.m_p, nullptr)) {}
  template <typename U>
  KernelRef(KernelRef<U> o) : m_p(o.Detach()) {}
  ~KernelRef() {
    if (m_p) m_p->Release();
  }
  KernelRef& operator=(KernelRef o) noexcept {
    std::swap(m_p, o.m_p);
    return *this;
  }

  T* get() const { return m_p; }
  T* operator->() const { return m_p; }
  T& operator*() const { return *m_p; }
  explicit operator bool() const { return m_p != nullptr; }
  // Gives up the reference without releasing it.
  T* Detach() { return std::exchange(m_p, nullptr); }

 private:
  T* m_p = nullptr;
};

template <typename T, typename... Args>
KernelRef<T> MakeKernelObject(Args&&... args) {
  return KernelRef<T>(new T(std::forward<Args>(args)...), AdoptRef{});
}

// Base of everything a HANDLE can name. Thread-safe reference counting; the
// destructor runs on whichever thread drops the last reference.
class KernelObject {
 public:
  enum class AcquireResult { kNotSignalled, kAcquired, kAbandoned };

  KernelObject(const KernelObject&) = delete;
  KernelObject& operator=(const KernelObject&) = delete;

  void AddRef() noexcept { m_refs.fetch_add(1, std::memory_order_relaxed); }
  void Release() noexcept {
    if (m_refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }

  virtual bool IsWaitable() const { return false; }
  // With WaitLock() held, on the waiting thread: take the object if signalled.
  virtual AcquireResult TryAcquireLocked() { return AcquireResult::kNotSignalled; }
  // With WaitLock() held: give back what a successful TryAcquireLocked() took.
  virtual void UndoAcquireLocked() {}
  // 0: the object notifies every change itself; otherwise re-check period.
  virtual DWORD PollIntervalMs() const { return 0; }

  // The one lock under which waitable state changes and waits check it.
  static std::mutex& WaitLock();

  // Wakes every thread waiting on this object to re-check it.
  void NotifyWaiters();
  void NotifyWaitersLocked();

 protected:
  KernelObject() = default;
  virtual ~KernelObject();

 private:
  friend DWORD WaitForObjects(std::span<KernelObject* const>, bool, DWORD);

  std::atomic<long> m_refs{1};
  std::vector<Waiter*> m_waiters;  // guarded by WaitLock()
};

// Puts the object in the handle table (taking a reference of its own) and
// returns the new handle; null with ERROR_NOT_ENOUGH_MEMORY on failure.
HANDLE InsertHandle(KernelObject* object);
// The object a handle names, or empty with ERROR_INVALID_HANDLE.
KernelRef<KernelObject> LookupHandle(HANDLE handle);
// As LookupHandle, but empty with ERROR_INVALID_HANDLE when the object is not a T.
template <typename T>
KernelRef<T> LookupHandleAs(HANDLE handle) {
  KernelRef<KernelObject> object = LookupHandle(handle);
  T* typed = dynamic_cast<T*>(object.get());
  if (!typed) {
    SetLastError(ERROR_INVALID_HANDLE);
    return {};
  }
  return KernelRef<T>(typed);
}

// Waits on objects directly (the core of WaitForMultipleObjects); same results.
DWORD WaitForObjects(std::span<KernelObject* const> objects, bool waitAll, DWORD timeoutMs);

}  // namespace platform

BOOL CloseHandle(HANDLE handle);
// Only within this process: both process handles must be GetCurrentProcess().
BOOL DuplicateHandle(HANDLE sourceProcess, HANDLE source, HANDLE targetProcess, HANDLE* target, DWORD access,
                     BOOL inherit, DWORD options);
// The pseudo handle of the calling process, (HANDLE)-1, as on Windows.
HANDLE GetCurrentProcess();

DWORD WaitForSingleObject(HANDLE handle, DWORD timeoutMs);
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD timeoutMs);
