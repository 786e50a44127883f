/*
 * Maps handle values to reference-counted kernel objects and puts threads to sleep until those
 * objects are signalled. A handle call resolves its value through the table to a counted
 * reference, and a wait then works on the objects alone, so closing a handle does not disturb a
 * wait under way. Two locks split the work: the table's mutex guards the handle map, and the
 * process-wide WaitLock guards signal state and waiter lists. A waiting thread tests its set,
 * registers with each object and sleeps, and NotifyWaiters makes it test again.
 */
#include "platform/KernelObject.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <optional>
#include <unordered_map>

namespace platform {

// One per WaitForObjects call, living on the waiting thread's stack; objects hold its bare
// address, so it must leave their lists before that call returns.
struct Waiter {
  std::condition_variable cv;
};

namespace {

using Clock = std::chrono::steady_clock;

// Handle values start above the small numbers and the pseudo handles (-1, -2)
// never come up; values are not reused within a run.
constexpr std::uintptr_t kFirstHandle = 0x10;
// Successive handles are 0x10, 0x14, 0x18.
constexpr std::uintptr_t kHandleStep = 4;

class HandleTable {
 public:
  static HandleTable& Get() {
    // Leaked on purpose: threads may still close handles while statics are destroyed.
    static HandleTable* table = new HandleTable;
    return *table;
  }

  // The table takes a reference of its own, and the caller keeps the one it had.
  HANDLE Insert(KernelObject* object) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const std::uintptr_t value = m_next;
    m_next += kHandleStep;
    object->AddRef();
    m_objects.emplace(value, object);
    return reinterpret_cast<HANDLE>(value);
  }

  KernelRef<KernelObject> Lookup(HANDLE handle) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_objects.find(reinterpret_cast<std::uintptr_t>(handle));
    if (it == m_objects.end()) return {};
    // The reference is taken while m_mutex is held; otherwise a CloseHandle on another thread
    // could destroy the object between the find and the count.
    return KernelRef<KernelObject>(it->second);
  }

  // The table's reference, now the caller's; null when no such handle.
  KernelObject* Remove(HANDLE handle) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_objects.find(reinterpret_cast<std::uintptr_t>(handle));
    if (it == m_objects.end()) return nullptr;
    KernelObject* object = it->second;
    m_objects.erase(it);
    return object;
  }

 private:
  std::mutex m_mutex;
  std::uintptr_t m_next = kFirstHandle;                         // guarded by m_mutex
  std::unordered_map<std::uintptr_t, KernelObject*> m_objects;  // guarded by m_mutex
};


// One pass over the set with WaitLock() held; nullopt when the wait is not satisfied.
std::optional<DWORD> TryWaitLocked(std::span<KernelObject* const> objects, bool waitAll) {
  using R = KernelObject::AcquireResult;
  if (!waitAll) {
    // The lowest index wins and nothing after it is touched: with objects 1 and 2 both signalled,
    // the result is WAIT_OBJECT_0 + 1 and object 2 stays signalled.
    for (std::size_t i = 0; i < objects.size(); ++i) {
      const R r = objects[i]->TryAcquireLocked();
      if (r == R::kAcquired) return WAIT_OBJECT_0 + static_cast<DWORD>(i);
      if (r == R::kAbandoned) return WAIT_ABANDONED_0 + static_cast<DWORD>(i);
    }
    return std::nullopt;
  }
  std::optional<DWORD> firstAbandoned;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    const R r = objects[i]->TryAcquireLocked();
    if (r == R::kNotSignalled) {
      // All or nothing: if object 2 is not signalled, 1 and then 0 are given back. WaitLock is
      // held throughout, so no other waiter sees the set half taken.
      for (std::size_t j = i; j-- > 0;) objects[j]->UndoAcquireLocked();
      return std::nullopt;
    }
    // An abandoned object still counts as acquired, so the pass goes on; the lowest such index is
    // reported if the whole set succeeds.
    if (r == R::kAbandoned && !firstAbandoned) firstAbandoned = WAIT_ABANDONED_0 + static_cast<DWORD>(i);
  }
  return firstAbandoned.value_or(WAIT_OBJECT_0);
}

}  // namespace

KernelObject::~KernelObject() = default;

// A single lock for all objects lets a wait-all test and take several of them as one step.
std::mutex& KernelObject::WaitLock() {
  static std::mutex* lock = new std::mutex;  // leaked: see HandleTable
  return *lock;
}

// For callers not holding WaitLock; the mutex is not recursive, so a caller that holds it must use
// NotifyWaitersLocked.
void KernelObject::NotifyWaiters() {
  std::lock_guard<std::mutex> lock(WaitLock());
  NotifyWaitersLocked();
}

void KernelObject::NotifyWaitersLocked() {
  // One thread sleeps on each Waiter, so notify_one is enough. Every waiter wakes and tests again,
  // and those that find the object already taken go back to sleep.
  for (Waiter* w : m_waiters) w->cv.notify_one();
}

HANDLE InsertHandle(KernelObject* object) {
  if (!object) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return HandleTable::Get().Insert(object);
}

KernelRef<KernelObject> LookupHandle(HANDLE handle) {
  KernelRef<KernelObject> object = HandleTable::Get().Lookup(handle);
  if (!object) SetLastError(ERROR_INVALID_HANDLE);
  return object;
}

// The caller keeps the objects alive for the whole call and must not hold WaitLock.
DWORD WaitForObjects(std::span<KernelObject* const> objects, bool waitAll, DWORD timeoutMs) {
  if (objects.empty() || objects.size() > MAXIMUM_WAIT_OBJECTS) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  DWORD poll = 0;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    KernelObject* o = objects[i];
    if (!o || !o->IsWaitable()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
    }
    // A wait-all cannot take one object twice. Objects are compared, not handles, so two handles
    // to the same object are refused too; a wait-any accepts duplicates.
    if (waitAll && std::find(objects.begin(), objects.begin() + static_cast<std::ptrdiff_t>(i), o) !=
                       objects.begin() + static_cast<std::ptrdiff_t>(i)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return WAIT_FAILED;
    }
    const DWORD p = o->PollIntervalMs();
    // The shortest nonzero interval wins: 0, 50 and 20 give 20. Zero for all means sleeping until
    // notified or timed out.
    if (p && (!poll || p < poll)) poll = p;
  }

  const bool infinite = timeoutMs == INFINITE;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(infinite ? 0 : timeoutMs);
  // The registration is undone by a destructor so that a thread cancelled
  // inside the wait (TerminateThread) leaves no dangling waiter behind.
  struct Registration {
    std::span<KernelObject* const> objects;
    Waiter waiter;
    bool registered = false;
    ~Registration() {
      // std::erase removes every match, which covers an object listed twice in a wait-any.
      if (registered)
        for (KernelObject* o : objects) std::erase(o->m_waiters, &waiter);
    }
  };
  std::unique_lock<std::mutex> lock(KernelObject::WaitLock());
  // Declared after the lock so that it is destroyed first: the waiter lists are then edited with
  // WaitLock still held.
  Registration reg{objects, {}, false};
  Waiter& waiter = reg.waiter;
  for (;;) {
    // Tested before the deadline, so a timeout of 0 still makes one attempt, and an object
    // signalled just as time runs out still counts.
    if (const std::optional<DWORD> result = TryWaitLocked(objects, waitAll)) {
      return *result;
    }
    const Clock::time_point now = Clock::now();
    if (!infinite && now >= deadline) {
      return WAIT_TIMEOUT;
    }
    // WaitLock stays held from the failed test until the condition variable releases it in the
    // wait, so a notification made under it cannot slip in between and be lost.
    if (!reg.registered) {
      for (KernelObject* o : objects) o->m_waiters.push_back(&waiter);
      reg.registered = true;
    }
    if (poll) {
      Clock::time_point wake = now + std::chrono::milliseconds(poll);
      // With 5 ms left and a 20 ms poll, the sleep is 5 ms.
      if (!infinite) wake = std::min(wake, deadline);
      waiter.cv.wait_until(lock, wake);
    } else if (infinite) {
      waiter.cv.wait(lock);
    } else {
      waiter.cv.wait_until(lock, deadline);
    }
  }
}

}  // namespace platform

using platform::KernelObject;
using platform::KernelRef;

namespace {
const HANDLE kCurrentProcessPseudo = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1));
const HANDLE kCurrentThreadPseudo = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-2));
}  // namespace

BOOL CloseHandle(HANDLE handle) {
  if (handle == kCurrentProcessPseudo || handle == kCurrentThreadPseudo)
    return TRUE;  // pseudo handles close as a no-op, as on Windows
  KernelObject* object = platform::HandleTable::Get().Remove(handle);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Called after Remove has let go of m_mutex, so an object destroyed here can close other handles
  // without deadlocking.
  object->Release();
  return TRUE;
}

// Works within this process only: the new value names the same object, which lives until both
// handles are closed.
BOOL DuplicateHandle(HANDLE sourceProcess, HANDLE source, HANDLE targetProcess, HANDLE* target, DWORD /*access*/,
                     BOOL /*inherit*/, DWORD options) {
  if (sourceProcess != kCurrentProcessPseudo || targetProcess != kCurrentProcessPseudo || !target) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  KernelRef<KernelObject> object = platform::LookupHandle(source);
  if (!object) return FALSE;
  *target = platform::InsertHandle(object.get());
  // The new handle is inserted first, and the local reference also spans the close, so the count
  // cannot reach zero in between.
  if (options & DUPLICATE_CLOSE_SOURCE) CloseHandle(source);
  return *target ? TRUE : FALSE;
}

HANDLE GetCurrentProcess() { return kCurrentProcessPseudo; }

DWORD WaitForSingleObject(HANDLE handle, DWORD timeoutMs) { return WaitForMultipleObjects(1, &handle, FALSE, timeoutMs); }

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD timeoutMs) {
  if (!handles || count == 0 || count > MAXIMUM_WAIT_OBJECTS) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  // The references keep every object alive through the wait even if another
  // thread closes its handle meanwhile.
  std::vector<KernelRef<KernelObject>> refs;
  // Kept in the order of the handles, so the index in the wait's result is also the index into the
  // caller's array.
  std::vector<KernelObject*> objects;
  refs.reserve(count);
  objects.reserve(count);
  for (DWORD i = 0; i < count; ++i) {
    refs.push_back(platform::LookupHandle(handles[i]));
    // One bad handle fails the call before any object has been acquired, and the references
    // gathered so far are dropped.
    if (!refs.back()) return WAIT_FAILED;
    objects.push_back(refs.back().get());
  }
  return platform::WaitForObjects(objects, waitAll != FALSE, timeoutMs);
}
