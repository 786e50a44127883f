#pragma once
// The window kit's calls that Utilon needs and the kit does not offer yet;
// each answers "unknown" until the kit has it. Internal.

#include "platform/Window.h"

namespace utilon {

// The screen rectangle of this process's tray icon; false when unknown.
bool TrayIconRect(RECT* rect);
// The window's owner, or null.
HWND OwnerOf(HWND window);
// Detaches the input method from the window.
void SwitchOffInputMethod(HWND window);

}  // namespace utilon
