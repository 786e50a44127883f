#pragma once
// Temporary files that a write fills beside its target and then renames over
// it, so a reader never sees half a file. A writer killed between the two
// steps leaves its temporary behind, under a name of its own process; the
// next write in that folder removes what such writers left. Not exported.

#include <string>

namespace platform::detail {

// The writers, each with the tag its temporaries carry: "<target><tag><pid>".
enum class TempKind {
  kProfile,   // ".tmp": ini files
  kCopy,      // ".copy": copied files
  kRegistry,  // ".part": registry hives
};

// Removes from the folder of `target` the temporaries, of any kind, whose
// writer is gone, then names this process's temporary for `target`. Call it
// right before the temporary is written.
std::string TempPathBeside(const std::string& target, TempKind kind);

}  // namespace platform::detail
