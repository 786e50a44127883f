#pragma once
// Names of files inside packages (archive items, patch records) come from
// outside: they are resolved against their target folder here, and a name that
// would leave the folder is refused.

#include <filesystem>
#include <string>

namespace entrypath {

// Turns a package's relative name ("\" or "/" separated) into a path under
// target. Refused (false): empty names, absolute names, drive names ("C:..."),
// ".." parts, and names whose existing part leads out of target through a
// symbolic link. "." parts and doubled separators are dropped.
bool Resolve(const std::filesystem::path& target, const std::u16string& name,
             std::filesystem::path* resolved, std::u16string* normalized = nullptr);

// Creates the folders of relative below target, one by one. Refuses (false,
// errno ELOOP) a part that exists as a symbolic link, so writes cannot be
// steered out of target through a link; a part that exists as a file gives
// ENOTDIR. errno holds the reason on false.
bool CreateFoldersBelow(const std::filesystem::path& target, const std::filesystem::path& relative);

// True when no existing part of relative below target is a symbolic link.
bool HasNoLinkBelow(const std::filesystem::path& target, const std::filesystem::path& relative);

// A name unlikely to collide: path + "." + a random decimal number.
std::filesystem::path TemporaryBeside(const std::filesystem::path& path, std::u16string* suffix = nullptr);

}  // namespace entrypath
