// RegisterWindowMessageW: one table per user, shared by every process of the
// user through a file in the user's runtime folder (mode 0600), guarded by an
// flock. Line i holds the name of message 0xC000 + i, folded to lower case and
// written as hex UTF-16 units, so any name fits on one line. Lines are only
// ever appended, so a number once given never changes.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <string>

#include "Internal.h"
#include "platform/Error.h"
#include "platform/Time.h"
#include "platform/Message.h"

using namespace platform::detail;

namespace {

constexpr size_t kMaxNameLength = 255;  // as Windows atoms
constexpr UINT kCapacity = SUITE_REGISTERED_MESSAGE_LAST - SUITE_REGISTERED_MESSAGE_FIRST + 1;

std::string Encode(const std::u16string& folded) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (char16_t c : folded) {
    out.push_back(kHex[(c >> 12) & 15]);
    out.push_back(kHex[(c >> 8) & 15]);
    out.push_back(kHex[(c >> 4) & 15]);
    out.push_back(kHex[c & 15]);
  }
  return out;
}

// Looks the name up in the table file, appending it when missing. 0 on failure.
UINT LookUpOrAppend(const std::string& path, const std::string& encoded) {
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return 0;
  struct FdCloser {
    int fd;
    ~FdCloser() { close(fd); }
  } closer{fd};
  struct stat st {};
  if (fstat(fd, &st) != 0 || st.st_uid != geteuid() || !S_ISREG(st.st_mode)) return 0;
  if ((st.st_mode & 0077) != 0) fchmod(fd, 0600);
  if (flock(fd, LOCK_EX) != 0) return 0;  // released by close

  std::string content;
  char buf[8192];
  for (;;) {
    const ssize_t n = pread(fd, buf, sizeof buf, static_cast<off_t>(content.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    content.append(buf, static_cast<size_t>(n));
  }
  UINT index = 0;
  size_t pos = 0;
  while (pos < content.size()) {
    size_t end = content.find('\n', pos);
    if (end == std::string::npos) {
      // A torn last line (writer died): drop it so the next line starts clean.
      if (ftruncate(fd, static_cast<off_t>(pos)) != 0) return 0;
      content.resize(pos);
      break;
    }
    if (content.compare(pos, end - pos, encoded) == 0) return SUITE_REGISTERED_MESSAGE_FIRST + index;
    ++index;
    pos = end + 1;
  }
  if (index >= kCapacity) return 0;
  const std::string line = encoded + "\n";
  if (pwrite(fd, line.data(), line.size(), static_cast<off_t>(content.size())) != static_cast<ssize_t>(line.size()))
    return 0;
  return SUITE_REGISTERED_MESSAGE_FIRST + index;
}

}  // namespace

UINT RegisterWindowMessageW(LPCWSTR name) {
  if (!name || !*name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::u16string folded;
  for (LPCWSTR p = name; *p; ++p) {
    if (folded.size() >= kMaxNameLength) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    folded.push_back(*p >= u'A' && *p <= u'Z' ? static_cast<char16_t>(*p - u'A' + u'a') : *p);
  }
  const std::string dir = UserRuntimeDir();
  if (dir.empty()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return 0;
  }
  const std::string path = dir + "/registered-messages";
  // Numbers never change once given, so a per-process cache is safe.
  static std::mutex cacheLock;
  static std::map<std::string, UINT> cache;  // by path + name
  const std::string encoded = Encode(folded);
  const std::string key = path + '\n' + encoded;
  std::lock_guard<std::mutex> g(cacheLock);
  if (auto it = cache.find(key); it != cache.end()) return it->second;
  const UINT number = LookUpOrAppend(path, encoded);
  if (number == 0) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  cache[key] = number;
  return number;
}
