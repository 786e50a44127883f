#pragma once
// Windows may close while they are read: the errors that causes are expected,
// and the call that met one just reports failure. Xlib's default handler would
// end the process instead.

#include <X11/Xlib.h>

namespace DuiLib::x11 {

class ScopedErrorTrap {
 public:
  explicit ScopedErrorTrap(Display* dpy) : m_dpy(dpy), m_previous(XSetErrorHandler(&IgnoreErrors)) {}
  ScopedErrorTrap(const ScopedErrorTrap&) = delete;
  ScopedErrorTrap& operator=(const ScopedErrorTrap&) = delete;
  ~ScopedErrorTrap() {
    XSync(m_dpy, False);  // errors of our requests arrive before the old handler is back
    XSetErrorHandler(m_previous);
  }

 private:
  static int IgnoreErrors(Display*, XErrorEvent*) { return 0; }

  Display* m_dpy;
  XErrorHandler m_previous;
};

}  // namespace DuiLib::x11
