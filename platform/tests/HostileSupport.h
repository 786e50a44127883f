#pragma once
// For tests that set hostile programs (platform_hostile_peer) on a window of
// another process: a genuine send from yet another program, timed, and the
// target's memory.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "PeerProcess.h"
#include "platform/Window.h"

namespace testsupport {

// A bound that tells a genuine send answered from one held until the hostile
// program leaves (before, it waited as long as the peer lived). Answers take
// milliseconds; the bound leaves room for a program still starting on a
// loaded machine. Each time is recorded with the test ("genuine_send_ms_<n>").
constexpr long kGenuineAnswerMs = 10000;

inline std::string WindowArg(HWND hwnd) { return std::to_string(HandleToUlong(hwnd)); }

// Copies a helper program of the build to path; the platform's library goes
// beside it as a link (the helpers find it in their own folder).
inline bool CopyHelperProgram(const std::string& program, const std::filesystem::path& path) {
  const auto bin = std::filesystem::read_symlink("/proc/self/exe").parent_path();
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  std::filesystem::copy_file(bin / program, path, ec);
  if (ec) return false;
  if (!std::filesystem::exists(path.parent_path() / "libplatform.so"))
    std::filesystem::create_symlink(bin / "libplatform.so", path.parent_path() / "libplatform.so", ec);
  return !ec;
}

// A copy of a helper program of the build (platform_hostile_peer) in a
// folder of its own outside the install root: another program of the user,
// which the suite's windows must not let in.
class OutsideCopy {
 public:
  explicit OutsideCopy(const std::string& program) {
    std::string folder = (std::filesystem::temp_directory_path() / "outside-root-XXXXXX").string();
    if (!mkdtemp(folder.data())) return;
    m_folder = std::filesystem::canonical(folder).string();
    m_path = m_folder + "/" + program;
    if (!CopyHelperProgram(program, m_path)) m_path.clear();
  }
  OutsideCopy(const OutsideCopy&) = delete;
  OutsideCopy& operator=(const OutsideCopy&) = delete;
  ~OutsideCopy() {
    std::error_code ec;
    if (!m_folder.empty()) std::filesystem::remove_all(m_folder, ec);
  }
  // Empty when the copy could not be made.
  const std::string& path() const { return m_path; }
  const std::string& folder() const { return m_folder; }

 private:
  std::string m_folder;
  std::string m_path;
};

// What a hostile program (platform_hostile_peer messages) reported for each
// of items, one line each ("post 0 5": the post failed with ERROR_ACCESS_DENIED).
inline std::vector<std::string> MessagesOf(const std::string& program, HWND hwnd,
                                           const std::vector<std::string>& items) {
  std::vector<std::string> args{"messages", WindowArg(hwnd)};
  args.insert(args.end(), items.begin(), items.end());
  PeerProcess peer(program, args);
  std::vector<std::string> lines;
  for (size_t i = 0; i < items.size(); ++i) lines.push_back(peer.ReadLine(30000));
  return lines;
}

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
// floods 2 million posts (these from inside the install root: a peer's bug),
// and one from outside that posts and sends a click at x, y and closes,
// timers, WM_USER+1..6 and a foreground request, all refused. A genuine send
// is answered meanwhile; the target's memory grows by less than limitKb. The
// caller checks what the click must not have done.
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
    // From outside the install root: a forged click, and what ended, closed
    // or answered the suite's windows before (a close marked 4399 or with
    // IDYES, five update timers 4, WM_USER+1..6, a foreground request). Each
    // fails for it.
    OutsideCopy outside("platform_hostile_peer");
    EXPECT_FALSE(outside.path().empty());
    PeerProcess hostile(outside.path(), {"input", WindowArg(hwnd), std::to_string(x), std::to_string(y)});
    EXPECT_EQ(hostile.ReadLine(), "sent 0 0");
    const std::vector<std::string> items = {"post:16:4399:0", "post:16:6:0",   "send:16:6:0",   "post:275:4:0",
                                            "post:275:4:0",   "post:275:4:0",  "post:275:4:0",  "post:275:4:0",
                                            "post:1025:0:0",  "post:1026:0:0", "post:1027:0:0", "post:1028:0:0",
                                            "post:1029:0:0",  "post:1030:0:0", "foreground"};
    const std::vector<std::string> lines = MessagesOf(outside.path(), hwnd, items);
    for (size_t i = 0; i < items.size(); ++i)
      EXPECT_EQ(lines[i], items[i].substr(0, items[i].find(':')) + " 0 5") << items[i];
    EXPECT_TRUE(GenuineSendAnswered(hwnd, message, expected)) << "after a forged click and closes from outside";
  }
  sample();
  EXPECT_LT(peak - before, limitKb) << "the target's memory grew from " << before << " kB";
}

}  // namespace testsupport
