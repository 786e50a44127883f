#pragma once
// Window classes and windows without a screen face: every window here is a
// message window (HWND_MESSAGE parent or not). The window kit gives some of
// them a Qt face on top. A window belongs to the thread that created it; its
// procedure runs only on that thread.
//
// HWND values are 31-bit numbers unique among the live windows of all the
// user's processes, so they can be stored in shared memory and passed on
// command lines. PostMessageW, SendMessageW, IsWindow, GetWindowThreadProcessId
// and SetForegroundWindow also work on windows of other processes of the user
// (only the numbers wParam and lParam cross, never what they point to); a
// window of a process that ended is no longer a window.

#include "platform/Message.h"

#define HWND_MESSAGE ((HWND)(LONG_PTR)-3)
#define HWND_BROADCAST ((HWND)(LONG_PTR)0xFFFF)
#define HWND_TOP ((HWND)(LONG_PTR)0)
#define HWND_BOTTOM ((HWND)(LONG_PTR)1)
#define HWND_TOPMOST ((HWND)(LONG_PTR)-1)
#define HWND_NOTOPMOST ((HWND)(LONG_PTR)-2)

#define CS_VREDRAW 0x0001
#define CS_HREDRAW 0x0002
#define CS_DBLCLKS 0x0008
#define CS_OWNDC 0x0020
#define CS_NOCLOSE 0x0200
#define CS_DROPSHADOW 0x00020000

#define WS_OVERLAPPED 0x00000000L
#define WS_POPUP 0x80000000L
#define WS_CHILD 0x40000000L
#define WS_MINIMIZE 0x20000000L
#define WS_VISIBLE 0x10000000L
#define WS_DISABLED 0x08000000L
#define WS_CLIPSIBLINGS 0x04000000L
#define WS_CLIPCHILDREN 0x02000000L
#define WS_MAXIMIZE 0x01000000L
#define WS_CAPTION 0x00C00000L
#define WS_BORDER 0x00800000L
#define WS_DLGFRAME 0x00400000L
#define WS_VSCROLL 0x00200000L
#define WS_HSCROLL 0x00100000L
#define WS_SYSMENU 0x00080000L
#define WS_THICKFRAME 0x00040000L
#define WS_MINIMIZEBOX 0x00020000L
#define WS_MAXIMIZEBOX 0x00010000L
#define WS_OVERLAPPEDWINDOW \
  (WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX)
#define WS_EX_DLGMODALFRAME 0x00000001L
#define WS_EX_TOPMOST 0x00000008L
#define WS_EX_ACCEPTFILES 0x00000010L
#define WS_EX_TRANSPARENT 0x00000020L
#define WS_EX_TOOLWINDOW 0x00000080L
#define WS_EX_WINDOWEDGE 0x00000100L
#define WS_EX_CLIENTEDGE 0x00000200L
#define WS_EX_CONTROLPARENT 0x00010000L
#define WS_EX_STATICEDGE 0x00020000L
#define WS_EX_APPWINDOW 0x00040000L
#define WS_EX_LAYERED 0x00080000L
#define WS_EX_NOACTIVATE 0x08000000L

#define CW_USEDEFAULT ((int)0x80000000)

// Window long indices.
#define GWLP_WNDPROC (-4)
#define GWLP_HINSTANCE (-6)
#define GWLP_HWNDPARENT (-8)
#define GWLP_ID (-12)
#define GWL_ID GWLP_ID
#define GWL_STYLE (-16)
#define GWL_EXSTYLE (-20)
#define GWLP_USERDATA (-21)
#define GWL_WNDPROC GWLP_WNDPROC
#define GWL_USERDATA GWLP_USERDATA

struct WNDCLASSEXW {
  UINT cbSize;
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;  // bytes of per-window storage reachable by Get/SetWindowLongPtrW(index >= 0)
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCWSTR lpszMenuName;
  LPCWSTR lpszClassName;
  HICON hIconSm;
};
using LPWNDCLASSEXW = WNDCLASSEXW*;

struct CREATESTRUCTW {
  LPVOID lpCreateParams;
  HINSTANCE hInstance;
  HMENU hMenu;
  HWND hwndParent;
  int cy;
  int cx;
  int y;
  int x;
  LONG style;
  LPCWSTR lpszName;
  LPCWSTR lpszClass;
  DWORD dwExStyle;
};
using LPCREATESTRUCTW = CREATESTRUCTW*;

#define MAKEINTATOM(i) ((LPCWSTR)(ULONG_PTR)((WORD)(i)))

// Classes are per process and named without case. Registering a name twice
// fails with ERROR_CLASS_ALREADY_EXISTS; unregistering a class that still has
// windows fails with ERROR_CLASS_HAS_WINDOWS.
ATOM RegisterClassExW(const WNDCLASSEXW* lpwcx);
BOOL UnregisterClassW(LPCWSTR lpClassName, HINSTANCE hInstance);

// Sends WM_NCCREATE then WM_CREATE with a CREATESTRUCTW (lpCreateParams =
// lpParam). WM_NCCREATE returning FALSE or WM_CREATE returning -1 destroys the
// window and returns NULL.
HWND CreateWindowExW(DWORD dwExStyle, LPCWSTR lpClassName, LPCWSTR lpWindowName, DWORD dwStyle, int X, int Y,
                     int nWidth, int nHeight, HWND hWndParent, HMENU hMenu, HINSTANCE hInstance, LPVOID lpParam);
// Owner thread only (else FALSE with ERROR_ACCESS_DENIED, logged with the
// function name). Sends WM_DESTROY then WM_NCDESTROY, kills the window's
// timers and drops its posted messages.
BOOL DestroyWindow(HWND hWnd);
BOOL IsWindow(HWND hWnd);
// Asks the window's owner to bring it to the front: the window kit installs
// the hook that does it (called on an arbitrary thread of the owner process).
BOOL SetForegroundWindow(HWND hWnd);
namespace platform {
void SetForegroundWindowHook(void (*hook)(HWND));
// A window toolkit marks its top-level windows (of this process) so that
// EnumWindows can list them across the user's processes.
void SetWindowListed(HWND hWnd, bool listed);
// The marked windows of every live process of the user, this one's included.
std::vector<HWND> ListedWindows();
}

// Window-message filters do not exist here: every message may cross between
// the user's processes. Both calls succeed (the Ex form needs a window).
#define MSGFLT_ADD 1
#define MSGFLT_REMOVE 2
#define MSGFLT_ALLOW 1
#define MSGFLT_DISALLOW 2
#define MSGFLT_RESET 0
struct CHANGEFILTERSTRUCT {
  DWORD cbSize;
  DWORD ExtStatus;
};
using PCHANGEFILTERSTRUCT = CHANGEFILTERSTRUCT*;
BOOL ChangeWindowMessageFilter(UINT message, DWORD dwFlag);
BOOL ChangeWindowMessageFilterEx(HWND hwnd, UINT message, DWORD action, PCHANGEFILTERSTRUCT pChangeFilterStruct);

// WM_STYLECHANGED lParam.
struct STYLESTRUCT {
  DWORD styleOld;
  DWORD styleNew;
};
using LPSTYLESTRUCT = STYLESTRUCT*;

// A changed GWL_STYLE or GWL_EXSTYLE is announced to the window (owner thread
// only) with WM_STYLECHANGED: wParam the index, lParam a STYLESTRUCT.
LONG_PTR SetWindowLongPtrW(HWND hWnd, int nIndex, LONG_PTR dwNewLong);
LONG_PTR GetWindowLongPtrW(HWND hWnd, int nIndex);
LONG SetWindowLongW(HWND hWnd, int nIndex, LONG dwNewLong);
LONG GetWindowLongW(HWND hWnd, int nIndex);

LRESULT DefWindowProcW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
LRESULT CallWindowProcW(WNDPROC lpPrevWndFunc, HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);

// Thread id of the window's owner; its process id into *lpdwProcessId when not null. 0 when not a window.
DWORD GetWindowThreadProcessId(HWND hWnd, LPDWORD lpdwProcessId);
HWND GetParent(HWND hWnd);

// Relations of this process's windows. The owner is the hWndParent a
// window without WS_CHILD was created with; the parent, the one a WS_CHILD
// window was created with. Null (no error) when there is none; a handle that
// is not a window of this process gives null with ERROR_INVALID_WINDOW_HANDLE.
#define GW_OWNER 4
#define GA_PARENT 1
#define GA_ROOT 2
#define GA_ROOTOWNER 3
HWND GetWindow(HWND hWnd, UINT uCmd);  // GW_OWNER only: other commands give null
// GA_PARENT: the parent (null for a top-level window: there is no desktop
// window here); GA_ROOT: the top-level window up the parent chain;
// GA_ROOTOWNER: GA_ROOT, then up the owner chain.
HWND GetAncestor(HWND hwnd, UINT gaFlags);
// Copies the class name (cut to nMaxCount - 1 units, always terminated);
// returns the units copied, 0 with an error for a handle that is not a window
// of this process or a buffer that cannot hold a character.
int GetClassNameW(HWND hWnd, LPWSTR lpClassName, int nMaxCount);
