#include "X11Tray.h"

#include <QCursor>
#include <QGuiApplication>
#include <QImage>
#include <QStyleHints>
#include <QTimer>
#include <QToolTip>
#include <algorithm>
#include <map>
#include <vector>

#include "KitInternal.h"
#include "platform/Message.h"

// Xlib last: its macros would break the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrender.h>

namespace DuiLib {
namespace kit {
namespace {

constexpr long kRequestDock = 0;    // SYSTEM_TRAY_REQUEST_DOCK
constexpr long kXEmbedMapped = 1;   // the flag of _XEMBED_INFO: the area maps the icon
// The size the icon asks for (its minimum size, which GTK's areas take as
// the icon's width) and has until the area gives it its own.
constexpr int kStartSize = 22;
constexpr int kTipDelayMs = 700;
constexpr int kRestMs = 400;        // the system's hover time: the pointer rests
constexpr size_t kKeptPictures = 8;  // a blink needs two; a few more spare presence changes
// Areas give icons a few dozen pixels. Any X client can resize the icon's
// window, so a picture is never scaled beyond this (256 x 256 x 4 bytes); a
// larger icon shows it centred.
constexpr int kMaxDrawnSide = 256;

// A picture on the server, fitted to an icon size.
struct ServerPicture {
  std::vector<DWORD> argb;  // as handed over, unscaled
  int width = 0, height = 0;
  int fitWidth = 0, fitHeight = 0;
  Pixmap pixmap = 0;
  Picture picture = 0;
};

struct Icon {
  Window window = 0;
  Colormap colormap = 0;
  Picture target = 0;  // the window, for compositing
  int width = kStartSize, height = kStartSize;
  bool docked = false;  // inside the area (not back on the root window)
  std::vector<DWORD> argb;  // the picture it shows; empty for none
  int pictureWidth = 0, pictureHeight = 0;
  Picture shown = 0;  // its server picture, 0 for none
  int shownWidth = 0, shownHeight = 0;
  QString tip;
  Time lastPress = 0;
  std::unique_ptr<QTimer> tipTimer;
  std::unique_ptr<QTimer> restTimer;  // runs while the pointer moves over the icon
  int movedX = -1, movedY = -1;        // where the last move was told, on the screen
};

// The picture as big as the icon the area made, the aspect kept: a 16-pixel
// picture fills a 24-pixel slot, as the area's other icons do.
QSize Fitted(int width, int height, int boxWidth, int boxHeight) {
  return QSize(width, height).scaled(std::min(boxWidth, kMaxDrawnSide), std::min(boxHeight, kMaxDrawnSide),
                                     Qt::KeepAspectRatio);
}

}  // namespace

struct X11Tray::State {
  State(X11Desktop& desk, XRenderPictFormat* argb)
      : desktop(desk), d(desk.XDisplay()), root(DefaultRootWindow(d)), argbFormat(argb) {
    opcode = XInternAtom(d, "_NET_SYSTEM_TRAY_OPCODE", False);
    xembedInfo = XInternAtom(d, "_XEMBED_INFO", False);
    trayVisual = XInternAtom(d, "_NET_SYSTEM_TRAY_VISUAL", False);
  }

  X11Desktop& desktop;
  Display* d;
  Window root;
  XRenderPictFormat* argbFormat;
  Atom opcode = 0, xembedInfo = 0, trayVisual = 0;
  std::vector<ServerPicture> pictures;  // oldest first
  std::map<UINT_PTR, Icon> icons;

  // The area's visual when it names one with alpha (the icon is then
  // see-through by its own pixels), else null: the icon takes the area's
  // background as its own.
  Visual* AlphaVisualOf(Window owner) {
    Visual* visual = nullptr;
    desktop.Checked([&] {
      Atom type = 0;
      int format = 0;
      unsigned long count = 0, after = 0;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(d, owner, trayVisual, 0, 1, False, XA_VISUALID, &type, &format, &count, &after, &data) ==
              Success &&
          data && count == 1 && format == 32) {
        XVisualInfo want{};
        want.visualid = static_cast<VisualID>(*reinterpret_cast<unsigned long*>(data));
        int n = 0;
        XVisualInfo* info = XGetVisualInfo(d, VisualIDMask, &want, &n);
        if (info && n > 0 && info->depth == 32) {
          XRenderPictFormat* f = XRenderFindVisualFormat(d, info->visual);
          if (f && f->direct.alphaMask) visual = info->visual;
        }
        if (info) XFree(info);
      }
      if (data) XFree(data);
    });
    return visual;
  }

  // The area, 0 for none. Asked through Checked, as every request that waits
  // for a reply: the events read meanwhile are handed on, not left in Xlib's
  // queue until the server's next word (an icon's new size would wait for it).
  Window Owner() {
    Window owner = 0;
    desktop.Checked([&] { owner = XGetSelectionOwner(d, desktop.TraySelection()); });
    return owner;
  }

  bool Dock(UINT_PTR key, Icon& icon) {
    const Window owner = Owner();
    if (!owner) return false;
    Visual* visual = AlphaVisualOf(owner);
    XSetWindowAttributes a{};
    a.event_mask = ExposureMask | StructureNotifyMask | ButtonPressMask | ButtonReleaseMask | EnterWindowMask |
                   LeaveWindowMask | PointerMotionMask;
    unsigned long mask = CWEventMask;
    int depth = CopyFromParent;
    if (visual) {
      icon.colormap = XCreateColormap(d, root, visual, AllocNone);
      a.colormap = icon.colormap;
      a.background_pixel = 0;  // transparent
      a.border_pixel = 0;
      mask |= CWColormap | CWBackPixel | CWBorderPixel;
      depth = 32;
    } else {
      visual = DefaultVisual(d, DefaultScreen(d));
      a.background_pixmap = ParentRelative;
      mask |= CWBackPixmap;
    }
    icon.window = XCreateWindow(d, root, 0, 0, kStartSize, kStartSize, 0, depth, InputOutput, visual, mask, &a);
    const long info[2] = {0, kXEmbedMapped};
    XChangeProperty(d, icon.window, xembedInfo, xembedInfo, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(info), 2);
    const QByteArray name = QCoreApplication::applicationName().toUtf8();
    XClassHint hint{const_cast<char*>(name.constData()), const_cast<char*>(name.constData())};
    XSetClassHint(d, icon.window, &hint);
    // Areas size an icon by its minimum size (GTK's take it as the width;
    // without one the icon is one pixel wide) and then give it their own.
    XSizeHints size{};
    size.flags = PMinSize | PBaseSize;
    size.min_width = size.base_width = kStartSize;
    size.min_height = size.base_height = kStartSize;
    XSetWMNormalHints(d, icon.window, &size);
    icon.target = XRenderCreatePicture(d, icon.window, XRenderFindVisualFormat(d, visual), 0, nullptr);
    desktop.WatchWindow(icon.window, [this, key](XEvent& e) { OnEvent(key, e); });
    // The owner may be gone since it was asked for.
    const bool asked = desktop.Checked([&] {
      XEvent e{};
      e.xclient.type = ClientMessage;
      e.xclient.window = owner;
      e.xclient.message_type = opcode;
      e.xclient.format = 32;
      e.xclient.data.l[0] = CurrentTime;
      e.xclient.data.l[1] = kRequestDock;
      e.xclient.data.l[2] = static_cast<long>(icon.window);
      XSendEvent(d, owner, False, NoEventMask, &e);
    });
    if (!asked) Undock(icon);
    return asked;
  }

  void Undock(Icon& icon) {
    if (!icon.window) return;
    const Window window = icon.window;
    Forsake(icon);
    XDestroyWindow(d, window);
    desktop.Flush();
  }

  // Lets go of the icon's window and what hangs on it.
  void Forsake(Icon& icon) {
    desktop.UnwatchWindow(icon.window);
    XRenderFreePicture(d, icon.target);
    if (icon.colormap) XFreeColormap(d, icon.colormap);
    icon.window = 0;
    icon.colormap = 0;
    icon.docked = false;
  }

  // The server picture of the icon's picture at its size: made on first
  // use, then kept while in use or among the newest.
  const ServerPicture* PictureFor(const Icon& icon) {
    if (icon.argb.empty()) return nullptr;
    const QSize fit = Fitted(icon.pictureWidth, icon.pictureHeight, icon.width, icon.height);
    for (const ServerPicture& p : pictures)
      if (p.width == icon.pictureWidth && p.height == icon.pictureHeight && p.fitWidth == fit.width() &&
          p.fitHeight == fit.height() && p.argb == icon.argb)
        return &p;
    if (fit.isEmpty()) return nullptr;
    Forget();
    QImage image(reinterpret_cast<const uchar*>(icon.argb.data()), icon.pictureWidth, icon.pictureHeight,
                 icon.pictureWidth * 4, QImage::Format_ARGB32);
    if (fit != image.size()) image = image.scaled(fit, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    ServerPicture p{icon.argb, icon.pictureWidth, icon.pictureHeight, fit.width(), fit.height(), 0, 0};
    p.pixmap = XCreatePixmap(d, root, fit.width(), fit.height(), 32);
    XImage* x = XCreateImage(d, DefaultVisual(d, DefaultScreen(d)), 32, ZPixmap, 0,
                             reinterpret_cast<char*>(image.bits()), fit.width(), fit.height(), 32,
                             static_cast<int>(image.bytesPerLine()));
    // The bytes are this machine's 32-bit words; Xlib swaps them for the server when it must.
    x->byte_order = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? LSBFirst : MSBFirst;
    GC gc = XCreateGC(d, p.pixmap, 0, nullptr);
    XPutImage(d, p.pixmap, gc, x, 0, 0, 0, 0, fit.width(), fit.height());
    XFreeGC(d, gc);
    x->data = nullptr;  // the QImage's
    XDestroyImage(x);
    p.picture = XRenderCreatePicture(d, p.pixmap, argbFormat, 0, nullptr);
    pictures.push_back(std::move(p));
    return &pictures.back();
  }

  // Room for one more picture: the oldest that no icon shows goes.
  void Forget() {
    if (pictures.size() < kKeptPictures) return;
    for (auto it = pictures.begin(); it != pictures.end(); ++it) {
      const bool used = std::any_of(icons.begin(), icons.end(), [&](const auto& i) { return i.second.shown == it->picture; });
      if (used) continue;
      Free(*it);
      pictures.erase(it);
      return;
    }
  }

  void Free(ServerPicture& p) {
    XRenderFreePicture(d, p.picture);
    XFreePixmap(d, p.pixmap);
  }

  void Paint(const Icon& icon) {
    if (!icon.window) return;
    XClearArea(d, icon.window, 0, 0, 0, 0, False);
    if (icon.shown)
      XRenderComposite(d, PictOpOver, icon.shown, 0, icon.target, 0, 0, 0, 0, (icon.width - icon.shownWidth) / 2,
                       (icon.height - icon.shownHeight) / 2, icon.shownWidth, icon.shownHeight);
    desktop.Flush();
  }

  void Choose(Icon& icon) {
    const ServerPicture* p = PictureFor(icon);
    icon.shown = p ? p->picture : 0;
    icon.shownWidth = p ? p->fitWidth : 0;
    icon.shownHeight = p ? p->fitHeight : 0;
  }

  void OnEvent(UINT_PTR key, XEvent& e) {
    auto it = icons.find(key);
    if (it == icons.end()) return;
    Icon& icon = it->second;
    switch (e.type) {
      case Expose:
        if (e.xexpose.count == 0) Paint(icon);
        break;
      case ConfigureNotify:
        // A sent one is anyone's word; the server's own follows every real change.
        if (e.xconfigure.send_event) break;
        if (e.xconfigure.width != icon.width || e.xconfigure.height != icon.height) {
          icon.width = e.xconfigure.width;
          icon.height = e.xconfigure.height;
          Choose(icon);
          Paint(icon);
        }
        break;
      case DestroyNotify:
        // Destroyed with the area's windows: a new area gets the icon added afresh.
        if (e.xdestroywindow.window == icon.window) Forsake(icon);
        break;
      case ReparentNotify:
        icon.docked = e.xreparent.parent != root;
        // The area went away and handed the icon back: no stray window on the desktop.
        if (!icon.docked) {
          XUnmapWindow(d, icon.window);
          desktop.Flush();
        }
        break;
      case ButtonPress:
        StopTip(icon);
        if (e.xbutton.button != Button1) break;
        if (icon.lastPress != 0 &&
            e.xbutton.time - icon.lastPress <= static_cast<Time>(QGuiApplication::styleHints()->mouseDoubleClickInterval())) {
          icon.lastPress = 0;
          PostTrayMouseMessage(key, WM_LBUTTONDBLCLK);
        } else {
          icon.lastPress = e.xbutton.time;
        }
        break;
      case ButtonRelease:
        if (e.xbutton.button == Button1) PostTrayMouseMessage(key, WM_LBUTTONUP);
        if (e.xbutton.button == Button2) PostTrayMouseMessage(key, WM_MBUTTONUP);
        if (e.xbutton.button == Button3) PostTrayMouseMessage(key, WM_RBUTTONUP);
        break;
      case EnterNotify:
        if (!icon.tip.isEmpty()) icon.tipTimer->start();
        Moved(key, icon, e.xcrossing.x_root, e.xcrossing.y_root);
        break;
      case MotionNotify:
        Moved(key, icon, e.xmotion.x_root, e.xmotion.y_root);
        break;
      case LeaveNotify:
        StopTip(icon);
        icon.restTimer->stop();
        break;
      default:
        break;
    }
  }

  // The shell's notice of the pointer over the icon: one per move, and one
  // more once it rests, which is how a program tells hovering from passing.
  static void Moved(UINT_PTR key, Icon& icon, int x, int y) {
    // The server reports a move into the icon twice (enter and motion): a
    // second notice of one place would read as resting.
    if (icon.restTimer->isActive() && x == icon.movedX && y == icon.movedY) return;
    icon.movedX = x;
    icon.movedY = y;
    PostTrayMouseMessage(key, WM_MOUSEMOVE);
    icon.restTimer->start();
  }

  static void StopTip(Icon& icon) {
    if (!icon.tipTimer->isActive() && !QToolTip::isVisible()) return;
    icon.tipTimer->stop();
    QToolTip::hideText();
  }
};

std::unique_ptr<X11Tray> X11Tray::Create(X11Desktop& desktop) {
  Display* d = desktop.XDisplay();
  XRenderPictFormat* argb = nullptr;
  desktop.Checked([&] {
    int event = 0, error = 0;
    if (XRenderQueryExtension(d, &event, &error)) argb = XRenderFindStandardFormat(d, PictStandardARGB32);
  });
  if (!argb) return nullptr;
  return std::unique_ptr<X11Tray>(new X11Tray(std::make_unique<State>(desktop, argb)));
}

X11Tray::X11Tray(std::unique_ptr<State> state) : m_state(std::move(state)) {}

X11Tray::~X11Tray() {
  State& s = *m_state;
  if (s.desktop.Lost()) return;
  for (auto& [key, icon] : s.icons) s.Undock(icon);
  for (ServerPicture& p : s.pictures) s.Free(p);
  XFlush(s.d);
}

bool X11Tray::IsAvailable() {
  State& s = *m_state;
  return !s.desktop.Lost() && s.Owner() != 0;
}

bool X11Tray::Show(UINT_PTR key, const std::vector<DWORD>& argb, int width, int height, const CDuiString& tip) {
  State& s = *m_state;
  if (s.desktop.Lost()) return false;
  auto [it, fresh] = s.icons.try_emplace(key);
  Icon& icon = it->second;
  if (fresh) {
    if (!s.Dock(key, icon)) {
      s.icons.erase(it);
      return false;
    }
    icon.tipTimer = std::make_unique<QTimer>();
    icon.tipTimer->setSingleShot(true);
    icon.tipTimer->setInterval(kTipDelayMs);
    QObject::connect(icon.tipTimer.get(), &QTimer::timeout, [&s, key] {
      auto found = s.icons.find(key);
      if (found != s.icons.end()) QToolTip::showText(QCursor::pos(), found->second.tip);
    });
    icon.restTimer = std::make_unique<QTimer>();
    icon.restTimer->setSingleShot(true);
    icon.restTimer->setInterval(kRestMs);
    QObject::connect(icon.restTimer.get(), &QTimer::timeout, [key] { PostTrayMouseMessage(key, WM_MOUSEMOVE); });
  }
  icon.tip = ToQ(tip);
  const bool sized = argb.size() == static_cast<size_t>(width) * height && width > 0;
  icon.argb = sized ? argb : std::vector<DWORD>();
  icon.pictureWidth = sized ? width : 0;
  icon.pictureHeight = sized ? height : 0;
  s.Choose(icon);
  s.Paint(icon);
  return true;
}

void X11Tray::Hide(UINT_PTR key) {
  State& s = *m_state;
  auto it = s.icons.find(key);
  if (it == s.icons.end()) return;
  State::StopTip(it->second);
  if (!s.desktop.Lost()) s.Undock(it->second);
  s.icons.erase(it);
}

bool X11Tray::Balloon(UINT_PTR, const CDuiString&, const CDuiString&, DWORD, UINT) { return false; }

RECT X11Tray::IconRect(UINT_PTR key) {
  State& s = *m_state;
  auto it = s.icons.find(key);
  if (it == s.icons.end() || !it->second.docked || s.desktop.Lost()) return RECT{};
  const Icon& icon = it->second;
  int x = 0, y = 0;
  bool found = false;
  s.desktop.Checked([&] {
    Window child = 0;
    found = XTranslateCoordinates(s.d, icon.window, s.root, 0, 0, &x, &y, &child);
  });
  if (!found) return RECT{};
  return RECT{x, y, x + icon.width, y + icon.height};
}

}  // namespace kit
}  // namespace DuiLib
