/*
 * Reads the window list and the pixels of an X display over a connection opened and closed within
 * each call, so no state is kept between calls. The listing takes the stacking order, turns it
 * round to topmost first and describes each window in turn, dropping those that cannot be
 * described. The grab fetches one image from the root window and rebuilds each pixel through the
 * image's colour masks. Both run their requests under an error trap that ends before the display
 * is closed.
 */
#include "ScreenCaptureX11.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>

#include "X11ErrorTrap.h"

namespace DuiLib::x11 {
namespace {

// A property of 32-bit items (X hands them over as longs).
std::vector<unsigned long> ReadLongs(Display* dpy, Window w, const char* name, Atom type) {
  std::vector<unsigned long> out;
  const Atom prop = XInternAtom(dpy, name, True);
  if (prop == 0) return out;  // no client ever made the atom: nobody sets it
  Atom actual = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(dpy, w, prop, 0, 1 << 16, False, type, &actual, &format, &count, &after, &data) != Success)
    return out;
  // A property of another type or item width counts as absent, and the caller gets an empty list.
  if (data && actual == type && format == 32) {
    const auto* items = reinterpret_cast<const unsigned long*>(data);
    out.assign(items, items + count);
  }
  if (data) XFree(data);
  return out;
}

// Bottom-most first, as X stacks them.
std::vector<Window> StackingOrder(Display* dpy, Window root) {
  std::vector<unsigned long> managed = ReadLongs(dpy, root, "_NET_CLIENT_LIST_STACKING", XA_WINDOW);
  if (!managed.empty()) return std::vector<Window>(managed.begin(), managed.end());
  Window rootReturn = 0, parent = 0;
  Window* children = nullptr;
  unsigned int n = 0;
  std::vector<Window> out;
  if (XQueryTree(dpy, root, &rootReturn, &parent, &children, &n) && children) out.assign(children, children + n);
  if (children) XFree(children);
  return out;
}

bool Describe(Display* dpy, Window root, Window w, TopLevelWindowInfo& info) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(dpy, w, &a) || a.c_class == InputOnly) return false;
  int x = 0, y = 0;
  Window child = 0;
  if (!XTranslateCoordinates(dpy, w, root, 0, 0, &x, &y, &child)) return false;
  // The translated point lies inside the border, so the border is added on every side: at x 100
  // with width 300 and border 2, the rectangle runs from 98 to 402.
  RECT rc{x - a.border_width, y - a.border_width, x + a.width + a.border_width, y + a.height + a.border_width};
  // left, right, top, bottom
  const std::vector<unsigned long> frame = ReadLongs(dpy, w, "_NET_FRAME_EXTENTS", XA_CARDINAL);
  if (frame.size() == 4) {
    rc.left -= static_cast<LONG>(frame[0]);
    rc.right += static_cast<LONG>(frame[1]);
    rc.top -= static_cast<LONG>(frame[2]);
    rc.bottom += static_cast<LONG>(frame[3]);
  }
  info.hWnd = nullptr;
  info.rc = rc;
  info.visible = a.map_state == IsViewable;
  return true;
}

}  // namespace

bool ListTopLevelWindows(const char* display, std::vector<TopLevelWindowInfo>& out) {
  out.clear();
  Display* dpy = XOpenDisplay(display);
  if (!dpy) return false;
  {
    // A window can vanish between the listing and its queries; without the trap Xlib's default
    // handler would end the process on the error.
    ScopedErrorTrap trap(dpy);
    const Window root = DefaultRootWindow(dpy);
    std::vector<Window> order = StackingOrder(dpy, root);
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
      TopLevelWindowInfo info;
      if (Describe(dpy, root, *it, info)) out.push_back(info);
    }
  }
  XCloseDisplay(dpy);
  return true;
}

namespace {

// A channel of a pixel scaled to 8 bits, from the image's mask.
DWORD Channel(unsigned long pixel, unsigned long mask) {
  // A zero mask must leave here, as the loop below would find no set bit to stop at.
  if (!mask) return 0;
  int shift = 0;
  while (!((mask >> shift) & 1)) ++shift;
  // The mask 0xF800 gives shift 11 and max 31, so a channel value of 31 becomes 255 and 16 becomes
  // 131.
  const unsigned long max = mask >> shift;
  return static_cast<DWORD>(((pixel & mask) >> shift) * 255 / max);
}

}  // namespace

bool GrabRect(const char* display, const RECT& rc, std::vector<DWORD>& out) {
  out.clear();
  const int w = rc.right - rc.left, h = rc.bottom - rc.top;
  if (w <= 0 || h <= 0) return false;
  Display* dpy = XOpenDisplay(display);
  if (!dpy) return false;
  XImage* img = nullptr;
  {
    ScopedErrorTrap trap(dpy);  // a rectangle off the screen is refused with an error
    img = XGetImage(dpy, DefaultRootWindow(dpy), rc.left, rc.top, static_cast<unsigned>(w), static_cast<unsigned>(h),
                    AllPlanes, ZPixmap);
  }
  if (img) {
    out.reserve(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const unsigned long p = XGetPixel(img, x, y);
        out.push_back(0xFF000000u | Channel(p, img->red_mask) << 16 | Channel(p, img->green_mask) << 8 |
                      Channel(p, img->blue_mask));
      }
    XDestroyImage(img);
  }
  XCloseDisplay(dpy);
  // Without an image nothing was added, so empty means the grab failed.
  return !out.empty();
}

}  // namespace DuiLib::x11
