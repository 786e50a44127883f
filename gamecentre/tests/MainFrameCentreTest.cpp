// The main window with the real skin, offscreen, driven by posted messages
// and clicks; the test is the IM client's agent. Saves PNGs for people to
// look at.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QTimer>
#include <atomic>

#include "AppSettings.h"
#include "CentrePeer.h"
#include "HostileSupport.h"
#include "ConfigWnd.h"
#include "IMAgent.h"
#include "MainApp.h"
#include "MainFrame.h"
#include "PreferenceSettings.h"
#include "Startup.h"
#include "TVMsgBoxDlg.h"
#include "TestSupport.h"
#include "ToolTipWnd.h"
#include "platform/Message.h"
#include "platform/Time.h"
#include "platform/Window.h"
#include "runtime/CodeConversion.h"
#include "runtime/MainThread.h"
#include "uikit/ButtonUI.h"
#include "uikit/LabelUI.h"
#include "uikit/PaintManagerUI.h"
#include "uikit/ProgressUI.h"
#include "uikit/WebkitUI.h"
#include "uikit/WinUser.h"
#include "uikit/WindowShot.h"

namespace {

using namespace ldxtest;
using namespace DuiLib;

// The program's message loop, ended by the window's final message; a
// generous bound turns a hang into a failure (exit code 99).
int RunLoopBounded() {
  auto* guard = new QTimer;
  guard->setSingleShot(true);
  QObject::connect(guard, &QTimer::timeout, [] { PostQuitMessage(99); });
  guard->start(20000);
  const int code = ludorix::RunMessageLoop();
  delete guard;
  return code;
}

std::string Utf8(const CDuiString& text) { return CodeConversion::w2utf8(std::u16string(text.GetData())); }

class MainFrameCentreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(PrepareWindowRun());
    m_frame = new MainFrame;
    m_hwnd = m_frame->Create(nullptr, u"Mivora游戏", 0x80CE0000, 0, 40, 30, 1024, 720);
    ASSERT_NE(m_hwnd, nullptr);
    m_frame->ShowWindow(true, false);
  }
  void TearDown() override {
    // Closed synchronously, so the final message's WM_QUIT can be taken out
    // before Qt's loop sees it: Qt would end every later loop at once.
    if (IsWindow(m_hwnd)) SendMessageW(m_hwnd, WM_CLOSE, kRealCloseParam, kRealCloseParam);
    EXPECT_FALSE(IsWindow(m_hwnd));
    MSG quit{};
    while (PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
    delete m_frame;
    m_peer.reset();
    EndWindowRun();
  }
  CControlUI* Find(const char16_t* name) { return m_frame->PaintManager().FindControl(name); }
  // Handles everything queued so far, including what a handler posted.
  void Settle() {
    for (int i = 0; i < 3; ++i) platform::DispatchPendingMessages();
  }
  CentrePeer& Peer() {
    if (!m_peer) m_peer = std::make_unique<CentrePeer>("lq_im_name_", PrivateCentre());
    return *m_peer;
  }

  TestRoot root;
  MainFrame* m_frame = nullptr;
  HWND m_hwnd = nullptr;
  std::unique_ptr<CentrePeer> m_peer;
};

TEST_F(MainFrameCentreTest, LoadingOverlayCoversTheWindowUntilItEnds) {
  const char16_t* bound[] = {
      u"vl_front", u"vl_front2", u"lb_front", u"btn_history_close", u"btn_more_game", u"hl_bg", u"ctl_tab_logo",
      u"ctl_tv_logo", u"lst_gamelist", u"btn_offline", u"btn_install", u"btn_run", u"btn_update", u"btn_updateing",
      u"btn_installing", u"btn_downloading", u"btn_loading", u"btn_config", u"btn_main_dropdown", u"pgs_update",
      u"pgs_self_update", u"btn_update_stop", u"btn_update_continue", u"pic_installing", u"btn_check_update",
      u"lb_cur_version", u"lb_find_game", u"lb_history", u"lb_update_tip_canrun", u"lb_update_bar_canrun",
      u"lb_update_tip_best", u"lb_update_bar_best", u"op_game_online", u"op_game_mobile", u"hl_game_online",
      u"hl_game_mobile", u"hl_more_game", u"vl_more_game", u"hl_all_game", u"hl_more_game_opt", u"vl_right",
      u"hl_review", u"wkt_right", u"wkt_top", u"wkt_review", u"wkt_history", u"btn_review_back",
      u"lst_mobile_gamelist", u"lst_all_game", u"vlt_update", u"hlt_update", u"hlt_version", u"hlt_webkit_1",
      u"hlt_gif_1", u"hlt_webkit_2", u"hlt_gif_2", u"hlt_offline1", u"hlt_offline2", u"btn_arrow_up",
      u"btn_arrow_down", u"hlt_arrow", u"btn_login", u"btn_users", u"btn_status", u"btn_logo", u"lb_logo_name",
      u"lb_new_mgame", u"ip_unread", u"btn_unread", u"btn_min", u"btn_max", u"btn_restore", u"btn_close", u"btn_help"};
  for (const char16_t* name : bound) EXPECT_NE(Find(name), nullptr) << CodeConversion::w2utf8(name);
  EXPECT_EQ(Find(u"lst_gamelist")->GetKindCode(), 0x10000);
  EXPECT_EQ(Find(u"btn_downloading")->GetKindCode(), 12);
  EXPECT_EQ(MainApp::Instance().mainFrame, m_frame);

  EXPECT_TRUE(m_frame->IsListLoading());
  EXPECT_TRUE(Find(u"vl_front")->IsVisible());
  EXPECT_EQ(Utf8(Find(u"lb_front")->GetText()), "加载中……");
  const RECT bg = Find(u"hl_bg")->GetPos();
  const RECT front = Find(u"vl_front")->GetPos();
  EXPECT_EQ(front.right - front.left, bg.right - bg.left);
  EXPECT_TRUE(SaveWindowToPng(m_hwnd, ShotPath("MainFrameLoading.png").c_str()));

  m_frame->EndLoadingOverlay();
  EXPECT_FALSE(m_frame->IsListLoading());
  EXPECT_FALSE(Find(u"vl_front")->IsVisible());
  EXPECT_TRUE(Find(u"lb_front")->GetText().IsEmpty());
  EXPECT_TRUE(SaveWindowToPng(m_hwnd, ShotPath("MainFrame.png").c_str()));
}

TEST_F(MainFrameCentreTest, ClosingOnlyHidesAndTheRealCloseEndsTheLoop) {
  PostMessageW(m_hwnd, WM_CLOSE, 0, 0);
  ASSERT_TRUE(WaitFor([&] { return !IsWindowVisible(m_hwnd); }));
  EXPECT_TRUE(IsWindow(m_hwnd));
  EXPECT_FALSE(Find(u"vl_front")->IsVisible());
  // Escape neither closes nor hides.
  m_frame->ShowWindow(true, false);
  PostMessageW(m_hwnd, WM_KEYDOWN, VK_ESCAPE, 0);
  Settle();
  EXPECT_TRUE(IsWindowVisible(m_hwnd));

  MainApp& app = MainApp::Instance();
  app.StartTimer();
  ASSERT_NE(app.timerId, 0u);
  PostMessageW(m_hwnd, WM_CLOSE, kRealCloseParam, kRealCloseParam);
  // The final message ends the message loop.
  EXPECT_EQ(RunLoopBounded(), 0);
  EXPECT_FALSE(IsWindow(m_hwnd));
  EXPECT_EQ(app.mainFrame, nullptr);
  EXPECT_EQ(app.timerId, 0u);
}

// The updater's stop comes from a program of the install root (the build's
// helper here); one from a program outside it fails for that program and
// leaves the game centre running.
TEST_F(MainFrameCentreTest, RenovoMessageEndsTheGameCentreOnlyFromTheInstallRoot) {
  const std::string renovo = "send:" + std::to_string(ludorix::Messages().renovoMsg) + ":0:0";
  testsupport::OutsideCopy outside("platform_hostile_peer");
  ASSERT_FALSE(outside.path().empty());
  testsupport::PeerProcess stranger(outside.path(), {"messages", testsupport::WindowArg(m_hwnd), renovo});
  EXPECT_EQ(stranger.ReadLine(30000), "send 0 5");
  Settle();
  EXPECT_TRUE(IsWindow(m_hwnd));

  testsupport::PeerProcess updater("platform_hostile_peer", {"messages", testsupport::WindowArg(m_hwnd), renovo});
  EXPECT_EQ(RunLoopBounded(), 0);
  EXPECT_FALSE(IsWindow(m_hwnd));
  EXPECT_EQ(updater.ReadLine(30000), "send 0 0");
}

TEST_F(MainFrameCentreTest, FixedPagesShowTheOfflinePictureOnlyAfterAFailedLoad) {
  auto* top = static_cast<CWebkitUI*>(Find(u"wkt_top"));
  ASSERT_NE(top, nullptr);
  const WPARAM handler = reinterpret_cast<WPARAM>(top->GetClientHandler());
  ASSERT_NE(handler, 0u);
  const UINT loaded = ludorix::Messages().webkitLoadUrlFinished;
  SendMessageW(m_hwnd, loaded, handler, -999);
  EXPECT_TRUE(top->GetBkImage()[0] == 0);
  SendMessageW(m_hwnd, loaded, handler, 28);
  EXPECT_EQ(Utf8(top->GetBkImage()), "file='offline.png' source='0,70,542,240' stretch='false' center='true'");
  SendMessageW(m_hwnd, loaded, handler, -999);
  EXPECT_NE(top->GetBkImage()[0], 0);
  SendMessageW(m_hwnd, loaded, handler, 0);
  EXPECT_TRUE(top->GetBkImage()[0] == 0);
}

TEST_F(MainFrameCentreTest, MenuItemsReachTheImClient) {
  ASSERT_TRUE(Peer().Joined());
  CIMAgent::Instance().User().uid = 77;
  struct Row {
    UINT message;
    WPARAM item;
    int type;
    std::vector<unsigned int> items;
  };
  const Row rows[] = {
      {WM_LDX_STATUS_MENU, 2, TM_T2I_CHANGE_STATUS, {77, 0, 5}}, {WM_LDX_STATUS_MENU, 3, TM_T2I_CHANGE_STATUS, {77, 0, 3}},
      {WM_LDX_STATUS_MENU, 4, TM_T2I_CHANGE_STATUS, {77, 0, 2}}, {WM_LDX_STATUS_MENU, 6, TM_T2I_CHANGE_STATUS, {77, 0, 1}},
      {WM_LDX_STATUS_MENU, 8, TM_T2I_LOGOUT, {0}},                {WM_LDX_MAIN_MENU, 9, TM_T2I_LOGOUT, {0}},
      {WM_LDX_MAIN_MENU, 10, TM_T2I_LOGOUT, {1}},
  };
  for (const Row& row : rows) {
    Peer().Clear();
    PostMessageW(m_hwnd, row.message, row.item, 0);
    ASSERT_TRUE(Peer().WaitForType(row.type)) << row.message << "/" << row.item;
    CShareMsg expected;
    expected.SetType(row.type);
    for (unsigned int v : row.items) expected.WriteUint(v);
    EXPECT_EQ(Peer().Of(row.type).front().wire, CentrePeer::Wire(expected)) << row.message << "/" << row.item;
  }
  // An unknown item sends nothing; the tray's "open" shows the window again.
  Peer().Clear();
  PostMessageW(m_hwnd, WM_LDX_STATUS_MENU, 7, 0);
  m_frame->ShowWindow(false, false);
  PostMessageW(m_hwnd, WM_LDX_TRAY_MENU, 15, 0);
  ASSERT_TRUE(WaitFor([&] { return IsWindowVisible(m_hwnd) != FALSE; }));
  Settle();
  EXPECT_TRUE(Peer().Of(TM_T2I_CHANGE_STATUS).empty());
  // The tray's quit item ends the game centre.
  PostMessageW(m_hwnd, WM_LDX_TRAY_MENU, 17, 0);
  EXPECT_EQ(RunLoopBounded(), 0);
  EXPECT_FALSE(IsWindow(m_hwnd));
}

// The exit question's box, null while none shows.
HWND FindExitQuestion() {
  HWND found = nullptr;
  EnumWindows(
      [](HWND w, LPARAM p) -> BOOL {
        WCHAR name[64] = {};
        GetClassNameW(w, name, 64);
        if (std::u16string(name) != u"TVMsgBox") return TRUE;
        *reinterpret_cast<HWND*>(p) = w;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

// Clicks the second button of the exit question once it shows.
struct ExitQuestionClicker {
  bool clicked = false;
  RECT box{};
  std::string exitText;
  std::string cancelText;
  void Arm() {
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [this, timer] {
      const HWND found = FindExitQuestion();
      if (!found) return;
      timer->stop();
      timer->deleteLater();
      CPaintManagerUI* pm = CPaintManagerUI::FromWindow(found);
      ::GetWindowRect(found, &box);
      exitText = Utf8(pm->FindControl(u"btn_1")->GetText());
      cancelText = Utf8(pm->FindControl(u"btn_0")->GetText());
      EXPECT_FALSE(pm->FindControl(u"btn_2")->IsVisible());
      SaveWindowToPng(found, ShotPath("ExitQuestion.png").c_str());
      clicked = true;
      pm->SendNotify(pm->FindControl(u"btn_1"), u"click");
    });
    timer->start(20);
  }
};

TEST_F(MainFrameCentreTest, ExitQuestionAsksTheImClientToQuitWhenItRuns) {
  ASSERT_TRUE(Peer().Joined());
  ExitQuestionClicker clicker;
  clicker.Arm();
  PostMessageW(m_hwnd, WM_LDX_MAIN_MENU, 14, 0);
  ASSERT_TRUE(Peer().WaitForType(TM_T2I_QUIT));
  EXPECT_TRUE(clicker.clicked);
  EXPECT_EQ(clicker.exitText, "退出");
  // The first button keeps things as they are, and says so.
  EXPECT_EQ(clicker.cancelText, "取消");
  EXPECT_TRUE(IsDrawnPicture(fs::path(ShotPath("ExitQuestion.png"))));
  // Placed by the cursor and kept on the monitor.
  MONITORINFO info{};
  info.cbSize = sizeof info;
  GetMonitorInfoW(MonitorFromWindow(m_hwnd, MONITOR_DEFAULTTONEAREST), &info);
  POINT cursor{};
  GetCursorPos(&cursor);
  const int width = clicker.box.right - clicker.box.left;
  const int height = clicker.box.bottom - clicker.box.top;
  int left = cursor.x - width - 10;
  if (left < info.rcMonitor.left) left = info.rcMonitor.left + 10;
  int top = cursor.y - height;
  if (top < info.rcMonitor.top) top = info.rcMonitor.top;
  EXPECT_EQ(clicker.box.left, left);
  EXPECT_EQ(clicker.box.top, top);
  Settle();
  EXPECT_TRUE(IsWindow(m_hwnd));  // the IM client's quit notice ends the window, not this click
}

// An IM client that is asked but does not quit (stopped, hung: the test's
// agent never answers) does not keep the game centre.
TEST_F(MainFrameCentreTest, ExitQuestionClosesWhenTheImClientDoesNotQuit) {
  ASSERT_TRUE(Peer().Joined());
  ExitQuestionClicker clicker;
  clicker.Arm();
  PostMessageW(m_hwnd, WM_LDX_MAIN_MENU, 14, 0);
  EXPECT_EQ(RunLoopBounded(), 0);
  EXPECT_TRUE(clicker.clicked);
  EXPECT_EQ(Peer().Of(TM_T2I_QUIT).size(), 1u);
  EXPECT_FALSE(IsWindow(m_hwnd));
}

TEST_F(MainFrameCentreTest, ExitQuestionClosesAtOnceWithoutAnImClient) {
  ExitQuestionClicker clicker;
  clicker.Arm();
  PostMessageW(m_hwnd, WM_LDX_MAIN_MENU, 14, 0);
  EXPECT_EQ(RunLoopBounded(), 0);
  EXPECT_TRUE(clicker.clicked);
  EXPECT_FALSE(IsWindow(m_hwnd));
}

// A message-only window of the test's thread that counts the markers posted to it.
constexpr UINT kMarker = WM_USER + 77;
int g_markers = 0;
LRESULT CALLBACK MarkerProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == kMarker) ++g_markers;
  return DefWindowProcW(h, m, w, l);
}
HWND MakeMarkerWindow() {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = &MarkerProc;
  wc.lpszClassName = u"ldx_test_marker";
  RegisterClassExW(&wc);
  g_markers = 0;
  return CreateWindowExW(0, u"ldx_test_marker", u"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
}

// Exit, sign-out and status commands, the close (real or hiding), the
// window's size, visibility and life, and a quit come from this process's own
// menus and IM link only: another program of the user cannot give them.
TEST_F(MainFrameCentreTest, CommandsFromAnotherProgramAreRefused) {
  ASSERT_TRUE(Peer().Joined());
  CIMAgent::Instance().User().uid = 77;
  const HWND marker = MakeMarkerWindow();
  ASSERT_NE(marker, nullptr);
  // Posts one message from another program, then the marker behind it.
  const auto postFromOutside = [&](UINT message, WPARAM wParam, LPARAM lParam) {
    const pid_t pid = StartProgram(LUDORIX_MESSAGE_POSTER,
                                   {std::to_string(HandleToUlong(m_hwnd)), std::to_string(message),
                                    std::to_string(wParam), std::to_string(HandleToUlong(marker)),
                                    std::to_string(kMarker), std::to_string(lParam)});
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(WaitForExit(pid));
  };
  struct Row {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
  };
  const Row rows[] = {{WM_LDX_EXIT, 0, 0},
                      {WM_LDX_TRAY_MENU, 17, 0},
                      {WM_LDX_MAIN_MENU, 9, 0},
                      {WM_LDX_MAIN_MENU, 10, 0},
                      {WM_LDX_STATUS_MENU, 2, 0},
                      {WM_LDX_STATUS_MENU, 8, 0},
                      {WM_LDX_SETTINGS, 0, 0},
                      {WM_CLOSE, kRealCloseParam, static_cast<LPARAM>(kRealCloseParam)},
                      {WM_CLOSE, 0, 0},
                      {WM_SYSCOMMAND, SC_MINIMIZE, 0},
                      {WM_SHOWWINDOW, 0, 0},
                      {WM_DESTROY, 0, 0},
                      {WM_NCDESTROY, 0, 0}};
  int posted = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "0x" << std::hex << row.message << "/" << row.wParam);
    postFromOutside(row.message, row.wParam, row.lParam);
    // The marker follows the command: once it is in, the command was handled.
    ++posted;
    ASSERT_TRUE(WaitFor([&] { return g_markers == posted; }));
    Settle();
    ASSERT_TRUE(IsWindow(m_hwnd));
    EXPECT_EQ(CWindowWnd::FromHandle(m_hwnd), m_frame);
    EXPECT_TRUE(IsWindowVisible(m_hwnd));
    EXPECT_EQ(MainApp::Instance().mainFrame, m_frame);
    EXPECT_EQ(ConfigWnd::Current(), nullptr);
  }
  // Whatever was sent to the IM client has arrived once a later message has.
  CIMAgent::Instance().PopChat();
  ASSERT_TRUE(Peer().WaitForType(TM_T2I_POP_CHAT));
  EXPECT_TRUE(Peer().Of(TM_T2I_LOGOUT).empty());
  EXPECT_TRUE(Peer().Of(TM_T2I_CHANGE_STATUS).empty());

  // A quit from outside, taken by the program's own loop, does not end it:
  // the loop goes on to the marker and ends on this process's own exit.
  postFromOutside(WM_QUIT, 55, 0);
  PostMessageW(m_hwnd, WM_LDX_EXIT, 0, 0);
  EXPECT_EQ(RunLoopBounded(), 0);
  EXPECT_EQ(g_markers, posted + 1);
  EXPECT_FALSE(IsWindow(m_hwnd));
  DestroyWindow(marker);
}

// An exit asked for while the exit question is open (the tray's quit, the IM
// client's quit notice) waits for the question, which keeps its window.
TEST_F(MainFrameCentreTest, AnExitAskedForUnderTheExitQuestionWaitsForIt) {
  const HWND marker = MakeMarkerWindow();
  ASSERT_NE(marker, nullptr);
  int depth = -1;
  bool frameKept = false, boxKept = false, secondMarker = false, answered = false;
  HWND box = nullptr;
  auto* timer = new QTimer;
  QObject::connect(timer, &QTimer::timeout, [&] {
    if (!box) {
      box = FindExitQuestion();
      if (!box) return;
      depth = m_frame->ModalDepth();
      PostMessageW(m_hwnd, WM_LDX_TRAY_MENU, 17, 0);
      PostMessageW(m_hwnd, WM_LDX_EXIT, 0, 0);
      PostMessageW(marker, kMarker, 0, 0);
      return;
    }
    // Whatever the exit posted in turn is handled before a second marker.
    if (g_markers == 1 && !secondMarker) {
      secondMarker = true;
      PostMessageW(marker, kMarker, 0, 0);
    }
    if (g_markers < 2 || answered) return;
    answered = true;
    frameKept = IsWindow(m_hwnd) != FALSE;
    boxKept = IsWindow(box) != FALSE;
    timer->stop();
    if (boxKept) {
      CPaintManagerUI* pm = CPaintManagerUI::FromWindow(box);
      pm->SendNotify(pm->FindControl(u"btn_close"), u"click");
    }
  });
  timer->start(20);
  PostMessageW(m_hwnd, WM_LDX_MAIN_MENU, 14, 0);
  // Declined, yet the exit asked for meanwhile follows.
  EXPECT_EQ(RunLoopBounded(), 0);
  delete timer;
  EXPECT_EQ(depth, 1);
  EXPECT_TRUE(answered);
  EXPECT_TRUE(frameKept);
  EXPECT_TRUE(boxKept);
  EXPECT_FALSE(IsWindow(m_hwnd));
  DestroyWindow(marker);
}

TEST_F(MainFrameCentreTest, OnlyALargeEnoughWindowIsRemembered) {
  const fs::path prefs = root.Root() / "preference.ini";
  ::MoveWindow(m_hwnd, 50, 60, 799, 600, TRUE);
  Settle();
  EXPECT_EQ(ReadFile(prefs).find("cx=799"), std::string::npos);
  ::MoveWindow(m_hwnd, 50, 60, 800, 600, TRUE);
  ASSERT_TRUE(WaitFor([&] { return ReadFile(prefs).find("cx=800") != std::string::npos; }));
  const std::string text = ReadFile(prefs);
  EXPECT_NE(text.find("cy=600"), std::string::npos) << text;
  EXPECT_NE(text.find("x=50"), std::string::npos) << text;
}

TEST_F(MainFrameCentreTest, LayersFollowTheBackgroundSize) {
  struct Row {
    int width;
    const char* dest;
  };
  for (const Row& row : {Row{853, "dest='0,80,853,173'"}, Row{854, "dest='0,80,854,173'"},
                         Row{1000, "dest='73,80,927,173'"}}) {
    ::MoveWindow(m_hwnd, 10, 10, row.width, 700, TRUE);
    ASSERT_TRUE(WaitFor([&] {
      const RECT bg = Find(u"hl_bg")->GetPos();
      return bg.right - bg.left == row.width;
    })) << row.width;
    const std::string image = Utf8(Find(u"vl_front2")->GetBkImage());
    EXPECT_NE(image.find(row.dest), std::string::npos) << row.width << ": " << image;
    const RECT bg = Find(u"hl_bg")->GetPos();
    const RECT more = Find(u"hl_more_game")->GetPos();
    const RECT right = Find(u"vl_right")->GetPos();
    EXPECT_EQ(more.left, right.left);
    EXPECT_EQ(more.right, right.right);
    EXPECT_EQ(Find(u"vl_front2")->GetPos().right, bg.right);
  }
}

std::atomic<ULONGLONG> g_fakeNow{0};
ULONGLONG FakeNow() { return g_fakeNow.load(); }

TEST_F(MainFrameCentreTest, TheTimerEndsTheOverlayAfterFiveSecondsAndShowsTheOwnTray) {
  g_fakeNow = GetTickCount64();
  platform::SetTickSourceForTesting(&FakeNow);
  // The overlay started "now" on the real clock; the fake one goes on from there.
  MainApp& app = MainApp::Instance();
  g_fakeNow += 4000;
  app.OnTick();
  EXPECT_TRUE(m_frame->IsListLoading());
  g_fakeNow += 2000;
  app.OnTick();
  platform::SetTickSourceForTesting(nullptr);
  EXPECT_FALSE(m_frame->IsListLoading());
  EXPECT_FALSE(Find(u"vl_front")->IsVisible());
  EXPECT_TRUE(m_frame->OwnTray());  // no IM client runs
  EXPECT_TRUE(m_frame->Tray().IsAdded());
}

TEST_F(MainFrameCentreTest, RelaunchClosesTheWindowAfterMoreThanTwoTicks) {
  MainApp& app = MainApp::Instance();
  app.relaunch = true;
  app.closeDelay = 0;
  m_frame->ShowWindow(false, false);
  app.OnTick();
  app.OnTick();
  Settle();
  EXPECT_TRUE(IsWindow(m_hwnd));
  app.OnTick();
  EXPECT_EQ(RunLoopBounded(), 0);
  EXPECT_FALSE(IsWindow(m_hwnd));
  EXPECT_TRUE(app.hiddenAtExit);
  // No launcher in this root: the start fails with the system's error.
  EXPECT_NE(app.StartLauncher(), 0u);
  app.relaunch = false;
  app.hiddenAtExit = false;
  EXPECT_EQ(app.StartLauncher(), 0u);
}

TEST_F(MainFrameCentreTest, ExitClosesTheOtherPopupsOfTheProcessToo) {
  auto* box = new CTVMsgBoxDlg(0x10, u"一个提示", u"提示");  // deletes itself when closed
  const HWND other = box->CreateDlg(nullptr);
  ASSERT_TRUE(IsWindow(other));
  PostMessageW(m_hwnd, WM_LDX_EXIT, 0, 0);
  EXPECT_EQ(RunLoopBounded(), 0);
  EXPECT_FALSE(IsWindow(m_hwnd));
  EXPECT_TRUE(WaitFor([&] { return !IsWindow(other); }));
}

TEST_F(MainFrameCentreTest, AHandedOverLineMayForceAGameUpdate) {
  struct Row {
    const char16_t* line;
    int forced;
  };
  const Row rows[] = {
      {u"Ludorix.exe --id 12 --path \"/games/twelve\" --forceupdate", 12},
      {u"Ludorix.exe --forceupdate", 12},  // without a game the stored one stays
      {u"Ludorix.exe --id 0 --forceupdate", 12},
      {u"Ludorix.exe --id 7", 12},
      {u"Ludorix.exe --id 7 -f", 7},
  };
  for (const Row& row : rows) {
    CIMAgent::Instance().OnShareAgentDuplicate(row.line);
    EXPECT_EQ(m_frame->ForcedUpdateGame(), row.forced) << CodeConversion::w2utf8(row.line);
  }
}

TEST_F(MainFrameCentreTest, MaximiseAndRestoreSwapTheirButtons) {
  SendMessageW(m_hwnd, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
  ASSERT_TRUE(WaitFor([&] { return IsZoomed(m_hwnd) != FALSE && Find(u"btn_restore")->IsVisible(); }));
  EXPECT_FALSE(Find(u"btn_max")->IsVisible());
  SendMessageW(m_hwnd, WM_SYSCOMMAND, SC_RESTORE, 0);
  ASSERT_TRUE(WaitFor([&] { return IsZoomed(m_hwnd) == FALSE && Find(u"btn_max")->IsVisible(); }));
  EXPECT_FALSE(Find(u"btn_restore")->IsVisible());
  EXPECT_TRUE(Find(u"btn_max")->IsVisible());
}

TEST_F(MainFrameCentreTest, GameBackgroundPicksTheCentreForTheGame) {
  struct Row {
    int id;
    const char* image;
    const char* centre;
  };
  for (const Row& row : {Row{2, "bg(id=002).jpg", "centerrect='340,0,1140,716'"},
                         Row{5, "bg(id=005).jpg", "centerrect='10,0,1270,716'"},
                         Row{1000, "gameskin001.zipbg(id=001).jpg", "centerrect='10,0,1270,716'"}}) {
    m_frame->SetGameBackground(row.id);
    const std::string image = Utf8(Find(u"hl_bg")->GetBkImage());
    EXPECT_NE(image.find(row.image), std::string::npos) << row.id << ": " << image;
    EXPECT_NE(image.find(row.centre), std::string::npos) << row.id << ": " << image;
    EXPECT_NE(image.find("file='sizegrip.png' corner='0,0,0,0' rdest='-11,-11,-3,-3'"), std::string::npos);
  }
  // Without the game's skin archive only the frame and the size grip show.
  m_frame->EndLoadingOverlay();
  EXPECT_TRUE(SaveWindowToPng(m_hwnd, ShotPath("MainFrameFramed.png").c_str()));
  EXPECT_TRUE(IsDrawnPicture(fs::path(ShotPath("MainFrameFramed.png"))));
}

TEST_F(MainFrameCentreTest, RichTipFollowsTheBarAndItsMarks) {
  m_frame->EndLoadingOverlay();
  auto screen = [&](POINT p) {
    ClientToScreen(m_hwnd, &p);
    return p;
  };
  auto layerRect = [] {
    RECT rc{};
    ::GetWindowRect(GetTipPair().layer->GetHWND(), &rc);
    return rc;
  };
  auto tipText = [] {
    auto* label = GetTipPair().tip->PaintManager().FindControl(u"tip_main");
    return Utf8(label->GetText());
  };
  // Over a milestone's word: anchored 5 pixels left of its mark, 60 above it.
  CControlUI* bar = Find(u"lb_update_bar_canrun");
  m_frame->ShowHoverTip(Find(u"lb_update_tip_canrun"));
  ASSERT_NE(ExistingTipPair(), nullptr);
  EXPECT_TRUE(IsWindowVisible(GetTipPair().layer->GetHWND()));
  EXPECT_TRUE(IsWindowVisible(GetTipPair().tip->GetHWND()));
  const POINT anchor = screen(POINT{bar->GetPos().left - 5, bar->GetPos().top - 60});
  RECT rc = layerRect();
  EXPECT_EQ(rc.left, anchor.x - 20);
  EXPECT_EQ(rc.top, anchor.y - 94 + 20);
  EXPECT_EQ(rc.right - rc.left, 355);
  EXPECT_NE(tipText().find("{c #C4C40E}可运行"), std::string::npos);
  m_frame->ShowHoverTip(Find(u"lb_update_tip_best"));
  EXPECT_NE(tipText().find("{c #199519}最佳体验"), std::string::npos);
  // Anywhere else both go.
  m_frame->ShowHoverTip(Find(u"lb_logo_name"));
  EXPECT_FALSE(IsWindowVisible(GetTipPair().layer->GetHWND()));
  EXPECT_FALSE(IsWindowVisible(GetTipPair().tip->GetHWND()));

  // Over the bar: by the game's state, at the bar's value.
  auto* progress = static_cast<CProgressUI*>(Find(u"pgs_update"));
  for (CControlUI* c = progress; c; c = c->GetParent()) c->SetVisible(true);
  ASSERT_TRUE(WaitFor([&] { return progress->GetPos().right > progress->GetPos().left; }));
  const RECT pos = progress->GetPos();
  const int width = pos.right - pos.left;
  progress->SetMaxValue(width);
  progress->SetValue(width / 2);
  struct Row {
    const char* what;
    bool installed;
    int status;
    std::int64_t done;
    const char* title;
    int tipWidth;
  };
  const Row rows[] = {
      {"installing", false, 0, 0, "正在安装必须文件", 250},
      {"first pack still loading", true, 0, 10, "可运行", 315},
      {"first pack complete", true, 0, 100, "最佳体验", 315},
  };
  for (const Row& row : rows) {
    GameInfo game;
    game.installed = row.installed;
    game.status = row.status;
    game.resSize1 = 100;
    game.resDone1 = row.done;
    HideTipPair(GetTipPair());
    m_frame->ShowProgressTip(game);
    EXPECT_TRUE(IsWindowVisible(GetTipPair().layer->GetHWND())) << row.what;
    EXPECT_NE(tipText().find(row.title), std::string::npos) << row.what;
    const POINT at = screen(POINT{pos.left + width / 2 - 8, pos.top - 35});
    const int offset = TipMarkOffset(width / 2 * 100 / width, row.tipWidth);
    rc = layerRect();
    EXPECT_EQ(rc.left, at.x - offset) << row.what;
    EXPECT_EQ(rc.right - rc.left, row.tipWidth + 40) << row.what;
  }
  // An installed game that is updating shows no tip.
  GameInfo updating;
  updating.installed = true;
  updating.status = 1;
  HideTipPair(GetTipPair());
  m_frame->ShowProgressTip(updating);
  EXPECT_FALSE(IsWindowVisible(GetTipPair().layer->GetHWND()));
  ReleaseTipPair();
}

}  // namespace
