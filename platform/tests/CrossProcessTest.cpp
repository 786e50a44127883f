#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include "PeerProcess.h"
#include "WindowTestSupport.h"
#include "platform/Error.h"
#include "platform/KernelObject.h"
#include "platform/Message.h"
#include "platform/NamedObject.h"
#include "platform/Process.h"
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
  // The sender's start times seen for its send and its post, and for one of our own.
  unsigned long long sendStart = 0, postStart = 0, ownStart = 0;
  Handler h = [&](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
    if (m == kPing) {
      (wp == 0 ? ownStart : sendStart) = platform::CurrentMessageSenderStartTime();
      return static_cast<LRESULT>(wp + 100);
    }
    if (m == kPostBack) {
      senderSeen = platform::CurrentMessageSenderProcessId();
      postStart = platform::CurrentMessageSenderStartTime();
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
  const unsigned long long peerStart = platform::RunningProcessStartTime(static_cast<DWORD>(peer.pid()));
  ASSERT_NE(peerStart, 0u);
  EXPECT_EQ(sendStart, peerStart);
  EXPECT_EQ(postStart, peerStart);
  SendMessageW(mine, kPing, 0, 0);
  EXPECT_EQ(ownStart, platform::RunningProcessStartTime(GetCurrentProcessId()));

  EXPECT_TRUE(SetForegroundWindow(remote));
  EXPECT_EQ(peer.ReadLine(), "foreground");

  peer.Kill();
  EXPECT_FALSE(IsWindow(remote)) << "a dead process's window is no window";
  EXPECT_EQ(SendMessageW(remote, kPing, 1, 0), 0);
  EXPECT_FALSE(PostMessageW(remote, kPing, 1, 0));
  DestroyWindow(mine);
}

// A loop that must end on its own quit while another program floods it asks
// after each message whether one waits: the posts around the quit must not
// hide it, and another program's WM_QUIT is none, though a peek for WM_QUIT
// still takes it.
TEST_F(CrossProcessWindows, AnOwnQuitIsSeenBehindWaitingPostsAndAnotherProgramsIsNot) {
  enum class From { kQuitMessage, kWindowPost, kThreadPost, kOtherProgram, kWindowDestroyedSince };
  const struct {
    const char* name;
    From from;
    bool own;     // IsOwnQuitWaiting
    bool peeked;  // a WM_QUIT-only peek takes it
  } cases[] = {
      {"PostQuitMessage", From::kQuitMessage, true, true},
      {"posted to a window of ours", From::kWindowPost, true, true},
      {"posted to our thread", From::kThreadPost, true, true},
      {"posted by another program", From::kOtherProgram, false, true},
      {"posted to a window destroyed since", From::kWindowDestroyedSince, false, false},
  };
  constexpr WPARAM kWaiting = 1000;
  Handler h;
  HWND mine = MakeWindow(&h);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (WPARAM i = 0; i < kWaiting; ++i) PostMessageW(mine, kFlood, i, 0);
    DWORD sender = GetCurrentProcessId();
    std::unique_ptr<PeerProcess> peer;
    MSG msg{};
    switch (c.from) {
      case From::kQuitMessage:
        PostQuitMessage(7);
        break;
      case From::kWindowPost:
        PostMessageW(mine, WM_QUIT, 7, 0);
        break;
      case From::kThreadPost:
        PostThreadMessageW(GetCurrentThreadId(), WM_QUIT, 7, 0);
        break;
      case From::kOtherProgram: {
        const std::string quit = "post:" + std::to_string(WM_QUIT) + ":7:0", marker = "post:" + std::to_string(kPing) + ":0:0";
        peer = std::make_unique<PeerProcess>(
            "platform_hostile_peer", std::vector<std::string>{"messages", std::to_string(HandleToUlong(mine)), quit, marker});
        ASSERT_EQ(peer->ReadLine(), "post 1 0");
        ASSERT_EQ(peer->ReadLine(), "post 1 0");
        // The peek that takes the marker has read the quit before it from our socket.
        ASSERT_TRUE(PumpUntil([&] { return PeekMessageW(&msg, nullptr, kPing, kPing, PM_REMOVE) != FALSE; }));
        sender = static_cast<DWORD>(peer->pid());
        break;
      }
      case From::kWindowDestroyedSince: {
        HWND gone = MakeWindow(&h);
        PostMessageW(gone, WM_QUIT, 7, 0);
        DestroyWindow(gone);
        break;
      }
    }
    for (WPARAM i = 0; i < kWaiting; ++i) PostMessageW(mine, kFlood, kWaiting + i, 0);

    EXPECT_EQ(platform::IsOwnQuitWaiting(), c.own);
    ASSERT_EQ(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) != FALSE, c.peeked);
    if (c.peeked) {
      EXPECT_EQ(msg.wParam, 7u);
      EXPECT_EQ(platform::CurrentMessageSenderProcessId(), sender);
    }
    EXPECT_FALSE(platform::IsOwnQuitWaiting());
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    WPARAM taken = 0;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message != kFlood) continue;
      EXPECT_EQ(msg.wParam, taken);
      ++taken;
    }
    EXPECT_EQ(taken, 2 * kWaiting) << "the posts around the quit stay, in order";
  }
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

// Posts to a thread that stopped taking messages fill its socket and then the
// sender's outbox; then a post fails, never hanging nor dropping silently.
TEST_F(CrossProcessWindows, PostToAThreadThatStoppedTakingMessagesFailsOnceItsSocketIsFull) {
  PeerProcess peer("platform_msg_peer", {"stuck"});
  HWND remote = UlongToHwnd(static_cast<DWORD>(std::stoul(peer.ReadLine())));
  int posted = 0;
  while (posted < 1000000 && PostMessageW(remote, kPing, 0, 0)) ++posted;
  EXPECT_GT(posted, 100);
  EXPECT_LT(posted, 1000000);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_QUOTA));
}

// A process stopped by SIGSTOP or a debugger takes nothing, not even a new
// connection. Before, each post to it waited 5 s for the connection's verdict
// or for room in its socket, then failed, and none arrived once it ran again.
// Now each post returns at once (the bound leaves room for a loaded machine;
// the wait it replaces was 5 s), the posting thread keeps serving its queue,
// and what was taken arrives in order after SIGCONT; past the outbox's share
// a post fails with ERROR_NOT_ENOUGH_QUOTA at once, never taken and lost.
namespace stopped_peer_test {

struct StoppedPeerCase {
  const char* name;
  bool connectedBefore;  // a connection kept from before the stop, or a new one to the stopped process
  long posts;
};

void PrintTo(const StoppedPeerCase& c, std::ostream* os) { *os << c.name; }

// Stops or continues a peer and waits until it has.
class StoppedProcess : public CrossProcessWindows {
 protected:
  void Stop(pid_t pid) {
    ASSERT_EQ(kill(pid, SIGSTOP), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, WUNTRACED), pid);
    ASSERT_TRUE(WIFSTOPPED(status));
  }
  void Continue(pid_t pid) {
    ASSERT_EQ(kill(pid, SIGCONT), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, WCONTINUED), pid);
  }
};

class PostsToAStoppedProcess : public StoppedProcess, public ::testing::WithParamInterface<StoppedPeerCase> {};

constexpr long kPostBoundMs = 1000;
constexpr UINT kSelf = WM_USER + 20;

// A first post, echoed back: the connection to the target is kept after.
void ConnectFirst(HWND remote, LPARAM back, std::vector<WPARAM>* echoed) {
  ASSERT_TRUE(PostMessageW(remote, kPostBack, 0, back));
  ASSERT_TRUE(PumpUntil([&] { return !echoed->empty(); }));
  echoed->clear();
}

// A target that was held takes a post as before, once it runs again; echoed
// gets what it posts back to back.
void ExpectItGoesOnAsBefore(HWND remote, LPARAM back, std::vector<WPARAM>* echoed) {
  echoed->clear();
  ASSERT_TRUE(PostMessageW(remote, kPostBack, 7, back));
  ASSERT_TRUE(PumpUntil([&] { return !echoed->empty(); }));
  EXPECT_EQ(*echoed, std::vector<WPARAM>{7});
}

TEST_P(PostsToAStoppedProcess, ReturnAtOnceAndArriveInOrderOnceItRuns) {
  const StoppedPeerCase& c = GetParam();
  PeerProcess peer("platform_msg_peer", {"window"});
  const HWND remote = UlongToHwnd(static_cast<DWORD>(std::stoul(peer.ReadLine())));
  std::vector<WPARAM> echoed;  // the posts the peer took, as it posts them back
  long selfTaken = 0;
  Handler h = [&](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
    if (m == kPostBack) echoed.push_back(wp);
    if (m == kSelf) ++selfTaken;
    return DefWindowProcW(w, m, wp, lp);
  };
  HWND mine = MakeWindow(&h);
  const LPARAM back = reinterpret_cast<LPARAM>(mine);
  if (c.connectedBefore) {
    ASSERT_NO_FATAL_FAILURE(ConnectFirst(remote, back, &echoed));
  }
  Stop(peer.pid());

  std::vector<WPARAM> taken;
  std::vector<DWORD> errors;
  long longestMs = 0;
  for (long i = 0; i < c.posts; ++i) {
    const auto start = std::chrono::steady_clock::now();
    SetLastError(0);
    const BOOL ok = PostMessageW(remote, kPostBack, static_cast<WPARAM>(i), back);
    const long ms = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now() - start)
                                          .count());
    longestMs = std::max(longestMs, ms);
    if (ok)
      taken.push_back(static_cast<WPARAM>(i));
    else
      errors.push_back(GetLastError());
    if (i % 100 == 0 || i < 20) {
      // The thread is free between posts: its own queue is served.
      const long before = selfTaken;
      ASSERT_TRUE(PostMessageW(mine, kSelf, 0, 0));
      platform::DispatchPendingMessages();
      ASSERT_EQ(selfTaken, before + 1);
    }
  }
  const auto start = std::chrono::steady_clock::now();
  const BOOL foreground = SetForegroundWindow(remote);
  longestMs = std::max(longestMs, static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                        std::chrono::steady_clock::now() - start)
                                                        .count()));
  RecordProperty("longest_post_ms", std::to_string(longestMs));
  EXPECT_LT(longestMs, kPostBoundMs);

  Continue(peer.pid());
  ASSERT_TRUE(PumpUntil([&] { return echoed.size() >= taken.size(); })) << echoed.size() << " of " << taken.size();
  EXPECT_EQ(echoed, taken) << "posts taken were lost or came out of order";
  // Only the excess over the outbox's share fails, each at once and told so.
  for (size_t i = 0; i < taken.size(); ++i) ASSERT_EQ(taken[i], i);
  EXPECT_EQ(errors, std::vector<DWORD>(errors.size(), static_cast<DWORD>(ERROR_NOT_ENOUGH_QUOTA)));
  if (c.posts <= 10000) {
    EXPECT_TRUE(errors.empty());
  }
  if (foreground) {
    EXPECT_EQ(peer.ReadLine(), "foreground");
  }
  ExpectItGoesOnAsBefore(remote, back, &echoed);
  DestroyWindow(mine);
}

INSTANTIATE_TEST_SUITE_P(
    Stopped, PostsToAStoppedProcess,
    ::testing::Values(StoppedPeerCase{"KeptConnection", true, 50}, StoppedPeerCase{"NewConnection", false, 50},
                      StoppedPeerCase{"MoreThanASocketHolds", true, 3000},
                      StoppedPeerCase{"MoreThanTheOutboxHolds", false, 12000}),
    [](const auto& info) { return std::string(info.param.name); });

// A stopped process's listening socket fills with connections it does not
// take; a blocking connect would then wait until it runs. The post fails at
// once instead, and goes once the process runs.
TEST_F(StoppedProcess, APostToAProcessWhoseBacklogIsFullFailsAtOnce) {
  PeerProcess peer("platform_msg_peer", {"window"});
  const HWND remote = UlongToHwnd(static_cast<DWORD>(std::stoul(peer.ReadLine())));
  DWORD pid = 0;
  const DWORD tid = GetWindowThreadProcessId(remote, &pid);
  std::string path;
  const std::string prefix = "win-" + std::to_string(pid) + "-", suffix = "-" + std::to_string(tid) + ".sock";
  for (const auto& e : std::filesystem::directory_iterator(m_dir.path() + "/tarvello")) {
    const std::string name = e.path().filename().string();
    if (name.starts_with(prefix) && name.ends_with(suffix)) path = e.path().string();
  }
  ASSERT_FALSE(path.empty());
  Stop(peer.pid());
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  ASSERT_LT(path.size(), sizeof addr.sun_path);
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  std::vector<int> fillers;
  for (int i = 0; i < 1000; ++i) {
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    ASSERT_GE(fd, 0);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      ASSERT_EQ(errno, EAGAIN);
      close(fd);
      break;
    }
    fillers.push_back(fd);
  }
  ASSERT_LT(fillers.size(), 1000u) << "the backlog never filled";

  std::vector<WPARAM> echoed;
  Handler h = [&](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
    if (m == kPostBack) echoed.push_back(wp);
    return DefWindowProcW(w, m, wp, lp);
  };
  HWND mine = MakeWindow(&h);
  const auto start = std::chrono::steady_clock::now();
  SetLastError(0);
  EXPECT_FALSE(PostMessageW(remote, kPostBack, 1, reinterpret_cast<LPARAM>(mine)));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TIMEOUT));
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  RecordProperty("post_ms", std::to_string(ms.count()));
  EXPECT_LT(ms.count(), kPostBoundMs);

  for (int fd : fillers) close(fd);
  Continue(peer.pid());
  // The fillers count against this process's share until the peer has seen
  // them end; a send waits for its verdict, so once one is answered they have.
  ASSERT_TRUE(PumpUntil([&] { return SendMessageW(remote, kPing, 1, 0) == 2; }));
  ASSERT_TRUE(PostMessageW(remote, kPostBack, 2, reinterpret_cast<LPARAM>(mine)));
  ASSERT_TRUE(PumpUntil([&] { return !echoed.empty(); }));
  EXPECT_EQ(echoed, std::vector<WPARAM>{2});
  DestroyWindow(mine);
}

// The outbox's thread loses the CPU right after a wake-up (a loaded machine)
// while a connection it holds finishes, and meanwhile this window's thread
// gives it a connection to another stopped target. Before, the outbox dropped
// every connection added after its look along with the finished one: each
// later post to that target was reported taken and never written (up to
// 10,000, then each failed), and nothing was logged.
struct LateConnectionCase {
  const char* name;
  bool connectedBefore;  // the second target's socket fills (a kept connection), or it gave no verdict yet
  long posts;
};

void PrintTo(const LateConnectionCase& c, std::ostream* os) { *os << c.name; }

// Keeps the outbox's thread at its next wake-up once armed, until released.
class OutboxWakeGate {
 public:
  OutboxWakeGate() {
    {
      std::lock_guard<std::mutex> g(s_lock);
      s_armed = s_caught = s_released = false;
      s_wakes = 0;
    }
    platform::SetOutboxWakeHookForTesting(&Hold);
  }
  OutboxWakeGate(const OutboxWakeGate&) = delete;
  OutboxWakeGate& operator=(const OutboxWakeGate&) = delete;
  ~OutboxWakeGate() {
    Release();
    platform::SetOutboxWakeHookForTesting(nullptr);
  }
  void Arm() {
    std::lock_guard<std::mutex> g(s_lock);
    s_armed = true;
    s_caught = s_released = false;
  }
  bool Caught() {
    std::unique_lock<std::mutex> g(s_lock);
    return s_changed.wait_for(g, std::chrono::seconds(20), [] { return s_caught; });
  }
  long Wakes() {
    std::lock_guard<std::mutex> g(s_lock);
    return s_wakes;
  }
  // Waits until the outbox's thread has woken at least n times since the gate was made.
  bool Woken(long n) {
    std::unique_lock<std::mutex> g(s_lock);
    return s_changed.wait_for(g, std::chrono::seconds(20), [n] { return s_wakes >= n; });
  }
  void Release() {
    std::lock_guard<std::mutex> g(s_lock);
    s_armed = false;
    s_released = true;
    s_changed.notify_all();
  }

 private:
  static void Hold() {
    std::unique_lock<std::mutex> g(s_lock);
    ++s_wakes;
    s_changed.notify_all();
    if (!s_armed) return;
    s_armed = false;
    s_caught = true;
    s_changed.notify_all();
    s_changed.wait(g, [] { return s_released; });
  }
  static inline std::mutex s_lock;
  static inline std::condition_variable s_changed;
  static inline bool s_armed = false;     // guarded by s_lock
  static inline bool s_caught = false;    // guarded by s_lock
  static inline bool s_released = false;  // guarded by s_lock
  static inline long s_wakes = 0;         // guarded by s_lock
};

class AConnectionAddedWhileTheOutboxServes : public StoppedProcess,
                                             public ::testing::WithParamInterface<LateConnectionCase> {};

TEST_P(AConnectionAddedWhileTheOutboxServes, KeepsItsPostsAndWritesThemOnceItsTargetRuns) {
  const LateConnectionCase& c = GetParam();
  PeerProcess first("platform_msg_peer", {"window"});
  const HWND firstRemote = UlongToHwnd(static_cast<DWORD>(std::stoul(first.ReadLine())));
  PeerProcess second("platform_msg_peer", {"window"});
  const HWND secondRemote = UlongToHwnd(static_cast<DWORD>(std::stoul(second.ReadLine())));
  std::map<DWORD, std::vector<WPARAM>> echoed;  // by the peer that took them
  Handler h = [&](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
    if (m == kPostBack) echoed[platform::CurrentMessageSenderProcessId()].push_back(wp);
    return DefWindowProcW(w, m, wp, lp);
  };
  HWND mine = MakeWindow(&h);
  const LPARAM back = reinterpret_cast<LPARAM>(mine);
  auto& fromSecond = echoed[static_cast<DWORD>(second.pid())];
  if (c.connectedBefore) {
    ASSERT_NO_FATAL_FAILURE(ConnectFirst(secondRemote, back, &fromSecond));
  }
  OutboxWakeGate gate;
  Stop(first.pid());
  Stop(second.pid());
  constexpr long kFirstPosts = 20;
  const long wakes = gate.Wakes();
  for (long i = 0; i < kFirstPosts; ++i)
    ASSERT_TRUE(PostMessageW(firstRemote, kPostBack, static_cast<WPARAM>(i), back));

  // Once the outbox has taken the first target's connection into its look,
  // only that target's verdict wakes it; it then finishes with it.
  ASSERT_TRUE(gate.Woken(wakes + 1));
  gate.Arm();
  Continue(first.pid());
  ASSERT_TRUE(gate.Caught()) << "the outbox never woke for the first target";
  std::vector<WPARAM> taken;
  for (long i = 0; i < c.posts; ++i)
    if (PostMessageW(secondRemote, kPostBack, static_cast<WPARAM>(i), back)) taken.push_back(static_cast<WPARAM>(i));
  gate.Release();
  EXPECT_EQ(static_cast<long>(taken.size()), c.posts);

  Continue(second.pid());
  auto& fromFirst = echoed[static_cast<DWORD>(first.pid())];
  EXPECT_TRUE(PumpUntil([&] { return fromFirst.size() >= kFirstPosts && fromSecond.size() >= taken.size(); }))
      << fromFirst.size() << " of " << kFirstPosts << " from the first target, " << fromSecond.size() << " of "
      << taken.size() << " from the second";
  EXPECT_EQ(fromSecond, taken) << "posts taken were lost or came out of order";
  EXPECT_EQ(fromFirst.size(), static_cast<size_t>(kFirstPosts));
  ExpectItGoesOnAsBefore(secondRemote, back, &fromSecond);
  DestroyWindow(mine);
}

INSTANTIATE_TEST_SUITE_P(
    Late, AConnectionAddedWhileTheOutboxServes,
    ::testing::Values(LateConnectionCase{"AwaitingItsVerdict", false, 50},
                      LateConnectionCase{"ItsSocketFull", true, 8000}),
    [](const auto& info) { return std::string(info.param.name); });

// A program that ends normally (return from main, ExitProcess) right after
// posting hands on first what it reported taken. Before, the posts its outbox
// held (the target's socket being full) went with it: 5,000 taken, about
// 2,700 arrived. A stopped target takes nothing: the sender still ends, and
// logs how many did not go. (Before, those it had written into the stopped
// target's connection were refused once the target ran, as the sender was
// gone, and nobody told.) Either way each post taken arrives, in order, or is
// counted in the sender's log.
struct SenderExitCase {
  const char* name;
  const char* how;     // "return" from main or "exitprocess"
  bool targetStopped;  // a stopped program; else this one, busy a while as the sender ends
  int exitCode;
};

void PrintTo(const SenderExitCase& c, std::ostream* os) { *os << c.name; }

class ASenderThatEnds : public StoppedProcess, public ::testing::WithParamInterface<SenderExitCase> {};

// How long this window's thread takes nothing as the sender ends: well past
// its socket's share, well within the wait of an ending program.
constexpr auto kBusy = std::chrono::seconds(3);

// The posts the sender's log counts as not handed on.
long CountedAsUndelivered(const std::string& log) {
  std::ifstream in(log);
  const std::regex line(R"(window messages: (\d+) posts? to pid \d+ thread \d+ (was|were) not handed on)");
  long count = 0;
  std::smatch m;
  for (std::string text; std::getline(in, text);)
    if (std::regex_search(text, m, line)) count += std::stol(m[1]);
  return count;
}

TEST_P(ASenderThatEnds, HandsOnWhatItReportedTakenOrLogsWhatCouldNotGo) {
  const SenderExitCase& c = GetParam();
  constexpr long kPosts = 5000;
  std::vector<WPARAM> arrived;  // at this window, or echoed by the stopped target once it runs
  Handler h = [&](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
    if (m == kPostBack) arrived.push_back(wp);
    return DefWindowProcW(w, m, wp, lp);
  };
  HWND mine = MakeWindow(&h);
  std::unique_ptr<PeerProcess> stopped;
  HWND target = mine;
  if (c.targetStopped) {
    stopped = std::make_unique<PeerProcess>("platform_msg_peer", std::vector<std::string>{"window"});
    target = UlongToHwnd(static_cast<DWORD>(std::stoul(stopped->ReadLine())));
    Stop(stopped->pid());
  }
  const std::string log = m_dir.path() + "/sender-stderr.txt";
  PeerProcess sender("platform_msg_peer",
                     {"postexit", c.how, std::to_string(kPosts), std::to_string(HandleToUlong(target)),
                      std::to_string(reinterpret_cast<LPARAM>(mine))},
                     log);
  const std::string posted = sender.ReadLine(60000);
  ASSERT_EQ(posted, "posted " + std::to_string(kPosts));
  if (!c.targetStopped) std::this_thread::sleep_for(kBusy);
  int status = 0;
  ASSERT_TRUE(PumpUntil([&] { return sender.HasEnded(&status); })) << "the sender does not end";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == c.exitCode) << "wait status " << status;
  const long undelivered = CountedAsUndelivered(log);
  if (stopped) Continue(stopped->pid());
  EXPECT_TRUE(PumpUntil([&] { return static_cast<long>(arrived.size()) + undelivered >= kPosts; }))
      << arrived.size() << " arrived, " << undelivered << " logged as not handed on, of " << kPosts;
  EXPECT_EQ(static_cast<long>(arrived.size()) + undelivered, kPosts);
  for (size_t i = 0; i < arrived.size(); ++i) ASSERT_EQ(arrived[i], i) << "out of order";
  if (!c.targetStopped) {
    EXPECT_EQ(undelivered, 0) << "a running target takes all";
  }
  DestroyWindow(mine);
}

INSTANTIATE_TEST_SUITE_P(
    Exit, ASenderThatEnds,
    ::testing::Values(SenderExitCase{"ReturnsFromMainBesideABusyTarget", "return", false, 0},
                      SenderExitCase{"CallsExitProcessBesideABusyTarget", "exitprocess", false, 7},
                      SenderExitCase{"ReturnsFromMainBesideAStoppedTarget", "return", true, 0},
                      SenderExitCase{"CallsExitProcessBesideAStoppedTarget", "exitprocess", true, 7}),
    [](const auto& info) { return std::string(info.param.name); });

// Holds every thread of a process but one with ptrace, as a debugger in
// non-stop mode does, and lets them go when destroyed.
class ThreadHold {
 public:
  ThreadHold(pid_t pid, pid_t runs) {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
      const pid_t tid = static_cast<pid_t>(std::stol(e.path().filename().string()));
      if (tid == runs) continue;
      if (ptrace(PTRACE_SEIZE, tid, nullptr, nullptr) != 0) {
        m_error = "cannot trace thread " + std::to_string(tid) + ": " + std::strerror(errno);
        return;
      }
      m_held.push_back(tid);
      int status = 0;
      if (ptrace(PTRACE_INTERRUPT, tid, nullptr, nullptr) != 0 || waitpid(tid, &status, __WALL) != tid ||
          !WIFSTOPPED(status)) {
        m_error = "thread " + std::to_string(tid) + " did not stop";
        return;
      }
    }
  }
  ThreadHold(const ThreadHold&) = delete;
  ThreadHold& operator=(const ThreadHold&) = delete;
  ~ThreadHold() {
    for (pid_t tid : m_held) ptrace(PTRACE_DETACH, tid, nullptr, nullptr);
  }
  // Empty when every other thread is held.
  const std::string& error() const { return m_error; }
  size_t held() const { return m_held.size(); }

 private:
  std::vector<pid_t> m_held;
  std::string m_error;
};

// A program whose threads but the window's are held (a debugger in non-stop
// mode) takes no new connection, while its window's thread runs on. Before,
// each post to it held the posting window's thread 5.1 s and failed with
// ERROR_TIMEOUT, every post, as the program did not look stopped, and that
// window answered nobody meanwhile. Now a post returns at once, a target that
// gave no verdict in time is not waited on again, the poster's window keeps
// answering a third program, and what was taken arrives in order.
struct HeldThreadsCase {
  const char* name;
  bool connectedBefore;  // a connection kept from before the hold, or a new one
};

void PrintTo(const HeldThreadsCase& c, std::ostream* os) { *os << c.name; }

class PostsToAProgramWithHeldThreads : public CrossProcessWindows,
                                       public ::testing::WithParamInterface<HeldThreadsCase> {};

TEST_P(PostsToAProgramWithHeldThreads, ReturnAtOnceAndThePostersWindowKeepsAnswering) {
  const HeldThreadsCase& c = GetParam();
  PeerProcess peer("platform_msg_peer", {"window"});
  const HWND remote = UlongToHwnd(static_cast<DWORD>(std::stoul(peer.ReadLine())));
  const pid_t windowThread = static_cast<pid_t>(GetWindowThreadProcessId(remote, nullptr));
  std::vector<WPARAM> echoed;
  Handler h = [&](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
    if (m == kPostBack) echoed.push_back(wp);
    if (m == kPing) return static_cast<LRESULT>(wp + 1);
    return DefWindowProcW(w, m, wp, lp);
  };
  HWND mine = MakeWindow(&h);
  const LPARAM back = reinterpret_cast<LPARAM>(mine);
  if (c.connectedBefore) {
    ASSERT_NO_FATAL_FAILURE(ConnectFirst(remote, back, &echoed));
  }
  auto hold = std::make_unique<ThreadHold>(peer.pid(), windowThread);
  if (!hold->error().empty()) GTEST_SKIP() << hold->error();
  ASSERT_GT(hold->held(), 0u);

  constexpr int kPings = 20;
  PeerProcess pinger("platform_msg_peer", {"pings", std::to_string(kPings), std::to_string(HandleToUlong(mine))});
  std::string pinged;
  std::vector<WPARAM> taken;
  std::vector<DWORD> errors;
  long longestMs = 0;
  // Posts one each few milliseconds (fewer than the outbox holds) until the pinger is done.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (long i = 0; pinged.empty() && std::chrono::steady_clock::now() < end; ++i) {
    const auto start = std::chrono::steady_clock::now();
    SetLastError(0);
    const BOOL ok = PostMessageW(remote, kPostBack, static_cast<WPARAM>(i), back);
    const long ms = static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
    longestMs = std::max(longestMs, ms);
    ASSERT_LT(ms, kPostBoundMs) << "post " << i << " held the window's thread; error " << GetLastError();
    if (ok)
      taken.push_back(static_cast<WPARAM>(i));
    else
      errors.push_back(GetLastError());
    platform::DispatchPendingMessages();  // answers the pinger's sends
    pinged = pinger.ReadLine(5);
  }
  RecordProperty("longest_post_ms", std::to_string(longestMs));
  std::istringstream in(pinged);
  long answered = -1, longestPingMs = -1;
  in >> answered >> longestPingMs;
  EXPECT_EQ(answered, kPings) << "the pinger said \"" << pinged << "\"";
  // The answer waits for one post at most; before, for 5 s.
  EXPECT_LT(longestPingMs, 2 * kPostBoundMs);
  EXPECT_TRUE(errors.empty()) << errors.size() << " posts failed, the first with " << errors.front();
  for (size_t i = 0; i < taken.size(); ++i) ASSERT_EQ(taken[i], i);
  if (c.connectedBefore) {
    // The window's thread reads the connection it has, held threads or not.
    EXPECT_TRUE(PumpUntil([&] { return echoed.size() >= taken.size(); })) << echoed.size();
  }
  hold.reset();
  ASSERT_TRUE(PumpUntil([&] { return echoed.size() >= taken.size(); })) << echoed.size() << " of " << taken.size();
  EXPECT_EQ(echoed, taken) << "posts taken were lost or came out of order";
  ExpectItGoesOnAsBefore(remote, back, &echoed);
  DestroyWindow(mine);
}

INSTANTIATE_TEST_SUITE_P(
    Held, PostsToAProgramWithHeldThreads,
    ::testing::Values(HeldThreadsCase{"KeptConnection", true}, HeldThreadsCase{"NewConnection", false}),
    [](const auto& info) { return std::string(info.param.name); });

// A send from a window's thread to a program that takes no new connection
// (its taker held by a debugger while its window's thread runs, or all of it
// stopped) waits for the connection's verdict and fails with ERROR_TIMEOUT.
// Before, every such send waited the whole 5 s again, though posts to it no
// longer waited. Now, once one has timed out, later sends fail at once until
// the program answers again; one that is merely slow (stopped for a second,
// answering within the send's wait) is answered, and so is the next send.
struct HeldSendCase {
  const char* name;
  bool threadsHeld;         // every thread but the window's held by ptrace; else the process stopped
  bool continuedInASecond;  // the stopped process runs again while the first send waits
  bool postsMeanwhile;      // its window thread, still running, posts to the sender after the time-out
};

void PrintTo(const HeldSendCase& c, std::ostream* os) { *os << c.name; }

class SendsToAProgramThatTakesNoConnection : public StoppedProcess,
                                             public ::testing::WithParamInterface<HeldSendCase> {};

// A bound that tells a send that failed at once from one that waited the
// 5 s of a verdict; it fails within milliseconds.
constexpr long kFailAtOnceMs = 1000;

long MillisecondsSince(std::chrono::steady_clock::time_point start) {
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
}

TEST_P(SendsToAProgramThatTakesNoConnection, FailAtOnceAfterOneTimedOutUntilItAnswersAgain) {
  const HeldSendCase& c = GetParam();
  PeerProcess peer("platform_msg_peer", {"window"});
  const HWND remote = UlongToHwnd(static_cast<DWORD>(std::stoul(peer.ReadLine())));
  const pid_t windowThread = static_cast<pid_t>(GetWindowThreadProcessId(remote, nullptr));
  int postsBack = 0;
  Handler h = [&](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
    if (m == kPostBack) ++postsBack;
    return DefWindowProcW(w, m, wp, lp);
  };
  HWND mine = MakeWindow(&h);  // the sends come from a window's thread
  if (c.postsMeanwhile) {  // a connection for posts, made while the peer still lets connections in
    ASSERT_TRUE(PostMessageW(remote, kPostBack, 0, reinterpret_cast<LPARAM>(mine)));
    ASSERT_TRUE(PumpUntil([&] { return postsBack == 1; }));
  }
  std::unique_ptr<ThreadHold> hold;
  if (c.threadsHeld) {
    hold = std::make_unique<ThreadHold>(peer.pid(), windowThread);
    if (!hold->error().empty()) GTEST_SKIP() << hold->error();
  } else {
    Stop(peer.pid());
  }

  if (c.continuedInASecond) {
    std::thread continuer([&] {
      std::this_thread::sleep_for(std::chrono::seconds(1));  // how long it is held: well within the send's wait
      kill(peer.pid(), SIGCONT);
    });
    SetLastError(0);
    EXPECT_EQ(SendMessageW(remote, kPing, 1, 0), 2) << "error " << GetLastError();
    continuer.join();
    SetLastError(0);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(SendMessageW(remote, kPing, 2, 0), 3) << "error " << GetLastError();
    RecordProperty("second_send_ms", std::to_string(MillisecondsSince(start)));
    DestroyWindow(mine);
    return;
  }

  SetLastError(0);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(SendMessageW(remote, kPing, 1, 0), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TIMEOUT));
  RecordProperty("timed_out_send_ms", std::to_string(MillisecondsSince(start)));
  if (c.postsMeanwhile) {  // a message from its window thread is no answer from the thread that lets sends in
    ASSERT_TRUE(PostMessageW(remote, kPostBack, 1, reinterpret_cast<LPARAM>(mine)));
    ASSERT_TRUE(PumpUntil([&] { return postsBack == 2; }));
  }
  long longestMs = 0;
  for (int i = 0; i < 3; ++i) {
    SetLastError(0);
    start = std::chrono::steady_clock::now();
    EXPECT_EQ(SendMessageW(remote, kPing, 1, 0), 0);
    longestMs = std::max(longestMs, MillisecondsSince(start));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TIMEOUT));
  }
  RecordProperty("longest_later_send_ms", std::to_string(longestMs));
  EXPECT_LT(longestMs, kFailAtOnceMs) << "a later send waited for the verdict again";

  if (hold)
    hold.reset();
  else
    Continue(peer.pid());
  ASSERT_TRUE(PumpUntil([&] { return SendMessageW(remote, kPing, 5, 0) == 6; })) << "error " << GetLastError();
  EXPECT_EQ(SendMessageW(remote, kPing, 6, 0), 7);
  DestroyWindow(mine);
}

INSTANTIATE_TEST_SUITE_P(
    NoConnection, SendsToAProgramThatTakesNoConnection,
    ::testing::Values(HeldSendCase{"ThreadsButTheWindowsHeld", true, false, false},
                      HeldSendCase{"ThreadsButTheWindowsHeldWhileItPosts", true, false, true},
                      HeldSendCase{"Stopped", false, false, false}, HeldSendCase{"StoppedForASecond", false, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace stopped_peer_test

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
