#pragma once
// Cold figures: a benchmark runs itself again as a fresh process that times
// one first use (a window's first list, the first window) and prints it as
// "cold-ms <ms>"; the figure is the median of several such processes, each
// paying for the fresh pages it touches as a user's first use does.

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

inline void PrintColdMs(double ms) { std::printf("cold-ms %.3f\n", ms); }

// Runs `self arg` `runs` times; the median of the times they print, or 0 when
// one fails or prints none.
inline double ColdMedianMs(const char* self, const std::string& arg, int runs) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const std::string command = std::string("'") + self + "' " + arg;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return 0;
    // The child's own output may come first.
    double ms = 0;
    bool read = false;
    char line[256];
    while (std::fgets(line, sizeof line, pipe))
      if (std::sscanf(line, "cold-ms %lf", &ms) == 1) read = true;
    if (pclose(pipe) != 0 || !read || ms < 0) return 0;
    times.push_back(ms);
  }
  if (times.empty()) return 0;
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}
