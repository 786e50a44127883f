// Ludorix.exe as a real process on a temporary install root, offscreen, with
// the test as the IM client's agent and the stand-in program as the IM client.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <sstream>

#include "CentrePeer.h"
#include "HostileSupport.h"
#include "IMAgent.h"
#include "StoppedSectionHolder.h"
#include "TestSupport.h"
#include "WindowTestSupport.h"
#include "runtime/ProtoValue.h"
#include "utilon/CommonUtilsEx.h"

extern char** environ;

namespace {

using namespace ldxtest;

class ProgramCentreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureApp();
    fs::copy_file(LUDORIX_EXE, root.Bin() / "Ludorix.exe");
    fs::create_directories(root.Bin() / "skin");
    fs::create_directory_symlink(LUDORIX_SKIN, root.Bin() / "skin" / "gamecentre");
    WriteFile(root.Bin() / "app.ini", "[Setting]\r\nSkinPath=skin\\gamecentre\r\n[Debug]\r\nFileLog=1\r\n");
    WriteFile(root.Root() / "mivoraupdate.ini", "[Setting]\r\nVersion=1.0.0\r\n");
    // The shortcut helper already ran.
    WriteFile(root.Root() / "preference.ini", "[Config]\r\nNeedFreshIcon1=0\r\n");
    root.InstallImStandIn();
    ASSERT_TRUE(peer.Joined());
    ASSERT_FALSE(peer.Agent().FindAgent("lq_tvlauncher_name_")) << "a game centre of an earlier test is still in the centre";
    // A value an earlier game centre left in the centre must not pass for this one's.
    peer.Agent().DelValue("lq_tvlauncher_win_");
  }
  void TearDown() override {
    for (pid_t pid : m_started) {
      if (ProcessAlive(pid)) kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    const std::u16string im = (root.Bin() / "Parlix.exe").u16string();
    for (unsigned int pid; (pid = CommonUtils::GetProcessId(im, true)) != 0;) kill(static_cast<pid_t>(pid), SIGKILL);
  }

  pid_t Start(const std::vector<std::string>& args, const char* errName = "stderr.txt") {
    const std::string program = (root.Bin() / "Ludorix.exe").string();
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string err = (root.Root() / errName).string();
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(rc, 0);
    m_started.push_back(pid);
    return pid;
  }
  // Keeps serving the test's agent while it waits.
  int WaitExit(pid_t pid, int timeoutMs = 60000) {
    int status = -1;
    const bool ended = WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, timeoutMs);
    if (!ended) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  // Every start opens its own log file, a second start included.
  std::string Log() {
    std::string all;
    for (const auto& entry : fs::directory_iterator(root.Bin() / "UPLog")) all += ReadUtf16File(entry.path());
    return all;
  }
  bool LogHas(const std::string& text) {
    return WaitFor([&] { return fs::exists(root.Bin() / "UPLog") && Log().find(text) != std::string::npos; });
  }
  // The IM client's report of a finished sign-in as user 7.
  bool SendLogin() {
    CShareMsg login;
    login.SetType(TM_I2T_LOGIN_COMPLETED);
    login.WriteUint(0);
    login.WriteUint(0);
    login.WriteInt(0);
    login.WriteUint(7);
    login.WriteWStr(u"lin@example.org");
    login.WriteWStr(u"digest");
    return peer.PutToGameCentre(login);
  }
  bool WindowPublished() { return WindowPublishedTo(peer); }
  static bool WindowPublishedTo(CentrePeer& agent) {
    CShareValue value;
    return agent.Agent().GetValue("lq_tvlauncher_win_", value) && value.GetInt64() != 0;
  }
  void Quit() {
    CShareMsg quit;
    quit.SetType(TM_I2T_QUIT);
    ASSERT_TRUE(peer.PutToGameCentre(quit));
  }

  // What the program said, for a failure's message.
  std::string Output() { return ReadFile(root.Root() / "stderr.txt"); }

  TestRoot root;
  // The test's own runtime folder (before the peer, which joins the centre in it): the centre's fixed
  // names are then this test's alone, even while another run holds them in the user's folder.
  testsupport::PrivateRuntimeDir runtime;
  CentrePeer peer;
  std::vector<pid_t> m_started;
};

// A loaded machine may take long to start a Qt program the first time (fonts).
constexpr int kStartMs = 60000;

TEST_F(ProgramCentreTest, StartsTheImClientKeepsTheLinkAndQuitsOnItsNotice) {
  const pid_t pid = Start({});
  ASSERT_TRUE(peer.WaitForType(TM_T2I_RESEND_ALL, 1, kStartMs)) << Output();
  ASSERT_TRUE(WaitFor([&] { return WindowPublished(); }, kStartMs)) << Output();
  ASSERT_TRUE(WaitFor([&] { return !ReadLines(root.Bin() / "im_started.log").empty(); }, kStartMs)) << Output();
  EXPECT_EQ(ReadLines(root.Bin() / "im_started.log"), std::vector<std::string>{""});  // shown, no game, no text
  EXPECT_TRUE(peer.WaitForType(TM_T2I_HEARTBEAT, 2));
  const std::string record = ReadFile(root.Xdg() / "TarvelloLaucher.ini");
  EXPECT_NE(record.find("[Ludorix-Launcher]"), std::string::npos) << record;
  EXPECT_NE(record.find("InstallPath=" + (root.Root() / "Kindral.exe").string()), std::string::npos) << record;

  Quit();
  EXPECT_EQ(WaitExit(pid), 0);
  const std::string log = Log();
  EXPECT_NE(log.find("OnShareAgentMsg 0x404"), std::string::npos);
  EXPECT_NE(log.find("Mivora退出中...."), std::string::npos);
  // Paths are logged as the system names them, the game search's among them.
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) EXPECT_EQ(line.find('\\'), std::string::npos) << line;
  EXPECT_TRUE(fs::exists(root.Bin() / "UPLog"));
  EXPECT_FALSE(fs::exists(root.Bin() / "LDX_CrashReport(V1.0.0).dmp"));
}

TEST_F(ProgramCentreTest, ASecondStartHandsItsLineOverAndLeavesWithoutAWindow) {
  const pid_t first = Start({"--self"});
  ASSERT_TRUE(WaitFor([&] { return WindowPublished(); }, kStartMs)) << Output();
  const std::string folder = (root.Root() / "games" / "twelve").string();
  const pid_t second = Start({"--id", "12", "--path", folder, "--forceupdate"}, "second.txt");
  EXPECT_EQ(WaitExit(second), 0);
  EXPECT_TRUE(LogHas("OnShareAgentDuplicate gameid:12"));
  EXPECT_TRUE(WaitFor([&] { return ReadFile(root.Root() / "stderr.txt").find("重复事例，启动登录器") != std::string::npos; }));
  EXPECT_TRUE(ReadLines(root.Bin() / "im_started.log").empty());  // --self starts no IM client
  EXPECT_TRUE(ProcessAlive(first));
  Quit();
  EXPECT_EQ(WaitExit(first), 0);
}

TEST_F(ProgramCentreTest, ASecondStartDuringTheLoginStartsTheImClientAgain) {
  const pid_t first = Start({"--hide", "-c", "open chat"});
  ASSERT_TRUE(WaitFor([&] { return !ReadLines(root.Bin() / "im_started.log").empty(); }, kStartMs)) << Output();
  EXPECT_EQ(ReadLines(root.Bin() / "im_started.log").front(), "--hide\t-c\topen chat\t");
  const pid_t second = Start({"--id", "12"}, "second.txt");
  EXPECT_EQ(WaitExit(second), 0);
  ASSERT_TRUE(WaitFor([&] { return ReadLines(root.Bin() / "im_started.log").size() == 2; }));
  EXPECT_EQ(ReadLines(root.Bin() / "im_started.log").back(), "");
  EXPECT_TRUE(WaitFor([&] { return ReadFile(root.Root() / "stderr.txt").find("重复事例，登录中，启动IM") !=
                                   std::string::npos; }));
  Quit();
  EXPECT_EQ(WaitExit(first), 0);
}

// A killed game centre stays a zombie until its parent reaps it: the next
// start takes its place and shows its window, instead of handing its line to
// the dead one and leaving without a word.
TEST_F(ProgramCentreTest, AStartAfterAKilledGameCentreTakesItsPlace) {
  const pid_t first = Start({"--self"});
  ASSERT_TRUE(WaitFor([&] { return WindowPublished(); }, kStartMs)) << Output();
  kill(first, SIGKILL);
  siginfo_t info{};
  ASSERT_EQ(waitid(P_PID, static_cast<id_t>(first), &info, WEXITED | WNOWAIT), 0);  // ended, not reaped
  peer.Agent().DelValue("lq_tvlauncher_win_");
  const pid_t second = Start({"--self"}, "second.txt");
  ASSERT_TRUE(WaitFor([&] { return WindowPublished(); }, kStartMs)) << ReadFile(root.Root() / "second.txt");
  EXPECT_TRUE(ProcessAlive(second));
  Quit();
  EXPECT_EQ(WaitExit(second), 0);
}

// The log is named after the start's second: a start in the same second as a
// running game centre (a second start, a relaunch) keeps that one's log.
TEST_F(ProgramCentreTest, AStartKeepsTheLogOfAnEarlierStartInTheSameSecond) {
  const fs::path logs = root.Bin() / "UPLog";
  fs::create_directories(logs);
  // An earlier run's log for every second around this start.
  const std::time_t now = std::time(nullptr);
  std::vector<fs::path> earlier;
  for (int s = -5; s < 180; ++s) {
    const std::time_t t = now + s;
    std::tm local{};
    localtime_r(&t, &local);
    char name[64] = {};
    std::strftime(name, sizeof name, "LDX(V1.0.0)%Y-%m-%d %H-%M-%S.log", &local);
    earlier.push_back(logs / name);
    WriteFile(earlier.back(), "earlier run");
  }
  const pid_t pid = Start({"--self"});
  ASSERT_TRUE(LogHas("Mivora启动中")) << Output();
  for (const fs::path& file : earlier) EXPECT_EQ(ReadFile(file), "earlier run") << file;
  Quit();
  EXPECT_EQ(WaitExit(pid), 0);
}

TEST_F(ProgramCentreTest, AnotherAgentCannotEndTheGameCentre) {
  const pid_t pid = Start({"--self"});
  ASSERT_TRUE(WaitFor([&] { return WindowPublished(); }, kStartMs)) << Output();
  CentrePeer intruder("lq_intruder_");
  CShareMsg quit;
  quit.SetType(TM_I2T_QUIT);
  ASSERT_TRUE(intruder.PutToGameCentre(quit));
  EXPECT_TRUE(LogHas("OnShareAgentMsg 0x404 from another agent dropped"));
  EXPECT_TRUE(ProcessAlive(pid));
  Quit();
  EXPECT_EQ(WaitExit(pid), 0);
}

// A notice taken after its sender left the centre (the game centre was
// stopped meanwhile, as it is when the IM client quits in that time): the IM
// client's quit still ends the game centre, a stranger's still does not.
TEST_F(ProgramCentreTest, TheQuitOfAnImClientThatHasLeftStillEndsIt) {
  const pid_t pid = Start({"--self"});
  ASSERT_TRUE(WaitFor([&] { return WindowPublished(); }, kStartMs)) << Output();
  ASSERT_TRUE(peer.WaitForType(TM_T2I_HEARTBEAT, 2)) << Output();  // it has seen its IM client
  CShareMsg quit;
  quit.SetType(TM_I2T_QUIT);
  // Posted while the game centre is stopped; the poster leaves before it runs again.
  const auto postAndLeave = [&](CentrePeer& poster) {
    ASSERT_EQ(kill(pid, SIGSTOP), 0);
    const bool put = poster.PutToGameCentre(quit);
    poster.Leave();
    ASSERT_EQ(kill(pid, SIGCONT), 0);
    ASSERT_TRUE(put);
  };
  {
    CentrePeer stranger("lq_intruder_");
    ASSERT_TRUE(stranger.Joined());
    postAndLeave(stranger);
  }
  EXPECT_TRUE(LogHas("OnShareAgentMsg 0x404 from another agent dropped")) << Output();
  EXPECT_TRUE(ProcessAlive(pid));
  postAndLeave(peer);
  EXPECT_EQ(WaitExit(pid, 20000), 0) << Output();
  EXPECT_NE(Log().find("Mivora退出中...."), std::string::npos);
}

// An IM client of its own process leaves; the system starts another program
// of the install root under its id, which gets its handle in the centre: its
// quit is not the client's, though handle and id match.
TEST_F(ProgramCentreTest, TheQuitOfAProgramUnderTheIdOfAnImClientThatHasLeftIsDropped) {
  peer.Leave();
  CentrePeer other("lq_other_");
  ASSERT_TRUE(other.Joined());
  const fs::path agentProgram = root.Bin() / "agent_peer";
  fs::copy_file(SHAREMEM_PEER, agentProgram);
  testsupport::PeerProcess im(agentProgram.string(), {"serve", "lq_center_name_", "lq_im_name_"});
  ASSERT_EQ(im.ReadLine(), "init 0");
  const pid_t pid = Start({"--self"});
  ASSERT_TRUE(WaitFor([&] { return WindowPublishedTo(other); }, kStartMs)) << Output();
  // A heartbeat to the client says it has seen it. Heartbeats are quiet: a
  // message of the test's wakes the client to take them.
  CShareMsg ping;
  ping.SetType(1);
  bool beat = false;
  ASSERT_TRUE(WaitFor([&] {
    if (!other.PutTo("lq_im_name_", ping)) return false;
    for (std::string line; !(line = im.ReadLine()).empty() && line.rfind("got ", 0) != 0;)
      beat = beat || line == "msg " + std::to_string(TM_T2I_HEARTBEAT);
    return beat;
  }, kStartMs)) << Output();
  const HSHAREAGENT handle = other.Agent().FindAgent("lq_im_name_");
  const pid_t imPid = im.pid();
  CShareMsg leave;
  leave.SetType(9);
  ASSERT_TRUE(other.PutTo("lq_im_name_", leave));
  ASSERT_TRUE(im.SkipTo("bye"));
  im.Wait();
  testsupport::PeerProcess forger(imPid, agentProgram.string(),
                                  {"forge", "lq_center_name_", "lq_tvlauncher_name_", std::to_string(handle),
                                   "lq_im_name_", std::to_string(TM_I2T_QUIT)});
  if (forger.startError() == EPERM || forger.startError() == ENOSYS)
    GTEST_SKIP() << "no process can be started under a chosen id here: " << std::strerror(forger.startError());
  ASSERT_EQ(forger.pid(), imPid) << std::strerror(forger.startError());
  ASSERT_EQ(forger.ReadLine(), "posted 1");
  EXPECT_TRUE(LogHas("OnShareAgentMsg 0x404 from another agent dropped")) << Output();
  EXPECT_TRUE(ProcessAlive(pid));
  CentrePeer next("lq_im_name_");
  ASSERT_TRUE(next.Joined());
  CShareMsg quit;
  quit.SetType(TM_I2T_QUIT);
  ASSERT_TRUE(next.PutToGameCentre(quit));
  EXPECT_EQ(WaitExit(pid), 0) << Output();
}

// The IM client stopped (SIGSTOP) while it holds the shared section: the game
// centre's window keeps answering sends, and its watchdog, which runs on the
// same thread, ends the client as it ends a silent one.
TEST_F(ProgramCentreTest, AClientStoppedInsideTheSectionIsEndedWhileTheWindowKeepsAnswering) {
  WriteFile(root.Bin() / "app.ini",
            "[Setting]\r\nSkinPath=skin\\gamecentre\r\nProcessTickTimeout=2500\r\n[Debug]\r\nFileLog=1\r\n");
  const fs::path client = root.Bin() / "Parlix.exe";
  fs::copy_file(SHAREMEM_PEER, client, fs::copy_options::overwrite_existing);
  // The client runs (the watchdog finds it by its path) before it holds the section.
  testsupport::StoppedSectionHolder holder(client.string(), "lq_center_name_", "lq_im_holder_");
  ASSERT_TRUE(holder.Joined());
  const pid_t pid = Start({"--self"});
  ASSERT_TRUE(WaitFor([&] { return WindowPublished(); }, kStartMs)) << Output();
  CShareValue published;
  ASSERT_TRUE(peer.Agent().GetValue("lq_tvlauncher_win_", published));
  const HWND frame = UlongToHwnd(static_cast<std::uint32_t>(published.GetUInt64()));
  // Measured once the game centre has settled after its start.
  ASSERT_TRUE(WaitFor([&] {
    const double ms = testsupport::AnswerMs(frame, 10000);
    return ms >= 0 && ms < 100;
  }));
  ASSERT_TRUE(SendLogin());  // the watchdog watches a signed-in client
  ASSERT_TRUE(LogHas("OnLoginCompleted code:0 type:0")) << Output();
  ASSERT_TRUE(holder.HoldAndStop());
  int sends = 0;
  const double slowest = testsupport::SlowestAnswerUntilEnded(holder, frame, WaitFor, 60000, &sends, 5000);
  std::printf("stopped client inside the section: %d sends, the slowest answered in %.0f ms\n", sends, slowest);
  ASSERT_GE(slowest, 0) << "the watchdog did not end the stopped client";
  EXPECT_EQ(holder.EndSignal(), SIGKILL);
  // The thread waited the lock time-out once, then only tried the section: it
  // answered all along (within about half a second on an idle machine).
  EXPECT_LT(slowest, 5000.0);
  EXPECT_EQ(testsupport::FullLockWaits(Output()), 1) << Output();
  EXPECT_TRUE(LogHas("检测到IM失去响应"));
  // The section its holder left is taken over: the link works again.
  Quit();
  EXPECT_EQ(WaitExit(pid), 0);
}

TEST_F(ProgramCentreTest, StartOptionsDecideWhetherTheImClientShowsItsWindow) {
  struct Row {
    const char* minStartup;
    std::vector<std::string> args;
    std::string line;  // what the IM client was started with
  };
  const Row rows[] = {
      {"0", {"--auto"}, ""},
      {"1", {"--auto"}, "--hide\t"},
      {"0", {"--hide", "--id", "7"}, "--hide\t--gameid\t7\t"},
      {"1", {"--id", "x"}, ""},  // not a number: no game
  };
  for (const Row& row : rows) {
    fs::remove(root.Bin() / "im_started.log");
    WriteFile(root.Root() / "preference.ini",
              std::string("[Config]\r\nNeedFreshIcon1=0\r\nMinStartup=") + row.minStartup + "\r\n");
    const pid_t pid = Start(row.args);
    ASSERT_TRUE(WaitFor([&] { return !ReadLines(root.Bin() / "im_started.log").empty(); }, kStartMs))
        << row.line << Output();
    EXPECT_EQ(ReadLines(root.Bin() / "im_started.log").front(), row.line);
    Quit();
    EXPECT_EQ(WaitExit(pid), 0);
  }
}

// An IM client that was already running (the game centre restarted before it
// saw it go) only re-sends its login: the window the start asked for shows then.
class ReSentLoginCentreTest : public ProgramCentreTest {
 protected:
  // Whether the game centre started with `args` showed its window at the login.
  bool ShowsAtTheLogin(const std::vector<std::string>& args) {
    const pid_t pid = Start(args);
    EXPECT_TRUE(peer.WaitForType(TM_T2I_RESEND_ALL, 1, kStartMs)) << Output();
    EXPECT_TRUE(WaitFor([&] { return WindowPublished(); }, kStartMs)) << Output();
    EXPECT_TRUE(SendLogin());
    EXPECT_TRUE(WaitFor([&] { return LogHas("OnLoginCompleted code:0"); }, kStartMs)) << Output();
    const bool shown = LogHas("OnLoginCompleted shows the window the start asked for");
    Quit();
    EXPECT_EQ(WaitExit(pid), 0);
    return shown;
  }
};

TEST_F(ReSentLoginCentreTest, AStartToBeShownShowsTheWindow) { EXPECT_TRUE(ShowsAtTheLogin({})); }

TEST_F(ReSentLoginCentreTest, AHiddenStartStaysHidden) { EXPECT_FALSE(ShowsAtTheLogin({"--hide"})); }

TEST_F(ProgramCentreTest, ACrashLeavesTheNamedDumpAndTheStackInTheLog) {
  const pid_t pid = Start({"--self"});
  ASSERT_TRUE(WaitFor([&] { return WindowPublished(); }, kStartMs)) << Output();
  ASSERT_TRUE(LogHas("Mivora启动中"));
  kill(pid, SIGSEGV);
  EXPECT_EQ(WaitExit(pid), 5);  // the access violation's code, as the filter ends the process
  EXPECT_TRUE(fs::exists(root.Bin() / "LDX_CrashReport(V1.0.0).dmp"));
  const std::string log = Log();
  const auto crash = log.find("严重问题，程序崩溃了！！");
  ASSERT_NE(crash, std::string::npos);
  EXPECT_NE(log.find("#0 0x", crash), std::string::npos);
}

// The real program follows the IM client's sign-in and offers the feature
// tips once, telling the IM client the version it offered them at; it ends
// cleanly with the tips open.
TEST_F(ProgramCentreTest, FollowsTheSignInAndOffersTheFeatureTipsOnce) {
  const pid_t pid = Start({"--self"});
  ASSERT_TRUE(peer.WaitForType(TM_T2I_RESEND_ALL, 1, kStartMs)) << Output();
  ASSERT_TRUE(WaitFor([&] { return WindowPublished(); }, kStartMs)) << Output();
  std::string none;
  ASSERT_TRUE(ProtoValue::Serialize(none, ProtoValue(ProtoValue::ObjectType)));
  ASSERT_TRUE(peer.Agent().SetValue("lq_im_sysconfig", CShareValue(none.data(), static_cast<unsigned int>(none.size()))));
  ASSERT_TRUE(SendLogin());
  CShareMsg changed;
  changed.SetType(TM_I2T_SYSCFG_CHANGED);
  changed.WriteUint(1);
  ASSERT_TRUE(peer.PutToGameCentre(changed));
  ASSERT_TRUE(peer.WaitForType(TM_T2I_MODIFY_SYSCFG)) << Output();
  ProtoValue expected;
  expected[u"516"] = u"1.0.0";
  std::string bytes;
  ASSERT_TRUE(ProtoValue::Serialize(bytes, expected));
  CShareMsg sent;
  sent.SetType(TM_T2I_MODIFY_SYSCFG);
  sent.WriteStr(bytes);
  EXPECT_EQ(peer.Of(TM_T2I_MODIFY_SYSCFG).front().wire, CentrePeer::Wire(sent));
  EXPECT_TRUE(LogHas("OnLoginCompleted code:0 type:0"));
  EXPECT_TRUE(LogHas("OnImGetMsgtCfg lastversion: curversion:1.0.0 AutoLoginVersion:0.3.4"));
  EXPECT_NE(ReadFile(root.Root() / "preference.ini").find("LastAccount=lin@example.org"), std::string::npos);

  Quit();
  EXPECT_EQ(WaitExit(pid), 0) << Output();
}

// Other programs of the user that misuse the main window's sockets leave the
// game centre answering another program's send and its
// memory bounded; a forged click at the close button, with "close exits"
// set, ends nothing.
TEST_F(ProgramCentreTest, HostileProgramsLeaveItAnsweringAndAForgedClickEndsNothing) {
  WriteFile(root.Root() / "preference.ini", "[Config]\r\nNeedFreshIcon1=0\r\nCloseAction=1\r\n");
  const pid_t pid = Start({"--self"});
  ASSERT_TRUE(WaitFor([&] { return WindowPublished(); }, kStartMs)) << Output();
  CShareValue value;
  ASSERT_TRUE(peer.Agent().GetValue("lq_tvlauncher_win_", value));
  const HWND window = UlongToHwnd(static_cast<DWORD>(value.GetInt64()));
  // The close button: last of the title row (28 pixels, 4 from the right edge) of the 1024-pixel frame.
  testsupport::ExpectTargetStandsHostilePrograms(pid, window, WM_NULL, 0, 1024 - 1 - 4 - 14, 1 + 2 + 14, 32 * 1024);
  EXPECT_TRUE(ProcessAlive(pid));
  EXPECT_EQ(Log().find("Mivora退出中...."), std::string::npos);
  Quit();
  EXPECT_EQ(WaitExit(pid), 0) << Output();
}

}  // namespace
