#pragma once
// Not part of the kit's interface: Tab and Shift+Tab order of a window's
// controls: those that take the focus (tab stop, keyboard enabled, visible
// and enabled with their containers), in layout order, wrapping around.

#include <vector>

#include "uikit/ControlUI.h"

namespace DuiLib {
namespace kit {

std::vector<CControlUI*> TabStops(CControlUI* root);
// The stop after (or before) current; the first (or last) when current is none of them.
CControlUI* NextTabStop(CControlUI* root, CControlUI* current, bool forward);

}  // namespace kit
}  // namespace DuiLib
