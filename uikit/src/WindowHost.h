#pragma once
// Not part of the kit's interface: what the paint manager asks of the Qt
// widget that stands for a window handle. All return neutral values for a
// handle without a widget (tests lay out and paint without windows).

#include <QWidget>
#include <vector>

#include "platform/WinTypes.h"

namespace DuiLib {
namespace kit {

QWidget* WidgetOf(HWND hWnd);
SIZE ClientSizeOf(HWND hWnd);
POINT ScreenOriginOf(HWND hWnd);
void InvalidateWindow(HWND hWnd, const RECT& rc);
void SetHandCursor(HWND hWnd, bool hand);
void SetWindowOpacity(HWND hWnd, int alpha);

}  // namespace kit
}  // namespace DuiLib

namespace DuiLib {
namespace kit {
// The widget of a window handle, registered by the window code.
void RegisterWidget(HWND hWnd, QWidget* widget);
void UnregisterWidget(HWND hWnd);
// The handle of a kit window's widget, or null.
HWND HandleOfWidget(QWidget* widget);
// Handles of every kit window of this process, in handle order.
std::vector<HWND> AllWindowHandles();
}  // namespace kit
}  // namespace DuiLib
