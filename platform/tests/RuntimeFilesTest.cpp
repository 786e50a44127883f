#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "PeerProcess.h"
#include "WindowTestSupport.h"
#include "platform/Window.h"

using testsupport::PeerProcess;

namespace {

namespace fs = std::filesystem;

// The window sockets of the runtime folder: in "<folder>/tarvello".
class RuntimeFiles : public ::testing::Test {
 protected:
  fs::path Folder() const { return fs::path(m_dir.path()) / "tarvello"; }

  // Socket files named for the process pid.
  std::vector<std::string> SocketsOf(pid_t pid) const {
    std::vector<std::string> names;
    std::error_code ec;
    const std::string prefix = "win-" + std::to_string(pid) + "-";
    for (const auto& e : fs::directory_iterator(Folder(), ec)) {
      const std::string name = e.path().filename().string();
      if (name.rfind(prefix, 0) == 0) names.push_back(name);
    }
    return names;
  }

  // A bound Unix socket left behind with nobody listening, as a killed
  // process leaves it.
  void LeaveSocket(const std::string& name) const {
    const std::string path = (Folder() / name).string();
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof addr.sun_path);
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET, 0);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << name;
    close(fd);
  }

  // Starts a peer that owns a window: it has listened once its handle is read.
  static HWND StartWindowPeer(PeerProcess& peer) {
    const std::string line = peer.ReadLine();
    return line.empty() ? nullptr : UlongToHwnd(static_cast<DWORD>(std::stoul(line)));
  }

  testsupport::PrivateRuntimeDir m_dir;
};

pid_t DeadPid() {
  const pid_t child = fork();
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  return child;
}

}  // namespace

TEST_F(RuntimeFiles, ProcessThatExitsNormallyLeavesNoSocket) {
  PeerProcess peer("platform_msg_peer", {"window"});
  HWND remote = StartWindowPeer(peer);
  ASSERT_NE(remote, nullptr);
  EXPECT_FALSE(SocketsOf(peer.pid()).empty());

  const pid_t pid = peer.pid();
  SendMessageW(remote, WM_CLOSE, 0, 0);  // ends its message loop and main
  const int status = peer.Wait();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(SocketsOf(pid).empty());
}

TEST_F(RuntimeFiles, KilledProcessSocketsGoWhenTheNextProcessListensAndLiveOnesStay) {
  testsupport::Handler h = [](HWND w, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProcW(w, m, wp, lp); };
  HWND mine = testsupport::MakeWindow(&h);
  ASSERT_NE(mine, nullptr);
  const auto ours = SocketsOf(getpid());
  ASSERT_FALSE(ours.empty());

  PeerProcess killed("platform_msg_peer", {"window"});
  ASSERT_NE(StartWindowPeer(killed), nullptr);
  const pid_t killedPid = killed.pid();
  killed.Kill();
  ASSERT_FALSE(SocketsOf(killedPid).empty()) << "nothing ran at its death";

  PeerProcess next("platform_msg_peer", {"window"});
  HWND nextWindow = StartWindowPeer(next);
  ASSERT_NE(nextWindow, nullptr);
  EXPECT_TRUE(SocketsOf(killedPid).empty());
  EXPECT_EQ(SocketsOf(getpid()), ours);
  EXPECT_FALSE(SocketsOf(next.pid()).empty());

  // Ours still answer after the clean-up.
  EXPECT_EQ(SendMessageW(nextWindow, WM_USER + 1, 1, 0), 2);
  DestroyWindow(mine);
}

TEST_F(RuntimeFiles, StaleNamesAreToldFromLiveOnes) {
  fs::create_directories(Folder());
  const std::string live = std::to_string(getpid());
  const std::string dead = std::to_string(DeadPid());
  struct Case {
    std::string name;
    bool removed;
  };
  // This process is alive but did not start at tick 1: its pid was "reused".
  const Case cases[] = {
      {"win-" + live + "-1.sock", true},
      {"win-" + live + "-1-77.sock", true},
      {"win-" + dead + "-5.sock", true},
      {"win-" + dead + ".sock", true},  // named before start times were part of names
      {"win-" + live + ".sock", false},
      {"win-x.sock", false},
      {"win-" + dead + "-5.sock.bak", false},
      {"other-" + dead + "-5.sock", false},
  };
  for (const auto& c : cases) LeaveSocket(c.name);

  PeerProcess peer("platform_msg_peer", {"window"});
  ASSERT_NE(StartWindowPeer(peer), nullptr);
  for (const auto& c : cases) EXPECT_EQ(!fs::exists(Folder() / c.name), c.removed) << c.name;
}
