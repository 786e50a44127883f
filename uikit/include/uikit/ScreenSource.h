#pragma once
// Where the kit reads the screen from: the monitors (rectangle, work area,
// primary flag), the cursor position, pixels of the screen and the visible
// top-level windows. The window calls on screens (MonitorFromWindow,
// MonitorFromPoint, GetMonitorInfoW, SystemParametersInfoW, GetCursorPos,
// GetSystemMetrics), window centring, menus and the screen capture all read
// this one source. Qt's screens stand behind it unless a test installs its
// own (several monitors, a work area that does not start at 0,0, a cursor
// placed by the test). User-interface thread.

#include <vector>

#include "uikit/UIDefine.h"

namespace DuiLib {

struct ScreenMonitor {
  RECT rcMonitor{0, 0, 0, 0};
  RECT rcWork{0, 0, 0, 0};  // the monitor less task bars and docks
  bool primary = false;
};

struct TopLevelWindowInfo {
  HWND hWnd = nullptr;  // null unless the source knows the kit's handle
  RECT rc{0, 0, 0, 0};
  bool visible = false;
};

class IScreenSource {
 public:
  virtual ~IScreenSource() = default;
  // Every monitor, in a fixed order; one of them primary.
  virtual std::vector<ScreenMonitor> Monitors() = 0;
  virtual POINT CursorPos() = 0;
  // ARGB pixels of a screen rectangle, rows top down; empty on failure.
  virtual std::vector<DWORD> Grab(const RECT& rc) = 0;
  // Top-level windows, topmost first.
  virtual std::vector<TopLevelWindowInfo> TopLevelWindows() = 0;
};

// Installs a source (borrowed; null restores Qt's); returns the previous one.
IScreenSource* SetScreenSource(IScreenSource* source);
// The source in use.
IScreenSource& CurrentScreenSource();

}  // namespace DuiLib
