#pragma once
// Drag and drop of IDataObject data between rich edits and other programs,
// over Qt's drag and drop. Inside the process the target receives the very
// data object the source made; from other programs it receives one that
// reads the dragged MIME data (text/plain as CF_UNICODETEXT, other types as
// the registered formats of their names). Effects are the DROPEFFECT_ bits.

#include <functional>

#include "uikit/Ole.h"

namespace DuiLib {

// A data object that holds copies of the media set on it (SetData with
// release true hands the medium over). Made with one reference.
IDataObject* CreateDataObject();

// Runs a drag of the data with the allowed effects and returns the effect
// the target chose (DROPEFFECT_NONE when dropped nowhere or refused).
DWORD DoDragDrop(IDataObject* pDataObj, DWORD dwOKEffects);

// Tests replace the desktop's drag loop with their own delivery.
using DragRunner = std::function<DWORD(IDataObject*, DWORD okEffects)>;
void SetDragRunnerForTesting(DragRunner runner);

}  // namespace DuiLib
