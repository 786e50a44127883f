#pragma once
// The log sinks' byte forms: UTF-16LE files (FileLogger, WebLogger) and
// UTF-8 console streams (ConsoleLogger, TraceLogger).

#include <cstdio>
#include <string>

namespace runtime_detail {

// Creates the folder when missing, empties or creates the file and writes
// the byte-order mark FF FE. Null on failure.
std::FILE* OpenUtf16LogFile(const std::u16string& path);
// The units as little-endian pairs, no terminator, then a flush.
void WriteUtf16(std::FILE* file, const std::u16string& text);
// The text as UTF-8 to a console stream; failures are not reported.
void WriteUtf8(int fd, const std::u16string& line);

}  // namespace runtime_detail
