// Installing, updating and starting a game on the main window with the real
// game library: a loopback server lists 7z packages of a small test game that
// records its arguments; the install window is confirmed by a click. Then the
// flow's decisions on events the library sends, an exit during the modal
// install window, and PNGs of the panel, menus and boxes.

#include <gtest/gtest.h>

#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>

#include <sys/mount.h>

#include "AppSettings.h"
#include "CentrePeer.h"
#include "GameFiles.h"
#include "GameStart.h"
#include "GameWorld.h"
#include "IMAgent.h"
#include "PeerProcess.h"
#include "MainApp.h"
#include "MainFrame.h"
#include "PreferenceSettings.h"
#include "SecondaryWindows.h"
#include "TVMsgBoxDlg.h"
#include "TestHttpServer.h"
#include "TestSupport.h"
#include "TipWindows.h"
#include "dialogs/TipTextSize.h"
#include "runtime/FileLogger.h"
#include "fundra/CodeConversionEx.h"
#include "games/GameCenter.h"
#include "platform/Message.h"
#include "platform/Shell.h"
#include "platform/Window.h"
#include "runtime/CodeConversion.h"
#include "uikit/ButtonUI.h"
#include "uikit/ContainerUI.h"
#include "uikit/ListUI.h"
#include "uikit/OptionUI.h"
#include "uikit/MenuWnd.h"
#include "uikit/PaintManagerUI.h"
#include "uikit/WebkitUI.h"
#include "uikit/WinUser.h"
#include "uikit/WindowShot.h"
#include "utilon/CommonUtilsEx.h"
#include "utilon/WindowUtils.h"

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
  void onUpdateLatestVersionGot(int gameId, int errorType, int errorCode, const std::u16string& latestVersion,
                                void* session) override {
    if (gameId == kGame) versionAnswers.push_back(static_cast<int>(reinterpret_cast<intptr_t>(session)));
    MainFrame::onUpdateLatestVersionGot(gameId, errorType, errorCode, latestVersion, session);
  }
  void onInstallInfoGot(int gameId, int errorType, int errorCode, const std::u16string& latestVersion,
                        std::uint64_t size, std::uint64_t rsize1, std::uint64_t rsize2, void* session) override {
    if (gameId == kGame) installAnswers.push_back(static_cast<int>(reinterpret_cast<intptr_t>(session)));
    MainFrame::onInstallInfoGot(gameId, errorType, errorCode, latestVersion, size, rsize1, rsize2, session);
  }
  void onUpdateDownloadNew(int gameId, const std::u16string& fileName) override {
    MainFrame::onUpdateDownloadNew(gameId, fileName);
    if (const GameInfo* game = FindGameInfo(gameId); game && gameId == kGame) patchPaths.push_back(game->currentPatch);
  }
  int exits = 0;
  std::vector<std::u16string> patchPaths;  // the current patch once each download began
  std::vector<int> versionAnswers;  // sessions of the answers for the listed game
  std::vector<int> installAnswers;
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
  // `filler` bytes go along as data.bin: zeros (much room unpacked, little packed) or noise.
  void Publish(const std::string& version, std::size_t filler = 0, bool noise = false) {
    const fs::path work = root.Root() / ("pkg" + version);
    fs::create_directories(work);
    fs::copy_file(LUDORIX_TEST_GAME, work / kProgram, fs::copy_options::overwrite_existing);
    WriteFile(work / "update.ini", "[Setting]\r\nVersion=" + version + "\r\nUpdateURL=" + files.Url("/list") + "\r\n");
    if (filler) {
      // Noise when asked, so that the package is as large as its files.
      std::string bytes(filler, '\0');
      std::uint32_t x = 2463534242u;
      if (noise)
        for (char& c : bytes) {
          x ^= x << 13, x ^= x >> 17, x ^= x << 5;
          c = static_cast<char>(x);
        }
      WriteFile(work / "data.bin", bytes);
    }
    const fs::path package = root.Root() / ("game-" + version + ".7z");
    ASSERT_EQ(std::system(("cd '" + work.string() + "' && 7z a -bd -y '" + package.string() +
                           "' " + kProgram + " update.ini" + (filler ? " data.bin" : "") + " >/dev/null")
                              .c_str()),
              0);
    const std::string bytes = ReadFile(package);
    files.Put("/p/" + version + ".7z", bytes);
    files.Put("/list", version + " main -url:" + files.Url("/p/" + version + ".7z") + " -size:" +
                           std::to_string(bytes.size()) + " -rsize1:0 -rsize2:0\n");
  }

  void Open() {
    UseRefusedGameList();
    m_frame = new WatchedFrame;
    m_hwnd = m_frame->Create(nullptr, u"Mivora游戏", 0x80CE0000, 0, 40, 30, 1024, 720);
    ASSERT_NE(m_hwnd, nullptr);
    m_frame->ShowWindow(true, true);
    // A late answer would rebuild the records in the middle of a flow.
    ASSERT_TRUE(WaitForGameListAnswer(m_frame));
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

std::vector<std::string> ArgsOf(const fs::path& folder) { return ReadLines(folder / "argv.txt"); }

std::string QueryOf(const std::vector<std::string>& args) {
  if (args.size() != 2 || args[0] != "p" || args[1].empty() || args[1][0] != '@') return "bad: " + std::to_string(args.size());
  std::string bytes;
  EXPECT_TRUE(CodeConversion::Base64Decode(CodeConversion::utf82w(args[1].substr(1)), &bytes));
  return bytes;
}

TEST_F(InstallFlowCentreTest, InstallStartAndUpdateAGame) {
  const fs::path log = root.Root() / "ldx.log";
  FileLogger::Instance().AttachLayout(new LogLayout);
  ASSERT_TRUE(FileLogger::Instance().Open(log.u16string()));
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
  EXPECT_EQ(Game()->installPath, folder.u16string());
  EXPECT_EQ(Game()->version, u"1.0.0");
  EXPECT_EQ(GetGameInstallPath(kGame), folder.u16string());
  EXPECT_EQ(GetTmpVersion(folder.u16string()), u"1.0.0");
  EXPECT_GT(GetTmpPatchSize(folder.u16string()), 0);
  EXPECT_EQ(GetTmpCurrentPatch(folder.u16string()), u"");
  ASSERT_FALSE(m_frame->patchPaths.empty());
  EXPECT_EQ(m_frame->patchPaths[0], (folder / "patch" / "1.0.0.dat").u16string());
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

  // Every path the install and the update logged (the downloads among them)
  // is written as the system names it.
  const std::string lines = ReadUtf16File(log);
  EXPECT_NE(lines.find("patch/1.0.0.dat"), std::string::npos);
  EXPECT_NE(lines.find("patch/1.0.1.dat"), std::string::npos);
  std::istringstream in(lines);
  for (std::string line; std::getline(in, line);) EXPECT_EQ(line.find('\\'), std::string::npos) << line;
}

// A small file system of its own (tmpfs) at a folder; unmounted at scope end.
class SmallDisk {
 public:
  SmallDisk(const fs::path& at, const char* size) : m_at(at) {
    fs::create_directories(at);
    m_mounted = ::mount("tmpfs", at.c_str(), "tmpfs", 0, (std::string("size=") + size).c_str()) == 0;
  }
  ~SmallDisk() {
    if (m_mounted) ::umount2(m_at.c_str(), MNT_DETACH);
  }
  bool mounted() const { return m_mounted; }
  bool Grow(const char* size) {
    return ::mount("tmpfs", m_at.c_str(), "tmpfs", MS_REMOUNT, (std::string("size=") + size).c_str()) == 0;
  }

 private:
  fs::path m_at;
  bool m_mounted = false;
};

struct DiskFullCase {
  const char* name;
  bool noise;  // the package takes as much room as its files: the download fills the disk
};

class DiskFullInstallTest : public InstallFlowCentreTest, public ::testing::WithParamInterface<DiskFullCase> {};

// The disk fills while the package is downloaded or unpacked: the install pauses, says the disk is
// full and offers "继续", which installs once the disk has room again.
TEST_P(DiskFullInstallTest, PausesSayingSoAndContinueInstallsOnceThereIsRoom) {
  SmallDisk disk(root.Root() / "Games", "4m");
  if (!disk.mounted()) GTEST_SKIP() << "a tmpfs cannot be mounted here: " << std::strerror(errno);
  // The install window saw room; something else took it since.
  CInstallWnd::SetFreeSpaceSourceForTesting([](const std::u16string&) -> std::uint64_t { return 1ull << 40; });
  Publish("1.0.0", 8 << 20, GetParam().noise);
  Open();
  ASSERT_NE(Game(), nullptr);
  ASSERT_FALSE(Game()->installed);
  Poller confirm([&] {
    CInstallWnd* window = WindowTitled<CInstallWnd>(u"设置");
    if (!window) return false;
    static_cast<CButtonUI*>(window->GetPaintManager().FindControl(u"btn_install"))->Activate();
    return true;
  });
  Click(u"btn_install");
  ASSERT_TRUE(WaitFor([&] { return Game()->lastUpdateFailed && Game()->status == 0; }, 60000));
  CInstallWnd::SetFreeSpaceSourceForTesting(nullptr);
  Settle();
  EXPECT_FALSE(Game()->installed);
  CControlUI* resume = Find(u"btn_update_continue");
  ASSERT_NE(resume, nullptr);
  EXPECT_TRUE(resume->IsVisible());
  CBubbleTipWnd* bubble = CBubbleTipWnd::Instance();
  ASSERT_NE(bubble, nullptr);
  CControlUI* text = bubble->GetPaintManager().FindControl(u"tips");
  ASSERT_NE(text, nullptr);
  EXPECT_NE(std::u16string(text->GetText()).find(u"磁盘空间不足"), std::u16string::npos)
      << CodeConversion::w2utf8(std::u16string(text->GetText()));
  // The bubble fades; the paused row keeps saying why it paused.
  EXPECT_EQ(std::u16string(Find(u"pgs_update")->GetText()), u"暂停：磁盘空间不足，请清理出空间后点击“继续”");
  // The bubble holds its whole text.
  const SIZE need = panelora::MeasureTipText(bubble->GetPaintManager(), text->GetText());
  const RECT b = WindowUtils::GetWindowRect(bubble->GetHWND());
  EXPECT_EQ(b.right - b.left, need.cx + CBubbleTipWnd::kTextMargin);
  EXPECT_GE(b.bottom - b.top, need.cy + CBubbleTipWnd::kTextMargin);
  const std::string shot = std::string("InstallPausedDiskFull-") + (GetParam().noise ? "Download" : "Unpack");
  Shot((shot + ".png").c_str());
  EXPECT_TRUE(SaveWindowToPng(bubble->GetHWND(), ShotPath((shot + "-Bubble.png").c_str()).c_str()));

  ASSERT_TRUE(disk.Grow("64m"));
  Click(u"btn_update_continue");
  ASSERT_TRUE(WaitFor([&] { return Game()->installed && Game()->status == 0; }, 60000))
      << "failed " << Game()->lastUpdateFailed << " status " << Game()->status;
  const fs::path folder = root.Root() / "Games" / kGameName;
  EXPECT_EQ(Game()->version, u"1.0.0");
  EXPECT_EQ(fs::file_size(folder / "data.bin"), std::uintmax_t{8} << 20);
  EXPECT_TRUE(fs::exists(folder / kProgram));
}

INSTANTIATE_TEST_SUITE_P(Steps, DiskFullInstallTest,
                         ::testing::Values(DiskFullCase{"Unpacking", false}, DiskFullCase{"Downloading", true}),
                         [](const ::testing::TestParamInfo<DiskFullCase>& info) { return std::string(info.param.name); });

// An installed copy of the test game, without a server behind it.
fs::path InstallLocally(const fs::path& root) {
  const fs::path folder = root / "installed";
  fs::create_directories(folder / "patch");
  fs::copy_file(LUDORIX_TEST_GAME, folder / kProgram, fs::copy_options::overwrite_existing);
  WriteFile(folder / "update.ini", "[Setting]\r\nVersion=1.0.0\r\nUpdateURL=http://127.0.0.1:9/list\r\n");
  SetGameInstallPath(kGame, folder.u16string());
  return folder;
}

int OsSix() { return 6; }
bool NotAdmin() { return false; }
bool Admin() { return true; }

// The exit that the tray or the IM client asks for while the install window
// is open runs only once that window is closed.
TEST_F(InstallFlowCentreTest, AnExitDuringTheInstallWindowWaitsForIt) {
  Open();
  Game()->installRequested = true;
  bool mainAliveInside = false;
  Poller close([&] {
    CInstallWnd* window = WindowTitled<CInstallWnd>(u"设置");
    if (!window) return false;
    // Let the exit request reach the main window inside the modal loop.
    for (int i = 0; i < 3; ++i) platform::DispatchPendingMessages();
    mainAliveInside = IsWindow(m_hwnd) && m_frame->FindGameInfo(kGame) != nullptr;
    static_cast<CButtonUI*>(window->GetPaintManager().FindControl(u"btn_close"))->Activate();
    return true;
  });
  PostMessageW(m_hwnd, WM_LDX_EXIT, 0, 0);
  m_frame->onInstallInfoGot(kGame, 0, 0, u"1.0.0", 4096, 0, 0, reinterpret_cast<void*>(MainFrame::kSessionUserInstall));
  EXPECT_TRUE(close.done);
  EXPECT_TRUE(mainAliveInside);
  EXPECT_EQ(m_frame->ModalDepth(), 0);
  // Closed with its close button: nothing is installed; then the exit runs.
  EXPECT_FALSE(Game()->installed);
  EXPECT_TRUE(WaitFor([&] { return !IsWindow(m_hwnd); }));
}

TEST_F(InstallFlowCentreTest, FailedUpdatesRestartThroughTheHelperOnlyWhenActive) {
  const fs::path folder = InstallLocally(root.Root());
  fs::copy_file(LUDORIX_TEST_GAME, root.Bin() / "Tendrix.exe");
  MainFrame::SetSystemSourcesForTesting(&OsSix, &NotAdmin);
  Open();
  ASSERT_TRUE(Game()->installed);
  for (int id = 1; id <= 9; ++id) CGameCenter::Instance().StopUpdateGame(id);
  struct Row {
    const char* what;
    bool visible;
    bool (*admin)();
    int type, code;
    bool restart;
  };
  const Row rows[] = {
      {"inactive window: only flags and the log", false, &NotAdmin, 1, 5, false},
      {"already an administrator: a bubble", true, &Admin, 1, 2018, false},
      {"broken package: the dat files go", true, &NotAdmin, 3, 2012, false},
      {"denied access while active: the helper restarts us", true, &NotAdmin, 1, 2019, true},
      {"a full disk: no restart, the bubble says so", true, &NotAdmin, 1, 112, false},
  };
  for (const Row& r : rows) {
    MainFrame::SetSystemSourcesForTesting(&OsSix, r.admin);
    m_frame->ShowWindow(r.visible, r.visible);
    if (r.visible) WindowUtils::SetForegroundWindowEx(m_hwnd, false);
    Settle();
    ASSERT_EQ(m_frame->IsMainWindowActive(), r.visible) << r.what;
    WriteFile(folder / "patch" / "1.0.1.dat", "broken");
    WriteFile(folder / "patch" / "keep.bin", "kept");
    bool noticeSeen = false;
    Poller notice([&] {
      HWND box = FindWindowW(u"TVMsgBox", nullptr);
      if (!box) return false;
      noticeSeen = true;
      EXPECT_TRUE(SaveWindowToPng(box, ShotPath("RestartNotice.png").c_str()));
      SendMessageW(box, WM_CLOSE, 0, 0);
      return true;
    });
    Game()->status = 1;
    m_frame->onUpdateWorkDone(kGame, r.type, r.code);
    if (r.restart) {
      EXPECT_TRUE(WaitFor([&] { return noticeSeen; })) << r.what;
    } else {
      EXPECT_FALSE(noticeSeen) << r.what;
    }
    EXPECT_TRUE(Game()->lastUpdateFailed) << r.what;
    EXPECT_EQ(Game()->status, 0) << r.what;
    EXPECT_EQ(fs::exists(folder / "patch" / "1.0.1.dat"), r.code != 2012) << r.what;
    EXPECT_TRUE(fs::exists(folder / "patch" / "keep.bin")) << r.what;
    if (r.code == 112) {
      CBubbleTipWnd* bubble = CBubbleTipWnd::Instance();
      ASSERT_NE(bubble, nullptr) << r.what;
      CControlUI* text = bubble->GetPaintManager().FindControl(u"tips");
      ASSERT_NE(text, nullptr) << r.what;
      EXPECT_NE(std::u16string(text->GetText()).find(u"磁盘空间不足"), std::u16string::npos) << r.what;
      Settle();
      EXPECT_TRUE(SaveWindowToPng(bubble->GetHWND(), ShotPath("DiskFullBubble.png").c_str()));
    }
    if (r.restart) {
      ASSERT_TRUE(WaitFor([&] { return fs::exists(root.Bin() / "argv.txt"); })) << r.what;
      const std::vector<std::string> args = ReadLines(root.Bin() / "argv.txt");
      ASSERT_EQ(args.size(), 2u);
      EXPECT_EQ(args[0], "--ludorix");
      EXPECT_EQ(args[1], (root.Bin() / "Ludorix.exe").string());
      WriteFile(root.Bin() / "stop", "");
    }
  }
  MainFrame::SetSystemSourcesForTesting(nullptr, nullptr);
}

TEST_F(InstallFlowCentreTest, EventsOfOtherOrUnknownGamesChangeNothing) {
  InstallLocally(root.Root());
  PreferenceSettings::Instance().StopUpdateAfterGameLaunch = 1;
  Open();
  for (int id = 1; id <= 9; ++id) CGameCenter::Instance().StopUpdateGame(id);
  GameInfo before = *Game();
  constexpr int kSelf = MainFrame::kSelfUpdateGame;
  m_frame->onUpdateDownloadNew(kSelf, u"self.dat");
  m_frame->onUpdateDownloadCurProgress(kSelf, 100, 50, 10);
  m_frame->onUpdatePatchNew(kSelf, u"self.dat");
  m_frame->onUpdatePatchCurProgress(kSelf, 50);
  m_frame->onUpdateWorkDone(kSelf, 0, 2002);
  m_frame->onUpdateLatestVersionGot(kSelf, 0, 0, u"9.9.9", reinterpret_cast<void*>(6));
  EXPECT_FALSE(Find(u"pgs_self_update")->IsVisible());
  EXPECT_EQ(Game()->status, before.status);
  EXPECT_EQ(Game()->latestVersion, before.latestVersion);
  // A start of a game nobody lists starts nothing, suspends nothing and
  // leaves the window as it is.
  Game()->status = 1;
  m_frame->OnGameLoginKeyGot(u"", 4242, u"");
  EXPECT_TRUE(IsWindowVisible(m_hwnd));
  EXPECT_EQ(Game()->status, 1);
  EXPECT_FALSE(Game()->resumeUpdate);
  Game()->status = 0;
}

TEST_F(InstallFlowCentreTest, AutomaticUpdatesFollowTheHoursAndTheLastRun) {
  InstallLocally(root.Root());
  Open();
  static std::int64_t now = 1800000000;
  ludorix::SetClockForTesting([] { return now; });
  PreferenceSettings& p = PreferenceSettings::Instance();
  p.AutoUpdate = 1;
  p.AutoUpdateLimitTime = 2;  // hours
  // The hour window around the clock's local hour.
  const std::time_t clock = static_cast<std::time_t>(now);
  std::tm local{};
  localtime_r(&clock, &local);
  const int hour = local.tm_hour;
  struct Row {
    const char* what;
    int lastRun;
    bool autoUpdate;
    int from, to;  // hours; equal: all day
    bool stopWhileRunning;
    bool running;
    bool may;
  };
  const Row rows[] = {
      {"never run", 0, true, 0, 0, false, false, true},
      {"marked as not to update", 1, true, 0, 0, false, false, false},
      {"run an hour ago", static_cast<int>(now - 3600), true, 0, 0, false, false, true},
      {"run three hours ago", static_cast<int>(now - 3 * 3600), true, 0, 0, false, false, false},
      {"automatic updates off", 0, false, 0, 0, false, false, false},
      {"inside the hours", 0, true, hour, (hour + 1) % 24, false, false, true},
      {"the hours end as this one starts", 0, true, (hour + 23) % 24, hour, false, false, false},
      {"the hours start an hour later", 0, true, (hour + 1) % 24, (hour + 3) % 24, false, false, false},
      {"a game runs and updates stop then", 0, true, 0, 0, true, true, false},
      {"a game runs, updates go on", 0, true, 0, 0, false, true, true},
  };
  for (const Row& r : rows) {
    SetGameLastRunTime(kGame, r.lastRun);
    p.AutoUpdate = r.autoUpdate ? 1 : 0;
    p.UpdateStartTime = r.from;
    p.UpdateEndTime = r.to;
    p.StopUpdateAfterGameLaunch = r.stopWhileRunning ? 1 : 0;
    Game()->running = r.running;
    EXPECT_EQ(m_frame->MayAutoUpdate(kGame), r.may) << r.what;
  }
  Game()->running = false;
  p.UpdateStartTime = p.UpdateEndTime = 0;
  ludorix::SetClockForTesting(nullptr);
}

TEST_F(InstallFlowCentreTest, PicturesOfThePanelMenusAndBoxes) {
  MakeSkinArchive(root.Bin(), 1002, "口袋萌宠", QColor(0xE0A030));
  WriteFile(root.Bin() / "gamelist.ini",
            ReadFile(root.Bin() / "gamelist.ini") + "[m1002]\r\nId=1002\r\nName=口袋萌宠\r\nRecommend=1\r\n");
  Open();
  for (int id = 1; id <= 9; ++id) CGameCenter::Instance().StopUpdateGame(id);
  GameInfo* game = Game();
  game->installPath = (root.Root() / "Games" / kGameName).u16string();
  game->status = 1;
  game->patchSize = 80 << 20;
  game->patchDone = 30 << 20;
  game->speed = 2 << 20;
  game->resSize1 = 40 << 20;
  game->resSize2 = 60 << 20;
  m_frame->RefreshGame(kGame, true);
  Settle();
  Shot("PanelDownloading.png");
  game->status = 2;
  game->patchDone = game->patchSize;
  game->patchFile = u"1.0.0.dat";
  game->patchProgress = 60;
  m_frame->RefreshGame(kGame, true);
  Settle();
  Shot("PanelInstalling.png");
  game->status = 0;
  m_frame->RefreshGame(kGame, false);

  // The install-error box beside the cursor.
  Poller box([&] {
    HWND h = FindWindowW(u"TVMsgBox", nullptr);
    if (!h) return false;
    EXPECT_TRUE(SaveWindowToPng(h, ShotPath("InstallErrorBox.png").c_str()));
    SendMessageW(h, WM_CLOSE, 0, 0);
    return true;
  });
  game->installPage = u"http://127.0.0.1/dl";
  m_frame->ShowInstallErrorBox(*game);
  EXPECT_TRUE(WaitFor([&] { return box.done; }));

  // The menus beside their buttons.
  const RECT rc = m_frame->GetWindowRect();
  for (const auto& [name, show] : std::vector<std::pair<const char*, std::function<void()>>>{
           {"MainMenu.png", [&] { m_frame->ShowMainMenu(POINT{rc.right - 160, rc.top + 60}); }},
           {"StatusMenu.png", [&] { m_frame->ShowStatusMenu(POINT{rc.left + 60, rc.top + 60}); }}}) {
    show();
    Settle();
    // The pop-up menu, not the tray's hidden menu window of the same class.
    HWND menu = nullptr;
    EnumWindows(
        [](HWND w, LPARAM p) -> BOOL {
          if (!dynamic_cast<CMenuWnd*>(CWindowWnd::FromHandle(w))) return TRUE;
          *reinterpret_cast<HWND*>(p) = w;
          return FALSE;
        },
        reinterpret_cast<LPARAM>(&menu));
    ASSERT_NE(menu, nullptr) << name;
    EXPECT_TRUE(SaveWindowToPng(menu, ShotPath(name).c_str()));
    SendMessageW(menu, WM_CLOSE, 0, 0);
    Settle();
  }

  // The game tip beside a more-games entry, and the review window of the
  // mobile game over the main window.
  m_frame->ToggleMoreGames();
  Settle();
  ASSERT_NE(m_frame->GameTip(), nullptr);
  m_frame->GameTip()->SetGame(kGame);
  m_frame->GameTip()->PlaceAt(rc.left + 300, rc.top + 200);
  m_frame->GameTip()->ShowWindow(true, false);
  Settle();
  EXPECT_TRUE(SaveWindowToPng(m_frame->GameTip()->GetHWND(), ShotPath("GameTip.png").c_str()));
  Shot("MoreGamesWithTip.png");
  m_frame->ToggleMoreGames();
  EXPECT_EQ(m_frame->GameTip(), nullptr);
  // The review page is held back until the window was pictured loading it:
  // a loading mark over its empty box, gone once the page came.
  TestHttpServer* pages = nullptr;
  TestHttpServer page([&pages](const TestRequest&, TestConnection& c) {
    pages->WaitAtGate();
    c.Respond(200, "<html><body>口袋萌宠</body></html>", "Content-Type: text/html; charset=utf-8\r\n");
  });
  pages = &page;
  bool pictured = false;
  Poller review([&] {
    // Untitled, like the bubble: found by its kind.
    CGameReviewDlg* dlg = nullptr;
    EnumWindows(
        [](HWND w, LPARAM out) {
          auto* found = dynamic_cast<CGameReviewDlg*>(CWindowWnd::FromHandle(w));
          if (found) *reinterpret_cast<CGameReviewDlg**>(out) = found;
          return found ? FALSE : TRUE;
        },
        reinterpret_cast<LPARAM>(&dlg));
    if (!dlg) return false;
    CPaintManagerUI& pm = dlg->GetPaintManager();
    CControlUI* mark = pm.FindControl(u"ctl_review_loading");
    auto* web = static_cast<CWebkitUI*>(pm.FindControl(u"wkt_review"));
    if (!mark || !web) {
      ADD_FAILURE() << "the review window has no loading mark or page";
    } else if (!pictured) {
      for (int i = 0; i < 3; ++i) platform::DispatchPendingMessages();
      EXPECT_TRUE(web->IsLoading());
      EXPECT_TRUE(mark->IsVisible());
      EXPECT_TRUE(SaveWindowToPng(dlg->GetHWND(), ShotPath("Review.png").c_str()));
      pictured = true;
      page.OpenGate();
      return false;
    } else if (web->IsLoading()) {
      return false;
    } else {
      EXPECT_FALSE(mark->IsVisible());
      EXPECT_NE(CodeConversion::w2utf8(std::u16string(web->GetPageText().GetData())).find("口袋萌宠"), std::string::npos);
    }
    static_cast<CButtonUI*>(pm.FindControl(u"btn_close"))->Activate();
    return true;
  });
  ASSERT_NE(m_frame->FindMobileGameInfo(1002), nullptr);
  m_frame->FindMobileGameInfo(1002)->newsUrl = page.Url("/review.html");
  m_frame->OnMoreGameEntryButton(1002);
  EXPECT_TRUE(WaitFor([&] { return review.done; }));
  EXPECT_EQ(m_frame->ModalDepth(), 0);
}

// The version answer decides what follows: a periodic check starts no
// resource download, a check before a start starts the game even when it
// failed, and pending resources go before the start.
TEST_F(InstallFlowCentreTest, VersionAnswersStartTheGameOrItsResources) {
  const fs::path folder = InstallLocally(root.Root());
  // A resource pack the game still waits for.
  SetTmpResSize1(folder.u16string(), 1000);
  Open();
  for (int id = 1; id <= 9; ++id) CGameCenter::Instance().StopUpdateGame(id);
  ASSERT_TRUE(Game()->installed);
  ASSERT_EQ(m_frame->SelectedOnlineGame(), kGame);
  struct Row {
    const char* what;
    int session, errorType;
    bool resourcesPending;
    bool starts;
  };
  const Row rows[] = {
      {"periodic check, resources pending", MainFrame::kSessionPeriodic, 0, true, false},
      {"before a start, resources pending: no start", MainFrame::kSessionBeforeStart, 0, true, false},
      {"before a start, nothing pending", MainFrame::kSessionBeforeStart, 0, false, true},
      {"before a start, no connection", MainFrame::kSessionBeforeStart, 5, false, true},
  };
  for (const Row& r : rows) {
    fs::remove(folder / "argv.txt");
    Game()->resSize1 = r.resourcesPending ? 1000 : 0;
    Game()->resDone1 = 0;
    m_frame->onUpdateLatestVersionGot(kGame, r.errorType, r.errorType ? 7 : 0, u"1.0.0",
                                      reinterpret_cast<void*>(static_cast<intptr_t>(r.session)));
    EXPECT_EQ(Game()->waitingForNetwork, r.errorType == 5) << r.what;
    if (r.starts) {
      ASSERT_TRUE(WaitFor([&] { return fs::exists(folder / "argv.txt"); })) << r.what;
      EXPECT_EQ(QueryOf(ArgsOf(folder)).rfind("tvid=0&version=", 0), 0u) << r.what;
      WriteFile(folder / "stop", "");
      ASSERT_TRUE(WaitFor([&] { return m_frame->exits > 0 && !Game()->running; }, 30000)) << r.what;
      m_frame->exits = 0;
      fs::remove(folder / "stop");
    } else {
      EXPECT_FALSE(Game()->running) << r.what;
      EXPECT_FALSE(fs::exists(folder / "argv.txt")) << r.what;
    }
    CGameCenter::Instance().StopGameResource(kGame);
    Game()->status = 0;
  }
}

// The start reads the IM client's settings (does the game sign in by
// itself?) through the shared section. Another program holds the section
// past the read's time-out: the start waits rather than start the game
// signed out, and once the section is free the game gets the account.
TEST_F(InstallFlowCentreTest, AStartWaitsForSettingsItCannotReadAndThenSignsTheGameIn) {
  const fs::path folder = InstallLocally(root.Root());
  Open();
  for (int id = 1; id <= 9; ++id) CGameCenter::Instance().StopUpdateGame(id);
  ASSERT_TRUE(Game()->installed);
  IMUserInfo& user = CIMAgent::Instance().User();
  user.uid = 7;
  user.status = 1;
  user.account = u"lin@example.org";
  user.passwordDigest = u"digest";
  CentrePeer im("lq_im_name_", PrivateCentre());
  ASSERT_TRUE(im.Joined());
  ProtoValue settings(ProtoValue::ObjectType);
  settings[u"515"] = 1;
  std::string bytes;
  ASSERT_TRUE(ProtoValue::Serialize(bytes, settings));
  ASSERT_TRUE(im.Agent().SetValue("lq_im_sysconfig", CShareValue(bytes.data(), static_cast<unsigned int>(bytes.size()))));

  auto holder = std::make_unique<testsupport::PeerProcess>(
      SHAREMEM_PEER, std::vector<std::string>{"hold", PrivateCentre(), "lq_holder_"});
  ASSERT_EQ(holder->ReadLine(), "locked");
  m_frame->onUpdateLatestVersionGot(kGame, 0, 0, u"1.0.0",
                                    reinterpret_cast<void*>(static_cast<intptr_t>(MainFrame::kSessionBeforeStart)));
  // Several retries go by while the section stays held: none starts the game signed out.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(4 * CShareAgent::kLockWaitMs);
  WaitFor([&] { return fs::exists(folder / "argv.txt") || std::chrono::steady_clock::now() > until; });
  EXPECT_FALSE(fs::exists(folder / "argv.txt")) << "the game started before its settings could be read";

  holder.reset();  // killed: the section is free again
  ASSERT_TRUE(WaitFor([&] { return fs::exists(folder / "argv.txt"); }));
  const std::string query = QueryOf(ArgsOf(folder));
  EXPECT_NE(query.find("&token=lin@example.org&code="), std::string::npos) << query;
  WriteFile(folder / "stop", "");
  ASSERT_TRUE(WaitFor([&] { return m_frame->exits > 0 && !Game()->running; }, 30000));
  user = IMUserInfo{};
}

// Building the list detects each game once and asks what its detected
// state needs: the latest version of an installed game, the install
// information of one whose install was cut short, nothing for one absent.
enum class DetectedKind { installed, pending, absent };

class OpeningRequestsTest : public InstallFlowCentreTest, public ::testing::WithParamInterface<DetectedKind> {};

TEST_P(OpeningRequestsTest, AsksWhatTheDetectedStateNeeds) {
  const DetectedKind kind = GetParam();
  const fs::path pending = root.Root() / "Games" / kGameName;
  if (kind == DetectedKind::installed) InstallLocally(root.Root());
  if (kind == DetectedKind::pending) {
    fs::create_directories(pending);
    WriteFile(pending / "part.7z", "part");
    SetTmpVersion(pending.u16string(), u"1.0.0");
    SetTmpPatchSize(pending.u16string(), 4);
    SetTmpCurrentPatch(pending.u16string(), (pending / "part.7z").u16string());
    SetGameInstallPath(kGame, pending.u16string());
  }
  Open();
  ASSERT_NE(Game(), nullptr);
  EXPECT_EQ(Game()->installed, kind == DetectedKind::installed);
  if (kind == DetectedKind::installed) {
    ASSERT_TRUE(WaitFor([&] { return !m_frame->versionAnswers.empty(); }));
  }
  if (kind == DetectedKind::pending) {
    ASSERT_TRUE(WaitFor([&] { return !m_frame->installAnswers.empty(); }));
  }
  Settle();
  // The refused list answer builds the list a second time: one request a build.
  for (int session : m_frame->versionAnswers) EXPECT_EQ(session, MainFrame::kSessionDetect);
  for (int session : m_frame->installAnswers) EXPECT_EQ(session, 1);
  EXPECT_EQ(m_frame->versionAnswers.empty(), kind != DetectedKind::installed);
  EXPECT_EQ(m_frame->installAnswers.empty(), kind != DetectedKind::pending);
}

// The requests wait for the first paint; a window that starts hidden (in the
// tray) has none coming and asks at once.
TEST_F(InstallFlowCentreTest, AHiddenWindowStillAsksForTheLatestVersion) {
  InstallLocally(root.Root());
  UseRefusedGameList();
  m_frame = new WatchedFrame;
  m_hwnd = m_frame->Create(nullptr, u"Mivora游戏", 0x80CE0000, 0, 40, 30, 1024, 720);
  ASSERT_NE(m_hwnd, nullptr);
  ASSERT_FALSE(IsWindowVisible(m_hwnd));
  ASSERT_TRUE(WaitFor([&] { return !m_frame->versionAnswers.empty(); }));
  EXPECT_FALSE(IsWindowVisible(m_hwnd));
  EXPECT_EQ(m_frame->versionAnswers.front(), MainFrame::kSessionDetect);
}

// The skin archives read at start-up are in the window when creating it
// returns, before its loop has run once: its first paint draws them.
TEST_F(InstallFlowCentreTest, StartUpSkinPicturesAreInBeforeTheLoopRuns) {
  UseRefusedGameList();
  m_frame = new WatchedFrame;
  m_hwnd = m_frame->Create(nullptr, u"Mivora游戏", 0x80CE0000, 0, 40, 30, 1024, 720);
  ASSERT_NE(m_hwnd, nullptr);
  CPaintManagerUI& pm = m_frame->PaintManager();
  for (const std::u16string& key : {GameBgImage(kGame), GameLogoImage(kGame, 0), GameLogoImage(kGame, 2)}) {
    const TImageInfo* image = pm.GetImage(key.c_str());
    ASSERT_NE(image, nullptr) << CodeConversion::w2utf8(key);
    EXPECT_GT(image->nX, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, OpeningRequestsTest,
                         ::testing::Values(DetectedKind::installed, DetectedKind::pending, DetectedKind::absent),
                         [](const ::testing::TestParamInfo<DetectedKind>& info) {
                           return std::string(info.param == DetectedKind::installed ? "Installed"
                                              : info.param == DetectedKind::pending ? "InstallCutShort"
                                                                                    : "NotInstalled");
                         });

TEST_F(InstallFlowCentreTest, ClicksOnTheListAndItsArrows) {
  MakeSkinArchive(root.Bin(), 1002, "口袋萌宠", QColor(0xE0A030));
  WriteFile(root.Bin() / "gamelist.ini",
            ReadFile(root.Bin() / "gamelist.ini") + "[m1002]\r\nId=1002\r\nName=口袋萌宠\r\nRecommend=1\r\n");
  Open();
  auto* list = static_cast<CListUI*>(Find(u"lst_gamelist"));
  ASSERT_NE(list, nullptr);
  // The arrows scroll by 99 and never above the top.
  Click(u"btn_arrow_up");
  EXPECT_EQ(list->GetScrollPos().cy, 0);
  // A click on the selected row only closes the more-games panel.
  m_frame->ToggleMoreGames();
  ASSERT_TRUE(Find(u"hl_more_game")->IsVisible());
  const int before = m_frame->SelectedOnlineGame();
  auto rowOption = [&](int row) {
    auto* element = static_cast<CContainerUI*>(list->GetItemAt(row));
    return static_cast<COptionUI*>(static_cast<CContainerUI*>(element->GetItemAt(0))->GetItemAt(0));
  };
  rowOption(0)->Activate();
  Settle();
  EXPECT_EQ(m_frame->SelectedOnlineGame(), before);
  EXPECT_FALSE(Find(u"hl_more_game")->IsVisible());
  // Another row selects its game.
  rowOption(1)->Activate();
  Settle();
  EXPECT_EQ(m_frame->SelectedMobileGame(), 1002);
}

// The deepest visible part of the first more-games entry.
CControlUI* FirstMoreEntry(CControlUI* c) {
  constexpr int kMoreEntryCode = 0x50001;
  if (!c || !c->IsVisible()) return nullptr;
  if (auto* box = dynamic_cast<CContainerUI*>(c))
    for (int i = 0; i < box->GetCount(); ++i)
      if (CControlUI* found = FirstMoreEntry(box->GetItemAt(i))) return found;
  return c->GetKindCode() == kMoreEntryCode ? c : nullptr;
}

// However the game tip ends, the frame forgets it: the pointer moving over
// the panel and the panel closed and opened again touch no freed window
// (under ASan a kept pointer is a use after free), and the panel opened
// again brings a new tip.
TEST_F(InstallFlowCentreTest, AGameTipEndedAnyWayIsForgottenByTheFrame) {
  Open();
  const struct {
    const char* how;
    std::function<void(CGameTipDlg*)> end;
  } rows[] = {
      {"WM_CLOSE posted", [](CGameTipDlg* tip) { PostMessageW(tip->GetHWND(), WM_CLOSE, 0, 0); }},
      {"WM_CLOSE sent", [](CGameTipDlg* tip) { SendMessageW(tip->GetHWND(), WM_CLOSE, 0, 0); }},
      {"DestroyWindow", [](CGameTipDlg* tip) { DestroyWindow(tip->GetHWND()); }},
      {"its own Close", [](CGameTipDlg* tip) { tip->Close(1); }},
  };
  m_frame->ToggleMoreGames();
  Settle();
  CControlUI* entry = FirstMoreEntry(Find(u"hl_more_game"));
  ASSERT_NE(entry, nullptr);
  const RECT rc = entry->GetPos();
  const LPARAM over = MAKELPARAM((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2);
  const LPARAM away = MAKELPARAM(2, 2);
  auto tipShown = [&] { return m_frame->GameTip() && IsWindowVisible(m_frame->GameTip()->GetHWND()); };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.how);
    ASSERT_TRUE(Find(u"hl_more_game")->IsVisible());
    ASSERT_NE(m_frame->GameTip(), nullptr);
    SendMessageW(m_hwnd, WM_MOUSEMOVE, 0, over);
    EXPECT_TRUE(tipShown());
    row.end(m_frame->GameTip());
    ASSERT_TRUE(WaitFor([&] { return m_frame->GameTip() == nullptr; }));
    SendMessageW(m_hwnd, WM_MOUSEMOVE, 0, over);
    SendMessageW(m_hwnd, WM_MOUSEMOVE, 0, away);
    Settle();
    // Closed by hand, it stays closed until the panel opens again.
    EXPECT_EQ(m_frame->GameTip(), nullptr);
    m_frame->ToggleMoreGames();
    m_frame->ToggleMoreGames();
    Settle();
    SendMessageW(m_hwnd, WM_MOUSEMOVE, 0, over);
    EXPECT_TRUE(tipShown());
    SendMessageW(m_hwnd, WM_MOUSEMOVE, 0, away);
    EXPECT_FALSE(tipShown());
  }
}

}  // namespace
