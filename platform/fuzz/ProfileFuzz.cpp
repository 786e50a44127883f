// Fuzz target: the ini reader on any file contents. Lists and values must
// stay inside the caller's buffer, end with their zeros, and keep the
// documented lengths, whatever the file holds.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/Profile.h"

namespace {

// Walks a zero-separated list ending in an extra zero, within `length` characters.
std::vector<std::u16string> Split(const std::vector<char16_t>& buffer, DWORD length) {
  std::vector<std::u16string> items;
  std::u16string item;
  for (DWORD i = 0; i < length; ++i) {
    if (buffer[i] == 0) {
      items.push_back(item);
      item.clear();
    } else {
      item.push_back(buffer[i]);
    }
  }
  return items;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = [] {
    std::string p = (std::filesystem::temp_directory_path() / ("profile-fuzz-" + std::to_string(getpid()) + ".ini")).string();
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove(std::filesystem::temp_directory_path() /
                                  ("profile-fuzz-" + std::to_string(getpid()) + ".ini"),
                              ec);
    });
    return p;
  }();
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  const std::u16string file(path.begin(), path.end());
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
