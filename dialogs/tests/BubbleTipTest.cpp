/*
 * Checks the tip bubble: its fade, its size, its place on the screen and when it stays hidden. The
 * timers are not waited for; Tick sends WM_TIMER to the bubble directly, and the tests read the
 * alpha and the live timers after a step. Showing goes through a posted message, so a test that
 * needs the final place or visibility calls Drain or ShownSoon first. The bubble is a singleton
 * and can last from test to test, which is why SetUp and TearDown both hide it.
 */
#include "dialogs/BubbleTip.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "WindowTestHelpers.h"
#include "dialogs/CommonDlgMgr.h"
#include "dialogs/IMWindowMsg.h"
#include "messra/IMDataMgr.h"
#include "platform/Message.h"
#include "platform/Text.h"
#include "setvara/AppConfig.h"
#include "uikit/WinUser.h"
#include "uikit/WindowShot.h"

using namespace DuiLib;
using dialogstest::WindowRect;
using dialogstest::WindowSize;

namespace {

// The layout's minimum size.
constexpr int kMinWidth = 160;
constexpr int kMinHeight = 40;

// The live timer of the window with this id, if any.
std::optional<platform::LiveTimer> Timer(HWND h, UINT_PTR id) {
  for (const platform::LiveTimer& t : platform::LiveTimersForTesting(h)) {
    if (t.id == id) return t;
  }
  return std::nullopt;
}

// A window for the bubble to show over; it also counts markers, by which
// the tests know the messages posted before a marker were handled.
class HostWindow : public CWindowWnd {
 public:
  static constexpr UINT kMarker = WM_USER + 77;
  LPCTSTR GetWindowClassName() const override { return u"DialogsTestHost"; }
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override {
    if (uMsg == kMarker) ++markers;
    return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
  }
  int markers = 0;
};

// Timers move only when the test delivers them.
class BubbleTest : public ::testing::Test {
 protected:
  // The marker window must exist before Drain can post to it, and the hide comes last, since a
  // show still in the queue would bring the bubble back.
  void SetUp() override {
    m_marker.Create(nullptr, u"marker", UI_WS_POPUP, 0, 0, 0, 10, 10);
    // A show that an earlier test posted must not arrive in this one.
    Drain();
    CBubbleTip::Instance().HideTips();
  }
  void TearDown() override {
    CBubbleTip::Instance().HideTips();
    if (IsWindow(m_marker.GetHWND())) DestroyWindow(m_marker.GetHWND());
    for (auto& w : m_hosts) {
      if (IsWindow(w->GetHWND())) DestroyWindow(w->GetHWND());
    }
  }
  HWND Host(RECT rc, bool show = true) {
    m_hosts.push_back(std::make_unique<HostWindow>());
    HWND h = m_hosts.back()->Create(nullptr, u"host", UI_WS_POPUP, 0, rc.left, rc.top, rc.right - rc.left,
                                    rc.bottom - rc.top);
    if (show) m_hosts.back()->ShowWindow(true, false);
    return h;
  }
  static CBubbleTipWnd* Wnd() { return CBubbleTip::Instance().GetTipWnd(); }
  // Handles every message posted so far (the queue keeps their order). A
  // hidden window reports its old place until it shows, so positions are
  // read after the bubble's show message.
  void Drain() {
    // One more than the count so far, so that the wait ends with this marker. A failed ASSERT here
    // leaves Drain only; the calling test goes on.
    const int wanted = m_marker.markers + 1;
    ASSERT_TRUE(PostMessageW(m_marker.GetHWND(), HostWindow::kMarker, 0, 0));
    ASSERT_TRUE(dialogstest::WaitFor([&] { return m_marker.markers >= wanted; }));
  }
  // Sent, not posted: the step is finished when Tick returns, and the alpha can be read at once. A
  // bubble window must exist.
  static void Tick(UINT_PTR id) { Wnd()->SendMessage(WM_TIMER, id, 0); }
  static int Alpha() { return Wnd()->GetPaintManager().GetTransparent(); }
  static std::u16string Text() { return std::u16string(Wnd()->GetPaintManager().FindControl(u"tips")->GetText()); }
  static bool ShownSoon() {
    return dialogstest::WaitFor([] { return Wnd() && IsWindowVisible(Wnd()->GetHWND()); });
  }

  platform::TestTickClock clock;
  HostWindow m_marker;
  std::vector<std::unique_ptr<HostWindow>> m_hosts;
};

TEST_F(BubbleTest, FadesInHoldsFadesOutAndHides) {
  CBubbleTip::Instance().ShowTips(RECT{100, 100, 500, 400}, u"已复制");
  ASSERT_NE(Wnd(), nullptr);
  const HWND h = Wnd()->GetHWND();
  ASSERT_TRUE(ShownSoon());
  // Timer 1 fades in, 2 holds and 3 fades out, and each of the first two is gone once the next one
  // runs.
  ASSERT_TRUE(Timer(h, 1));
  EXPECT_EQ(Timer(h, 1)->periodMs, 30u);
  EXPECT_EQ(Alpha(), 0);

  // Each level adds 69: 3 x 69 = 207, and the fourth, 276, is capped at 230. Fading out runs the
  // levels down again: 207, 138, 69, 0.
  for (int alpha : {69, 138, 207, 230}) {
    Tick(1);
    EXPECT_EQ(Alpha(), alpha);
  }
  Tick(1);  // the hold starts on the fifth step
  EXPECT_EQ(Alpha(), 230);
  EXPECT_FALSE(Timer(h, 1));
  ASSERT_TRUE(Timer(h, 2));
  EXPECT_EQ(Timer(h, 2)->periodMs, 2500u);

  Tick(2);
  EXPECT_FALSE(Timer(h, 2));
  ASSERT_TRUE(Timer(h, 3));
  EXPECT_EQ(Timer(h, 3)->periodMs, 30u);
  for (int alpha : {207, 138, 69, 0}) {
    Tick(3);
    EXPECT_EQ(Alpha(), alpha);
    EXPECT_TRUE(IsWindowVisible(h));
  }
  // At alpha 0 the window still counts as visible; it takes one more step to hide it and drop the
  // last timer.
  Tick(3);
  EXPECT_FALSE(IsWindowVisible(h));
  EXPECT_TRUE(platform::LiveTimersForTesting(h).empty());
}

TEST_F(BubbleTest, ANewTextDuringTheHoldRestartsFromLevelZero) {
  CBubbleTip::Instance().ShowTips(RECT{100, 100, 500, 400}, u"第一条");
  const HWND h = Wnd()->GetHWND();
  for (int i = 0; i < 5; ++i) Tick(1);
  ASSERT_TRUE(Timer(h, 2));

  CBubbleTip::Instance().ShowTips(RECT{100, 100, 500, 400}, u"第二条");
  // The same window is reused with the new text, so the old hold timer must go, or it would start
  // fading the new text too early.
  EXPECT_EQ(Wnd()->GetHWND(), h);
  EXPECT_EQ(Text(), u"第二条");
  EXPECT_EQ(Wnd()->GetLevel(), 0);
  EXPECT_EQ(Alpha(), 0);
  EXPECT_TRUE(Timer(h, 1));
  EXPECT_FALSE(Timer(h, 2));
  EXPECT_FALSE(Timer(h, 3));
  Tick(1);
  EXPECT_EQ(Alpha(), 69);
}

TEST_F(BubbleTest, HoldTimeDefaultsTo2500) {
  CBubbleTip::Instance().Create();
  // A hold of 0 asks for the default of 2500, while the 800 is used as it is.
  for (auto [given, held] : {std::pair{0, 2500}, std::pair{800, 800}}) {
    Wnd()->SetTips(u"文字", given);
    EXPECT_EQ(Wnd()->GetHoldTime(), held);
    for (int i = 0; i < 5; ++i) Tick(1);
    ASSERT_TRUE(Timer(Wnd()->GetHWND(), 2));
    EXPECT_EQ(Timer(Wnd()->GetHWND(), 2)->periodMs, static_cast<UINT>(held));
  }
}

TEST_F(BubbleTest, SizesToTheTextAboveTheLayoutMinimum) {
  dialogstest::ScopedTipLineMeasurer measurer;
  // A new window, so that its fonts are measured with the fixed metrics.
  CBubbleTip::Instance().Close();
  ASSERT_TRUE(dialogstest::WaitFor([] { return Wnd() == nullptr; }));
  constexpr int kLine = dialogstest::TipLineMeasurer::kLine + 3;
  struct Row {
    const char* name;
    std::u16string text;
    int label_width;
    SIZE window;
  };
  // Characters are 16 wide here and the window adds 20 to the label. Two give 32 + 20 = 52, below
  // the minimum of 160; twenty give 320 + 20 = 340. Fifty would need 800, so they wrap: 37 is the
  // most that fits in 600, 37 x 16 = 592, and the other 13 take a second line.
  const Row rows[] = {
      {"short text keeps the minimum", u"你好", 32, {kMinWidth, kMinHeight}},
      {"one line wider than the minimum", std::u16string(20, u'长'), 320, {340, kMinHeight}},
      {"a long text wraps at 600", std::u16string(50, u'长'), 592, {612, 2 * kLine + 20}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CBubbleTip::Instance().ShowTips(RECT{0, 0, 800, 600}, row.text.c_str());
    EXPECT_EQ(WindowSize(Wnd()->GetHWND()).cx, row.window.cx);
    EXPECT_EQ(WindowSize(Wnd()->GetHWND()).cy, row.window.cy);
    EXPECT_EQ(Wnd()->GetPaintManager().FindControl(u"tips")->GetFixedWidth(), row.label_width);
  }
  // Closed again so that later tests do not inherit a window whose fonts were measured with the
  // fixed metrics.
  CBubbleTip::Instance().Close();
  ASSERT_TRUE(dialogstest::WaitFor([] { return Wnd() == nullptr; }));
}

TEST_F(BubbleTest, CentresOnAWindowTheScreenOrARectangle) {
  // The work area is 40 shorter than the monitor, so centring on the whole monitor would land 20
  // too low and fail.
  kittest::TestScreens screens({ScreenMonitor{RECT{0, 0, 1600, 900}, RECT{0, 0, 1600, 860}, true}});
  const HWND host = Host(RECT{200, 150, 701, 452});
  struct Row {
    const char* name;
    std::function<void()> show;
    RECT target;
  };
  const Row rows[] = {
      {"a window", [&] { CBubbleTip::Instance().ShowTips(host, u"居中"); }, RECT{200, 150, 701, 452}},
      {"the bubble's monitor", [] { CBubbleTip::Instance().ShowTips(HWND{}, u"居中"); }, RECT{0, 0, 1600, 860}},
      {"a rectangle", [] { CBubbleTip::Instance().ShowTips(RECT{-300, 20, -100, 121}, u"居中"); },
       RECT{-300, 20, -100, 121}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    row.show();
    Drain();
    const SIZE sz = WindowSize(Wnd()->GetHWND());
    const RECT rc = WindowRect(Wnd()->GetHWND());
    // With a bubble of 160 by 40 on the first target, 501 by 302, left is 200 + 341 / 2 = 370 and
    // top is 150 + 262 / 2 = 281; the integer division drops the half.
    EXPECT_EQ(rc.left, row.target.left + (row.target.right - row.target.left - sz.cx) / 2);
    EXPECT_EQ(rc.top, row.target.top + (row.target.bottom - row.target.top - sz.cy) / 2);
  }
  // Given a point, the bubble puts its top left corner there and does no centring.
  CBubbleTip::Instance().ShowTips(120, 80, u"在这里");
  Drain();
  EXPECT_EQ(WindowRect(Wnd()->GetHWND()).left, 120);
  EXPECT_EQ(WindowRect(Wnd()->GetHWND()).top, 80);
}

// The first show gives the bubble a known text. A refused show must leave that text alone as well
// as keep the bubble hidden.
TEST_F(BubbleTest, NothingOverAHiddenOrMinimisedWindow) {
  CBubbleTip::Instance().ShowTips(RECT{0, 0, 400, 300}, u"之前");
  ASSERT_TRUE(ShownSoon());
  CBubbleTip::Instance().HideTips();
  const HWND hidden = Host(RECT{10, 10, 300, 200}, false);
  const HWND minimised = Host(RECT{10, 10, 300, 200});
  m_hosts.back()->Minimize();
  ASSERT_TRUE(dialogstest::WaitFor([minimised] { return IsIconic(minimised) != FALSE; }));
  for (HWND h : {hidden, minimised}) {
    CBubbleTip::Instance().ShowTips(h, u"不该出现");
    Drain();
    EXPECT_FALSE(IsWindowVisible(Wnd()->GetHWND()));
    EXPECT_EQ(Text(), u"之前");
  }
}

TEST_F(BubbleTest, NeitherTakesTheFocusNorTheMouse) {
  const HWND host = Host(RECT{100, 100, 500, 400});
  m_hosts.back()->ShowWindow(true, true);
  CBubbleTip::Instance().ShowTips(host, u"提示");
  ASSERT_TRUE(ShownSoon());
  // Which window is active is the window manager's; the offscreen platform
  // activates whatever shows. What the bubble asks for is in its styles.
  const DWORD ex = Wnd()->GetExStyle();
  EXPECT_TRUE(ex & UI_WS_EX_TRANSPARENT);
  EXPECT_TRUE(ex & UI_WS_EX_NOACTIVATE);
  EXPECT_TRUE(ex & UI_WS_EX_TOPMOST);
  EXPECT_TRUE(ex & UI_WS_EX_TOOLWINDOW);
}

// Closing destroys the window, after which the singleton must give null rather than the old
// pointer; the next ShowTips makes a new window.
TEST_F(BubbleTest, AClosedWindowIsForgottenAndMadeAgain) {
  CBubbleTip::Instance().Create();
  const HWND first = Wnd()->GetHWND();
  CBubbleTip::Instance().Close();
  ASSERT_TRUE(dialogstest::WaitFor([first] { return !IsWindow(first); }));
  EXPECT_EQ(Wnd(), nullptr);
  CBubbleTip::Instance().ShowTips(RECT{0, 0, 400, 300}, u"又来了");
  ASSERT_NE(Wnd(), nullptr);
  EXPECT_NE(Wnd()->GetHWND(), first);
  EXPECT_TRUE(ShownSoon());
}

TEST_F(BubbleTest, OfflineNoticeShowsOnlyWithoutAConnection) {
  const HWND host = Host(RECT{100, 100, 600, 500});
  CIMDataMgr::Instance().m_bConnected = true;
  CCommonDlgMgr::Instance().OfflineNotice(host);
  Drain();
  EXPECT_TRUE(!Wnd() || !IsWindowVisible(Wnd()->GetHWND()));

  CIMDataMgr::Instance().m_bConnected = false;
  CCommonDlgMgr::Instance().OfflineNotice(host);
  Drain();
  ASSERT_TRUE(IsWindowVisible(Wnd()->GetHWND()));
  EXPECT_EQ(Text(), u"服务器连接已断开！");
  const RECT rc = WindowRect(Wnd()->GetHWND());
  const SIZE sz = WindowSize(Wnd()->GetHWND());
  // The host is 500 by 400 at (100, 100) and the notice is centred on it: a bubble 160 wide would
  // start at 270.
  EXPECT_EQ(rc.left, 100 + (500 - sz.cx) / 2);
  EXPECT_EQ(rc.top, 100 + (400 - sz.cy) / 2);
}

// The game centre's copy: the same sizing and fade over the kit's own base,
// its own show message and window class, and no click-through.
class GameCentreBubble : public CBubbleTipWndT<WindowImplBase> {
 public:
  static constexpr UINT kShowMsg = 0x855;
  GameCentreBubble() : CBubbleTipWndT<WindowImplBase>(kShowMsg) {}
  LPCTSTR GetWindowClassName() const override { return u"DialogsTestGameBubble"; }
  CDuiString GetSkinFolder() override { return CDuiString(CAppConfig::Instance().m_strSkinFolder); }
  CDuiString GetSkinFile() override { return CDuiString(u"xml\\BubbleTip.xml"); }
  void InitWindow() override { FindTipsLabel(); }
};

TEST_F(BubbleTest, BuildsOverThePlainWindowBase) {
  GameCentreBubble bubble;
  const HWND h = bubble.Create(nullptr, u"", UI_WS_POPUP, UI_WS_EX_TOPMOST | UI_WS_EX_TOOLWINDOW | UI_WS_EX_NOACTIVATE);
  ASSERT_NE(h, nullptr);
  bubble.ShowWindow(false, true);
  bubble.SetTips(u"游戏已是最新版本", 0);
  bubble.PostMessage(GameCentreBubble::kShowMsg);
  EXPECT_TRUE(dialogstest::WaitFor([h] { return IsWindowVisible(h) != FALSE; }));
  for (int i = 0; i < 4; ++i) bubble.SendMessage(WM_TIMER, 1, 0);
  EXPECT_EQ(bubble.GetPaintManager().GetTransparent(), 230);
  bubble.HideTips();
  EXPECT_FALSE(IsWindowVisible(h));
  EXPECT_TRUE(platform::LiveTimersForTesting(h).empty());
  // Must come before the bubble object on the stack goes, as the window still calls into it.
  DestroyWindow(h);
}

TEST_F(BubbleTest, Picture) {
  const HWND host = Host(RECT{100, 100, 520, 380});
  CBubbleTip::Instance().ShowTips(host, u"服务器连接已断开！");
  ASSERT_TRUE(ShownSoon());
  for (int i = 0; i < 4; ++i) Tick(1);
  ASSERT_EQ(Alpha(), 230);
  // The condition is never true, so this just handles messages for about 100 ms, which gives the
  // bubble time to paint.
  dialogstest::WaitFor([] { return false; }, 100);
  // The bubble at its full level over a window, as the screen would show it.
  const std::string bubblePng = dialogstest::ShotPath("bubble_alone.png");
  ASSERT_TRUE(SaveWindowToPng(Wnd()->GetHWND(), platform::Utf8ToWide(bubblePng).c_str()));
  // The canvas has the host's size, 520 - 100 by 380 - 100, and the bubble's screen place is moved
  // by the host's corner of 100 before it is drawn.
  QImage canvas(420, 280, QImage::Format_ARGB32);
  canvas.fill(QColor(0xF4, 0xF6, 0xF9));
  QPainter p(&canvas);
  p.setPen(QColor(0xB8, 0xC4, 0xD0));
  p.drawRect(0, 0, 419, 279);
  p.setPen(QColor(0x33, 0x33, 0x33));
  p.drawText(QRect(16, 12, 380, 24), QString::fromUtf16(u"个人信息设置"));
  const RECT rc = WindowRect(Wnd()->GetHWND());
  // 230 / 255 is about 0.9, so the window behind shows through a little.
  p.setOpacity(Alpha() / 255.0);
  p.drawImage(rc.left - 100, rc.top - 100, QImage(QString::fromStdString(bubblePng)));
  // The painter must have finished with the image before it is saved.
  p.end();
  EXPECT_TRUE(canvas.save(QString::fromStdString(dialogstest::ShotPath("bubble_over_window.png"))));
}

}  // namespace
