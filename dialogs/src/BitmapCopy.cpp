/*
 * Copies through two temporary memory device contexts; the earlier objects are selected back
 * before DeleteDC, which leaves both bitmaps free to be selected again.
 */
#include "BitmapCopy.h"

#include "uikit/WinGdi.h"

namespace panelora {

void CopyBitmapArea(HBITMAP from, int x, int y, int w, int h, HBITMAP to) {
  HDC source = CreateCompatibleDC(nullptr), target = CreateCompatibleDC(nullptr);
  HGDIOBJ oldSource = SelectObject(source, from), oldTarget = SelectObject(target, to);
  BitBlt(target, 0, 0, w, h, source, x, y, SRCCOPY);
  SelectObject(source, oldSource);
  SelectObject(target, oldTarget);
  DeleteDC(source);
  DeleteDC(target);
}

}  // namespace panelora
