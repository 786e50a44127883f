#pragma once
// The Windows calls on visible windows, screens and the cursor that the
// suite makes, for the kit's windows (a handle that is not a kit window of
// this process gets FALSE or an empty result). User-interface thread only.

#include "platform/Window.h"
#include "uikit/WinUserCodes.h"

#define SWP_NOSIZE 0x0001
#define SWP_NOMOVE 0x0002
#define SWP_NOZORDER 0x0004
#define SWP_NOREDRAW 0x0008
#define SWP_NOACTIVATE 0x0010
#define SWP_FRAMECHANGED 0x0020
#define SWP_SHOWWINDOW 0x0040
#define SWP_HIDEWINDOW 0x0080

#define SM_CXSCREEN 0
#define SM_CYSCREEN 1
#define SM_CXBORDER 5
#define SM_CYBORDER 6
#define SM_CXDLGFRAME 7
#define SM_CYDLGFRAME 8
#define SM_CXICON 11
#define SM_CYICON 12
#define SM_CXFULLSCREEN 16
#define SM_CYFULLSCREEN 17
#define SM_CXSMICON 49
#define SM_CYSMICON 50
#define SM_CMONITORS 80

#define SPI_GETWORKAREA 0x0030

#define MONITOR_DEFAULTTONULL 0
#define MONITOR_DEFAULTTOPRIMARY 1
#define MONITOR_DEFAULTTONEAREST 2
#define MONITORINFOF_PRIMARY 1

#define LWA_COLORKEY 0x1
#define LWA_ALPHA 0x2

struct MONITORINFO {
  DWORD cbSize;
  RECT rcMonitor;
  RECT rcWork;
  DWORD dwFlags;
};
using LPMONITORINFO = MONITORINFO*;

struct TRACKMOUSEEVENT {
  DWORD cbSize;
  DWORD dwFlags;
  HWND hwndTrack;
  DWORD dwHoverTime;
};
using LPTRACKMOUSEEVENT = TRACKMOUSEEVENT*;

using WNDENUMPROC = BOOL (*)(HWND, LPARAM);
using COLORREF = DWORD;

BOOL ShowWindow(HWND hWnd, int nCmdShow);
BOOL IsWindowVisible(HWND hWnd);
BOOL IsIconic(HWND hWnd);
BOOL IsZoomed(HWND hWnd);
BOOL GetWindowRect(HWND hWnd, LPRECT lpRect);
BOOL GetClientRect(HWND hWnd, LPRECT lpRect);
BOOL SetWindowPos(HWND hWnd, HWND hWndInsertAfter, int X, int Y, int cx, int cy, UINT uFlags);
BOOL MoveWindow(HWND hWnd, int X, int Y, int nWidth, int nHeight, BOOL bRepaint);
BOOL ScreenToClient(HWND hWnd, LPPOINT lpPoint);
BOOL ClientToScreen(HWND hWnd, LPPOINT lpPoint);
BOOL BringWindowToTop(HWND hWnd);
BOOL EnableWindow(HWND hWnd, BOOL bEnable);
BOOL IsWindowEnabled(HWND hWnd);
// The kit window that is active, or null.
HWND GetForegroundWindow();
// Every top-level kit window of the user's processes (this one's first),
// until the callback returns FALSE; GetWindowThreadProcessId tells whose.
BOOL EnumWindows(WNDENUMPROC lpEnumFunc, LPARAM lParam);
// The first kit window of this process with the class (no case) and title
// given (null matches any). Class "Progman" titled "Program Manager" (or
// untitled) answers a window exactly while a notification area runs: the
// desktop is up and tray icons can be added. FindWindowA takes GBK names.
HWND FindWindowW(LPCWSTR lpClassName, LPCWSTR lpWindowName);
HWND FindWindowA(LPCSTR lpClassName, LPCSTR lpWindowName);
// The window text (the title FindWindowW matches); false for a handle of no kit window.
BOOL SetWindowTextW(HWND hWnd, LPCWSTR lpString);
// LWA_ALPHA: the window's opacity; LWA_COLORKEY: pixels of crKey are left
// out of the window, to sight and to the mouse. A flag left out turns its
// effect off.
BOOL SetLayeredWindowAttributes(HWND hWnd, COLORREF crKey, BYTE bAlpha, DWORD dwFlags);
// The kit reports WM_MOUSELEAVE whenever the mouse leaves a window.
BOOL TrackMouseEvent(LPTRACKMOUSEEVENT lpEventTrack);

// Screens and the cursor come from the kit's screen source (ScreenSource.h).
// While a drop is delivered the cursor is at the drop point.
BOOL GetCursorPos(LPPOINT lpPoint);
int GetSystemMetrics(int nIndex);
// The monitor the window overlaps most; the flags decide for a window on none.
HMONITOR MonitorFromWindow(HWND hWnd, DWORD dwFlags);
HMONITOR MonitorFromPoint(POINT pt, DWORD dwFlags);
BOOL GetMonitorInfoW(HMONITOR hMonitor, LPMONITORINFO lpmi);
// SPI_GETWORKAREA only: the primary monitor's work area into *(RECT*)pvParam.
BOOL SystemParametersInfoW(UINT uiAction, UINT uiParam, PVOID pvParam, UINT fWinIni);
