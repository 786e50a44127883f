#include "dialogs/CommonDlgMgr.h"

#include <QCursor>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

#include "TestSupport.h"
#include "platform/Window.h"
#include "runtime/CommonUtils.h"
#include "uikit/WinUser.h"
#include "uikit/WindowWnd.h"

using namespace DuiLib;

// Found by argument lookup: POINT lives in the global namespace.
static bool operator==(POINT a, POINT b) { return a.x == b.x && a.y == b.y; }
// gtest finds this overload by argument lookup too and uses it to print the points of a failed
// comparison as coordinates.
static void PrintTo(POINT p, std::ostream* os) { *os << "(" << p.x << ", " << p.y << ")"; }

namespace {

// Monitors and a cursor of the test's choosing.
class TestScreen : public IDlgScreen {
 public:
  // The window argument is ignored: whichever window the manager asks about gets the rectangle the
  // test has set.
  RECT WorkAreaOf(HWND) override { return work; }
  RECT MonitorRectOf(HWND) override { return monitor; }
  POINT CursorPos() override { return cursor; }

  // Work area and monitor are separate fields because the cascade tests vary the first and the
  // cursor tests the second.
  RECT work{0, 0, 1000, 800};
  RECT monitor{0, 0, 1000, 800};
  POINT cursor{0, 0};
};

class PlainWindow : public CWindowWnd {
 public:
  LPCTSTR GetWindowClassName() const override { return u"DialogsTestPlain"; }
};

class DlgMgrTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mgr.TablesForTesting() = CCommonDlgMgr::Tables{};
    // The screen in use is kept so that TearDown can put it back. The fake one is a fixture
    // member, and the singleton would hold a dangling pointer if it stayed installed.
    m_previous = mgr.SetScreenForTesting(&screen);
  }
  void TearDown() override {
    mgr.SetScreenForTesting(m_previous);
    mgr.TablesForTesting() = CCommonDlgMgr::Tables{};
    for (auto& w : m_windows) {
      // Some tests destroy windows themselves, hence the check.
      if (IsWindow(w->GetHWND())) DestroyWindow(w->GetHWND());
    }
  }
  // Creates a window at 0,0 with the given size. The fixture owns the object and the caller gets
  // the handle, which stays valid until the test or TearDown destroys it.
  HWND Window(int cx, int cy) {
    m_windows.push_back(std::make_unique<PlainWindow>());
    return m_windows.back()->Create(nullptr, u"w", UI_WS_POPUP, 0, 0, 0, cx, cy);
  }
  static POINT TopLeft(HWND h) {
    RECT r{};
    GetWindowRect(h, &r);
    return POINT{r.left, r.top};
  }
  static SIZE Size(HWND h) {
    RECT r{};
    GetWindowRect(h, &r);
    return SIZE{r.right - r.left, r.bottom - r.top};
  }

  CCommonDlgMgr& mgr = CCommonDlgMgr::Instance();
  TestScreen screen;

 private:
  IDlgScreen* m_previous = nullptr;
  // Held by pointer so that the window objects keep their addresses while the vector grows.
  std::vector<std::unique_ptr<PlainWindow>> m_windows;
};

TEST_F(DlgMgrTest, CascadePlacesEachWindowFromTheLastOne) {
  struct Row {
    const char* name;
    RECT work;
    SIZE size;
    POINT expected;
  };
  // Free room times 30 % across and 15 % down, from the work area's own edges.
  const Row rows[] = {
      {"first", {0, 0, 1000, 800}, {400, 300}, {180, 75}},
      {"work area off 0,0", {1920, 100, 3840, 1180}, {600, 400}, {1920 + 396, 100 + 102}},
      {"larger than the work area", {0, 0, 300, 200}, {400, 300}, {0, 0}},
      {"larger, off 0,0", {-1280, 0, 0, 1024}, {1500, 300}, {-1280, 108}},
  };
  for (const Row& row : rows) {
    // Without this reset, a row would be placed relative to the previous row's window instead of
    // counting as the first.
    mgr.TablesForTesting().hLastWnd = nullptr;
    // For the second row the free room is 1920 - 600 = 1320 by 1080 - 400 = 680, giving offsets of
    // 396 and 102. In the last row the width has no free room, so the left edge is used, while 724
    // * 0.15 = 108.6 is cut to 108.
    screen.work = row.work;
    HWND h = Window(row.size.cx, row.size.cy);
    mgr.AdjustWinPos(h);
    EXPECT_EQ(TopLeft(h), row.expected) << row.name;
    EXPECT_EQ(Size(h).cx, row.size.cx) << row.name;
    EXPECT_EQ(mgr.TablesForTesting().hLastWnd, h) << row.name;
  }
}

TEST_F(DlgMgrTest, CascadeStepsThirtyPixelsWhileTheWindowFits) {
  screen.work = RECT{0, 0, 1000, 800};
  HWND first = Window(400, 300);
  mgr.AdjustWinPos(first);
  ASSERT_EQ(TopLeft(first), (POINT{180, 75}));

  HWND second = Window(400, 300);
  mgr.AdjustWinPos(second);
  EXPECT_EQ(TopLeft(second), (POINT{210, 105}));

  // Does not fit below the last one: back to the first place.
  HWND tall = Window(400, 680);
  // A step from 210,105 would put the top at 135, and 135 + 680 = 815 passes the work area's
  // bottom at 800. The first-place formula then gives 120 * 0.15 = 18 for the top.
  mgr.AdjustWinPos(tall);
  EXPECT_EQ(TopLeft(tall), (POINT{180, 18}));

  // The last one closed and forgotten: the next starts over.
  mgr.RemoveLastWnd(second);
  EXPECT_EQ(mgr.TablesForTesting().hLastWnd, tall) << "only the last window's own handle clears it";
  DestroyWindow(tall);
  mgr.RemoveLastWnd(tall);
  HWND next = Window(400, 300);
  mgr.AdjustWinPos(next);
  EXPECT_EQ(TopLeft(next), (POINT{180, 75}));

  // A last window that is gone without being forgotten counts as none.
  DestroyWindow(next);
  // The table still holds the destroyed handle here, so the manager has to find out for itself
  // that the window is gone; a step from it would have given 210,105.
  HWND after = Window(400, 300);
  mgr.AdjustWinPos(after);
  EXPECT_EQ(TopLeft(after), (POINT{180, 75}));
}

TEST_F(DlgMgrTest, CascadeIgnoresWhatIsNotAWindow) {
  // A non-null value that belongs to no window must be turned down like null. If it were
  // remembered, the next cascade would start from it.
  mgr.AdjustWinPos(reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x7ffff00)));
  mgr.AdjustWinPos(nullptr);
  EXPECT_EQ(mgr.TablesForTesting().hLastWnd, nullptr);
}

TEST_F(DlgMgrTest, CursorPlacementKeepsTheWindowTenPixelsInsideTheMonitor) {
  struct Row {
    const char* name;
    RECT monitor;
    POINT cursor;
    POINT expected;
  };
  // A position is pulled back so that the window ends ten pixels before the right and bottom
  // edges: with the cursor at 995, 1000 - 300 - 10 = 690. On the other side, a cursor at 1900 left
  // of a monitor starting at 1920 gives 1930.
  const Row rows[] = {
      {"fits", {0, 0, 1000, 800}, {100, 200}, {100, 200}},
      {"5 px from the right edge", {0, 0, 1000, 800}, {995, 200}, {1000 - 300 - 10, 200}},
      {"near the bottom", {0, 0, 1000, 800}, {100, 790}, {100, 800 - 200 - 10}},
      {"left of the monitor", {1920, 50, 3840, 1130}, {1900, 40}, {1930, 60}},
      {"bottom right, off 0,0", {1920, 50, 3840, 1130}, {3839, 1129}, {3840 - 310, 1130 - 210}},
  };
  for (const Row& row : rows) {
    screen.monitor = row.monitor;
    screen.cursor = row.cursor;
    HWND h = Window(300, 200);
    mgr.AdjustWinowsPos(h);
    EXPECT_EQ(TopLeft(h), row.expected) << row.name;
    EXPECT_EQ(Size(h).cy, 200) << row.name;
  }
}

TEST_F(DlgMgrTest, TheRealScreenGivesTheMonitorWorkAreaAndTheCursor) {
  // Null takes the fake screen out, so the manager asks the platform. TearDown still restores the
  // screen saved in SetUp.
  mgr.SetScreenForTesting(nullptr);
  HWND h = Window(200, 100);
  MONITORINFO info{};
  info.cbSize = sizeof(info);
  ASSERT_TRUE(GetMonitorInfoW(MonitorFromWindow(h, MONITOR_DEFAULTTOPRIMARY), &info));
  const RECT work = info.rcWork;
  // SetUp left no last window, so the first-place formula applies, here with the real work area.
  mgr.AdjustWinPos(h);
  EXPECT_EQ(TopLeft(h), (POINT{work.left + static_cast<int>((work.right - work.left - 200) * 0.3),
                               work.top + static_cast<int>((work.bottom - work.top - 100) * 0.15)}));

  // The point lies more than ten pixels inside the work area's corner, so the margin does not
  // shift the window and its corner must match the cursor. The cursor is read back rather than
  // assumed to be where it was put.
  QCursor::setPos(work.left + 40, work.top + 30);
  POINT cursor{};
  GetCursorPos(&cursor);
  mgr.AdjustWinowsPos(h);
  EXPECT_EQ(TopLeft(h), cursor);
}

TEST_F(DlgMgrTest, ForgettingClearsOnlyTheWindowsOwnEntry) {
  // The manager never touches the windows it lists: addresses stand in.
  auto fake = [](std::uintptr_t n) { return reinterpret_cast<void*>(n); };
  CCommonDlgMgr::Tables& t = mgr.TablesForTesting();
  t.pSelfInfoDlg = static_cast<CSelfInfoDlg*>(fake(0x10));
  t.pChooseUserHeadDlg = static_cast<CChooseUserHeadDlg*>(fake(0x20));
  t.pCreateGroupDlg = static_cast<CCreateGroupDlg*>(fake(0x30));
  t.pAlterSurfaceDlg = static_cast<CAlterSurfaceDlg*>(fake(0x40));
  t.pAudioConfigDlg = static_cast<CAudioConfigDlg*>(fake(0x50));
  t.pFirstLoginTipDlg = static_cast<CFirstLoginTipDlg*>(fake(0x60));
  t.userInfoDlgs = {{7, static_cast<CUserInfoDlg*>(fake(0x70))}, {8, static_cast<CUserInfoDlg*>(fake(0x71))}};
  t.groupInfoDlgs = {{7, static_cast<CGroupInfoDlg*>(fake(0x80))}};
  t.facGroupDlgs = {{7, static_cast<CFacGroupInfoDlg*>(fake(0x90))}};
  // The two keys hold the same numbers in opposite order, so a removal that mixed up group and
  // user would erase the wrong entry.
  t.groupCardDlgs = {{CommonUtils::MakeBigInt(5, 7), static_cast<CGroupCardDlg*>(fake(0xa0))},
                     {CommonUtils::MakeBigInt(7, 5), static_cast<CGroupCardDlg*>(fake(0xa1))}};
  t.liveDlgs = {{1, static_cast<CMivoraLiveDlg*>(fake(0xb0))}, {2, static_cast<CMivoraLiveDlg*>(fake(0xb1))}};
  auto* browser = static_cast<CIMBrowser*>(fake(0xc0));
  // One browser is listed under two addresses, A and C, to show that a single removal takes out
  // one entry and leaves the other.
  t.webDlgs = {{u"A", browser}, {u"B", static_cast<CIMBrowser*>(fake(0xc1))}, {u"C", browser}};
  t.pIMImageHelper = static_cast<CIMImageHelper*>(fake(0xd0));
  // The image viewer is forgotten by handle, not by pointer, so the handle is stored beside it.
  t.hIMImageHelper = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x1234));

  mgr.RemoveSelfInfoDlg();
  mgr.RemoveChooseUserHeadDlg();
  mgr.RemoveCreateGroupDlg();
  EXPECT_EQ(t.pSelfInfoDlg, nullptr);
  EXPECT_EQ(t.pChooseUserHeadDlg, nullptr);
  EXPECT_EQ(t.pCreateGroupDlg, nullptr);
  // Entries not yet removed must survive their neighbours' removal.
  EXPECT_NE(t.pAlterSurfaceDlg, nullptr);
  mgr.RemoveAlterSurfaceDlg();
  mgr.RemoveAudioConfigDlg();
  mgr.RemoveFirstLoginDlg();
  EXPECT_EQ(t.pAlterSurfaceDlg, nullptr);
  EXPECT_EQ(t.pAudioConfigDlg, nullptr);
  EXPECT_EQ(t.pFirstLoginTipDlg, nullptr);

  mgr.RemoveUserInfoDlg(7);
  mgr.RemoveUserInfoDlg(9);  // absent: nothing
  EXPECT_EQ(t.userInfoDlgs.size(), 1u);
  EXPECT_EQ(t.userInfoDlgs.count(8), 1u);
  mgr.RemoveGroupInfoDlg(7);
  mgr.RemoveFacGroupInfoDlg(7);
  EXPECT_TRUE(t.groupInfoDlgs.empty());
  EXPECT_TRUE(t.facGroupDlgs.empty());
  mgr.RemoveGroupCardDlg(5, 7);
  ASSERT_EQ(t.groupCardDlgs.size(), 1u);
  EXPECT_EQ(t.groupCardDlgs.begin()->first, CommonUtils::MakeBigInt(7, 5)) << "group and user are not swapped";
  mgr.RemoveMivoraLiveDlg(2);
  EXPECT_EQ(t.liveDlgs.count(1), 1u);
  EXPECT_EQ(t.liveDlgs.count(2), 0u);

  mgr.RemoveWebDlg(browser);
  ASSERT_EQ(t.webDlgs.size(), 2u) << "only the first entry of that window";
  EXPECT_EQ(t.webDlgs.count(u"A"), 0u);
  EXPECT_EQ(t.webDlgs.count(u"C"), 1u);

  mgr.RemoveIMImageHelperDlg(reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x999)));
  EXPECT_NE(t.pIMImageHelper, nullptr) << "another viewer's handle";
  mgr.RemoveIMImageHelperDlg(reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x1234)));
  EXPECT_EQ(t.pIMImageHelper, nullptr);
}

}  // namespace
