#pragma once
// A folder of a server test's own and the files in it.

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace messratest {

// A new folder in the temporary folder, removed with everything in it at the end of its scope.
struct ServerFolder {
  ServerFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "messra-server-test-XXXXXX").string();
    path = ::mkdtemp(pattern.data()) ? pattern : std::string();
  }
  ~ServerFolder() {
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove_all(path, ec);
  }
  ServerFolder(const ServerFolder&) = delete;
  ServerFolder& operator=(const ServerFolder&) = delete;
  std::string path;
};

// What could be read of `file`. A read that fails midway (a /proc file of a process that ends meanwhile
// fails with ESRCH) ends it instead of throwing, as copying through the stream's buffer would.
inline std::string ReadWhole(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace messratest
