#pragma once
// Small text helpers shared by the file, profile, process and shell services.

#include <string_view>

#include "platform/Text.h"
#include "platform/WinTypes.h"

namespace platform::svc {

inline std::u16string_view View(LPCWSTR s) { return s ? std::u16string_view(s) : std::u16string_view(); }

inline bool EqualsNoCase(std::u16string_view a, std::u16string_view b) {
  return a.size() == b.size() && CompareNoCase(a, b) == 0;
}

inline bool StartsWithNoCase(std::u16string_view text, std::u16string_view prefix) {
  return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

// Copies text into a caller's buffer of `size` characters with a terminating zero,
// cutting it when it does not fit; returns the characters copied without the zero.
DWORD CopyOut(std::u16string_view text, LPWSTR buffer, DWORD size);

}  // namespace platform::svc
