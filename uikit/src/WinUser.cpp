#include "uikit/WinUser.h"

#include <QApplication>
#include <QWidget>
#include <algorithm>

#include "KitInternal.h"
#include "Screens.h"
#include "WindowHost.h"
#include "WindowWidget.h"
#include "platform/Text.h"
#include "uikit/WindowWnd.h"

using DuiLib::CWindowWnd;
using DuiLib::kit::WidgetOf;

namespace {

// A monitor handle is its place in the source's list plus one.
HMONITOR MonitorHandle(int index) {
  // Index 0 becomes handle 1, which leaves null free to mean no monitor; GetMonitorInfoW takes the
  // one off again.
  return index < 0 ? nullptr : reinterpret_cast<HMONITOR>(static_cast<ULONG_PTR>(index + 1));
}

}  // namespace

BOOL ShowWindow(HWND hWnd, int nCmdShow) {
  QWidget* w = WidgetOf(hWnd);
  if (!w) return FALSE;
  // The result tells whether the window was visible before the call, not whether the call worked,
  // so it is read before anything changes.
  const BOOL wasVisible = w->isVisible();
  switch (nCmdShow) {
    case SW_HIDE: w->hide(); break;
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
    case SW_SHOWMINNOACTIVE: w->showMinimized(); break;
    case SW_SHOWMAXIMIZED: w->showMaximized(); break;
    case SW_RESTORE:
    case SW_SHOWNORMAL: w->showNormal(); break;
    case SW_SHOWNOACTIVATE:
    case SW_SHOWNA:
      // The attribute stays on the widget after this call, which is why the default case sets it
      // back before it shows and activates.
      w->setAttribute(Qt::WA_ShowWithoutActivating, true);
      w->show();
      break;
    // SW_SHOW and the codes not named above show the window and make it active.
    default:
      w->setAttribute(Qt::WA_ShowWithoutActivating, false);
      w->show();
      w->activateWindow();
      break;
  }
  return wasVisible;
}

BOOL IsWindowVisible(HWND hWnd) {
  QWidget* w = WidgetOf(hWnd);
  return w && w->isVisible();
}
BOOL IsIconic(HWND hWnd) {
  QWidget* w = WidgetOf(hWnd);
  return w && w->isMinimized();
}
BOOL IsZoomed(HWND hWnd) {
  QWidget* w = WidgetOf(hWnd);
  return w && w->isMaximized();
}

// Gives the widget's own area without any frame of the window system. Right and bottom are
// exclusive: a 300 x 200 widget at (100, 50) yields 100, 50, 400, 250.
BOOL GetWindowRect(HWND hWnd, LPRECT lpRect) {
  QWidget* w = WidgetOf(hWnd);
  if (!w || !lpRect) return FALSE;
  QPoint p = w->mapToGlobal(QPoint(0, 0));
  *lpRect = RECT{p.x(), p.y(), p.x() + w->width(), p.y() + w->height()};
  return TRUE;
}

BOOL GetClientRect(HWND hWnd, LPRECT lpRect) {
  QWidget* w = WidgetOf(hWnd);
  if (!w || !lpRect) return FALSE;
  *lpRect = RECT{0, 0, w->width(), w->height()};
  return TRUE;
}

// The steps run in a fixed order: place, stacking, hiding, showing, activating. A window shown by
// this call therefore appears already in its new place.
BOOL SetWindowPos(HWND hWnd, HWND hWndInsertAfter, int X, int Y, int cx, int cy, UINT uFlags) {
  QWidget* w = WidgetOf(hWnd);
  if (!w) return FALSE;
  if (!(uFlags & SWP_NOMOVE)) w->move(X, Y);
  if (!(uFlags & SWP_NOSIZE)) w->resize(std::max(cx, 0), std::max(cy, 0));
  // Left out only when neither position nor size was to be changed.
  if ((uFlags & (SWP_NOMOVE | SWP_NOSIZE)) != (SWP_NOMOVE | SWP_NOSIZE)) DuiLib::kit::KeepHiddenGeometry(w);
  if (!(uFlags & SWP_NOZORDER)) {
    CWindowWnd* wnd = CWindowWnd::FromHandle(hWnd);
    // The topmost state is kept by the CWindowWnd; a handle without one is still raised below.
    if (hWndInsertAfter == HWND_TOPMOST && wnd) wnd->SetTopMost(true);
    if (hWndInsertAfter == HWND_NOTOPMOST && wnd) wnd->SetTopMost(false);
    if (hWndInsertAfter == HWND_TOP || hWndInsertAfter == HWND_TOPMOST) w->raise();
    if (hWndInsertAfter == HWND_BOTTOM) w->lower();
  }
  if (uFlags & SWP_HIDEWINDOW) w->hide();
  if (uFlags & SWP_SHOWWINDOW) {
    w->setAttribute(Qt::WA_ShowWithoutActivating, (uFlags & SWP_NOACTIVATE) != 0);
    w->show();
  }
  // Does not depend on SWP_SHOWWINDOW: moving a visible window without SWP_NOACTIVATE also
  // activates it.
  if (!(uFlags & SWP_NOACTIVATE) && w->isVisible() && !(uFlags & SWP_HIDEWINDOW)) w->activateWindow();
  return TRUE;
}

// The repaint argument is ignored, as Qt schedules the repaint of a changed widget itself.
BOOL MoveWindow(HWND hWnd, int X, int Y, int nWidth, int nHeight, BOOL) {
  QWidget* w = WidgetOf(hWnd);
  if (!w) return FALSE;
  w->setGeometry(X, Y, std::max(nWidth, 0), std::max(nHeight, 0));
  DuiLib::kit::KeepHiddenGeometry(w);
  return TRUE;
}

BOOL ScreenToClient(HWND hWnd, LPPOINT lpPoint) {
  QWidget* w = WidgetOf(hWnd);
  if (!w || !lpPoint) return FALSE;
  // Converted in place: for a widget at (100, 50), the screen point (130, 70) becomes (30, 20).
  QPoint p = w->mapFromGlobal(QPoint(lpPoint->x, lpPoint->y));
  *lpPoint = POINT{p.x(), p.y()};
  return TRUE;
}

BOOL ClientToScreen(HWND hWnd, LPPOINT lpPoint) {
  QWidget* w = WidgetOf(hWnd);
  if (!w || !lpPoint) return FALSE;
  QPoint p = w->mapToGlobal(QPoint(lpPoint->x, lpPoint->y));
  *lpPoint = POINT{p.x(), p.y()};
  return TRUE;
}

BOOL BringWindowToTop(HWND hWnd) {
  QWidget* w = WidgetOf(hWnd);
  if (!w) return FALSE;
  w->raise();
  return TRUE;
}

BOOL EnableWindow(HWND hWnd, BOOL bEnable) {
  QWidget* w = WidgetOf(hWnd);
  if (!w) return FALSE;
  // The result is the earlier state, TRUE if the window was disabled, so TRUE does not stand for
  // success.
  const BOOL wasDisabled = !w->isEnabled();
  w->setEnabled(bEnable != FALSE);
  return wasDisabled;
}

BOOL IsWindowEnabled(HWND hWnd) {
  QWidget* w = WidgetOf(hWnd);
  return w && w->isEnabled();
}

HWND GetForegroundWindow() {
  // Qt knows only this application's windows, so the result is null while another program is in
  // front.
  QWidget* active = QApplication::activeWindow();
  return active ? DuiLib::kit::HandleOfWidget(active) : nullptr;
}

BOOL EnumWindows(WNDENUMPROC lpEnumFunc, LPARAM lParam) {
  if (!lpEnumFunc) return FALSE;
  // This process's windows first, in the kit's order, then the others'.
  std::vector<HWND> all = DuiLib::kit::AllWindowHandles();
  // This list may name windows that were already taken from the kit; those are left out so that
  // each is visited once.
  for (HWND h : platform::ListedWindows())
    if (std::find(all.begin(), all.end(), h) == all.end()) all.push_back(h);
  // The walk goes over a copy of the handles, so the callback may open or close windows without
  // disturbing it. It ends early when the callback returns FALSE.
  for (HWND h : all)
    if (!lpEnumFunc(h, lParam)) break;
  return TRUE;
}

namespace {

bool SameNoCase(const std::u16string& a, const std::u16string& b) {
  return QString::fromStdU16String(a).compare(QString::fromStdU16String(b), Qt::CaseInsensitive) == 0;
}

// The window that stands for the desktop's shell while a tray runs: a
// message window, so it has a class and a handle but no face.
HWND ShellWindow() {
  // Created on the first call and kept, so that later calls give the same handle.
  static HWND shell = [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &DefWindowProcW;
    wc.lpszClassName = u"Progman";
    RegisterClassExW(&wc);
    return CreateWindowExW(0, u"Progman", u"Program Manager", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr,
                           nullptr);
  }();
  return shell;
}

}  // namespace

// A null argument matches anything. Class names are compared without regard to case, titles
// exactly, and the first match in the kit's order wins. The shell's class is answered before the
// search and only while a tray is available.
HWND FindWindowW(LPCWSTR lpClassName, LPCWSTR lpWindowName) {
  const std::u16string cls = lpClassName ? lpClassName : u"";
  if (lpClassName && SameNoCase(cls, u"Progman") && (!lpWindowName || std::u16string(lpWindowName) == u"Program Manager"))
    return DuiLib::kit::TrayAvailable() ? ShellWindow() : nullptr;
  for (HWND h : DuiLib::kit::AllWindowHandles()) {
    WCHAR name[256];
    if (lpClassName && (!GetClassNameW(h, name, 256) || !SameNoCase(name, cls))) continue;
    QWidget* w = WidgetOf(h);
    // A handle without a widget has no title to compare, so it can match by class alone.
    if (lpWindowName && (!w || w->windowTitle() != QString::fromUtf16(lpWindowName))) continue;
    return h;
  }
  return nullptr;
}

HWND FindWindowA(LPCSTR lpClassName, LPCSTR lpWindowName) {
  const std::u16string cls = lpClassName ? platform::AnsiToWide(lpClassName) : std::u16string();
  const std::u16string title = lpWindowName ? platform::AnsiToWide(lpWindowName) : std::u16string();
  // Null has to stay null here: it means any class or title, while an empty title would match only
  // windows without one.
  return FindWindowW(lpClassName ? cls.c_str() : nullptr, lpWindowName ? title.c_str() : nullptr);
}

BOOL SetLayeredWindowAttributes(HWND hWnd, COLORREF crKey, BYTE bAlpha, DWORD dwFlags) {
  auto* w = dynamic_cast<DuiLib::kit::WindowWidget*>(WidgetOf(hWnd));
  if (!w) return FALSE;
  // Each call sets both properties anew: without LWA_ALPHA the window becomes opaque again, and
  // without LWA_COLORKEY its colour key is removed.
  DuiLib::kit::SetWindowOpacity(hWnd, (dwFlags & LWA_ALPHA) ? bAlpha : 255);
  // A COLORREF keeps red in its lowest byte, so 0x00FF8000 is red 0x00, green 0x80 and blue 0xFF.
  if (dwFlags & LWA_COLORKEY)
    w->SetColorKey(qRgb(crKey & 0xFF, (crKey >> 8) & 0xFF, (crKey >> 16) & 0xFF));
  else
    w->SetColorKey(std::nullopt);
  return TRUE;
}

BOOL TrackMouseEvent(LPTRACKMOUSEEVENT lpEventTrack) { return lpEventTrack ? TRUE : FALSE; }

BOOL GetCursorPos(LPPOINT lpPoint) {
  if (!lpPoint) return FALSE;
  *lpPoint = DuiLib::kit::CursorPos();
  return TRUE;
}

int GetSystemMetrics(int nIndex) {
  const std::vector<DuiLib::ScreenMonitor> monitors = DuiLib::CurrentScreenSource().Monitors();
  const int p = DuiLib::kit::PrimaryMonitor(monitors);
  // Without a primary monitor a default-constructed one stands in, so the size queries still have
  // something to read.
  const DuiLib::ScreenMonitor primary = p >= 0 ? monitors[static_cast<size_t>(p)] : DuiLib::ScreenMonitor{};
  switch (nIndex) {
    case SM_CXSCREEN: return primary.rcMonitor.right - primary.rcMonitor.left;
    case SM_CYSCREEN: return primary.rcMonitor.bottom - primary.rcMonitor.top;
    // The full-screen sizes are those of the work area: a monitor 1080 high whose work area is
    // 1040 high gives 1080 for SM_CYSCREEN and 1040 here.
    case SM_CXFULLSCREEN: return primary.rcWork.right - primary.rcWork.left;
    case SM_CYFULLSCREEN: return primary.rcWork.bottom - primary.rcWork.top;
    // Kit windows draw their own frames; these are the classic thin sizes
    // callers add when they place a window against another's caption.
    case SM_CXBORDER:
    case SM_CYBORDER: return 1;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME: return 3;
    case SM_CXICON:
    case SM_CYICON: return 32;
    case SM_CXSMICON:
    case SM_CYSMICON: return 16;
    case SM_CMONITORS: return static_cast<int>(monitors.size());
    default: return 0;
  }
}

HMONITOR MonitorFromWindow(HWND hWnd, DWORD dwFlags) {
  const std::vector<DuiLib::ScreenMonitor> monitors = DuiLib::CurrentScreenSource().Monitors();
  RECT rc;
  // A handle without a window falls back to the primary monitor, unless the caller asked for null
  // in that case.
  if (!GetWindowRect(hWnd, &rc))
    return MonitorHandle(dwFlags == MONITOR_DEFAULTTONULL ? -1 : DuiLib::kit::PrimaryMonitor(monitors));
  return MonitorHandle(DuiLib::kit::MonitorOfRect(monitors, rc, dwFlags));
}

HMONITOR MonitorFromPoint(POINT pt, DWORD dwFlags) {
  return MonitorHandle(DuiLib::kit::MonitorAt(DuiLib::CurrentScreenSource().Monitors(), pt, dwFlags));
}

BOOL GetMonitorInfoW(HMONITOR hMonitor, LPMONITORINFO lpmi) {
  const std::vector<DuiLib::ScreenMonitor> monitors = DuiLib::CurrentScreenSource().Monitors();
  const auto i = reinterpret_cast<ULONG_PTR>(hMonitor);
  // With two monitors the handles 1 and 2 are valid. A handle kept from a time with more monitors
  // is refused once it lies past the end.
  if (!lpmi || i == 0 || i > monitors.size()) return FALSE;
  const DuiLib::ScreenMonitor& m = monitors[i - 1];
  lpmi->rcMonitor = m.rcMonitor;
  lpmi->rcWork = m.rcWork;
  lpmi->dwFlags = m.primary ? MONITORINFOF_PRIMARY : 0;
  return TRUE;
}

BOOL SystemParametersInfoW(UINT uiAction, UINT, PVOID pvParam, UINT) {
  // Only the work area is answered, and pvParam must then point to a RECT. It is that of the
  // primary monitor, and the call fails when there is none.
  if (uiAction != SPI_GETWORKAREA || !pvParam) return FALSE;
  const std::vector<DuiLib::ScreenMonitor> monitors = DuiLib::CurrentScreenSource().Monitors();
  const int p = DuiLib::kit::PrimaryMonitor(monitors);
  if (p < 0) return FALSE;
  *static_cast<RECT*>(pvParam) = monitors[static_cast<size_t>(p)].rcWork;
  return TRUE;
}
