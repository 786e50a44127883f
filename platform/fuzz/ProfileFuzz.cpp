// Fuzz target: the ini reader on any file contents. Lists and values must
// stay inside the caller's buffer, end with their zeros, and keep the
// documented lengths, whatever the file holds.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "FuzzIniFile.h"
#include "platform/Profile.h"

using fuzzini::Split;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::u16string file = fuzzini::WriteInput("profile-fuzz", data, size);
  for (DWORD capacity : {DWORD{2}, DWORD{7}, DWORD{4096}}) {
    std::vector<char16_t> sections(capacity + 1, u'\xFFFF');
    const DWORD n = GetPrivateProfileSectionNamesW(sections.data(), capacity, file.c_str());
    if (n > capacity - 1 || sections[capacity] != u'\xFFFF' || sections[n] != 0) std::abort();
    if (capacity < 4096) continue;
    for (const std::u16string& section : Split(sections, n)) {
      std::vector<char16_t> keys(capacity + 1, u'\xFFFF');
      const DWORD k = GetPrivateProfileStringW(section.c_str(), nullptr, u"", keys.data(), capacity, file.c_str());
      if (k > capacity - 1 || keys[k] != 0 || keys[capacity] != u'\xFFFF') std::abort();
      for (const std::u16string& key : Split(keys, k)) {
        char16_t value[8];
        value[7] = u'\xFFFF';
        const DWORD v = GetPrivateProfileStringW(section.c_str(), key.c_str(), u"", value, 7, file.c_str());
        if (v > 6 || value[v] != 0 || value[7] != u'\xFFFF') std::abort();
        GetPrivateProfileIntW(section.c_str(), key.c_str(), 0, file.c_str());
      }
    }
  }
  return 0;
}
