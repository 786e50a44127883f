/*
 * Supplies the default handling of frame and system messages for a kit window. DefaultFrameMessage
 * picks the message and reports through its return value whether it was dealt with, leaving the
 * result in lRes. Caption and edge presses and the system commands end in calls on the window's Qt
 * widget or its QWindow, so the platform runs the move or resize itself. Icons are kept per handle
 * in one shared map, filled by WM_SETICON and emptied by WM_NCDESTROY.
 */
#include "WindowFrame.h"

#include <QIcon>
#include <QPixmap>
#include <QWidget>
#include <QWindow>
#include <map>

#include "HandleBridge.h"
#include "IconImage.h"
#include "WindowHost.h"
#include "uikit/WinCursor.h"
#include "uikit/WinInput.h"
#include "uikit/WinUser.h"

namespace DuiLib {
namespace kit {
namespace {

// WM_SIZING edge codes (the low four bits of SC_SIZE).
Qt::Edges EdgesOfSizeCode(WPARAM code) {
  switch (code) {
    case 1: return Qt::LeftEdge;
    case 2: return Qt::RightEdge;
    case 3: return Qt::TopEdge;
    case 4: return Qt::TopEdge | Qt::LeftEdge;
    case 5: return Qt::TopEdge | Qt::RightEdge;
    case 6: return Qt::BottomEdge;
    case 7: return Qt::BottomEdge | Qt::LeftEdge;
    case 8: return Qt::BottomEdge | Qt::RightEdge;
    // No edges: callers test the result and start no resize.
    default: return {};
  }
}

Qt::Edges EdgesOfHit(LRESULT hit) {
  switch (hit) {
    case HTLEFT: return Qt::LeftEdge;
    case HTRIGHT: return Qt::RightEdge;
    case HTTOP: return Qt::TopEdge;
    case HTTOPLEFT: return Qt::TopEdge | Qt::LeftEdge;
    case HTTOPRIGHT: return Qt::TopEdge | Qt::RightEdge;
    case HTBOTTOM: return Qt::BottomEdge;
    case HTBOTTOMLEFT: return Qt::BottomEdge | Qt::LeftEdge;
    case HTBOTTOMRIGHT: return Qt::BottomEdge | Qt::RightEdge;
    default: return {};
  }
}

std::map<HWND, std::pair<HICON, HICON>>& Icons() {
  static std::map<HWND, std::pair<HICON, HICON>> icons;  // small, big; UI thread only
  return icons;
}

bool SystemMove(QWidget* w) {
  QWindow* win = w ? w->windowHandle() : nullptr;
  return win && win->startSystemMove();
}

LRESULT SysCommand(HWND hWnd, DWORD style, WPARAM wParam) {
  QWidget* w = WidgetOf(hWnd);
  // The low four bits carry the edge code, so they are masked off to find the command: 0xF002
  // gives 0xF000 (SC_SIZE) with code 2, the right edge.
  switch (wParam & 0xFFF0) {
    case SC_CLOSE: SendToHandle(hWnd, WM_CLOSE, 0, 0); break;
    case SC_MINIMIZE: if (w) w->showMinimized(); break;
    case SC_MAXIMIZE: if (w) w->showMaximized(); break;
    case SC_RESTORE: if (w) w->showNormal(); break;
    case SC_MOVE: SystemMove(w); break;
    case SC_SIZE:
      // The native window may not exist yet, and a window without WS_THICKFRAME must not be
      // resized by its user.
      if (QWindow* win = w ? w->windowHandle() : nullptr; win && (style & WS_THICKFRAME))
        if (Qt::Edges e = EdgesOfSizeCode(wParam & 0xF)) win->startSystemResize(e);
      break;
    default: break;
  }
  return 0;
}

LRESULT SetIcon(HWND hWnd, WPARAM which, HICON icon) {
  auto& slot = Icons()[hWnd];
  // Any value other than ICON_BIG lands in the small slot. The previous handle goes back to the
  // sender and is not freed here.
  HICON& held = which == ICON_BIG ? slot.second : slot.first;
  const HICON old = held;
  held = icon;
  // The big icon stands for the window; the small one when there is no big one.
  if (QWidget* w = WidgetOf(hWnd)) {
    const QImage image = ImageOfIcon(slot.second ? slot.second : slot.first);
    w->setWindowIcon(image.isNull() ? QIcon() : QIcon(QPixmap::fromImage(image)));
  }
  return reinterpret_cast<LRESULT>(old);
}

}  // namespace

bool DefaultFrameMessage(HWND hWnd, DWORD style, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lRes) {
  lRes = 0;
  switch (uMsg) {
    case WM_NCHITTEST:
      lRes = HTCLIENT;
      return true;
    // The low word of lParam is the hit code; the cast to short keeps negative codes negative.
    case WM_SETCURSOR:
      ::SetCursor(DefaultCursorFor(static_cast<short>(LOWORD(lParam)), style & WS_THICKFRAME));
      lRes = TRUE;
      return true;
    case WM_NCLBUTTONDOWN: {
      QWidget* w = WidgetOf(hWnd);
      if (wParam == HTCAPTION) SystemMove(w);
      else if (Qt::Edges e = EdgesOfHit(static_cast<LRESULT>(wParam)); e && (style & WS_THICKFRAME) && w && w->windowHandle())
        w->windowHandle()->startSystemResize(e);
      return true;
    }
    case WM_NCLBUTTONDBLCLK:
      // Sent as a message instead of calling SysCommand, so the window's own WM_SYSCOMMAND
      // handling runs first.
      if (wParam == HTCAPTION && (style & WS_MAXIMIZEBOX))
        SendToHandle(hWnd, WM_SYSCOMMAND, IsZoomed(hWnd) ? SC_RESTORE : SC_MAXIMIZE, lParam);
      return true;
    case WM_SYSCOMMAND:
      lRes = SysCommand(hWnd, style, wParam);
      return true;
    case WM_SETICON:
      lRes = SetIcon(hWnd, wParam, reinterpret_cast<HICON>(lParam));
      return true;
    case WM_GETICON: {
      auto it = Icons().find(hWnd);
      if (it != Icons().end()) lRes = reinterpret_cast<LRESULT>(wParam == ICON_BIG ? it->second.second : it->second.first);
      return true;
    }
    case WM_NCDESTROY:
      // Without this a later window given the same handle value would start with these icons.
      // Returning false lets the message go on.
      Icons().erase(hWnd);
      return false;
    default:
      return false;
  }
}

}  // namespace kit
}  // namespace DuiLib
