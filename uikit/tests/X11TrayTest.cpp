#include "X11Tray.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QPainter>
#include <string>
#include <vector>

#include "IconImage.h"
#include "TestSupport.h"
#include "XvfbServer.h"
#include "platform/Message.h"
#include "uikit/ShellTray.h"
#include "uikit/WinUser.h"
#include "uikit/WindowWnd.h"
#include "uikit/XImage.h"

// Xlib last: its macros break the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

using namespace DuiLib;
using DuiLib::kit::X11Desktop;
using DuiLib::kit::X11Tray;
using kittest::XvfbInstalled;
using kittest::XvfbServer;

namespace {

constexpr UINT kTrayNotify = 1125;
constexpr int kSlot = 24;                 // the size the area gives each icon
constexpr int kStripX = 100, kStripY = 50;  // where the area is on the screen
const QRgb kAreaBackground = qRgb(0x20, 0x40, 0x60);

// A notification area on its own connection, as a desktop panel runs one:
// owns the tray selection, docks each icon that asks into its strip (keeping
// it in its save set, as embedders do) and shows what they paint.
class Area {
 public:
  explicit Area(const std::string& display) : m_d(XOpenDisplay(display.c_str())) {}
  ~Area() { Stop(); }
  // alphaVisual: the area names a 32-bit visual for its icons, as
  // compositing panels do; false when the server has none.
  bool Start(bool alphaVisual = false) {
    if (!m_d) return false;
    const Window root = DefaultRootWindow(m_d);
    m_strip = XCreateSimpleWindow(m_d, root, kStripX, kStripY, 4 * kSlot, kSlot, 0, 0, kAreaBackground & 0xFFFFFF);
    XMapWindow(m_d, m_strip);
    XVisualInfo argb{};
    if (alphaVisual) {
      if (!XMatchVisualInfo(m_d, DefaultScreen(m_d), 32, TrueColor, &argb)) return false;
      const unsigned long id = argb.visualid;
      XChangeProperty(m_d, m_strip, XInternAtom(m_d, "_NET_SYSTEM_TRAY_VISUAL", False), XA_VISUALID, 32,
                      PropModeReplace, reinterpret_cast<const unsigned char*>(&id), 1);
    }
    m_opcode = XInternAtom(m_d, "_NET_SYSTEM_TRAY_OPCODE", False);
    const Atom selection = XInternAtom(m_d, "_NET_SYSTEM_TRAY_S0", False);
    XSetSelectionOwner(m_d, selection, m_strip, CurrentTime);
    XSync(m_d, False);
    return XGetSelectionOwner(m_d, selection) == m_strip;
  }
  // Gone as a panel that ends: the server hands the icons of its save set
  // back to the root window.
  void Stop() {
    if (!m_d) return;
    XCloseDisplay(m_d);
    m_d = nullptr;
  }
  // Docks the next icon that asks, in the next free slot; 0 when none asked.
  Window DockNext() {
    Window icon = 0;
    kittest::WaitFor([&] {
      while (!icon && XPending(m_d) > 0) {
        XEvent e;
        XNextEvent(m_d, &e);
        if (e.type == ClientMessage && e.xclient.message_type == m_opcode && e.xclient.data.l[1] == 0)
          icon = static_cast<Window>(e.xclient.data.l[2]);
      }
      return icon != 0;
    });
    if (!icon) return 0;
    XAddToSaveSet(m_d, icon);
    XReparentWindow(m_d, icon, m_strip, m_docked++ * kSlot, 0);
    XResizeWindow(m_d, icon, kSlot, kSlot);
    XMapRaised(m_d, icon);
    XSync(m_d, False);
    return icon;
  }
  // What the area shows in slot n.
  QImage Slot(int n) {
    XImage* x = XGetImage(m_d, m_strip, n * kSlot, 0, kSlot, kSlot, AllPlanes, ZPixmap);
    QImage image(kSlot, kSlot, QImage::Format_RGB32);
    for (int y = 0; y < kSlot; ++y)
      for (int c = 0; c < kSlot; ++c) image.setPixel(c, y, static_cast<QRgb>(XGetPixel(x, c, y)) | 0xFF000000u);
    XDestroyImage(x);
    return image;
  }
  // The icon window's own pixels, as 32-bit words.
  QImage Pixels(Window icon) {
    XImage* x = XGetImage(m_d, icon, 0, 0, kSlot, kSlot, AllPlanes, ZPixmap);
    if (!x) return QImage();
    QImage image(kSlot, kSlot, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < kSlot; ++y)
      for (int c = 0; c < kSlot; ++c) image.setPixel(c, y, static_cast<QRgb>(XGetPixel(x, c, y)));
    XDestroyImage(x);
    return image;
  }
  Display* display() const { return m_d; }

 private:
  Display* m_d;
  Window m_strip = 0;
  Atom m_opcode = 0;
  int m_docked = 0;
};

class TrayOwner : public CWindowWnd {
 public:
  LPCTSTR GetWindowClassName() const override { return u"X11TrayOwner"; }
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override {
    if (uMsg == kTrayNotify) mouse.push_back(static_cast<UINT>(lParam));
    return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
  }
  std::vector<UINT> mouse;
};

// The picture as the area should show it: centred over its background,
// shrunk to the slot when bigger.
QImage Expected(const QImage& picture) {
  QImage image(kSlot, kSlot, QImage::Format_RGB32);
  image.fill(kAreaBackground);
  if (picture.isNull()) return image;
  const QImage fitted = picture.width() > kSlot || picture.height() > kSlot
                            ? picture.scaled(kSlot, kSlot, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                            : picture;
  QPainter p(&image);
  p.drawImage((kSlot - fitted.width()) / 2, (kSlot - fitted.height()) / 2, fitted);
  return image;
}

// Equal but for a step of rounding per channel.
bool Near(const QImage& a, const QImage& b) {
  if (a.size() != b.size()) return false;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      if (std::abs(qRed(p) - qRed(q)) > 2 || std::abs(qGreen(p) - qGreen(q)) > 2 || std::abs(qBlue(p) - qBlue(q)) > 2)
        return false;
    }
  return true;
}

class X11TrayTest : public kittest::XvfbSuite {
 protected:

  void SetUp() override {
    if (!XvfbInstalled()) GTEST_SKIP() << "Xvfb is not installed";
    ASSERT_NE(s_server, nullptr) << "Xvfb did not start";
    m_desktop = X11Desktop::Open(s_server->Name().c_str());
    ASSERT_NE(m_desktop, nullptr);
    m_tray = X11Tray::Create(*m_desktop);
    ASSERT_NE(m_tray, nullptr);
    m_previous = SetTrayBackend(m_tray.get());
    m_area = std::make_unique<Area>(s_server->Name());
    m_hWnd = m_owner.Create(nullptr, u"owner", UI_WS_POPUP, 0);
    ASSERT_NE(m_hWnd, nullptr);
    m_nid.hWnd = m_hWnd;
    m_nid.uID = 1;
    m_nid.uCallbackMessage = kTrayNotify;
  }

  void TearDown() override {
    if (m_tray) Shell_NotifyIconW(NIM_DELETE, &m_nid);
    if (m_previous || m_tray) SetTrayBackend(m_previous);
    m_area.reset();
    m_tray.reset();
    m_desktop.reset();
    for (HICON icon : m_icons) DestroyXIcon(icon);
    if (m_hWnd) DestroyWindow(m_hWnd);
  }

  HICON Icon(const QImage& picture) {
    m_icons.push_back(kit::IconFromImage(picture));
    return m_icons.back();
  }

  BOOL Modify(HICON icon) {
    m_nid.uFlags = NIF_ICON;
    m_nid.hIcon = icon;
    return Shell_NotifyIconW(NIM_MODIFY, &m_nid);
  }

  // Adds the icon with the picture and lets the area dock it.
  Window AddAndDock(HICON icon) {
    m_nid.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    m_nid.hIcon = icon;
    m_nid.szTip[0] = u'M';
    m_nid.szTip[1] = 0;
    if (!Shell_NotifyIconW(NIM_ADD, &m_nid)) return 0;
    return m_area->DockNext();
  }

  bool Shows(int slot, const QImage& picture) {
    const QImage expected = Expected(picture);
    return kittest::WaitFor([&] { return Near(m_area->Slot(slot), expected); });
  }

  std::unique_ptr<X11Desktop> m_desktop;
  std::unique_ptr<X11Tray> m_tray;
  ITrayBackend* m_previous = nullptr;
  std::unique_ptr<Area> m_area;
  TrayOwner m_owner;
  HWND m_hWnd = nullptr;
  NOTIFYICONDATAW m_nid;
  std::vector<HICON> m_icons;
};

QImage Filled(int width, int height, QColor color) {
  QImage image(width, height, QImage::Format_ARGB32);
  image.fill(color);
  // A see-through corner: the area's background must show through it.
  for (int y = 0; y < height / 3; ++y)
    for (int x = 0; x < width / 3; ++x) image.setPixel(x, y, qRgba(0, 0, 0, 0));
  return image;
}

// Without an area nothing docks; with one, the icon shows each picture
// centred over the area's background (a bigger one shrunk to the slot), a
// blank one shows the background, and a blink is the two in turn.
TEST_F(X11TrayTest, TheIconDocksAndShowsItsPictureOverTheAreaBackground) {
  const QImage half = Filled(16, 16, QColor(255, 0, 0, 128));
  const QImage big = Filled(40, 32, QColor(0, 200, 0));
  HICON halfIcon = Icon(half);
  EXPECT_FALSE(m_tray->IsAvailable());
  m_nid.uFlags = NIF_ICON;
  m_nid.hIcon = halfIcon;
  EXPECT_FALSE(Shell_NotifyIconW(NIM_ADD, &m_nid));

  ASSERT_TRUE(m_area->Start());
  EXPECT_TRUE(m_tray->IsAvailable());
  const Window window = AddAndDock(halfIcon);
  ASSERT_NE(window, 0u);
  EXPECT_TRUE(Shows(0, half));
  QImage frames(2 * kSlot, kSlot, QImage::Format_RGB32);
  QPainter strip(&frames);
  strip.drawImage(0, 0, m_area->Slot(0));

  ASSERT_TRUE(Modify(nullptr));
  EXPECT_TRUE(Shows(0, QImage()));
  strip.drawImage(kSlot, 0, m_area->Slot(0));
  strip.end();
  QDir().mkpath(UIKIT_SHOT_DIR);
  EXPECT_TRUE(frames.scaled(frames.size() * 4).save(QString(UIKIT_SHOT_DIR) + "/x11tray-blink.png"));

  ASSERT_TRUE(Modify(Icon(big)));
  EXPECT_TRUE(Shows(0, big));
  ASSERT_TRUE(Modify(halfIcon));
  EXPECT_TRUE(Shows(0, half));
  RECT rc{};
  NOTIFYICONIDENTIFIER id;
  id.hWnd = m_hWnd;
  id.uID = 1;
  ASSERT_EQ(Shell_NotifyIconGetRect(&id, &rc), S_OK);
  EXPECT_EQ(rc.left, kStripX);
  EXPECT_EQ(rc.top, kStripY);
  EXPECT_EQ(rc.right, kStripX + kSlot);
  EXPECT_EQ(rc.bottom, kStripY + kSlot);
}

// An area that names a visual with alpha gets icons of that visual, see-through
// by their own pixels: the picture's alpha where it is, nothing elsewhere.
TEST_F(X11TrayTest, AnAreaWithAnAlphaVisualGetsIconsSeeThroughByTheirOwnPixels) {
  if (!m_area->Start(true)) GTEST_SKIP() << "the server has no 32-bit visual";
  const QImage picture = Filled(16, 16, QColor(255, 0, 0, 128));
  HICON icon = Icon(picture);
  const Window window = AddAndDock(icon);
  ASSERT_NE(window, 0u);
  QImage expected(kSlot, kSlot, QImage::Format_ARGB32_Premultiplied);
  expected.fill(Qt::transparent);
  {
    QPainter p(&expected);
    p.drawImage((kSlot - 16) / 2, (kSlot - 16) / 2, picture);
  }
  auto alphaNear = [&](const QImage& got, const QImage& want) {
    if (got.size() != want.size()) return false;
    for (int y = 0; y < kSlot; ++y)
      for (int x = 0; x < kSlot; ++x)
        if (std::abs(qAlpha(got.pixel(x, y)) - qAlpha(want.pixel(x, y))) > 1 ||
            std::abs(qRed(got.pixel(x, y)) - qRed(want.pixel(x, y))) > 1)
          return false;
    return true;
  };
  EXPECT_TRUE(kittest::WaitFor([&] { return alphaNear(m_area->Pixels(window), expected); }));
  ASSERT_TRUE(Modify(nullptr));
  QImage clear(kSlot, kSlot, QImage::Format_ARGB32_Premultiplied);
  clear.fill(Qt::transparent);
  EXPECT_TRUE(kittest::WaitFor([&] { return alphaNear(m_area->Pixels(window), clear); }));
}

// A blink step asks the server nothing: the kit's connection reads no reply
// (nothing the server answered since is known to it), however often the
// picture changes.
TEST_F(X11TrayTest, ABlinkStepWaitsForNoReply) {
  ASSERT_TRUE(m_area->Start());
  const QImage picture = Filled(16, 16, QColor(0, 0, 255));
  HICON icon = Icon(picture);
  ASSERT_NE(AddAndDock(icon), 0u);
  ASSERT_TRUE(Shows(0, picture));
  Display* d = m_desktop->XDisplay();
  const unsigned long known = LastKnownRequestProcessed(d);
  const unsigned long sent = NextRequest(d);
  for (int step = 0; step < 10; ++step) ASSERT_TRUE(Modify(step % 2 ? icon : nullptr));
  EXPECT_GT(NextRequest(d), sent);
  EXPECT_EQ(LastKnownRequestProcessed(d), known);
  EXPECT_TRUE(Shows(0, picture));
}

// Button releases on the icon come back as its callback message; a second
// press soon after the first as a double click.
TEST_F(X11TrayTest, ClicksComeBackAsTheCallbackMessage) {
  ASSERT_TRUE(m_area->Start());
  ASSERT_NE(AddAndDock(Icon(Filled(16, 16, QColor(255, 255, 0)))), 0u);
  Display* user = m_area->display();
  XTestFakeMotionEvent(user, 0, kStripX + kSlot / 2, kStripY + kSlot / 2, CurrentTime);
  auto click = [&](unsigned button) {
    XTestFakeButtonEvent(user, button, True, CurrentTime);
    XTestFakeButtonEvent(user, button, False, CurrentTime);
    XSync(user, False);
  };
  click(Button1);
  ASSERT_TRUE(kittest::WaitFor([&] { return m_owner.mouse.size() == 1; }));
  click(Button3);
  ASSERT_TRUE(kittest::WaitFor([&] { return m_owner.mouse.size() == 2; }));
  click(Button1);  // the second within the double-click time
  ASSERT_TRUE(kittest::WaitFor([&] { return m_owner.mouse.size() == 4; }));
  const std::vector<UINT> expected = {WM_LBUTTONUP, WM_RBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP};
  EXPECT_EQ(m_owner.mouse, expected);
}

// An area that goes away hands the icon back to the root window: it hides
// there instead of standing on the desktop; a new area docks it afresh.
TEST_F(X11TrayTest, AnIconHandedBackByAVanishedAreaHides) {
  ASSERT_TRUE(m_area->Start());
  const QImage picture = Filled(16, 16, QColor(255, 0, 255));
  HICON icon = Icon(picture);
  const Window window = AddAndDock(icon);
  ASSERT_NE(window, 0u);
  ASSERT_TRUE(Shows(0, picture));
  m_area->Stop();
  Display* user = XOpenDisplay(s_server->Name().c_str());
  ASSERT_NE(user, nullptr);
  auto mapped = [&] {
    XWindowAttributes a{};
    return XGetWindowAttributes(user, window, &a) && a.map_state != IsUnmapped;
  };
  EXPECT_TRUE(kittest::WaitFor([&] { return !mapped(); }));
  XCloseDisplay(user);
  RECT rc{1, 1, 1, 1};
  NOTIFYICONIDENTIFIER id;
  id.hWnd = m_hWnd;
  id.uID = 1;
  ASSERT_EQ(Shell_NotifyIconGetRect(&id, &rc), S_OK);
  EXPECT_EQ(rc.right - rc.left, 0) << "no place while no area shows it";

  // As after "TaskbarCreated": the icon is added again and docks in the new area.
  ASSERT_TRUE(Shell_NotifyIconW(NIM_DELETE, &m_nid));
  m_area = std::make_unique<Area>(s_server->Name());
  ASSERT_TRUE(m_area->Start());
  ASSERT_NE(AddAndDock(icon), 0u);
  EXPECT_TRUE(Shows(0, picture));
}

}  // namespace
