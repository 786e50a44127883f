// Other programs of the user that misuse a window's sockets (platform_hostile_peer)
// must not hold its thread, fill its memory or forge its input; meanwhile a
// genuine sender (platform_msg_peer ask) is answered.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "HostileSupport.h"
#include "PeerProcess.h"
#include "WindowTestSupport.h"
#include "platform/InstallRoot.h"
#include "platform/Window.h"

using testsupport::Handler;
using testsupport::MakeWindow;
using testsupport::PeerProcess;
using testsupport::PumpUntil;
using testsupport::ProcessStatusKb;
using testsupport::WindowArg;

namespace hostile_test {

constexpr UINT kPing = WM_USER + 1;

// User and system time of a process, in clock ticks.
long CpuTicks(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::istringstream rest(all.substr(all.rfind(')') + 2));
  std::string field;
  long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::stol(field);
    if (i == 15) stime = std::stol(field);
  }
  return utime + stime;
}

class HostilePrograms : public ::testing::Test {
 protected:
  // A window served by a program of its own; its handle.
  HWND StartTarget(const char* mode = "window") {
    m_target = std::make_unique<PeerProcess>("platform_msg_peer", std::vector<std::string>{mode});
    const std::string line = m_target->ReadLine();
    return line.empty() ? nullptr : UlongToHwnd(static_cast<DWORD>(std::stoul(line)));
  }
  // A genuine SendMessageW from another program, answered.
  ::testing::AssertionResult AnsweredInTime(HWND hwnd) { return testsupport::GenuineSendAnswered(hwnd, kPing, 42); }

  testsupport::PrivateRuntimeDir m_dir;
  std::unique_ptr<PeerProcess> m_target;
};

// Before, the thread wrote each reply with a blocking send and stopped in
// the kernel once the peer's socket was full, until the peer went away.
TEST_F(HostilePrograms, APeerThatNeverReadsItsRepliesIsDroppedAndOthersAreAnswered) {
  for (const char* route : {"thread", "process"}) {
    SCOPED_TRACE(route);
    HWND target = StartTarget();
    ASSERT_TRUE(target);
    PeerProcess hostile("platform_hostile_peer", {"noreplies", route, WindowArg(target), "5000"});
    const std::string wrote = hostile.ReadLine(30000);
    ASSERT_EQ(wrote.rfind("wrote ", 0), 0u) << wrote;
    EXPECT_LT(std::stol(wrote.substr(6)), 5000) << "the peer's connection was never dropped";
    EXPECT_TRUE(AnsweredInTime(target));
  }
}

// Before, 1,100 held connections filled the target's descriptors.
TEST_F(HostilePrograms, APeerHoldingManyConnectionsGetsItsShareOnly) {
  for (const char* route : {"thread", "process"}) {
    SCOPED_TRACE(route);
    HWND target = StartTarget();
    ASSERT_TRUE(target);
    PeerProcess hostile("platform_hostile_peer", {"hold", route, WindowArg(target), "1100"});
    const std::string held = hostile.ReadLine(60000);
    ASSERT_EQ(held.rfind("held ", 0), 0u) << held;
    EXPECT_TRUE(AnsweredInTime(target));
    EXPECT_LT(ProcessStatusKb(m_target->pid(), "FDSize"), 1024);
    size_t open = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator("/proc/" + std::to_string(m_target->pid()) + "/fd"))
      ++open;
    EXPECT_LT(open, 100u) << "connections beyond the peer's share are closed";
  }
}

// A process out of descriptors must not spin on the connection it cannot
// take; connections it holds already go on.
TEST_F(HostilePrograms, AProcessOutOfDescriptorsDoesNotSpinAndKeepsItsConnections) {
  HWND target = StartTarget("fewfds");
  ASSERT_TRUE(target);
  EXPECT_EQ(SendMessageW(target, kPing, 1, 0), 2);  // our connection, kept for the next send
  PeerProcess hostile("platform_hostile_peer", {"hold", "thread", WindowArg(target), "100"});
  ASSERT_EQ(hostile.ReadLine(60000).rfind("held ", 0), 0u);
  PeerProcess second("platform_hostile_peer", {"hold", "thread", WindowArg(target), "100"});
  ASSERT_EQ(second.ReadLine(60000).rfind("held ", 0), 0u);
  const long before = CpuTicks(m_target->pid());
  const auto start = std::chrono::steady_clock::now();
  // Not a wait for an event: the time over which the target's CPU is measured.
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double cpu = static_cast<double>(CpuTicks(m_target->pid()) - before) / static_cast<double>(sysconf(_SC_CLK_TCK));
  EXPECT_LT(cpu, wall / 4) << "the target spins";
  EXPECT_EQ(SendMessageW(target, kPing, 2, 0), 3);
}

// Before, every post read went into the queue: a thread that did not take
// them grew by tens of megabytes.
TEST_F(HostilePrograms, AFloodIntoAThreadThatTakesNothingFillsTheSendersSocketNotTheTarget) {
  HWND target = StartTarget("stuck");
  ASSERT_TRUE(target);
  const long rssBefore = ProcessStatusKb(m_target->pid(), "VmRSS");
  PeerProcess hostile("platform_hostile_peer", {"floodsocket", "process", WindowArg(target), "2000000"});
  const std::string posted = hostile.ReadLine(120000);
  ASSERT_EQ(posted.rfind("posted ", 0), 0u) << posted;
  // The queue's share plus what the sockets hold.
  EXPECT_LT(std::stol(posted.substr(7)), 40000);
  EXPECT_LT(ProcessStatusKb(m_target->pid(), "VmRSS") - rssBefore, 16 * 1024);
}

// The target takes its messages; the flood waits for room in its socket
// and a genuine sender still gets through.
TEST_F(HostilePrograms, AFloodOfPostsLeavesTheTargetAnsweringAndItsMemoryBounded) {
  HWND target = StartTarget();
  ASSERT_TRUE(target);
  const long rssBefore = ProcessStatusKb(m_target->pid(), "VmRSS");
  PeerProcess hostile("platform_hostile_peer", {"flood", WindowArg(target), "2000000"});
  ASSERT_EQ(hostile.ReadLine(), "flooding");
  long peakGrowth = 0;
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(AnsweredInTime(target));
    peakGrowth = std::max(peakGrowth, ProcessStatusKb(m_target->pid(), "VmRSS") - rssBefore);
  }
  EXPECT_LT(peakGrowth, 16 * 1024);
}

// What other programs did before the install root was checked where their
// messages enter, each from a program outside the root: answer a message box
// (a close with IDYES), end the IM client (its update timer 4, the close
// marked 4399), destroy the share agent's window, drive the games helper
// (WM_USER+1..6), forge a click or key, ask for the foreground. Every post,
// send and request fails for it with ERROR_ACCESS_DENIED and nothing reaches
// the window; a program inside the root is still let in.
TEST_F(HostilePrograms, WhatAProgramOutsideTheInstallRootPostsOrSendsFailsAndNothingHappens) {
  testsupport::OutsideCopy outside("platform_hostile_peer");
  ASSERT_FALSE(outside.path().empty());
  ASSERT_FALSE(outside.path().starts_with(platform::InstallRoot() + "/")) << platform::InstallRoot();
  std::vector<UINT> seen;
  bool marker = false;
  Handler h = [&](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
    if (platform::CurrentMessageSenderProcessId() != GetCurrentProcessId()) seen.push_back(m);
    if (m == kPing) marker = true;
    return m == kPing ? 9 : DefWindowProcW(w, m, wp, lp);
  };
  HWND mine = MakeWindow(&h);
  static int foregrounds = 0;
  foregrounds = 0;
  platform::SetForegroundWindowHook([](HWND) { ++foregrounds; });
  const std::vector<std::string> items = {
      "post:16:6:0",    "send:16:6:0",    "post:275:4:0",   "post:275:4:0",  "post:275:4:0",  "post:275:4:0",
      "post:275:4:0",   "post:16:4399:0", "post:16:0:0",    "post:1025:0:0", "post:1026:0:0", "post:1027:0:0",
      "post:1028:0:0",  "post:1029:0:0",  "post:1030:0:0",  "send:1025:0:0", "post:513:1:655370",
      "send:256:13:0",  "foreground",     "foreground",
  };
  const std::vector<std::string> lines = testsupport::MessagesOf(outside.path(), mine, items);
  for (size_t i = 0; i < items.size(); ++i) {
    const std::string kind = items[i].substr(0, items[i].find(':'));
    EXPECT_EQ(lines[i], kind + " 0 5") << items[i];
  }
  // A program of the root: its post is taken, its foreground request done.
  PeerProcess inside("platform_hostile_peer", {"messages", WindowArg(mine), "post:1025:0:0", "foreground"});
  EXPECT_EQ(inside.ReadLine(30000), "post 1 0");
  ASSERT_TRUE(PumpUntil([&] { return marker; }));
  EXPECT_EQ(inside.ReadLine(30000), "foreground 1 0");
  ASSERT_TRUE(PumpUntil([&] { return foregrounds > 0; }));
  EXPECT_EQ(seen, std::vector<UINT>{kPing}) << "messages of the outside program reached the window";
  EXPECT_EQ(foregrounds, 1);
  platform::SetForegroundWindowHook(nullptr);
  DestroyWindow(mine);
}

// Before, eight programs holding 32 connections each filled the process's
// 256: every genuine send failed, and a new genuine sender's posts were
// reported taken and lost. Outside programs are refused before they count.
TEST_F(HostilePrograms, EightProgramsOutsideTheRootHoldingConnectionsLeaveTheSuiteAnswered) {
  testsupport::OutsideCopy outside("platform_hostile_peer");
  ASSERT_FALSE(outside.path().empty());
  for (const char* route : {"thread", "process"}) {
    SCOPED_TRACE(route);
    HWND target = StartTarget();
    ASSERT_TRUE(target);
    std::vector<std::unique_ptr<PeerProcess>> holders;
    const std::vector<std::string> hold{"hold", route, WindowArg(target), "32"};
    for (int i = 0; i < 8; ++i) holders.push_back(std::make_unique<PeerProcess>(outside.path(), hold));
    for (auto& holder : holders) ASSERT_EQ(holder->ReadLine(60000).rfind("held ", 0), 0u);
    EXPECT_TRUE(AnsweredInTime(target));
    EXPECT_EQ(testsupport::MessagesOf("platform_hostile_peer", target, {"post:1025:0:0", "send:1025:1:0"}),
              (std::vector<std::string>{"post 1 0", "send 2 0"}));
    const std::string fds = "/proc/" + std::to_string(m_target->pid()) + "/fd";
    size_t open = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(fds)) ++open;
    EXPECT_LT(open, 100u) << "connections of outside programs are closed at once";
  }
}

// A genuine program over its share of connections (a bug of a suite peer):
// its post fails with an error instead of being reported taken and lost.
TEST_F(HostilePrograms, APostBeyondTheSendersShareOfConnectionsFailsInsteadOfBeingLost) {
  HWND target = StartTarget();
  ASSERT_TRUE(target);
  PeerProcess greedy("platform_hostile_peer", {"holdthenpost", WindowArg(target), "32"});
  EXPECT_EQ(greedy.ReadLine(30000), "held 32 post 0 1816");
  EXPECT_TRUE(AnsweredInTime(target));
}

// Before, a refused sender wrote a line per post (2,000,000 lines for a flood)
// and connected again for each. Every post still fails with
// ERROR_ACCESS_DENIED; its log holds a few lines. A stopped (or starved)
// target gives no verdict: its rule, applied by the sender, refuses them.
TEST_F(HostilePrograms, ARefusedFloodFailsEachPostAndLogsAFewLines) {
  testsupport::OutsideCopy outside("platform_hostile_peer");
  ASSERT_FALSE(outside.path().empty());
  HWND target = StartTarget();
  ASSERT_TRUE(target);
  const std::string log = outside.folder() + "/stderr.txt";
  {
    PeerProcess flood(outside.path(), {"tally", WindowArg(target), "2000000"}, log);
    EXPECT_EQ(flood.ReadLine(300000), "tally 5x2000000");
  }
  std::ifstream in(log);
  long lines = 0;
  for (std::string line; std::getline(in, line);) ++lines;
  EXPECT_GT(lines, 0) << "the refusal is never told";
  EXPECT_LT(lines, 100);
  EXPECT_TRUE(AnsweredInTime(target));

  const pid_t pid = m_target->pid();
  ASSERT_EQ(kill(pid, SIGSTOP), 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, WUNTRACED), pid);
  const auto start = std::chrono::steady_clock::now();
  PeerProcess stopped(outside.path(), {"tally", WindowArg(target), "1000"});
  EXPECT_EQ(stopped.ReadLine(60000), "tally 5x1000");
  // Mostly the outside program's start; before, each post waited 5 s.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  ASSERT_EQ(kill(pid, SIGCONT), 0);
  EXPECT_TRUE(AnsweredInTime(target));
}

// Before, each malformed frame wrote a line: megabytes of log for a flood.
// (Whether the first ones are told depends on what this process logged just
// before: the limit is the process's.)
TEST_F(HostilePrograms, MalformedFramesAreLoggedAFewTimesOnly) {
  bool marker = false;
  Handler h = [&](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
    if (m == kPing) marker = true;
    return DefWindowProcW(w, m, wp, lp);
  };
  HWND mine = MakeWindow(&h);
  testing::internal::CaptureStderr();
  PeerProcess hostile("platform_hostile_peer", {"garbage", WindowArg(mine), "20000"});
  const bool arrived = PumpUntil([&] { return marker; });
  const std::string log = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(arrived);
  EXPECT_EQ(hostile.ReadLine(), "done");
  const auto lines = std::count(log.begin(), log.end(), '\n');
  EXPECT_LE(lines, 20) << log.substr(0, 2000);
  DestroyWindow(mine);
}

}  // namespace hostile_test
