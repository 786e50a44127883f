#pragma once
// Writes one of the server's own Prosody modules into its plugin folder.

#include <fstream>
#include <string>

namespace messra_server {

// Writes `text` to `dir`/`file`; false when it could not be written whole.
inline bool WriteModuleFile(const std::string& dir, const char* file, const char* text) {
  std::ofstream out(dir + "/" + file);
  out << text;
  out.close();
  return static_cast<bool>(out);
}

}  // namespace messra_server
