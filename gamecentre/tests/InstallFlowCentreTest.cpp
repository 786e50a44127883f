// Installing, updating and starting a game on the main window with the real
// game library: a loopback server lists 7z packages of a small test game that
// records its arguments; the install window is confirmed by a click. Then the
// flow's decisions on events the library sends, an exit during the modal
// install window, and PNGs of the panel, menus and boxes.

#include <gtest/gtest.h>

#include <QTimer>
#include <algorithm>
#include <functional>
#include <map>
#include <mutex>

#include "AppSettings.h"
#include "CentrePeer.h"
#include "GameFiles.h"
#include "GameStart.h"
#include "GameWorld.h"
#include "IMAgent.h"
#include "MainApp.h"
#include "MainFrame.h"
#include "PreferenceSettings.h"
#include "SecondaryWindows.h"
#include "TVMsgBoxDlg.h"
#include "TestHttpServer.h"
#include "TestSupport.h"
#include "TipWindows.h"
#include "fundra/CodeConversionEx.h"
#include "games/GameCenter.h"
#include "platform/Message.h"
#include "platform/Shell.h"
#include "platform/Window.h"
#include "runtime/CodeConversion.h"
#include "uikit/ButtonUI.h"
#include "uikit/MenuWnd.h"
#include "uikit/PaintManagerUI.h"
#include "uikit/WinUser.h"
#include "uikit/WindowShot.h"
#include "utilon/CommonUtilsEx.h"

namespace {

using namespace ldxtest;
using namespace DuiLib;

constexpr int kGame = 5;
const char kGameName[] = "龙城风云";
// Processes are counted by program name across the machine: a name of this run alone.
const std::string kProgram = "ldxgame" + std::to_string(::getpid()) + ".exe";

// Serves what the test puts, by path.
class Files {
 public:
  Files() : m_server([this](const TestRequest& r, TestConnection& c) { Serve(r, c); }) {}
  void Put(const std::string& path, const std::string& body) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_files[path] = body;
  }
  std::string Url(const std::string& path) const { return m_server.NarrowUrl(path); }

 private:
  void Serve(const TestRequest& r, TestConnection& c) {
    std::string body;
    {
      std::lock_guard<std::mutex> hold(m_lock);
      auto it = m_files.find(r.target);
      if (it == m_files.end()) {
        c.Respond(404, "missing");
        return;
      }
      body = it->second;
    }
    c.Respond(200, body);
  }
  std::mutex m_lock;
  std::map<std::string, std::string> m_files;
  TestHttpServer m_server;
};

// Runs `step` from the message loop every 20 ms until it returns true (a
// modal loop of the code under test keeps running it).
class Poller {
 public:
  explicit Poller(std::function<bool()> step) : m_step(std::move(step)) {
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
      if (m_step && m_step()) {
        m_timer.stop();
        done = true;
      }
    });
    m_timer.start(20);
  }
  bool done = false;

 private:
  std::function<bool()> m_step;
  QTimer m_timer;
};

template <class W>
W* WindowTitled(const char16_t* title) {
  HWND h = FindWindowW(kLudorixWindowClass, title);
  return h ? dynamic_cast<W*>(CWindowWnd::FromHandle(h)) : nullptr;
}

// Counts the game library's reports that no process of a game runs any more.
class WatchedFrame : public MainFrame {
 public:
  void onGameProcessChanged(int reserved, int gameId, int runningCount) override {
    if (runningCount == 0) ++exits;
    MainFrame::onGameProcessChanged(reserved, gameId, runningCount);
  }
  int exits = 0;
};

class InstallFlowCentreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(PrepareWindowRun());
    ludorix::SetProgramFolderForTesting(root.BinU16());
    PreferenceSettings::Instance().loaded = true;
    PreferenceSettings::Instance().GameInstallPath = (root.Root() / "Games").u16string();
    MakeSkinArchive(root.Bin(), kGame, kGameName, QColor(0xC8503A));
    WriteFile(root.Bin() / "gamelist.ini",
              "[MoreGame]\r\nTopUrl=about:blank\r\nRightUrl=about:blank\r\n" +
                  PcSection(kGame, kGameName, 0, 1,
                            "InstallUrl=" + files.Url("/list") + "\r\nNewPatch=1\r\nProcess=" + kProgram +
                                "\r\nOldUpdater=" + kProgram + "\r\nInstallPage=http://127.0.0.1/dl\r\n"));
  }
  void TearDown() override {
    if (m_hwnd && IsWindow(m_hwnd)) SendMessageW(m_hwnd, WM_CLOSE, kRealCloseParam, kRealCloseParam);
    MSG quit{};
    while (PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
    delete m_frame;
    EndWindowRun();
  }

  // A 7z package of the game at a version, listed as the latest.
  void Publish(const std::string& version) {
    const fs::path work = root.Root() / ("pkg" + version);
    fs::create_directories(work);
    fs::copy_file(LUDORIX_TEST_GAME, work / kProgram, fs::copy_options::overwrite_existing);
    WriteFile(work / "update.ini", "[Setting]\r\nVersion=" + version + "\r\nUpdateURL=" + files.Url("/list") + "\r\n");
    const fs::path package = root.Root() / ("game-" + version + ".7z");
    ASSERT_EQ(std::system(("cd '" + work.string() + "' && 7z a -bd -y '" + package.string() +
                           "' " + kProgram + " update.ini >/dev/null")
                              .c_str()),
              0);
    const std::string bytes = ReadFile(package);
    files.Put("/p/" + version + ".7z", bytes);
    files.Put("/list", version + " main -url:" + files.Url("/p/" + version + ".7z") + " -size:" +
                           std::to_string(bytes.size()) + " -rsize1:0 -rsize2:0\n");
  }

  void Open() {
    m_frame = new WatchedFrame;
    m_hwnd = m_frame->Create(nullptr, u"Mivora游戏", 0x80CE0000, 0, 40, 30, 1024, 720);
    ASSERT_NE(m_hwnd, nullptr);
    m_frame->ShowWindow(true, true);
    m_frame->EndLoadingOverlay();
    Settle();
  }
  void Settle() {
    for (int i = 0; i < 3; ++i) platform::DispatchPendingMessages();
    WaitFor([] { return false; }, 50);
  }
  CControlUI* Find(const char16_t* name) { return m_frame->PaintManager().FindControl(name); }
  void Click(const char16_t* name) {
    auto* button = static_cast<CButtonUI*>(Find(name));
    ASSERT_NE(button, nullptr) << CodeConversion::w2utf8(name);
    button->Activate();
  }
  GameInfo* Game() { return m_frame->FindGameInfo(kGame); }
  void Shot(const char* name) { EXPECT_TRUE(SaveWindowToPng(m_hwnd, ShotPath(name).c_str())); }

  TestRoot root;
  Files files;
  WatchedFrame* m_frame = nullptr;
  HWND m_hwnd = nullptr;
};

std::u16string Slashed(std::u16string path) {
  std::replace(path.begin(), path.end(), u'\\', u'/');
  return path;
}

std::vector<std::string> ArgsOf(const fs::path& folder) { return ReadLines(folder / "argv.txt"); }

std::string QueryOf(const std::vector<std::string>& args) {
  if (args.size() != 2 || args[0] != "p" || args[1].empty() || args[1][0] != '@') return "bad: " + std::to_string(args.size());
  std::string bytes;
  EXPECT_TRUE(CodeConversion::Base64Decode(CodeConversion::utf82w(args[1].substr(1)), &bytes));
  return bytes;
}

TEST_F(InstallFlowCentreTest, InstallStartAndUpdateAGame) {
  Publish("1.0.0");
  WriteFile(root.Root() / "tv.id", "37");
  Open();
  ASSERT_NE(Game(), nullptr);
  EXPECT_FALSE(Game()->installed);
  EXPECT_EQ(m_frame->SelectedOnlineGame(), kGame);

  // The install window: looked at, then confirmed by a click.
  bool sawWindow = false;
  Poller confirm([&] {
    CInstallWnd* window = WindowTitled<CInstallWnd>(u"设置");
    if (!window) return false;
    sawWindow = true;
    EXPECT_EQ(window->installRoot, (root.Root() / "Games").u16string());
    EXPECT_TRUE(SaveWindowToPng(window->GetHWND(), ShotPath("InstallWindow.png").c_str()));
    static_cast<CButtonUI*>(window->GetPaintManager().FindControl(u"btn_install"))->Activate();
    return true;
  });
  Click(u"btn_install");
  ASSERT_TRUE(WaitFor([&] { return Game() && Game()->installed && Game()->status == 0; }, 60000));
  EXPECT_TRUE(sawWindow);
  const fs::path folder = root.Root() / "Games" / kGameName;
  // The name is appended with the platform's path calls: either separator.
  EXPECT_EQ(Slashed(Game()->installPath), folder.u16string());
  EXPECT_EQ(Game()->version, u"1.0.0");
  EXPECT_EQ(Slashed(GetGameInstallPath(kGame)), folder.u16string());
  EXPECT_EQ(GetTmpVersion(folder.u16string()), u"1.0.0");
  EXPECT_GT(GetTmpPatchSize(folder.u16string()), 0);
  EXPECT_EQ(GetTmpCurrentPatch(folder.u16string()), u"");
  // A first install leaves its shortcuts.
  const fs::path desktop(CommonUtils::GetSpecialFolder(CSIDL_DESKTOPDIRECTORY));
  bool linked = false;
  for (const auto& entry : fs::directory_iterator(desktop))
    linked = linked || entry.path().filename().string().find(kGameName) != std::string::npos;
  EXPECT_TRUE(linked);

  // The start asks for the latest version first, then runs the game with
  // the short argument (nobody is signed in); the channel file goes along.
  ASSERT_TRUE(WaitFor([&] { return !Game()->latestVersion.empty(); }));
  Click(u"btn_run");
  ASSERT_TRUE(WaitFor([&] { return fs::exists(folder / "argv.txt"); }, 30000));
  EXPECT_EQ(QueryOf(ArgsOf(folder)), "tvid=37&version=" + CodeConversion::w2utf8(MainApp::Instance().GetVersion()));
  EXPECT_EQ(ReadFile(folder / "tv.id"), "37");
  EXPECT_TRUE(Game()->running);
  EXPECT_EQ(PreferenceSettings::Instance().LastGame, kGame);
  // The exit is seen by the library's process watch.
  WriteFile(folder / "stop", "");
  ASSERT_TRUE(WaitFor([&] { return m_frame->exits > 0 && !Game()->running; }, 30000));
  fs::remove(folder / "stop");

  // An update: a newer package, started from the update button.
  Publish("1.0.1");
  Game()->Detect(true, MainFrame::kSessionDetect);
  ASSERT_TRUE(WaitFor([&] { return Game()->latestVersion == u"1.0.1"; }));
  Click(u"btn_update");
  ASSERT_TRUE(WaitFor([&] { return Game()->version == u"1.0.1" && Game()->status == 0; }, 60000))
      << "version " << CodeConversion::w2utf8(Game()->version) << " status " << Game()->status << " latest "
      << CodeConversion::w2utf8(Game()->latestVersion) << " failed " << Game()->lastUpdateFailed << " resume "
      << Game()->resumeUpdate << " running " << Game()->running;
  EXPECT_FALSE(Game()->lastUpdateFailed);
}

}  // namespace
