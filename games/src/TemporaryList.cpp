/*
 * Keeps a list of temporary files on disk so that a later run can delete those left behind. Note
 * appends one path per line, RemoveLeftovers deletes the listed files that pass its checks and
 * then drops the list, and Forget drops the list alone.
 */
#include "games/TemporaryList.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <string>

namespace fs = std::filesystem;

bool TemporaryList::Note(const fs::path& temporary) {
  const std::string line = temporary.string() + "\n";
  // O_APPEND puts each line at the current end, keeping the earlier ones.
  const int fd = ::open(m_file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const bool written = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  ::close(fd);
  return written;
}

std::vector<fs::path> TemporaryList::RemoveLeftovers(const fs::path& root) {
  std::vector<fs::path> removed;
  std::ifstream in(m_file);
  const std::string below = root.string() + "/";
  // Needs a numeric ending: "update.ini.123" matches, "update.ini" does not.
  static const std::regex temporaryName(".+\\.[0-9]+");
  for (std::string line; std::getline(in, line);) {
    // The list lies in the folder it cleans: trust no line blindly.
    const fs::path path(line);
    // lstat looks at the entry itself, so a symbolic link is skipped.
    struct stat st {};
    if (line.compare(0, below.size(), below) != 0 || line.find("/../") != std::string::npos ||
        !std::regex_match(path.filename().string(), temporaryName) || ::lstat(path.c_str(), &st) != 0 ||
        !S_ISREG(st.st_mode))
      continue;
    if (::unlink(path.c_str()) == 0) removed.push_back(path);
  }
  Forget();
  return removed;
}

void TemporaryList::Forget() {
  std::error_code ec;
  fs::remove(m_file, ec);
}
