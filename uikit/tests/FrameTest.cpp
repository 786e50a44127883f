/*
 * Checks how the kit's windows behave towards mouse and system: cursor shapes, caption and resize
 * edges, minimum size, system commands, windows cut by colour key or region, and the loading of
 * icons and cursors. The window tests create a real window, drive it by Qt mouse events or
 * Win32-style calls, and compare logged messages or the state of the Qt widget behind it. The
 * mouse position carries over from step to step, so the order of the moves matters. The cursor
 * file test builds its files byte by byte and loads them from the temporary folder.
 */
#include <QBuffer>
#include <QFile>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "WindowHost.h"
#include "WindowWidget.h"
#include "uikit/WinCursor.h"
#include "uikit/WinGdi.h"
#include "uikit/WinUser.h"
#include "uikit/WindowImplBase.h"
#include "uikit/XImage.h"

using namespace DuiLib;
using kittest::W;

namespace {

// The sample layout: caption 30 px high over the title label, buttons in it.
class FrameWindow : public WindowImplBase {
 public:
  LPCTSTR GetWindowClassName() const override { return u"FrameLog"; }
  CDuiString GetSkinFolder() override { return CDuiString(kittest::SkinFolder()); }
  CDuiString GetSkinFile() override { return u"xml/LayoutSample.xml"; }
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override {
    // Client moves and button releases are left out of the log, so a test's expected list names
    // just presses, caption moves and leaves.
    if (uMsg == WM_NCLBUTTONDOWN || uMsg == WM_LBUTTONDOWN || uMsg == WM_NCMOUSEMOVE || uMsg == WM_NCMOUSELEAVE ||
        uMsg == WM_MOUSELEAVE)
      seen.emplace_back(uMsg, wParam);
    // Returning TRUE without calling the base keeps the base from choosing a cursor for the
    // control under the mouse.
    if (uMsg == WM_SETCURSOR && ownCursor) {
      ::SetCursor(ownCursor);
      return TRUE;
    }
    return WindowImplBase::HandleMessage(uMsg, wParam, lParam);
  }
  // For the non-client press and move, the second value is the hit-test code, such as HTCAPTION.
  std::vector<std::pair<UINT, WPARAM>> seen;
  HCURSOR ownCursor = nullptr;
};

// Opens the window for the length of a test. A test may close it earlier: the handle is then null
// and the destructor sends nothing.
struct Shown {
  Shown() {
    wnd.Create(nullptr, u"frame", UI_WS_POPUP | UI_WS_VISIBLE | WS_THICKFRAME, 0);
    w = kit::WidgetOf(wnd.GetHWND());
  }
  ~Shown() {
    if (wnd.GetHWND()) wnd.SendMessage(WM_CLOSE);
  }
  FrameWindow wnd;
  QWidget* w = nullptr;
};

// The point is in client coordinates, as QTest expects. The name must exist in the layout, because
// the control found is used at once.
QPoint CenterOf(FrameWindow& wnd, const char* name) {
  RECT r = wnd.GetPaintManager().FindControl(W(name))->GetPos();
  return QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
}

TEST(CursorTest, ControlsShapeTheCursorUnlessTheWindowChoseOne) {
  Shown s;
  ASSERT_TRUE(QTest::qWaitForWindowExposed(s.w));
  s.wnd.GetPaintManager().FindControl(u"btn_close")->SetAttribute(u"cursor", u"hand");
  QTest::mouseMove(s.w, CenterOf(s.wnd, "btn_close"));
  EXPECT_EQ(s.w->cursor().shape(), Qt::PointingHandCursor);
  // The shape is chosen anew on each move, so a control without a cursor attribute brings the
  // arrow back.
  QTest::mouseMove(s.w, CenterOf(s.wnd, "flex"));
  EXPECT_EQ(s.w->cursor().shape(), Qt::ArrowCursor);

  // A window answering WM_SETCURSOR keeps its cursor over every control.
  s.wnd.ownCursor = LoadCursorW(nullptr, IDC_CROSS);
  QTest::mouseMove(s.w, CenterOf(s.wnd, "btn_close"));
  EXPECT_EQ(s.w->cursor().shape(), Qt::CrossCursor);
  QTest::mouseMove(s.w, CenterOf(s.wnd, "flex"));
  EXPECT_EQ(s.w->cursor().shape(), Qt::CrossCursor);
  EXPECT_EQ(GetCursor(), s.wnd.ownCursor);
  // Stock shapes are shared and outlive DestroyCursor.
  EXPECT_EQ(LoadCursorW(nullptr, IDC_CROSS), s.wnd.ownCursor);
  // The call reports success but leaves the stock cursor alone, as the next load returns the same
  // handle.
  EXPECT_TRUE(DestroyCursor(s.wnd.ownCursor));
  EXPECT_EQ(LoadCursorW(nullptr, IDC_CROSS), s.wnd.ownCursor);
}

TEST(FrameTest, CaptionPressesAndMovesAreNonClient) {
  Shown s;
  ASSERT_TRUE(QTest::qWaitForWindowExposed(s.w));
  // Starting over a client control makes the step onto the caption leave the client area, which is
  // why WM_MOUSELEAVE heads the expected list.
  QTest::mouseMove(s.w, CenterOf(s.wnd, "flex"));
  QTest::mouseMove(s.w, CenterOf(s.wnd, "lb_title"));
  QTest::mousePress(s.w, Qt::LeftButton, {}, CenterOf(s.wnd, "lb_title"));
  QTest::mouseRelease(s.w, Qt::LeftButton, {}, CenterOf(s.wnd, "lb_title"));
  QTest::mouseMove(s.w, CenterOf(s.wnd, "flex"));
  const std::vector<std::pair<UINT, WPARAM>> expected = {
      {WM_MOUSELEAVE, 0}, {WM_NCMOUSEMOVE, HTCAPTION}, {WM_NCLBUTTONDOWN, HTCAPTION}, {WM_NCMOUSELEAVE, 0}};
  EXPECT_EQ(s.wnd.seen, expected);
  // A button in the caption is client.
  s.wnd.seen.clear();
  QTest::mouseClick(s.w, Qt::LeftButton, {}, CenterOf(s.wnd, "btn_min"));
  ASSERT_FALSE(s.wnd.seen.empty());
  // The last entry is checked because moving onto the button may log leave messages ahead of the
  // press.
  EXPECT_EQ(s.wnd.seen.back().first, static_cast<UINT>(WM_LBUTTONDOWN));
}

TEST(FrameTest, RemovingTheThickFrameTakesTheResizeEdgesAway) {
  Shown s;
  ASSERT_TRUE(QTest::qWaitForWindowExposed(s.w));
  // Makes the edges 4 pixels wide, so that the point 1,100 used below lies on the left edge and
  // far from a corner.
  s.wnd.GetPaintManager().SetSizeBox(RECT{4, 4, 4, 4});
  const HWND h = s.wnd.GetHWND();
  auto cursorAtLeftEdge = [&] {
    QTest::mouseMove(s.w, QPoint(150, 100));  // Qt sends no move to where the mouse already is
    QTest::mouseMove(s.w, QPoint(1, 100));
    return s.w->cursor().shape();
  };
  EXPECT_EQ(cursorAtLeftEdge(), Qt::SizeHorCursor);
  SetWindowLongW(h, GWL_STYLE, GetWindowLongW(h, GWL_STYLE) & ~WS_THICKFRAME);
  // The zero position and size are ignored because of the flags; the call just announces that the
  // frame has changed.
  SetWindowPos(h, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
  EXPECT_EQ(s.wnd.GetWindowStyle() & WS_THICKFRAME, 0u);
  EXPECT_EQ(cursorAtLeftEdge(), Qt::ArrowCursor);
  SetWindowLongW(h, GWL_STYLE, GetWindowLongW(h, GWL_STYLE) | WS_THICKFRAME);
  // Giving the style back works at once, without a SetWindowPos call.
  EXPECT_EQ(cursorAtLeftEdge(), Qt::SizeHorCursor);

  // Extended styles reach the window too, and leave it shown.
  SetWindowLongW(h, GWL_EXSTYLE, WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_TRANSPARENT);
  EXPECT_TRUE(s.w->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_TRUE(s.w->windowFlags() & Qt::WindowTransparentForInput);
  // Qt::Tool is made of several bits, one of which marks every window, so the whole value is
  // compared; a test for non-zero would pass for a plain window too.
  EXPECT_EQ(s.w->windowFlags() & Qt::Tool, Qt::Tool);
  EXPECT_EQ(s.wnd.GetExStyle(), static_cast<DWORD>(WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_TRANSPARENT));
  SetWindowLongW(h, GWL_EXSTYLE, 0);
  EXPECT_FALSE(s.w->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_FALSE(s.w->windowFlags() & Qt::WindowTransparentForInput);
  // Qt hides a widget when its window flags change, so the window has to be shown again after each
  // change of style.
  EXPECT_TRUE(s.w->isVisible());
}

TEST(FrameTest, OnlyAWindowTheUserCanResizeIsHeldAtItsMinimum) {
  // The layout's minimum is 200 by 150.
  const struct {
    const char* what;
    DWORD style;
    bool sizeBox;
    int width, height;
  } kCases[] = {
      {"a plain pop-up", UI_WS_POPUP | UI_WS_VISIBLE, false, 120, 90},
      {"a thick frame", UI_WS_POPUP | UI_WS_VISIBLE | WS_THICKFRAME, false, 200, 150},
      {"a size box", UI_WS_POPUP | UI_WS_VISIBLE, true, 200, 150},
  };
  for (const auto& c : kCases) {
    FrameWindow wnd;
    ASSERT_NE(wnd.Create(nullptr, u"frame", c.style, 0), nullptr) << c.what;
    // The minimum is known for all three windows; the cases differ in whether it is enforced.
    EXPECT_EQ(wnd.GetPaintManager().GetMinInfo().cx, 200) << c.what;
    if (c.sizeBox) {
      wnd.GetPaintManager().SetSizeBox(RECT{4, 4, 4, 4});
      wnd.GetPaintManager().SetMinInfo(200, 150);
    }
    // Asks for less than the minimum both ways. The plain pop-up must take 120 by 90 as given,
    // while the other two stop at 200 by 150.
    SetWindowPos(wnd.GetHWND(), nullptr, 0, 0, 120, 90, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    RECT rc{};
    GetWindowRect(wnd.GetHWND(), &rc);
    EXPECT_EQ(rc.right - rc.left, c.width) << c.what;
    EXPECT_EQ(rc.bottom - rc.top, c.height) << c.what;
    wnd.SendMessage(WM_CLOSE);
  }
}

// A window of the kit that does not use the window base.
class PlainWindow : public CWindowWnd {
 public:
  LPCTSTR GetWindowClassName() const override { return u"PlainFrame"; }
  // Sets a flag instead of deleting the object, since the window is a local of its test.
  void OnFinalMessage(HWND) override { destroyed = true; }
  bool destroyed = false;
};

TEST(FrameTest, SystemCommandsHaveTheirDefaultsInEveryWindow) {
  // Each row starts from the state the row before it left, so the restores between the other
  // commands belong to the test.
  struct Row {
    WPARAM command;
    bool iconic, zoomed;
  } rows[] = {
      {SC_MINIMIZE, true, false},
      {SC_RESTORE, false, false},
      {SC_MAXIMIZE | 0x2, false, true},  // the low four bits are the system's own
      {SC_RESTORE, false, false},
  };
  PlainWindow plain;
  Shown base;
  // Runs the same commands on a window straight from CWindowWnd and on one from WindowImplBase, so
  // the defaults must work with and without the richer base.
  for (CWindowWnd* wnd : {static_cast<CWindowWnd*>(&plain), static_cast<CWindowWnd*>(&base.wnd)}) {
    if (wnd == &plain) plain.Create(nullptr, u"plain", UI_WS_POPUP | UI_WS_VISIBLE, 0, 0, 0, 200, 100);
    for (const Row& r : rows) {
      wnd->SendMessage(WM_SYSCOMMAND, r.command, 0);
      EXPECT_EQ(wnd->IsIconic(), r.iconic) << std::hex << r.command;
      EXPECT_EQ(wnd->IsZoomed(), r.zoomed) << std::hex << r.command;
    }
    wnd->SendMessage(WM_SYSCOMMAND, 0xF012, 0);  // a move without a pressed button does nothing
    wnd->SendMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
    // Closing clears the handle, and the destructor of Shown then has nothing left to close.
    EXPECT_EQ(wnd->GetHWND(), nullptr);
  }
  EXPECT_TRUE(plain.destroyed);
}

// White around a red spot at 20,20-60,40.
class KeyedWindow : public WindowImplBase {
 public:
  LPCTSTR GetWindowClassName() const override { return u"KeyedTip"; }
  CDuiString GetSkinFolder() override { return CDuiString(kittest::SkinFolder()); }
  CDuiString GetSkinFile() override { return u"xml/KeyedSample.xml"; }
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override {
    // Logged in client coordinates, so the points compare directly with those given to QTest.
    if (uMsg == WM_LBUTTONDOWN) presses.push_back(QPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)));
    return WindowImplBase::HandleMessage(uMsg, wParam, lParam);
  }
  std::vector<QPoint> presses;
};

TEST(ShapeTest, AColourKeyAndARegionCutTheWindowForSightAndMouse) {
  KeyedWindow wnd;
  HWND h = wnd.Create(nullptr, u"keyed", UI_WS_POPUP | UI_WS_VISIBLE, 0);
  auto* w = static_cast<kit::WindowWidget*>(kit::WidgetOf(h));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
  // With LWA_COLORKEY alone the alpha of 0 has no say, and white becomes the colour that is cut
  // out.
  ASSERT_TRUE(::SetLayeredWindowAttributes(h, RGB(255, 255, 255), 0, LWA_COLORKEY));
  // Paints at once, so that the checks below see a frame drawn with the key.
  w->repaint();
  const QPoint spot(30, 30), white(5, 5);
  EXPECT_TRUE(w->InShape(spot));
  EXPECT_FALSE(w->InShape(white));
  const QImage shown = w->grab().toImage();
  // The mask drops the alpha byte and leaves red, green and blue.
  EXPECT_EQ(shown.pixel(spot) & 0xFFFFFF, 0xFF0000u);
  EXPECT_NE(shown.pixel(white), qRgb(255, 255, 255)) << "the key colour does not show";
  QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, white);
  QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, spot);
  // The click on white must not reach the window, which leaves one press in the log.
  EXPECT_EQ(wnd.presses, std::vector<QPoint>{spot});

  // Without the key the whole window is there again; a rounded region cuts its corners.
  ASSERT_TRUE(::SetLayeredWindowAttributes(h, 0, 255, LWA_ALPHA));
  w->repaint();
  EXPECT_TRUE(w->InShape(white) && w->InShape(QPoint(0, 0)));
  // An ellipse of 20 by 20 rounds the corners with a radius of 10. The point 0,0 is about 14 away
  // from the corner's centre at 10,10 and so outside, while 10,2 is 8 away and inside.
  HRGN rgn = CreateRoundRectRgn(0, 0, 100, 60, 20, 20);
  ASSERT_NE(rgn, nullptr);
  EXPECT_EQ(::SetWindowRgn(UlongToHwnd(4242), rgn, TRUE), 0) << "not a window: the caller keeps the region";
  ASSERT_EQ(::SetWindowRgn(h, rgn, TRUE), 1);
  // A successful SetWindowRgn passes the region to the window, so the caller can no longer delete
  // it. The failed call above took nothing, which is why the same region could be used again.
  EXPECT_FALSE(DeleteObject(rgn)) << "the window owns it now";
  EXPECT_FALSE(w->InShape(QPoint(0, 0)));
  EXPECT_FALSE(w->InShape(QPoint(99, 59)));
  EXPECT_TRUE(w->InShape(QPoint(10, 2)));
  EXPECT_TRUE(w->InShape(QPoint(50, 30)));
  EXPECT_FALSE(w->InShape(QPoint(100, 30))) << "the right edge is outside";
  wnd.presses.clear();
  // 1,1 is about 12.7 from the centre at 10,10 and falls outside the radius; white at 5,5 is about
  // 7.1 away and gets its press.
  QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, QPoint(1, 1));
  QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, white);
  EXPECT_EQ(wnd.presses, std::vector<QPoint>{white});
  // A null region takes the cut away and gives the corners back.
  ASSERT_EQ(::SetWindowRgn(h, nullptr, TRUE), 1);
  EXPECT_TRUE(w->InShape(white) && w->InShape(QPoint(0, 0)));
  wnd.SendMessage(WM_CLOSE);
}

TEST(IconTest, ProgramIconsByNumberAndFromFiles) {
  const std::u16string png = kittest::SkinFolder() + u"/img/blue.png";
  SetIconResourceFile(103, png.c_str());
  HICON icon = LoadIconW(nullptr, MAKEINTRESOURCEW(103));
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(LoadIconW(nullptr, MAKEINTRESOURCEW(103)), icon);  // shared
  EXPECT_TRUE(DestroyIcon(icon));
  EXPECT_GT(GetXIconSize(icon).cx, 0);  // a shared icon stays
  // No file was set for 104, so there is nothing to load.
  EXPECT_EQ(LoadIconW(nullptr, MAKEINTRESOURCEW(104)), nullptr);

  // Loaded from a file without LR_SHARED, this icon belongs to the caller, who has to destroy it.
  auto* scaled = static_cast<HICON>(LoadImageW(nullptr, png.c_str(), IMAGE_ICON, 16, 16, LR_LOADFROMFILE));
  ASSERT_NE(scaled, nullptr);
  EXPECT_EQ(GetXIconSize(scaled).cx, 16);
  EXPECT_TRUE(DestroyIcon(scaled));
  EXPECT_EQ(LoadImageW(nullptr, u"/no/such.ico", IMAGE_ICON, 0, 0, LR_LOADFROMFILE), nullptr);
  // A shared icon at a size is loaded once for its path and size, and outlives DestroyIcon.
  auto* small = static_cast<HICON>(LoadImageW(nullptr, MAKEINTRESOURCEW(103), IMAGE_ICON, 16, 16, LR_SHARED));
  ASSERT_NE(small, nullptr);
  EXPECT_EQ(LoadImageW(nullptr, MAKEINTRESOURCEW(103), IMAGE_ICON, 16, 16, LR_SHARED), small);
  EXPECT_NE(LoadImageW(nullptr, MAKEINTRESOURCEW(103), IMAGE_ICON, 24, 24, LR_SHARED), small);
  EXPECT_TRUE(DestroyIcon(small));
  EXPECT_EQ(GetXIconSize(small).cx, 16);

  Shown s;
  s.wnd.SetIcon(103);
  EXPECT_FALSE(s.w->windowIcon().isNull());
  // The window hands out the very handle that LoadIconW shares for this number.
  EXPECT_EQ(reinterpret_cast<HICON>(s.wnd.SendMessage(WM_GETICON, ICON_BIG)), icon);
  // The number's file is kept outside the test, so it is removed again for the tests that follow.
  SetIconResourceFile(103, nullptr);
}

// A cursor file: an icon file of type 2 whose entry holds the hot spot.
QByteArray CurFile(QPoint hot) {
  QImage img(8, 8, QImage::Format_ARGB32);
  img.fill(Qt::red);
  QByteArray ico;
  QBuffer buf(&ico);
  buf.open(QIODevice::WriteOnly);
  img.save(&buf, "ICO");
  // Byte 2 is the file type, where 2 means cursor. The first entry starts at byte 6, and its
  // fields at 10 and 12, which hold planes and bit depth in an icon, hold the hot spot in a
  // cursor. They are 16 bits, low byte first: 3,5 gives 3 and 0, then 5 and 0.
  ico[2] = 2;
  ico[10] = static_cast<char>(hot.x());
  ico[11] = 0;
  ico[12] = static_cast<char>(hot.y());
  ico[13] = 0;
  return ico;
}

// Builds a RIFF chunk: a four-letter id, the size as 32 bits with the low byte first, then the
// body. An odd body gets a padding byte that the size does not count: 5 bytes of body give a size
// of 5 and a chunk of 14 bytes.
QByteArray Chunk(const char* id, const QByteArray& body) {
  QByteArray c(id, 4);
  const quint32 n = static_cast<quint32>(body.size());
  for (int i = 0; i < 4; ++i) c.append(static_cast<char>((n >> (8 * i)) & 0xFF));
  c += body;
  if (body.size() & 1) c.append('\0');
  return c;
}

// The file is closed when f goes out of scope, so the data is written out before the caller opens
// the returned path.
std::u16string WriteTemp(const char* name, const QByteArray& data) {
  const QString path = QString::fromStdString(::testing::TempDir()) + name;
  QFile f(path);
  f.open(QIODevice::WriteOnly);
  f.write(data);
  return path.toStdU16String();
}

TEST(CursorTest, CurAndAniFilesKeepTheirHotSpot) {
  const QByteArray cur = CurFile(QPoint(3, 5));
  // The two frames have different hot spots, so the 3,5 expected below shows that the first
  // frame's was taken.
  const QByteArray frames = Chunk("LIST", QByteArray("fram") + Chunk("icon", cur) + Chunk("icon", CurFile(QPoint(1, 1))));
  const QByteArray ani = Chunk("RIFF", QByteArray("ACON") + Chunk("anih", QByteArray(36, '\0')) + frames);
  struct Row {
    const char* name;
    QByteArray data;
    bool loads;
  } rows[] = {
      {"kit.cur", cur, true},
      {"kit.ani", ani, true},
      {"cut.ani", ani.left(60), false},
      {"junk.cur", QByteArray("not a cursor"), false},
  };
  Shown s;
  ASSERT_TRUE(QTest::qWaitForWindowExposed(s.w));
  // SetCursor shapes the window under the mouse (Qt sends no move to where the mouse already is).
  QTest::mouseMove(s.w, CenterOf(s.wnd, "flex") + QPoint(3, 3));
  QTest::mouseMove(s.w, CenterOf(s.wnd, "flex"));
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    HCURSOR c = LoadCursorFromFileW(WriteTemp(r.name, r.data).c_str());
    ASSERT_EQ(c != nullptr, r.loads);
    if (!c) continue;
    SetCursor(c);
    EXPECT_EQ(GetCursor(), c);
    EXPECT_EQ(s.w->cursor().hotSpot(), QPoint(3, 5));
    EXPECT_EQ(s.w->cursor().pixmap().width(), 8);
    // Puts the arrow back first, so that the cursor is no longer in use when it is destroyed.
    SetCursor(LoadCursorW(nullptr, IDC_ARROW));
    EXPECT_TRUE(DestroyCursor(c));
  }
}

}  // namespace
