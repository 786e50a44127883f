#pragma once
// Top-level windows and pixels of an X display, for the screen capture.
// Kept apart from the Qt code: Xlib's macros (None, Bool, Status) clash with
// Qt's names. User-interface thread.

#include <vector>

#include "uikit/ScreenSource.h"

namespace DuiLib::x11 {

// Opens the display (null: $DISPLAY) for the call and lists its top-level
// windows, topmost first: those of the window manager's stacking list when
// it keeps one, else the root's children. Rectangles are in root
// coordinates and include the border and the manager's frame. False when
// the display cannot be opened.
bool ListTopLevelWindows(const char* display, std::vector<TopLevelWindowInfo>& out);
// ARGB pixels of a rectangle of the root window, rows top down; false when
// the display cannot be opened or the rectangle is not all on the screen.
bool GrabRect(const char* display, const RECT& rc, std::vector<DWORD>& out);

}  // namespace DuiLib::x11
