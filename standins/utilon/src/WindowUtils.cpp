/*
 * Wraps window calls for sound, focus, style and placement. The rectangle functions fall back on
 * one another: the owner's rectangle gives way to the monitor's work area, and that to the primary
 * work area. Most callers may pass a null window, which gives false or a fallback rectangle.
 */
#include "utilon/WindowUtils.h"

#include <algorithm>

#include "KitSeams.h"
#include "uikit/WinUser.h"
#include "winmm/MMSystem.h"

namespace WindowUtils {

namespace {

RECT PrimaryWorkArea() {
  RECT area{};
  if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0)) {
    // Without a work area the whole primary screen serves, so callers still get a usable size.
    area = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  }
  return area;
}

bool IsEmpty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

}  // namespace

bool PlayWaveSound(const std::u16string& path) {
  if (path.empty()) return false;
  // SND_ASYNC returns while the sound still plays, and SND_NODEFAULT keeps the system sound from
  // replacing a missing file.
  return PlaySoundW(path.c_str(), nullptr, SND_FILENAME | SND_ASYNC | SND_NODEFAULT) != FALSE;
}

bool SetForegroundWindowEx(HWND window, bool /*flag*/) {
  if (!window || !IsWindow(window)) return false;
  // A minimized window needs SW_RESTORE to get its former size back; SW_SHOW is for a hidden one.
  if (IsIconic(window)) {
    ShowWindow(window, SW_RESTORE);
  } else if (!IsWindowVisible(window)) {
    ShowWindow(window, SW_SHOW);
  }
  BringWindowToTop(window);
  return SetForegroundWindow(window) != FALSE;
}

HWND GetForegroundWindow(bool /*ownProcessOnly*/) { return ::GetForegroundWindow(); }

RECT GetWindowRect(HWND window) {
  RECT r{};
  // The leading :: picks the platform's call, not this function of the same name.
  if (!window || !::GetWindowRect(window, &r)) return RECT{};
  return r;
}

RECT GetMonitorRect(HWND window) {
  HMONITOR monitor = window ? MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY) : nullptr;
  MONITORINFO info{};
  // GetMonitorInfoW fails unless the size is set first.
  info.cbSize = sizeof info;
  if (monitor && GetMonitorInfoW(monitor, &info)) return info.rcWork;
  return PrimaryWorkArea();
}

RECT GetOwnerRect(HWND window) {
  HWND owner = window ? utilon::OwnerOf(window) : nullptr;
  if (owner) {
    RECT r{};
    if (::GetWindowRect(owner, &r)) return r;
  }
  return GetMonitorRect(window);
}

RECT GetWindowTrayRect(HWND window) {
  const RECT own = GetWindowRect(window);
  const LONG width = own.right - own.left;
  const LONG height = own.bottom - own.top;
  const RECT area = PrimaryWorkArea();
  RECT icon{};
  if (!utilon::TrayIconRect(&icon) || IsEmpty(icon)) {
    // With no usable icon the window goes to the bottom right corner of the work area.
    return {area.right - width, area.bottom - height, area.right, area.bottom};
  }
  // Above the icon when it is at the bottom, below it otherwise, centred on
  // it, and always inside the work area.
  LONG left = icon.left + (icon.right - icon.left - width) / 2;
  LONG top = icon.top >= area.top + (area.bottom - area.top) / 2 ? icon.top - height : icon.bottom;
  // With a work area of 1920 by 1040, an icon at 1800 to 1824 and a window 300 wide, left is 1800
  // + (24 - 300) / 2 = 1662, cut to 1620. The inner max keeps the upper bound from falling below
  // the lower one, which std::clamp forbids; a window wider than the area starts at its left edge.
  left = std::clamp(left, area.left, std::max(area.left, area.right - width));
  top = std::clamp(top, area.top, std::max(area.top, area.bottom - height));
  return {left, top, left + width, top + height};
}

bool ModifyWndStyle(HWND window, DWORD remove, DWORD add, UINT flags) {
  if (!window || !IsWindow(window)) return false;
  const DWORD style = static_cast<DWORD>(GetWindowLongW(window, GWL_STYLE));
  // Removes before it adds, so a bit in both masks ends up set. False also means that the style
  // was already as asked.
  const DWORD changed = (style & ~remove) | add;
  if (changed == style) return false;
  SetWindowLongW(window, GWL_STYLE, static_cast<LONG>(changed));
  if (flags != 0) {
    // Size, place, order and activation stay as they are, so only the caller's flags take effect,
    // such as SWP_FRAMECHANGED to redraw the frame.
    SetWindowPos(window, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | flags);
  }
  return true;
}

void DisableIME(HWND window) {
  if (window) utilon::SwitchOffInputMethod(window);
}

}  // namespace WindowUtils
