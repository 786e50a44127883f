/*
 * Exercises waits on kernel objects from outside: what each kind of event does to its waiters,
 * which index a wait on several objects returns, and which arguments are refused. Most cases make
 * events through Events, change them from the test or a second thread, and read the wait's return
 * code. A zero timeout serves as a probe, but on an auto-reset event the probe itself takes the
 * signal. The last cases derive their own kinds from KernelObject, whose TryAcquireLocked decides
 * whether a wait may succeed.
 */
#include "platform/KernelObject.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/Sync.h"

namespace {

using platform::KernelObject;

constexpr DWORD kBoundMs = 5000;  // generous bound for things that should happen at once

// Closes its handles at scope end so failing tests leak nothing.
struct Events {
  std::vector<HANDLE> handles;
  HANDLE Add(bool manual, bool set) {
    // The destructor closes each handle added here, so a test must not close one itself.
    handles.push_back(CreateEventW(nullptr, manual, set, nullptr));
    return handles.back();
  }
  ~Events() {
    for (HANDLE h : handles) CloseHandle(h);
  }
};

TEST(KernelObject, BadHandlesFailWithInvalidHandle) {
  // Created set, so a wait that still reached the closed event would succeed instead of failing.
  HANDLE closed = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  ASSERT_TRUE(CloseHandle(closed));
  const HANDLE bad[] = {nullptr, reinterpret_cast<HANDLE>(0x12345), closed, INVALID_HANDLE_VALUE};
  for (HANDLE h : bad) {
    SCOPED_TRACE(h);
    // Cleared each round, or the code left by the previous handle could satisfy the check below.
    SetLastError(0);
    EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(SetEvent(h));
  }
  SetLastError(0);
  EXPECT_FALSE(CloseHandle(closed));  // second close
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(KernelObject, WaitTimesOutOnUnsignalledObject) {
  Events ev;
  HANDLE h = ev.Add(true, false);
  EXPECT_EQ(WaitForSingleObject(h, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(WaitForSingleObject(h, 30), static_cast<DWORD>(WAIT_TIMEOUT));
  // Only a lower bound: a loaded machine may wake the thread much later.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
}

TEST(KernelObject, AutoResetEventReleasesOneWaiterPerSet) {
  Events ev;
  HANDLE h = ev.Add(false, false);
  std::atomic<int> released{0};
  auto waiter = [&] {
    if (WaitForSingleObject(h, INFINITE) == WAIT_OBJECT_0) ++released;
  };
  std::thread a(waiter), b(waiter);
  // No need to wait for the threads to start: an auto-reset event stays set until one wait takes
  // it.
  ASSERT_TRUE(SetEvent(h));
  for (int i = 0; i < 5000 && released < 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(released, 1);
  // The set was consumed by the waiter: the event is reset again.
  EXPECT_EQ(WaitForSingleObject(h, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  // Set again only after the first release was seen. Two sets with no wait between them count as
  // one, and the other thread would then wait forever in join.
  ASSERT_TRUE(SetEvent(h));
  a.join();
  b.join();
  EXPECT_EQ(released, 2);
}

TEST(KernelObject, ManualResetEventReleasesEveryWaiterAndStaysSet) {
  Events ev;
  HANDLE h = ev.Add(true, false);
  // Sized before the threads start, because each one keeps a reference to its element; growing the
  // vector could move them.
  std::vector<DWORD> results(3, 0);
  std::vector<std::thread> threads;
  for (auto& r : results) threads.emplace_back([&r, h] { r = WaitForSingleObject(h, kBoundMs); });
  SetEvent(h);
  for (auto& t : threads) t.join();
  for (DWORD r : results) EXPECT_EQ(r, WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_OBJECT_0);
  ResetEvent(h);
  EXPECT_EQ(WaitForSingleObject(h, 0), static_cast<DWORD>(WAIT_TIMEOUT));
}

TEST(KernelObject, WaitAnyReportsTheFirstSignalledIndex) {
  Events ev;
  HANDLE hs[3] = {ev.Add(true, false), ev.Add(true, true), ev.Add(true, true)};
  // Indexes 1 and 2 are both set and the lower one is reported. Being manual-reset, they stay set,
  // so index 0 wins below only by coming first.
  EXPECT_EQ(WaitForMultipleObjects(3, hs, FALSE, 0), WAIT_OBJECT_0 + 1);
  std::thread setter([&] { SetEvent(hs[0]); });
  setter.join();
  EXPECT_EQ(WaitForMultipleObjects(3, hs, FALSE, 0), WAIT_OBJECT_0);
}

TEST(KernelObject, WaitAllTakesNothingUntilEveryObjectIsSignalled) {
  Events ev;
  HANDLE hs[2] = {ev.Add(false, true), ev.Add(false, false)};
  EXPECT_EQ(WaitForMultipleObjects(2, hs, TRUE, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  // The auto-reset event was not consumed by the failed attempt.
  EXPECT_EQ(WaitForSingleObject(hs[0], 0), WAIT_OBJECT_0);
  // The probe above took the signal, so it is given back; the waiter then lacks only hs[1].
  SetEvent(hs[0]);

  DWORD result = 0;
  std::thread waiter([&] { result = WaitForMultipleObjects(2, hs, TRUE, kBoundMs); });
  SetEvent(hs[1]);
  waiter.join();
  EXPECT_EQ(result, WAIT_OBJECT_0);
  // Waits for any, not all: this times out only if neither event is still set.
  EXPECT_EQ(WaitForMultipleObjects(2, hs, FALSE, 0), static_cast<DWORD>(WAIT_TIMEOUT));  // both consumed
}

TEST(KernelObject, WaitRejectsBadArguments) {
  Events ev;
  HANDLE h = ev.Add(true, true);
  HANDLE twice[2] = {h, h};
  SetLastError(0);
  EXPECT_EQ(WaitForMultipleObjects(2, twice, TRUE, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(WaitForMultipleObjects(0, twice, FALSE, 0), WAIT_FAILED);
  std::vector<HANDLE> tooMany(MAXIMUM_WAIT_OBJECTS + 1, h);
  EXPECT_EQ(WaitForMultipleObjects(static_cast<DWORD>(tooMany.size()), tooMany.data(), FALSE, 0), WAIT_FAILED);
}

TEST(KernelObject, DuplicatedHandleOutlivesTheOriginal) {
  HANDLE original = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE copy = nullptr;
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), original, GetCurrentProcess(), &copy, 0, FALSE,
                              DUPLICATE_SAME_ACCESS));
  EXPECT_NE(copy, original);
  ASSERT_TRUE(CloseHandle(original));
  // The event was never set through the original, so the wait below proves the copy reaches a live
  // object.
  EXPECT_TRUE(SetEvent(copy));
  EXPECT_EQ(WaitForSingleObject(copy, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(CloseHandle(copy));
}

// A mutex-like kind written outside the platform, as other modules add theirs:
// its owner can "die" holding it, which the next wait reports as abandoned.
class TestMutex : public KernelObject {
 public:
  bool IsWaitable() const override { return true; }
  AcquireResult TryAcquireLocked() override {
    if (m_held) return AcquireResult::kNotSignalled;
    m_held = true;
    // Reading the flag also clears it, so one death is reported to one acquirer only; later ones
    // get a plain acquire.
    return std::exchange(m_ownerDied, false) ? AcquireResult::kAbandoned : AcquireResult::kAcquired;
  }
  void UndoAcquireLocked() override { m_held = false; }
  void OwnerDies() {
    // Both fields change under the wait lock and before the notification, so a woken waiter cannot
    // find the mutex free without also seeing that its owner died.
    std::lock_guard<std::mutex> lock(WaitLock());
    m_held = false;
    m_ownerDied = true;
    NotifyWaitersLocked();
  }

 private:
  bool m_held = true;  // born owned by a (pretend) other thread
  bool m_ownerDied = false;
};

TEST(KernelObject, NewKindsPlugIntoWaitsIncludingAbandonment) {
  Events ev;
  auto mutex = platform::MakeKernelObject<TestMutex>();
  HANDLE hs[2] = {ev.Add(true, false), platform::InsertHandle(mutex.get())};
  DWORD result = 0;
  std::thread waiter([&] { result = WaitForMultipleObjects(2, hs, FALSE, kBoundMs); });
  // May run before or after the waiter blocks; the state persists, so the result is the same.
  mutex->OwnerDies();
  waiter.join();
  // The abandoned codes carry the index too: the mutex is at 1 in hs.
  EXPECT_EQ(result, WAIT_ABANDONED_0 + 1);
  EXPECT_EQ(WaitForSingleObject(hs[1], 0), static_cast<DWORD>(WAIT_TIMEOUT));  // now held by the waiter
  EXPECT_TRUE(platform::LookupHandleAs<TestMutex>(hs[1]));
  EXPECT_FALSE(platform::LookupHandleAs<platform::Event>(hs[1]));
  CloseHandle(hs[1]);
}

// State changed by something that cannot notify (another process, say).
class PolledFlag : public KernelObject {
 public:
  // Atomic because the setter thread writes it without taking the wait lock.
  std::atomic<bool> flag{false};
  bool IsWaitable() const override { return true; }
  AcquireResult TryAcquireLocked() override {
    // Acquiring leaves the flag as it is, so the object stays signalled, like a manual-reset
    // event.
    return flag ? AcquireResult::kAcquired : AcquireResult::kNotSignalled;
  }
  DWORD PollIntervalMs() const override { return 2; }
};

TEST(KernelObject, PolledKindsAreRecheckedWithoutNotification) {
  auto polled = platform::MakeKernelObject<PolledFlag>();
  KernelObject* objects[] = {polled.get()};
  std::thread setter([&] { polled->flag = true; });
  // Nothing notifies this wait. If it blocks before the flag is set, only the recheck every 2 ms
  // can end it.
  EXPECT_EQ(platform::WaitForObjects(objects, false, INFINITE), WAIT_OBJECT_0);
  setter.join();
}

}  // namespace
