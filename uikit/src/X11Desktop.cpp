#include "X11Desktop.h"

#include <algorithm>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

// Xlib last: its macros would break the headers above.
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace DuiLib {
namespace kit {
namespace {

constexpr unsigned kHotKeyModifiers = ShiftMask | ControlMask | Mod1Mask | Mod4Mask;

unsigned XModifiersOf(UINT modifiers) {
  unsigned x = 0;
  if (modifiers & MOD_SHIFT) x |= ShiftMask;
  if (modifiers & MOD_CONTROL) x |= ControlMask;
  if (modifiers & MOD_ALT) x |= Mod1Mask;
  if (modifiers & MOD_WIN) x |= Mod4Mask;
  return x;
}

// Windows virtual-key codes of keys that have no run of neighbours below.
struct NamedKey {
  UINT vk;
  KeySym sym;
};
constexpr NamedKey kNamedKeys[] = {
    {0x08, XK_BackSpace},    {0x09, XK_Tab},         {0x0C, XK_Clear},       {0x0D, XK_Return},
    {0x13, XK_Pause},        {0x1B, XK_Escape},      {0x20, XK_space},       {0x21, XK_Prior},
    {0x22, XK_Next},         {0x23, XK_End},         {0x24, XK_Home},        {0x25, XK_Left},
    {0x26, XK_Up},           {0x27, XK_Right},       {0x28, XK_Down},        {0x29, XK_Select},
    {0x2A, XK_Print},        {0x2B, XK_Execute},     {0x2C, XK_Print},       {0x2D, XK_Insert},
    {0x2E, XK_Delete},       {0x2F, XK_Help},        {0x6A, XK_KP_Multiply}, {0x6B, XK_KP_Add},
    {0x6C, XK_KP_Separator}, {0x6D, XK_KP_Subtract}, {0x6E, XK_KP_Decimal},  {0x6F, XK_KP_Divide},
    {0x91, XK_Scroll_Lock},  {0xBA, XK_semicolon},   {0xBB, XK_equal},       {0xBC, XK_comma},
    {0xBD, XK_minus},        {0xBE, XK_period},      {0xBF, XK_slash},       {0xC0, XK_grave},
    {0xDB, XK_bracketleft},  {0xDC, XK_backslash},   {0xDD, XK_bracketright}, {0xDE, XK_apostrophe},
};

KeySym KeySymOf(UINT vk) {
  if (vk >= 'A' && vk <= 'Z') return XK_a + (vk - 'A');
  if (vk >= '0' && vk <= '9') return XK_0 + (vk - '0');
  if (vk >= 0x60 && vk <= 0x69) return XK_KP_0 + (vk - 0x60);  // VK_NUMPAD0..9
  if (vk >= 0x70 && vk <= 0x87) return XK_F1 + (vk - 0x70);    // VK_F1..F24
  for (const NamedKey& k : kNamedKeys)
    if (k.vk == vk) return k.sym;
  return NoSymbol;
}

// The modifier bit NumLock sets on this server (usually Mod2), or 0.
unsigned NumLockMaskOf(Display* d) {
  const KeyCode numLock = XKeysymToKeycode(d, XK_Num_Lock);
  XModifierKeymap* map = XGetModifierMapping(d);
  if (!map) return 0;
  unsigned mask = 0;
  for (int mod = 0; mod < 8 && numLock; ++mod)
    for (int i = 0; i < map->max_keypermod; ++i)
      if (map->modifiermap[mod * map->max_keypermod + i] == numLock) mask = 1u << mod;
  XFreeModifiermap(map);
  return mask;
}

// Xlib reports a refused request later, to one process-wide handler: the
// trap syncs to collect the errors of its display and hands those of other
// displays (Qt's, where it uses Xlib) to the handler installed before it.
class ErrorTrap {
 public:
  explicit ErrorTrap(Display* d) : m_display(d) {
    XSync(d, False);  // earlier errors belong to whoever made those requests
    s_display = d;
    s_error = 0;
    s_previous = XSetErrorHandler(&Record);
  }
  ~ErrorTrap() {
    XSync(m_display, False);
    XSetErrorHandler(s_previous);
    s_display = nullptr;
  }
  ErrorTrap(const ErrorTrap&) = delete;
  ErrorTrap& operator=(const ErrorTrap&) = delete;

  bool Failed() {
    XSync(m_display, False);
    return s_error != 0;
  }

 private:
  static int Record(Display* d, XErrorEvent* e) {
    if (d == s_display) {
      if (!s_error) s_error = e->error_code;
      return 0;
    }
    return s_previous ? s_previous(d, e) : 0;
  }

  Display* m_display;
  // One trap at a time: all of this runs on the user-interface thread.
  static inline Display* s_display = nullptr;
  static inline int s_error = 0;
  static inline XErrorHandler s_previous = nullptr;
};

// Outside a trap, an error on one of the kit's connections is let go: a
// window of another client (the notification area's) may vanish at any
// moment, and Xlib's default handler would end the process for it. Errors
// of other connections go to the handler installed before.
class KitErrors {
 public:
  static void Add(Display* d) {
    if (Displays().empty()) s_before = XSetErrorHandler(&Handle);
    Displays().push_back(d);
  }
  static void Remove(Display* d) { std::erase(Displays(), d); }

 private:
  static std::vector<Display*>& Displays() {
    static std::vector<Display*> displays;  // user-interface thread only
    return displays;
  }
  static int Handle(Display* d, XErrorEvent* e) {
    if (std::find(Displays().begin(), Displays().end(), d) != Displays().end()) return 0;
    return s_before ? s_before(d, e) : 0;
  }
  static inline XErrorHandler s_before = nullptr;
};

}  // namespace

std::unique_ptr<X11Desktop> X11Desktop::Open(const char* displayName) {
  if (!QCoreApplication::instance()) return nullptr;  // nothing would read the events
  Display* d = XOpenDisplay(displayName);
  if (!d) return nullptr;
  return std::unique_ptr<X11Desktop>(new X11Desktop(d));
}

X11Desktop::X11Desktop(Display* d) : m_display(d) {
  // Losing the server ends this connection only, not the process as Xlib's default does.
  XSetIOErrorExitHandler(d, &X11Desktop::ConnectionLost, this);
  KitErrors::Add(d);
  m_root = DefaultRootWindow(d);
  m_numLockMask = NumLockMaskOf(d);
  m_managerAtom = XInternAtom(d, "MANAGER", False);
  const std::string tray = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(d));
  m_traySelection = XInternAtom(d, tray.c_str(), False);
  // A tray that starts announces itself to the root window's structure listeners.
  XSelectInput(d, m_root, StructureNotifyMask);
  XFlush(d);
  m_notifier = std::make_unique<QSocketNotifier>(ConnectionNumber(d), QSocketNotifier::Read);
  QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(), [this] { ReadEvents(); });
  DrainQueuedLater();
}

X11Desktop::~X11Desktop() {
  m_notifier.reset();
  KitErrors::Remove(m_display);
  XCloseDisplay(m_display);  // releases this connection's grabs
}

bool X11Desktop::Grab(UINT modifiers, UINT vk) {
  if (m_lost) return false;
  const KeySym sym = KeySymOf(vk);
  const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(m_display, sym);
  if (!code) return false;
  const unsigned mods = XModifiersOf(modifiers);
  // Two virtual keys can share one X key (VK_PRINT and VK_SNAPSHOT).
  if (m_grabs.count({code, mods})) return false;

  // The grab matches the modifiers exactly, so NumLock or CapsLock on would
  // hide the key: grab those variants too.
  const unsigned locks[] = {0, LockMask, m_numLockMask, m_numLockMask | LockMask};
  bool refused = false;
  {
    ErrorTrap trap(m_display);
    for (unsigned lock : locks) XGrabKey(m_display, code, mods | lock, m_root, False, GrabModeAsync, GrabModeAsync);
    refused = trap.Failed();
    // Another client holds one of them (BadAccess): give back what we got.
    if (refused)
      for (unsigned lock : locks) XUngrabKey(m_display, code, mods | lock, m_root);
  }
  DrainQueuedLater();
  if (refused) return false;
  m_grabs[{code, mods}] = {modifiers, vk};
  return true;
}

void X11Desktop::Ungrab(UINT modifiers, UINT vk) {
  if (m_lost) return;
  const KeySym sym = KeySymOf(vk);
  const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(m_display, sym);
  const unsigned mods = XModifiersOf(modifiers);
  auto it = m_grabs.find({code, mods});
  if (it == m_grabs.end() || it->second != std::make_pair(modifiers, vk)) return;
  m_grabs.erase(it);
  {
    ErrorTrap trap(m_display);
    const unsigned locks[] = {0, LockMask, m_numLockMask, m_numLockMask | LockMask};
    for (unsigned lock : locks) XUngrabKey(m_display, code, mods | lock, m_root);
  }
  DrainQueuedLater();
}

void X11Desktop::ReadEvents() {
  while (!m_lost && XPending(m_display) > 0) {
    XEvent e;
    XNextEvent(m_display, &e);
    switch (e.type) {
      case KeyPress: {
        auto it = m_grabs.find({e.xkey.keycode, e.xkey.state & kHotKeyModifiers});
        if (it != m_grabs.end()) PostHotKeyPressed(it->second.first, it->second.second);
        break;
      }
      case ClientMessage:
        if (e.xclient.message_type == m_managerAtom && e.xclient.format == 32 &&
            static_cast<Atom>(e.xclient.data.l[1]) == m_traySelection)
          OnTaskbarCreated();
        break;
      case MappingNotify:
        XRefreshKeyboardMapping(&e.xmapping);
        if (e.xmapping.request == MappingModifier) m_numLockMask = NumLockMaskOf(m_display);
        break;
      default:
        break;
    }
    // A copy: the handler may unwatch its window.
    auto it = m_watched.find(e.xany.window);
    if (it != m_watched.end()) {
      const WindowEvents handler = it->second;
      handler(e);
    }
  }
}

void X11Desktop::WatchWindow(unsigned long window, WindowEvents handler) { m_watched[window] = std::move(handler); }

void X11Desktop::UnwatchWindow(unsigned long window) { m_watched.erase(window); }

bool X11Desktop::Checked(const std::function<void()>& requests) {
  if (m_lost) return false;
  bool failed = false;
  {
    ErrorTrap trap(m_display);
    requests();
    failed = trap.Failed();
  }
  DrainQueuedLater();
  return !failed;
}

void X11Desktop::Flush() {
  if (m_lost) return;
  XFlush(m_display);
  DrainQueuedLater();
}

void X11Desktop::DrainQueuedLater() {
  // Waiting for a reply may have read events off the socket into Xlib's
  // queue, where the notifier no longer sees them.
  if (!m_lost && XQLength(m_display) > 0) QTimer::singleShot(0, m_notifier.get(), [this] { ReadEvents(); });
}

void X11Desktop::ConnectionLost(Display*, void* self) { static_cast<X11Desktop*>(self)->OnConnectionLost(); }

void X11Desktop::OnConnectionLost() {
  m_lost = true;
  if (m_notifier) m_notifier->setEnabled(false);
}

X11Desktop* ProcessX11Desktop() {
  static X11Desktop* desktop = nullptr;
  static bool tried = false;
  if (!tried && QCoreApplication::instance()) {
    tried = true;
    desktop = X11Desktop::Open(nullptr).release();  // lives as long as the process
  }
  return desktop;
}

}  // namespace kit
}  // namespace DuiLib
