// A minimal notification area for the idle benchmark's private display: it
// owns the system-tray selection of the XEmbed tray protocol, announces it,
// and docks every icon that asks into a strip of its own, so the programs'
// tray icons are shown and painted (and their blink runs) as on a desktop.
// Prints "ready" once it owns the selection; runs until it is ended.

#include <X11/Xlib.h>

#include <cstdio>
#include <string>

namespace {

constexpr long kRequestDock = 0;       // _NET_SYSTEM_TRAY_OPCODE
constexpr long kEmbeddedNotify = 0;    // _XEMBED
constexpr int kIconSize = 24;

// An icon window may go away at any time; its errors end nothing here.
int IgnoreError(Display*, XErrorEvent*) { return 0; }

void SendClientMessage(Display* d, Window to, Atom type, long a, long b, long c, long e, long f, long mask) {
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = to;
  ev.xclient.message_type = type;
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = a;
  ev.xclient.data.l[1] = b;
  ev.xclient.data.l[2] = c;
  ev.xclient.data.l[3] = e;
  ev.xclient.data.l[4] = f;
  XSendEvent(d, to, False, mask, &ev);
}

}  // namespace

int main() {
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::fprintf(stderr, "idle_tray: cannot open the display\n");
    return 1;
  }
  XSetErrorHandler(&IgnoreError);
  const int screen = DefaultScreen(d);
  const Window root = RootWindow(d, screen);
  const Window strip = XCreateSimpleWindow(d, root, 0, 0, 8 * kIconSize, kIconSize, 0, 0, BlackPixel(d, screen));
  XMapWindow(d, strip);
  const Atom selection = XInternAtom(d, ("_NET_SYSTEM_TRAY_S" + std::to_string(screen)).c_str(), False);
  const Atom opcode = XInternAtom(d, "_NET_SYSTEM_TRAY_OPCODE", False);
  const Atom xembed = XInternAtom(d, "_XEMBED", False);
  XSetSelectionOwner(d, selection, strip, CurrentTime);
  if (XGetSelectionOwner(d, selection) != strip) {
    std::fprintf(stderr, "idle_tray: another notification area runs\n");
    return 1;
  }
  SendClientMessage(d, root, XInternAtom(d, "MANAGER", False), CurrentTime, static_cast<long>(selection),
                    static_cast<long>(strip), 0, 0, StructureNotifyMask);
  XFlush(d);
  std::printf("ready\n");
  std::fflush(stdout);
  int docked = 0;
  for (;;) {
    XEvent e;
    XNextEvent(d, &e);
    if (e.type != ClientMessage || e.xclient.message_type != opcode || e.xclient.data.l[1] != kRequestDock) continue;
    const auto icon = static_cast<Window>(e.xclient.data.l[2]);
    XReparentWindow(d, icon, strip, (docked++ % 8) * kIconSize, 0);
    XResizeWindow(d, icon, kIconSize, kIconSize);
    XMapRaised(d, icon);
    SendClientMessage(d, icon, xembed, CurrentTime, kEmbeddedNotify, 0, static_cast<long>(strip), 0, NoEventMask);
    XFlush(d);
  }
}
