// Parlix.exe as a real process on a temporary install root, offscreen, with
// the test joining the centre as the game centre (and as other agents).

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <thread>

#include "App/IMAgent.h"
#include "CentreTestSupport.h"
#include "MessraTestEnv.h"
#include "../../uikit/tests/XvfbServer.h"
#include "HostileSupport.h"
#include "StoppedSectionHolder.h"
#include "WindowTestSupport.h"
#include "messra_server/MessraServer.h"
#include "platform/Message.h"
#include "platform/Window.h"
#include "runtime/CodeConversion.h"
#include "runtime/MainThread.h"
#include "setvara/ConfigDB.h"
#include "sharemem/ShareAgent.h"
#include "uikit/WinUserCodes.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using centretest::EnsureApp;
using centretest::ReadFile;
using centretest::WaitFor;
using centretest::WriteFile;

// An agent of the test in the client's centre; records what it receives.
class Peer : public CShareAgentListener {
 public:
  explicit Peer(const char* name)
      : m_agent(std::make_unique<CShareAgent>(CodeConversion::utf82w(parlix::kCentreName).c_str(), name, this,
                                              u"peer")) {}
  bool Joined() const { return m_agent && m_agent->InitError() == 0; }
  // Leaves the centre: its agent and window go, as when its program ends.
  void Leave() { m_agent.reset(); }
  CShareAgent& Agent() { return *m_agent; }
  bool Post(int type) {
    CShareMsg msg;
    msg.SetType(type);
    const HSHAREAGENT im = m_agent->FindAgent(parlix::kOwnAgentName);
    return im && m_agent->PutMsg(im, msg);
  }
  void OnShareAgentMsg(CShareMsg& msg, HSHAREAGENT, CShareMsg*) override { received.push_back(msg.GetType()); }
  std::vector<int> received;

 private:
  std::unique_ptr<CShareAgent> m_agent;
};

// DevMode: no game centre runs here, and the client's watchdog would end it.
constexpr char kAppConfig[] = "[App]\r\nFileLog=1\r\n[Debug]\r\nDevMode=1\r\n";

class ProgramCentreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureApp();
    m_root = fs::temp_directory_path() / ("parlix_" + std::to_string(getpid()) + "_" +
                                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(m_root);
    fs::create_directories(Bin() / "skin");
    fs::copy_file(PARLIX_EXE, Bin() / "Parlix.exe");
    fs::create_directory_symlink(PARLIX_SKIN, Bin() / "skin" / "im");
    WriteFile(Bin() / "config" / "appconfig.ini", kAppConfig);
    WriteFile(m_root / "mivoraupdate.ini", "[Setting]\r\nVersion=1.2.3\r\n");
    setenv("XDG_DATA_HOME", (m_root / "data").c_str(), 1);
    m_copiedRoot = std::make_unique<testsupport::CopiedRootForTesting>(m_root);
    ASSERT_TRUE(centre.Joined());
    ASSERT_FALSE(centre.Agent().FindAgent(parlix::kOwnAgentName)) << "a client of an earlier test is still in the centre";
  }
  void TearDown() override {
    for (pid_t pid : m_started) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    m_copiedRoot.reset();
    fs::remove_all(m_root);
  }

  fs::path Bin() const { return m_root / "bin"; }
  fs::path Data() const { return m_root / "data" / "Tarvello" / "Mivora"; }

  // env: variables set for this start only, before the test's own.
  pid_t Start(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
    const std::string program = (Bin() / "Parlix.exe").string();
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& v : env) envp.push_back(const_cast<char*>(v.c_str()));
    for (char** e = environ; *e; ++e) envp.push_back(*e);
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string err = (m_root / "stderr.txt").string();
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    pid_t pid = 0;
    EXPECT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    m_started.push_back(pid);
    return pid;
  }
  int WaitExit(pid_t pid) {
    int status = -1;
    if (!WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; })) return -1;
    std::erase(m_started, pid);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  bool HasWindow(pid_t pid) {
    for (HWND window : platform::ListedWindows()) {
      DWORD owner = 0;
      GetWindowThreadProcessId(window, &owner);
      if (owner == static_cast<DWORD>(pid)) return true;
    }
    return false;
  }
  bool ClientJoined() { return centre.Agent().FindAgent(parlix::kOwnAgentName) != 0; }
  // Every start opens its own log file.
  std::string Log() {
    std::string all;
    if (!fs::exists(Bin() / "UPLog")) return all;
    for (const auto& entry : fs::directory_iterator(Bin() / "UPLog")) {
      if (entry.path().filename().string().rfind("IM(", 0) != 0) continue;
      all += centretest::ReadUtf16File(entry.path());
    }
    return all;
  }
  bool LogHas(const std::string& text) {
    return WaitFor([&] { return Log().find(text) != std::string::npos; });
  }
  std::string Output() { return ReadFile(m_root / "stderr.txt"); }

  fs::path m_root;
  std::unique_ptr<testsupport::CopiedRootForTesting> m_copiedRoot;
  // The test's own runtime folder (first, so the centre below is made in it): the centre's fixed
  // names are then this test's alone, even while another run holds them in the user's folder.
  testsupport::PrivateRuntimeDir m_runtime;
  Peer centre{parlix::kGameCentreAgentName};
  std::vector<pid_t> m_started;
};

TEST_F(ProgramCentreTest, QuitsInOrderOnlyWhenTheGameCentreAsks) {
  const pid_t pid = Start({});
  ASSERT_TRUE(WaitFor([&] { return ClientJoined() && HasWindow(pid); })) << Output();

  // Neither an outside program nor the skin plug-in may end the client.
  Peer stranger("lq_plugin_skin_");
  ASSERT_TRUE(stranger.Joined());
  ASSERT_TRUE(stranger.Post(TM_T2I_QUIT));
  ASSERT_TRUE(LogHas("OnShareAgentMsg 0x403 refused"));
  EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), 0);

  ASSERT_TRUE(centre.Post(TM_T2I_QUIT));
  EXPECT_EQ(WaitExit(pid), 0) << Output();
  EXPECT_NE(std::find(centre.received.begin(), centre.received.end(), TM_I2T_QUIT), centre.received.end());
  const std::string log = Log();
  const auto quit = log.find("OnShareAgentMsg 0x403\r");
  ASSERT_NE(quit, std::string::npos) << log;
  EXPECT_NE(log.find("Mivora退出中....", quit), std::string::npos) << log;
  EXPECT_FALSE(ClientJoined());
}

// The game centre stopped (SIGSTOP) while it holds the shared section: the
// client's windows keep answering sends, and its watchdog, which runs on the
// same thread, ends the game centre as it ends a silent one, then quits.
TEST_F(ProgramCentreTest, AGameCentreStoppedInsideTheSectionIsEndedWhileTheWindowsKeepAnswering) {
  WriteFile(Bin() / "config" / "appconfig.ini", "[App]\r\nFileLog=1\r\nPeerTimeout=2500\r\n");
  // The game centre's program runs (the watchdog finds it by its path) before it holds the section.
  const fs::path launcher = Bin() / "Ludorix.exe";
  fs::copy_file(SHAREMEM_PEER, launcher);
  testsupport::StoppedSectionHolder holder(launcher.string(), parlix::kCentreName, "lq_centre_holder_");
  ASSERT_TRUE(holder.Joined());
  const pid_t pid = Start({});
  // The test's agent speaks for the game centre until then, a heartbeat a
  // second; the client is measured once it has settled after its start.
  auto beat = std::chrono::steady_clock::now();
  HWND window = nullptr;
  ASSERT_TRUE(WaitFor([&] {
    if (std::chrono::steady_clock::now() >= beat) {
      beat += std::chrono::seconds(1);
      centre.Post(TM_T2I_HEARTBEAT);
    }
    if (!ClientJoined() || !HasWindow(pid)) return false;
    for (HWND w : platform::ListedWindows()) {
      DWORD owner = 0;
      GetWindowThreadProcessId(w, &owner);
      if (owner == static_cast<DWORD>(pid)) window = w;
    }
    const double ms = testsupport::AnswerMs(window, 10000);
    return ms >= 0 && ms < 100;
  })) << Output();
  ASSERT_TRUE(holder.HoldAndStop());
  int sends = 0;
  const double slowest = testsupport::SlowestAnswerUntilEnded(holder, window, WaitFor, 60000, &sends, 5000);
  std::printf("stopped game centre inside the section: %d sends, the slowest answered in %.0f ms\n", sends, slowest);
  ASSERT_GE(slowest, 0) << "the watchdog did not end the stopped game centre";
  EXPECT_EQ(holder.EndSignal(), SIGKILL);
  // The thread waited the lock time-out once, then only tried the section: it
  // answered all along (within about half a second on an idle machine).
  EXPECT_LT(slowest, 5000.0);
  EXPECT_EQ(testsupport::FullLockWaits(Output()), 1) << Output();
  EXPECT_EQ(WaitExit(pid), 0) << Output();
  EXPECT_NE(Log().find("检测到Mivora失去响应"), std::string::npos) << Log();
}

// A quit taken after the game centre that asked for it left (the client was
// stopped meanwhile) still ends the client, whose watchdog is off here; a
// stranger's quit taken the same way does not.
TEST_F(ProgramCentreTest, TheQuitOfAGameCentreThatHasLeftStillEndsTheClient) {
  const pid_t pid = Start({});
  ASSERT_TRUE(WaitFor([&] { return ClientJoined() && HasWindow(pid); })) << Output();
  ASSERT_TRUE(centre.Post(TM_T2I_RESEND_ALL));
  ASSERT_TRUE(LogHas("OnShareAgentMsg 0xf03"));  // the client has heard its game centre
  // Posted while the client is stopped; the poster leaves before it runs again.
  const auto postAndLeave = [&](Peer& poster) {
    ASSERT_EQ(kill(pid, SIGSTOP), 0);
    const bool posted = poster.Post(TM_T2I_QUIT);
    poster.Leave();
    ASSERT_EQ(kill(pid, SIGCONT), 0);
    ASSERT_TRUE(posted);
  };
  Peer stranger("lq_plugin_skin_");
  ASSERT_TRUE(stranger.Joined());
  postAndLeave(stranger);
  ASSERT_TRUE(LogHas("OnShareAgentMsg 0x403 refused"));
  EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), 0);
  postAndLeave(centre);
  EXPECT_EQ(WaitExit(pid), 0) << Output();
  EXPECT_TRUE(LogHas("Mivora退出中...."));
}

// A game centre of its own process leaves; the system starts another program
// of the install root under its id, which gets its handle in the centre: its
// quit is not the game centre's, though handle and id match.
TEST_F(ProgramCentreTest, TheQuitOfAProgramUnderTheIdOfAGameCentreThatHasLeftIsRefused) {
  centre.Leave();
  Peer other("lq_test_other_");
  ASSERT_TRUE(other.Joined());
  const fs::path agentProgram = Bin() / "agent_peer";
  fs::copy_file(SHAREMEM_PEER, agentProgram);
  const pid_t pid = Start({});
  ASSERT_TRUE(WaitFor([&] { return other.Agent().FindAgent(parlix::kOwnAgentName) && HasWindow(pid); })) << Output();
  // The game centre's first word binds the link to it.
  testsupport::PeerProcess game(agentProgram.string(), {"serve-put", parlix::kCentreName, parlix::kGameCentreAgentName,
                                                        parlix::kOwnAgentName, std::to_string(TM_T2I_STOP_WATCHDOG)});
  ASSERT_EQ(game.ReadLine(), "init 0");
  ASSERT_EQ(game.ReadLine(), "put 1");
  ASSERT_TRUE(LogHas("OnShareAgentMsg 0xf05")) << Output();
  ASSERT_TRUE(LogHas("link bound to the game centre process " + std::to_string(game.pid())));
  const HSHAREAGENT handle = other.Agent().FindAgent(parlix::kGameCentreAgentName);
  const pid_t gamePid = game.pid();
  CShareMsg leave;
  leave.SetType(9);
  ASSERT_TRUE(other.Agent().PutMsg(handle, leave));
  ASSERT_TRUE(game.SkipTo("bye"));
  game.Wait();
  testsupport::PeerProcess forger(gamePid, agentProgram.string(),
                                  {"forge", parlix::kCentreName, parlix::kOwnAgentName, std::to_string(handle),
                                   parlix::kGameCentreAgentName, std::to_string(TM_T2I_QUIT)});
  if (forger.startError() == EPERM || forger.startError() == ENOSYS)
    GTEST_SKIP() << "no process can be started under a chosen id here: " << std::strerror(forger.startError());
  ASSERT_EQ(forger.pid(), gamePid) << std::strerror(forger.startError());
  ASSERT_EQ(forger.ReadLine(), "posted 1");
  ASSERT_TRUE(LogHas("OnShareAgentMsg 0x403 refused")) << Output();
  EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), 0);
  Peer next(parlix::kGameCentreAgentName);
  ASSERT_TRUE(next.Joined());
  ASSERT_TRUE(next.Post(TM_T2I_QUIT));
  EXPECT_EQ(WaitExit(pid), 0) << Output();
}

// A client whose game centre has ended shuts down; meanwhile a new game
// centre has taken the agent name. The client's quit was meant for the one
// that ended: the new one never gets it.
TEST_F(ProgramCentreTest, TheQuitOfAClientWhoseGameCentreEndedNeverReachesTheNextOne) {
  WriteFile(Bin() / "config" / "appconfig.ini", "[App]\r\nFileLog=1\r\n");
  // The published game-centre window the watchdog looks at: the window of another agent of the test.
  auto shown = std::make_unique<Peer>("lq_test_window_");
  ASSERT_TRUE(shown->Joined());
  CShareValue window(static_cast<std::uint64_t>(HandleToUlong(shown->Agent().GetHWND())));
  ASSERT_TRUE(centre.Agent().SetValue(parlix::kLauncherWindowValue, window));
  const pid_t pid = Start({});
  ASSERT_TRUE(WaitFor([&] { return ClientJoined() && HasWindow(pid); })) << Output();
  ASSERT_TRUE(LogHas("link bound to the game centre process " + std::to_string(getpid())));

  // The game centre the client is linked with ends; the next one takes its name at once.
  centre.Leave();
  testsupport::PeerProcess next(SHAREMEM_PEER, {"serve", parlix::kCentreName, parlix::kGameCentreAgentName});
  ASSERT_EQ(next.ReadLine(), "init 0");
  // Now the client finds no game centre at its next look, and shuts down.
  shown.reset();
  EXPECT_EQ(WaitExit(pid), 0) << Output();
  EXPECT_TRUE(LogHas("检测到Mivora进程退出"));
  EXPECT_TRUE(LogHas("SendQuit: the game centre"));
  // What the client put came before this mark: the quit is not among it.
  Peer marker("lq_test_marker_");
  CShareMsg mark;
  mark.SetType(1);
  mark.WriteInt(77);
  ASSERT_TRUE(marker.Agent().PutMsg(marker.Agent().FindAgent(parlix::kGameCentreAgentName), mark));
  for (std::string line; (line = next.ReadLine()).rfind("got 77", 0) != 0;) {
    ASSERT_FALSE(line.empty()) << "the mark never came";
    EXPECT_NE(line, "msg " + std::to_string(TM_I2T_QUIT)) << "the quit reached the new game centre";
  }
}

TEST_F(ProgramCentreTest, ASecondStartHandsItsLineOverAndEndsBeforeAnyWindow) {
  const pid_t first = Start({});
  ASSERT_TRUE(WaitFor([&] { return ClientJoined() && HasWindow(first); })) << Output();
  // Log files are named by the second: a later start in the same second would
  // open the first one's file, so only the running client logs.
  WriteFile(Bin() / "config" / "appconfig.ini", "[App]\r\nFileLog=0\r\n[Debug]\r\nDevMode=1\r\n");
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--gameid", "9"}, {"--hide"}}) {
    const pid_t second = Start(args);
    EXPECT_EQ(WaitExit(second), 0) << Output();
    EXPECT_TRUE(LogHas("OnShareAgentDuplicate ") && LogHas(args.front()));
  }
  EXPECT_EQ(waitpid(first, nullptr, WNOHANG), 0);
}

TEST_F(ProgramCentreTest, MultiIMRunsEveryStartOnItsOwnWithoutTheLink) {
  WriteFile(Bin() / "config" / "appconfig.ini", std::string(kAppConfig) + "MultiIM=1\r\n");
  const pid_t first = Start({});
  const pid_t second = Start({});
  ASSERT_TRUE(WaitFor([&] { return HasWindow(first) && HasWindow(second); })) << Output();
  EXPECT_FALSE(ClientJoined());
}

TEST_F(ProgramCentreTest, EarlyExitsEndQuietlyWithZero) {
  struct Case {
    const char* name;
    std::function<void()> stage;
  } cases[] = {
      {"no settings", [&] { fs::remove(Bin() / "config" / "appconfig.ini"); }},
      {"global store unreadable", [&] { WriteFile(Data() / "config" / "global.db", "not a store"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.stage();
    const pid_t pid = Start({});
    EXPECT_EQ(WaitExit(pid), 0) << Output();
    EXPECT_FALSE(HasWindow(pid));
  }
}

// A damaged settings file must not end the client: it starts on the defaults
// and says which file it could not read.
TEST_F(ProgramCentreTest, DamagedSettingsStartTheClientOnItsDefaults) {
  // The defaults arm the watchdog: the test's agent stands for a game centre with a window.
  CShareValue window(static_cast<std::uint64_t>(HandleToUlong(centre.Agent().GetHWND())));
  ASSERT_TRUE(centre.Agent().SetValue(parlix::kLauncherWindowValue, window));
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {{"empty", ""}, {"garbled", std::string("\x01\xfe\x00garbled\x00\x9c\xff", 13)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(Bin() / "UPLog");
    WriteFile(Bin() / "config" / "appconfig.ini", c.bytes);
    const pid_t pid = Start({});
    ASSERT_TRUE(WaitFor([&] { return ClientJoined() && HasWindow(pid); })) << Output();
    EXPECT_TRUE(LogHas("damaged application settings"));
    ASSERT_TRUE(centre.Post(TM_T2I_QUIT));
    EXPECT_EQ(WaitExit(pid), 0) << Output();
  }
  centre.Agent().DelValue(parlix::kLauncherWindowValue);
}

TEST_F(ProgramCentreTest, OldUserDataMovesToTheCommonFolderOnce) {
  WriteFile(Bin() / "users" / "7" / "chat.txt", "old");
  {
    ConfigDB old;
    ASSERT_TRUE(old.Load((Bin() / "config" / "global.db").u16string()));
    ASSERT_TRUE(old.SetValue(u"Login", u"LastAccount", u"moved"));
    old.Close();
  }
  const pid_t pid = Start({});
  ASSERT_TRUE(WaitFor([&] { return ClientJoined() && HasWindow(pid); })) << Output();
  EXPECT_EQ(ReadFile(Data() / "users" / "7" / "chat.txt"), "old");
  EXPECT_FALSE(fs::exists(Bin() / "users"));
  EXPECT_TRUE(fs::exists(Data() / "config" / "global.db"));
  EXPECT_FALSE(fs::exists(Bin() / "config" / "global.db"));
  ASSERT_TRUE(centre.Post(TM_T2I_QUIT));
  EXPECT_EQ(WaitExit(pid), 0);

  // A folder already in the new place is never overwritten by an old one.
  WriteFile(Bin() / "users" / "7" / "chat.txt", "older");
  const pid_t again = Start({});
  ASSERT_TRUE(WaitFor([&] { return ClientJoined() && HasWindow(again); })) << Output();
  EXPECT_EQ(ReadFile(Data() / "users" / "7" / "chat.txt"), "old");
  EXPECT_TRUE(fs::exists(Bin() / "users" / "7" / "chat.txt"));
}

TEST_F(ProgramCentreTest, ACrashLeavesTheNamedDumpAndTheStackInTheLog) {
  const pid_t pid = Start({});
  ASSERT_TRUE(WaitFor([&] { return ClientJoined() && HasWindow(pid); })) << Output();
  kill(pid, SIGSEGV);
  EXPECT_EQ(WaitExit(pid), 5);  // the access violation's code, as the filter ends the process
  const fs::path dump = Bin() / "IM_CrashReport(V1.2.3).dmp";
  ASSERT_TRUE(fs::exists(dump));
  EXPECT_EQ(fs::status(dump).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  const std::string log = Log();
  const auto crash = log.find("严重问题，程序崩溃了！！");
  ASSERT_NE(crash, std::string::npos) << log;
  EXPECT_NE(log.find("#0 0x", crash), std::string::npos);
}

}  // namespace

namespace {

TEST_F(ProgramCentreTest, OnlyACloseMarked4399EndsTheClient) {
  const pid_t pid = Start({});
  ASSERT_TRUE(WaitFor([&] { return ClientJoined() && HasWindow(pid); })) << Output();
  HWND window = nullptr;
  for (HWND w : platform::ListedWindows()) {
    DWORD owner = 0;
    GetWindowThreadProcessId(w, &owner);
    if (owner == static_cast<DWORD>(pid)) window = w;
  }
  ASSERT_TRUE(PostMessageW(window, WM_CLOSE, 0, 0));
  // Handled in order after the close: the client still runs its loop.
  ASSERT_TRUE(centre.Post(TM_X2I_GAME_LOGIN));
  ASSERT_TRUE(LogHas("OnShareAgentMsg 0x603"));
  EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), 0);
  EXPECT_TRUE(centre.received.empty());

  ASSERT_TRUE(PostMessageW(window, WM_CLOSE, 4399, 0));
  EXPECT_EQ(WaitExit(pid), 0) << Output();
  EXPECT_EQ(std::count(centre.received.begin(), centre.received.end(), TM_I2T_QUIT), 1);
}

}  // namespace

namespace {

// The client's main window: its first window (the hot-key window comes after it).
HWND MainWindowOf(pid_t pid) { return testsupport::FirstListedWindowOf(static_cast<DWORD>(pid)); }

// A program run to its end with extra environment; its standard output.
std::string RunTool(const std::vector<std::string>& args, const std::vector<std::string>& env) {
  std::vector<std::string> vars = env;
  for (char** e = environ; *e; ++e) vars.push_back(*e);
  std::vector<char*> argv, envp;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  for (const auto& v : vars) envp.push_back(const_cast<char*>(v.c_str()));
  argv.push_back(nullptr);
  envp.push_back(nullptr);
  int fds[2];
  if (pipe(fds) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  std::string out;
  char buf[256];
  for (ssize_t n; rc == 0 && (n = read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  if (rc == 0) waitpid(pid, nullptr, 0);
  return out;
}

// xdotool on an X server: input reaches a program from the server, as on a
// desktop; other programs' mouse and keyboard messages are refused.
std::string XdoTool(const kittest::XvfbServer& server, std::vector<std::string> args) {
  args.insert(args.begin(), "xdotool");
  return RunTool(args, {"DISPLAY=" + server.Name()});
}

// The login typed into the real program from the X server, as on a desktop,
// reaches the server. (Other programs' key messages are refused.)
TEST_F(ProgramCentreTest, ALoginTypedOnTheXServerReachesTheServer) {
  messra_server::MessraServer server;
  messratest::StartWorld(server, R"({
    "accounts": [
      {"account": "amy", "password": "amy-pw", "uid": 30001, "nick": "Amy"},
      {"account": "ben", "password": "ben-pw", "uid": 30002, "nick": "Ben"}
    ],
    "friends": [{"a": "amy", "b": "ben"}]
  })");
  if (HasFailure()) return;
  initializeMainThread();  // the test's own sessions answer through it
  WriteFile(Bin() / "config" / "appconfig.ini",
            "[App]\r\nFileLog=1\r\nWebCommunityUrl=http://127.0.0.1:9/circle\r\n[Debug]\r\nDevMode=1\r\n"
            "[Server]\r\nLSServer=" + server.url() + "\r\nCaFile=" + server.caFile() + "\r\n");
  messratest::Client ben(server, "ben-pc");
  ASSERT_TRUE(ben.LoginAndWait("ben", "ben-pw"));

  if (!kittest::XvfbInstalled()) GTEST_SKIP() << "Xvfb is not installed";
  kittest::XvfbServer display;
  ASSERT_TRUE(display.Start()) << "Xvfb did not start";
  const pid_t pid = Start({}, {"QT_QPA_PLATFORM=xcb", "DISPLAY=" + display.Name()});
  ASSERT_TRUE(WaitFor([&] { return ClientJoined() && MainWindowOf(pid); })) << Output();
  std::string shown;
  ASSERT_TRUE(WaitFor([&] {
    shown = XdoTool(display, {"search", "--onlyvisible", "--pid", std::to_string(pid)});
    return !shown.empty();
  })) << Output();
  const std::string x = shown.substr(0, shown.find('\n'));
  XdoTool(display, {"windowfocus", "--sync", x});
  // The account field has the focus at start; Tab goes to the password.
  XdoTool(display, {"type", "--delay", "20", "amy"});
  XdoTool(display, {"key", "Tab"});
  XdoTool(display, {"type", "--delay", "20", "amy-pw"});
  XdoTool(display, {"key", "Return"});
  ASSERT_TRUE(WaitFor([&] {
    const user_info* amy = ben.session().Data().GetUserInfo(30001);
    return amy && amy->ui8State != 0;
  })) << Output();
  // Told once the main panel shows (the game centre then takes the front),
  // then once the account's settings are in, which a change must follow.
  const auto told = [&](int type) { return std::count(centre.received.begin(), centre.received.end(), type) > 0; };
  ASSERT_TRUE(WaitFor([&] { return told(TM_I2T_LOGIN_COMPLETED) && told(TM_I2T_SYSCFG_CHANGED); }));
  const HWND window = MainWindowOf(pid);
  ASSERT_TRUE(PostMessageW(window, WM_CLOSE, 4399, 0));
  EXPECT_EQ(WaitExit(pid), 0) << Output();
  EXPECT_EQ(std::count(centre.received.begin(), centre.received.end(), TM_I2T_QUIT), 1);
}

// A program that floods the client's thread with posts keeps a quit from
// coming only while no post is left: the game centre's quit still ends it.
TEST_F(ProgramCentreTest, AQuitEndsTheClientWhileAnotherProgramFloodsIt) {
  const pid_t pid = Start({});
  ASSERT_TRUE(WaitFor([&] { return ClientJoined() && MainWindowOf(pid); })) << Output();
  testsupport::PeerProcess hostile("platform_hostile_peer",
                                   {"flood", testsupport::WindowArg(MainWindowOf(pid)), "2000000000"});
  ASSERT_EQ(hostile.ReadLine(), "flooding");
  ASSERT_TRUE(centre.Post(TM_T2I_QUIT));
  EXPECT_EQ(WaitExit(pid), 0) << Output();
  EXPECT_TRUE(LogHas("Mivora退出中...."));
}

// Other programs of the user that misuse the client's window sockets leave it
// answering another program's send and its memory bounded;
// a forged click (at its close button) does nothing.
TEST_F(ProgramCentreTest, HostileProgramsLeaveItAnswering) {
  const pid_t pid = Start({});
  ASSERT_TRUE(WaitFor([&] { return ClientJoined() && MainWindowOf(pid); })) << Output();
  const HWND window = MainWindowOf(pid);
  testsupport::ExpectTargetStandsHostilePrograms(pid, window, WM_NULL, 0, 430 - 14, 14, 32 * 1024);
  EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), 0) << "the client ended";
  ASSERT_TRUE(PostMessageW(window, WM_CLOSE, 4399, 0));
  EXPECT_EQ(WaitExit(pid), 0) << Output();
}

}  // namespace
