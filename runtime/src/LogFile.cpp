/*
 * Opens log files and writes text to them or to a console descriptor, flushing after each file
 * write so that the line has left the process's buffer when the call returns.
 */
#include "LogFile.h"

#include <unistd.h>

#include <filesystem>

#include "platform/FileSystem.h"
#include "platform/Text.h"

namespace runtime_detail {

std::FILE* OpenUtf16LogFile(const std::u16string& path) {
  const std::filesystem::path native(platform::NativePath(path));
  std::error_code ec;
  // The error code is not looked at: if the folder cannot be made, opening the file below fails
  // and reports it.
  if (native.has_parent_path()) std::filesystem::create_directories(native.parent_path(), ec);
  // Shared for reading and writing but not for deleting, as on Windows.
  std::FILE* file = _wfopen(path.c_str(), u"wb");
  if (!file) return nullptr;
  static const unsigned char kBom[] = {0xFF, 0xFE};
  std::fwrite(kBom, 1, sizeof kBom, file);
  std::fflush(file);
  return file;
}

void WriteUtf16(std::FILE* file, const std::u16string& text) {
  std::string bytes;
  bytes.reserve(text.size() * 2);
  for (char16_t c : text) {
    bytes.push_back(static_cast<char>(c & 0xFF));
    bytes.push_back(static_cast<char>(c >> 8));
  }
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fflush(file);
}

void WriteUtf8(int fd, const std::u16string& line) {
  const std::string bytes = platform::WideToUtf8(line);
  std::size_t done = 0;
  // One write may take only part of the bytes, so the loop carries on from where the last one
  // stopped.
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) return;  // a failed write is not reported
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace runtime_detail
