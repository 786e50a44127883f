// Preloaded into a suite program (LD_PRELOAD) by program_flood_bench: its
// platform::IsOwnQuitWaiting goes before libplatform.so's, so the program's
// own loop (suite::RunMessageLoop) runs as if no quit of its own ever waited
// and never peeks: the loop without its own-quit check, in the real program.
// At exit it writes how often it was asked to the file named by
// NO_QUIT_CHECK_SHIM_COUNT, which shows the program really called it.

#include <cstdio>
#include <cstdlib>

#include "platform/Message.h"

namespace {

// Only the loop's thread asks: a plain count, not a locked add, so the shim
// costs the loop no more than the call.
long g_calls = 0;

struct CountAtExit {
  ~CountAtExit() {
    const char* path = std::getenv("NO_QUIT_CHECK_SHIM_COUNT");
    if (FILE* f = path ? std::fopen(path, "w") : nullptr) {
      std::fprintf(f, "%ld\n", g_calls);
      std::fclose(f);
    }
  }
} g_countAtExit;

}  // namespace

bool platform::IsOwnQuitWaiting() {
  ++g_calls;
  return false;
}
