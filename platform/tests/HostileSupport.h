#pragma once
// For tests that set hostile programs (platform_hostile_peer) on a window of
// another process: a genuine send from yet another program, timed, and the
// target's memory.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>

#include "PeerProcess.h"
#include "platform/Window.h"

namespace testsupport {

// A bound that tells a genuine send answered from one held until the hostile
// program leaves (before, it waited as long as the peer lived). Answers take
// milliseconds; the bound leaves room for a program still starting on a
// loaded machine. Each time is recorded with the test ("genuine_send_ms_<n>").
constexpr long kGenuineAnswerMs = 10000;

inline std::string WindowArg(HWND hwnd) { return std::to_string(HandleToUlong(hwnd)); }

// A field of /proc/<pid>/status in kB ("VmRSS", "FDSize"); -1 when unreadable.
inline long ProcessStatusKb(pid_t pid, const std::string& field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  return -1;
}

// SendMessageW(hwnd, message, 41, 0) from another program (platform_msg_peer
// ask): succeeds when answered with expected within kGenuineAnswerMs.
inline ::testing::AssertionResult GenuineSendAnswered(HWND hwnd, UINT message, LRESULT expected) {
  PeerProcess asker("platform_msg_peer", {"ask", WindowArg(hwnd), std::to_string(message)});
  const std::string line = asker.ReadLine(30000);
  std::istringstream in(line);
  long long answer = -1, ms = -1, error = -1;
  in >> answer >> ms >> error;
  static int asked = 0;
  ::testing::Test::RecordProperty("genuine_send_ms_" + std::to_string(++asked), std::to_string(ms));
  if (answer == expected && error == 0 && ms >= 0 && ms < kGenuineAnswerMs) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "a genuine send got \"" << line << "\" (answer, milliseconds, error)";
}

// Sets each hostile program on hwnd (of process target) in turn: one that
// leaves its replies unread, one that holds 1,100 connections, one that
// floods 2 million posts and one that posts and sends a click at x, y. A
// genuine send is answered meanwhile; the target's memory grows by less than
// limitKb. The caller checks what the click must not have done.
inline void ExpectTargetStandsHostilePrograms(pid_t target, HWND hwnd, UINT message, LRESULT expected, int x, int y,
                                              long limitKb) {
  const long before = ProcessStatusKb(target, "VmRSS");
  long peak = before;
  auto sample = [&] { peak = std::max(peak, ProcessStatusKb(target, "VmRSS")); };
  {
    PeerProcess hostile("platform_hostile_peer", {"noreplies", "thread", WindowArg(hwnd), "5000"});
    const std::string wrote = hostile.ReadLine(30000);
    EXPECT_EQ(wrote.rfind("wrote ", 0), 0u) << wrote;
    EXPECT_TRUE(GenuineSendAnswered(hwnd, message, expected)) << "beside a peer that leaves its replies unread";
  }
  {
    PeerProcess hostile("platform_hostile_peer", {"hold", "thread", WindowArg(hwnd), "1100"});
    const std::string held = hostile.ReadLine(60000);
    EXPECT_EQ(held.rfind("held ", 0), 0u) << held;
    EXPECT_TRUE(GenuineSendAnswered(hwnd, message, expected)) << "beside a peer that holds 1,100 connections";
    EXPECT_LT(ProcessStatusKb(target, "FDSize"), 1024);
  }
  {
    PeerProcess hostile("platform_hostile_peer", {"flood", WindowArg(hwnd), "2000000"});
    EXPECT_EQ(hostile.ReadLine(), "flooding");
    for (int i = 0; i < 3; ++i) {
      EXPECT_TRUE(GenuineSendAnswered(hwnd, message, expected)) << "during a flood of posts";
      sample();
    }
  }
  {
    PeerProcess hostile("platform_hostile_peer", {"input", WindowArg(hwnd), std::to_string(x), std::to_string(y)});
    EXPECT_EQ(hostile.ReadLine(), "sent 0 0");
    EXPECT_TRUE(GenuineSendAnswered(hwnd, message, expected)) << "after a forged click";
  }
  sample();
  EXPECT_LT(peak - before, limitKb) << "the target's memory grew from " << before << " kB";
}

}  // namespace testsupport
