#pragma once
// Cursors and icons of the kit's windows. Cursor shapes (IDC_*) and icons
// loaded by number are shared: DestroyCursor/DestroyIcon leave them alone.
// Icon numbers are the program's own: it names the picture file of each at
// start (SetIconResourceFile), as a Windows program's resources would hold
// them. User-interface thread only.

#include "platform/Window.h"
#include "uikit/WinUserCodes.h"

#define IMAGE_BITMAP 0
#define IMAGE_ICON 1
#define IMAGE_CURSOR 2
#define LR_DEFAULTCOLOR 0x00000000
#define LR_LOADFROMFILE 0x00000010
#define LR_DEFAULTSIZE 0x00000040
#define LR_SHARED 0x00008000
#define ICON_SMALL 0
#define ICON_BIG 1
#define IDI_APPLICATION MAKEINTRESOURCEW(32512)

// A stock shape (hInstance null, IDC_*), else a cursor file registered under
// that number. Null when unknown.
HCURSOR LoadCursorW(HINSTANCE hInstance, LPCWSTR lpCursorName);
// A .cur or .ani file (an animated cursor shows its first frame), or any
// picture Qt reads (hot spot at the centre). Null when it cannot be read.
HCURSOR LoadCursorFromFileW(LPCWSTR lpFileName);
// Sets the shape over the kit window the mouse is in; returns the previous one.
HCURSOR SetCursor(HCURSOR hCursor);
HCURSOR GetCursor();
BOOL DestroyCursor(HCURSOR hCursor);

// An icon by its number (MAKEINTRESOURCEW) from the program's table; null
// when the number has no readable file.
HICON LoadIconW(HINSTANCE hInstance, LPCWSTR lpIconName);
// IMAGE_ICON or IMAGE_CURSOR, by number or (LR_LOADFROMFILE) from a file;
// cx/cy scale an icon read from a file (0: its own size). IMAGE_BITMAP is
// not loaded here.
HANDLE LoadImageW(HINSTANCE hInst, LPCWSTR name, UINT type, int cx, int cy, UINT fuLoad);
BOOL DestroyIcon(HICON hIcon);

namespace DuiLib {
// The picture file of icon (or cursor) number nRes; an empty path removes it.
void SetIconResourceFile(UINT nRes, LPCWSTR pstrFile);
}  // namespace DuiLib
