/*
 * Turns the names stored in archives into paths below a target folder and creates or checks the
 * folders on the way. Resolve works on the text of a name and then on the links that exist on
 * disk, while the two functions taking a relative path walk it part by part with lstat, so that a
 * link is seen as a link. TemporaryBeside only forms a name and creates nothing.
 */
#include "games/EntryPath.h"

#include <sys/stat.h>

#include <cerrno>
#include <random>
#include <vector>

namespace entrypath {

namespace fs = std::filesystem;

namespace {

// Whether path, with the links of its existing part followed, still lies in
// target (itself taken with its links followed).
bool StaysInsideThroughLinks(const fs::path& target, const fs::path& path) {
  std::error_code ec;
  fs::path root = fs::weakly_canonical(target, ec);
  if (ec) return false;
  // The final "/" adds an empty last part to the path, which would match no part of the real path.
  if (!root.has_filename()) root = root.parent_path();  // a target written with a final "/"
  const fs::path real = fs::weakly_canonical(path, ec);
  if (ec) return false;
  // Comparing part by part keeps "/games/ab" out of "/games/a", which a comparison of the plain
  // text would let through.
  auto p = real.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++p)
    if (p == real.end() || *r != *p) return false;
  return true;
}

}  // namespace

// Both slashes separate parts, and empty and "." parts drop out: a\.\b//c becomes a/b/c. Absolute
// names, ".." parts and names with nothing left, such as "./", are refused. The outputs are
// written only on success.
bool Resolve(const fs::path& target, const std::u16string& name, fs::path* resolved,
             std::u16string* normalized) {
  std::vector<std::u16string> parts;
  std::u16string part;
  bool absolute = !name.empty() && (name[0] == u'/' || name[0] == u'\\');
  if (name.empty() || absolute) return false;
  auto flush = [&]() -> bool {
    if (part.empty() || part == u".") {
      part.clear();
      return true;
    }
    // Refused wherever it stands, even in "a/../b", which would end up inside the target.
    if (part == u"..") return false;
    // "C:" as the first part names a drive on the suite's home platform.
    if (parts.empty() && part.find(u':') != std::u16string::npos) return false;
    parts.push_back(part);
    part.clear();
    return true;
  };
  for (char16_t c : name) {
    if (c == u'/' || c == u'\\') {
      if (!flush()) return false;
    } else if (c == u'\0') {
      return false;
    } else {
      part.push_back(c);
    }
  }
  // The last part has no separator behind it and is still waiting in part.
  if (!flush() || parts.empty()) return false;
  fs::path out = target;
  std::u16string joined;
  for (const auto& p : parts) {
    out /= fs::path(p);
    if (!joined.empty()) joined.push_back(u'/');
    joined += p;
  }
  if (!StaysInsideThroughLinks(target, out)) return false;
  *resolved = out;
  if (normalized) *normalized = joined;
  return true;
}

// The target itself is not examined and must exist already. On false, errno holds the reason, with
// ELOOP for a link and ENOTDIR for anything else that is no folder.
bool CreateFoldersBelow(const fs::path& target, const fs::path& relative) {
  fs::path current = target;
  for (const auto& part : relative) {
    if (part.empty() || part == ".") continue;
    current /= part;
    struct stat st {};
    if (lstat(current.c_str(), &st) == 0) {
      if (S_ISLNK(st.st_mode)) {
        errno = ELOOP;
        return false;
      }
      if (!S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        return false;
      }
      continue;
    }
    if (errno != ENOENT) return false;
    if (mkdir(current.c_str(), 0777) != 0 && errno != EEXIST) return false;
  }
  return true;
}

bool HasNoLinkBelow(const fs::path& target, const fs::path& relative) {
  fs::path current = target;
  for (const auto& part : relative) {
    if (part.empty() || part == ".") continue;
    current /= part;
    struct stat st {};
    if (lstat(current.c_str(), &st) != 0) return true;  // nothing further exists
    if (S_ISLNK(st.st_mode)) return false;
  }
  return true;
}

// With the number 4711, "data.bin" becomes "data.bin.4711" and the suffix ".4711". The result
// stays in the same folder, so a later rename does not cross file systems. Whether the name is
// already taken is not checked.
fs::path TemporaryBeside(const fs::path& path, std::u16string* suffix) {
  // One generator per thread, so that no lock is needed.
  thread_local std::mt19937 generator{std::random_device{}()};
  std::uniform_int_distribution<unsigned> draw(0, 999999999u);
  std::string number = std::to_string(draw(generator));
  if (suffix) *suffix = u"." + std::u16string(number.begin(), number.end());
  fs::path out = path;
  out += "." + number;
  return out;
}

}  // namespace entrypath
