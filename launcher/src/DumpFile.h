#pragma once
// Pieces both crash filters share. Everything here is async-signal-safe once
// the paths are stored.

#include <cstddef>
#include <string_view>

#include "platform/Crash.h"

namespace crashfilter {

// Stores the file-system form of the path; a path that does not fit leaves
// the buffer empty (no file rather than a wrong one).
void StorePath(char* buffer, std::size_t size, std::u16string_view path);

// Replaces the file with a dump of the crash, readable by the user only.
void WriteDumpFile(const char* path, EXCEPTION_POINTERS* exceptionPointers);

}  // namespace crashfilter
