#pragma once
// Pixel copies between the kit's bitmaps for the picture windows. Not
// exported. User-interface thread.

#include "platform/WinTypes.h"

namespace panelora {

// Copies the w by h area of `from` at (x, y), alpha included, to the
// top-left corner of `to`. Neither bitmap may be selected elsewhere.
void CopyBitmapArea(HBITMAP from, int x, int y, int w, int h, HBITMAP to);

}  // namespace panelora
