#pragma once
// Not part of the kit's interface: icons of the kit (the HICON that
// CxImage::MakeIcon makes) from and to pictures, and the cursor state the
// window widgets use.

#include <QImage>

#include "platform/WinTypes.h"

class QWidget;

namespace DuiLib {
namespace kit {

HICON IconFromImage(const QImage& image);
QImage ImageOfIcon(HICON hIcon);

// The window the mouse is over (whose widget SetCursor shapes) and the
// mouse's client position there, for WM_SETCURSOR handlers.
void SetCursorWindow(HWND hWnd, POINT clientPt);
POINT CursorClientPoint();
// How many times SetCursor ran: a WM_SETCURSOR handler that called it chose the shape.
unsigned CursorChanges();
// The default shape for a hit-test code outside the client area (resize
// edges), when the window can be resized; else the arrow.
HCURSOR DefaultCursorFor(LRESULT hit, bool resizable);

}  // namespace kit
}  // namespace DuiLib
