#pragma once
// Saves what a kit window shows as a PNG file, how people check a window's
// look (works offscreen). False when the window or the file is not there.

#include "uikit/UIDefine.h"

namespace DuiLib {

bool SaveWindowToPng(HWND hWnd, LPCTSTR pstrPath);

}  // namespace DuiLib
