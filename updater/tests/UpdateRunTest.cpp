// The whole update, run as a real updater process in a temporary install
// root against a loopback HTTP server, with the caller's window in this
// process receiving "RENOVO_EVENT_ID".

#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <regex>
#include <vector>

#include "TestHttpServer.h"
#include "UpdaterTestSupport.h"
#include "platform/InstallRoot.h"
#include "platform/KernelObject.h"
#include "platform/Message.h"
#include "platform/Process.h"
#include "platform/Window.h"
#include "runtime/CodeConversion.h"

namespace {

using namespace updtest;

struct Event {
  int mode;
  int result;
  bool operator==(const Event& o) const { return mode == o.mode && result == o.result; }
};
void PrintTo(const Event& e, std::ostream* os) { *os << "(" << e.mode << "," << e.result << ")"; }

// Bounds a loaded machine meets (tens of jobs on two cores): the updater, a Qt program, up and
// asking, and a whole run of it. They end a failing test; a passing one never waits for them.
constexpr int kStartMs = 60000;
constexpr int kRunMs = 120000;

std::vector<Event> g_events;  // UI thread only
UINT g_eventId = 0;

LRESULT CallerProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == g_eventId && g_eventId) {
    g_events.push_back(Event{static_cast<int>(wParam), static_cast<int>(lParam)});
    return 0;
  }
  return DefWindowProcW(hWnd, msg, wParam, lParam);
}

// The program that started the updater: one message-only window.
class CallerWindow {
 public:
  CallerWindow() {
    g_eventId = RegisterWindowMessageW(u"RENOVO_EVENT_ID");
    g_events.clear();
    static bool registered = false;
    if (!registered) {
      WNDCLASSEXW wc{};
      wc.cbSize = sizeof(wc);
      wc.lpfnWndProc = CallerProc;
      wc.lpszClassName = u"RenovoTestCaller";
      RegisterClassExW(&wc);
      registered = true;
    }
    m_hWnd = CreateWindowExW(0, u"RenovoTestCaller", u"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  }
  ~CallerWindow() { DestroyWindow(m_hWnd); }
  HWND Handle() const { return m_hWnd; }

 private:
  HWND m_hWnd = nullptr;
};

// A package server: the list, the packages by name; optionally the first
// answer of a package is cut after half its body.
struct PackageServer {
  std::mutex lock;
  std::string list;
  std::map<std::string, std::string> packages;
  std::atomic<int> cutFirst{0};
  std::atomic<int> rangeRequests{0};
  std::atomic<int> packageRequests{0};
  std::atomic<bool> holdList{false};
  TestHttpServer server{[this](const TestRequest& r, TestConnection& c) { Serve(r, c); }};

  void Serve(const TestRequest& r, TestConnection& c) {
    std::unique_lock<std::mutex> guard(lock);
    if (r.target == "/list.txt") {
      if (holdList) {
        guard.unlock();
        server.WaitAtGate(std::chrono::milliseconds(2 * kStartMs));  // the test opens it; held past its waits
        guard.lock();
      }
      c.Respond(200, list);
      return;
    }
    auto it = packages.find(r.target);
    if (it == packages.end()) {
      c.Respond(404, "");
      return;
    }
    ++packageRequests;
    const std::string body = it->second;
    guard.unlock();
    size_t from = 0;
    std::smatch m;
    const std::string range = r.Header("range");
    if (std::regex_search(range, m, std::regex("bytes=(\\d+)-"))) {
      ++rangeRequests;
      from = std::stoul(m[1]);
      c.Send("HTTP/1.1 206 Partial Content\r\nContent-Length: " + std::to_string(body.size() - from) +
             "\r\nContent-Range: bytes " + std::to_string(from) + "-" + std::to_string(body.size() - 1) + "/" +
             std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body.substr(from));
      return;
    }
    if (cutFirst.exchange(0)) {
      // Promise the whole body, send half of it, hang up.
      c.Send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" +
             body.substr(0, body.size() / 2));
      return;
    }
    c.Respond(200, body);
  }
  std::string Url(const std::string& target) { return server.NarrowUrl(target); }
};

// A temporary install root with version 1.0.0 of the suite and its updater.
class UpdateRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = dir.Path() / "Mivora Suite";  // blanks in the path on purpose
    updaterDir = root / "bin" / "Updater(1.0.0)";
    fs::create_directories(updaterDir);
    fs::copy_file(RENOVO_EXE, updaterDir / "Renovo.exe");
    fs::copy(RENOVO_SKIN, updaterDir / "skin", fs::copy_options::recursive);
    fs::create_symlink("/usr/lib/p7zip/7z.so", updaterDir / "7z.so");
    for (const char* lib : {"libplatform.so", "libuikit.so"})
      fs::copy_file(fs::path(RENOVO_LIB_DIR) / lib, root / "bin" / lib);
    WriteFile(updaterDir / "updater.txt", "updater 1.0.0");
    WriteVersion("1.0.0");
    WriteFile(root / "bin" / "app.txt", "app 1.0.0");
    WriteFile(root / "Launcher.ini", "[Launcher]\nPath=old\n");
    // Written beside and renamed, so the file appears only with its whole text.
    WriteScript(root / "Launcher.sh",
                "d=\"$(dirname \"$0\")\"; echo \"$@\" > \"$d/launched.tmp\" && mv \"$d/launched.tmp\" \"$d/launched.txt\"");
    // The updater copied into the root reports to this test's caller window.
    platform::SetTrustedFolderForTesting(root.string());
  }

  void WriteVersion(const std::string& version) {
    WriteFile(root / "mivoraupdate.ini",
              "[Setting]\nVersion=" + version + "\nUpdateURL=" + http.Url("/list.txt") + "\n");
  }
  static void WriteScript(const fs::path& path, const std::string& body) {
    WriteFile(path, "#!/bin/sh\n" + body + "\n");
    fs::permissions(path, fs::perms::owner_all);
  }
  std::string InstalledVersion() {
    std::smatch m;
    std::string ini = ReadFile(root / "mivoraupdate.ini");
    return std::regex_search(ini, m, std::regex("Version=([0-9.]+)")) ? m[1].str() : std::string();
  }

  // The package of version 1.0.1: a new version file, a changed program file,
  // a new Launcher.ini and the new updater's own file.
  std::string Package101() {
    return MakeZip(dir.Path(), {{"mivoraupdate.ini", "[Setting]\nVersion=1.0.1\nUpdateURL=" + http.Url("/list.txt") + "\n"},
                                {"bin/app.txt", "app 1.0.1"},
                                {"Launcher.ini", "[Launcher]\nPath=new\n"},
                                {"bin/Updater(1.0.1)/updater.txt", "updater 1.0.1"}});
  }
  void Serve(const std::string& list, const std::map<std::string, std::string>& packages) {
    std::lock_guard<std::mutex> guard(http.lock);
    http.list = list;
    http.packages = packages;
  }

  // Starts the updater with the arguments after "-p <root>" and the caller window.
  void Start(const std::string& args) {
    const std::u16string exe = (updaterDir / "Renovo.exe").u16string();
    std::u16string line = u"\"" + exe + u"\" -p \"" + root.u16string() + u"\" -w " +
                          CodeConversion::utf82w(std::to_string(HandleToUlong(caller.Handle()))) + u" " +
                          CodeConversion::utf82w(args);
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    ASSERT_TRUE(CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &process));
  }
  bool Running() {
    DWORD code = 0;
    return GetExitCodeProcess(process.hProcess, &code) && code == STILL_ACTIVE;
  }
  // Serves the caller window until the updater has ended.
  bool WaitForExit(int timeoutMs = kRunMs) {
    bool ended = WaitFor([&] { return !Running(); }, timeoutMs);
    if (ended) {
      CloseHandle(process.hProcess);
      CloseHandle(process.hThread);
      process = PROCESS_INFORMATION{};
    }
    return ended;
  }
  void TearDown() override {
    if (process.hProcess) {
      TerminateProcess(process.hProcess, 1);
      WaitForExit(5000);
    }
    platform::SetTrustedFolderForTesting("");
  }
  std::string LogText() {
    std::string all;
    for (const auto& e : fs::directory_iterator(updaterDir / "UPLog")) all += ReadFile(e.path());
    // The log is UTF-16LE; keep the ASCII letters for searching.
    std::string ascii;
    for (size_t i = 0; i + 1 < all.size(); i += 2)
      if (all[i + 1] == 0) ascii += all[i];
    return ascii;
  }

  TempDir dir;
  PackageServer http;
  CallerWindow caller;
  fs::path root, updaterDir;
  PROCESS_INFORMATION process{};
};

std::string Entry(const std::string& version, const std::string& url, const std::string& package) {
  return version + " main -url:" + url + " -size:" + std::to_string(package.size()) + " -sha1:" + Sha1Hex(package) +
         "\n";
}

TEST_F(UpdateRunTest, ModeTwoInstallsThePackageAndRestartsTheLauncher) {
  const std::string package = Package101();
  ASSERT_FALSE(package.empty());
  Serve(Entry("1.0.1", http.Url("/p/101.dat"), package), {{"/p/101.dat", package}});
  Start("-m 2 -h -l Launcher.sh -c " + std::string("%2Dd%20--gameid%201"));
  ASSERT_TRUE(WaitForExit());

  EXPECT_EQ(InstalledVersion(), "1.0.1");
  EXPECT_EQ(ReadFile(root / "bin" / "app.txt"), "app 1.0.1");
  EXPECT_NE(ReadFile(root / "Launcher.ini").find("Path=new"), std::string::npos);
  // The new updater folder starts as a copy of the running one.
  EXPECT_TRUE(fs::exists(root / "bin" / "Updater(1.0.1)" / "Renovo.exe"));
  EXPECT_EQ(ReadFile(root / "bin" / "Updater(1.0.1)" / "updater.txt"), "updater 1.0.1");
  EXPECT_EQ(ReadFile(root / "patch" / "1.0.1.dat"), package);
  // List in, installation begins, run over.
  EXPECT_EQ(g_events, (std::vector<Event>{{2, 0}, {2, 0}, {2, 0}}));
  // Restarted hidden, with the caller's options minus its "-d".
  ASSERT_TRUE(WaitFor([&] { return fs::exists(root / "launched.txt"); }));
  EXPECT_EQ(ReadFile(root / "launched.txt"), "--auto -c %2D%2Dgameid%201\n");
  // Nothing is left half-written beside the targets.
  for (const auto& e : fs::recursive_directory_iterator(root))
    EXPECT_FALSE(std::regex_match(e.path().filename().string(), std::regex(".*\\.(ini|txt)\\.[0-9]+")))
        << e.path();
}

TEST_F(UpdateRunTest, ACutDownloadIsResumed) {
  const std::string package = Package101();
  Serve(Entry("1.0.1", http.Url("/p/101.dat"), package), {{"/p/101.dat", package}});
  http.cutFirst = 1;
  Start("-m 2 -h");
  ASSERT_TRUE(WaitForExit());
  EXPECT_GE(http.rangeRequests.load(), 1);
  EXPECT_EQ(InstalledVersion(), "1.0.1");
  EXPECT_EQ(ReadFile(root / "patch" / "1.0.1.dat"), package);
}

TEST_F(UpdateRunTest, ModeZeroReportsANewerVersionWithoutDownloading) {
  const std::string package = Package101();
  Serve(Entry("1.0.1", http.Url("/p/101.dat"), package), {{"/p/101.dat", package}});
  Start("-m 0");
  ASSERT_TRUE(WaitForExit());
  EXPECT_EQ(g_events, (std::vector<Event>{{0, 2}}));
  EXPECT_EQ(http.packageRequests.load(), 0);
  EXPECT_EQ(InstalledVersion(), "1.0.0");
}

TEST_F(UpdateRunTest, ModeOneDownloadsOnlyAndAsksForARestartWhenForced) {
  const std::string package = Package101();
  Serve("1.0.1 -force main -url:" + http.Url("/p/101.dat") + " -size:" + std::to_string(package.size()) +
            " -sha1:" + Sha1Hex(package) + "\n",
        {{"/p/101.dat", package}});
  Start("-m 1 -l Launcher.sh");
  ASSERT_TRUE(WaitForExit());
  EXPECT_EQ(InstalledVersion(), "1.0.0");
  EXPECT_EQ(ReadFile(root / "patch" / "1.0.1.dat"), package);
  EXPECT_EQ(g_events, (std::vector<Event>{{1, 3}, {1, 0}}));
  // A restart was asked of the caller: the launcher is not started here.
  EXPECT_FALSE(fs::exists(root / "launched.txt"));
}

TEST_F(UpdateRunTest, ModeOneDropsAPackageCorruptedOnTheWay) {
  const std::string package = Package101();
  std::string served = package;
  served[served.size() / 2] ^= 0x5A;
  Serve(Entry("1.0.1", http.Url("/p/101.dat"), package), {{"/p/101.dat", served}});
  Start("-m 1");
  ASSERT_TRUE(WaitForExit());
  EXPECT_EQ(InstalledVersion(), "1.0.0");
  EXPECT_FALSE(fs::exists(root / "patch" / "1.0.1.dat"));
  EXPECT_NE(LogText().find("onUpdateWorkDone 3 2013"), std::string::npos);
  EXPECT_EQ(g_events, (std::vector<Event>{{1, 0}}));
}

// A server that accepts and stays silent ends the run as a network failure
// once the stall time is over, instead of holding the updater for ever.
TEST_F(UpdateRunTest, ASilentServerEndsTheRunAfterTheStallTime) {
  WriteFile(root / "mivoraupdate.ini", "[Setting]\nVersion=1.0.0\nUpdateURL=" + http.Url("/list.txt") +
                                           "\n[updater]\nStallTimeout=1\n");
  Serve("", {});
  http.holdList = true;
  Start("-m 1");
  ASSERT_TRUE(WaitForExit());
  http.server.OpenGate(5);
  EXPECT_NE(LogText().find("onUpdateWorkDone 5 28"), std::string::npos);
  EXPECT_EQ(g_events, (std::vector<Event>{{1, 0}}));
}

// "-l" names the launcher inside the install root; anything leaving it, by
// name or through a link in the root, is not started.
TEST_F(UpdateRunTest, ALauncherOutsideTheRootIsNotStarted) {
  fs::remove(root / "mivoraupdate.ini");
  const fs::path outside = dir.Path() / "outside";
  fs::create_directories(outside);
  WriteScript(outside / "Launcher.sh", "touch \"$(dirname \"$0\")/started.txt\"");
  fs::create_directory_symlink(outside, root / "linkout");
  fs::create_symlink(outside / "Launcher.sh", root / "evil.sh");
  for (const std::string& launcher : {std::string("../outside/Launcher.sh"), (outside / "Launcher.sh").string(),
                                      std::string("linkout/Launcher.sh"), std::string("evil.sh")}) {
    Start("-m 2 -h -l \"" + launcher + "\"");
    ASSERT_TRUE(WaitForExit());
    EXPECT_NE(LogText().find("launcher outside the install root"), std::string::npos) << launcher;
  }
  // The script would have written at once; a started one is seen well within this.
  EXPECT_FALSE(WaitFor([&] { return fs::exists(outside / "started.txt"); }, 1000));
}

struct FailureCase {
  const char* name;
  bool badList;
  bool corruptPackage;
};
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class UpdateFailureTest : public UpdateRunTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(UpdateFailureTest, LeavesTheOldVersionWhole) {
  const FailureCase& c = GetParam();
  const std::string package = Package101();
  std::string served = package;
  if (c.corruptPackage) served[served.size() / 2] ^= 0x5A;
  WriteScript(root / "bin" / "Tendrix.exe", "touch \"$(dirname \"$0\")/../handed_over.txt\"");
  Serve(c.badList ? std::string("1.0.1 main -url:") : Entry("1.0.1", http.Url("/p/101.dat"), package),
        {{"/p/101.dat", served}});
  Start("-m 2 -h -l Launcher.sh");
  ASSERT_TRUE(WaitForExit());

  EXPECT_EQ(InstalledVersion(), "1.0.0");
  EXPECT_EQ(ReadFile(root / "bin" / "app.txt"), "app 1.0.0");
  EXPECT_NE(ReadFile(root / "Launcher.ini").find("Path=old"), std::string::npos);
  // The run ends for the caller, and the old version is started again.
  ASSERT_FALSE(g_events.empty());
  EXPECT_EQ(g_events.back(), (Event{2, 0}));
  EXPECT_TRUE(WaitFor([&] { return fs::exists(root / "launched.txt"); }));
  // A corrupt download is no rights problem: no hand-over, and the package
  // is dropped so the next run fetches it again.
  EXPECT_FALSE(fs::exists(root / "handed_over.txt"));
  EXPECT_FALSE(fs::exists(root / "patch" / "1.0.1.dat"));
  if (c.badList) {
    EXPECT_EQ(http.packageRequests.load(), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Failures, UpdateFailureTest,
                         ::testing::Values(FailureCase{"BadList", true, false},
                                           FailureCase{"CorruptPackage", false, true}),
                         [](const ::testing::TestParamInfo<FailureCase>& i) { return std::string(i.param.name); });

// Killed while it copies its own folder or extracts: nothing half-written
// under a real name, and the next run removes what the killed one left.
TEST_F(UpdateRunTest, KilledMidInstallationLeavesNoHalfWrittenFileAndTheNextRunCleansUp) {
  // Big enough that the copy and the extraction are still running when it is killed.
  std::string big(48 << 20, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 2654435761u) >> 13);
  WriteFile(updaterDir / "big.bin", big.substr(0, 8 << 20));
  std::map<std::string, std::string> files = {
      {"mivoraupdate.ini", "[Setting]\nVersion=1.0.1\nUpdateURL=" + http.Url("/list.txt") + "\n"},
      {"bin/app.txt", "app 1.0.1"},
      {"bin/zz_big.bin", big}};
  const std::string package = MakeZip(dir.Path(), files);
  ASSERT_FALSE(package.empty());
  Serve(Entry("1.0.1", http.Url("/p/101.dat"), package), {{"/p/101.dat", package}});
  const std::regex temp(".+\\.[0-9]+");
  auto temporaries = [&] {
    std::vector<std::string> found;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
      if (std::regex_match(it->path().filename().string(), temp)) found.push_back(it->path().string());
    return found;
  };
  // Twice: the first kill often falls in the copy of the updater folder, the
  // second in the extraction (the copy is then done again).
  for (int when = 1; when <= 2; ++when) {
    const std::vector<std::string> before = temporaries();
    Start("-m 2 -h");
    // Kill it once a new file is being written beside its target.
    ASSERT_TRUE(WaitFor(
        [&] {
          for (const auto& t : temporaries())
            if (std::find(before.begin(), before.end(), t) == before.end()) return true;
          return false;
        },
        kRunMs))
        << when;
    ::kill(static_cast<pid_t>(process.dwProcessId), SIGKILL);
    ASSERT_TRUE(WaitForExit());
    EXPECT_EQ(InstalledVersion(), "1.0.0") << when;
    EXPECT_EQ(ReadFile(root / "bin" / "app.txt"), "app 1.0.0") << when;
    EXPECT_FALSE(fs::exists(root / "bin" / "zz_big.bin")) << when;
    const fs::path copied = root / "bin" / "Updater(1.0.1)" / "big.bin";
    if (fs::exists(copied)) {
      EXPECT_EQ(fs::file_size(copied), 8u << 20) << when;
    }
  }

  // The old version still runs: the next run removes the leftovers and installs the kept package.
  g_events.clear();
  Start("-m 2 -h");
  ASSERT_TRUE(WaitForExit());
  EXPECT_EQ(InstalledVersion(), "1.0.1");
  EXPECT_EQ(ReadFile(root / "bin" / "zz_big.bin").size(), big.size());
  EXPECT_EQ(ReadFile(root / "bin" / "Updater(1.0.1)" / "big.bin").size(), 8u << 20);
  EXPECT_EQ(temporaries(), std::vector<std::string>{});
  EXPECT_EQ(http.packageRequests.load(), 1);
}

TEST_F(UpdateRunTest, TwoPackagesInstallOneAfterTheOther) {
  const std::string first = Package101();
  const std::string second =
      MakeZip(dir.Path(), {{"mivoraupdate.ini", "[Setting]\nVersion=1.0.2\nUpdateURL=" + http.Url("/list.txt") + "\n"},
                           {"bin/app.txt", "app 1.0.2"},
                           {"bin/Updater(1.0.2)/updater.txt", "updater 1.0.2"}});
  Serve(Entry("1.0.1", http.Url("/p/101.dat"), first) + Entry("1.0.2", http.Url("/p/102.dat"), second),
        {{"/p/101.dat", first}, {"/p/102.dat", second}});
  Start("-m 2 -h");
  ASSERT_TRUE(WaitForExit());
  EXPECT_EQ(InstalledVersion(), "1.0.2");
  EXPECT_EQ(ReadFile(root / "bin" / "app.txt"), "app 1.0.2");
  // Each updater folder is seeded from the one before it.
  EXPECT_TRUE(fs::exists(root / "bin" / "Updater(1.0.2)" / "Renovo.exe"));
  EXPECT_EQ(g_events, (std::vector<Event>{{2, 0}, {2, 0}, {2, 0}, {2, 0}}));
  const std::string log = LogText();
  EXPECT_NE(log.find("[UM]check ver ok"), std::string::npos);
}

TEST_F(UpdateRunTest, APackageWithoutItsVersionFileFailsInsteadOfWaitingForEver) {
  const std::string package = MakeZip(dir.Path(), {{"bin/app.txt", "app 1.0.1"}});
  Serve(Entry("1.0.1", http.Url("/p/101.dat"), package), {{"/p/101.dat", package}});
  Start("-m 2 -h");
  ASSERT_TRUE(WaitForExit());
  EXPECT_EQ(InstalledVersion(), "1.0.0");
  const std::string log = LogText();
  EXPECT_NE(log.find("[UM]curr ver not updated"), std::string::npos);
  EXPECT_NE(log.find("onUpdateWorkDone 3 2015"), std::string::npos);
}

TEST_F(UpdateRunTest, TheRunEndsSoonAfterTheProgramItReliesOn) {
  // The list is held, and a stall would end the run only long after the wait below: what ends it
  // in time is the program found gone.
  WriteFile(root / "mivoraupdate.ini", "[Setting]\nVersion=1.0.0\nUpdateURL=" + http.Url("/list.txt") +
                                           "\n[updater]\nStallTimeout=600\n");
  Serve("", {});
  http.holdList = true;
  Start("-m 1 -r bin/NotRunning");
  ASSERT_TRUE(WaitForExit(kStartMs));
  http.server.OpenGate(5);
  EXPECT_EQ(g_events, (std::vector<Event>{{1, 0}}));
}

TEST_F(UpdateRunTest, ACrashLeavesItsDumpBesideTheProgram) {
  Serve("", {});
  http.holdList = true;
  Start("-m 1");
  ASSERT_TRUE(http.server.WaitForRequests(1, std::chrono::milliseconds(kStartMs)));
  ::kill(static_cast<pid_t>(process.dwProcessId), SIGSEGV);
  ASSERT_TRUE(WaitForExit());
  http.server.OpenGate(5);
  EXPECT_TRUE(fs::exists(updaterDir / "RenovoCrashReport.dmp"));
}

TEST_F(UpdateRunTest, RunWithoutSettingsEndsAsFailureAtOnce) {
  fs::remove(root / "mivoraupdate.ini");
  Start("-m 2 -h -l Launcher.sh");
  ASSERT_TRUE(WaitForExit());
  EXPECT_EQ(g_events, (std::vector<Event>{{2, 0}}));
  EXPECT_NE(LogText().find("onUpdateWorkDone 3 -1"), std::string::npos);
}

}  // namespace
