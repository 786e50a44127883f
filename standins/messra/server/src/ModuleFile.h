#pragma once
// Writes one of the server's own Prosody modules into its plugin folder.

#include <string>

#include "OwnFile.h"

namespace messra_server {

// Writes `text` to `dir`/`file`; false when it could not be written whole (or is not a file of ours).
inline bool WriteModuleFile(const std::string& dir, const char* file, const char* text) {
  std::string error;
  return WriteOwnFile(dir + "/" + file, text, &error);
}

}  // namespace messra_server
