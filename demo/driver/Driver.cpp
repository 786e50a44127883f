// demo-driver: drives the suite's windows on an X display the way a user would.
//   demo-driver wait  <title> [seconds]              a shown window with this title appears
//   demo-driver shown <title>...                     prints 1 or 0 per title: shown now or not
//   demo-driver shot  <title> <out.png> [seconds [program]]   a picture of it taken from
//                     the screen; with a program, only of a window that program's process shows
//   demo-driver click <title> <skin folder> <layout> <control> [seconds]
//   demo-driver type  <title> <skin folder> <layout> <control> <text>   clicks the
//                     control and types the text (ASCII)
// The window is brought forward first, as a user clicks a window to see it whole;
// a picture is taken only while no other window lies over it.
// Clicks land where the kit lays the named control out when it builds the same
// layout file at the window's size, so no coordinate is written by hand; the
// control is laid out shown even when the file hides it (the game centre shows
// one of several buttons in one place). A picture is of the window found
// and nothing else: one that is closed, hidden or moved before or while it is
// read fails the picture. Exit status 0 on success; 1 with the
// reason on stderr otherwise. The time limits (120 s by default) are for a
// loaded machine: each ends early at its event.
#include <algorithm>
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QThread>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "uikit/ControlUI.h"
#include "uikit/ScreenSource.h"
#include "uikit/WindowImplBase.h"

// Xlib last: its macros clash with the names above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <X11/extensions/XTest.h>

namespace {

struct Found {
  Window window = 0;
  RECT rc{0, 0, 0, 0};
};

struct DisplayCloser {
  void operator()(Display* dpy) const { XCloseDisplay(dpy); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

std::string TitleOf(Display* dpy, Window w) {
  const Atom utf8 = XInternAtom(dpy, "UTF8_STRING", False);
  Atom actual = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::string title;
  if (XGetWindowProperty(dpy, w, XInternAtom(dpy, "_NET_WM_NAME", False), 0, 4096, False, utf8, &actual, &format,
                         &count, &after, &data) == Success &&
      data && actual == utf8 && format == 8)
    title.assign(reinterpret_cast<const char*>(data), count);
  if (data) XFree(data);
  if (title.empty()) {
    char* name = nullptr;
    if (XFetchName(dpy, w, &name) && name) title = name;
    if (name) XFree(name);
  }
  return title;
}

int IgnoreErrors(Display*, XErrorEvent*) { return 0; }

// The process that shows w, as its toolkit names it (_NET_WM_PID); 0 when unnamed.
long OwnerOf(Display* dpy, Window w) {
  Atom actual = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  long pid = 0;
  if (XGetWindowProperty(dpy, w, XInternAtom(dpy, "_NET_WM_PID", False), 0, 1, False, XA_CARDINAL, &actual, &format,
                         &count, &after, &data) == Success &&
      data && actual == XA_CARDINAL && format == 32 && count == 1)
    pid = *reinterpret_cast<const long*>(data);  // Xlib hands 32-bit items as longs
  if (data) XFree(data);
  return pid;
}

// The program file a process runs; empty when it cannot be read.
std::string ProgramOf(long pid) {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
  return ec ? std::string() : exe.string();
}

// Where w lies on the screen now; none when it is not shown.
std::optional<RECT> ShownRect(Display* dpy, Window w) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(dpy, w, &a) || a.map_state != IsViewable) return std::nullopt;
  int x = 0, y = 0;
  Window child = 0;
  if (!XTranslateCoordinates(dpy, w, DefaultRootWindow(dpy), 0, 0, &x, &y, &child)) return std::nullopt;
  return RECT{x, y, x + a.width, y + a.height};
}

// Whether the program (a path, empty for any) shows w: a window of another
// process may carry the same title.
bool ShownBy(Display* dpy, Window w, const std::string& program) {
  if (program.empty()) return true;
  const long pid = OwnerOf(dpy, w);
  return pid > 0 && ProgramOf(pid) == program;
}

// A shown top-level window with exactly this title (and of this program, when
// one is named): the root's children and, under a window manager, their
// children (the managed clients).
std::optional<Found> FindWindow(Display* dpy, const std::string& title, const std::string& program = {}) {
  const Window root = DefaultRootWindow(dpy);
  std::vector<Window> candidates;
  Window rootReturn = 0, parent = 0;
  Window* children = nullptr;
  unsigned int n = 0;
  if (XQueryTree(dpy, root, &rootReturn, &parent, &children, &n) && children) {
    for (unsigned int i = 0; i < n; ++i) {
      candidates.push_back(children[i]);
      Window* inner = nullptr;
      unsigned int m = 0;
      if (XQueryTree(dpy, children[i], &rootReturn, &parent, &inner, &m) && inner)
        candidates.insert(candidates.end(), inner, inner + m);
      if (inner) XFree(inner);
    }
  }
  if (children) XFree(children);
  // Topmost first.
  for (auto it = candidates.rbegin(); it != candidates.rend(); ++it) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(dpy, *it, &a) || a.map_state != IsViewable || a.width < 2 || a.height < 2) continue;
    if (TitleOf(dpy, *it) != title || !ShownBy(dpy, *it, program)) continue;
    if (const std::optional<RECT> rc = ShownRect(dpy, *it)) return Found{*it, *rc};
  }
  return std::nullopt;
}

// Asks the window manager to activate the window (a user's click on it) and raises it
// where there is none (the private display).
void BringForward(Display* dpy, Window w) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = XInternAtom(dpy, "_NET_ACTIVE_WINDOW", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = 2;  // from a pager: a user's explicit choice
  e.xclient.data.l[1] = CurrentTime;
  XSendEvent(dpy, DefaultRootWindow(dpy), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
  XRaiseWindow(dpy, w);
  XSync(dpy, False);
}

std::optional<Found> WaitForWindowOn(Display* dpy, const std::string& title, const std::string& program,
                                     std::chrono::steady_clock::time_point end) {
  std::optional<Found> found;
  while (!(found = FindWindow(dpy, title, program)) && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // some windows live well under a second
  return found;
}

std::optional<Found> WaitForWindow(const std::string& title, int seconds, bool forward = false) {
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) return std::nullopt;
  XSetErrorHandler(&IgnoreErrors);  // windows come and go while they are read
  const std::optional<Found> found =
      WaitForWindowOn(dpy, title, {}, std::chrono::steady_clock::now() + std::chrono::seconds(seconds));
  if (found && forward) BringForward(dpy, found->window);
  XCloseDisplay(dpy);
  return found;
}

class LayoutWindow : public DuiLib::WindowImplBase {
 public:
  LayoutWindow(DuiLib::CDuiString folder, DuiLib::CDuiString file) : m_folder(std::move(folder)), m_file(std::move(file)) {}
  LPCTSTR GetWindowClassName() const override { return u"DemoDriverLayout"; }
  DuiLib::CDuiString GetSkinFolder() override { return m_folder; }
  DuiLib::CDuiString GetSkinFile() override { return m_file; }
  // The programs' own control kinds (rich edits, lists of their libraries) take their place
  // and size as plain controls: only where they lie matters here.
  DuiLib::CControlUI* CreateControl(LPCTSTR pstrClass) override {
    DuiLib::CControlUI* control = WindowImplBase::CreateControl(pstrClass);
    return control ? control : new DuiLib::CControlUI;
  }

 private:
  DuiLib::CDuiString m_folder, m_file;
};

void Settle(int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    QCoreApplication::processEvents();
    QThread::msleep(10);
  }
}

// Runs offscreen: prints "left top right bottom" of the control in the window.
int Layout(const std::string& folder, const std::string& file, int width, int height, const std::string& control) {
  auto* window = new LayoutWindow(DuiLib::CDuiString::FromUtf8(QDir::current().absoluteFilePath(folder.c_str()).toStdString()),
                                  DuiLib::CDuiString::FromUtf8(file));
  if (!window->Create(nullptr, u"layout", DuiLib::UI_WS_POPUP, 0)) {
    std::fprintf(stderr, "cannot lay out %s\n", file.c_str());
    return 1;
  }
  window->ResizeClient(width, height);
  window->ShowWindow(true, false);
  Settle(100);
  DuiLib::CControlUI* found = window->GetPaintManager().FindControl(DuiLib::CDuiString::FromUtf8(control));
  if (!found) {
    std::fprintf(stderr, "%s has no control %s\n", file.c_str(), control.c_str());
    return 1;
  }
  // Shown, with every container up to the root, as the program shows it.
  for (DuiLib::CControlUI* c = found; c; c = c->GetParent()) c->SetVisible(true);
  window->GetPaintManager().GetRoot()->NeedUpdate();
  Settle(100);
  const RECT& rc = found->GetPos();
  std::printf("%ld %ld %ld %ld\n", static_cast<long>(rc.left), static_cast<long>(rc.top), static_cast<long>(rc.right),
              static_cast<long>(rc.bottom));
  return rc.right > rc.left && rc.bottom > rc.top ? 0 : 1;
}

int Fail(const std::string& why) {
  std::fprintf(stderr, "%s\n", why.c_str());
  return 1;
}

// The root's child that holds w: w itself, or the frame a window manager put around it.
Window TopLevelOf(Display* dpy, Window w) {
  for (;;) {
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(dpy, w, &root, &parent, &children, &n)) return w;
    if (children) XFree(children);
    if (parent == 0 || parent == root) return w;
    w = parent;
  }
}

// What shows above the window within rc (screen co-ordinates): the title of
// the first shown window stacked over it there, empty when none is.
std::string CoveredBy(Display* dpy, Window w, const RECT& rc) {
  const Window root = DefaultRootWindow(dpy);
  const Window own = TopLevelOf(dpy, w);
  Window rootReturn = 0, parent = 0;
  Window* children = nullptr;
  unsigned int n = 0;
  if (!XQueryTree(dpy, root, &rootReturn, &parent, &children, &n) || !children) return "";
  std::string cover;
  bool above = false;  // the list runs from the bottom of the stack to its top
  for (unsigned int i = 0; i < n && cover.empty(); ++i) {
    if (children[i] == own) {
      above = true;
      continue;
    }
    XWindowAttributes a;
    if (!above || !XGetWindowAttributes(dpy, children[i], &a) || a.map_state != IsViewable) continue;
    if (a.x >= rc.right || a.y >= rc.bottom || a.x + a.width <= rc.left || a.y + a.height <= rc.top) continue;
    cover = TitleOf(dpy, children[i]);
    if (cover.empty()) cover = "an untitled window 0x" + QString::number(children[i], 16).toStdString();
  }
  XFree(children);
  return cover;
}

// Whether the window's program serves its events within ms: it answers a
// _NET_WM_PING, as window managers ask a program that may hang. A program
// busy before its loop runs has not drawn the window it maps: the screen
// still shows there what lay below. True for a window that offers no ping.
bool Answers(Display* dpy, Window w, int ms) {
  const Atom ping = XInternAtom(dpy, "_NET_WM_PING", False);
  Atom* offered = nullptr;
  int count = 0;
  bool offers = false;
  if (XGetWMProtocols(dpy, w, &offered, &count)) {
    offers = std::find(offered, offered + count, ping) != offered + count;
    XFree(offered);
  }
  if (!offers) return true;
  const Window root = DefaultRootWindow(dpy);
  // The answer is sent to the root window.
  XSelectInput(dpy, root, StructureNotifyMask | SubstructureNotifyMask);
  static long serial = 0;
  const long stamp = ++serial;
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(ping);
  e.xclient.data.l[1] = stamp;
  e.xclient.data.l[2] = static_cast<long>(w);
  XSendEvent(dpy, w, False, NoEventMask, &e);
  XFlush(dpy);
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    XEvent answer;
    while (XCheckTypedWindowEvent(dpy, root, ClientMessage, &answer)) {
      if (static_cast<Atom>(answer.xclient.data.l[0]) == ping && answer.xclient.data.l[1] == stamp &&
          static_cast<Window>(answer.xclient.data.l[2]) == w)
        return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// A colour none of our windows draws. An X window that its program has not
// drawn yet shows whatever the screen held there before, which can pass for a
// picture: filled with this colour first, a pixel still of it is undrawn.
constexpr DWORD kUndrawn = 0x01FE03;

// Fills the window with kUndrawn and has its program draw it again.
void MarkUndrawn(Display* dpy, Window w) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(dpy, w, &a)) return;
  XSetWindowBackground(dpy, w, a.depth == 32 ? 0xFF000000ul | kUndrawn : kUndrawn);
  XClearArea(dpy, w, 0, 0, 0, 0, True);
  // The program's later exposures are its own business again.
  XSetWindowBackgroundPixmap(dpy, w, None);
  XSync(dpy, False);
}

bool SameRect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Why w is no longer the window that was found, from what the server told
// of it up to its last answer on dpy; empty while it still is. A closed
// window's number may be given to a new window (the program that comes up
// next in its place): only these events tell the two apart.
std::string LostSince(Display* dpy, Window w) {
  XEvent e;
  if (XCheckTypedWindowEvent(dpy, w, DestroyNotify, &e)) return "was closed";
  if (XCheckTypedWindowEvent(dpy, w, UnmapNotify, &e)) return "was hidden";
  if (XCheckTypedWindowEvent(dpy, w, ReparentNotify, &e)) return "was put into another window";
  return "";
}

// Why w, found not shown by a look that the server has answered, is not:
// the events of its end came before that answer.
std::string LostAfterLook(Display* dpy, Window w) {
  const std::string lost = LostSince(dpy, w);
  return lost.empty() ? "is no longer shown" : lost;
}

int MsUntil(std::chrono::steady_clock::time_point end) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
  return static_cast<int>(std::max<long long>(left.count(), 0));
}

// The picture is read from the screen, where another window may lie over
// this one, or the window may not be drawn yet: it is raised, its program
// must answer first, and it is taken only once it drew every pixel and while
// nothing covers it, before and after the read. What the screen shows where
// the window was is no picture of it: the window is watched from when it is
// found, and its closing or hiding before or during the read fails the shot.
int Shot(const std::string& title, const std::string& program, const std::string& out, int seconds) {
  const auto start = std::chrono::steady_clock::now();
  const DisplayPtr display(XOpenDisplay(nullptr));
  Display* dpy = display.get();
  if (!dpy) return Fail("no display");
  XSetErrorHandler(&IgnoreErrors);
  const std::string named = "'" + title + "'" + (program.empty() ? "" : " of " + program);
  const std::optional<Found> found = WaitForWindowOn(dpy, title, program, start + std::chrono::seconds(seconds));
  if (!found) return Fail("no window " + named + " is shown");
  const Window w = found->window;
  const auto gone = [&](const std::string& why, const char* when) {
    return Fail("the window " + named + " " + why + " " + when + ": no picture of it");
  };
  // The server tells of its end from here on; it may have ended just before.
  XSelectInput(dpy, w, StructureNotifyMask);
  if (!ShownRect(dpy, w)) return gone(LostAfterLook(dpy, w), "before its picture was taken");
  BringForward(dpy, w);
  // A program busy starting may take a while to draw what it just mapped.
  const auto end =
      std::max(start + std::chrono::seconds(seconds), std::chrono::steady_clock::now() + std::chrono::seconds(10));
  if (!Answers(dpy, w, MsUntil(end))) {
    const std::string lost = LostSince(dpy, w);
    if (!lost.empty()) return gone(lost, "before its picture was taken");
    return Fail("the program of " + named + " does not serve its window: it is not drawn");
  }
  MarkUndrawn(dpy, w);
  // Its answer to a second ping follows its handling of that exposure.
  Answers(dpy, w, MsUntil(end));
  std::string cover;
  bool blank = true, undrawn = true;
  for (bool first = true; first || std::chrono::steady_clock::now() < end; first = false) {
    if (!first) Settle(50);
    std::string lost = LostSince(dpy, w);
    if (!lost.empty()) return gone(lost, "before its picture was read");
    const std::optional<RECT> rc = ShownRect(dpy, w);
    if (!rc) return gone(LostAfterLook(dpy, w), "before its picture was read");
    cover = CoveredBy(dpy, w, *rc);
    if (!cover.empty()) {
      BringForward(dpy, w);
      continue;
    }
    const int width = rc->right - rc->left, height = rc->bottom - rc->top;
    const std::vector<DWORD> pixels = DuiLib::CurrentScreenSource().Grab(*rc);
    if (pixels.size() != static_cast<size_t>(width) * height) return Fail("cannot read " + named + " from the screen");
    // The read is done: whatever became of the window up to it has been told once the server answers.
    XSync(dpy, False);
    lost = LostSince(dpy, w);
    if (!lost.empty()) return gone(lost, "while its picture was read");
    const std::optional<RECT> after = ShownRect(dpy, w);
    if (!after) return gone(LostAfterLook(dpy, w), "while its picture was read");
    if (!SameRect(*after, *rc)) continue;  // moved or resized meanwhile: read again where it is now
    cover = CoveredBy(dpy, w, *rc);
    blank = std::all_of(pixels.begin(), pixels.end(), [&](DWORD p) { return p == pixels.front(); });
    undrawn = std::any_of(pixels.begin(), pixels.end(), [](DWORD p) { return (p & 0xFFFFFF) == kUndrawn; });
    if (!cover.empty() || blank || undrawn) continue;
    QImage image(reinterpret_cast<const uchar*>(pixels.data()), width, height, width * 4, QImage::Format_ARGB32);
    if (!image.save(QString::fromStdString(out))) return Fail("cannot write " + out);
    std::printf("%s %dx%d at %ld,%ld\n", out.c_str(), width, height, static_cast<long>(rc->left),
                static_cast<long>(rc->top));
    return 0;
  }
  if (!cover.empty()) return Fail("the window " + named + " stays covered by '" + cover + "'");
  if (undrawn) return Fail("the window " + named + " is not drawn whole");
  return Fail("the window " + named + " shows nothing (one colour)");
}

int Click(const char* self, const std::string& title, const std::string& folder, const std::string& file,
          const std::string& control, int seconds) {
  const std::optional<Found> found = WaitForWindow(title, seconds, true);
  if (!found) return Fail("no window titled '" + title + "' is shown");
  const RECT rc = found->rc;
  QProcess layout;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  layout.setProcessEnvironment(env);
  layout.start(self, {"layout", QString::fromStdString(folder), QString::fromStdString(file),
                      QString::number(rc.right - rc.left), QString::number(rc.bottom - rc.top),
                      QString::fromStdString(control)});
  if (!layout.waitForFinished(180000) || layout.exitCode() != 0)
    return Fail("cannot place " + control + ": " + layout.readAllStandardError().trimmed().toStdString());
  long l = 0, t = 0, r = 0, b = 0;
  if (std::sscanf(layout.readAllStandardOutput().constData(), "%ld %ld %ld %ld", &l, &t, &r, &b) != 4)
    return Fail("cannot place " + control);
  const int x = static_cast<int>(rc.left + (l + r) / 2), y = static_cast<int>(rc.top + (t + b) / 2);
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) return Fail("no display");
  XSetErrorHandler(&IgnoreErrors);
  int event = 0, error = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(dpy, &event, &error, &major, &minor)) {
    XCloseDisplay(dpy);
    return Fail("the display has no XTest");
  }
  // A window that came up while the layout was worked out (a chat the last
  // click opened, say) may lie over the point: the target is raised again.
  const RECT point{x, y, x + 1, y + 1};
  std::string cover = CoveredBy(dpy, found->window, point);
  for (int tries = 0; !cover.empty() && tries < 50; ++tries) {
    BringForward(dpy, found->window);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    cover = CoveredBy(dpy, found->window, point);
  }
  // One of its own program's windows (a bubble) may stay there: the click goes as a user's would.
  if (!cover.empty()) std::fprintf(stderr, "'%s' lies over %s of '%s'\n", cover.c_str(), control.c_str(), title.c_str());
  // Moved there first so the control sees the hover that a real pointer gives.
  XTestFakeMotionEvent(dpy, -1, x, y, CurrentTime);
  XFlush(dpy);
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  XTestFakeButtonEvent(dpy, 1, True, CurrentTime);
  XFlush(dpy);
  std::this_thread::sleep_for(std::chrono::milliseconds(80));
  XTestFakeButtonEvent(dpy, 1, False, CurrentTime);
  XFlush(dpy);
  XCloseDisplay(dpy);
  std::printf("clicked %s of '%s' at %d,%d\n", control.c_str(), title.c_str(), x, y);
  return 0;
}

void Key(Display* dpy, KeyCode code, bool shift) {
  const KeyCode shiftCode = XKeysymToKeycode(dpy, XK_Shift_L);
  if (shift) XTestFakeKeyEvent(dpy, shiftCode, True, CurrentTime);
  XTestFakeKeyEvent(dpy, code, True, CurrentTime);
  XTestFakeKeyEvent(dpy, code, False, CurrentTime);
  if (shift) XTestFakeKeyEvent(dpy, shiftCode, False, CurrentTime);
  XFlush(dpy);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
}

// Types ASCII text on the keyboard the display has.
int Type(const std::string& text) {
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) return Fail("no display");
  for (unsigned char c : text) {
    // Printable ASCII characters are their own key symbols.
    const KeySym sym = c == ' ' ? XK_space : static_cast<KeySym>(c);
    const KeyCode code = c >= 0x20 && c < 0x7f ? XKeysymToKeycode(dpy, sym) : 0;
    if (!code) {
      XCloseDisplay(dpy);
      return Fail(std::string("no key types '") + static_cast<char>(c) + "'");
    }
    Key(dpy, code, XkbKeycodeToKeysym(dpy, code, 0, 0) != sym);
  }
  XCloseDisplay(dpy);
  std::printf("typed '%s'\n", text.c_str());
  return 0;
}

// One line of 1 and 0: which of the titles a shown window has now.
int Shown(int count, char** titles) {
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) return Fail("no display");
  XSetErrorHandler(&IgnoreErrors);
  std::string line;
  for (int i = 0; i < count; ++i) line += FindWindow(dpy, titles[i]) ? '1' : '0';
  XCloseDisplay(dpy);
  std::printf("%s\n", line.c_str());
  return 0;
}

int Usage(const char* self) {
  std::fprintf(stderr,
               "usage: %s wait <title> [seconds]\n"
               "       %s shown <title>...\n"
               "       %s shot <title> <out.png> [seconds [program]]\n"
               "       %s click <title> <skin folder> <layout> <control> [seconds]\n"
               "       %s type <title> <skin folder> <layout> <control> <text>\n",
               self, self, self, self, self);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage(argv[0]);
  const std::string command = argv[1];
  if (command == "layout") {
    if (argc < 7) return Usage(argv[0]);
    QApplication app(argc, argv);
    return Layout(argv[2], argv[3], std::atoi(argv[4]), std::atoi(argv[5]), argv[6]);
  }
  const auto seconds = [&](int index, int fallback) { return argc > index ? std::atoi(argv[index]) : fallback; };
  // Looking needs no Qt: these are polled, and start the sooner without it.
  if (command == "wait")
    return WaitForWindow(argv[2], seconds(3, 120)) ? 0 : Fail(std::string("no window titled '") + argv[2] + "' is shown");
  if (command == "shown") return Shown(argc - 2, argv + 2);
  if (command == "shot" && argc >= 4) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "xcb", 1);
    QApplication app(argc, argv);  // the picture is read through the kit's screen source
    std::string program;
    if (argc > 5) {
      // As the process table names it: links and "." resolved.
      std::error_code ec;
      program = std::filesystem::weakly_canonical(argv[5], ec).string();
      if (ec) program = argv[5];
    }
    return Shot(argv[2], program, argv[3], seconds(4, 120));
  }
  // A click needs no windows of its own: the layout is worked out by a child.
  QCoreApplication app(argc, argv);
  if (command == "click" && argc >= 6) return Click(argv[0], argv[2], argv[3], argv[4], argv[5], seconds(6, 120));
  if (command == "type" && argc >= 7) {
    const int clicked = Click(argv[0], argv[2], argv[3], argv[4], argv[5], 120);
    return clicked != 0 ? clicked : Type(argv[6]);
  }
  return Usage(argv[0]);
}
