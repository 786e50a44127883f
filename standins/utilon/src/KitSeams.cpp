/*
 * Passes window calls on to the kit, and refuses a tray rectangle without area, leaving the
 * caller's rectangle untouched in that case.
 */
#include "KitSeams.h"

#include "uikit/Imm.h"
#include "uikit/ShellTray.h"

namespace utilon {

bool TrayIconRect(RECT* rect) {
  RECT icon{};
  if (!DuiLib::GetTrayIconRect(&icon) || icon.right <= icon.left || icon.bottom <= icon.top) return false;
  *rect = icon;
  return true;
}

HWND OwnerOf(HWND window) { return GetWindow(window, GW_OWNER); }

void SwitchOffInputMethod(HWND window) { ImmAssociateContext(window, nullptr); }

}  // namespace utilon
