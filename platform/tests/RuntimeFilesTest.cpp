#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>
#include <filesystem>
#include <string>
#include <vector>

#include "PeerProcess.h"
#include "WindowTestSupport.h"
#include "platform/KernelObject.h"
#include "platform/NamedObject.h"
#include "platform/Window.h"

using testsupport::PeerProcess;

namespace {

// A child forked beside the window listener thread can inherit the address
// sanitizer's allocator locked by that thread; its exit-time leak check then
// waits on the lock for ever. The leak check is the parent's business.
bool g_forkedChild = false;

}  // namespace

extern "C" int __lsan_is_turned_off() { return g_forkedChild ? 1 : 0; }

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

  bool HasLockFile(const std::string& mutexName) const {
    return fs::exists(Folder() / ("obj-mutex-" + mutexName + ".lock"));
  }

  testsupport::PrivateRuntimeDir m_dir;
};

std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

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

TEST_F(RuntimeFiles, ForkedChildThatExitsLeavesItsParentsSockets) {
  testsupport::Handler h = [](HWND w, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProcW(w, m, wp, lp); };
  HWND mine = testsupport::MakeWindow(&h);
  ASSERT_NE(mine, nullptr);
  const auto ours = SocketsOf(getpid());
  ASSERT_FALSE(ours.empty());
  const pid_t child = fork();
  if (child == 0) {
    g_forkedChild = true;
    exit(0);  // runs the exit-time clean-up it inherited
  }
  ASSERT_GT(child, 0);
  waitpid(child, nullptr, 0);
  EXPECT_EQ(SocketsOf(getpid()), ours);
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

TEST_F(RuntimeFiles, LastHandleOfANamedObjectTakesItsLockFile) {
  const std::string name = "tidy-" + std::to_string(getpid());
  HANDLE a = CreateMutexW(nullptr, FALSE, Wide(name).c_str());
  HANDLE b = OpenMutexW(SYNCHRONIZE, FALSE, Wide(name).c_str());
  ASSERT_TRUE(a && b);
  EXPECT_TRUE(HasLockFile(name));
  CloseHandle(a);
  EXPECT_TRUE(HasLockFile(name)) << "still in use";
  CloseHandle(b);
  EXPECT_FALSE(HasLockFile(name));
  EXPECT_EQ(OpenMutexW(SYNCHRONIZE, FALSE, Wide(name).c_str()), nullptr);
  EXPECT_FALSE(HasLockFile(name)) << "a failed open leaves nothing either";

  // The name works again after its file went.
  HANDLE c = CreateMutexW(nullptr, TRUE, Wide(name).c_str());
  ASSERT_TRUE(c);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  ReleaseMutex(c);
  CloseHandle(c);
}

// Sessions are runtime folders: a section of another folder is another
// object, and opening it there leaves this folder's object as it is.
TEST_F(RuntimeFiles, NamedObjectsOfAnotherRuntimeFolderAreApart) {
  const std::u16string name = Wide("apart-" + std::to_string(getpid()));
  auto create = [&](char mark) {
    HANDLE section = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, name.c_str());
    const DWORD error = GetLastError();
    auto* view = section ? static_cast<char*>(MapViewOfFile(section, FILE_MAP_ALL_ACCESS, 0, 0, 0)) : nullptr;
    EXPECT_TRUE(view);
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_SUCCESS)) << mark;
    if (view) view[0] = mark;
    return std::make_pair(section, view);
  };
  const auto mine = create('a');
  {
    testsupport::PrivateRuntimeDir other;
    const auto theirs = create('b');
    UnmapViewOfFile(theirs.second);
    CloseHandle(theirs.first);
  }
  HANDLE again = OpenFileMappingW(FILE_MAP_READ, FALSE, name.c_str());
  ASSERT_TRUE(again);
  auto* view = static_cast<const char*>(MapViewOfFile(again, FILE_MAP_READ, 0, 0, 0));
  ASSERT_TRUE(view);
  EXPECT_EQ(view[0], 'a');
  UnmapViewOfFile(view);
  CloseHandle(again);
  UnmapViewOfFile(mine.second);
  CloseHandle(mine.first);
}

// A killed holder's lock file goes with the next process's first open; one a
// live process holds stays, and the mutex still excludes.
TEST_F(RuntimeFiles, LockFilesOfDeadHoldersGoAndHeldOnesStay) {
  const std::string held = "held-" + std::to_string(getpid());
  const std::string left = "left-" + std::to_string(getpid());
  PeerProcess holder("platform_msg_peer", {"mutex", held});
  ASSERT_EQ(holder.ReadLine(), "locked");
  {
    PeerProcess killed("platform_msg_peer", {"mutex", left});
    ASSERT_EQ(killed.ReadLine(), "locked");
  }
  ASSERT_TRUE(HasLockFile(left));

  HANDLE first = CreateMutexW(nullptr, FALSE, u"first-open");  // this process's first open here
  ASSERT_TRUE(first);
  EXPECT_FALSE(HasLockFile(left));
  EXPECT_TRUE(HasLockFile(held));

  HANDLE mine = CreateMutexW(nullptr, FALSE, Wide(held).c_str());
  ASSERT_TRUE(mine);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_EQ(WaitForSingleObject(mine, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  holder.Kill();
  EXPECT_EQ(WaitForSingleObject(mine, 10000), static_cast<DWORD>(WAIT_ABANDONED));
  ReleaseMutex(mine);
  CloseHandle(mine);
  CloseHandle(first);
}

namespace {

bool SetByteLock(int fd, short type, off_t byte) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = byte;
  fl.l_len = 1;
  return fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

// Whether someone waits for a lock on the file with inode ino.
bool SomeoneWaitsOn(ino_t ino) {
  std::ifstream locks("/proc/locks");
  const std::string key = ":" + std::to_string(ino) + " ";
  for (std::string line; std::getline(locks, line);)
    if (line.find("->") != std::string::npos && line.find(key) != std::string::npos) return true;
  return false;
}

}  // namespace

// An opener that waited on a lock file its last user removed meanwhile must
// not settle on the removed file: the next opener would see no users.
TEST_F(RuntimeFiles, OpenerWaitingOnARemovedLockFileOpensTheNameAnew) {
  const std::string name = "raced-" + std::to_string(getpid());
  HANDLE warmUp = CreateMutexW(nullptr, FALSE, u"warm-up");  // the first open's clean-up is done
  ASSERT_TRUE(warmUp);
  const std::string path = (Folder() / ("obj-mutex-" + name + ".lock")).string();
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(SetByteLock(fd, F_WRLCK, 0));  // as a closing last user holds it
  struct stat st {};
  ASSERT_EQ(fstat(fd, &st), 0);

  HANDLE theirs = nullptr;
  std::thread opener([&] { theirs = CreateMutexW(nullptr, FALSE, Wide(name).c_str()); });
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!SomeoneWaitsOn(st.st_ino) && std::chrono::steady_clock::now() < until) std::this_thread::yield();
  ASSERT_TRUE(SomeoneWaitsOn(st.st_ino));
  ASSERT_TRUE(SetByteLock(fd, F_WRLCK, 1));
  unlink(path.c_str());
  close(fd);
  opener.join();
  ASSERT_TRUE(theirs);

  HANDLE mine = OpenMutexW(SYNCHRONIZE, FALSE, Wide(name).c_str());
  EXPECT_TRUE(mine) << "the opener's object is reachable under its name";
  CloseHandle(mine);
  CloseHandle(theirs);
  CloseHandle(warmUp);
}
