/*
 * Bounded copy for text results: one slot is kept for the zero, so size 4 takes three characters.
 */
#include "SvcText.h"

#include <algorithm>

namespace platform::svc {

DWORD CopyOut(std::u16string_view text, LPWSTR buffer, DWORD size) {
  if (!buffer || size == 0) return 0;
  DWORD n = static_cast<DWORD>(std::min<size_t>(text.size(), size - 1));
  std::copy_n(text.data(), n, buffer);
  buffer[n] = 0;
  return n;
}

}  // namespace platform::svc
