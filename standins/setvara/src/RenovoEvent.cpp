/*
 * Registers a window message by name during static initialisation, keeping its number.
 */
#include "setvara/RenovoEvent.h"

#include "platform/Message.h"

const UINT WM_RENOVO_EVENT = RegisterWindowMessageW(u"RENOVO_EVENT_ID");
