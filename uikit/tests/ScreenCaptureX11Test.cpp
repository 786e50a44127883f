// The window list read from a real X server (Xvfb) that the test starts.
#include "ScreenCaptureX11.h"

#include <gtest/gtest.h>

#include <string>

#include "XvfbServer.h"

// Xlib last: its macros break the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

using namespace DuiLib;

namespace {

// Gives each test its own X server and a connection for making windows on it. The functions under
// test get only the server's name, so what m_dpy has sent must reach the server before they look.
class ScreenCaptureX11Test : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip or a failed assertion here keeps the test body from running, but TearDown still runs.
    if (!kittest::XvfbInstalled()) GTEST_SKIP() << "Xvfb is not installed";
    ASSERT_TRUE(m_server.Start()) << "Xvfb did not start";
    m_name = m_server.Name();
    m_dpy = XOpenDisplay(m_name.c_str());
    ASSERT_NE(m_dpy, nullptr);
  }
  void TearDown() override {
    // Null when SetUp stopped early, and XCloseDisplay must not be given null. The connection
    // closes here, before the m_server member is destroyed.
    if (m_dpy) XCloseDisplay(m_dpy);
  }
  Window Make(int x, int y, unsigned w, unsigned h, unsigned border, bool map, unsigned long colour = 0) {
    Window win = XCreateSimpleWindow(m_dpy, DefaultRootWindow(m_dpy), x, y, w, h, border, 0, colour);
    if (map) XMapWindow(m_dpy, win);
    return win;
  }
  // Xlib takes format 32 data as an array of longs even where a long has 64 bits, hence the
  // element type. The length counts items, not bytes.
  void SetLongs(Window w, const char* name, Atom type, const std::vector<unsigned long>& v) {
    XChangeProperty(m_dpy, w, XInternAtom(m_dpy, name, False), type, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(v.data()), static_cast<int>(v.size()));
  }
  std::vector<TopLevelWindowInfo> List() {
    // Xlib buffers requests. This sends them and waits until the server has handled them, or the
    // list could miss windows just made, raised or destroyed.
    XSync(m_dpy, False);
    std::vector<TopLevelWindowInfo> out;
    EXPECT_TRUE(x11::ListTopLevelWindows(m_name.c_str(), out));
    return out;
  }

  kittest::XvfbServer m_server;
  std::string m_name;
  Display* m_dpy = nullptr;
};

void ExpectRect(const RECT& rc, LONG l, LONG t, LONG r, LONG b) {
  EXPECT_EQ(rc.left, l);
  EXPECT_EQ(rc.top, t);
  EXPECT_EQ(rc.right, r);
  EXPECT_EQ(rc.bottom, b);
}

TEST_F(ScreenCaptureX11Test, WithoutAWindowManagerTheRootsChildrenAreListedTopmostFirst) {
  const Window w1 = Make(10, 20, 100, 50, 0, true);
  // x and y place the outer corner of the border, which adds 2 on both sides: 50 + 30 + 4 = 84 and
  // 60 + 30 + 4 = 94.
  Make(50, 60, 30, 30, 2, true);
  Make(0, 0, 5, 5, 0, false);
  // A new window is stacked above its siblings, so the list is the reverse of the order of
  // creation.
  auto list = List();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_FALSE(list[0].visible);  // not mapped
  EXPECT_TRUE(list[1].visible);
  ExpectRect(list[1].rc, 50, 60, 84, 94);  // the border counts
  ExpectRect(list[2].rc, 10, 20, 110, 70);

  // Raising moves the oldest window from the end of the list to its front.
  XRaiseWindow(m_dpy, w1);
  list = List();
  ASSERT_EQ(list.size(), 3u);
  ExpectRect(list[0].rc, 10, 20, 110, 70);
}

TEST_F(ScreenCaptureX11Test, TheManagersStackingListAndFramesDecideAndGoneWindowsAreSkipped) {
  const Window w1 = Make(10, 20, 100, 50, 0, true);
  const Window w2 = Make(50, 60, 30, 30, 0, true);
  Make(0, 0, 5, 5, 0, true);  // not managed: left out
  const Window gone = Make(0, 0, 5, 5, 0, true);
  XDestroyWindow(m_dpy, gone);
  // The test plays the window manager by writing its properties. This one runs from bottom to top,
  // so w2 comes first in the result; the destroyed window's id stays in it as a stale entry.
  SetLongs(DefaultRootWindow(m_dpy), "_NET_CLIENT_LIST_STACKING", XA_WINDOW, {w1, gone, w2});
  // The order is left, right, top, bottom: 50 - 1 = 49, 60 - 20 = 40, 80 + 2 = 82, 90 + 3 = 93.
  SetLongs(w2, "_NET_FRAME_EXTENTS", XA_CARDINAL, {1, 2, 20, 3});
  auto list = List();
  ASSERT_EQ(list.size(), 2u);
  ExpectRect(list[0].rc, 49, 40, 82, 93);
  ExpectRect(list[1].rc, 10, 20, 110, 70);
}

TEST_F(ScreenCaptureX11Test, GrabbedPixelsAreTheColoursWindowsShow) {
  // Red over blue, overlapping; the 24-bit screen's pixels are 0xRRGGBB.
  Make(10, 10, 40, 30, 0, true, 0x0000FF);
  Make(30, 20, 20, 20, 0, true, 0xFF0000);
  XSync(m_dpy, False);
  std::vector<DWORD> px;
  ASSERT_TRUE(x11::GrabRect(m_name.c_str(), RECT{5, 5, 55, 45}, px));
  ASSERT_EQ(px.size(), 50u * 40u);
  // Turns screen coordinates into an index, as px starts at 5,5 and has rows of 50: point 10,10 is
  // 5 * 50 + 5 = 255.
  auto at = [&](int x, int y) { return px[static_cast<size_t>(y - 5) * 50 + static_cast<size_t>(x - 5)]; };
  // The points sit on the edges: blue covers 10..49 by 10..39 and red 30..49 by 20..39, so 29,39
  // is still blue, 49,39 is the last red pixel, and 50,25 is already background.
  struct Case {
    int x, y;
    DWORD argb;
  } cases[] = {{10, 10, 0xFF0000FF}, {29, 39, 0xFF0000FF}, {30, 20, 0xFFFF0000}, {49, 39, 0xFFFF0000},
               {9, 10, 0xFF000000},  {50, 25, 0xFF000000}, {20, 40, 0xFF000000}};
  for (const Case& c : cases) EXPECT_EQ(at(c.x, c.y), c.argb) << c.x << "," << c.y;
  // Off the 640x480 screen, or empty: nothing.
  EXPECT_FALSE(x11::GrabRect(m_name.c_str(), RECT{600, 400, 700, 500}, px));
  // The rectangle before this one lies partly on the screen and still fails: GrabRect does not cut
  // it down to the visible part.
  EXPECT_FALSE(x11::GrabRect(m_name.c_str(), RECT{10, 10, 10, 20}, px));
}

TEST_F(ScreenCaptureX11Test, ADisplayThatCannotBeOpenedFails) {
  // Starts with one entry, so the check below shows that a failed call empties the list.
  std::vector<TopLevelWindowInfo> out{TopLevelWindowInfo{}};
  EXPECT_FALSE(x11::ListTopLevelWindows(":9999", out));
  EXPECT_TRUE(out.empty());
  std::vector<DWORD> px;
  EXPECT_FALSE(x11::GrabRect(":9999", RECT{0, 0, 4, 4}, px));
}

}  // namespace
