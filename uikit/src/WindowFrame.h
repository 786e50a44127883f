#pragma once
// Not part of the kit's interface: the default handling of the frame and
// system messages of every kit window (what DefWindowProc does on Windows):
// hit test, cursor, caption and edge presses, system commands, icons.

#include "platform/WinTypes.h"

namespace DuiLib {
namespace kit {

// True when the message is one of these; its result goes to lRes.
bool DefaultFrameMessage(HWND hWnd, DWORD style, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lRes);

}  // namespace kit
}  // namespace DuiLib
