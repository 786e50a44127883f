/*
 * Checks the Windows-style thread calls: creation, exit codes, suspension, ending from inside and
 * outside, priorities and the refusal of wrong handles. Thread bodies get a pointer to an object
 * on the test's stack, so a thread must have ended before that object goes out of scope. Events
 * and waits put the steps in order, and the test side waits with a limit so that a hang shows up
 * as a failure.
 */
#include "platform/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "platform/Sync.h"
#include "platform/Time.h"

namespace {

// Upper limit for things that should happen soon. A wait returns once its handle is signalled, so
// passing runs do not spend this time.
constexpr DWORD kBoundMs = 5000;

// An event and a thread handle, closed at scope end.
struct Fixture {
  // Manual-reset and initially unset: once set it stays set, even if the thread has not begun to
  // wait.
  HANDLE go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE thread = nullptr;
  ~Fixture() {
    // The body may still be blocked on go, so it is released before the wait. The event is closed
    // last because the thread uses it until it ends.
    SetEvent(go);
    if (thread) {
      WaitForSingleObject(thread, kBoundMs);
      CloseHandle(thread);
    }
    CloseHandle(go);
  }
};

DWORD WaitForGoThenReturn42(void* p) {
  WaitForSingleObject(static_cast<Fixture*>(p)->go, INFINITE);
  return 42;
}

TEST(Thread, ExitCodeIsStillActiveUntilTheBodyReturns) {
  Fixture f;
  DWORD id = 0;
  f.thread = CreateThread(nullptr, 0, &WaitForGoThenReturn42, &f, 0, &id);
  ASSERT_NE(f.thread, nullptr);
  EXPECT_NE(id, 0u);
  EXPECT_EQ(GetThreadId(f.thread), id);
  DWORD code = 0;
  // The body is held at go, so this cannot race with its return.
  ASSERT_TRUE(GetExitCodeThread(f.thread, &code));
  EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));
  EXPECT_EQ(WaitForSingleObject(f.thread, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  SetEvent(f.go);
  EXPECT_EQ(WaitForSingleObject(f.thread, kBoundMs), WAIT_OBJECT_0);
  ASSERT_TRUE(GetExitCodeThread(f.thread, &code));
  EXPECT_EQ(code, 42u);
  EXPECT_EQ(WaitForSingleObject(f.thread, 0), WAIT_OBJECT_0);  // stays signalled
}

unsigned ReportOwnId(void* p) {
  *static_cast<DWORD*>(p) = GetCurrentThreadId();
  return 7;
}

TEST(Thread, BeginThreadExReportsIdAndExitCode) {
  DWORD seenInside = 0;
  unsigned id = 0;
  // _beginthreadex returns the handle as an integer, hence the cast.
  const auto h = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, &ReportOwnId, &seenInside, 0, &id));
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(WaitForSingleObject(h, kBoundMs), WAIT_OBJECT_0);
  // Read only after the wait, when the thread can no longer be writing to seenInside.
  EXPECT_EQ(seenInside, id);
  DWORD code = 0;
  GetExitCodeThread(h, &code);
  EXPECT_EQ(code, 7u);
  CloseHandle(h);
}

DWORD SetFlag(void* p) {
  static_cast<std::atomic<bool>*>(p)->store(true);
  return 0;
}

TEST(Thread, SuspendedThreadRunsOnlyAfterResume) {
  std::atomic<bool> ran{false};
  HANDLE h = CreateThread(nullptr, 0, &SetFlag, &ran, CREATE_SUSPENDED, nullptr);
  ASSERT_NE(h, nullptr);
  // Gives a thread that was wrongly started time to run and set the flag.
  EXPECT_EQ(WaitForSingleObject(h, 20), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_FALSE(ran);
  // The result is the suspend count before the call: 1 here, and 0 below once the thread has
  // finished.
  EXPECT_EQ(ResumeThread(h), 1u);
  EXPECT_EQ(WaitForSingleObject(h, kBoundMs), WAIT_OBJECT_0);
  EXPECT_TRUE(ran);
  EXPECT_EQ(ResumeThread(h), 0u);
  CloseHandle(h);
}

// Proves that the thread's stack was unwound, since only its destructor sets the flag.
struct SetOnDestroy {
  std::atomic<bool>* flag;
  ~SetOnDestroy() { *flag = true; }
};

// Shared by a test and the thread it stops. ready says that the body holds guarded; never stays
// unset until the thread is gone, so waiting on it cannot end normally.
struct StopCase {
  std::atomic<bool> destroyed{false};
  std::mutex guarded;
  HANDLE never = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ~StopCase() {
    CloseHandle(never);
    CloseHandle(ready);
  }
};

DWORD ExitFromInside(void* p) {
  auto* c = static_cast<StopCase*>(p);
  SetOnDestroy onExit{&c->destroyed};
  // Does not come back, so no return statement follows.
  ExitThread(9);
}

DWORD BlockInWait(void* p) {
  auto* c = static_cast<StopCase*>(p);
  SetOnDestroy onExit{&c->destroyed};
  // Taken before ready is set, so the test is sure to stop a thread that holds the lock.
  std::lock_guard<std::mutex> lock(c->guarded);
  SetEvent(c->ready);
  WaitForSingleObject(c->never, INFINITE);
  return 1;
}

DWORD BlockInSleep(void* p) {
  auto* c = static_cast<StopCase*>(p);
  SetOnDestroy onExit{&c->destroyed};
  std::lock_guard<std::mutex> lock(c->guarded);
  SetEvent(c->ready);
  // The loop has no exit of its own; the thread has to be stopped while it sleeps or between
  // sleeps.
  for (;;) Sleep(1);
}

TEST(Thread, ExitThreadUnwindsAndKeepsItsCode) {
  StopCase c;
  HANDLE h = CreateThread(nullptr, 0, &ExitFromInside, &c, 0, nullptr);
  ASSERT_EQ(WaitForSingleObject(h, kBoundMs), WAIT_OBJECT_0);
  DWORD code = 0;
  GetExitCodeThread(h, &code);
  EXPECT_EQ(code, 9u);
  EXPECT_TRUE(c.destroyed);
  CloseHandle(h);
}

TEST(Thread, TerminateStopsABlockedThreadAndReleasesItsGuardedLocks) {
  for (LPTHREAD_START_ROUTINE body : {&BlockInWait, &BlockInSleep}) {
    StopCase c;
    HANDLE h = CreateThread(nullptr, 0, body, &c, 0, nullptr);
    ASSERT_EQ(WaitForSingleObject(c.ready, kBoundMs), WAIT_OBJECT_0);
    EXPECT_TRUE(TerminateThread(h, 0xDEAD));
    ASSERT_EQ(WaitForSingleObject(h, kBoundMs), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeThread(h, &code);
    EXPECT_EQ(code, 0xDEADu);
    EXPECT_TRUE(c.destroyed);
    EXPECT_TRUE(c.guarded.try_lock());  // the lock_guard was unwound
    // Needed before c is destroyed, as a mutex must not be destroyed while locked.
    c.guarded.unlock();
    EXPECT_TRUE(TerminateThread(h, 1));  // already gone: nothing changes
    GetExitCodeThread(h, &code);
    EXPECT_EQ(code, 0xDEADu);
    // The stopped waiter left nothing behind on the event it waited on.
    EXPECT_TRUE(SetEvent(c.never));
    CloseHandle(h);
  }
}

TEST(Thread, PrioritiesAreAcceptedAndReported) {
  EXPECT_TRUE(SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL));
  EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_TIME_CRITICAL);
  // Puts the test's own thread back to normal for whatever runs on it next.
  EXPECT_TRUE(SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_NORMAL));
  EXPECT_FALSE(SetThreadPriority(GetCurrentThread(), 99));
  Fixture f;
  f.thread = CreateThread(nullptr, 0, &WaitForGoThenReturn42, &f, 0, nullptr);
  EXPECT_TRUE(SetThreadPriority(f.thread, THREAD_PRIORITY_HIGHEST));
  EXPECT_EQ(GetThreadPriority(f.thread), THREAD_PRIORITY_HIGHEST);
}

TEST(Thread, CallsOnWrongHandlesFail) {
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  DWORD code = 0;
  SetLastError(0);
  EXPECT_FALSE(GetExitCodeThread(event, &code));  // not a thread
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(TerminateThread(event, 0));
  // Failure is -1, because 0 is a valid suspend count.
  EXPECT_EQ(ResumeThread(nullptr), static_cast<DWORD>(-1));
  EXPECT_EQ(CreateThread(nullptr, 0, nullptr, nullptr, 0, nullptr), nullptr);
  CloseHandle(event);
}

}  // namespace
