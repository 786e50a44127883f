#pragma once
// Not part of the kit's interface: lookups over the screen source's monitors
// shared by the window calls, centring, menus and the screen capture.

#include <vector>

#include "uikit/ScreenSource.h"

namespace DuiLib::kit {

// Index into the source's monitors, or -1. flags are MONITOR_DEFAULTTO*:
// what a point or rectangle on no monitor gets.
int MonitorAt(const std::vector<ScreenMonitor>& monitors, POINT pt, DWORD flags);
// The monitor a rectangle overlaps most.
int MonitorOfRect(const std::vector<ScreenMonitor>& monitors, const RECT& rc, DWORD flags);
int PrimaryMonitor(const std::vector<ScreenMonitor>& monitors);
// The monitor nearest a point (the primary's when none is known: an empty rectangle).
ScreenMonitor MonitorNear(POINT pt);

// Where GetCursorPos says the cursor is: the source's, or the point a drop
// being delivered names.
POINT CursorPos();
class ScopedCursorPos {
 public:
  explicit ScopedCursorPos(POINT screen);
  ~ScopedCursorPos();
  ScopedCursorPos(const ScopedCursorPos&) = delete;
  ScopedCursorPos& operator=(const ScopedCursorPos&) = delete;

 private:
  bool m_had;
  POINT m_saved;
};

}  // namespace DuiLib::kit
