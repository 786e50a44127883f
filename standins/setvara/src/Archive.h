#pragma once
// Unpacking of downloaded archives (skins, bubbles). Archives come from the
// network, so an entry that is absolute, names "..", uses "\" or is a link is
// refused, as are archives with too many or too large entries. Unpacking
// goes to a temporary folder that replaces the target only when everything
// was written and the required files are there: a bad archive leaves the
// target as it was.

#include <string>
#include <vector>

namespace setvara {

struct ArchiveLimits {
  std::size_t maxEntries = 64;
  std::size_t maxEntryBytes = 8u << 20;
  std::size_t maxTotalBytes = 32u << 20;
};

// Paths are native (UTF-8). False, with nothing changed, on any refusal.
bool UnpackArchive(const std::string& archive, const std::string& target, const std::vector<std::string>& required,
                   const ArchiveLimits& limits = ArchiveLimits());

}  // namespace setvara
