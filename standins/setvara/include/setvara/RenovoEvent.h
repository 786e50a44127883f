#pragma once
// The updater's result message: registered at load as "RENOVO_EVENT_ID", so
// it equals the number the updater sends.

#include "platform/WinTypes.h"

extern const UINT WM_RENOVO_EVENT;
