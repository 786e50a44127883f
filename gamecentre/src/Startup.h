#pragma once
// The game centre's start-up and shutdown around the message loop.

#include <string>
#include <vector>

namespace ludorix {

// The program's whole run: start-up, message loop, shutdown. Returns the exit
// code (0 when it stops early, e.g. for a second start).
int RunGameCentre();
// GetMessageW until WM_QUIT; the kit's wait hook serves Qt meanwhile.
int RunMessageLoop();

}  // namespace ludorix
