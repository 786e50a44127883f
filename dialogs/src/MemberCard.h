#pragma once
// The hover card of a member row, shared by the group and faction windows.
// Private to the library.

#include <cstdint>

#include "platform/WinTypes.h"

namespace panelora {

// Shows the friend hover card of uid for the window: made anew when there is
// none, it is hidden or it shows another user; then placed by the cursor
// (client co-ordinates) and the row's top-left corner, its pending hide
// cancelled.
void ShowMemberCard(HWND hWnd, std::uint32_t uid, POINT client, const RECT& rowPos);

}  // namespace panelora
