/*
 * Exercises the window helpers against real kit windows under a running QApplication. The fixture
 * creates an owner and a popup of known sizes for each test, and the tests compare the helpers'
 * rectangles, styles and window states with those numbers. Changes that arrive through the event
 * loop are waited for with WaitFor, and tray positions are tested with a backend that reports a
 * chosen icon rectangle.
 */
#include <QApplication>
#include <gtest/gtest.h>

#include <QElapsedTimer>

#include "uikit/Imm.h"
#include "uikit/ShellTray.h"
#include "uikit/WinUser.h"
#include "uikit/WindowWnd.h"
#include "utilon/WindowUtils.h"

namespace {

class PlainWindow : public DuiLib::CWindowWnd {
 public:
  LPCTSTR GetWindowClassName() const override { return u"UtilonPlain"; }
};

// Tests the condition first and then runs pending events between tries, because window states
// change only while events are handled. It gives up after 5 seconds, so a state that never comes
// fails the test instead of hanging it.
bool WaitFor(const std::function<bool()>& cond) {
  QElapsedTimer t;
  t.start();
  while (!cond()) {
    if (t.elapsed() > 5000) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

class UtilonWindowUtilsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // QApplication keeps references to argc and argv, so they must live as long as it does. The
    // application is not deleted here; a later suite finds it through instance().
    static int argc = 1;
    static char name[] = "utilon_tests";
    static char* argv[] = {name, nullptr};
    if (!QApplication::instance()) new QApplication(argc, argv);
  }
  void SetUp() override {
    m_owner.Create(nullptr, u"owner", WS_POPUP, 0, 100, 80, 400, 300);
    // Passing the owner's handle makes this an owned popup, which the owner and tray tests rely
    // on. Its 200 x 120 size is built into the expected rectangles.
    m_popup.Create(m_owner.GetHWND(), u"popup", WS_POPUP, 0, 10, 20, 200, 120);
  }
  void TearDown() override {
    // The popup goes before its owner, since under Win32 rules destroying an owner also destroys
    // the windows it owns.
    DestroyWindow(m_popup.GetHWND());
    DestroyWindow(m_owner.GetHWND());
  }
  PlainWindow m_owner;
  PlainWindow m_popup;
};

TEST_F(UtilonWindowUtilsTest, RectanglesOfWindowOwnerMonitorAndTray) {
  const RECT owner = WindowUtils::GetOwnerRect(m_popup.GetHWND());
  EXPECT_EQ(owner.left, 100);
  EXPECT_EQ(owner.top, 80);
  EXPECT_EQ(owner.right - owner.left, 400);
  const RECT popup = WindowUtils::GetWindowRect(m_popup.GetHWND());
  EXPECT_EQ(popup.right - popup.left, 200);
  EXPECT_EQ(popup.bottom - popup.top, 120);

  RECT work{};
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
  const RECT monitor = WindowUtils::GetMonitorRect(m_popup.GetHWND());
  EXPECT_EQ(monitor.right - monitor.left, work.right - work.left);
  // Without an owner the helper falls back to the monitor, so the height must equal the monitor's.
  const RECT ownerless = WindowUtils::GetOwnerRect(m_owner.GetHWND());
  EXPECT_EQ(ownerless.bottom - ownerless.top, monitor.bottom - monitor.top);

  // The tray's place is unknown here: the bottom-right corner of the work area.
  const RECT tray = WindowUtils::GetWindowTrayRect(m_popup.GetHWND());
  EXPECT_EQ(tray.right, work.right);
  EXPECT_EQ(tray.bottom, work.bottom);
  EXPECT_EQ(tray.right - tray.left, 200);
  EXPECT_EQ(tray.bottom - tray.top, 120);

  const RECT none = WindowUtils::GetWindowRect(nullptr);
  EXPECT_EQ(none.right - none.left, 0);
}

// A notification area that says where the icon is.
class PlacedTray : public DuiLib::ITrayBackend {
 public:
  bool IsAvailable() override { return true; }
  bool Show(UINT_PTR, const std::vector<DWORD>&, int, int, const DuiLib::CDuiString&) override { return true; }
  void Hide(UINT_PTR) override {}
  bool Balloon(UINT_PTR, const DuiLib::CDuiString&, const DuiLib::CDuiString&, DWORD, UINT) override { return true; }
  RECT IconRect(UINT_PTR) override { return icon; }
  RECT icon{};
};

TEST_F(UtilonWindowUtilsTest, TrayPopupsSitBesideTheIconInsideTheWorkArea) {
  RECT work{};
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
  PlacedTray tray;
  // The backend is a local object behind a global setting, so the previous one is put back before
  // the test ends.
  DuiLib::ITrayBackend* previous = DuiLib::SetTrayBackend(&tray);
  DuiLib::NOTIFYICONDATAW data;
  data.hWnd = m_owner.GetHWND();
  data.uID = 1;
  data.uFlags = DuiLib::NIF_TIP;
  ASSERT_TRUE(DuiLib::Shell_NotifyIconW(DuiLib::NIM_ADD, &data));
  struct Case {
    RECT icon;
    RECT expected;  // for the 200 x 120 popup
  };
  const LONG w = work.right, h = work.bottom;
  // In the first case the icon's centre is w - 288, so a popup 200 wide spans w - 388 to w - 188.
  // In the second the centre is w - 12, which would reach w + 88; the popup is shifted left to end
  // at w.
  const Case cases[] = {
      // Bottom panel: above the icon, centred on it.
      {{w - 300, h - 24, w - 276, h}, {w - 388, h - 24 - 120, w - 188, h - 24}},
      // Icon at the right edge: kept inside the work area.
      {{w - 24, h - 24, w, h}, {w - 200, h - 24 - 120, w, h - 24}},
      // Top panel: below the icon.
      {{400, work.top, 424, work.top + 24}, {312, work.top + 24, 512, work.top + 144}},
  };
  for (const Case& c : cases) {
    tray.icon = c.icon;
    const RECT r = WindowUtils::GetWindowTrayRect(m_popup.GetHWND());
    EXPECT_EQ(r.left, c.expected.left);
    EXPECT_EQ(r.top, c.expected.top);
    EXPECT_EQ(r.right, c.expected.right);
    EXPECT_EQ(r.bottom, c.expected.bottom);
  }
  DuiLib::Shell_NotifyIconW(DuiLib::NIM_DELETE, &data);
  DuiLib::SetTrayBackend(previous);
}

TEST_F(UtilonWindowUtilsTest, StyleChangesAndBringingToTheFront) {
  HWND popup = m_popup.GetHWND();
  // The second argument holds the style bits to remove, the third those to add. The result is true
  // only if the style changed, so the same call repeated below returns false.
  EXPECT_TRUE(WindowUtils::ModifyWndStyle(popup, 0, WS_THICKFRAME, 0));
  EXPECT_NE(GetWindowLongW(popup, GWL_STYLE) & WS_THICKFRAME, 0);
  EXPECT_FALSE(WindowUtils::ModifyWndStyle(popup, 0, WS_THICKFRAME, 0)) << "nothing to change";
  EXPECT_TRUE(WindowUtils::ModifyWndStyle(popup, WS_THICKFRAME, 0, SWP_FRAMECHANGED));
  EXPECT_EQ(GetWindowLongW(popup, GWL_STYLE) & WS_THICKFRAME, 0);
  EXPECT_FALSE(WindowUtils::ModifyWndStyle(nullptr, 0, WS_THICKFRAME, 0));

  ShowWindow(m_owner.GetHWND(), SW_SHOW);
  ShowWindow(m_owner.GetHWND(), SW_MINIMIZE);
  // Waits for the minimised state, so that the next call really has a window to restore.
  ASSERT_TRUE(WaitFor([&] { return IsIconic(m_owner.GetHWND()) != FALSE; }));
  WindowUtils::SetForegroundWindowEx(m_owner.GetHWND(), false);
  EXPECT_TRUE(WaitFor([&] { return !IsIconic(m_owner.GetHWND()) && IsWindowVisible(m_owner.GetHWND()); }));
  EXPECT_TRUE(WaitFor([&] { return WindowUtils::GetForegroundWindow(true) == m_owner.GetHWND(); }));
  EXPECT_FALSE(WindowUtils::SetForegroundWindowEx(nullptr, false));
  // The popup must have an input context beforehand, or the null seen after DisableIME would prove
  // nothing.
  ASSERT_NE(ImmGetContext(popup), nullptr);
  WindowUtils::DisableIME(popup);
  EXPECT_EQ(ImmGetContext(popup), nullptr);
  WindowUtils::DisableIME(nullptr);
}

}  // namespace
