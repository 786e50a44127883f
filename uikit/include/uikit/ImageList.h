#pragma once
// Image lists as the suite uses them for drag images: a list of same-sized
// pictures, one of which follows the cursor during a drag (a tab dragged as
// its picture). The picture shows in a small window of its own that takes
// no input, half see-through, with the hot spot under the given point.
// User-interface thread.

#include "uikit/WinGdi.h"

#define ILC_MASK 0x00000001
#define ILC_COLOR32 0x00000020

struct IMAGELIST_;
using HIMAGELIST = IMAGELIST_*;

// cx, cy: the pictures' size. Null for a size that is not positive.
HIMAGELIST ImageList_Create(int cx, int cy, UINT flags, int cInitial, int cGrow);
BOOL ImageList_Destroy(HIMAGELIST himl);
int ImageList_GetImageCount(HIMAGELIST himl);
// Adds the bitmap's pictures (its width cut in cx-wide pieces); returns the
// index of the first, -1 on failure. The bitmap stays the caller's.
int ImageList_Add(HIMAGELIST himl, HBITMAP hbmImage, HBITMAP hbmMask);
// As ImageList_Add; pixels of the mask colour become transparent.
int ImageList_AddMasked(HIMAGELIST himl, HBITMAP hbmImage, COLORREF crMask);

// One drag at a time: BeginDrag picks the picture and the hot spot (from the
// picture's top-left corner), DragEnter shows it at a point (screen
// coordinates when hwndLock is null, else the window's), DragMove moves it,
// DragLeave hides it and EndDrag ends the drag.
BOOL ImageList_BeginDrag(HIMAGELIST himlTrack, int iTrack, int dxHotspot, int dyHotspot);
BOOL ImageList_DragEnter(HWND hwndLock, int x, int y);
BOOL ImageList_DragMove(int x, int y);
BOOL ImageList_DragLeave(HWND hwndLock);
void ImageList_EndDrag();
