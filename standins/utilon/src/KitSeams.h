#pragma once
// The window kit's calls that Utilon's window helpers make, in one place.
// Internal.

#include "platform/Window.h"

namespace utilon {

// The screen rectangle of this process's tray icon; false when it shows
// none or the notification area does not tell where it is.
bool TrayIconRect(RECT* rect);
// The window's owner, or null.
HWND OwnerOf(HWND window);
// Detaches the input method from the window.
void SwitchOffInputMethod(HWND window);

}  // namespace utilon
