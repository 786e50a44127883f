#include <QApplication>
#include <gtest/gtest.h>

#include <QElapsedTimer>

#include "uikit/WinUser.h"
#include "uikit/WindowWnd.h"
#include "utilon/WindowUtils.h"

namespace {

class PlainWindow : public DuiLib::CWindowWnd {
 public:
  LPCTSTR GetWindowClassName() const override { return u"UtilonPlain"; }
};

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
    static int argc = 1;
    static char name[] = "utilon_tests";
    static char* argv[] = {name, nullptr};
    if (!QApplication::instance()) new QApplication(argc, argv);
  }
  void SetUp() override {
    m_owner.Create(nullptr, u"owner", WS_POPUP, 0, 100, 80, 400, 300);
    m_popup.Create(m_owner.GetHWND(), u"popup", WS_POPUP, 0, 10, 20, 200, 120);
  }
  void TearDown() override {
    DestroyWindow(m_popup.GetHWND());
    DestroyWindow(m_owner.GetHWND());
  }
  PlainWindow m_owner;
  PlainWindow m_popup;
};

TEST_F(UtilonWindowUtilsTest, RectanglesOfWindowOwnerMonitorAndTray) {
  const RECT popup = WindowUtils::GetWindowRect(m_popup.GetHWND());
  EXPECT_EQ(popup.right - popup.left, 200);
  EXPECT_EQ(popup.bottom - popup.top, 120);

  RECT work{};
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
  const RECT monitor = WindowUtils::GetMonitorRect(m_popup.GetHWND());
  EXPECT_EQ(monitor.right - monitor.left, work.right - work.left);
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

TEST_F(UtilonWindowUtilsTest, StyleChangesAndBringingToTheFront) {
  HWND popup = m_popup.GetHWND();
  EXPECT_TRUE(WindowUtils::ModifyWndStyle(popup, 0, WS_THICKFRAME, 0));
  EXPECT_NE(GetWindowLongW(popup, GWL_STYLE) & WS_THICKFRAME, 0);
  EXPECT_FALSE(WindowUtils::ModifyWndStyle(popup, 0, WS_THICKFRAME, 0)) << "nothing to change";
  EXPECT_TRUE(WindowUtils::ModifyWndStyle(popup, WS_THICKFRAME, 0, SWP_FRAMECHANGED));
  EXPECT_EQ(GetWindowLongW(popup, GWL_STYLE) & WS_THICKFRAME, 0);
  EXPECT_FALSE(WindowUtils::ModifyWndStyle(nullptr, 0, WS_THICKFRAME, 0));

  ShowWindow(m_owner.GetHWND(), SW_SHOW);
  ShowWindow(m_owner.GetHWND(), SW_MINIMIZE);
  ASSERT_TRUE(WaitFor([&] { return IsIconic(m_owner.GetHWND()) != FALSE; }));
  WindowUtils::SetForegroundWindowEx(m_owner.GetHWND(), false);
  EXPECT_TRUE(WaitFor([&] { return !IsIconic(m_owner.GetHWND()) && IsWindowVisible(m_owner.GetHWND()); }));
  EXPECT_TRUE(WaitFor([&] { return WindowUtils::GetForegroundWindow(true) == m_owner.GetHWND(); }));
  EXPECT_FALSE(WindowUtils::SetForegroundWindowEx(nullptr, false));
  WindowUtils::DisableIME(popup);  // no input method here: must simply not fail
}

}  // namespace
