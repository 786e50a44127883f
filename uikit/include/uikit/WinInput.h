#pragma once
// The keyboard, focus, activation, mouse capture and caret calls of the kit's
// windows, with Windows' meaning. The key state is the kit's own: what its
// windows saw of keys and mouse buttons (a lock key's toggle starts off and
// follows the presses they see). User-interface thread only.

#include "platform/Window.h"
#include "uikit/WinUserCodes.h"

// High bit (negative) while the key is down; low bit set while Caps, Num or
// Scroll Lock is on (and toggles on every press for other keys, as on Windows).
SHORT GetKeyState(int nVirtKey);
// 0x8000 while the key is down.
SHORT GetAsyncKeyState(int vKey);

// The kit window that has the keyboard focus, or null.
HWND GetFocus();
// Gives the focus to a kit window (activating it); returns the window that had
// it. WM_KILLFOCUS (wParam: the new window) reaches the old one, then
// WM_SETFOCUS (wParam: the old window) the new one. Null takes the focus away.
HWND SetFocus(HWND hWnd);
// The active top-level kit window, or null.
HWND GetActiveWindow();
// Activates a kit window; returns the window that was active. WM_ACTIVATE
// (WA_INACTIVE / WA_ACTIVE, lParam the other window) reaches both.
HWND SetActiveWindow(HWND hWnd);

// Mouse capture of a kit window: the window sees the mouse outside itself too.
// The window losing it gets WM_CAPTURECHANGED with lParam the new holder.
HWND SetCapture(HWND hWnd);
BOOL ReleaseCapture();
HWND GetCapture();

// The system caret: one per thread, owned by one window. Its position (client
// coordinates) is where input-method candidates open for that window.
BOOL CreateCaret(HWND hWnd, HBITMAP hBitmap, int nWidth, int nHeight);
BOOL DestroyCaret();
BOOL SetCaretPos(int X, int Y);
BOOL GetCaretPos(LPPOINT lpPoint);
BOOL ShowCaret(HWND hWnd);
BOOL HideCaret(HWND hWnd);
