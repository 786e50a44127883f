#pragma once
// Text helpers private to the file, process and shell services: UTF-16 <-> UTF-8
// and the path form the services hand to the C library.

#include <string>
#include <string_view>

#include "platform/WinTypes.h"

namespace platform::svc {

std::string ToUtf8(std::u16string_view text);
std::u16string FromUtf8(std::string_view text);

// Lower-cases ASCII and the Latin-1/Greek/Cyrillic ranges the way Windows compares names.
char16_t FoldCase(char16_t c);
bool EqualsNoCase(std::u16string_view a, std::u16string_view b);
bool StartsWithNoCase(std::u16string_view text, std::u16string_view prefix);

inline std::u16string_view View(LPCWSTR s) { return s ? std::u16string_view(s) : std::u16string_view(); }

// Copies text into a caller's buffer of `size` characters with a terminating zero,
// cutting it when it does not fit; returns the characters copied without the zero.
DWORD CopyOut(std::u16string_view text, LPWSTR buffer, DWORD size);

}  // namespace platform::svc

namespace platform::svc {

// Records errno as the calling thread's Windows error code.
void SetErrorFromErrno(int err);
void SetError(DWORD code);

}  // namespace platform::svc
