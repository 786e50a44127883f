/*
 * Plays a user's sessions with the screen capture window on an invented desktop: selecting,
 * resizing, drawing, typing, magnifying, saving and copying. A scripted screen source supplies the
 * monitor, the cursor, the window list and pixels that encode their own position, so a pixel in a
 * result proves where it was taken from. The fixture opens the capture through the dialog manager,
 * moves the scripted cursor along with each mouse message and reads the outcome from getters,
 * bitmaps, files or the clipboard. The manager keeps one capture at a time, so a loop over rows
 * destroys it and waits until the manager has dropped it before the next one. Points are window
 * coordinates, which equal screen coordinates except in the last two tests.
 */
#include "dialogs/CatchScreenDlg.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QWidget>
#include <gtest/gtest.h>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "KitTestSupport.h"
#include "TestSupport.h"
#include "WindowTestHelpers.h"
#include "dialogs/BubbleTip.h"
#include "dialogs/CommonDlgMgr.h"
#include "dialogs/IMWindowMsg.h"
#include "dialogs/RichEditScreenUI.h"
#include "dialogs/ScreenBkGraphic.h"
#include "platform/Format.h"
#include "platform/Message.h"
#include "platform/Text.h"
#include "richedit/IMCliboardManager.h"
#include "setvara/ConfigDB.h"
#include "uikit/ButtonUI.h"
#include "uikit/ComboUI.h"
#include "uikit/ContainerUI.h"
#include "uikit/FileDialog.h"
#include "uikit/LabelUI.h"
#include "uikit/OptionUI.h"
#include "uikit/RenderEngine.h"
#include "uikit/WinCursor.h"
#include "uikit/WinGdi.h"
#include "uikit/WinUser.h"
#include "uikit/WindowShot.h"
#include "uikit/XImage.h"

using namespace DuiLib;

namespace {

constexpr int kW = 640;
constexpr int kH = 480;

// The synthetic screen's pixel at a screen point: red and green carry the
// low bytes of x and y, so every pixel says where it came from.
DWORD ScreenPixel(int x, int y) {
  // Point 17, 9 gives 0xFF110940. The masks make the pattern repeat every 256 pixels and keep it
  // defined for negative coordinates. Blue is fixed at 0x40, so no screen pixel can be mistaken
  // for the black or pure red that the tests draw with.
  return 0xFF000000u | (static_cast<DWORD>(x & 0xFF) << 16) | (static_cast<DWORD>(y & 0xFF) << 8) | 0x40u;
}

// One monitor, a cursor the test moves with its mouse messages, a screen of
// known pixels and a window list, topmost first.
class ScriptedScreen : public IScreenSource {
 public:
  explicit ScriptedScreen(RECT monitor = RECT{0, 0, kW, kH}) : m_monitor(monitor) {
    // The source in force before is kept and put back by the destructor. A test can therefore lay
    // a second screen over the fixture's, as long as the two are destroyed in reverse order, which
    // a local variable ensures.
    m_previous = SetScreenSource(this);
  }
  ~ScriptedScreen() override { SetScreenSource(m_previous); }
  std::vector<ScreenMonitor> Monitors() override { return {{m_monitor, m_monitor, true}}; }
  POINT CursorPos() override { return cursor; }
  std::vector<DWORD> Grab(const RECT& rc) override {
    // An empty list stands for a screen that could not be read.
    if (failGrab) return {};
    std::vector<DWORD> out;
    // Pixels go row by row from the top, without the right and bottom edges: 640 by 480 gives
    // 307200 of them.
    for (int y = rc.top; y < rc.bottom; ++y)
      for (int x = rc.left; x < rc.right; ++x) out.push_back(ScreenPixel(x, y));
    return out;
  }
  std::vector<TopLevelWindowInfo> TopLevelWindows() override { return windows; }

  POINT cursor{0, 0};
  bool failGrab = false;
  std::vector<TopLevelWindowInfo> windows;

 private:
  RECT m_monitor;
  IScreenSource* m_previous;
};

using ScriptedDialogs = dialogstest::ScriptedFileDialogs;

// The window that asked for the capture: counts WM_CAPTURE_DONE.
int g_captureDone = 0;
// The count is global because a plain window procedure has no way to reach the fixture. Each test
// starts from zero, since SetUp resets it.
LRESULT CALLBACK OwnerProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_CAPTURE_DONE) ++g_captureDone;
  return DefWindowProcW(hWnd, msg, wParam, lParam);
}

HWND MakeOwner() {
  // A class name can be registered once per process, while each test makes its own owner window,
  // so the flag keeps the registration to the first call.
  static bool registered = false;
  if (!registered) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = OwnerProc;
    wc.lpszClassName = u"CaptureTestOwner";
    RegisterClassExW(&wc);
    registered = true;
  }
  // A message-only parent keeps this window off the desktop, yet it still receives
  // WM_CAPTURE_DONE.
  return CreateWindowExW(0, u"CaptureTestOwner", u"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
}

void ExpectRect(const RECT& got, const RECT& want, const char* what = "") {
  EXPECT_EQ(got.left, want.left) << what;
  EXPECT_EQ(got.top, want.top) << what;
  EXPECT_EQ(got.right, want.right) << what;
  EXPECT_EQ(got.bottom, want.bottom) << what;
}

// 0xAARRGGBB of a pixel of a bitmap handle, alpha dropped.
DWORD Rgb(HBITMAP bmp, int x, int y) { return CRenderEngine::GetBitmapPixel(bmp, x, y) & 0xFFFFFFu; }
DWORD Rgb(const QImage& img, int x, int y) { return img.pixel(x, y) & 0xFFFFFFu; }

class CaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_data.isValid());
    // Each test loads its own database from a temporary folder, so a pen width or colour stored by
    // one test cannot change the defaults another expects.
    ASSERT_TRUE(g_UserConfigDB.Load((m_data.path() + "/user.db").toStdU16String()));
    // The time of the last press is shared by all captures and outlives each of them. Without the
    // reset, a press from an earlier test could influence the 800 ms rule.
    CCatchScreenDlg::LastLButtonDownTime() = 0;
    g_captureDone = 0;
    m_owner = MakeOwner();
    // The order matters: the last rectangle contains the first, so a hit at 150, 150 is decided by
    // which comes first in the list. Point 620, 470 lies outside them all and serves as the place
    // with no window.
    screen.windows = {
        {nullptr, RECT{100, 100, 300, 250}, true},
        {nullptr, RECT{400, 300, 500, 400}, false},  // hidden
        {nullptr, RECT{-20, -30, 60, 40}, true},     // partly off the screen
        {nullptr, RECT{50, 50, 600, 460}, true},     // behind the first
    };
  }
  void TearDown() override {
    if (CCatchScreenDlg* dlg = Open()) DestroyWindow(dlg->GetHWND());
    // The manager's pointer is what Show() looks at next, so the test does not end until it is
    // cleared. The database is closed last, when no capture that reads it is left.
    dialogstest::WaitFor([] { return CCommonDlgMgr::Instance().TablesForTesting().pCatchScreenDlg == nullptr; });
    CBubbleTip::Instance().Close();
    DestroyWindow(m_owner);
    dialogstest::WaitFor([] { return true; });
    g_UserConfigDB.Close();
  }

  static CCatchScreenDlg* Open() { return CCommonDlgMgr::Instance().TablesForTesting().pCatchScreenDlg; }
  CCatchScreenDlg* Show() {
    CCatchScreenDlg* dlg = CCommonDlgMgr::Instance().ShowCatchScreenDlg(m_owner);
    EXPECT_NE(dlg, nullptr);
    // The handle is renewed on each Show(), since a later capture is a different window and the
    // mouse helpers send to this handle.
    if (dlg) m_hWnd = dlg->GetHWND();
    return dlg;
  }
  bool Closed() {
    return dialogstest::WaitFor([] { return Open() == nullptr; });
  }

  // Mouse messages as the window gets them; the cursor follows.
  void Send(UINT msg, int x, int y) {
    // The cursor moves first, so a handler that asks the screen for the cursor and one that reads
    // the message agree on the point.
    screen.cursor = POINT{x, y};
    // Sending runs the handler before returning, so a test can read the dialog straight after.
    // Moves carry no button flag even in a drag, so the dialog has to remember the press itself.
    SendMessageW(m_hWnd, msg, msg == WM_LBUTTONDOWN ? MK_LBUTTON : 0, MAKELPARAM(x, y));
  }
  void Move(int x, int y) { Send(WM_MOUSEMOVE, x, y); }
  void Down(int x, int y) { Send(WM_LBUTTONDOWN, x, y); }
  void Up(int x, int y) { Send(WM_LBUTTONUP, x, y); }
  void Drag(POINT from, POINT to) {
    // The pointer is moved to the start first, as with a real mouse, so the hover state is right
    // when the press comes.
    Move(from.x, from.y);
    Down(from.x, from.y);
    Move(to.x, to.y);
    Up(to.x, to.y);
  }
  void Click(int x, int y) {
    Move(x, y);
    Down(x, y);
    Up(x, y);
  }
  // The rectangle needs both width and height. A flat drag counts as a click and would select the
  // window under the pointer instead.
  CCatchScreenDlg* ShowSelected(const RECT& sel) {
    CCatchScreenDlg* dlg = Show();
    if (!dlg) return nullptr;
    Drag(POINT{sel.left, sel.top}, POINT{sel.right, sel.bottom});
    EXPECT_TRUE(dlg->IsSelected());
    return dlg;
  }
  // The dynamic cast gives null for a missing name as well as for a control of another type, so
  // one null test covers both.
  template <class T = CControlUI>
  T* Find(CCatchScreenDlg* dlg, LPCTSTR name) {
    return dynamic_cast<T*>(dlg->GetPaintManager().FindControl(name));
  }
  // Sets the option directly, without a click, and the dialog has reacted when this returns. Tests
  // therefore read the tool or the pen on the next line.
  void Check(CCatchScreenDlg* dlg, LPCTSTR box, bool on = true) { Find<COptionUI>(dlg, box)->Selected(on); }
  RECT PosOf(CCatchScreenDlg* dlg, LPCTSTR name) {
    // Showing or hiding a panel changes positions at the next layout. Doing that layout now keeps
    // the caller from reading the old place.
    dlg->GetPaintManager().UpdateLayout();
    return Find(dlg, name)->GetPos();
  }
  QImage Picture() {
    dialogstest::WaitFor([] { return true; });
    // The format is fixed so that pixels can be compared as 0xAARRGGBB numbers.
    return kittest::WindowWidget(m_hWnd)->grab().toImage().convertToFormat(QImage::Format_ARGB32);
  }
  void Shot(const char* name) { EXPECT_TRUE(SaveWindowToPng(m_hWnd, platform::Utf8ToWide(dialogstest::ShotPath(name)).c_str())); }
  // Types into the box with the keys.
  static void Type(CRichEditScreenUI* edit, const std::u16string& text) {
    // The characters go straight to the box, so typing does not depend on keyboard focus.
    for (char16_t ch : text) edit->TxSendMessage(WM_CHAR, ch, 0, nullptr);
  }

  ScriptedScreen screen;
  QTemporaryDir m_data;
  HWND m_owner = nullptr;
  HWND m_hWnd = nullptr;
};

TEST_F(CaptureTest, OpensOverTheMonitorUnderTheCursorOncePerProcess) {
  CCatchScreenDlg* dlg = Show();
  ASSERT_NE(dlg, nullptr);
  EXPECT_EQ(CCommonDlgMgr::Instance().ShowCatchScreenDlg(m_owner), dlg) << "an open one comes to the front";
  ExpectRect(dialogstest::WindowRect(dlg->GetHWND()), RECT{0, 0, kW, kH});
  EXPECT_TRUE(IsWindowVisible(dlg->GetHWND()));
  EXPECT_EQ(dlg->GetOwner(), m_owner);
  // The visible windows, raised to the screen's top-left where they left it.
  ASSERT_EQ(dlg->GetWindowRects().size(), 3u);
  // The hidden window is left out, so index 1 is the one listed third. Its corner at -20, -30 is
  // raised to 0, 0 while its right and bottom edges stay.
  ExpectRect(dlg->GetWindowRects()[1], RECT{0, 0, 60, 40});
  ASSERT_NE(dlg->GetScreenBitmap(), nullptr);
  EXPECT_EQ(CRenderEngine::GetBitmapPixel(dlg->GetScreenBitmap(), 17, 9), ScreenPixel(17, 9));
  // These are the controls the dialog and the tests look up by name. A missing one is reported
  // here by its name.
  for (LPCTSTR name : {u"chk_font_edit", u"chk_rect", u"chk_oval", u"chk_line", u"chk_brush", u"opt_pen_s", u"opt_pen_m",
                       u"opt_pen_l", u"btn_save", u"btn_undo", u"btn_close", u"btn_ok", u"comb_font_size",
                       u"lb_show_selected_color", u"vlt_pen_and_color", u"cut_picture", u"vlt_color", u"vlt_enlarger",
                       u"hlt_enlarger", u"hlt_pen_size", u"hlt_font_size", u"lb_color", u"lb_size"})
    EXPECT_NE(Find(dlg, name), nullptr) << platform::WideToUtf8(name);

  DestroyWindow(dlg->GetHWND());
  ASSERT_TRUE(Closed());
  CCatchScreenDlg* next = Show();
  ASSERT_NE(next, nullptr) << "the next request makes a new window";
}

TEST_F(CaptureTest, DragSelectsAndAClickTakesTheWindowUnderThePointer) {
  struct Row {
    const char* name;
    POINT from, to;
    bool selected;
    RECT want;
  };
  // A drag up and left gives the same ordered rectangle as its reverse. The last row is 60 pixels
  // wide but 0 high, so it has no area and falls back to the window under the pointer.
  const Row rows[] = {
      {"drag", {10, 20}, {200, 150}, true, {10, 20, 200, 150}},
      {"drag up and left", {200, 150}, {10, 20}, true, {10, 20, 200, 150}},
      {"click on the topmost window", {150, 150}, {150, 150}, true, {100, 100, 300, 250}},
      {"click on a window partly off the screen", {30, 30}, {30, 30}, true, {0, 0, 60, 40}},
      {"click where the behind window shows", {550, 420}, {550, 420}, true, {50, 50, 600, 460}},
      {"click on no window", {620, 470}, {620, 470}, false, {0, 0, 0, 0}},
      {"a drag of no height takes the window", {120, 120}, {180, 120}, true, {100, 100, 300, 250}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CCatchScreenDlg* dlg = Show();
    ASSERT_NE(dlg, nullptr);
    Drag(row.from, row.to);
    EXPECT_EQ(dlg->IsSelected(), row.selected);
    EXPECT_FALSE(dlg->IsSelecting());
    if (row.selected) ExpectRect(dlg->GetSelectRect(), row.want);
    // The toolbar comes with the selection, the panel stays hidden until a tool is chosen, and the
    // magnifier is shown while nothing is selected yet.
    EXPECT_EQ(Find(dlg, u"cut_picture")->IsVisible(), row.selected);
    EXPECT_FALSE(Find(dlg, u"vlt_pen_and_color")->IsVisible());
    EXPECT_EQ(Find(dlg, u"vlt_enlarger")->IsVisible(), !row.selected);
    DestroyWindow(dlg->GetHWND());
    ASSERT_TRUE(Closed());
  }
}

TEST_F(CaptureTest, BeforeSelectionTheWindowUnderTheCursorOrTheMonitorIsShown) {
  CCatchScreenDlg* dlg = Show();
  ASSERT_NE(dlg, nullptr);
  Move(150, 150);
  ExpectRect(dlg->GetSelectRect(), RECT{100, 100, 300, 250});
  Shot("capture-before-selection.png");
  // No visible window reaches this point, so the whole monitor is offered. The double-click test
  // further down copies by the same fallback.
  Move(620, 470);
  ExpectRect(dlg->GetSelectRect(), RECT{0, 0, kW, kH});
  // While dragging, before the pointer moved, nothing is shown yet.
  Down(20, 30);
  EXPECT_TRUE(dlg->IsSelecting());
  // The press replaces the hovered window with an empty rectangle, which grows from the pressed
  // point with the moves that follow.
  ExpectRect(dlg->GetSelectRect(), RECT{0, 0, 0, 0});
  Move(220, 130);
  ExpectRect(dlg->GetSelectRect(), RECT{20, 30, 220, 130});
  Shot("capture-dragging.png");
}

TEST_F(CaptureTest, TheSelectionIsFramedWithHandlesAndTheRestDimmed) {
  ShowSelected(RECT{100, 100, 300, 200});
  Shot("capture-selected.png");
  const QImage img = Picture();
  ASSERT_FALSE(img.isNull());
  // The frame's colour came without alpha; it must still show.
  EXPECT_EQ(img.pixel(150, 100), 0xFF00A8EEu);
  // The right edge at 300 is exclusive, so the frame's last column is 299.
  EXPECT_EQ(img.pixel(299, 150), 0xFF00A8EEu);
  // The handles are centred on the frame and stick out of it, which is why pixels 98 and 201
  // outside the selection carry the frame's colour.
  EXPECT_EQ(img.pixel(98, 98), 0xFF00A8EEu) << "top-left handle";
  EXPECT_EQ(img.pixel(200, 201), 0xFF00A8EEu) << "bottom handle";
  EXPECT_EQ(Rgb(img, 150, 150), ScreenPixel(150, 150) & 0xFFFFFFu) << "inside as it was";
  // Outside: black at 0x33 over the screen.
  const QColor out(img.pixel(50, 50)), was(QRgb(ScreenPixel(50, 50)));
  // Alpha 0x33 is 51, so 204 of 255 parts of the screen remain: red 50 at x = 50 becomes 40. One
  // step of tolerance allows for rounding.
  EXPECT_NEAR(out.red(), was.red() * (255 - 0x33) / 255, 1);
  EXPECT_NEAR(out.green(), was.green() * (255 - 0x33) / 255, 1);
}

TEST_F(CaptureTest, HandlesResizeMovesStayOnTheMonitorAndEdgesSwap) {
  struct Row {
    const char* name;
    POINT press;
    // Each point is sent as a separate move. The swap row needs two of them, because the second
    // shows which edge is held after the crossing.
    std::vector<POINT> moves;
    int handle;
    RECT want;
  };
  // The distance between press and edge is kept while dragging. The top-left row presses 1 pixel
  // inside the corner, so a move to 51, 61 puts the corner at 50, 60. In the swap row the right
  // edge is held 2 pixels away, so x = 48 takes it to 50, left of the fixed edge at 100. The edges
  // change places, the drag goes on with what is now the left edge, and x = 18 ends at 20.
  const Row rows[] = {
      {"top-left", {101, 101}, {{51, 61}}, CCatchScreenDlg::kHandleTopLeft, {50, 60, 300, 200}},
      {"top-right", {298, 101}, {{320, 90}}, CCatchScreenDlg::kHandleTopRight, {100, 89, 322, 200}},
      {"bottom-left", {101, 198}, {{90, 220}}, CCatchScreenDlg::kHandleBottomLeft, {89, 100, 300, 222}},
      {"bottom-right", {298, 198}, {{400, 300}}, CCatchScreenDlg::kHandleBottomRight, {100, 100, 402, 302}},
      {"left edge moves only x", {101, 150}, {{61, 190}}, CCatchScreenDlg::kHandleLeft, {60, 100, 300, 200}},
      {"top edge moves only y", {200, 101}, {{260, 51}}, CCatchScreenDlg::kHandleTop, {100, 50, 300, 200}},
      {"right edge past the left swaps and keeps dragging",
       {298, 150},
       {{48, 150}, {18, 150}},
       CCatchScreenDlg::kHandleRight,
       {20, 100, 100, 200}},
      {"bottom edge past the top", {200, 198}, {{200, 50}}, CCatchScreenDlg::kHandleBottom, {100, 52, 300, 100}},
      {"inside moves", {200, 150}, {{250, 170}}, CCatchScreenDlg::kHandleMove, {150, 120, 350, 220}},
      {"a move stops at the monitor's edge", {200, 150}, {{700, 100}, {700, -100}},
       CCatchScreenDlg::kHandleMove, {440, 0, 640, 100}},
      {"a handle stops at the monitor's edge", {298, 198}, {{900, 900}}, CCatchScreenDlg::kHandleBottomRight,
       {100, 100, 640, 480}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CCatchScreenDlg* dlg = ShowSelected(RECT{100, 100, 300, 200});
    ASSERT_NE(dlg, nullptr);
    Move(row.press.x, row.press.y);
    Down(row.press.x, row.press.y);
    EXPECT_TRUE(dlg->IsMoving());
    EXPECT_EQ(dlg->GetHandle(), row.handle);
    for (POINT p : row.moves) Move(p.x, p.y);
    Up(row.moves.back().x, row.moves.back().y);
    EXPECT_FALSE(dlg->IsMoving());
    // Limits differ by kind. A move keeps the size: the push to x = 700 would put the left edge at
    // 600, so it stops at 440 with the right edge on 640. A handle stops just the edges it holds,
    // and the selection ends at 640, 480.
    ExpectRect(dlg->GetSelectRect(), row.want);
    DestroyWindow(dlg->GetHWND());
    ASSERT_TRUE(Closed());
  }
}

TEST_F(CaptureTest, TheCursorShowsWhatAPressWouldHold) {
  CCatchScreenDlg* dlg = ShowSelected(RECT{100, 100, 300, 200});
  ASSERT_NE(dlg, nullptr);
  const HCURSOR arrowFile = GetCursor();  // the default cursor file, shown when the selection was fixed
  struct Row {
    POINT at;
    LPCTSTR shape;  // null: the default cursor
  };
  // Each point lies 1 or 2 pixels inside the edge or corner it tests. Opposite corners share a
  // diagonal, and so do opposite edges an arrow.
  const Row rows[] = {
      {{101, 101}, IDC_SIZENWSE}, {{298, 101}, IDC_SIZENESW}, {{101, 198}, IDC_SIZENESW},
      {{298, 198}, IDC_SIZENWSE}, {{101, 150}, IDC_SIZEWE},   {{200, 101}, IDC_SIZENS},
      {{298, 150}, IDC_SIZEWE},   {{200, 198}, IDC_SIZENS},   {{200, 150}, IDC_SIZEALL},
      {{50, 50}, nullptr},
  };
  for (const Row& row : rows) {
    Move(row.at.x, row.at.y);
    // Cursors are compared by handle, which relies on a standard shape giving the same handle each
    // time it is loaded.
    EXPECT_EQ(GetCursor(), row.shape ? LoadCursorW(nullptr, row.shape) : arrowFile) << row.at.x << "," << row.at.y;
  }
  Check(dlg, u"chk_rect");
  Move(200, 150);
  // The pen has no name to compare with, so it is recognised by being neither the default cursor
  // nor the move cursor, and this handle is then used for the check on the corner.
  const HCURSOR pen = GetCursor();
  EXPECT_NE(pen, arrowFile);
  EXPECT_NE(pen, LoadCursorW(nullptr, IDC_SIZEALL)) << "with a tool, the pen inside";
  Move(101, 101);
  EXPECT_EQ(GetCursor(), pen) << "handles do nothing with a tool";
  Move(50, 50);
  EXPECT_EQ(GetCursor(), arrowFile);
}

TEST_F(CaptureTest, TheToolbarAndPanelGoBelowAboveOrInsideTheSelection) {
  struct Row {
    const char* name;
    POINT from, to;
    // The toolbar is 270 by 30 and ends at the selection's right edge, 5 pixels below it: right
    // 400 gives left 130. The panel of the line tool is 260 by 40, starts at the toolbar's left
    // edge and keeps the same gap of 5.
    RECT bar, panel;
  };
  // Each row removes one more place. With the bottom at 420 the panel would end at 500, past 480,
  // so it goes above the toolbar. With the bottom at 480 the toolbar itself goes above. With the
  // top at 50 the panel would start at -30 there, so it drops below the toolbar. With no room
  // outside, both lie inside the top. In the last row the left edge would be -70 and is held at 0.
  const Row rows[] = {
      {"room below", {100, 100}, {400, 300}, {130, 305, 400, 335}, {130, 340, 390, 380}},
      {"room for the toolbar only below", {100, 100}, {400, 420}, {130, 425, 400, 455}, {130, 380, 390, 420}},
      {"at the bottom: above", {100, 100}, {400, 480}, {130, 65, 400, 95}, {130, 20, 390, 60}},
      {"above, the panel inside", {100, 50}, {400, 480}, {130, 15, 400, 45}, {130, 50, 390, 90}},
      {"the whole monitor: inside its top", {0, 0}, {640, 480}, {370, 0, 640, 30}, {370, 35, 630, 75}},
      {"right edge left of 270", {10, 100}, {200, 200}, {0, 205, 270, 235}, {0, 240, 260, 280}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CCatchScreenDlg* dlg = Show();
    ASSERT_NE(dlg, nullptr);
    Drag(row.from, row.to);
    ASSERT_TRUE(dlg->IsSelected());
    // A tool has to be checked, because the panel has no place to measure until it is shown.
    Check(dlg, u"chk_line");
    ExpectRect(PosOf(dlg, u"cut_picture"), row.bar, "toolbar");
    ExpectRect(PosOf(dlg, u"vlt_pen_and_color"), row.panel, "panel");
    // One picture is enough, and this condition is true for the first row alone.
    if (row.from.x == 100 && row.from.y == 100 && row.to.y == 300) Shot("capture-panel-lines.png");
    DestroyWindow(dlg->GetHWND());
    ASSERT_TRUE(Closed());
  }
}

TEST_F(CaptureTest, RightClickDropsTheSelectionThenCloses) {
  CCatchScreenDlg* dlg = ShowSelected(RECT{100, 100, 300, 200});
  ASSERT_NE(dlg, nullptr);
  Check(dlg, u"chk_rect");
  Drag(POINT{120, 120}, POINT{160, 160});
  ASSERT_EQ(dlg->GetGraphics().size(), 1u);
  // The first right-click clears everything at once: the selection, the shapes, the tool and its
  // checked box. The toolbar and GetTool() must agree afterwards, otherwise the next capture area
  // would start with a tool that looks chosen but is not.
  Send(WM_RBUTTONDOWN, 200, 150);
  EXPECT_FALSE(dlg->IsSelected());
  EXPECT_TRUE(dlg->GetGraphics().empty());
  EXPECT_EQ(dlg->GetTool(), CCatchScreenDlg::kToolNone);
  EXPECT_FALSE(Find<COptionUI>(dlg, u"chk_rect")->IsSelected());
  EXPECT_FALSE(Find(dlg, u"cut_picture")->IsVisible());
  dialogstest::WaitFor([] { return true; });
  ASSERT_NE(Open(), nullptr);
  Send(WM_RBUTTONDOWN, 200, 150);
  EXPECT_TRUE(Closed());
  // Leaving by right-click produces no picture, so the owner must not be told that a capture is
  // done.
  EXPECT_EQ(g_captureDone, 0);
}

TEST_F(CaptureTest, DoubleClickBeforeSelectionCopiesTheWindowOrTheMonitor) {
  struct Row {
    const char* name;
    POINT at;
    SIZE size;
    POINT origin;  // of the copied part on the screen
  };
  const Row rows[] = {
      {"over a window", {150, 150}, {200, 150}, {100, 100}},
      {"over no window", {620, 470}, {kW, kH}, {0, 0}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    g_captureDone = 0;
    ASSERT_NE(Show(), nullptr);
    // A double-click begins with an ordinary click. Over a window that click already fixes the
    // selection, over no window it selects nothing, and in both cases the second press copies what
    // was offered.
    Click(row.at.x, row.at.y);
    Send(WM_LBUTTONDBLCLK, row.at.x, row.at.y);
    Up(row.at.x, row.at.y);
    ASSERT_TRUE(Closed());
    EXPECT_EQ(g_captureDone, 1);
    HBITMAP got = nullptr;
    ASSERT_TRUE(IMCliboardManager::Instance().GetBitMap(got));
    const SIZE sz = CRenderEngine::GetBitmapSize(got);
    EXPECT_EQ(sz.cx, row.size.cx);
    EXPECT_EQ(sz.cy, row.size.cy);
    // Pixel 7, 3 of the copy must be the screen's pixel at the origin plus 7, 3, so for the window
    // it comes from 107, 103. This catches a copy of the right size from the wrong place.
    EXPECT_EQ(Rgb(got, 7, 3), ScreenPixel(row.origin.x + 7, row.origin.y + 3) & 0xFFFFFFu);
  }
}

TEST_F(CaptureTest, ToolbarClicksGoToTheToolbarAndDoubleClicksFollowThe800msRule) {
  // The clock is moved by hand, so the 800 ms limit is tested exactly and without waiting.
  platform::TestTickClock clock;
  // Selected, no tool: the toolbar's buttons work; a double-click on the
  // picture copies.
  CCatchScreenDlg* dlg = ShowSelected(RECT{100, 100, 300, 200});
  ASSERT_NE(dlg, nullptr);
  Check(dlg, u"chk_rect");
  Drag(POINT{120, 120}, POINT{160, 160});
  // Unchecking the tool keeps the shape that was drawn, which gives the undo button something to
  // remove.
  Check(dlg, u"chk_rect", false);
  ASSERT_EQ(dlg->GetGraphics().size(), 1u);
  ASSERT_TRUE(dialogstest::PostClick(m_hWnd, u"btn_undo"));
  ASSERT_TRUE(dialogstest::WaitFor([&] { return dlg->GetGraphics().empty(); }));
  EXPECT_TRUE(dlg->IsSelected()) << "the click was the button's, not the picture's";

  const RECT bar = PosOf(dlg, u"btn_undo");
  const POINT onBar{(bar.left + bar.right) / 2, (bar.top + bar.bottom) / 2};
  struct Row {
    const char* name;
    int msSincePress;
    bool copies;
  };
  // The interval runs from the press that began the stroke. At 100 ms the second press belongs to
  // the capture and copies the picture although it lands on the toolbar. At exactly 800 ms it
  // already belongs to the toolbar, so the limit itself is excluded.
  const Row rows[] = {
      {"while drawing, soon after the press, over the toolbar: the capture's", 100, true},
      {"while drawing, 800 ms after the press: the toolbar's", 800, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The first row closes the capture, so the second has to open a new one, while the first goes
    // on with the one made above.
    dlg = Open() ? Open() : ShowSelected(RECT{100, 100, 300, 200});
    ASSERT_NE(dlg, nullptr);
    Check(dlg, u"chk_line");
    Move(150, 150);
    Down(150, 150);
    ASSERT_TRUE(dlg->IsDrawing());
    clock.Advance(static_cast<ULONGLONG>(row.msSincePress));
    Send(WM_LBUTTONDBLCLK, onBar.x, onBar.y);
    if (row.copies) {
      EXPECT_TRUE(Closed());
      EXPECT_EQ(g_captureDone, 1);
    } else {
      dialogstest::WaitFor([] { return true; });
      // This capture must stay open with its stroke unfinished, because the steps after the loop
      // release that stroke.
      EXPECT_NE(Open(), nullptr);
    }
  }

  // A stroke released over the toolbar still ends there.
  dlg = Open();
  ASSERT_NE(dlg, nullptr);
  // The release is over a button, but a stroke in progress has to receive it. Otherwise the move
  // that follows would keep changing the line.
  Up(onBar.x, onBar.y);
  EXPECT_FALSE(dlg->IsDrawing());
  const size_t shapes = dlg->GetGraphics().size();
  Move(200, 150);
  EXPECT_EQ(dlg->GetGraphics().size(), shapes);
  EXPECT_EQ(dlg->GetGraphics().back()->GetPoints().size(), 2u);
}

TEST_F(CaptureTest, LeavingTheToolbarForThePictureEndsItsHoverEffects) {
  CCatchScreenDlg* dlg = ShowSelected(RECT{100, 100, 400, 300});
  ASSERT_NE(dlg, nullptr);
  Check(dlg, u"chk_rect");
  auto* undo = Find<CButtonUI>(dlg, u"btn_undo");
  auto* palette = Find<CContainerUI>(dlg, u"vlt_color");
  // From the palette the path is row 0, the fourth holder in it, and the holder's first child,
  // which is the swatch itself.
  CControlUI* swatch =
      static_cast<CContainerUI*>(static_cast<CContainerUI*>(palette->GetItemAt(0))->GetItemAt(3))->GetItemAt(0);
  struct Row {
    const char* name;
    CControlUI* over;
    std::function<bool()> hovered;
  };
  const Row rows[] = {
      {"a button", undo, [&] { return (undo->GetButtonState() & UISTATE_HOT) != 0; }},
      {"a swatch", swatch, [&] { return swatch->GetFixedWidth() == 13; }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The layout is brought up to date for each row, so the pointer aims at where the control is
    // now.
    dlg->GetPaintManager().UpdateLayout();
    const RECT rc = row.over->GetPos();
    Move((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2);
    EXPECT_TRUE(row.hovered());
    // This point is in the selection, clear of toolbar and panel. No leave message is sent, so the
    // dialog has to end the hover from this move alone.
    Move(200, 200);
    EXPECT_FALSE(row.hovered());
  }
}

TEST(ScreenBkGraphicTest, PointListsFollowTheKind) {
  using G = CScreenBkGraphic;
  struct Row {
    UINT kind;
    bool end;  // the last point through EndPos
    std::vector<POINT> want;
  };
  const POINT a{1, 1}, b{5, 6}, c{9, 2}, d{4, 4};
  // Rectangle, ellipse and line keep two points, and each move replaces the second. The brush
  // keeps every point. Text ignores moves and gets its second point from EndPos.
  const Row rows[] = {
      {G::kRect, false, {a, d}},        {G::kEllipse, false, {a, d}}, {G::kLine, true, {a, d}},
      {G::kBrush, false, {a, b, c, d}}, {G::kText, false, {a}},       {G::kText, true, {a, d}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.kind);
    G g(row.kind, 1, 0xFF000000, 8);
    g.BeginPos(a);
    g.MovePos(b);
    g.MovePos(c);
    if (row.end) g.EndPos(d);
    else g.MovePos(d);
    ASSERT_EQ(g.GetPoints().size(), row.want.size());
    for (size_t i = 0; i < row.want.size(); ++i) {
      EXPECT_EQ(g.GetPoints()[i].x, row.want[i].x);
      EXPECT_EQ(g.GetPoints()[i].y, row.want[i].y);
    }
  }
}

TEST_F(CaptureTest, ShapePointsStayOnePixelInsideTheSelection) {
  CCatchScreenDlg* dlg = ShowSelected(RECT{100, 100, 300, 200});
  ASSERT_NE(dlg, nullptr);
  const struct {
    POINT at, want;
  } rows[] = {{{150, 130}, {50, 30}}, {{50, 20}, {1, 1}}, {{100, 100}, {1, 1}}, {{900, 900}, {199, 99}}, {{300, 150}, {199, 50}}};
  for (const auto& row : rows) {
    // The result is relative to the selection and held between 1 and 199 by 1 and 99 for this 200
    // by 100 area. Point 150, 130 becomes 50, 30, while 300, 150 would be 200, 50 and is pulled in
    // to 199, 50.
    const POINT p = dlg->GetGraphicPoint(row.at);
    EXPECT_EQ(p.x, row.want.x) << row.at.x;
    EXPECT_EQ(p.y, row.want.y) << row.at.y;
  }
}

TEST_F(CaptureTest, EachToolDrawsItsShapeIntoThePicture) {
  const RECT sel{100, 100, 300, 250};
  struct Row {
    LPCTSTR tool;
    POINT from, to;
    std::vector<POINT> onStroke;   // selection-relative pixels in the pen colour
    std::vector<POINT> untouched;  // pixels that keep the screen's colour
  };
  // Screen points turn into picture points by subtracting 100, so a press at 120, 120 is pixel 20,
  // 20. The oval row checks that the corner of its bounding box at 21, 21 stays clear while the
  // outline touches the middle of the left and top sides.
  const Row rows[] = {
      {u"chk_rect", {120, 120}, {180, 170}, {{20, 20}, {50, 20}, {20, 60}, {79, 69}}, {{50, 45}}},
      {u"chk_oval", {120, 120}, {180, 170}, {{20, 45}, {50, 20}}, {{21, 21}, {50, 45}}},
      {u"chk_line", {120, 120}, {180, 120}, {{20, 20}, {50, 20}}, {{50, 40}}},
      {u"chk_brush", {120, 140}, {170, 140}, {{25, 40}, {60, 40}}, {{40, 60}}},
      // A click without moving leaves two equal points: nothing drawn.
      {u"chk_rect", {150, 150}, {150, 150}, {}, {{50, 50}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(platform::WideToUtf8(row.tool));
    CCatchScreenDlg* dlg = ShowSelected(sel);
    ASSERT_NE(dlg, nullptr);
    Check(dlg, u"opt_pen_m");
    CControlUI* red = nullptr;
    // The swatch is found by its colour and not by its place, so this test does not depend on the
    // order of the palette.
    for (int i = 0; i < 2 && !red; ++i) {
      auto* rowUi = static_cast<CContainerUI*>(Find<CContainerUI>(dlg, u"vlt_color")->GetItemAt(i));
      for (int j = 0; j < rowUi->GetCount(); ++j) {
        CControlUI* swatch = static_cast<CContainerUI*>(rowUi->GetItemAt(j))->GetItemAt(0);
        if (swatch->GetBkColor() == 0xFFFF0000) red = swatch;
      }
    }
    ASSERT_NE(red, nullptr);
    static_cast<COptionUI*>(red)->Selected(true);
    Check(dlg, row.tool);
    Move(row.from.x, row.from.y);
    Down(row.from.x, row.from.y);
    // The halfway point gives the brush more than two points to join. The row that only clicks
    // skips it, since both of its ends are the same.
    if (row.from.x != row.to.x) Move((row.from.x + row.to.x) / 2, (row.from.y + row.to.y) / 2);
    Move(row.to.x, row.to.y);
    Up(row.to.x, row.to.y);
    // A click without movement is also kept as a shape, although it leaves no mark in the picture.
    ASSERT_EQ(dlg->GetGraphics().size(), 1u);
    EXPECT_EQ(dlg->GetGraphics()[0]->GetPenWidth(), 5u);
    EXPECT_EQ(dlg->GetGraphics()[0]->GetColor(), 0xFFFF0000u);
    HBITMAP bmp = dlg->GetCutPictureBitMap();
    ASSERT_NE(bmp, nullptr);
    EXPECT_EQ(CRenderEngine::GetBitmapSize(bmp).cx, 200);
    for (POINT p : row.onStroke) EXPECT_EQ(Rgb(bmp, p.x, p.y), 0xFF0000u) << p.x << "," << p.y;
    for (POINT p : row.untouched)
      EXPECT_EQ(Rgb(bmp, p.x, p.y), ScreenPixel(sel.left + p.x, sel.top + p.y) & 0xFFFFFFu) << p.x << "," << p.y;
    // GetCutPictureBitMap hands over a new bitmap, and the caller has to delete it.
    CRenderEngine::DeleteBitmap(bmp);
    DestroyWindow(dlg->GetHWND());
    ASSERT_TRUE(Closed());
  }
}

TEST_F(CaptureTest, ToolsAreExclusiveAndThePanelFitsTheTool) {
  CCatchScreenDlg* dlg = ShowSelected(RECT{100, 100, 400, 300});
  ASSERT_NE(dlg, nullptr);
  CControlUI* panel = Find(dlg, u"vlt_pen_and_color");
  struct Row {
    LPCTSTR box;
    bool check;
    int tool;
    bool panelShown;
    int width;
    bool penRow;
  };
  // All rows run on one capture and build on each other: every newly checked tool must uncheck the
  // one before it, and the fourth row unchecks the brush that the third one chose.
  const Row rows[] = {
      {u"chk_rect", true, CCatchScreenDlg::kToolRect, true, 260, true},
      {u"chk_font_edit", true, CCatchScreenDlg::kToolText, true, 215, false},
      {u"chk_brush", true, CCatchScreenDlg::kToolBrush, true, 260, true},
      {u"chk_brush", false, CCatchScreenDlg::kToolNone, false, 0, false},
      {u"chk_oval", true, CCatchScreenDlg::kToolEllipse, true, 260, true},
      {u"chk_line", true, CCatchScreenDlg::kToolLine, true, 260, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(platform::WideToUtf8(row.box));
    Check(dlg, row.box, row.check);
    EXPECT_EQ(dlg->GetTool(), row.tool);
    int checked = 0;
    for (LPCTSTR box : {u"chk_font_edit", u"chk_rect", u"chk_oval", u"chk_line", u"chk_brush"})
      checked += Find<COptionUI>(dlg, box)->IsSelected() ? 1 : 0;
    EXPECT_EQ(checked, row.check ? 1 : 0);
    EXPECT_EQ(panel->IsVisible(), row.panelShown);
    // A hidden panel has no position worth checking, so the width of 0 in that row is never
    // compared.
    if (!row.panelShown) continue;
    const RECT pos = PosOf(dlg, u"vlt_pen_and_color");
    EXPECT_EQ(pos.right - pos.left, row.width);
    // Pen size and font size share the panel, and exactly one of the two rows is visible. The text
    // tool's panel is also narrower, 215 instead of 260.
    EXPECT_EQ(Find(dlg, u"hlt_pen_size")->IsVisible(), row.penRow);
    EXPECT_EQ(Find(dlg, u"hlt_font_size")->IsVisible(), !row.penRow);
    if (row.tool == CCatchScreenDlg::kToolText) Shot("capture-panel-text.png");
  }
}

TEST_F(CaptureTest, FontSizesAreFifteenItemsAndTheBoxTakesTheChoice) {
  CCatchScreenDlg* dlg = ShowSelected(RECT{100, 100, 400, 300});
  ASSERT_NE(dlg, nullptr);
  auto* combo = Find<CComboUI>(dlg, u"comb_font_size");
  // The text tool is chosen again and again before counting. A list that was filled on each choice
  // without being emptied would hold more than fifteen items.
  for (int i = 0; i < 3; ++i) {
    Check(dlg, u"chk_font_edit");
    Check(dlg, u"chk_rect");
  }
  Check(dlg, u"chk_font_edit");
  ASSERT_EQ(combo->GetCount(), 15);
  EXPECT_EQ(std::u16string(combo->GetItemAt(0)->GetText()), u"8");
  EXPECT_EQ(std::u16string(combo->GetItemAt(14)->GetText()), u"22");
  EXPECT_EQ(combo->GetCurSel(), 0);
  EXPECT_EQ(dlg->GetFontSize(), 8);

  Click(150, 150);
  CRichEditScreenUI* edit = dlg->GetCurrentEdit();
  ASSERT_NE(edit, nullptr);
  const int smallFont = edit->GetFont();
  // Sizes run from 8 upward in steps of 1, so item 6 is size 14. The open box must change its font
  // at once, and the drawn size is 14 + 4 = 18.
  combo->SelectItem(6);
  EXPECT_EQ(dlg->GetFontSize(), 14);
  EXPECT_NE(edit->GetFont(), smallFont);
  EXPECT_EQ(dlg->GetPaintManager().GetFontInfo(edit->GetFont())->iSize, 18) << "drawn 4 larger";
}

TEST_F(CaptureTest, TextBoxesGrowWithTheirTextAndEmptyOnesGo) {
  CCatchScreenDlg* dlg = ShowSelected(RECT{100, 100, 400, 300});
  ASSERT_NE(dlg, nullptr);
  Check(dlg, u"chk_font_edit");
  Click(150, 150);
  ASSERT_EQ(dlg->GetGraphics().size(), 1u);
  CRichEditScreenUI* edit = dlg->GetCurrentEdit();
  ASSERT_NE(edit, nullptr);
  ExpectRect(edit->GetPos(), RECT{150, 150, 200, 170}, "starts 50 by 20");

  // An empty box goes when the next one starts.
  Click(160, 250);
  // The count stays at one because the empty box was removed and the new one added. The old
  // pointer is dead from here on, so the current box is fetched again.
  ASSERT_EQ(dlg->GetGraphics().size(), 1u);
  edit = dlg->GetCurrentEdit();
  ASSERT_NE(edit, nullptr);
  ExpectRect(edit->GetPos(), RECT{160, 250, 210, 270});

  Type(edit, u"Hello capture, a line long enough to wrap");
  const RECT grown = edit->GetPos();
  EXPECT_GT(grown.right, 210) << "wider with the text";
  // The selection ends at 400, 300, and a box may reach one pixel less. Longer text therefore has
  // to wrap and grow downward.
  EXPECT_LE(grown.right, 399) << "one pixel inside the selection";
  EXPECT_LE(grown.bottom, 299);
  Shot("capture-text-box.png");

  // A box near the corner stays inside.
  Check(dlg, u"chk_rect");
  Check(dlg, u"chk_font_edit");
  Click(390, 295);
  CRichEditScreenUI* corner = dlg->GetCurrentEdit();
  ASSERT_NE(corner, nullptr);
  // Near the corner the box is cut to 9 by 4 pixels instead of being moved away from the place
  // that was clicked.
  ExpectRect(corner->GetPos(), RECT{390, 295, 399, 299});
  EXPECT_FALSE(edit->IsEnabled()) << "one box takes input at a time";

  // The tool change drops the empty corner box; the picture keeps the text.
  Check(dlg, u"chk_line");
  ASSERT_EQ(dlg->GetGraphics().size(), 1u);
  HBITMAP bmp = dlg->GetCutPictureBitMap();
  ASSERT_NE(bmp, nullptr);
  // Counts the pixels in the box's area that differ from the bare screen. The box stands at 160,
  // 250 in the window, which is 60, 150 in the picture. The low threshold keeps the test
  // independent of the exact font.
  int inked = 0;
  for (int y = 150; y < grown.bottom - 100; ++y)
    for (int x = 60; x < grown.right - 100; ++x)
      if (Rgb(bmp, x, y) != (ScreenPixel(100 + x, 100 + y) & 0xFFFFFFu)) ++inked;
  EXPECT_GT(inked, 20) << "the text is in the picture";
  EXPECT_NE(Rgb(bmp, 59, 160), 0xFF0000u) << "no input frame in the picture";
  CRenderEngine::DeleteBitmap(bmp);
  // Making the picture must not leave the box in another place than the one the user sees.
  ExpectRect(edit->GetPos(), grown, "the box is back where it stands");
}

TEST_F(CaptureTest, AColourRecoloursTheActiveBoxOnly) {
  CCatchScreenDlg* dlg = ShowSelected(RECT{100, 100, 400, 300});
  ASSERT_NE(dlg, nullptr);
  auto swatch = [&](int index) {
    // Eight swatches make a row, so index 13 is row 1, column 5.
    auto* row = static_cast<CContainerUI*>(Find<CContainerUI>(dlg, u"vlt_color")->GetItemAt(index / 8));
    return static_cast<COptionUI*>(static_cast<CContainerUI*>(row->GetItemAt(index % 8))->GetItemAt(0));
  };
  Check(dlg, u"chk_font_edit");
  Click(150, 150);
  CRichEditScreenUI* first = dlg->GetCurrentEdit();
  ASSERT_NE(first, nullptr);
  Type(first, u"one");
  swatch(13)->Selected(true);  // blue
  EXPECT_EQ(first->GetTextColor(), 0xFF0000FFu);
  EXPECT_EQ(Find(dlg, u"lb_show_selected_color")->GetBkColor(), 0xFF0000FFu);
  // Starting a second box disables the first, which contains text and so is kept. The new box
  // begins with the colour chosen last.
  Click(150, 220);
  CRichEditScreenUI* second = dlg->GetCurrentEdit();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->GetTextColor(), 0xFF0000FFu);
  swatch(12)->Selected(true);  // lime
  EXPECT_EQ(second->GetTextColor(), 0xFF00FF00u);
  EXPECT_EQ(first->GetTextColor(), 0xFF0000FFu) << "a disabled box keeps its colour";
}

TEST_F(CaptureTest, ThePaletteIsSixteenSwatchesInTwoRowsAndGrowsUnderThePointer) {
  CCatchScreenDlg* dlg = ShowSelected(RECT{100, 100, 400, 300});
  ASSERT_NE(dlg, nullptr);
  auto* palette = Find<CContainerUI>(dlg, u"vlt_color");
  ASSERT_EQ(palette->GetCount(), 2);
  for (int r = 0; r < 2; ++r) {
    auto* row = static_cast<CContainerUI*>(palette->GetItemAt(r));
    EXPECT_EQ(row->GetFixedHeight(), 15);
    ASSERT_EQ(row->GetCount(), 8);
    for (int i = 0; i < 8; ++i) {
      auto* swatch = static_cast<COptionUI*>(static_cast<CContainerUI*>(row->GetItemAt(i))->GetItemAt(0));
      // The palette is one flat list of colours shown in two rows: the swatch at row 1, column 2
      // is entry 10. The colour is stored as the tag too.
      EXPECT_EQ(swatch->GetBkColor(), CCatchScreenDlg::kPalette[r * 8 + i]);
      EXPECT_EQ(swatch->GetTag(), CCatchScreenDlg::kPalette[r * 8 + i]);
      EXPECT_EQ(swatch->GetKindCode(), 1);
      EXPECT_EQ(swatch->GetFixedWidth(), 10);
    }
  }
  auto* swatch = static_cast<COptionUI*>(
      static_cast<CContainerUI*>(static_cast<CContainerUI*>(palette->GetItemAt(1))->GetItemAt(2))->GetItemAt(0));
  // The events are built by hand and given to the swatch directly, so growing and shrinking are
  // tested without any pointer position.
  TEventUI enter{};
  enter.Type = UIEVENT_MOUSEENTER;
  enter.pSender = swatch;
  swatch->OnEvent(&enter);
  EXPECT_EQ(swatch->GetFixedWidth(), 13);
  // The padding drops to 1 as the swatch grows to 13, and is 3 when it is back at 10. Both 1 + 13
  // and 3 + 10 fit in the row's 15 pixels, so hovering does not change the row's height.
  EXPECT_EQ(swatch->GetPadding().left, 1);
  TEventUI leave = enter;
  leave.Type = UIEVENT_MOUSELEAVE;
  swatch->OnEvent(&leave);
  EXPECT_EQ(swatch->GetFixedHeight(), 10);
  EXPECT_EQ(swatch->GetPadding().top, 3);
}

TEST_F(CaptureTest, PenWidthAndColourCarryToTheNextCaptureAndTheFontSizeDoesNot) {
  CCatchScreenDlg* dlg = Show();
  ASSERT_NE(dlg, nullptr);
  // The database is new, so these are the defaults: width 1, opaque black and the small pen
  // checked.
  EXPECT_EQ(dlg->GetPenWidth(), 1);
  EXPECT_EQ(dlg->GetPenColor(), 0xFF000000u);
  EXPECT_TRUE(Find<COptionUI>(dlg, u"opt_pen_s")->IsSelected());
  Drag(POINT{100, 100}, POINT{400, 300});
  Check(dlg, u"opt_pen_l");
  auto* row = static_cast<CContainerUI*>(Find<CContainerUI>(dlg, u"vlt_color")->GetItemAt(0));
  static_cast<COptionUI*>(static_cast<CContainerUI*>(row->GetItemAt(7))->GetItemAt(0))->Selected(true);  // teal
  Check(dlg, u"chk_font_edit");
  // Item 4 is size 12, as the list starts at 8.
  Find<CComboUI>(dlg, u"comb_font_size")->SelectItem(4);
  EXPECT_EQ(dlg->GetFontSize(), 12);
  DestroyWindow(dlg->GetHWND());
  ASSERT_TRUE(Closed());

  // The large pen is 10 wide and is stored in the user's database, which outlives the window. The
  // next capture reads it from there and also checks the matching box. The font size is not
  // carried over and returns to 8.
  EXPECT_EQ(g_UserConfigDB.GetIntValue(u"Main", u"SelectedPenSize"), 10);
  dlg = Show();
  ASSERT_NE(dlg, nullptr);
  EXPECT_EQ(dlg->GetPenWidth(), 10);
  EXPECT_EQ(dlg->GetPenColor(), 0xFF008080u);
  EXPECT_TRUE(Find<COptionUI>(dlg, u"opt_pen_l")->IsSelected());
  EXPECT_EQ(Find(dlg, u"lb_show_selected_color")->GetBkColor(), 0xFF008080u);
  EXPECT_EQ(dlg->GetFontSize(), 8);
}

TEST_F(CaptureTest, UndoRemovesTheLastShapeTextBoxesToo) {
  CCatchScreenDlg* dlg = ShowSelected(RECT{100, 100, 400, 300});
  ASSERT_NE(dlg, nullptr);
  Check(dlg, u"chk_rect");
  Drag(POINT{120, 120}, POINT{160, 160});
  Check(dlg, u"chk_font_edit");
  Click(200, 200);
  Type(dlg->GetCurrentEdit(), u"note");
  ASSERT_EQ(dlg->GetGraphics().size(), 2u);
  // Text boxes are children of the root control, so the number of children shows whether undo
  // removed the control as well as the shape.
  auto* root = static_cast<CContainerUI*>(dlg->GetPaintManager().GetRoot());
  const int children = root->GetCount();
  ASSERT_TRUE(dialogstest::PostClick(m_hWnd, u"btn_undo"));
  ASSERT_TRUE(dialogstest::WaitFor([&] { return dlg->GetGraphics().size() == 1u; }));
  EXPECT_EQ(root->GetCount(), children - 1) << "the box left the window";
  EXPECT_EQ(dlg->GetGraphics()[0]->GetKind(), CScreenBkGraphic::kRect);
  ASSERT_TRUE(dialogstest::PostClick(m_hWnd, u"btn_undo"));
  ASSERT_TRUE(dialogstest::WaitFor([&] { return dlg->GetGraphics().empty(); }));
  // One click more than there are shapes: undo with nothing left must keep the selection.
  ASSERT_TRUE(dialogstest::PostClick(m_hWnd, u"btn_undo"));
  dialogstest::WaitFor([] { return true; });
  EXPECT_TRUE(dlg->IsSelected());
}

TEST_F(CaptureTest, AllShapesTogether) {
  CCatchScreenDlg* dlg = ShowSelected(RECT{80, 60, 520, 360});
  ASSERT_NE(dlg, nullptr);
  Check(dlg, u"opt_pen_m");
  const struct {
    LPCTSTR tool;
    std::vector<POINT> path;
  } strokes[] = {
      {u"chk_rect", {{100, 80}, {220, 160}}},
      {u"chk_oval", {{240, 80}, {380, 170}}},
      {u"chk_line", {{100, 200}, {300, 260}}},
      {u"chk_brush", {{320, 220}, {340, 200}, {360, 240}, {380, 210}, {400, 250}, {420, 220}}},
  };
  for (const auto& s : strokes) {
    Check(dlg, s.tool);
    Move(s.path[0].x, s.path[0].y);
    Down(s.path[0].x, s.path[0].y);
    // The brush uses all the points on the way, the other tools keep their start and the latest
    // one.
    for (size_t i = 1; i < s.path.size(); ++i) Move(s.path[i].x, s.path[i].y);
    Up(s.path.back().x, s.path.back().y);
  }
  Check(dlg, u"chk_font_edit");
  Click(110, 290);
  Type(dlg->GetCurrentEdit(), u"截图 note");
  EXPECT_EQ(dlg->GetGraphics().size(), 5u);
  Shot("capture-shapes.png");
}

TEST_F(CaptureTest, TheMagnifierFollowsTheCursorAndShowsItsPixel) {
  CCatchScreenDlg* dlg = Show();
  ASSERT_NE(dlg, nullptr);
  struct Row {
    const char* name;
    POINT at;
    POINT panel;  // top-left
  };
  // The panel is 124 by 131 and lies 10 right of and 20 below the cursor. At x = 520 it would end
  // at 654, past 640, so it flips to 520 - 10 - 124 = 386. At y = 400 it would end at 551, so it
  // flips to 400 - 20 - 131 = 249. The corner flips both ways.
  const Row rows[] = {
      {"below right", {200, 200}, {210, 220}},
      {"near the right edge: left of the cursor", {520, 200}, {386, 220}},
      {"near the bottom: above", {200, 400}, {210, 249}},
      {"bottom right corner", {639, 479}, {505, 328}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Move(row.at.x, row.at.y);
    EXPECT_TRUE(Find(dlg, u"vlt_enlarger")->IsVisible());
    const RECT pos = PosOf(dlg, u"vlt_enlarger");
    ExpectRect(pos, RECT{row.panel.x, row.panel.y, row.panel.x + 124, row.panel.y + 131});
  }

  // The picture: 120 by 90 from 40 by 30 screen pixels.
  const RECT rc{0, 0, 120, 90};
  // The magnifier enlarges three times and starts 20 pixels left of and 15 above the cursor, so
  // its pixel 0, 0 shows 180, 135. Pixel 62, 47 divides down to 20, 15 and is the cursor's own.
  Move(200, 150);
  HBITMAP bmp = dlg->GetEnlargerBitMap(rc);
  ASSERT_NE(bmp, nullptr);
  EXPECT_EQ(Rgb(bmp, 0, 0), ScreenPixel(180, 135) & 0xFFFFFFu);
  EXPECT_EQ(Rgb(bmp, 62, 47), ScreenPixel(200, 150) & 0xFFFFFFu) << "the cursor's pixel at the centre";
  EXPECT_EQ(Rgb(bmp, 119, 0), ScreenPixel(219, 135) & 0xFFFFFFu);
  // The cross-hair blends over the picture at the centre lines.
  EXPECT_NE(Rgb(bmp, 60, 10), ScreenPixel(200, 138) & 0xFFFFFFu);
  // Columns 60 to 62 show the cursor's column. The cross-hair covers column 60, while column 63
  // already belongs to the next screen pixel and is unchanged.
  EXPECT_EQ(Rgb(bmp, 63, 10), ScreenPixel(201, 138) & 0xFFFFFFu);
  CRenderEngine::DeleteBitmap(bmp);
  EXPECT_EQ(std::u16string(Find(dlg, u"lb_color")->GetText()), platform::FormatW(u"RGB(%d,%d,%d)", 200, 150, 0x40));
  EXPECT_EQ(std::u16string(Find(dlg, u"lb_size")->GetText()), u"200 × 150") << "the window under the cursor";

  // In the top-left corner, beyond the monitor is black and the cursor's
  // pixel still lies at the centre.
  Move(0, 0);
  // The source now starts at -20, -15. Pixel 70, 40 divides down to 23, 13 and so means 3, -2,
  // which is above the monitor and black, while 100, 80 means 13, 11 and shows the screen.
  bmp = dlg->GetEnlargerBitMap(rc);
  EXPECT_EQ(Rgb(bmp, 5, 5), 0u);
  EXPECT_EQ(Rgb(bmp, 70, 40), 0u);
  EXPECT_EQ(Rgb(bmp, 62, 47), ScreenPixel(0, 0) & 0xFFFFFFu);
  EXPECT_EQ(Rgb(bmp, 100, 80), ScreenPixel(13, 11) & 0xFFFFFFu);
  CRenderEngine::DeleteBitmap(bmp);

  Down(10, 10);
  // The labels are read after a picture has been made, so one is requested here for that effect
  // and freed at once.
  DeleteObject(dlg->GetEnlargerBitMap(rc));
  EXPECT_EQ(std::u16string(Find(dlg, u"lb_size")->GetText()), u"0 × 0") << "a drag that has not moved";
  Move(110, 60);
  DeleteObject(dlg->GetEnlargerBitMap(rc));
  EXPECT_EQ(std::u16string(Find(dlg, u"lb_size")->GetText()), u"100 × 50");
  Up(110, 60);
  EXPECT_FALSE(Find(dlg, u"vlt_enlarger")->IsVisible()) << "gone once the selection is fixed";
}

TEST_F(CaptureTest, SavingWritesTheChosenTypeWithItsExtensionAndCloses) {
  ScriptedDialogs dialogs;
  QTemporaryDir dir;
  const QString base = dir.path() + "/";
  struct Row {
    const char* name;
    const char* entered;
    int filter;  // 1-based
    const char* written;
    std::string magic;
  };
  // The first bytes identify the real file type, so a file with the right name but the wrong
  // encoding fails. The last row shows that the extension is appended even when the name already
  // ends with it.
  const Row rows[] = {
      {"jpg", "shot", 1, "shot.jpg", "\xFF\xD8\xFF"},
      {"png", "shot", 2, "shot.png", "\x89PNG"},
      {"bmp", "shot", 3, "shot.bmp", "BM"},
      {"a name with the extension gets another", "shot.png", 2, "shot.png.png", "\x89PNG"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CCatchScreenDlg* dlg = ShowSelected(RECT{100, 100, 300, 250});
    ASSERT_NE(dlg, nullptr);
    // The answer is prepared before the click because the dialog is asked while the click is
    // handled. The reply counts filters from 0, the table from 1.
    dialogs.reply = FileDialogReply{true, {(base + row.entered).toStdU16String()}, row.filter - 1};
    dialogs.asked.clear();
    ASSERT_TRUE(dialogstest::PostClick(m_hWnd, u"btn_save"));
    ASSERT_TRUE(Closed());
    ASSERT_EQ(dialogs.asked.size(), 1u);
    const FileDialogRequest& asked = dialogs.asked[0];
    EXPECT_EQ(asked.kind, FileDialogRequest::Kind::kSave);
    ASSERT_EQ(asked.filters.size(), 3u);
    EXPECT_EQ(asked.filters[1].first, u"*.png");
    // Searching backward from position 0 can match only at the start, so this tests the beginning
    // of the suggested name and leaves the rest open.
    EXPECT_EQ(asked.initialName.rfind(u"Mivora图片", 0), 0u);
    const std::string path = (base + row.written).toStdString();
    std::ifstream in(path, std::ios::binary);
    // If the file does not exist, the buffer keeps its zeros, the comparison fails and the message
    // shows the expected path.
    std::string head(row.magic.size(), '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    EXPECT_EQ(head, row.magic) << path;
    CxImage saved(platform::Utf8ToWide(path).c_str());
    ASSERT_TRUE(saved.IsValid());
    EXPECT_EQ(saved.GetWidth(), 200u);
    EXPECT_EQ(saved.GetHeight(), 150u);
    // JPEG is lossy, so exact pixels are compared for PNG and BMP alone. Pixel 7, 3 of the file is
    // 107, 103 on the screen.
    if (row.filter != 1) {
      EXPECT_EQ(saved.GetPixelColor(7, 3) & 0xFFFFFFu, ScreenPixel(107, 103) & 0xFFFFFFu);
    }
    if (row.filter == 2 && std::string(row.entered) == "shot")
      QFile::copy(QString::fromStdString(path), QString::fromStdString(dialogstest::ShotPath("capture-saved.png")));
  }
}

TEST_F(CaptureTest, ACancelledOrFailedSaveKeepsTheCapture) {
  ScriptedDialogs dialogs;
  QTemporaryDir dir;
  CCatchScreenDlg* dlg = ShowSelected(RECT{100, 100, 300, 250});
  ASSERT_NE(dlg, nullptr);
  Check(dlg, u"chk_font_edit");
  Click(150, 150);
  Type(dlg->GetCurrentEdit(), u"keep");
  // The place is noted before any attempt, because making the picture for a save involves the text
  // boxes, and they have to be back afterwards.
  const RECT box = dlg->GetCurrentEdit()->GetPos();
  struct Row {
    const char* name;
    FileDialogReply reply;
    bool bubble;
  };
  // Filter 3 counts from 0 and is one past the three types, so nothing is written and nothing is
  // reported. The missing folder is a real write failure. It comes last because its bubble would
  // still be visible when a later row expects none.
  const Row rows[] = {
      {"cancelled", FileDialogReply{}, false},
      {"an unknown filter", FileDialogReply{true, {(dir.path() + "/x").toStdU16String()}, 3}, false},
      {"a folder that is not there", FileDialogReply{true, {(dir.path() + "/none/x").toStdU16String()}, 1}, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    dialogs.reply = row.reply;
    dlg->Save();
    dialogstest::WaitFor([] { return true; });
    ASSERT_EQ(Open(), dlg);
    EXPECT_TRUE(dlg->IsSelected());
    auto shown = [] {
      CBubbleTipWnd* tip = CBubbleTip::Instance().GetTipWnd();
      return tip && IsWindowVisible(tip->GetHWND());
    };
    // An expected bubble may appear a little later and is waited for. When none is expected, the
    // state is read once, as waiting would only run into the timeout.
    EXPECT_EQ(row.bubble ? dialogstest::WaitFor(shown) : shown(), row.bubble);
    CBubbleTipWnd* tip = CBubbleTip::Instance().GetTipWnd();
    if (row.bubble && tip) {
      EXPECT_EQ(std::u16string(tip->GetPaintManager().FindControl(u"tips")->GetText()), u"图片保存失败");
    }
  }
  ASSERT_EQ(dlg->GetGraphics().size(), 1u);
  ExpectRect(dlg->GetGraphics()[0]->GetEdit()->GetPos(), box, "the text stays where it was");
}

TEST_F(CaptureTest, CopyPutsThePictureWithItsShapesOnTheClipboardAndTellsTheOwner) {
  CCatchScreenDlg* dlg = ShowSelected(RECT{100, 100, 300, 250});
  ASSERT_NE(dlg, nullptr);
  Check(dlg, u"chk_line");
  // In the picture this line runs from 10, 10 to 100, 10, so pixel 50, 10 lies on it and 50, 50 is
  // well clear of it.
  Drag(POINT{110, 110}, POINT{200, 110});
  ASSERT_TRUE(dialogstest::PostClick(m_hWnd, u"btn_ok"));
  ASSERT_TRUE(Closed());
  EXPECT_EQ(g_captureDone, 1);
  HBITMAP got = nullptr;
  ASSERT_TRUE(IMCliboardManager::Instance().GetBitMap(got));
  EXPECT_EQ(CRenderEngine::GetBitmapSize(got).cx, 200);
  EXPECT_EQ(Rgb(got, 50, 10), 0u) << "the black line";
  EXPECT_EQ(Rgb(got, 50, 50), ScreenPixel(150, 150) & 0xFFFFFFu);
}

TEST_F(CaptureTest, AScreenThatCannotBeReadLeavesAWorkingEmptyCapture) {
  // The screen is read when the capture opens, so the failure has to be set before that.
  screen.failGrab = true;
  CCatchScreenDlg* dlg = ShowSelected(RECT{100, 100, 300, 250});
  ASSERT_NE(dlg, nullptr);
  EXPECT_EQ(dlg->GetScreenBitmap(), nullptr);
  EXPECT_FALSE(Picture().isNull());
  // Selecting, painting, magnifying and copying all have to cope with the missing screen bitmap.
  // The colour under the cursor then reads as black, and the owner is still told when the copy is
  // done.
  HBITMAP bmp = dlg->GetEnlargerBitMap(RECT{0, 0, 120, 90});
  ASSERT_NE(bmp, nullptr);
  CRenderEngine::DeleteBitmap(bmp);
  EXPECT_EQ(std::u16string(Find(dlg, u"lb_color")->GetText()), u"RGB(0,0,0)");
  ASSERT_TRUE(dialogstest::PostClick(m_hWnd, u"btn_ok"));
  ASSERT_TRUE(Closed());
  EXPECT_EQ(g_captureDone, 1);
  HBITMAP got = nullptr;
  ASSERT_TRUE(IMCliboardManager::Instance().GetBitMap(got));
  EXPECT_EQ(Rgb(got, 10, 10), 0u) << "an empty picture";
}

TEST_F(CaptureTest, AMonitorAwayFromTheOriginWorksInWindowCoordinates) {
  // This screen takes the place of the fixture's until the test returns. The fixture's mouse
  // helpers would move the wrong cursor, so the test has a sender of its own.
  ScriptedScreen far(RECT{1280, 100, 1280 + kW, 100 + kH});
  far.windows = {{nullptr, RECT{1380, 200, 1580, 350}, true}, {nullptr, RECT{1200, 50, 1500, 400}, true}};
  far.cursor = POINT{1400, 300};
  CCatchScreenDlg* dlg = Show();
  ASSERT_NE(dlg, nullptr);
  ExpectRect(dlg->GetMonitorRect(), RECT{1280, 100, 1280 + kW, 100 + kH});
  ExpectRect(dialogstest::WindowRect(dlg->GetHWND()), RECT{1280, 100, 1280 + kW, 100 + kH});
  // Window rectangles are stored relative to the monitor: 1380 - 1280 = 100 and 200 - 100 = 100.
  // The second window would start at -80, -50 and is cut to 0, 0.
  ExpectRect(dlg->GetWindowRects()[0], RECT{100, 100, 300, 250});
  ASSERT_EQ(dlg->GetWindowRects().size(), 2u);
  ExpectRect(dlg->GetWindowRects()[1], RECT{0, 0, 220, 300});
  EXPECT_EQ(CRenderEngine::GetBitmapPixel(dlg->GetScreenBitmap(), 0, 0), ScreenPixel(1280, 100));
  auto send = [&](UINT msg, int x, int y) {
    // The message carries window coordinates while the cursor is in screen coordinates, so the
    // monitor's origin is added for the cursor alone.
    far.cursor = POINT{x + 1280, y + 100};
    SendMessageW(m_hWnd, msg, 0, MAKELPARAM(x, y));
  };
  send(WM_MOUSEMOVE, 150, 150);
  ExpectRect(dlg->GetSelectRect(), RECT{100, 100, 300, 250});
  // The offsets of 10 and 20 are added to the window point 150, 150. If screen coordinates slipped
  // in, the panel would land far outside the window.
  ExpectRect(PosOf(dlg, u"vlt_enlarger"), RECT{160, 170, 284, 301});
  send(WM_LBUTTONDOWN, 150, 150);
  send(WM_LBUTTONUP, 150, 150);
  ASSERT_TRUE(dlg->IsSelected());
  ExpectRect(dlg->GetSelectRect(), RECT{100, 100, 300, 250});
  // The usual toolbar rule in window coordinates: 300 - 270 = 30 and 250 + 5 = 255.
  ExpectRect(PosOf(dlg, u"cut_picture"), RECT{30, 255, 300, 285});
}

// A monitor left of and above the primary has negative screen coordinates:
// its windows are kept and clipped by where they lie on that monitor.
TEST_F(CaptureTest, AMonitorAtNegativeCoordinatesKeepsItsWindows) {
  constexpr LONG kLeft = -1280, kTop = -200;
  ScriptedScreen left(RECT{kLeft, kTop, kLeft + kW, kTop + kH});
  // Of the five windows two remain. The hidden one and the two that do not touch the monitor are
  // dropped, and the one over the corner loses the 20 by 50 pixels that stick out. A test for
  // negative coordinates alone would wrongly reject them all.
  left.windows = {
      {nullptr, RECT{kLeft + 100, kTop + 100, kLeft + 300, kTop + 250}, true},
      {nullptr, RECT{kLeft - 20, kTop - 50, kLeft + 80, kTop + 50}, true},    // over its top-left corner
      {nullptr, RECT{kLeft - 400, kTop, kLeft - 10, kTop + 300}, true},       // wholly left of it
      {nullptr, RECT{kLeft + 50, kTop - 300, kLeft + 200, kTop - 1}, true},   // wholly above it
      {nullptr, RECT{kLeft + 400, kTop + 300, kLeft + 500, kTop + 400}, false},
  };
  left.cursor = POINT{kLeft + 150, kTop + 150};
  CCatchScreenDlg* dlg = Show();
  ASSERT_NE(dlg, nullptr);
  ExpectRect(dlg->GetMonitorRect(), RECT{kLeft, kTop, kLeft + kW, kTop + kH});
  ExpectRect(dialogstest::WindowRect(dlg->GetHWND()), RECT{kLeft, kTop, kLeft + kW, kTop + kH});
  ASSERT_EQ(dlg->GetWindowRects().size(), 2u);
  ExpectRect(dlg->GetWindowRects()[0], RECT{100, 100, 300, 250}, "inside");
  ExpectRect(dlg->GetWindowRects()[1], RECT{0, 0, 80, 50}, "over the corner");
  // The masks turn x = -1280 into 0 and y = -200 into 56, so the expected pixel is well defined
  // here too.
  EXPECT_EQ(CRenderEngine::GetBitmapPixel(dlg->GetScreenBitmap(), 0, 0), ScreenPixel(kLeft, kTop));
  auto send = [&](UINT msg, int x, int y) {
    left.cursor = POINT{x + kLeft, y + kTop};
    SendMessageW(m_hWnd, msg, 0, MAKELPARAM(x, y));
  };
  // Before a selection the window under the pointer is shown; a click picks it.
  send(WM_MOUSEMOVE, 150, 150);
  ExpectRect(dlg->GetSelectRect(), RECT{100, 100, 300, 250});
  send(WM_LBUTTONDOWN, 150, 150);
  send(WM_LBUTTONUP, 150, 150);
  ASSERT_TRUE(dlg->IsSelected());
  ExpectRect(dlg->GetSelectRect(), RECT{100, 100, 300, 250});
  // Dropping the first selection lets the same capture pick a second window. Its clipped rectangle
  // must be what the click selects.
  send(WM_RBUTTONDOWN, 150, 150);
  send(WM_LBUTTONDOWN, 20, 20);
  send(WM_LBUTTONUP, 20, 20);
  ASSERT_TRUE(dlg->IsSelected());
  ExpectRect(dlg->GetSelectRect(), RECT{0, 0, 80, 50});
  Shot("capture-negative-monitor.png");
  // The saved file is read back to prove that the picture is as large as the window and uses
  // window coordinates, although the window lies at negative screen positions.
  const QImage shot(QString::fromStdString(dialogstest::ShotPath("capture-negative-monitor.png")));
  ASSERT_FALSE(shot.isNull());
  EXPECT_EQ(shot.size(), QSize(kW, kH));
  // Pixel 40, 25 is the middle of the picked 80 by 50 window and keeps the screen's colour. Pixel
  // 400, 400 is far outside it and has to look different.
  EXPECT_EQ(Rgb(shot, 40, 25), ScreenPixel(kLeft + 40, kTop + 25) & 0xFFFFFFu) << "the picked window is clear";
  EXPECT_NE(Rgb(shot, 400, 400), ScreenPixel(kLeft + 400, kTop + 400) & 0xFFFFFFu) << "the rest is dimmed";
}

}  // namespace
