#pragma once
// Not part of the kit's interface: drops on kit windows.

#include "uikit/Ole.h"

class QMimeData;

namespace DuiLib {
namespace kit {

// A data object over MIME data dragged in from elsewhere (one reference).
IDataObject* CreateMimeDataObject(const QMimeData* mime);
// Lets the window take drops; they go to the rich edit under the point.
void AcceptDropsOn(HWND hWnd);

}  // namespace kit
}  // namespace DuiLib
