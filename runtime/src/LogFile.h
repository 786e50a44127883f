#pragma once
// The UTF-16LE log file form shared by FileLogger and WebLogger.

#include <cstdio>
#include <string>

namespace runtime_detail {

// Creates the folder when missing, empties or creates the file and writes
// the byte-order mark FF FE. Null on failure.
std::FILE* OpenUtf16LogFile(const std::u16string& path);
// The units as little-endian pairs, no terminator, then a flush.
void WriteUtf16(std::FILE* file, const std::u16string& text);

}  // namespace runtime_detail
