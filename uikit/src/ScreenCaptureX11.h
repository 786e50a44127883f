#pragma once
// Top-level windows of an X display, for the screen capture's window list.
// Kept apart from the Qt code: Xlib's macros (None, Bool, Status) clash with
// Qt's names. User-interface thread.

#include <vector>

#include "uikit/ScreenCapture.h"

namespace DuiLib::x11 {

// Opens the display (null: $DISPLAY) for the call and lists its top-level
// windows, topmost first: those of the window manager's stacking list when
// it keeps one, else the root's children. Rectangles are in root
// coordinates and include the border and the manager's frame. False when
// the display cannot be opened.
bool ListTopLevelWindows(const char* display, std::vector<TopLevelWindowInfo>& out);

}  // namespace DuiLib::x11
