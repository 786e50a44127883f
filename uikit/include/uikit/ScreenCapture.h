#pragma once
// What the screen capture window reads: the monitor under the cursor, a
// copy of part of the screen, and the rectangles of the visible top-level
// windows (topmost first) to snap the selection to, all through the kit's
// screen source (ScreenSource.h). User-interface thread.

#include <vector>

#include "uikit/ScreenSource.h"

namespace DuiLib {

// The monitor under the cursor.
RECT GetCurrScreenRect();
// A new bitmap (free with CRenderEngine::DeleteBitmap) of the rectangle
// clipped to the monitor under the cursor; null when that leaves nothing.
HBITMAP CopyScreenToBitmap(const RECT& rc);
// Visible top-level windows, topmost first.
std::vector<TopLevelWindowInfo> EnumTopLevelWindows();

}  // namespace DuiLib
