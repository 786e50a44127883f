// The start argument and login token, the placement rules of the tips and
// boxes, and the small windows on their own: the bubble's text and centring,
// the feature tip's fade by delivered ticks, the install window's space
// check and path, and the history window's line ends. PNGs of each.

#include <gtest/gtest.h>

#include <QEvent>
#include <QImage>
#include <QWidget>
#include <cstdlib>
#include <filesystem>

#include "AppSettings.h"
#include "GameStart.h"
#include "GameWorld.h"
#include "KitTestSupport.h"
#include "SecondaryWindows.h"
#include "TestSupport.h"
#include "TipWindows.h"
#include "dialogs/TipTextSize.h"
#include "fundra/CodeConversionEx.h"
#include "platform/Message.h"
#include "runtime/CodeConversion.h"
#include "uikit/ButtonUI.h"
#include "uikit/FileDialog.h"
#include "uikit/LabelUI.h"
#include "uikit/PaintManagerUI.h"
#include "uikit/RichEditUI.h"
#include "uikit/WinUser.h"
#include "uikit/WindowShot.h"
#include "utilon/CommonUtilsEx.h"
#include "utilon/WindowUtils.h"

namespace {

using namespace ldxtest;
using namespace DuiLib;

std::string Decoded(const std::u16string& argument) {
  EXPECT_EQ(argument.rfind(u"p @", 0), 0u);
  std::string bytes;
  EXPECT_TRUE(CodeConversion::Base64Decode(argument.substr(3), &bytes));
  return bytes;
}

TEST(StartArgument, LongFormOnlyWithAccountTokenAndAutoLogin) {
  struct Row {
    const char* what;
    const char16_t* account;
    const char16_t* token;
    bool autoLogin;
    bool needCommand;
    const char* query;
  };
  const Row rows[] = {
      {"signed in", u"ann", u"tok", true, false, "tvid=12&version=1.2.3&token=ann&code=tok"},
      {"signed in, game needs the command", u"ann", u"tok", true, true,
       "tvid=12&version=1.2.3&token=ann&code=tok&renovo=1"},
      {"signed out", u"", u"", true, false, "tvid=12&version=1.2.3"},
      {"signed out, game needs the command", u"", u"", true, true, "tvid=12&version=1.2.3&renovo=1"},
      {"no token", u"ann", u"", true, false, "tvid=12&version=1.2.3"},
      {"game signs in by itself off", u"ann", u"tok", false, false, "tvid=12&version=1.2.3"},
  };
  for (const Row& r : rows)
    EXPECT_EQ(Decoded(ludorix::BuildStartArgument(12, u"1.2.3", r.account, r.token, r.autoLogin, r.needCommand)),
              r.query)
        << r.what;
}

TEST(StartArgument, TokenHoldsWithinOneTimeStep) {
  EXPECT_EQ(ludorix::BuildLoginToken(u"", 1000), u"");
  const std::u16string first = ludorix::BuildLoginToken(u"digest", 3000);
  EXPECT_FALSE(first.empty());
  EXPECT_EQ(ludorix::BuildLoginToken(u"digest", 3000 + 299), first);
  EXPECT_NE(ludorix::BuildLoginToken(u"digest", 3000 + 300), first);
  EXPECT_NE(ludorix::BuildLoginToken(u"other", 3000), first);
  // The digest travels inside, behind the shared prefix.
  std::string plain;
  ASSERT_TRUE(CommonUtils::DecryptString(CodeConversion::w2s(first), 3000 / 300, &plain));
  EXPECT_EQ(plain.size(), 11u + 6u);
  EXPECT_EQ(plain.substr(11), "digest");
}

TEST(TipPlacement, BoxBesideTheCursorStaysOnTheMonitor) {
  const RECT m{0, 0, 1920, 1080};
  const SIZE box{340, 168};
  struct Row {
    const char* what;
    int x, y;
    POINT at;
  };
  const Row rows[] = {
      {"left of and above the cursor", 1000, 600, {1000 - 340 - 10, 600 - 168}},
      {"near the left edge", 5, 600, {10, 600 - 168}},
      {"at the top edge", 1000, 0, {650, 0}},
      {"beyond the right edge", 1950, 600, {1920 - 340 - 10, 432}},
      {"below the bottom", 1000, 1200, {650, 1080 - 168}},
  };
  for (const Row& r : rows) {
    const POINT at = BoxPositionAtPoint(m, box, r.x, r.y);
    EXPECT_EQ(at.x, r.at.x) << r.what;
    EXPECT_EQ(at.y, r.at.y) << r.what;
  }
}

TEST(TipPlacement, GameTipGoesRightOfTheOwnerNearTheLeftEdge) {
  const RECT m{0, 0, 1920, 1080};
  const RECT owner{100, 50, 1124, 770};
  const SIZE tip{200, 120};
  struct Row {
    const char* what;
    int x, y;
    POINT at;
  };
  const Row rows[] = {
      {"room on the left", 800, 300, {590, 300}},
      {"near the left edge", 150, 300, {1134, 300}},
      {"beyond the right edge", 2000, 300, {1710, 300}},
      {"above the monitor", 800, -20, {590, 0}},
      {"hanging below", 800, 1000, {590, 960}},
  };
  for (const Row& r : rows) {
    const POINT at = GameTipPosition(m, owner, tip, r.x, r.y);
    EXPECT_EQ(at.x, r.at.x) << r.what;
    EXPECT_EQ(at.y, r.at.y) << r.what;
  }
}

// The start button sits at the frame's right edge, so the auto-login tip asked
// for beside it would hang 313 px past the frame.
TEST(TipPlacement, FeatureTipStaysInsideTheFrameAndTheMonitor) {
  const RECT monitor{0, 0, 1920, 1080};
  const SIZE tip{460, 114};
  struct Row {
    const char* what;
    RECT frame;
    POINT asked;
    POINT at;
  };
  const Row rows[] = {
      {"fits", {100, 50, 1124, 770}, {300, 400}, {300, 400}},
      {"past the frame's right edge", {0, 0, 1024, 720}, {877, 524}, {564, 524}},
      {"past the frame's left edge", {100, 50, 1124, 770}, {60, 400}, {100, 400}},
      {"above the frame", {100, 50, 1124, 770}, {300, 10}, {300, 50}},
      {"frame half off the monitor", {1500, 0, 2524, 720}, {2377, 524}, {1460, 524}},
      {"frame above the monitor", {100, -300, 1124, 420}, {300, -250}, {300, 0}},
  };
  for (const Row& r : rows) {
    const POINT at = FeatureTipPosition(r.frame, monitor, tip, r.asked);
    EXPECT_EQ(at.x, r.at.x) << r.what;
    EXPECT_EQ(at.y, r.at.y) << r.what;
    EXPECT_LE(at.x + tip.cx, monitor.right) << r.what;
  }
}

class TipWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureApp();
    AppSettings::Instance().skinPath = CodeConversion::utf82w(LUDORIX_SKIN);
    ludorix::SetProgramFolderForTesting(root.BinU16());
  }
  void TearDown() override { AppSettings::Instance().ResetForTesting(); }
  void Settle() {
    for (int i = 0; i < 3; ++i) platform::DispatchPendingMessages();
    WaitFor([] { return false; }, 30);
  }
  static std::u16string Shot(const char* name) {
    const fs::path folder(LUDORIX_SHOT_DIR);
    fs::create_directories(folder);
    return (folder / name).u16string();
  }
  // A shown owner at (100, 80), 400 high: any game-centre window serves.
  HWND ShownOwner(int width) {
    auto* ownerWindow = new HistoryWnd;
    HWND owner = ownerWindow->Create(nullptr, u"", 0x90CE0000, 0);
    if (owner) SetWindowPos(owner, nullptr, 100, 80, width, 400, SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    Settle();
    return owner;
  }
  TestRoot root;
};

TEST_F(TipWindowTest, BubbleTextAndCentring) {
  HWND owner = ShownOwner(600);
  ASSERT_NE(owner, nullptr);
  struct Row {
    const char* what;
    int type, code, hold;
    const char16_t* shown;
    int held;
  };
  const Row rows[] = {
      {"plain", 0, 0, 0, u"更新出错，请检查游戏是否正确安装", 2500},
      {"type only", 5, 0, 4000, u"无法连接服务器,code:0,type:5", 4000},
      {"code and type", 1, 2019, 0, u"龙城风云安装出错,code:2019,type:1", 2500},
  };
  for (const Row& r : rows) {
    std::u16string text = r.shown;
    if (r.type || r.code) text = text.substr(0, text.find(u",code:"));
    ShowBubbleTip(owner, text, r.hold, r.type, r.code);
    CBubbleTipWnd* bubble = CBubbleTipWnd::Instance();
    ASSERT_NE(bubble, nullptr) << r.what;
    EXPECT_EQ(bubble->GetHoldTime(), r.held) << r.what;
    CControlUI* tips = bubble->GetPaintManager().FindControl(u"tips");
    ASSERT_NE(tips, nullptr);
    EXPECT_EQ(std::u16string(tips->GetText().GetData()), r.shown) << r.what;
    ASSERT_TRUE(WaitFor([&] { return IsWindowVisible(bubble->GetHWND()) != FALSE; })) << r.what;
    const RECT b = WindowUtils::GetWindowRect(bubble->GetHWND());
    const int w = b.right - b.left, h = b.bottom - b.top;
    EXPECT_EQ(b.left, 100 + (600 - w) / 2) << r.what;
    EXPECT_EQ(b.top, 80 + (400 - h) / 2) << r.what;
  }
  for (int i = 0; i < 4; ++i) SendMessageW(CBubbleTipWnd::Instance()->GetHWND(), WM_TIMER, 1, 0);
  Settle();
  EXPECT_EQ(kittest::SavePicture(CBubbleTipWnd::Instance()->GetHWND(), Shot("Bubble.png")), "");
  // A hidden owner shows nothing new.
  CBubbleTipWnd::Instance()->HideTips();
  ShowWindow(owner, SW_HIDE);
  ShowBubbleTip(owner, u"不显示", 0, 0, 0);
  Settle();
  EXPECT_FALSE(IsWindowVisible(CBubbleTipWnd::Instance()->GetHWND()));
  DestroyWindow(CBubbleTipWnd::Instance()->GetHWND());
  Settle();
  EXPECT_EQ(CBubbleTipWnd::Instance(), nullptr);
  DestroyWindow(owner);
}

// Ticks delivered by hand: the countdown first, then ten fade steps, then the
// close at the eleventh.
TEST_F(TipWindowTest, FeatureTipFadesAfterItsCountdownOrAtOnceOnAClick) {
  struct Row {
    const char* what;
    int kind;
    bool clickFirst;
    int ticksBeforeFade;
  };
  const Row rows[] = {
      {"countdown of ten seconds", 2, false, 200},
      {"a click cuts the countdown", 2, true, 0},
      {"the auto-login tip", 1, true, 0},
  };
  for (const Row& r : rows) {
    auto* tip = new CCfgTipWnd(r.kind == 1 ? u"cfgtip/bk_1.png" : u"cfgtip/bk_2.png", r.kind == 1 ? 431 : 194,
                               r.kind == 1 ? 4 : 19, r.kind);
    HWND h = tip->Create(nullptr, u"", WS_POPUP, WS_EX_TOOLWINDOW);
    ASSERT_NE(h, nullptr);
    tip->ShowWindow(true, false);
    Settle();
    auto* close = static_cast<CButtonUI*>(tip->GetPaintManager().FindControl(u"btn_close"));
    ASSERT_NE(close, nullptr);
    // The ticks come from here only: on a slow machine the tip's own 50 ms timer would add steps.
    tip->GetPaintManager().KillTimer(close);
    tip->countdown = 10000;
    tip->fading = true;
    if (r.clickFirst) close->Activate();
    if (r.kind == 1 && r.clickFirst) {
      EXPECT_EQ(kittest::SavePicture(h, Shot("FeatureTipAutoLogin.png")), "");
    } else if (!r.clickFirst) {
      EXPECT_EQ(kittest::SavePicture(h, Shot("FeatureTipSecond.png")), "");
    }
    for (int i = 0; i < r.ticksBeforeFade; ++i) tip->OnTimer(1);
    EXPECT_TRUE(IsWindow(h)) << r.what;
    for (int i = 0; i < 10; ++i) tip->OnTimer(1);
    platform::DispatchPendingMessages();
    EXPECT_TRUE(IsWindow(h)) << r.what << ": still fading";
    tip->OnTimer(1);
    // The close is posted and the window goes on a later turn of the loop.
    EXPECT_TRUE(WaitFor([&] { return !IsWindow(h); })) << r.what << ": closed at the eleventh step";
  }
}

// Notes the size of a window each time it shows and each time it changes
// size while shown.
class ShownSizes : public QObject {
 public:
  bool eventFilter(QObject* watched, QEvent* e) override {
    auto* w = static_cast<QWidget*>(watched);
    if (e->type() == QEvent::Show || (e->type() == QEvent::Resize && w->isVisible()))
      sizes.push_back(SIZE{w->width(), w->height()});
    return false;
  }
  std::vector<SIZE> sizes;
};

// The bubble never shows at a size that cuts its text: made fresh, given a new
// text while shown or after it faded, whether Qt's reports of its first show
// come before or after its show message. A bubble made shown and hidden at
// once had that report on its way: delivered first, it put back the layout's
// 160 x 40 and the text showed cut (one run in two).
TEST_F(TipWindowTest, ABubbleShowsAtTheSizeOfItsWholeText) {
  HWND owner = ShownOwner(900);
  ASSERT_NE(owner, nullptr);
  enum class Before { kFresh, kShown, kFaded };
  struct Row {
    const char* what;
    Before before;
    const char16_t* text;
    int type, code;
  };
  const Row rows[] = {
      {"fresh, short text", Before::kFresh, u"更新出错", 0, 0},
      {"fresh, disk full with code", Before::kFresh, u"龙城风云安装出错：磁盘空间不足，请清理出空间后点击“继续”", 1, 112},
      {"fresh, wider than 600 px: wraps", Before::kFresh,
       u"用户权限不足，请用管理员权限重新启动Mivora再次尝试！该文件夹未包含该游戏的正确版本，请检查安装路径再重试。", 0, 0},
      {"shown, a longer text", Before::kShown, u"该文件夹未包含该游戏的正确版本，请检查安装路径再重试。", 0, 0},
      {"shown, a shorter text", Before::kShown, u"已是最新", 0, 0},
      {"faded, a longer text", Before::kFaded, u"龙城风云获取最新版本号出错", 5, 0},
  };
  // Repeated: the order of Qt's reports and the queue's messages varies by run.
  for (int round = 0; round < 3; ++round) {
    for (const bool reportsFirst : {true, false}) {
      for (const Row& r : rows) {
        const std::string what = std::string(r.what) + (reportsFirst ? ", reports first" : ", show first") +
                                 ", round " + std::to_string(round);
        CBubbleTipWnd* bubble = CBubbleTipWnd::Instance();
        if (r.before == Before::kFresh && bubble) {
          DestroyWindow(bubble->GetHWND());
          Settle();
          bubble = CBubbleTipWnd::Instance();
          ASSERT_EQ(bubble, nullptr) << what;
        }
        if (r.before == Before::kFaded && bubble) {
          bubble->HideTips();
          Settle();
        }
        ShownSizes shown;
        if (bubble) kittest::WindowWidget(bubble->GetHWND())->installEventFilter(&shown);
        ShowBubbleTip(owner, r.text, 0, r.type, r.code);
        bubble = CBubbleTipWnd::Instance();
        ASSERT_NE(bubble, nullptr) << what;
        QWidget* widget = kittest::WindowWidget(bubble->GetHWND());
        widget->installEventFilter(&shown);
        if (reportsFirst) {
          // The program's own loop waiting for another window's message lets Qt
          // deliver what the window system reported while the bubble's show
          // message waits in the queue.
          constexpr UINT_PTR kOwnerTimer = 77;
          SetTimer(owner, kOwnerTimer, 30, nullptr);
          MSG msg;
          GetMessageW(&msg, owner, WM_TIMER, WM_TIMER);
          KillTimer(owner, kOwnerTimer);
        }
        ASSERT_TRUE(WaitFor([&] { return IsWindowVisible(bubble->GetHWND()) != FALSE; })) << what;
        Settle();
        CPaintManagerUI& pm = bubble->GetPaintManager();
        const std::u16string text(pm.FindControl(u"tips")->GetText().GetData());
        const SIZE need = panelora::MeasureTipText(pm, text.c_str());
        const SIZE min = pm.GetMinInfo();
        const int width = std::max<int>(need.cx + CBubbleTipWnd::kTextMargin, min.cx);
        const int height = std::max<int>(need.cy + CBubbleTipWnd::kTextMargin, min.cy);
        ASSERT_FALSE(shown.sizes.empty()) << what;
        for (const SIZE& s : shown.sizes) {
          EXPECT_EQ(s.cx, width) << what;
          EXPECT_EQ(s.cy, height) << what;
        }
        // Centred over its owner.
        const RECT b = WindowUtils::GetWindowRect(bubble->GetHWND());
        EXPECT_EQ(b.left, 100 + (900 - width) / 2) << what;
        EXPECT_EQ(b.top, 80 + (400 - height) / 2) << what;
        widget->removeEventFilter(&shown);
        if (round == 0 && reportsFirst && r.before == Before::kFresh && r.code == 112) {
          EXPECT_EQ(kittest::SavePicture(bubble->GetHWND(), Shot("Bubble-DiskFull.png")), "") << what;
        }
      }
    }
  }
  DestroyWindow(CBubbleTipWnd::Instance()->GetHWND());
  Settle();
  DestroyWindow(owner);
}

// A tip whose text crowds the top of its bubble reads as half empty: the text
// (white) must be centred in the blue bubble, the close button aside.
TEST_F(TipWindowTest, FeatureTipTextFillsItsBubble) {
  struct Row {
    int kind;
    const char16_t* background;
    int closeX, closeY;
    const char* picture;
  };
  const Row rows[] = {
      {1, u"cfgtip/bk_1.png", 431, 4, "FeatureTipKind1.png"},
      {2, u"cfgtip/bk_2.png", 194, 19, "FeatureTipKind2.png"},
  };
  for (const Row& r : rows) {
    auto* tip = new CCfgTipWnd(r.background, r.closeX, r.closeY, r.kind);
    HWND h = tip->Create(nullptr, u"", WS_POPUP, WS_EX_TOOLWINDOW);
    ASSERT_NE(h, nullptr);
    tip->ShowWindow(true, false);
    Settle();
    const std::u16string path = Shot(r.picture);
    ASSERT_EQ(kittest::SavePicture(h, path), "") << r.kind;
    tip->Close(1);
    Settle();
    const QImage im(QString::fromStdU16String(path));
    ASSERT_FALSE(im.isNull()) << r.kind;
    int bubbleTop = -1, bubbleBottom = -1, textTop = -1, textBottom = -1;
    for (int y = 0; y < im.height(); ++y) {
      int blue = 0;
      bool text = false;
      for (int x = 0; x < r.closeX - 2; ++x) {
        const QColor c = im.pixelColor(x, y);
        if (c.red() < 80 && c.blue() > 200) ++blue;
        if (c.red() > 200 && c.green() > 200 && c.blue() > 200) text = true;
      }
      // A row mostly blue belongs to the bubble's body, not to its arrow.
      if (blue > (r.closeX - 2) / 2) {
        if (bubbleTop < 0) bubbleTop = y;
        bubbleBottom = y;
      }
      if (text) {
        if (textTop < 0) textTop = y;
        textBottom = y;
      }
    }
    ASSERT_GE(textTop, 0) << r.kind << ": no text";
    // Within an eighth of the body's height of its middle.
    const int offCentre = std::abs((textTop + textBottom) - (bubbleTop + bubbleBottom)) / 2;
    EXPECT_LE(offCentre, (bubbleBottom - bubbleTop) / 8) << r.kind;
  }
}

std::uint64_t g_free = 0;
std::uint64_t FreeForTest(const std::u16string&) { return g_free; }

TEST_F(TipWindowTest, InstallWindowChecksTheSpaceAndShowsThePath) {
  CInstallWnd::SetFreeSpaceSourceForTesting(&FreeForTest);
  struct Row {
    const char* what;
    std::u16string root;
    std::uint64_t free;
    std::u16string path;
    bool allowed;
    const char* shot;
  };
  // The path shows as the system names it: "/" only, the drive "C:" as the root.
  // No length limit: a long root is shown whole.
  const std::u16string longRoot = u"/data/" + std::u16string(150, u'a') + u"/" + std::u16string(150, u'b');
  const Row rows[] = {
      {"more than needed", u"C:\\Games\\", 10ull << 30, u"/Games/龙城风云", true, "InstallEnough.png"},
      {"exactly what is needed", u"/srv/Games", 1536ull << 20, u"/srv/Games/龙城风云", true, nullptr},
      {"too little", u"/srv/", 1ull << 20, u"/srv/龙城风云", false, "InstallTooLittle.png"},
      {"a root of over 300 characters", longRoot, 10ull << 30, longRoot + u"/龙城风云", true, nullptr},
  };
  MakeSkinArchive(root.Bin(), 2, "龙城风云", QColor(0xC8503A));
  for (const Row& r : rows) {
    g_free = r.free;
    CInstallWnd window;
    window.installRoot = r.root;
    window.gameName = u"龙城风云";
    window.gameId = 2;
    window.requiredSize = 1536ull << 20;
    ASSERT_NE(window.Create(nullptr, u"设置", 0x90CA0000, 0), nullptr);
    Settle();
    CPaintManagerUI& pm = window.GetPaintManager();
    EXPECT_EQ(std::u16string(pm.FindControl(u"lb_game_path")->GetText().GetData()), r.path) << r.what;
    EXPECT_EQ(std::u16string(pm.FindControl(u"lb_require_size")->GetText().GetData()), u"需要空间：1.50 GB");
    EXPECT_EQ(pm.FindControl(u"btn_install")->IsEnabled(), r.allowed) << r.what;
    EXPECT_EQ(pm.FindControl(u"lb_tip")->IsVisible(), !r.allowed) << r.what;
    EXPECT_EQ(std::u16string(pm.FindControl(u"lb_install")->GetText().GetData()), u"《龙城风云》安装");
    // The game's logo from its skin archive fills the square.
    EXPECT_NE(std::u16string(pm.FindControl(u"ctl_left")->GetBkImage()).find(u"install_logo(id=002).png"),
              std::u16string::npos);
    if (r.shot) {
      EXPECT_EQ(kittest::SavePicture(window.GetHWND(), Shot(r.shot)), "");
    }
    DestroyWindow(window.GetHWND());
  }
  CInstallWnd::SetFreeSpaceSourceForTesting(nullptr);
}

// The folder dialog answers with a drive root: one separator goes, "E:" stays.
class OneFolder : public IFileDialogBackend {
 public:
  explicit OneFolder(std::u16string folder) : m_folder(std::move(folder)) {}
  FileDialogReply Run(const FileDialogRequest&) override {
    FileDialogReply reply;
    reply.accepted = !m_folder.empty();
    if (reply.accepted) reply.paths.push_back(m_folder);
    return reply;
  }

 private:
  std::u16string m_folder;
};

TEST_F(TipWindowTest, ChoosingADriveRootKeepsItWithoutTheSeparator) {
  g_free = 1ull << 40;
  CInstallWnd::SetFreeSpaceSourceForTesting(&FreeForTest);
  OneFolder dialog(u"C:\\");
  IFileDialogBackend* before = SetFileDialogBackend(&dialog);
  CInstallWnd window;
  window.installRoot = u"C:\\Games";
  window.gameName = u"Foo";
  window.requiredSize = 10;
  ASSERT_NE(window.Create(nullptr, u"设置", 0x90CA0000, 0), nullptr);
  Settle();
  static_cast<CButtonUI*>(window.GetPaintManager().FindControl(u"btn_select"))->Activate();
  EXPECT_EQ(window.installRoot, u"C:");
  EXPECT_EQ(std::u16string(window.GetPaintManager().FindControl(u"lb_game_path")->GetText().GetData()), u"/Foo");
  SetFileDialogBackend(before);
  CInstallWnd::SetFreeSpaceSourceForTesting(nullptr);
  DestroyWindow(window.GetHWND());
}

TEST_F(TipWindowTest, HistoryShowsTheLogWithPlainLineEnds) {
  // A program folder of over 300 characters: nothing cuts the file's path.
  const fs::path folder = root.Bin() / std::string(150, 'a') / std::string(150, 'b');
  ludorix::SetProgramFolderForTesting(folder.u16string());
  fs::create_directories(folder / "config");
  WriteFile(folder / "config" / "ur.txt",
            "Mivora 1.0.1\r\n- 游戏中心可以安装、更新和启动游戏\r\n- 更新日志窗口\r\n\r\nMivora 1.0.0\r\n- 首个版本\r\n");
  auto* history = new HistoryWnd;
  HWND h = history->Create(nullptr, u"Mivora更新日志", 0x90CE0000, 0);
  ASSERT_NE(h, nullptr);
  history->CenterWindow();
  history->ShowWindow(true, true);
  Settle();
  auto* edit = static_cast<CRichEditUI*>(history->GetPaintManager().FindControl(u"redit_history"));
  ASSERT_NE(edit, nullptr);
  // The edit keeps paragraphs as "\r": six lines, none with a stray CR or LF.
  const std::u16string text = edit->GetText().GetData();
  EXPECT_EQ(text.find(u'\n'), std::u16string::npos);
  EXPECT_EQ(text.find(u"\r\r\r"), std::u16string::npos);
  EXPECT_EQ(std::count(text.begin(), text.end(), u'\r') + std::count(text.begin(), text.end(), u'\n'), 6);
  EXPECT_NE(text.find(u"首个版本"), std::u16string::npos);
  EXPECT_EQ(kittest::SavePicture(h, Shot("History.png")), "");
  DestroyWindow(h);
  Settle();
  ludorix::SetProgramFolderForTesting(root.BinU16());
}

}  // namespace
