#include "X11Tray.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QPainter>
#include <fstream>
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

#include "XTrayProbe.h"

using namespace DuiLib;
using DuiLib::kit::X11Desktop;
using DuiLib::kit::X11Tray;
using kittest::XvfbInstalled;
using kittest::WindowPlace;
using kittest::XvfbServer;

namespace {

constexpr UINT kTrayNotify = 1125;
constexpr int kSlot = 24;                 // the size the area gives each icon
constexpr int kStripX = 100, kStripY = 50;  // where the area is on the screen
const QRgb kAreaBackground = qRgb(0x20, 0x40, 0x60);
const QRgb kRed = qRgb(0xE0, 0x10, 0x10);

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

// A Debian notification area and the size it gives an icon that asks for 22 x 22.
struct AreaCase {
  const char* name;
  std::vector<std::string> argv;
  int width, height;
};

void PrintTo(const AreaCase& c, std::ostream* os) { *os << c.name; }

class TrayOwner : public CWindowWnd {
 public:
  LPCTSTR GetWindowClassName() const override { return u"X11TrayOwner"; }
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override {
    if (uMsg == RegisterWindowMessageW(u"TaskbarCreated")) ++taskbarsCreated;
    if (uMsg == kTrayNotify && lParam == WM_MOUSEMOVE) ++moves;
    if (uMsg == kTrayNotify && lParam != WM_MOUSEMOVE) mouse.push_back(static_cast<UINT>(lParam));
    return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
  }
  std::vector<UINT> mouse;  // but the moves
  int moves = 0;
  int taskbarsCreated = 0;
};

// The picture scaled to fit the slot and centred over the area's background.
QImage Expected(const QImage& picture, QImage::Format format = QImage::Format_RGB32, QColor background = kAreaBackground) {
  QImage image(kSlot, kSlot, format);
  image.fill(background);
  if (picture.isNull()) return image;
  const QImage fitted = picture.scaled(kSlot, kSlot, Qt::KeepAspectRatio, Qt::SmoothTransformation);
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
// scaled to its slot and centred over the area's background, a blank one
// shows the background, and a blink is the two in turn.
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
  const QImage expected = Expected(picture, QImage::Format_ARGB32_Premultiplied, Qt::transparent);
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


// Where a window is on the screen and how big.
class X11TrayAreaTest : public X11TrayTest, public ::testing::WithParamInterface<AreaCase> {
 protected:
  void SetUp() override {
    X11TrayTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    const std::string program = kittest::ProgramPath(GetParam().argv.front());
    if (program.empty())
      GTEST_SKIP() << "the notification area " << GetParam().argv.front() << " is not installed (scripts/deps.sh installs it)";
    m_user = XOpenDisplay(s_server->Name().c_str());
    ASSERT_NE(m_user, nullptr);
    // The area is up once its announcement reached the program, as
    // "TaskbarCreated" (an icon added before would be dropped by it).
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), GetParam().argv.begin() + 1, GetParam().argv.end());
    ASSERT_TRUE(m_realArea.Start(argv, {"DISPLAY=" + s_server->Name()}, true));
    ASSERT_TRUE(kittest::WaitFor([&] { return m_owner.taskbarsCreated > 0; }, 15000))
        << GetParam().name << " never announced itself";
  }

  void TearDown() override {
    X11TrayTest::TearDown();
    m_realArea.Stop();
    if (m_user) XCloseDisplay(m_user);
  }

  QImage Screen(const WindowPlace& g) { return kittest::ScreenImage(m_user, g); }

  // The box of the picture's red on the screen, empty when none shows.
  QRect RedBox(const WindowPlace& g) {
    const QImage shown = Screen(g);
    QRect box;
    for (int y = 0; y < shown.height(); ++y)
      for (int x = 0; x < shown.width(); ++x) {
        const QRgb p = shown.pixel(x, y);
        if (qRed(p) > 200 && qGreen(p) < 60 && qBlue(p) < 60) box |= QRect(x, y, 1, 1);
      }
    return box;
  }

  // The icon's window once the area shows it at its size (0 if it never does), and where.
  Window DockedAtTheAreasSize(WindowPlace& g) {
    Window window = 0;
    const bool sized = kittest::WaitFor([&] {
      window = window ? window : kittest::FindDockedIcon(m_user);
      g = window ? kittest::GeometryOf(m_user, window) : WindowPlace{};
      return g.viewable && g.width == GetParam().width && g.height == GetParam().height;
    });
    return sized ? window : 0;
  }

  // Where a square picture shows in the icon: as large as fits, centred.
  static QRect FittedBox(const WindowPlace& g) {
    const int side = std::min(g.width, g.height);
    return QRect((g.width - side) / 2, (g.height - side) / 2, side, side);
  }

  void MovePointer(int x, int y) {
    XTestFakeMotionEvent(m_user, 0, x, y, CurrentTime);
    XSync(m_user, False);
  }

  void Click(unsigned button) {
    XTestFakeButtonEvent(m_user, button, True, CurrentTime);
    XTestFakeButtonEvent(m_user, button, False, CurrentTime);
    XSync(m_user, False);
  }

  kittest::ChildProgram m_realArea;  // the notification area
  Display* m_user = nullptr;  // the person at the screen: looks and points
};

// The icon takes the size the area gives it (GTK's areas make it as wide as
// its minimum size asks and as tall as the panel) with the picture scaled into
// it and centred; a blink step clears it and the next shows it again; the
// pointer resting on it is told twice at one place, and clicks come back.
TEST_P(X11TrayAreaTest, TheIconShowsAtTheAreasSizeBlinksAndAnswersThePointer) {
  QImage picture(16, 16, QImage::Format_ARGB32);
  picture.fill(kRed);
  HICON icon = Icon(picture);
  m_nid.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  m_nid.hIcon = icon;
  m_nid.szTip[0] = 0;
  ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &m_nid));

  WindowPlace g;
  ASSERT_TRUE(DockedAtTheAreasSize(g)) << "the icon is " << g.width << "x" << g.height << (g.viewable ? "" : ", not shown");
  const QRect fitted = FittedBox(g);
  ASSERT_TRUE(kittest::WaitFor([&] { return RedBox(g) == fitted; })) << "the picture shows at " << RedBox(g).x() << ","
                                                                     << RedBox(g).y() << " " << RedBox(g).width() << "x"
                                                                     << RedBox(g).height();
  // Where the program places its tip windows: the icon as the server has it.
  RECT rc{};
  NOTIFYICONIDENTIFIER id;
  id.hWnd = m_hWnd;
  id.uID = 1;
  EXPECT_TRUE(kittest::WaitFor([&] {
    return Shell_NotifyIconGetRect(&id, &rc) == S_OK && rc.left == g.x && rc.top == g.y &&
           rc.right - rc.left == g.width && rc.bottom - rc.top == g.height;
  })) << "the icon's place is told as " << rc.left << "," << rc.top << " " << rc.right - rc.left << "x"
      << rc.bottom - rc.top;

  // The area and its surroundings, enlarged, both blink frames side by side.
  const WindowPlace around{std::max(0, g.x - 24), std::max(0, g.y - 8), g.width + 48, g.height + 16, true};
  QImage frames(2 * around.width, around.height, QImage::Format_RGB32);
  QPainter strip(&frames);
  strip.drawImage(0, 0, Screen(around));
  ASSERT_TRUE(Modify(nullptr));
  EXPECT_TRUE(kittest::WaitFor([&] { return RedBox(g).isEmpty(); })) << "the blank blink frame was not drawn";
  strip.drawImage(around.width, 0, Screen(around));
  strip.end();
  QDir().mkpath(UIKIT_SHOT_DIR);
  EXPECT_TRUE(frames.scaled(frames.size() * 4).save(QString(UIKIT_SHOT_DIR) + "/x11tray-" + GetParam().name + ".png"));
  ASSERT_TRUE(Modify(icon));
  EXPECT_TRUE(kittest::WaitFor([&] { return RedBox(g) == fitted; })) << "the picture did not come back";

  const int cx = g.x + g.width / 2, cy = g.y + g.height / 2;
  MovePointer(cx, cy);
  EXPECT_TRUE(kittest::WaitFor([&] { return m_owner.moves == 2; })) << m_owner.moves << " pointer notices";
  MovePointer(cx + 1, cy);
  EXPECT_TRUE(kittest::WaitFor([&] { return m_owner.moves == 4; })) << m_owner.moves << " pointer notices";
  Click(Button1);
  ASSERT_TRUE(kittest::WaitFor([&] { return m_owner.mouse.size() == 1; }));
  Click(Button3);
  ASSERT_TRUE(kittest::WaitFor([&] { return m_owner.mouse.size() == 2; }));
  EXPECT_EQ(m_owner.mouse, (std::vector<UINT>{WM_LBUTTONUP, WM_RBUTTONUP}));
  EXPECT_EQ(m_owner.moves, 4) << "a click is no move";
}

// This process's status field in kB ("VmRSS", "VmHWM"); -1 when unreadable.
long StatusKb(const std::string& field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  return -1;
}

// Any X client may resize the icon's window. The picture is drawn no larger
// than an area would ever make an icon, so the largest size a window can have
// costs no memory to speak of (unbounded it took gigabytes), and a size sent
// as an event by a client rather than made by the server is not taken at all.
TEST_P(X11TrayAreaTest, AnIconResizedByAnotherClientStaysSmallInMemory) {
  QImage picture(16, 16, QImage::Format_ARGB32);
  picture.fill(kRed);
  m_nid.uFlags = NIF_MESSAGE | NIF_ICON;
  m_nid.hIcon = Icon(picture);
  ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &m_nid));
  WindowPlace g;
  const Window window = DockedAtTheAreasSize(g);
  ASSERT_NE(window, 0u);
  const QRect fitted = FittedBox(g);
  ASSERT_TRUE(kittest::WaitFor([&] { return RedBox(g) == fitted; }));
  NOTIFYICONIDENTIFIER id;
  id.hWnd = m_hWnd;
  id.uID = 1;
  auto toldWidth = [&] {
    RECT rc{};
    return Shell_NotifyIconGetRect(&id, &rc) == S_OK ? rc.right - rc.left : -1;
  };
  ASSERT_TRUE(kittest::WaitFor([&] { return toldWidth() == g.width; }));
  // Every event the server sent the program before this point has been handled.
  auto handled = [&] {
    XSync(m_user, False);
    m_desktop->Checked([] {});
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
  };

  // A size said in a sent event: ignored.
  XEvent said{};
  said.xconfigure.type = ConfigureNotify;
  said.xconfigure.event = said.xconfigure.window = window;
  said.xconfigure.width = said.xconfigure.height = 30000;
  XSendEvent(m_user, window, False, StructureNotifyMask, &said);
  handled();
  EXPECT_EQ(toldWidth(), g.width) << "a sent size was taken";

  // The largest real size: the peak memory of the process barely moves.
  std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts from now
  const long before = StatusKb("VmRSS");
  ASSERT_GT(before, 0);
  XResizeWindow(m_user, window, 32767, 32767);
  handled();
  const long peak = StatusKb("VmHWM");
  EXPECT_LT(peak - before, 50 * 1024) << "the process grew from " << before / 1024 << " MB to " << peak / 1024
                                      << " MB";
  // Given its slot back, the icon shows its picture as before.
  XResizeWindow(m_user, window, g.width, g.height);
  XSync(m_user, False);
  EXPECT_TRUE(kittest::WaitFor([&] { return RedBox(g) == fitted; })) << "the picture did not come back";
}

// trayer is GTK's panel tray (the icon as wide as its minimum size, as tall as
// the panel); wmsystemtray and stalonetray give every icon a square of their
// own size.
INSTANTIATE_TEST_SUITE_P(
    Areas, X11TrayAreaTest,
    ::testing::Values(AreaCase{"trayer", {"trayer", "--edge", "top", "--align", "left", "--height", "32"}, 22, 30},
                      AreaCase{"wmsystemtray", {"wmsystemtray", "--non-wmaker"}, 24, 24},
                      AreaCase{"wmsystemtray_small", {"wmsystemtray", "--non-wmaker", "--small"}, 16, 16},
                      AreaCase{"stalonetray", {"stalonetray", "--icon-size", "32"}, 32, 32}),
    [](const ::testing::TestParamInfo<AreaCase>& info) { return std::string(info.param.name); });

}  // namespace
