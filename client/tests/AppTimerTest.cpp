// The application timer and the updater's runs: the re-login back-off, the
// watchdog against a real process, the updater's command lines with a
// recording program in its place, and the main window's handling of the
// updater's reports (offscreen, on the client's skin).

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "App/IMAgent.h"
#include "App/MainApp.h"
#include "App/Startup.h"
#include "ListTestEnv.h"
#include "TestHttpServer.h"
#include "UI/MainDlg.h"
#include "dialogs/TrayTipCommonDlg.h"
#include "messra/IMMain.h"
#include "messra/IMSysCfgMgr.h"
#include "platform/Format.h"
#include "platform/InstallRoot.h"
#include "platform/Message.h"
#include "platform/Process.h"
#include "platform/Text.h"
#include "runtime/CodeConversion.h"
#include "runtime/CommonUtils.h"
#include "setvara/AppConfig.h"
#include "setvara/ConfigDB.h"
#include "setvara/RenovoEvent.h"
#include "uikit/ButtonUI.h"
#include "uikit/ContainerUI.h"
#include "uikit/WinUser.h"
#include "uikit/WindowShot.h"
#include "utilon/CommonUtilsEx.h"

using namespace DuiLib;
namespace fs = std::filesystem;

namespace {

std::u16string W(const std::string& s) { return platform::Utf8ToWide(s); }

constexpr char16_t kTipText[] = u"edit_text";  // the tray tip's text

// Takes what the queue holds; false when a quit was among it.
bool NoQuitPosted() {
  bool running = true;
  for (int i = 0; i < 5; ++i) running = platform::DispatchPendingMessages() && running;
  return running;
}

// An install root in a temporary folder: the program folder "bin" and the
// updater at "bin/Updater(2.0)/Renovo.exe", a copy of the recording program.
class InstallRoot {
 public:
  InstallRoot() {
    root = m_dir.path().toStdString();
    fs::create_directories(root + "/bin/Updater(2.0)");
    updater = root + "/bin/Updater(2.0)/Renovo.exe";
    fs::copy_file(PARLIX_RECORDER, updater);
    WriteIni("Updater(2.0)\\Renovo.exe");
    MainApp::Instance().SetProgramFolderForTesting(W(root + "/bin"));
  }
  ~InstallRoot() {
    StopStaying();
    MainApp::Instance().SetProgramFolderForTesting(u"");
  }
  void WriteIni(const std::string& updaterPath) {
    std::ofstream(root + "/mivoraupdate.ini") << "[Setting]\nVersion=2.0\nUpdaterPath=" << updaterPath << "\n";
  }
  std::string ArgsFile() const { return updater + ".args"; }
  // The arguments of the last run, once it wrote them.
  std::vector<std::string> Args(int timeoutMs = 10000) {
    std::vector<std::string> lines;
    clienttest::Pump([&] { return fs::exists(ArgsFile()); }, timeoutMs);
    std::ifstream in(ArgsFile());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  void ForgetArgs() { fs::remove(ArgsFile()); }
  void StopStaying() {
    if (const unsigned pid = CommonUtils::GetProcessId(W(updater), true)) kill(static_cast<pid_t>(pid), SIGKILL);
  }

  std::string root;
  std::string updater;

 private:
  QTemporaryDir m_dir;
};

// Application settings with the given [Debug] lines, loaded for the test.
class Settings {
 public:
  explicit Settings(const std::string& debug) {
    const std::string file = m_dir.path().toStdString() + "/appconfig.ini";
    std::ofstream(file) << "[Debug]\n" << debug << "\n";
    CAppConfig::Instance().Load(W(file));
  }
  ~Settings() { CAppConfig::Instance().Load(u"/nonexistent"); }

 private:
  QTemporaryDir m_dir;
};

class AppTimerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app.updatePending = false;
    app.watchdogArmed = false;
    app.updatePeriod = 1000000;
    app.SetUpdateTickForTesting(1);  // as at start: an earlier test in this process moved it
    app.reconnectStart = 0;
    app.mainDlg = nullptr;
  }
  void TearDown() override {
    app.updatePending = false;
    NoQuitPosted();
  }
  MainApp& app = MainApp::Instance();
};

TEST_F(AppTimerTest, ReloginWaitsForItsDrawAndThenRestartsTheWait) {
  struct Row {
    const char* what;
    int mode, attempts;
    unsigned serverWait;
    DWORD earliest, latest;
  };
  const Row rows[] = {
      {"first retry", 1, 0, 0, 1000, 30000},
      {"second retry", 1, 1, 0, 11000, 40000},
      {"third retry", 1, 2, 0, 21000, 50000},
      {"later retries", 1, 7, 0, 31000, 60000},
      {"a negative count", 1, -1, 0, 5000, 5000},
      {"the server limits logins", 2, 0, 0, 60000, 300000},
      {"another mode", 0, 0, 0, 5000, 5000},
      {"a server wait", 1, 3, 120, 120000, 120000},
      {"a server wait in mode 2", 2, 0, 120, 120000, 120000},
      // 4294968 s is 704 ms past 2^32 ms: not within the window (0: never fired).
      {"a server wait beyond 32 bits of milliseconds", 1, 3, 4294968u, 0, 0},
  };
  for (const Row& r : rows) {
    for (int run = 0; run < 5; ++run) {  // each draw differs
      const DWORD start = 0xFFFFF000u;  // the tick count wraps meanwhile
      app.reconnectStart = start;
      app.reconnectKind = 3;  // no re-login call: only the count and the wait
      app.backoffMode = r.mode;
      app.reconnectAttempts = r.attempts;
      app.serverWait = r.serverWait;
      DWORD fired = 0;
      for (DWORD elapsed = 0; elapsed <= 400000 && !fired; elapsed += 1000) {
        app.OnTimer(start + elapsed);
        if (app.reconnectAttempts != r.attempts) fired = elapsed;
      }
      EXPECT_GE(fired, r.earliest) << r.what;
      EXPECT_LE(fired, r.latest) << r.what;
      EXPECT_EQ(app.reconnectStart, start + fired) << r.what;
    }
  }
}

TEST_F(AppTimerTest, PeriodicUpdateCheckComesAtTheFirstMultipleOfThePeriod) {
  InstallRoot install;
  app.updatePeriod = 3;
  // The counter starts at 1: ticks 1 and 2 pass, the third checks.
  for (int i = 0; i < 2; ++i) app.OnTimer(1000);
  EXPECT_FALSE(fs::exists(install.ArgsFile()));
  app.OnTimer(1000);
  const auto args = install.Args();
  ASSERT_GE(args.size(), 4u);
  EXPECT_EQ(args[3], "1");
  EXPECT_TRUE(app.updatePending);
  EXPECT_EQ(app.UpdateTickForTesting(), 2u);
  EXPECT_GE(app.updatePeriod, 1);
}

TEST_F(AppTimerTest, UpdaterCommandLinesPerModeAndVisibility) {
  InstallRoot install;
  const std::string encoded = platform::WideToUtf8(CodeConversion::_tencodeurl(u"-d", true));
  struct Row {
    int mode;
    bool show;
    std::vector<std::string> tail;  // after "-w 0"
  };
  const Row rows[] = {
      {0, false, {"-r", "bin\\Parlix.exe", "-h", "-c", encoded}},
      {1, false, {"-r", "bin\\Parlix.exe", "-h", "-c", encoded}},
      {1, true, {"-r", "bin\\Parlix.exe", "-c", encoded}},
      {2, true, {"-l", "Kindral.exe", "-c", encoded}},
      {2, false, {"-l", "Kindral.exe", "-h", "-c", encoded}},
  };
  for (const Row& r : rows) {
    install.ForgetArgs();
    app.updatePending = false;
    ASSERT_TRUE(app.CheckUpdate(r.mode, r.show)) << r.mode;
    std::vector<std::string> expected = {"-p", install.root, "-m", std::to_string(r.mode), "-w", "0"};
    expected.insert(expected.end(), r.tail.begin(), r.tail.end());
    EXPECT_EQ(install.Args(), expected) << r.mode << " " << r.show;
    EXPECT_TRUE(app.updatePending);
    // A recorder still ending would count as a running updater for the next row.
    ASSERT_TRUE(clienttest::Pump([&] { return CommonUtils::GetProcessId(W(install.updater), true) == 0; }));
  }
  // While a run is pending nothing new starts.
  install.ForgetArgs();
  EXPECT_TRUE(app.CheckUpdate(0, false));
  clienttest::Pump([] { return false; }, 300);
  EXPECT_FALSE(fs::exists(install.ArgsFile()));
}

TEST_F(AppTimerTest, ARunningUpdaterStopsABackgroundRunAndIsEndedToApply) {
  InstallRoot install;
  setenv("PARLIX_RECORDER_STAY_MS", "30000", 1);
  ASSERT_TRUE(app.CheckUpdate(0, false));
  unsetenv("PARLIX_RECORDER_STAY_MS");
  ASSERT_FALSE(install.Args().empty());
  const unsigned first = CommonUtils::GetProcessId(W(install.updater), true);
  ASSERT_NE(first, 0u);

  app.updatePending = false;
  install.ForgetArgs();
  EXPECT_FALSE(app.CheckUpdate(1, false));
  EXPECT_FALSE(app.updatePending);
  EXPECT_TRUE(app.CheckUpdate(0, false));  // a check goes on beside it
  ASSERT_FALSE(install.Args().empty());

  app.updatePending = false;
  install.ForgetArgs();
  EXPECT_TRUE(app.CheckUpdate(2, false));
  const auto args = install.Args();
  ASSERT_GE(args.size(), 4u);
  EXPECT_EQ(args[3], "2");
  EXPECT_TRUE(clienttest::Pump([&] { return kill(static_cast<pid_t>(first), 0) != 0 || waitpid(first, nullptr, WNOHANG) > 0; }));
}

TEST_F(AppTimerTest, NoUpdaterNoRun) {
  InstallRoot install;
  struct Row {
    const char* what;
    std::string ini;
    std::string debug;
  };
  const Row rows[] = {
      {"no updater path", "", ""},
      {"a path to nothing", "Updater(9)\\Renovo.exe", ""},
      {"DevMode", "Updater(2.0)\\Renovo.exe", "DevMode=1"},
      {"NoUpdate", "Updater(2.0)\\Renovo.exe", "NoUpdate=1"},
  };
  for (const Row& r : rows) {
    install.WriteIni(r.ini);
    Settings settings(r.debug);
    install.ForgetArgs();
    EXPECT_FALSE(app.CheckUpdate(0, false)) << r.what;
    EXPECT_FALSE(app.updatePending) << r.what;
  }
  // Relative to the install root when not found in the program folder.
  install.WriteIni("bin\\Updater(2.0)\\Renovo.exe");
  EXPECT_TRUE(app.CheckUpdate(0, false));
  EXPECT_FALSE(install.Args().empty());
}

TEST_F(AppTimerTest, WatchdogEndsASilentGameCentreOnlyAtTheSecondTimeOut) {
  InstallRoot install;
  const std::string launcher = install.root + "/bin/Ludorix.exe";
  fs::copy_file(PARLIX_RECORDER, launcher);
  setenv("PARLIX_RECORDER_STAY_MS", "30000", 1);
  PROCESS_INFORMATION info{};
  ASSERT_EQ(CommonUtils::RunProcess(W(launcher), u"Ludorix.exe", &info, nullptr), 0);
  unsetenv("PARLIX_RECORDER_STAY_MS");
  CloseHandle(info.hProcess);
  ASSERT_TRUE(clienttest::Pump([&] { return CommonUtils::GetProcessId(W(launcher), true) != 0; }));

  platform::TestTickClock clock;
  CIMAgent& agent = CIMAgent::Instance();
  const std::uint32_t timeout = static_cast<std::uint32_t>(CAppConfig::Instance().m_nPeerTimeout);
  app.watchdogArmed = true;
  {
    Settings dev("DevMode=1");
    clock.Advance(10ull * timeout);  // far past any stamp: DevMode still keeps it
    app.CheckLauncher();
    EXPECT_TRUE(NoQuitPosted());
  }
  // The first time-out only restamps the peer.
  const std::uint32_t overruns = static_cast<std::uint32_t>(agent.OverrunCount());
  app.CheckLauncher();
  EXPECT_TRUE(NoQuitPosted());
  EXPECT_EQ(static_cast<std::uint32_t>(agent.OverrunCount()), overruns + 1);
  EXPECT_NE(CommonUtils::GetProcessId(W(launcher), true), 0u);
  clock.Advance(timeout);  // not past the new stamp
  app.CheckLauncher();
  EXPECT_TRUE(NoQuitPosted());
  clock.Advance(1);
  app.CheckLauncher();
  EXPECT_FALSE(NoQuitPosted());
  EXPECT_TRUE(clienttest::Pump([&] { return CommonUtils::GetProcessId(W(launcher), true) == 0; }));

  // Gone and no window published: the client quits at once; disarmed it stays.
  app.CheckLauncher();
  EXPECT_FALSE(NoQuitPosted());
  app.watchdogArmed = false;
  app.CheckLauncher();
  EXPECT_TRUE(NoQuitPosted());
}

// The watchdog keeps the game centre it found by id and start time: a centre
// started again under a new id is found, and an id the system handed to
// another process is not taken for the centre.
TEST_F(AppTimerTest, WatchdogFollowsTheGameCentreByIdAndStartTime) {
  InstallRoot install;
  const std::string launcher = install.root + "/bin/Ludorix.exe";
  fs::copy_file(PARLIX_RECORDER, launcher);
  setenv("PARLIX_RECORDER_STAY_MS", "30000", 1);
  auto start = [&] {
    PROCESS_INFORMATION info{};
    EXPECT_EQ(CommonUtils::RunProcess(W(launcher), u"Ludorix.exe", &info, nullptr), 0);
    EXPECT_TRUE(clienttest::Pump([&] { return CommonUtils::GetProcessId(W(launcher), true) == info.dwProcessId; }));
    return info;
  };
  auto end = [](const PROCESS_INFORMATION& info) {
    TerminateProcess(info.hProcess, 0);
    EXPECT_EQ(WaitForSingleObject(info.hProcess, 10000), WAIT_OBJECT_0);
    CloseHandle(info.hProcess);
  };

  const PROCESS_INFORMATION first = start();
  EXPECT_EQ(app.LauncherPid(), first.dwProcessId);
  end(first);
  EXPECT_EQ(app.LauncherPid(), 0u);
  const PROCESS_INFORMATION second = start();
  unsetenv("PARLIX_RECORDER_STAY_MS");
  ASSERT_NE(second.dwProcessId, first.dwProcessId);
  EXPECT_EQ(app.LauncherPid(), second.dwProcessId);

  // This test's own process stands for one that got a known id afterwards.
  const DWORD other = GetCurrentProcessId();
  const unsigned long long otherStart = platform::RunningProcessStartTime(other);
  ASSERT_NE(otherStart, 0u);
  app.SetKnownLauncherForTesting(other, otherStart + 1);
  EXPECT_EQ(app.LauncherPid(), second.dwProcessId);
  end(second);
  app.SetKnownLauncherForTesting(other, otherStart + 1);
  EXPECT_EQ(app.LauncherPid(), 0u);

  // Nothing of the centre runs and no window of it is known: the client quits.
  app.watchdogArmed = true;
  app.SetKnownLauncherForTesting(other, otherStart + 1);
  app.CheckLauncher();
  EXPECT_FALSE(NoQuitPosted());
}

// The main window and the updater's reports.
class UpdateNotifyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_stores.isValid());
    ASSERT_TRUE(g_GlobalConfigDB.Load(m_stores.filePath("global.db").toStdU16String()));
    ASSERT_TRUE(g_UserConfigDB.Load(m_stores.filePath("user.db").toStdU16String()));
    clienttest::ResetData(1);
    CIMSysCfgMgr::Instance().Clear();
    app.updatePending = false;
    app.watchdogArmed = false;
    dlg = std::make_unique<MainDlg>();
    ASSERT_NE(dlg->Create(nullptr, u"Mivora", 0x800a0000, 0, 0, 0, 0, 0), nullptr);
    dlg->ShowWindow(true, true);
    app.mainDlg = dlg.get();
    NoQuitPosted();
  }
  void TearDown() override {
    app.mainDlg = nullptr;
    if (dlg && dlg->GetHWND()) {
      dlg->ShutDown();
      DestroyWindow(dlg->GetHWND());
    }
    NoQuitPosted();
    dlg.reset();
    g_GlobalConfigDB.Close();
    g_UserConfigDB.Close();
    app.updatePending = false;
  }
  int LoginPage() {
    return dlg->GetControls().tbLoginStyle ? dlg->GetControls().tbLoginStyle->GetCurSel() : -1;
  }
  bool TimerLive(UINT_PTR id) {
    for (const auto& t : platform::LiveTimersForTesting(dlg->GetHWND()))
      if (t.id == id) return true;
    return false;
  }
  void Shot(HWND h, const char* name) {
    QDir().mkpath(PARLIX_SHOTS);
    const std::u16string path = W(std::string(PARLIX_SHOTS) + "/" + name);
    EXPECT_TRUE(clienttest::Pump([&] { return SaveWindowToPng(h, path.c_str()); })) << name;
  }

  MainApp& app = MainApp::Instance();
  QTemporaryDir m_stores;
  std::unique_ptr<MainDlg> dlg;
};

TEST_F(UpdateNotifyTest, TheCheckBeforeALoginEndsByAnswerOrTimeOut) {
  InstallRoot install;
  parlix::SetDiscardFlag(true);
  EXPECT_FALSE(dlg->StartStartupUpdateCheck());
  EXPECT_FALSE(fs::exists(install.ArgsFile()));
  parlix::SetDiscardFlag(false);

  struct Row {
    const char* what;
    bool loginView;
    int result;
    bool applies;  // starts the updater in mode 2
  };
  const Row rows[] = {
      {"nothing newer", true, 1, false},
      {"no answer", true, 4, false},
      {"newer on the login view", true, 2, true},
      {"a restart on the login view", true, 3, true},
      {"newer on the main panel", false, 2, false},
  };
  for (const Row& r : rows) {
    if (r.loginView)
      dlg->LogoutToLoginView();
    else
      dlg->ShowMainPanel();
    app.updatePending = false;
    install.ForgetArgs();
    ASSERT_TRUE(dlg->StartStartupUpdateCheck()) << r.what;
    ASSERT_FALSE(install.Args().empty());
    EXPECT_TRUE(TimerLive(MainDlg::kTimerUpdateCheck)) << r.what;
    if (r.loginView) dlg->ShowLoginStyle(kUpdateCheckPage);
    install.ForgetArgs();
    SendMessageW(dlg->GetHWND(), WM_RENOVO_EVENT, 0, r.result);
    EXPECT_FALSE(TimerLive(MainDlg::kTimerUpdateCheck)) << r.what;
    EXPECT_EQ(dlg->GetPendingLogin(), kLoginPendingNone) << r.what;
    if (r.loginView && !r.applies) {
      EXPECT_EQ(LoginPage(), kLoginFormPage) << r.what;
    }
    if (r.applies) {
      const auto args = install.Args();
      ASSERT_GE(args.size(), 4u) << r.what;
      EXPECT_EQ(args[3], "2") << r.what;
    } else {
      clienttest::Pump([] { return false; }, 200);
      EXPECT_FALSE(fs::exists(install.ArgsFile())) << r.what;
    }
    EXPECT_TRUE(NoQuitPosted()) << r.what;
  }

  // Timer 2 reports "no answer" through the window's own queue.
  dlg->LogoutToLoginView();
  app.updatePending = false;
  ASSERT_TRUE(dlg->StartStartupUpdateCheck());
  dlg->ShowLoginStyle(kUpdateCheckPage);
  dlg->OnUpdateCheckTimeout();
  EXPECT_FALSE(TimerLive(MainDlg::kTimerUpdateCheck));
  EXPECT_TRUE(clienttest::Pump([&] { return LoginPage() == kLoginFormPage && !app.updatePending; }));
}

TEST_F(UpdateNotifyTest, BackgroundResultsOnlyActOnTheMainPanel) {
  dlg->LogoutToLoginView();
  SendMessageW(dlg->GetHWND(), WM_RENOVO_EVENT, 1, 2);
  SendMessageW(dlg->GetHWND(), WM_RENOVO_EVENT, 1, 3);
  EXPECT_FALSE(dlg->GetControls().updateTip->IsVisible());
  EXPECT_EQ(dlg->RestartTipForTesting(), nullptr);
  EXPECT_FALSE(TimerLive(MainDlg::kTimerRestart));

  dlg->ShowMainPanel();
  app.updatePending = true;
  SendMessageW(dlg->GetHWND(), WM_RENOVO_EVENT, 1, 2);
  EXPECT_FALSE(app.updatePending);
  EXPECT_TRUE(dlg->GetControls().updateTip->IsVisible());
  dlg->GetPaintManager().UpdateLayout();
  Shot(dlg->GetHWND(), "main_update_tip.png");

  // Other modes only clear the pending run.
  app.updatePending = true;
  SendMessageW(dlg->GetHWND(), WM_RENOVO_EVENT, 7, 0);
  EXPECT_FALSE(app.updatePending);
  EXPECT_TRUE(NoQuitPosted());
}

TEST_F(UpdateNotifyTest, RestartCountsDownFromFiveThenAppliesAndQuits) {
  InstallRoot install;
  dlg->ShowMainPanel();
  SendMessageW(dlg->GetHWND(), WM_RENOVO_EVENT, 1, 3);
  CTrayTipCommonDlg* tip = dlg->RestartTipForTesting();
  ASSERT_NE(tip, nullptr);
  EXPECT_TRUE(TimerLive(MainDlg::kTimerRestart));
  // The test gives the ticks itself: on a slow run the real 1 s step would
  // come as well while the picture is taken. Same id, so it replaces it.
  ::SetTimer(dlg->GetHWND(), MainDlg::kTimerRestart, 3600 * 1000, nullptr);
  auto text = [&] { return std::u16string(tip->GetPaintManager().FindControl(kTipText)->GetText().GetData()); };
  EXPECT_EQ(text(), u"Mivora将更新重启(5)");
  EXPECT_EQ(MainDlg::RestartCountdown(), 5);
  RECT rc{};
  GetWindowRect(tip->GetHWND(), &rc);
  EXPECT_EQ(rc.right - rc.left, 200);  // below its layout's minimum: no user resizes it
  EXPECT_EQ(rc.bottom - rc.top, 100);
  Shot(tip->GetHWND(), "restart_tip.png");
  for (int left = 4; left >= 1; --left) {
    dlg->OnRestartCountdownTick();
    EXPECT_EQ(MainDlg::RestartCountdown(), left);
    EXPECT_EQ(text(), platform::FormatW(u"Mivora将更新重启(%d)", left));
    EXPECT_TRUE(NoQuitPosted());
  }
  EXPECT_FALSE(fs::exists(install.ArgsFile()));
  dlg->OnRestartCountdownTick();
  EXPECT_FALSE(NoQuitPosted());
  EXPECT_TRUE(dlg->HasShutDown());
  EXPECT_EQ(MainDlg::RestartCountdown(), 0);
  EXPECT_FALSE(TimerLive(MainDlg::kTimerRestart));
  const auto args = install.Args();
  ASSERT_GE(args.size(), 4u);
  EXPECT_EQ(args[3], "2");
}

TEST_F(UpdateNotifyTest, ARestartWhoseUpdaterCannotStartKeepsTheClientRunning) {
  dlg->ShowMainPanel();
  SendMessageW(dlg->GetHWND(), WM_RENOVO_EVENT, 1, 3);
  ASSERT_NE(dlg->RestartTipForTesting(), nullptr);
  for (int i = 0; i < 5; ++i) dlg->OnRestartCountdownTick();
  EXPECT_FALSE(dlg->HasShutDown());
  EXPECT_TRUE(NoQuitPosted());
  EXPECT_EQ(dlg->RestartTipForTesting(), nullptr);
  EXPECT_FALSE(TimerLive(MainDlg::kTimerRestart));
}

TEST_F(UpdateNotifyTest, ATipClosedDuringTheCountdownIsNeverWrittenAgain) {
  struct Row {
    const char* what;
    std::function<void(CTrayTipCommonDlg*)> close;
  };
  const Row rows[] = {
      {"its close button", [](CTrayTipCommonDlg* tip) {
         tip->GetPaintManager().SendNotify(tip->GetPaintManager().FindControl(u"btn_close"), u"click");
       }},
      {"closed as a click on its text closes it", [](CTrayTipCommonDlg* tip) { tip->Close(); }},
      {"a return to the login view", [&](CTrayTipCommonDlg*) { dlg->LogoutToLoginView(); }},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    dlg->ShowMainPanel();
    SendMessageW(dlg->GetHWND(), WM_RENOVO_EVENT, 1, 3);
    CTrayTipCommonDlg* tip = dlg->RestartTipForTesting();
    ASSERT_NE(tip, nullptr);
    const HWND h = tip->GetHWND();
    dlg->OnRestartCountdownTick();
    r.close(tip);
    ASSERT_TRUE(clienttest::Pump([&] { return !IsWindow(h); }));
    EXPECT_EQ(dlg->RestartTipForTesting(), nullptr);
    // The countdown goes on to its end (no updater here) without the tip.
    for (int left = MainDlg::RestartCountdown(); left > 0; --left) dlg->OnRestartCountdownTick();
    EXPECT_FALSE(TimerLive(MainDlg::kTimerRestart));
    EXPECT_EQ(dlg->RestartTipForTesting(), nullptr);
  }
}

TEST_F(UpdateNotifyTest, ApplyingEndsTheClientWhateverTheResult) {
  SendMessageW(dlg->GetHWND(), WM_RENOVO_EVENT, 2, 0);
  EXPECT_TRUE(dlg->HasShutDown());
  EXPECT_FALSE(NoQuitPosted());
}

TEST_F(UpdateNotifyTest, TheUpdateMarkIsALinkThatAppliesTheUpdate) {
  InstallRoot install;
  dlg->ShowMainPanel();
  SendMessageW(dlg->GetHWND(), WM_RENOVO_EVENT, 1, 2);
  CControlUI* mark = dlg->GetControls().updateTip;
  ASSERT_TRUE(mark->IsVisible());
  dlg->GetPaintManager().UpdateLayout();
  const RECT rc = mark->GetPos();
  SendMessageW(dlg->GetHWND(), WM_MOUSEMOVE, 0, MAKELPARAM((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2));
  EXPECT_EQ(std::u16string(mark->GetText().GetData()), u"<u>重新启动Mivora，完成更新</u>");
  Shot(dlg->GetHWND(), "main_update_tip_hover.png");
  SendMessageW(dlg->GetHWND(), WM_MOUSEMOVE, 0, MAKELPARAM(rc.left, rc.bottom + 40));
  EXPECT_EQ(std::u16string(mark->GetText().GetData()), u"重新启动Mivora，完成更新");

  // The mark starts the apply run as the window shows; the other button as
  // if it were shown.
  CButtonUI start;
  start.SetName(u"btn_start_update");
  const struct {
    CControlUI* sender;
    bool windowShown;
    bool hidden;  // "-h" on the command line
  } kCases[] = {
      {mark, true, false},
      {mark, false, true},
      {&start, false, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << platform::WideToUtf8(c.sender->GetName().GetData()) << " " << c.windowShown);
    dlg->ShowWindow(c.windowShown, false);
    app.updatePending = false;
    install.ForgetArgs();
    TNotifyUI click{};
    click.sType = u"click";
    click.pSender = c.sender;
    dlg->Notify(click);
    const auto args = install.Args();
    ASSERT_GE(args.size(), 4u);
    EXPECT_EQ(args[3], "2");
    EXPECT_EQ(std::count(args.begin(), args.end(), "-h"), c.hidden ? 1 : 0);
    EXPECT_TRUE(NoQuitPosted());
  }
}

// The real updater on a loopback update list that lists nothing newer: the
// automatic login that waited for the check before a login goes on.
TEST_F(UpdateNotifyTest, TheRealUpdaterFindingNothingNewerLetsTheWaitingAutomaticLoginRun) {
  // This window starts with an automatic login: the one of SetUp goes.
  app.mainDlg = nullptr;
  dlg->ShutDown();
  DestroyWindow(dlg->GetHWND());
  NoQuitPosted();
  dlg.reset();
  // Its shut-down closed the stores.
  ASSERT_TRUE(g_GlobalConfigDB.Load(m_stores.filePath("global.db").toStdU16String()));
  ASSERT_TRUE(g_UserConfigDB.Load(m_stores.filePath("user.db").toStdU16String()));

  std::atomic<int> listRequests{0};
  TestHttpServer http([&](const TestRequest& r, TestConnection& c) {
    if (r.target != "/list.txt") return void(c.Respond(404, ""));
    ++listRequests;
    c.Respond(200, "1.0.0 main -url:" + http.NarrowUrl("/p/100.dat") + " -size:1 -sha1:" + std::string(40, '0') + "\n");
  });
  QTemporaryDir dir;
  const fs::path root = fs::path(dir.path().toStdString());
  const fs::path updaterDir = root / "bin" / "Updater(1.0.0)";
  fs::create_directories(updaterDir);
  fs::copy_file(RENOVO_EXE, updaterDir / "Renovo.exe");
  fs::copy(RENOVO_SKIN, updaterDir / "skin", fs::copy_options::recursive);
  fs::create_symlink("/usr/lib/p7zip/7z.so", updaterDir / "7z.so");
  for (const char* lib : {"libplatform.so", "libuikit.so"})
    fs::copy_file(fs::path(RENOVO_LIB_DIR) / lib, root / "bin" / lib);
  std::ofstream(root / "mivoraupdate.ini") << "[Setting]\nVersion=1.0.0\nUpdateURL=" << http.NarrowUrl("/list.txt")
                                           << "\nUpdaterPath=Updater(1.0.0)\\Renovo.exe\n";
  app.SetProgramFolderForTesting(W((root / "bin").string()));
  // The updater copied into the root reports to this test's window.
  platform::SetTrustedFolderForTesting(root.string());
  // A login server nobody answers: the request is made and fails on its own.
  std::ofstream(root / "appconfig.ini") << "[Server]\nLSServer=xmpp://127.0.0.1:9/tarvello.test\n";
  CAppConfig::Instance().Load(W((root / "appconfig.ini").string()));
  g_GlobalConfigDB.SetValue(u"Login", u"AutoLogin", 1);
  g_GlobalConfigDB.SetValue(u"Login", u"AccountList", u"auto_amy");
  g_GlobalConfigDB.SetValue(u"AccountPsw", u"auto_amy", u"0123456789abcdef0123456789abcdef");

  dlg = std::make_unique<MainDlg>();
  app.mainDlg = dlg.get();
  ASSERT_NE(dlg->Create(nullptr, u"Mivora", 0x800a0000, 0, 0, 0, 0, 0), nullptr);
  dlg->ShowWindow(true, true);
  EXPECT_EQ(dlg->GetPendingLogin(), kLoginPendingAuto);
  EXPECT_EQ(LoginPage(), kUpdateCheckPage);
  // The updater's answer releases the automatic login, which asks for a
  // check of its own before it sends the request.
  ASSERT_TRUE(clienttest::Pump([&] { return dlg->GetPendingLogin() == kLoginPendingManual; }, 30000));
  ASSERT_TRUE(clienttest::Pump([&] { return IMMain::Instance().GetAccount() == u"auto_amy"; }, 30000));
  EXPECT_EQ(dlg->GetPendingLogin(), kLoginPendingNone);
  EXPECT_EQ(listRequests.load(), 2);
  EXPECT_FALSE(TimerLive(MainDlg::kTimerUpdateCheck));
  EXPECT_FALSE(app.updatePending);
  EXPECT_TRUE(NoQuitPosted());
  platform::SetTrustedFolderForTesting("");
  app.SetProgramFolderForTesting(u"");
  CAppConfig::Instance().Load(u"/nonexistent");
}

}  // namespace
