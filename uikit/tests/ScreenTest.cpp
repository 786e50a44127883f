// The window calls on screens read the kit's screen source: two test
// monitors side by side, the primary one with its task bar at the top and
// the left, so no work area starts at 0,0.
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "uikit/MenuWnd.h"
#include "uikit/ScreenCapture.h"
#include "uikit/WinUser.h"
#include "uikit/WindowImplBase.h"

using namespace DuiLib;

namespace {

// The primary monitor has its corner at 0,0, so the one to its left has negative x. Right and
// bottom are exclusive: x = -1 is the last column here and x = 0 belongs to the primary.
const RECT kLeftMonitor{-1280, 0, 0, 1024};
const RECT kLeftWork{-1280, 0, 0, 984};
const RECT kPrimary{0, 0, 1920, 1080};
// The bars take 60 px at the left and 40 at the top, which leaves 1860 by 1040.
const RECT kPrimaryWork{60, 40, 1920, 1080};

// The primary monitor comes second, so code that just took the first entry would fail these tests.
std::vector<ScreenMonitor> TwoMonitors() { return {{kLeftMonitor, kLeftWork, false}, {kPrimary, kPrimaryWork, true}}; }

bool Same(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

RECT WorkOf(HMONITOR m) {
  // The size field has to be set before the call. On failure the result is an all-zero rectangle,
  // which equals neither work area.
  MONITORINFO mi{sizeof(MONITORINFO), {}, {}, 0};
  return GetMonitorInfoW(m, &mi) ? mi.rcWork : RECT{0, 0, 0, 0};
}

class Popup : public WindowImplBase {
 public:
  LPCTSTR GetWindowClassName() const override { return u"ScreenTestPopup"; }
  CDuiString GetSkinFolder() override { return CDuiString(kittest::SkinFolder()); }
  CDuiString GetSkinFile() override { return u"xml/LayoutSample.xml"; }
};

TEST(ScreenTest, PointsFindTheirMonitorOrTheOneTheFlagsName) {
  kittest::TestScreens screens(TwoMonitors());
  // The lookup goes by the whole monitor, not its work area: 0,0 is under the task bar and still
  // finds the primary. 1920 is one past the right edge. -600,1050 is below the left monitor, which
  // ends at 1024, yet far closer to it than to the primary, 600 px away.
  struct Case {
    POINT pt;
    DWORD flags;
    const RECT* work;  // null: no monitor
  } cases[] = {
      {{-10, 500}, MONITOR_DEFAULTTONULL, &kLeftWork},       {{0, 0}, MONITOR_DEFAULTTONULL, &kPrimaryWork},
      {{1919, 1079}, MONITOR_DEFAULTTONULL, &kPrimaryWork},  {{1920, 10}, MONITOR_DEFAULTTONULL, nullptr},
      {{-600, 1050}, MONITOR_DEFAULTTONULL, nullptr},        {{-600, 1050}, MONITOR_DEFAULTTONEAREST, &kLeftWork},
      {{-600, 1050}, MONITOR_DEFAULTTOPRIMARY, &kPrimaryWork}, {{5000, -40}, MONITOR_DEFAULTTONEAREST, &kPrimaryWork},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.pt.x << "," << c.pt.y << " flags " << c.flags);
    HMONITOR m = MonitorFromPoint(c.pt, c.flags);
    // Both null or both set: a monitor is found exactly when the case expects one.
    EXPECT_EQ(m == nullptr, c.work == nullptr);
    if (c.work) {
      EXPECT_TRUE(Same(WorkOf(m), *c.work));
    }
  }
  MONITORINFO mi{sizeof(MONITORINFO), {}, {}, 0};
  // A handle that belongs to neither monitor must be refused, and so must null.
  EXPECT_FALSE(GetMonitorInfoW(reinterpret_cast<HMONITOR>(static_cast<ULONG_PTR>(3)), &mi));
  EXPECT_FALSE(GetMonitorInfoW(nullptr, &mi));
}

TEST(ScreenTest, MetricsWorkAreaAndCursorComeFromTheSource) {
  kittest::TestScreens screens(TwoMonitors(), POINT{-100, 200});
  RECT work{};
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
  // The primary monitor's work area, although the cursor is on the left one.
  EXPECT_TRUE(Same(work, kPrimaryWork));
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1920);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 1080);
  // The full-screen metrics measure the work area: 1920 - 60 = 1860 and 1080 - 40 = 1040.
  EXPECT_EQ(GetSystemMetrics(SM_CXFULLSCREEN), 1860);
  EXPECT_EQ(GetSystemMetrics(SM_CYFULLSCREEN), 1040);
  EXPECT_EQ(GetSystemMetrics(SM_CMONITORS), 2);
  POINT pt{};
  ASSERT_TRUE(GetCursorPos(&pt));
  EXPECT_EQ(pt.x, -100);
  EXPECT_EQ(pt.y, 200);
  // The capture reads the monitor under the cursor.
  EXPECT_TRUE(Same(GetCurrScreenRect(), kLeftMonitor));
  // The next call must give the other monitor, so the rectangle cannot be remembered from the
  // first one.
  screens.SetCursor(POINT{300, 300});
  EXPECT_TRUE(Same(GetCurrScreenRect(), kPrimary));
}

TEST(ScreenTest, WindowsGoToTheMonitorTheyOverlapMostAndCentreInItsWorkArea) {
  kittest::TestScreens screens(TwoMonitors());
  Popup wnd;
  HWND h = wnd.Create(nullptr, u"placed", UI_WS_POPUP, 0);
  ASSERT_NE(h, nullptr);
  // 100 px on the left monitor, 200 on the primary one.
  ASSERT_TRUE(SetWindowPos(h, nullptr, -100, 100, 300, 200, SWP_NOZORDER | SWP_NOACTIVATE));
  EXPECT_TRUE(Same(WorkOf(MonitorFromWindow(h, MONITOR_DEFAULTTONULL)), kPrimaryWork));
  // Spans -250..50: 250 px on the left monitor against 50 on the primary, so the answer changes.
  ASSERT_TRUE(SetWindowPos(h, nullptr, -250, 100, 300, 200, SWP_NOZORDER | SWP_NOACTIVATE));
  EXPECT_TRUE(Same(WorkOf(MonitorFromWindow(h, MONITOR_DEFAULTTONULL)), kLeftWork));
  // Starts at 3000, past the right edge of both monitors: no overlap gives null, and the nearest
  // is the primary.
  ASSERT_TRUE(SetWindowPos(h, nullptr, 3000, 100, 300, 200, SWP_NOZORDER | SWP_NOACTIVATE));
  EXPECT_EQ(MonitorFromWindow(h, MONITOR_DEFAULTTONULL), nullptr);
  EXPECT_TRUE(Same(WorkOf(MonitorFromWindow(h, MONITOR_DEFAULTTONEAREST)), kPrimaryWork));

  // Wholly on the primary again, so that is the monitor CenterWindow works with.
  ASSERT_TRUE(SetWindowPos(h, nullptr, 100, 100, 300, 200, SWP_NOZORDER | SWP_NOACTIVATE));
  wnd.CenterWindow();
  RECT r{};
  ASSERT_TRUE(GetWindowRect(h, &r));
  // 60 + 780 = 840 and 40 + 420 = 460. Centring in the whole monitor would give 810 and 440
  // instead.
  EXPECT_EQ(r.left, 60 + (1860 - 300) / 2);
  EXPECT_EQ(r.top, 40 + (1040 - 200) / 2);
  wnd.SendMessage(WM_CLOSE);
}

TEST(ScreenTest, AMenuNearTheWorkAreasEdgeOpensTowardsItsInside) {
  kittest::TestScreens screens(TwoMonitors());
  Popup owner;
  owner.Create(nullptr, u"owner", UI_WS_POPUP, 0);
  // Made with new and not deleted by this test. The pointer is not used after CloseAll, only the
  // handle kept in h.
  auto* menu = new CMenuWnd(owner.GetHWND());
  menu->Init(nullptr, CDuiString(kittest::SkinFolder()), u"xml\\MenuCommon.xml", WM_USER + 1);
  menu->AddMenuItem(1, u"one");
  menu->AddMenuItem(2, u"two");
  const HWND h = menu->GetHWND();
  // At the bottom right of the primary work area: it opens up and to the left.
  menu->ShowMenu(POINT{1910, 1075});
  RECT r{};
  ASSERT_TRUE(GetWindowRect(h, &r));
  // The point is 10 px from the right edge and 5 px from the bottom one, too little for the menu,
  // so its bottom right corner lands on the point.
  EXPECT_EQ(r.right, 1910);
  EXPECT_EQ(r.bottom, 1075);
  menu->CloseAll();
  // Waits until the handle no longer leads to a window object, so the menu is gone before its
  // owner is closed.
  kittest::WaitFor([&] { return !CWindowWnd::FromHandle(h); });
  owner.SendMessage(WM_CLOSE);
}

}  // namespace
