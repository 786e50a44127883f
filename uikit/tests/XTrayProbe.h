#pragma once
// What a person at an X screen sees of a notification area, for the tests
// of the tray icon: the docked icon, where windows are, the screen's pixels.
// Includes Xlib: include it after Qt's and the suite's headers.

#include <QImage>
#include <vector>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "../src/X11ErrorTrap.h"

namespace kittest {

// Where a window is on the screen and how big.
struct WindowPlace {
  int x = 0, y = 0, width = 0, height = 0;
  bool viewable = false;
};

inline WindowPlace GeometryOf(Display* d, Window w) {
  // Windows come and go while the tests look (a tip closing, a program ending).
  DuiLib::x11::ScopedErrorTrap trap(d);
  WindowPlace g;
  XWindowAttributes a{};
  Window child = 0;
  if (!XGetWindowAttributes(d, w, &a) || !XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &g.x, &g.y, &child))
    return g;
  g.width = a.width;
  g.height = a.height;
  g.viewable = a.map_state == IsViewable;
  return g;
}

// The first window docked in an area: one inside another window that carries
// the XEmbed information (Qt puts it on its top-level windows too); 0 for none.
inline Window FindDockedIcon(Display* d, Window under = 0, bool docked = false) {
  DuiLib::x11::ScopedErrorTrap trap(d);
  if (!under) under = DefaultRootWindow(d);
  const Atom embedInfo = XInternAtom(d, "_XEMBED_INFO", False);
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(d, under, &root, &parent, &children, &count)) return 0;
  Window found = 0;
  for (unsigned i = 0; i < count && !found; ++i) {
    Atom type = 0;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    if (docked && XGetWindowProperty(d, children[i], embedInfo, 0, 2, False, AnyPropertyType, &type, &format, &n,
                                     &after, &data) == Success &&
        data)
      found = children[i];
    if (data) XFree(data);
    if (!found) found = FindDockedIcon(d, children[i], true);
  }
  if (children) XFree(children);
  return found;
}

// The top-level windows shown now.
inline std::vector<Window> ViewableTopLevels(Display* d) {
  DuiLib::x11::ScopedErrorTrap trap(d);
  std::vector<Window> shown;
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) return shown;
  for (unsigned i = 0; i < count; ++i)
    if (GeometryOf(d, children[i]).viewable) shown.push_back(children[i]);
  if (children) XFree(children);
  return shown;
}

// What the screen shows there.
inline QImage ScreenImage(Display* d, const WindowPlace& g) {
  XImage* x = XGetImage(d, DefaultRootWindow(d), g.x, g.y, g.width, g.height, AllPlanes, ZPixmap);
  if (!x) return QImage();
  QImage image(g.width, g.height, QImage::Format_RGB32);
  for (int y = 0; y < g.height; ++y)
    for (int c = 0; c < g.width; ++c) image.setPixel(c, y, static_cast<QRgb>(XGetPixel(x, c, y)) | 0xFF000000u);
  XDestroyImage(x);
  return image;
}

inline QImage WholeScreen(Display* d) {
  return ScreenImage(d, WindowPlace{0, 0, DisplayWidth(d, DefaultScreen(d)), DisplayHeight(d, DefaultScreen(d)), true});
}

}  // namespace kittest
