/*
 * Reads a network adapter's hardware address from a folder laid out like Linux's /sys/class/net
 * and returns it in upper case with dashes, or empty text when none qualifies.
 */
#include "platform/SystemInfo.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/Text.h"

namespace platform {

std::u16string MacAddress(const std::string& netFolder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(netFolder, ec))
    names.push_back(entry.path().filename().string());
  // Directory order is unspecified; sorting makes the choice repeatable.
  std::sort(names.begin(), names.end());
  for (const auto& name : names) {
    if (name == "lo") continue;
    std::ifstream in(netFolder + "/" + name + "/address");
    std::string address;
    // Six hex pairs and five colons make 17 characters.
    if (!(in >> address) || address.size() != 17 || address == "00:00:00:00:00:00") continue;
    for (auto& c : address) c = c == ':' ? '-' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return Utf8ToWide(address);
  }
  return {};
}

}  // namespace platform
