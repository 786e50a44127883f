#pragma once
// What the screen capture window reads: the monitor under the cursor, a
// copy of part of the screen, and the rectangles of the visible top-level
// windows (topmost first) to snap the selection to. A source that tests can
// replace stands behind the calls. User-interface thread.

#include <vector>

#include "uikit/UIDefine.h"

namespace DuiLib {

struct TopLevelWindowInfo {
  HWND hWnd = nullptr;  // null unless the source knows the kit's handle
  RECT rc{0, 0, 0, 0};
  bool visible = false;
};

class IScreenSource {
 public:
  virtual ~IScreenSource() = default;
  // Rectangle of the monitor nearest to a screen point.
  virtual RECT MonitorRectNear(POINT pt) = 0;
  virtual POINT CursorPos() = 0;
  // ARGB pixels of a screen rectangle, rows top down; empty on failure.
  virtual std::vector<DWORD> Grab(const RECT& rc) = 0;
  // Top-level windows, topmost first.
  virtual std::vector<TopLevelWindowInfo> TopLevelWindows() = 0;
};

// Installs a source (borrowed; null restores the screen's); returns the previous.
IScreenSource* SetScreenSource(IScreenSource* source);

// The monitor under the cursor.
RECT GetCurrScreenRect();
// A new bitmap (free with CRenderEngine::DeleteBitmap) of the rectangle
// clipped to the monitor under the cursor; null when that leaves nothing.
HBITMAP CopyScreenToBitmap(const RECT& rc);
// Visible top-level windows, topmost first.
std::vector<TopLevelWindowInfo> EnumTopLevelWindows();

}  // namespace DuiLib
