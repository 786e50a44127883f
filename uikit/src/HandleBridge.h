#pragma once
// Not part of the kit's interface: the window handles of the kit's windows
// and the delivery of their messages. Posted messages are handled in the
// order they were posted, interleaved with Qt's own events.

#include "platform/WinTypes.h"

namespace DuiLib {
namespace kit {

using KitWndProc = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);

// A new handle whose messages go to proc; owner is returned by OwnerOf.
HWND CreateHandle(KitWndProc proc, void* owner);
void DestroyHandle(HWND hWnd);
void* OwnerOf(HWND hWnd);
bool PostToHandle(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
LRESULT SendToHandle(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);

}  // namespace kit
}  // namespace DuiLib
