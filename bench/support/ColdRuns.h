#pragma once
// Cold figures: the first run of a path in a fresh process pays for new
// pages, relocations and caches that later runs in the same process do not,
// so a benchmark's one cold iteration says little and its warm mean hides
// that cost. These helpers run this program again, once per figure, with a
// flag that makes it time the path once and print the milliseconds.

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace benchcold {

// Whether this process was started to print one cold figure for `flag`.
inline bool IsColdRun(int argc, char** argv, const char* flag) {
  for (int i = 1; i < argc; ++i)
    if (std::string(argv[i]) == flag) return true;
  return false;
}

// Runs this program `runs` times with `flag`, each a fresh process after
// an untimed sync (so one run does not pay for the last one's writes), and
// returns the figures they printed; runs that printed none are left out.
inline std::vector<double> ColdRuns(const char* flag, int runs) {
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::string command = "'" + self + "' " + flag;
  std::vector<double> figures;
  for (int i = 0; i < runs; ++i) {
    std::fflush(nullptr);
    ::sync();
    FILE* child = ::popen(command.c_str(), "r");
    if (!child) continue;
    double ms = 0;
    const bool read = std::fscanf(child, "%lf", &ms) == 1;
    if (::pclose(child) == 0 && read) figures.push_back(ms);
  }
  return figures;
}

inline double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

inline double Worst(const std::vector<double>& v) { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); }

}  // namespace benchcold
