/*
 * Runs kit windows through creation, input, messages, timers, modal loops, geometry and their end,
 * using real Qt widgets underneath. Sent messages are handled before the call returns, while
 * posted ones, timers and late closes need a running loop, which WaitFor provides. Many tests use
 * a SampleWindow that writes what happens to it into a log owned by the test. That window deletes
 * itself in its final message, so after "final" only the log and the bare handle value may be
 * used. Other window classes here live on the stack and leave deletion to their scope.
 */
#include <QFontMetrics>
#include <QTest>
#include <cstring>
#include <functional>
#include <new>
#include <thread>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "WinMsg.h"
#include "WindowHost.h"
#include "uikit/ButtonUI.h"
#include "uikit/WindowImplBase.h"
#include "uikit/WindowShot.h"
#include "uikit/WinUser.h"

using namespace DuiLib;
using kittest::W;

namespace {

// Must be created with new, because OnFinalMessage deletes it. The log belongs to the test and has
// to outlive the window, which writes to it until its very end.
class SampleWindow : public WindowImplBase {
 public:
  explicit SampleWindow(std::vector<std::string>* log) : m_log(log) {}
  LPCTSTR GetWindowClassName() const override { return u"zevorovere"; }
  CDuiString GetSkinFolder() override { return CDuiString(kittest::SkinFolder()); }
  CDuiString GetSkinFile() override { return u"xml\\LayoutSample.xml"; }
  void InitWindow() override {
    m_log->push_back("init");
    // The layout is already built when InitWindow runs, so its controls can be found. OnClick
    // later compares the sender with this pointer.
    m_close = static_cast<CButtonUI*>(m_PaintManager.FindControl(u"btn_close"));
  }
  void OnClick(TNotifyUI& msg) override {
    m_log->push_back("click:" + msg.pSender->GetName().ToUtf8());
    if (msg.pSender == m_close) {
      Close(7);
      // Handlers go on using members after Close: the window closes later.
      m_log->push_back("after-close:" + m_close->GetName().ToUtf8());
    }
  }
  LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM, BOOL& bHandled) override {
    // WM_USER is 1024, so the range covers 1125 to 1163. WM_USER + 103 sent with wParam 3 is
    // logged as "msg:1127:3".
    if (uMsg >= WM_USER + 101 && uMsg <= WM_USER + 139) {
      m_log->push_back("msg:" + std::to_string(uMsg) + ":" + std::to_string(wParam));
      return 0;
    }
    if (uMsg == WM_USER + 150 && whileHandling) {
      whileHandling();
      return 0;
    }
    // Tells the base class that the message was not taken here, so its own handling goes on.
    bHandled = FALSE;
    return 0;
  }
  void OnFinalMessage(HWND hWnd) override {
    // The base class goes first, while the object is whole. The delete comes last, and no member
    // may be touched after it.
    WindowImplBase::OnFinalMessage(hWnd);
    m_log->push_back("final");
    delete this;
  }

  std::function<void()> whileHandling;  // run by WM_USER + 150

 private:
  std::vector<std::string>* m_log;
  CButtonUI* m_close = nullptr;
};

QWidget* WidgetOf(HWND h) { return kit::WidgetOf(h); }

QPoint CenterOf(CPaintManagerUI& pm, const char* name) {
  RECT r = pm.FindControl(W(name))->GetPos();
  return QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
}

TEST(WindowTest, CreatesTheLayoutAtItsSizeAndCallsInitWindow) {
  std::vector<std::string> log;
  auto* wnd = new SampleWindow(&log);
  HWND h = wnd->Create(nullptr, u"sample", UI_WS_POPUP, 0);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(CWindowWnd::FromHandle(h), wnd);
  EXPECT_EQ(log, std::vector<std::string>{"init"});
  EXPECT_EQ(WidgetOf(h)->size(), QSize(300, 200));
  // The layout's minimum holds only windows the user can resize (FrameTest).
  EXPECT_EQ(wnd->GetPaintManager().GetMinInfo().cx, 200);
  // The layout asks for a minimum width of 200, yet the widget of this popup gets no minimum at
  // all.
  EXPECT_EQ(WidgetOf(h)->minimumSize(), QSize(0, 0));
  wnd->ShowWindow(true, false);
  wnd->SendMessage(WM_CLOSE);
  // WM_CLOSE is sent, so the window has ended and deleted itself by now; wnd must not be used any
  // more. The handle serves only as a value to look up.
  EXPECT_EQ(log.back(), "final");
  EXPECT_EQ(CWindowWnd::FromHandle(h), nullptr);
}

TEST(WindowTest, RealMouseClicksBecomeClickNotifications) {
  std::vector<std::string> log;
  auto* wnd = new SampleWindow(&log);
  HWND h = wnd->Create(nullptr, u"sample", UI_WS_POPUP | UI_WS_VISIBLE, 0);
  QWidget* w = WidgetOf(h);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
  QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, CenterOf(wnd->GetPaintManager(), "btn_min"));
  EXPECT_EQ(log.back(), "click:btn_min");
  QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, CenterOf(wnd->GetPaintManager(), "btn_close"));
  // The click is logged first, then Close is called and the handler goes on to this entry. "final"
  // cannot be there yet; it comes once the loop runs, which the next line waits for.
  EXPECT_EQ(log.back(), "after-close:btn_close");
  ASSERT_TRUE(kittest::WaitFor([&] { return log.back() == "final"; }));
}

TEST(WindowTest, PostedMessagesArriveInOrderAfterTheCurrentWork) {
  std::vector<std::string> log;
  auto* wnd = new SampleWindow(&log);
  HWND h = wnd->Create(nullptr, u"sample", UI_WS_POPUP, 0);
  wnd->PostMessage(WM_USER + 101, 1);
  wnd->PostMessage(WM_USER + 102, 2);
  wnd->SendMessage(WM_USER + 103, 3);
  // The sent message overtakes the two posted before it, because it does not go through the queue.
  EXPECT_EQ(log.back(), "msg:1127:3");
  ASSERT_TRUE(kittest::WaitFor([&] { return log.back() == "msg:1126:2"; }));
  // The log is now init, msg:1127:3, msg:1125:1, msg:1126:2, so the entry before the last shows
  // that the posted ones kept their order.
  EXPECT_EQ(log[log.size() - 2], "msg:1125:1");
  wnd->PostMessage(WM_USER + 104, 4);
  // Closes before the loop has had a chance to deliver the message posted on the line above.
  wnd->SendMessage(WM_CLOSE);
  // Posted to a window that is gone: dropped.
  EXPECT_FALSE(kittest::WaitFor([&] { return log.back() == "msg:1128:4"; }, 100));
  (void)h;
}

TEST(WindowTest, ShowModalReturnsTheCloseCodeAfterTheWindowDeletedItself) {
  std::vector<std::string> log;
  auto* owner = new SampleWindow(&log);
  HWND ownerHandle = owner->Create(nullptr, u"owner", UI_WS_POPUP | UI_WS_VISIBLE, 0);
  auto* dialog = new SampleWindow(&log);
  dialog->Create(ownerHandle, u"dialog", UI_WS_POPUP, 0);
  dialog->CenterWindow();
  // Has to be set before ShowModal, which does not return until the dialog closes. The timer fires
  // inside its loop.
  QTimer::singleShot(20, [dialog] { dialog->Close(3); });
  UINT code = dialog->ShowModal();
  // The dialog has deleted itself by now, so the code can come only from the return value, not
  // from the object.
  EXPECT_EQ(code, 3u);
  EXPECT_EQ(log.back(), "final");
  // The owner must accept input again once the modal loop is over.
  EXPECT_TRUE(WidgetOf(ownerHandle)->isEnabled());
  owner->SendMessage(WM_CLOSE);
}

TEST(WindowTest, EscapeClosesByDefault) {
  std::vector<std::string> log;
  auto* wnd = new SampleWindow(&log);
  HWND h = wnd->Create(nullptr, u"sample", UI_WS_POPUP | UI_WS_VISIBLE, 0);
  QWidget* w = WidgetOf(h);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
  // SampleWindow has no key handling of its own, so the close comes from what it inherits.
  QTest::keyClick(w, Qt::Key_Escape);
  ASSERT_TRUE(kittest::WaitFor([&] { return log.back() == "final"; }));
}

// However a window that deletes itself ends, whoever holds it learns at once:
// its CWindowPtr is null from then on (a dangling one fails under ASan).
TEST(WindowTest, AWindowPtrIsNullOnceItsWindowEndedWhateverEndedIt) {
  // One way to end a window per row. finalRuns says whether the test then waits for "final"; it
  // does not for the object deleted from outside, which does not end through its own delete in
  // OnFinalMessage.
  struct Row {
    const char* how;
    std::function<void(SampleWindow*, HWND)> end;
    bool finalRuns;
  };
  const Row rows[] = {
      {"WM_CLOSE sent", [](SampleWindow*, HWND h) { SendMessageW(h, WM_CLOSE, 0, 0); }, true},
      {"WM_CLOSE posted", [](SampleWindow*, HWND h) { PostMessageW(h, WM_CLOSE, 0, 0); }, true},
      {"DestroyWindow", [](SampleWindow*, HWND h) { DestroyWindow(h); }, true},
      {"its own Close", [](SampleWindow* w, HWND) { w->Close(2); }, true},
      {"Escape", [](SampleWindow*, HWND h) { QTest::keyClick(WidgetOf(h), Qt::Key_Escape); }, true},
      {"deleted by others", [](SampleWindow* w, HWND) { delete w; }, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.how);
    std::vector<std::string> log;
    auto* wnd = new SampleWindow(&log);
    // Set before Create, the pointer reads as null, and it is assigned again below once the window
    // exists.
    CWindowPtr<SampleWindow> held = wnd;
    EXPECT_FALSE(held) << "a window not yet created is not there";
    HWND h = wnd->Create(nullptr, u"sample", UI_WS_POPUP | UI_WS_VISIBLE, 0);
    ASSERT_NE(h, nullptr);
    held = wnd;
    ASSERT_EQ(held.Get(), wnd);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(WidgetOf(h)));
    row.end(wnd, h);
    // Some rows end the window inside the call, others only when the loop runs; waiting covers
    // both.
    ASSERT_TRUE(kittest::WaitFor([&] { return !held; }));
    EXPECT_EQ(held.Get(), nullptr);
    EXPECT_EQ(held.operator->(), nullptr);
    if (row.finalRuns) {
      // The pointer can be null before the final message has run. The window still writes to log
      // then, so the round must not end and destroy the log until "final" is in it.
      ASSERT_TRUE(kittest::WaitFor([&] { return !log.empty() && log.back() == "final"; }));
    }
  }
}

// A window ended inside one of its own messages keeps its object until that
// message returns; its holders see it gone already.
TEST(WindowTest, AWindowPtrIsNullWhileTheFinalMessageOfItsWindowWaits) {
  std::vector<std::string> log;
  auto* wnd = new SampleWindow(&log);
  HWND h = wnd->Create(nullptr, u"sample", UI_WS_POPUP, 0);
  CWindowPtr<SampleWindow> held = wnd;
  bool goneInside = false;
  bool finalInside = true;
  // Runs inside the SendMessageW call below, so the locals it captures by reference are still
  // alive. It destroys the window in the middle of one of that window's own messages.
  wnd->whileHandling = [&] {
    DestroyWindow(h);
    goneInside = !held;
    finalInside = !log.empty() && log.back() == "final";
  };
  SendMessageW(h, WM_USER + 150, 0, 0);
  EXPECT_TRUE(goneInside);
  // Inside the message the pointer was null already but "final" had not been logged. It is there
  // as soon as the outer SendMessageW returns.
  EXPECT_FALSE(finalInside);
  EXPECT_EQ(log.back(), "final");
}

TEST(WindowTest, CaptionDragsExceptOverButtons) {
  std::vector<std::string> log;
  auto* wnd = new SampleWindow(&log);
  HWND h = wnd->Create(nullptr, u"sample", UI_WS_POPUP, 0);
  RECT wr = wnd->GetWindowRect();
  // WM_NCHITTEST carries a screen position, so the window's corner is added to the point. The
  // answers are HTCAPTION (2) and HTCLIENT (1).
  auto hit = [&](int x, int y) { return wnd->SendMessage(WM_NCHITTEST, 0, MAKELPARAM(wr.left + x, wr.top + y)); };
  EXPECT_EQ(hit(40, 20), 2);   // title label: caption
  EXPECT_EQ(hit(250, 20), 1);  // minimise button: client
  EXPECT_EQ(hit(150, 100), 1);
  wnd->SendMessage(WM_CLOSE);
  (void)h;
}

// Its caption moves the window only left of x = 100.
class HalfCaptionWindow : public SampleWindow {
 public:
  using SampleWindow::SampleWindow;
  // Can only narrow the caption: a point must lie left of 100 and also be caption for the base
  // class.
  bool CanHitCaption(POINT pt) override { return pt.x < 100 && SampleWindow::CanHitCaption(pt); }
};

TEST(WindowTest, AWindowDecidesWhereItsCaptionMoves) {
  std::vector<std::string> log;
  auto* wnd = new HalfCaptionWindow(&log);
  wnd->Create(nullptr, u"half", UI_WS_POPUP, 0);
  RECT wr = wnd->GetWindowRect();
  auto hit = [&](int x, int y) { return wnd->SendMessage(WM_NCHITTEST, 0, MAKELPARAM(wr.left + x, wr.top + y)); };
  EXPECT_EQ(hit(40, 20), HTCAPTION);
  EXPECT_EQ(hit(150, 20), HTCLIENT);
  EXPECT_EQ(hit(250, 20), HTCLIENT);
  wnd->SendMessage(WM_CLOSE);
}

TEST(WindowTest, SavesTheWindowAsPng) {
  std::vector<std::string> log;
  auto* wnd = new SampleWindow(&log);
  HWND h = wnd->Create(nullptr, u"sample", UI_WS_POPUP | UI_WS_VISIBLE, 0);
  const std::string path = ::testing::TempDir() + "uikit_window.png";
  ASSERT_TRUE(SaveWindowToPng(h, W(path.c_str())));
  QImage img(QString::fromStdString(path));
  EXPECT_EQ(img.size(), QSize(300, 200));
  EXPECT_EQ(img.pixel(5, 100), qRgb(0xF0, 0xF0, 0xF0));  // the window's bkcolor
  wnd->SendMessage(WM_CLOSE);
}

// Has no final message of its own, so it can live on the stack. It keeps the file name as a bare
// pointer, so the text has to outlive the window; string literals do.
class SkinWindow : public WindowImplBase {
 public:
  explicit SkinWindow(const char16_t* file) : m_file(file) {}
  LPCTSTR GetWindowClassName() const override { return u"UIShot"; }
  CDuiString GetSkinFolder() override { return CDuiString(kittest::SkinFolder()); }
  CDuiString GetSkinFile() override { return m_file; }

 private:
  const char16_t* m_file;
};

TEST(WindowTest, SampleWindowWithEveryControlKindShowsChineseText) {
  // Stops here with a clear reason when the font is missing, before the pixel count below fails
  // for it.
  ASSERT_TRUE(QFontMetrics(QFont("Noto Sans CJK SC")).inFont(QChar(0x4F60))) << "fonts-noto-cjk is needed";
  SkinWindow wnd(u"xml/Sample.xml");
  HWND h = wnd.Create(nullptr, u"sample", UI_WS_POPUP | UI_WS_VISIBLE, 0);
  const std::string path = ::testing::TempDir() + "uikit_sample.png";
  ASSERT_TRUE(SaveWindowToPng(h, W(path.c_str())));
  QImage img(QString::fromStdString(path));
  ASSERT_EQ(img.size(), QSize(420, 330));
  // The first label's Chinese text leaves dark pixels on the light body.
  int dark = 0;
  // Looks at 68 by 20 pixels, 1360 in all, and asks for more than 40 that are darker than grey
  // 100.
  for (int y = 46; y < 66; ++y)
    for (int x = 12; x < 80; ++x) dark += qGray(img.pixel(x, y)) < 100;
  EXPECT_GT(dark, 40);
  // Title bar colour, progress bar fill and the red marked-up word.
  EXPECT_EQ(img.pixel(200, 5), qRgb(0x4A, 0x6F, 0xA5));
  EXPECT_EQ(img.pixel(20, 220), qRgb(40, 170, 80));
  wnd.SendMessage(WM_CLOSE);
}

}  // namespace

namespace {

class TimerWindow : public SkinWindow {
 public:
  TimerWindow() : SkinWindow(u"xml/LayoutSample.xml") {}
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override {
    if (uMsg == WM_TIMER) {
      ticks.push_back(static_cast<int>(wParam));
      // Ends the timer from inside its own tick, so a test with a single timer sees exactly three.
      if (ticks.size() == 3) ::KillTimer(m_hWnd, wParam);
      return 0;
    }
    if (uMsg == WM_USER + 150) {
      fromOtherThread = static_cast<int>(wParam);
      return 0;
    }
    return SkinWindow::HandleMessage(uMsg, wParam, lParam);
  }
  std::vector<int> ticks;
  int fromOtherThread = 0;
};

TEST(WindowQueueTest, WindowTimersAndPostsFromOtherThreadsArriveOnTheUiLoop) {
  TimerWindow wnd;
  HWND h = wnd.Create(nullptr, u"timers", UI_WS_POPUP, 0);
  ASSERT_TRUE(::IsWindow(h));
  ASSERT_NE(::SetTimer(h, 42, 20, nullptr), 0u);
  ASSERT_TRUE(kittest::WaitFor([&] { return wnd.ticks.size() == 3; }));
  EXPECT_EQ(wnd.ticks, (std::vector<int>{42, 42, 42}));
  // The thread only posts. The message is handled on the UI thread during the wait below, so
  // fromOtherThread is written and read on one thread and needs no lock.
  std::thread poster([h] { ::PostMessageW(h, WM_USER + 150, 9, 0); });
  poster.join();
  ASSERT_TRUE(kittest::WaitFor([&] { return wnd.fromOtherThread == 9; }));
  wnd.SendMessage(WM_CLOSE);
  EXPECT_FALSE(::IsWindow(h));
}

// Counts the control timers that reach it.
class TimedControl : public CControlUI {
 public:
  // Events stop here and are not passed to CControlUI; only timer ids are kept.
  void DoEvent(TEventUI& event) override {
    if (event.Type == UIEVENT_TIMER) ticks.push_back(static_cast<int>(event.wParam));
  }
  std::vector<int> ticks;
};

TEST(WindowQueueTest, ControlAndWindowTimersRunOnTheTestClock) {
  // Built before the window and its timers, so it is in place when they start and goes away after
  // them.
  platform::TestTickClock clock;
  TimerWindow wnd;
  HWND h = wnd.Create(nullptr, u"timers", UI_WS_POPUP, 0);
  CPaintManagerUI pm;
  auto* control = new TimedControl;
  pm.AttachDialog(control);
  ASSERT_TRUE(pm.SetTimer(control, 3, 15000));
  ASSERT_TRUE(pm.SetTimer(control, 4, 8000));
  ASSERT_NE(::SetTimer(h, 42, 2500, nullptr), 0u);
  const auto live = pm.GetLiveTimersForTesting();
  ASSERT_EQ(live.size(), 2u);
  EXPECT_EQ(live[0].pControl, control);
  EXPECT_EQ(live[0].nTimerID, 3u);
  EXPECT_EQ(live[0].uElapse, 15000u);
  ASSERT_EQ(platform::LiveTimersForTesting(h).size(), 1u);
  EXPECT_EQ(platform::LiveTimersForTesting(h)[0].periodMs, 2500u);

  // At 2500 only the window's timer is due; the control's first ones come at 8000 and 15000.
  clock.Advance(2500);
  ASSERT_TRUE(kittest::WaitFor([&] { return wnd.ticks.size() == 1; }));
  EXPECT_TRUE(control->ticks.empty());
  // The clock now stands at 15000. Timer 4 was due at 8000 and timer 3 at 15000, hence the order
  // 4, 3. Five more periods of the window's timer have passed in one leap, yet the test waits for
  // just one more tick: missed periods are not made up one by one.
  clock.Advance(12500);
  ASSERT_TRUE(kittest::WaitFor([&] { return control->ticks.size() == 2 && wnd.ticks.size() == 2; }));
  EXPECT_EQ(control->ticks, (std::vector<int>{4, 3}));
  EXPECT_TRUE(pm.KillTimer(control, 4));
  // A second kill finds nothing and says so; timer 3 is the one still live.
  EXPECT_FALSE(pm.KillTimer(control, 4));
  ASSERT_EQ(pm.GetLiveTimersForTesting().size(), 1u);
  pm.RemoveAllTimers();
  EXPECT_TRUE(pm.GetLiveTimersForTesting().empty());
  wnd.SendMessage(WM_CLOSE);
}

TEST(WindowQueueTest, QuitMessageEndsTheMessageLoop) {
  ::PostQuitMessage(5);
  // The quit was posted before the loop began. It stays pending, so the loop ends with its code
  // and does not run on.
  EXPECT_EQ(CPaintManagerUI::MessageLoop(), 5);
}

}  // namespace

namespace {

BOOL CollectWindow(HWND h, LPARAM l) {
  reinterpret_cast<std::vector<HWND>*>(l)->push_back(h);
  // TRUE asks for the next window; FALSE would end the enumeration early. The LPARAM carries the
  // caller's vector.
  return TRUE;
}

TEST(WinUserTest, GeometryStateAndScreensOfKitWindows) {
  SkinWindow wnd(u"xml/LayoutSample.xml");
  HWND h = wnd.Create(nullptr, u"geo", UI_WS_POPUP, UI_WS_EX_TOOLWINDOW);
  EXPECT_TRUE(::GetWindowLongW(h, GWL_STYLE) & WS_POPUP);
  EXPECT_TRUE(::GetWindowLongW(h, GWL_EXSTYLE) & WS_EX_TOOLWINDOW);
  std::vector<HWND> all;
  ::EnumWindows(&CollectWindow, reinterpret_cast<LPARAM>(&all));
  EXPECT_NE(std::find(all.begin(), all.end(), h), all.end());

  // SWP_SHOWWINDOW also shows the window, which was created hidden.
  ASSERT_TRUE(::SetWindowPos(h, nullptr, 30, 40, 250, 180, SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW));
  EXPECT_TRUE(::IsWindowVisible(h));
  RECT r{};
  ASSERT_TRUE(::GetWindowRect(h, &r));
  EXPECT_EQ(r.left, 30);
  EXPECT_EQ(r.bottom - r.top, 180);
  POINT p{35, 50};
  ::ScreenToClient(h, &p);
  // The window's corner is at 30, 40 and the point at 35, 50, which leaves 5, 10: this popup's
  // client area begins at its corner.
  EXPECT_EQ(p.x, 5);
  EXPECT_EQ(p.y, 10);

  // The structure's size comes first and must be set before the call, as Win32 asks.
  MONITORINFO mi{sizeof(MONITORINFO), {}, {}, 0};
  ASSERT_TRUE(::GetMonitorInfoW(::MonitorFromWindow(h, MONITOR_DEFAULTTONEAREST), &mi));
  EXPECT_EQ(mi.dwFlags, static_cast<DWORD>(MONITORINFOF_PRIMARY));
  RECT work{};
  ASSERT_TRUE(::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
  EXPECT_EQ(work.right - work.left, mi.rcWork.right - mi.rcWork.left);
  EXPECT_EQ(::GetSystemMetrics(SM_CXSCREEN), mi.rcMonitor.right - mi.rcMonitor.left);

  ::ShowWindow(h, SW_HIDE);
  EXPECT_FALSE(::IsWindowVisible(h));
  // Brought forward from another thread, as another program would ask.
  std::thread([h] { ::SetForegroundWindow(h); }).join();
  // The window was hidden just above, so being brought forward must also show it. The request came
  // from another thread, hence the wait with the loop running.
  EXPECT_TRUE(kittest::WaitFor([&] { return ::IsWindowVisible(h) != FALSE; }));

  // Not a kit window: nothing to do.
  EXPECT_FALSE(::GetWindowRect(nullptr, &r));
  EXPECT_FALSE(::IsWindowVisible(UlongToHwnd(12345)));
  wnd.SendMessage(WM_CLOSE);
}

// Notes the geometry reports the window system delivers to a window.
class ReportCounter : public QObject {
 public:
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Resize || e->type() == QEvent::Move) ++reports;
    // False lets the event go on to the window; the filter only counts.
    return false;
  }
  int reports = 0;
};

// A window shown at creation and hidden at once, as a bubble or tip made
// ahead of use is, still has the report of its first geometry on its way.
// What is set while it is hidden outlasts that report and holds when it shows.
TEST(WinUserTest, GeometrySetWhileHiddenOutlastsTheReportOfAnEarlierShow) {
  struct Row {
    const char* what;
    std::function<void(CWindowWnd&)> set;
    // Computes the wanted rectangle from the one before the change, so the rows that keep the
    // place or the size do not depend on where the window first appeared. With place 70, 60 and
    // size 420 by 260, the right and bottom edges are 490 and 320.
    std::function<RECT(const RECT&)> expected;  // from the rectangle before
  };
  const Row rows[] = {
      {"SetWindowPos",
       [](CWindowWnd& w) { ::SetWindowPos(w.GetHWND(), nullptr, 70, 60, 420, 260, SWP_NOZORDER | SWP_NOACTIVATE); },
       [](const RECT&) { return RECT{70, 60, 490, 320}; }},
      {"SetWindowPos, size only",
       [](CWindowWnd& w) {
         ::SetWindowPos(w.GetHWND(), nullptr, 0, 0, 420, 260, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
       },
       [](const RECT& r) { return RECT{r.left, r.top, r.left + 420, r.top + 260}; }},
      {"SetWindowPos, place only",
       [](CWindowWnd& w) { ::SetWindowPos(w.GetHWND(), nullptr, 70, 60, 0, 0, SWP_NOSIZE | SWP_NOZORDER); },
       [](const RECT& r) { return RECT{70, 60, 70 + r.right - r.left, 60 + r.bottom - r.top}; }},
      {"MoveWindow", [](CWindowWnd& w) { ::MoveWindow(w.GetHWND(), 70, 60, 420, 260, FALSE); },
       [](const RECT&) { return RECT{70, 60, 490, 320}; }},
      {"ResizeClient", [](CWindowWnd& w) { w.ResizeClient(420, 260); },
       [](const RECT& r) { return RECT{r.left, r.top, r.left + 420, r.top + 260}; }},
      {"the window's MoveWindow", [](CWindowWnd& w) { w.MoveWindow(70, 60, 420, 260); },
       [](const RECT&) { return RECT{70, 60, 490, 320}; }},
  };
  for (const Row& r : rows) {
    SkinWindow wnd(u"xml/LayoutSample.xml");
    HWND h = wnd.Create(nullptr, u"hidden", UI_WS_POPUP | UI_WS_VISIBLE, UI_WS_EX_TOOLWINDOW);
    ASSERT_NE(h, nullptr) << r.what;
    ReportCounter counter;
    // Watches the QWindow, where the window system's reports arrive, not the widget. It must be
    // installed before the loop runs, or the first report could slip past uncounted.
    WidgetOf(h)->windowHandle()->installEventFilter(&counter);
    wnd.ShowWindow(false);
    const RECT before = wnd.GetWindowRect();
    r.set(wnd);
    const RECT want = r.expected(before);
    auto same = [](const RECT& a, const RECT& b) {
      return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
    };
    // Checked before the loop has run: the new geometry has to be readable at once, even on a
    // hidden window.
    ASSERT_TRUE(same(wnd.GetWindowRect(), want)) << r.what;
    // Without this wait the next check could pass simply because the late report had not arrived
    // yet.
    ASSERT_TRUE(kittest::WaitFor([&] { return counter.reports > 0; })) << r.what;
    RECT now = wnd.GetWindowRect();
    EXPECT_TRUE(same(now, want)) << r.what << ": hidden at " << now.left << "," << now.top << " " << now.right - now.left
                                 << "x" << now.bottom - now.top;
    ::ShowWindow(h, SW_SHOWNOACTIVATE);
    // Showing may bring fresh reports, so the last comparison waits until the window is really on
    // the screen.
    ASSERT_TRUE(kittest::WaitFor([&] { return WidgetOf(h)->windowHandle()->isExposed(); })) << r.what;
    now = wnd.GetWindowRect();
    EXPECT_TRUE(same(now, want)) << r.what << ": shown at " << now.left << "," << now.top << " " << now.right - now.left
                                 << "x" << now.bottom - now.top;
    wnd.SendMessage(WM_CLOSE);
  }
}

// A window that notes its final message.
class PlainWindow : public CWindowWnd {
 public:
  // Both pointers are kept, not what they point to, so the class name and the counter have to
  // outlive the window. Several windows can share one counter.
  PlainWindow(LPCTSTR cls, int* finals) : m_cls(cls), m_finals(finals) {}
  LPCTSTR GetWindowClassName() const override { return m_cls; }
  void OnFinalMessage(HWND) override { ++*m_finals; }

 private:
  LPCTSTR m_cls;
  int* m_finals;
};

TEST(WinUserTest, AnOwnedKitWindowKnowsItsOwnerAndClassAndGoesWithTheOwner) {
  int finals = 0;
  PlainWindow owner(u"zevorovere", &finals), owned(u"OwnedTip", &finals);
  HWND o = owner.Create(nullptr, u"owner", UI_WS_POPUP, 0);
  HWND t = owned.Create(o, u"tip", UI_WS_POPUP, UI_WS_EX_TOOLWINDOW);
  ASSERT_TRUE(o && t);
  EXPECT_EQ(::GetWindow(t, GW_OWNER), o);
  EXPECT_EQ(::GetWindow(o, GW_OWNER), nullptr);
  // GA_ROOTOWNER follows the chain of owners to its top, which here is one step up.
  EXPECT_EQ(::GetAncestor(t, GA_ROOTOWNER), o);
  WCHAR cls[32];
  // The result counts the letters without the closing zero: "zevorovere" has 10.
  ASSERT_EQ(::GetClassNameW(o, cls, 32), 10);
  EXPECT_EQ(std::u16string(cls), u"zevorovere");
  owner.SendMessage(WM_CLOSE);
  // Only the owner was closed, yet both windows had their final message, one count each. The owned
  // object itself lives on, with its handle cleared.
  EXPECT_EQ(finals, 2);
  EXPECT_EQ(owned.GetHWND(), nullptr);
  EXPECT_FALSE(::IsWindow(t));
}

}  // namespace

namespace {

TEST(WindowQueueTest, AProgramsOwnGetMessageLoopAlsoServesQtEvents) {
  TimerWindow wnd;
  HWND h = wnd.Create(nullptr, u"loop", UI_WS_POPUP | UI_WS_VISIBLE, 0);
  bool qtTimerRan = false;
  // A Qt event (a timer) posts to the window and then ends the loop.
  QTimer::singleShot(10, [&] {
    qtTimerRan = true;
    ::PostMessageW(h, WM_USER + 150, 4, 0);
    ::PostQuitMessage(9);
  });
  MSG msg;
  int dispatched = 0;
  // GetMessageW returns 0 for the quit message and leaves the exit code in msg.wParam, which is
  // why msg is declared outside the loop.
  while (::GetMessageW(&msg, nullptr, 0, 0)) {
    // True means the paint manager has dealt with the message, so it must not be dispatched a
    // second time.
    if (!CPaintManagerUI::TranslateMessage(&msg)) {
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
      ++dispatched;
    }
  }
  EXPECT_TRUE(qtTimerRan);
  EXPECT_EQ(msg.wParam, 9u);
  // The message was posted before the quit, so it had to be delivered before the loop ended.
  EXPECT_EQ(wnd.fromOtherThread, 4);
  EXPECT_GE(dispatched, 1);
  wnd.SendMessage(WM_CLOSE);
}

}  // namespace

// Refuses its creation and ends itself in its final message, as windows that delete
// themselves do; the end leaves a pattern where the object lay.
class RefusingWindow : public CWindowWnd {
 public:
  static constexpr unsigned char kGone = 0xAB;
  LPCTSTR GetWindowClassName() const override { return u"RefusingWindow"; }
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override {
    // An answer of -1 to WM_CREATE refuses the window, and Create then returns null.
    if (uMsg == WM_CREATE) return -1;
    return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
  }
  void OnFinalMessage(HWND) override {
    // The address is taken first, because the object no longer exists after the destructor call.
    // The memory itself belongs to the test, so it can still be filled with the pattern.
    void* self = this;
    this->~RefusingWindow();
    std::memset(self, kGone, sizeof(RefusingWindow));
  }
};

TEST(WindowTest, ARefusedCreationLeavesAWindowThatEndedItselfUntouched) {
  // The object is placed in the test's own memory, so the bytes can be read after it has ended.
  // The test runs no destructor, as the window does that itself.
  alignas(RefusingWindow) unsigned char storage[sizeof(RefusingWindow)];
  auto* wnd = new (storage) RefusingWindow;
  EXPECT_EQ(wnd->Create(nullptr, u"refused", UI_WS_POPUP, 0), nullptr);
  // If Create stored anything in a member after the final message, that byte would no longer be
  // 0xAB.
  for (unsigned char byte : storage) ASSERT_EQ(byte, RefusingWindow::kGone);
}
