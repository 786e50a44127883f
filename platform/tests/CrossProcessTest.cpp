#include <gtest/gtest.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "PeerProcess.h"
#include "WindowTestSupport.h"
#include "platform/Error.h"
#include "platform/KernelObject.h"
#include "platform/NamedObject.h"
#include "platform/Window.h"

using testsupport::Handler;
using testsupport::MakeWindow;
using testsupport::PeerProcess;
using testsupport::PumpUntil;

namespace {

constexpr UINT kPing = WM_USER + 1;
constexpr UINT kCallBack = WM_USER + 2;
constexpr UINT kPostBack = WM_USER + 3;
constexpr UINT kQuietBack = WM_USER + 4;
constexpr UINT kFlood = WM_USER + 5;

bool FdReadable(int fd, int timeoutMs) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, timeoutMs) == 1;
}

std::u16string UniqueName(const char* what) {
  const std::string s = std::string(what) + "-" + std::to_string(getpid()) + "::x";
  return std::u16string(s.begin(), s.end());
}

class CrossProcessWindows : public ::testing::Test {
 protected:
  testsupport::PrivateRuntimeDir m_dir;
};

}  // namespace

TEST_F(CrossProcessWindows, SendPostAndNestedSendsBothWays) {
  PeerProcess peer("platform_msg_peer", {"window"});
  const std::string line = peer.ReadLine();
  ASSERT_FALSE(line.empty());
  HWND remote = UlongToHwnd(static_cast<DWORD>(std::stoul(line)));

  EXPECT_TRUE(IsWindow(remote));
  DWORD pid = 0;
  EXPECT_NE(GetWindowThreadProcessId(remote, &pid), 0u);
  EXPECT_EQ(pid, static_cast<DWORD>(peer.pid()));
  EXPECT_EQ(SendMessageW(remote, kPing, 41, 0), 42);

  DWORD senderSeen = 0;
  LPARAM peerSaw = 0;
  Handler h = [&](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
    if (m == kPing) return static_cast<LRESULT>(wp + 100);
    if (m == kPostBack) {
      senderSeen = platform::CurrentMessageSenderProcessId();
      peerSaw = lp;
      PostQuitMessage(0);
    }
    return DefWindowProcW(w, m, wp, lp);
  };
  HWND mine = MakeWindow(&h);
  // The peer sends back to us while we wait for its answer.
  EXPECT_EQ(SendMessageW(remote, kCallBack, 5, reinterpret_cast<LPARAM>(mine)), 210);

  ASSERT_TRUE(PostMessageW(remote, kPostBack, 0, reinterpret_cast<LPARAM>(mine)));
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  EXPECT_EQ(senderSeen, static_cast<DWORD>(peer.pid())) << "the receiver knows who posted";
  EXPECT_EQ(peerSaw, static_cast<LPARAM>(getpid()));

  EXPECT_TRUE(SetForegroundWindow(remote));
  EXPECT_EQ(peer.ReadLine(), "foreground");

  peer.Kill();
  EXPECT_FALSE(IsWindow(remote)) << "a dead process's window is no window";
  EXPECT_EQ(SendMessageW(remote, kPing, 1, 0), 0);
  EXPECT_FALSE(PostMessageW(remote, kPing, 1, 0));
  DestroyWindow(mine);
}

// Each side posts more than a socket holds to the other before taking any
// message: both wait for room, reading their own sockets meanwhile.
TEST_F(CrossProcessWindows, TwoProcessesFloodingEachOtherBothFinishInOrder) {
  constexpr long kCount = 5000;
  long taken = 0, outOfOrder = -1;
  DWORD sender = 0;
  Handler h = [&](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
    if (m != kFlood) return DefWindowProcW(w, m, wp, lp);
    if (wp != static_cast<WPARAM>(taken) && outOfOrder < 0) outOfOrder = taken;
    ++taken;
    sender = platform::CurrentMessageSenderProcessId();
    return 0;
  };
  HWND mine = MakeWindow(&h);
  PeerProcess peer("platform_msg_peer",
                   {"flood", std::to_string(kCount), std::to_string(HandleToUlong(mine))});
  const std::string line = peer.ReadLine();
  ASSERT_FALSE(line.empty());
  HWND remote = UlongToHwnd(static_cast<DWORD>(std::stoul(line)));
  long posted = 0;
  while (posted < kCount && PostMessageW(remote, kFlood, static_cast<WPARAM>(posted), 0)) ++posted;
  EXPECT_EQ(posted, kCount) << "error " << GetLastError();
  EXPECT_TRUE(PumpUntil([&] { return taken >= kCount; }));
  EXPECT_EQ(taken, kCount);
  EXPECT_EQ(outOfOrder, -1);
  EXPECT_EQ(sender, static_cast<DWORD>(peer.pid()));
  EXPECT_EQ(peer.ReadLine(), "in order");
  DestroyWindow(mine);
}

TEST_F(CrossProcessWindows, QuietPostsWaitForTheReceiversNextWakeUp) {
  PeerProcess peer("platform_msg_peer", {"window"});
  HWND remote = UlongToHwnd(static_cast<DWORD>(std::stoul(peer.ReadLine())));
  std::vector<int> events;  // kPostBack's numbers; -1 for the timer
  std::vector<DWORD> senders;
  Handler h = [&](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
    if (m == kPostBack) {
      events.push_back(static_cast<int>(wp));
      senders.push_back(platform::CurrentMessageSenderProcessId());
    } else if (m == WM_TIMER) {
      events.push_back(-1);
    }
    return DefWindowProcW(w, m, wp, lp);
  };
  HWND mine = MakeWindow(&h);
  SetTimer(mine, 7, 50, nullptr);
  platform::DispatchPendingMessages();
  const int fd = platform::MessageWakeFd();
  ASSERT_FALSE(FdReadable(fd, 0));

  ASSERT_TRUE(PostMessageW(remote, kQuietBack, 0, reinterpret_cast<LPARAM>(mine)));
  ASSERT_EQ(peer.ReadLine(), "quiet sent");  // the three posts wait on our side now
  EXPECT_TRUE(events.empty());
  // Nothing wakes us before our timer; that wake-up takes them first.
  while (std::find(events.begin(), events.end(), -1) == events.end()) {
    EXPECT_FALSE(FdReadable(fd, platform::MillisecondsToNextTimer())) << "a quiet post woke the thread";
    platform::DispatchPendingMessages();
  }
  EXPECT_EQ(events, (std::vector<int>{0, 1, 2, -1}));
  EXPECT_EQ(senders, std::vector<DWORD>(3, static_cast<DWORD>(peer.pid())));
  KillTimer(mine, 7);
  platform::DispatchPendingMessages();  // takes the wake-up left by taking several messages in one call
  ASSERT_FALSE(FdReadable(fd, 0));

  // A quiet post to ourselves does not wake us either.
  ASSERT_TRUE(platform::PostQuietMessage(mine, kPostBack, 5, 0));
  EXPECT_FALSE(FdReadable(fd, 0));
  ASSERT_TRUE(PostMessageW(mine, kPostBack, 6, 0));
  EXPECT_TRUE(FdReadable(fd, 0));
  platform::DispatchPendingMessages();
  EXPECT_EQ(events, (std::vector<int>{0, 1, 2, -1, 5, 6}));
  EXPECT_FALSE(platform::PostQuietMessage(nullptr, kPostBack, 0, 0));
  DestroyWindow(mine);
  peer.Kill();
  EXPECT_FALSE(platform::PostQuietMessage(remote, kPostBack, 0, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

// A thread whose own sockets are gone is reached through its process's listener.
TEST_F(CrossProcessWindows, ThreadWithoutASocketStillGetsMessages) {
  PeerProcess peer("platform_msg_peer", {"nosocket"});
  HWND remote = UlongToHwnd(static_cast<DWORD>(std::stoul(peer.ReadLine())));
  std::vector<WPARAM> back;
  std::vector<LPARAM> sawSender;
  Handler h = [&](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
    if (m == kPostBack) {
      back.push_back(wp);
      sawSender.push_back(lp);
    }
    return DefWindowProcW(w, m, wp, lp);
  };
  HWND mine = MakeWindow(&h);
  for (WPARAM i = 0; i < 50; ++i) ASSERT_TRUE(PostMessageW(remote, kPostBack, i, reinterpret_cast<LPARAM>(mine)));
  ASSERT_TRUE(PumpUntil([&] { return back.size() == 50; }));
  for (WPARAM i = 0; i < 50; ++i) EXPECT_EQ(back[i], i);
  EXPECT_EQ(sawSender, std::vector<LPARAM>(50, static_cast<LPARAM>(getpid())));
  EXPECT_EQ(SendMessageW(remote, kPing, 1, 0), 2);
  EXPECT_TRUE(SetForegroundWindow(remote));
  EXPECT_EQ(peer.ReadLine(), "foreground");

  // A quiet post waits there too, until something else wakes the thread.
  ASSERT_TRUE(platform::PostQuietMessage(remote, kPostBack, 1000, reinterpret_cast<LPARAM>(mine)));
  for (WPARAM poke = 2000; std::find(back.begin(), back.end(), 1000) == back.end() && poke < 2050; ++poke) {
    ASSERT_TRUE(PostMessageW(remote, kPostBack, poke, reinterpret_cast<LPARAM>(mine)));
    ASSERT_TRUE(PumpUntil([&] { return back.back() == poke || back.back() == 1000; }));
  }
  EXPECT_NE(std::find(back.begin(), back.end(), 1000), back.end());
  DestroyWindow(mine);
}

// Posts to a thread that stopped taking messages fill its socket; then a
// post waits a few seconds for room and fails, never hanging nor dropping silently.
TEST_F(CrossProcessWindows, PostToAThreadThatStoppedTakingMessagesFailsOnceItsSocketIsFull) {
  PeerProcess peer("platform_msg_peer", {"stuck"});
  HWND remote = UlongToHwnd(static_cast<DWORD>(std::stoul(peer.ReadLine())));
  int posted = 0;
  while (posted < 1000000 && PostMessageW(remote, kPing, 0, 0)) ++posted;
  EXPECT_GT(posted, 100);
  EXPECT_LT(posted, 1000000);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_QUOTA));
}

TEST_F(CrossProcessWindows, MarkedWindowsOfEveryLiveProcessAreListed) {
  PeerProcess listed("platform_msg_peer", {"listed"});
  PeerProcess plain("platform_msg_peer", {"window"});
  const HWND remote = UlongToHwnd(static_cast<DWORD>(std::stoul(listed.ReadLine())));
  const HWND unmarked = UlongToHwnd(static_cast<DWORD>(std::stoul(plain.ReadLine())));
  Handler h;
  HWND mine = MakeWindow(&h);
  platform::SetWindowListed(mine, true);
  auto has = [](HWND w) {
    const std::vector<HWND> all = platform::ListedWindows();
    return std::find(all.begin(), all.end(), w) != all.end();
  };
  EXPECT_TRUE(has(remote));
  EXPECT_TRUE(has(mine));
  EXPECT_FALSE(has(unmarked));
  DWORD pid = 0;
  GetWindowThreadProcessId(remote, &pid);
  EXPECT_EQ(pid, static_cast<DWORD>(listed.pid()));

  platform::SetWindowListed(mine, false);
  EXPECT_FALSE(has(mine));
  platform::SetWindowListed(remote, true);  // not ours to mark: no effect
  listed.Kill();
  EXPECT_FALSE(has(remote)) << "a dead process's windows leave the list";
  DestroyWindow(mine);
}

// A killed program whose parent has not reaped it yet is a zombie: it has
// ended, so its windows are gone, whatever its pid still answers.
TEST_F(CrossProcessWindows, WindowsOfAnEndedButUnreapedProcessAreGone) {
  PeerProcess peer("platform_msg_peer", {"listed"});
  const HWND remote = UlongToHwnd(static_cast<DWORD>(std::stoul(peer.ReadLine())));
  ASSERT_TRUE(IsWindow(remote));
  kill(peer.pid(), SIGKILL);
  // Its output closes as it ends; it stays a zombie until the peer is reaped below.
  EXPECT_EQ(peer.ReadLine(), "");
  siginfo_t info{};
  ASSERT_EQ(waitid(P_PID, static_cast<id_t>(peer.pid()), &info, WEXITED | WNOWAIT), 0);
  EXPECT_FALSE(IsWindow(remote));
  const std::vector<HWND> listed = platform::ListedWindows();
  EXPECT_EQ(std::find(listed.begin(), listed.end(), remote), listed.end());
  EXPECT_FALSE(PostMessageW(remote, kPing, 1, 0));
  peer.Wait();
}

TEST_F(CrossProcessWindows, SendToProcessThatDiesWhileAnsweringReturnsZero) {
  PeerProcess peer("platform_msg_peer", {"window"});
  HWND remote = UlongToHwnd(static_cast<DWORD>(std::stoul(peer.ReadLine())));
  Handler h = [&](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
    if (m == kPing) {
      kill(peer.pid(), SIGKILL);  // the peer dies before it can answer our send
      return 1;
    }
    return DefWindowProcW(w, m, wp, lp);
  };
  HWND mine = MakeWindow(&h);
  EXPECT_EQ(SendMessageW(remote, kCallBack, 1, reinterpret_cast<LPARAM>(mine)), 0);
  DestroyWindow(mine);
}

TEST(NamedMutex, AbandonedByKilledProcessIsAcquiredAsAbandoned) {
  testsupport::PrivateRuntimeDir dir;
  const std::u16string name = UniqueName("mtx");
  HANDLE mine = CreateMutexW(nullptr, FALSE, name.c_str());
  ASSERT_TRUE(mine);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  std::string n(name.begin(), name.end());
  PeerProcess peer("platform_msg_peer", {"mutex", n});
  ASSERT_EQ(peer.ReadLine(), "locked");
  EXPECT_EQ(WaitForSingleObject(mine, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  // A waiter that gives up can name the holder.
  EXPECT_EQ(platform::MutexOwnerProcessId(mine), static_cast<DWORD>(peer.pid()));
  peer.Kill();
  EXPECT_EQ(WaitForSingleObject(mine, 10000), static_cast<DWORD>(WAIT_ABANDONED));
  EXPECT_EQ(platform::MutexOwnerProcessId(mine), GetCurrentProcessId()) << "the dead holder's id is replaced";
  EXPECT_EQ(WaitForSingleObject(mine, 0), static_cast<DWORD>(WAIT_OBJECT_0)) << "recursive for its owner";
  BOOL otherThread = TRUE;
  std::thread([&] { otherThread = ReleaseMutex(mine); }).join();
  EXPECT_FALSE(otherThread);
  EXPECT_TRUE(ReleaseMutex(mine));
  EXPECT_EQ(platform::MutexOwnerProcessId(mine), GetCurrentProcessId()) << "held until the last release";
  EXPECT_TRUE(ReleaseMutex(mine));
  EXPECT_EQ(platform::MutexOwnerProcessId(mine), 0u);
  EXPECT_FALSE(ReleaseMutex(mine));

  HANDLE again = CreateMutexW(nullptr, TRUE, name.c_str());
  ASSERT_TRUE(again);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_EQ(WaitForSingleObject(again, 0), static_cast<DWORD>(WAIT_OBJECT_0)) << "initial owner only when created";
  ReleaseMutex(again);
  CloseHandle(again);
  CloseHandle(mine);
  EXPECT_EQ(OpenMutexW(SYNCHRONIZE, FALSE, name.c_str()), nullptr) << "gone with its last handle";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST(NamedSection, SharedBetweenProcessesAndGoneWithLastHandle) {
  testsupport::PrivateRuntimeDir dir;
  const std::u16string name = UniqueName("shm");
  HANDLE s = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 8192, name.c_str());
  ASSERT_TRUE(s);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  auto* p = static_cast<DWORD*>(MapViewOfFile(s, FILE_MAP_ALL_ACCESS, 0, 0, 0));
  ASSERT_TRUE(p);
  EXPECT_EQ(p[0], 0u) << "starts zeroed";
  p[0] = 1234;

  HANDLE same = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, name.c_str());
  ASSERT_TRUE(same);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  auto* q = static_cast<DWORD*>(MapViewOfFile(same, FILE_MAP_READ, 0, 0, 8192));
  ASSERT_TRUE(q) << "an existing section keeps its size";
  EXPECT_EQ(q[0], 1234u);
  EXPECT_EQ(MapViewOfFile(same, FILE_MAP_READ, 0, 0, 8193), nullptr);

  std::string n(name.begin(), name.end());
  PeerProcess peer("platform_msg_peer", {"section", n});
  EXPECT_EQ(peer.ReadLine(), "1234");
  EXPECT_EQ(peer.Wait(), 0);
  EXPECT_EQ(p[1], 0xBEEFu);

  CloseHandle(same);
  CloseHandle(s);
  EXPECT_EQ(q[1], 0xBEEFu) << "views outlive the handles";
  EXPECT_TRUE(UnmapViewOfFile(q));
  EXPECT_TRUE(UnmapViewOfFile(p));
  EXPECT_FALSE(UnmapViewOfFile(p));
  EXPECT_EQ(OpenFileMappingW(FILE_MAP_READ, FALSE, name.c_str()), nullptr);
}

TEST(NamedMutex, ObjectOfDeadProcessesIsGone) {
  testsupport::PrivateRuntimeDir dir;
  const std::u16string name = UniqueName("orphan");
  std::string n(name.begin(), name.end());
  {
    PeerProcess peer("platform_msg_peer", {"mutex", n});
    ASSERT_EQ(peer.ReadLine(), "locked");
    peer.Kill();
  }
  HANDLE m = CreateMutexW(nullptr, FALSE, name.c_str());
  ASSERT_TRUE(m);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS)) << "a new object, not the dead one's";
  EXPECT_EQ(WaitForSingleObject(m, 0), static_cast<DWORD>(WAIT_OBJECT_0));
  ReleaseMutex(m);
  CloseHandle(m);
}
