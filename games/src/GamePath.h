#pragma once
// Paths the game library builds in a game's folder. The design joins them
// with "\"; they are kept, logged and handed to the system as the system
// writes them ("/", drive letters mapped), through the platform's one
// conversion.

#include <string>

#include "platform/FileSystem.h"
#include "platform/Text.h"

namespace gamepath {

// `name` may hold further "\" or "/" separated parts.
inline std::u16string Join(const std::u16string& folder, const std::u16string& name) {
  return platform::Utf8ToWide(platform::NativePath(folder + u"/" + name));
}

}  // namespace gamepath
