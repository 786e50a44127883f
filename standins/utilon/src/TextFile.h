#pragma once
// Reading the library's UTF-8 data files line by line. Internal.

#include <functional>
#include <string>
#include <vector>

namespace utilon {

// Calls back with every line as wide text, without its line end (LF or CRLF)
// and without a leading byte-order mark. False when the file cannot be read.
bool ForEachLine(const std::u16string& path, const std::function<void(const std::u16string&)>& line);
// Cuts at every separator; empty fields kept.
std::vector<std::u16string> SplitFields(const std::u16string& text, char16_t separator);
// Code points of UTF-16 text; a lone surrogate stays as it is.
std::u32string CodePoints(const std::u16string& text);
// A whole decimal number from min to max, or false.
bool ParseNumber(const std::u16string& text, unsigned long min, unsigned long max, unsigned long* value);

}  // namespace utilon
