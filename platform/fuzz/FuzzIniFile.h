#pragma once
// What the ini fuzz targets share: the input written as a file of this
// process's own (removed at exit), and the walk over a zero-separated list.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/WinTypes.h"

namespace fuzzini {

// The file holding the input, named after `tag` and the process.
inline std::u16string WriteInput(const char* tag, const std::uint8_t* data, std::size_t size) {
  static const std::filesystem::path path = [tag] {
    auto p = std::filesystem::temp_directory_path() / (std::string(tag) + "-" + std::to_string(getpid()) + ".ini");
    static std::filesystem::path removed = p;
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove(removed, ec);
    });
    return p;
  }();
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  const std::string text = path.string();
  return std::u16string(text.begin(), text.end());
}

// Walks a zero-separated list ending in an extra zero, within `length` characters.
inline std::vector<std::u16string> Split(const std::vector<char16_t>& buffer, DWORD length) {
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

}  // namespace fuzzini
