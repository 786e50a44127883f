#pragma once
// Temporary files that a write fills beside its target and then renames over
// it, so a reader never sees half a file. A writer killed between the two
// steps leaves its temporary behind, under a name of its own process; the
// next write of the same kind to the same target removes it. Not exported.

#include <string>

namespace platform::detail {

// The writers, each with the tag its temporaries carry: "<target><tag><pid>".
enum class TempKind {
  kProfile,   // ".tmp": ini files
  kCopy,      // ".copy": copied files
  kRegistry,  // ".part": registry hives
};

// Removes the temporaries "<target><tag><pid>" of this kind whose writer is
// gone (no such process, a zombie, or a process that got the pid since: it has
// not written the file for an hour and does not hold it open), then names this
// process's temporary for `target`. No other file is looked at, whatever its
// name. Call it right before the temporary is written.
std::string TempPathBeside(const std::string& target, TempKind kind);

}  // namespace platform::detail
