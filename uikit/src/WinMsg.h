#pragma once
// Not part of the kit's interface: the kit's sources take the Windows codes
// from the public headers through this one include.

#include "platform/Message.h"
#include "platform/Window.h"
#include "uikit/WinUserCodes.h"
