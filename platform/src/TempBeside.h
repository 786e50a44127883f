#pragma once
// Temporaries that a write fills beside its target and then renames over it,
// so a reader never sees half a file. Each write makes a temporary of its own,
// "<target><tag><pid>.<n>": created by that write, never through a link, and
// under a name no other write of any thread or process gives. A writer killed
// between the two steps leaves its temporary behind; the next write of the
// same kind to the same target removes it. Not exported.

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace platform::detail {

// The writers, each with the tag its temporaries carry.
enum class TempKind {
  kProfile,   // ".tmp": ini files
  kCopy,      // ".copy": copied files
  kRegistry,  // ".part": registry hives
};

// Removes the temporaries of this kind for `target` whose writer is gone (no
// such process, a zombie, or a process that got the pid since: it has not
// written the file for an hour and does not hold it open), then creates this
// write's temporary with `mode` (before the umask). A temporary is named
// "<target><tag><pid>.<n>", or "<target><tag><pid>" as earlier writers named
// theirs; no other file is looked at, whatever its name. Returns the open
// descriptor and sets *path, or -1 with errno set.
int CreateTempBeside(const std::string& target, TempKind kind, mode_t mode, std::string* path);

// Puts `bytes` in place of `target` through a temporary. False with errno set
// when a step fails; the temporary is gone then, and the target as it was.
bool ReplaceFileBeside(const std::string& target, TempKind kind, mode_t mode, std::string_view bytes);

// Writes all of `size` bytes, across short writes and signals.
bool WriteAll(int fd, const char* data, size_t size);

}  // namespace platform::detail
