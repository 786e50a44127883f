#pragma once
// Not part of the kit's interface: the tool-tip of the control under the
// mouse. A control with a "tooltip" text shows it in the kit's tool-tip
// window once the mouse rests on it for the hover time; leaving the control,
// pressing a button or the control going away hides it. One tip at a time,
// user-interface thread only.

#include <QString>

#include "platform/WinTypes.h"

class QWidget;

namespace DuiLib {
class CControlUI;
class CPaintManagerUI;

namespace kit {

// The mouse now rests on control (null: on none) of the manager.
void ToolTipHover(CPaintManagerUI* pm, CControlUI* control);
// Hides the tip of the manager (null: whatever tip shows) and stops its wait.
void ToolTipCancel(CPaintManagerUI* pm);
// The control is being deleted.
void ToolTipForget(CControlUI* control);

// The tool-tip window while it shows, else null.
QWidget* ShownToolTipForTesting();

}  // namespace kit
}  // namespace DuiLib
