#pragma once
// Window and desktop helpers of the maker's utility library. PlayWaveSound
// may be called from any thread; the window helpers work on the kit's windows
// of this process, on the user-interface thread.

#include <string>

#include "platform/Window.h"

namespace WindowUtils {

// Starts the wave file playing in the background, replacing an alert that still plays; silent when the
// file cannot be played (there is no fallback sound). An empty path plays nothing and stops nothing.
// False when nothing started.
bool PlayWaveSound(const std::u16string& path);

// Restores a minimised window, shows it, raises it and makes it active. The
// flag is kept for callers; it changes nothing here. False for no window.
bool SetForegroundWindowEx(HWND window, bool flag);
// This process's active window, or null; there is no way here to learn
// another program's, so the flag changes nothing.
HWND GetForegroundWindow(bool ownProcessOnly);
// The window's screen rectangle; empty for no window.
RECT GetWindowRect(HWND window);
// The work area of the monitor that holds most of the window (the primary
// one for no window).
RECT GetMonitorRect(HWND window);
// The owner's screen rectangle; the window's monitor work area when it has no owner.
RECT GetOwnerRect(HWND window);
// Where a popup of the window's size goes beside the notification area: above
// the tray icon (centred on it, kept inside the work area) when its place is
// known, else in the bottom-right corner of the primary work area.
RECT GetWindowTrayRect(HWND window);
// style := (style & ~remove) | add; with flags, the frame is then refreshed
// with SetWindowPos (no move, size, z-order or activation, plus flags).
bool ModifyWndStyle(HWND window, DWORD remove, DWORD add, UINT flags);
// Switches the input method off for the window (its edits take plain keys).
void DisableIME(HWND window);

}  // namespace WindowUtils
