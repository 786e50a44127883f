// The game centre and the IM client as real processes on a temporary install
// root, offscreen, the client signed in to a private XMPP server: what their
// watchdogs do about each other.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "App/IMAgent.h"
#include "CentreTestSupport.h"
#include "MessraTestEnv.h"
#include "StoppedSectionHolder.h"
#include "WindowTestSupport.h"
#include "messra_server/MessraServer.h"
#include "platform/Message.h"
#include "platform/Process.h"
#include "runtime/CodeConversion.h"
#include "runtime/MainThread.h"
#include "setvara/ConfigDB.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// Both watchdogs' time-out: each ends its peer after two of them in silence.
constexpr int kPeerTimeoutMs = 3000;
// A loaded machine may take long to start a Qt program the first time (fonts).
constexpr int kStartMs = 90000;

using centretest::ReadFile;
using centretest::ReadUtf16File;
using centretest::WaitFor;
using centretest::WriteFile;

bool Running(pid_t pid) { return pid > 0 && platform::RunningProcessStartTime(static_cast<DWORD>(pid)) != 0; }

class SuiteWatchdogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    centretest::EnsureApp();
    initializeMainThread();  // the friend's session answers through it
    m_root = fs::temp_directory_path() / ("suite_" + std::to_string(getpid()) + "_" +
                                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(m_root);
    setenv("XDG_DATA_HOME", (m_root / "data").c_str(), 1);
    messratest::StartWorld(m_server, R"({
      "accounts": [
        {"account": "amy", "password": "amy-pw", "uid": 30001, "nick": "Amy"},
        {"account": "ben", "password": "ben-pw", "uid": 30002, "nick": "Ben"}
      ],
      "friends": [{"a": "amy", "b": "ben"}]
    })");
    if (HasFatalFailure()) return;

    fs::create_directories(Bin() / "skin");
    fs::copy_file(LUDORIX_EXE, Bin() / "Ludorix.exe");
    fs::create_directory_symlink(LUDORIX_SKIN, Bin() / "skin" / "gamecentre");
    WriteFile(Bin() / "app.ini", "[Setting]\r\nSkinPath=skin\\gamecentre\r\nProcessTickTimeout=" +
                                     std::to_string(kPeerTimeoutMs) + "\r\n[Debug]\r\nFileLog=1\r\n");
    WriteFile(m_root / "preference.ini", "[Config]\r\nNeedFreshIcon1=0\r\n");
    WriteFile(m_root / "mivoraupdate.ini", "[Setting]\r\nVersion=1.0.0\r\n");
    fs::copy_file(PARLIX_EXE, Bin() / "Parlix.exe");
    fs::create_directory_symlink(PARLIX_SKIN, Bin() / "skin" / "im");
    WriteFile(Bin() / "config" / "appconfig.ini", "[App]\r\nFileLog=1\r\nPeerTimeout=" +
                                                      std::to_string(kPeerTimeoutMs) + "\r\n[Server]\r\nLSServer=" +
                                                      m_server.url() + "\r\nCaFile=" + m_server.caFile() + "\r\n");
    // amy is the saved account, with automatic login: the client signs in by itself.
    const fs::path store = m_root / "data" / "Tarvello" / "Mivora" / "config" / "global.db";
    fs::create_directories(store.parent_path());
    ConfigDB db;
    ASSERT_TRUE(db.Load(store.u16string()));
    ASSERT_TRUE(db.SetMultiValue(u"Login", u"AccountList", {u"amy"}, u";") &&
                db.SetValue(u"AccountPsw", u"amy", CodeConversion::utf82w(messra_server::World::Digest("amy-pw"))) &&
                db.SetValue(u"Login", u"AutoLogin", true));
  }
  void TearDown() override {
    for (const char* program : {"Ludorix.exe", "Parlix.exe"})
      for (DWORD pid; (pid = platform::FindProcessByProgram((Bin() / program).u16string())) != 0;)
        kill(static_cast<pid_t>(pid), SIGKILL);
    if (m_centre > 0) waitpid(m_centre, nullptr, 0);
    fs::remove_all(m_root);
  }

  fs::path Bin() const { return m_root / "bin"; }
  pid_t StartGameCentre() {
    const std::string program = (Bin() / "Ludorix.exe").string();
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string err = (m_root / "stderr.txt").string();
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    EXPECT_EQ(posix_spawn(&m_centre, program.c_str(), &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    return m_centre;
  }
  pid_t Client() const {
    return static_cast<pid_t>(platform::FindProcessByProgram((Bin() / "Parlix.exe").u16string()));
  }
  // Both programs' logs, each start in its own file.
  std::string Logs() const {
    std::string all;
    if (!fs::exists(Bin() / "UPLog")) return all;
    for (const auto& entry : fs::directory_iterator(Bin() / "UPLog")) all += ReadUtf16File(entry.path());
    return all;
  }
  std::size_t Count(const std::string& text) const {
    const std::string logs = Logs();
    std::size_t n = 0;
    for (std::size_t at = 0; (at = logs.find(text, at)) != std::string::npos; at += text.size()) ++n;
    return n;
  }
  std::string Output() const { return ReadFile(m_root / "stderr.txt") + Logs(); }

  // The test's own runtime folder: the centre's fixed names are this test's alone.
  testsupport::PrivateRuntimeDir m_runtime;
  messra_server::MessraServer m_server;
  fs::path m_root;
  pid_t m_centre = 0;
};

// A third program of the user (the suite's agent helper, stopped as in a
// debugger) holds the shared section for five peer time-outs, more than the
// two after which either watchdog ends a silent peer: both programs keep
// running, each logs the holder once by its id and program, the client stays
// signed in, and the link carries news again once the holder is gone.
TEST_F(SuiteWatchdogTest, AThirdProgramHoldingTheSectionEndsNeitherProgram) {
  messratest::Client ben(m_server, "ben-pc");
  ASSERT_TRUE(ben.LoginAndWait("ben", "ben-pw"));
  const pid_t centre = StartGameCentre();
  const auto amyOnline = [&] {
    const user_info* amy = ben.session().Data().GetUserInfo(30001);
    return amy && amy->ui8State != 0;
  };
  // Signed in, and the game centre heard of it (it watches the client from then on).
  ASSERT_TRUE(WaitFor([&] { return amyOnline() && Count("OnShareAgentMsg 0x202") > 0; }, kStartMs)) << Output();
  const pid_t client = Client();
  ASSERT_TRUE(Running(client));

  const fs::path third = m_root / "SectionHolder";
  fs::copy_file(SHAREMEM_PEER, third);
  testsupport::StoppedSectionHolder holder(third.string(), parlix::kCentreName, "lq_third_holder_");
  ASSERT_TRUE(holder.Joined());
  ASSERT_TRUE(holder.HoldAndStop());
  const auto held = std::chrono::steady_clock::now();
  const std::string named = "pid " + std::to_string(holder.pid()) + " " + fs::canonical(third).string();
  const auto bothRun = [&] { return Running(centre) && Running(client); };
  ASSERT_TRUE(WaitFor([&] { return !bothRun() || Count(named) == 2; })) << Output();
  ASSERT_TRUE(bothRun()) << Output();
  const auto since = [](auto start) { return std::chrono::steady_clock::now() - start; };
  WaitFor([&] { return !bothRun() || since(held) > std::chrono::milliseconds(5 * kPeerTimeoutMs); });
  ASSERT_TRUE(bothRun()) << "a program was ended for the third program's hold\n" << Output();

  kill(holder.pid(), SIGKILL);  // its hold of the section ends with it
  const std::string freed = "共享区已由进程 " + std::to_string(holder.pid()) + " 放开";
  ASSERT_TRUE(WaitFor([&] { return !bothRun() || Count(freed) == 2; })) << Output();
  // News goes through the link again: a chat message raises the unread count the game centre shows.
  const std::size_t unreadNews = Count("OnShareAgentMsg 0x502");
  ASSERT_TRUE(ben.session().Main().SendFriendMsg(30001, u"still there?", u""));
  ASSERT_TRUE(WaitFor([&] { return !bothRun() || Count("OnShareAgentMsg 0x502") > unreadNews; })) << Output();
  // Two time-outs after the hold: nobody is judged silent now either.
  const auto freedAt = std::chrono::steady_clock::now();
  WaitFor([&] { return !bothRun() || since(freedAt) > std::chrono::milliseconds(2 * kPeerTimeoutMs + 2000); });
  EXPECT_TRUE(bothRun()) << Output();
  EXPECT_TRUE(amyOnline());
  EXPECT_EQ(Count("检测到Mivora失去响应") + Count("检测到IM失去响应"), 0u) << Output();
  EXPECT_EQ(Count(named), 2u) << "each program names the holder once";
}

}  // namespace
