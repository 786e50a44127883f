/*
 * Checks at build time that the basic Windows types have fixed sizes.
 */
#include "platform/WinTypes.h"

static_assert(sizeof(DWORD) == 4 && sizeof(LONG) == 4, "file and shared-memory layouts need 32-bit DWORD and LONG");
static_assert(sizeof(WCHAR) == 2, "wide text is UTF-16");
static_assert(sizeof(FILETIME) == 8 && sizeof(SYSTEMTIME) == 16);
