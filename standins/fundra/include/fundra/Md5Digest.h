#pragma once
// CMd5: MD5 of a buffer or a file as 32 lower-case hexadecimal characters.
// Any thread.

#include <string>

class CMd5 {
 public:
  static std::u16string FromBytes(const std::string& bytes);
  // Empty text when the file cannot be read.
  static std::u16string FromFile(const std::u16string& path);
};
