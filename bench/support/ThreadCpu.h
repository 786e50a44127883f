#pragma once
// CPU time of the calling thread: on a shared machine the wall time of a
// run counts what other processes took from it, its thread's CPU does not.

#include <time.h>

namespace benchcpu {

inline double ThreadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

}  // namespace benchcpu
