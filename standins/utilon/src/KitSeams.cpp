#include "KitSeams.h"

namespace utilon {

bool TrayIconRect(RECT* /*rect*/) { return false; }

// Windows made by the platform layer carry their owner; the kit keeps its own
// windows' owners to itself.
HWND OwnerOf(HWND window) { return reinterpret_cast<HWND>(GetWindowLongPtrW(window, GWLP_HWNDPARENT)); }

void SwitchOffInputMethod(HWND /*window*/) {}

}  // namespace utilon
