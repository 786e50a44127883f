// Window-level focus, activation, mouse capture and the system caret of the
// kit's windows. The kit keeps its own record of each, moved by the calls
// here and by Qt's focus and activation changes, so the messages carry the
// other window's handle as on Windows whatever order Qt reports in.

#include <QApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include "HandleBridge.h"
#include "InputState.h"
#include "WindowHost.h"
#include "uikit/WinInput.h"

namespace DuiLib {
namespace kit {
namespace {

struct Caret {
  HWND owner = nullptr;
  POINT pos{0, 0};
  SIZE size{0, 0};
  int hideCount = 1;  // a new caret is hidden until ShowCaret
};

struct FocusState {
  HWND focus = nullptr;
  HWND active = nullptr;
  HWND capture = nullptr;
  Caret caret;
  bool appActive = false;
};

FocusState& S() {
  static FocusState s;  // UI thread only
  return s;
}

HWND TopLevelHandle(QWidget* w) { return w ? HandleOfWidget(w->window()) : nullptr; }

// A drag picture or a tip: some platforms activate it when it shows anyway,
// but it must not take the focus or the activation from a kit window.
bool TakesNoInput(QWindow* w) {
  return w && (w->flags() & (Qt::WindowDoesNotAcceptFocus | Qt::WindowTransparentForInput));
}

void MoveFocus(HWND to) {
  FocusState& s = S();
  if (s.focus == to) return;
  const HWND from = s.focus;
  s.focus = to;
  if (from && OwnerOf(from)) SendToHandle(from, WM_KILLFOCUS, reinterpret_cast<WPARAM>(to), 0);
  // The window that lost the focus may have given it elsewhere meanwhile.
  if (to && s.focus == to) SendToHandle(to, WM_SETFOCUS, reinterpret_cast<WPARAM>(from), 0);
}

void MoveActivation(HWND to) {
  FocusState& s = S();
  if (s.active == to) return;
  const HWND from = s.active;
  s.active = to;
  if (from && OwnerOf(from)) SendToHandle(from, WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(to));
  if (to && s.active == to) SendToHandle(to, WM_ACTIVATE, WA_ACTIVE, reinterpret_cast<LPARAM>(from));
}

void AppActivation(bool active) {
  FocusState& s = S();
  if (s.appActive == active) return;
  s.appActive = active;
  if (!active) ReleaseAllKeys();
  for (HWND h : AllWindowHandles()) SendToHandle(h, WM_ACTIVATEAPP, active ? TRUE : FALSE, 0);
}

}  // namespace

void EnsureFocusTracking() {
  static bool started = false;
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  if (started || !app) return;
  started = true;
  QObject::connect(app, &QApplication::focusChanged, app, [](QWidget*, QWidget* now) {
    if (!now && TakesNoInput(QGuiApplication::focusWindow())) return;
    // A child widget's focus is its window's; a window outside the kit takes it from all.
    MoveFocus(TopLevelHandle(now));
  });
  QObject::connect(app, &QGuiApplication::focusWindowChanged, app, [](QWindow* w) {
    if (TakesNoInput(w)) return;
    HWND to = nullptr;
    for (HWND h : AllWindowHandles()) {
      QWidget* widget = WidgetOf(h);
      if (w && widget && widget->windowHandle() == w) to = h;
    }
    MoveActivation(to);
  });
  QObject::connect(app, &QGuiApplication::applicationStateChanged, app,
                   [](Qt::ApplicationState st) { AppActivation(st == Qt::ApplicationActive); });
}

void ForgetWindowInput(HWND hWnd) {
  FocusState& s = S();
  if (s.focus == hWnd) s.focus = nullptr;
  if (s.active == hWnd) s.active = nullptr;
  if (s.capture == hWnd) {
    if (QWidget* w = WidgetOf(hWnd)) w->releaseMouse();
    s.capture = nullptr;
  }
  if (s.caret.owner == hWnd) s.caret = Caret{};
  ForgetInputContext(hWnd);
}

HWND CapturedWindow() { return S().capture; }

bool CaretOf(HWND hWnd, RECT* rc) {
  const Caret& c = S().caret;
  if (!hWnd || c.owner != hWnd) return false;
  *rc = RECT{c.pos.x, c.pos.y, c.pos.x + std::max<LONG>(c.size.cx, 1), c.pos.y + std::max<LONG>(c.size.cy, 1)};
  return true;
}

}  // namespace kit
}  // namespace DuiLib

using namespace DuiLib::kit;

HWND GetFocus() { return S().focus; }

HWND SetFocus(HWND hWnd) {
  EnsureFocusTracking();
  const HWND old = S().focus;
  if (hWnd && !WidgetOf(hWnd)) return nullptr;
  if (QWidget* w = WidgetOf(hWnd)) {
    if (QWidget* top = w->window(); top && top != QApplication::activeWindow()) top->activateWindow();
    w->setFocus(Qt::OtherFocusReason);
  }
  MoveFocus(hWnd);
  return old;
}

HWND GetActiveWindow() { return S().active; }

HWND SetActiveWindow(HWND hWnd) {
  EnsureFocusTracking();
  QWidget* w = WidgetOf(hWnd);
  if (!w) return nullptr;
  const HWND old = S().active;
  w->activateWindow();
  MoveActivation(hWnd);
  return old;
}

HWND SetCapture(HWND hWnd) {
  FocusState& s = S();
  const HWND old = s.capture;
  QWidget* w = WidgetOf(hWnd);
  if (!w || old == hWnd) return old;
  if (QWidget* ow = WidgetOf(old)) ow->releaseMouse();
  s.capture = hWnd;
  if (w->isVisible()) w->grabMouse();
  if (old) SendToHandle(old, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(hWnd));
  return old;
}

BOOL ReleaseCapture() {
  FocusState& s = S();
  const HWND old = s.capture;
  if (!old) return TRUE;
  s.capture = nullptr;
  if (QWidget* w = WidgetOf(old)) w->releaseMouse();
  SendToHandle(old, WM_CAPTURECHANGED, 0, 0);
  return TRUE;
}

HWND GetCapture() { return S().capture; }

BOOL CreateCaret(HWND hWnd, HBITMAP, int nWidth, int nHeight) {
  if (!WidgetOf(hWnd)) return FALSE;
  S().caret = Caret{hWnd, POINT{0, 0}, SIZE{nWidth, nHeight}, 1};
  return TRUE;
}

BOOL DestroyCaret() {
  if (!S().caret.owner) return FALSE;
  S().caret = Caret{};
  return TRUE;
}

BOOL SetCaretPos(int X, int Y) {
  Caret& c = S().caret;
  if (!c.owner) return FALSE;
  c.pos = POINT{X, Y};
  RefreshInputMethod(c.owner);
  return TRUE;
}

BOOL GetCaretPos(LPPOINT lpPoint) {
  if (!lpPoint) return FALSE;
  *lpPoint = S().caret.pos;
  return TRUE;
}

BOOL ShowCaret(HWND hWnd) {
  Caret& c = S().caret;
  if (!c.owner || (hWnd && hWnd != c.owner)) return FALSE;
  if (c.hideCount > 0) --c.hideCount;
  return TRUE;
}

BOOL HideCaret(HWND hWnd) {
  Caret& c = S().caret;
  if (!c.owner || (hWnd && hWnd != c.owner)) return FALSE;
  ++c.hideCount;
  return TRUE;
}
