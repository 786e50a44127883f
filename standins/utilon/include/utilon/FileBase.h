#pragma once
// File helpers of the maker's utility library. Any thread.

#include <string>

class CFileBase {
 public:
  // True when the file is gone afterwards (also when it never existed).
  static bool DeleteLocalFile(const std::u16string& path);
  static bool FileExists(const std::u16string& path);
};
