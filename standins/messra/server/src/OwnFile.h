#pragma once
// The files the server writes in its folder. A link planted at one of their names is never followed and
// a folder, FIFO or device there is never written: the write fails with the path named instead.

#include <string>

namespace messra_server {

// Why the server may not write at `path`: it is a symbolic link, or not a regular file (`folder`: not a
// folder); empty when it may, or when nothing is there.
std::string NotOwnFile(const std::string& path, bool folder = false);

// Opens the regular file at `path` (created 0600 with O_CREAT in `flags`) for writing; -1 with the reason
// in `error` otherwise.
int OpenOwnFile(const std::string& path, int flags, std::string* error);

// `text` as the whole of the file at `path`.
bool WriteOwnFile(const std::string& path, const std::string& text, std::string* error);

// `text` appended to the file at `path` (a log).
bool AppendOwnFile(const std::string& path, const std::string& text);

}  // namespace messra_server
