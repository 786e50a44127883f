#pragma once
// Cold figures: the first run of a path in a fresh process pays for new
// pages, relocations and caches that later runs in the same process do not,
// so a benchmark's one cold iteration says little and its warm mean hides
// that cost. A benchmark runs itself again, once per figure, with a flag that
// makes it time the path once and print "cold-ms <ms>" (PrintColdMs).

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace benchcold {

// Whether this process was started to print one cold figure for `flag`.
inline bool IsColdRun(int argc, char** argv, const char* flag) {
  for (int i = 1; i < argc; ++i)
    if (std::string(argv[i]) == flag) return true;
  return false;
}

inline void PrintColdMs(double ms) { std::printf("cold-ms %.3f\n", ms); }

// What `runs` fresh processes gave: the figures of those that printed one,
// and how many failed (a bad exit status or no figure). A failed run is
// reported where it happens and counted, so a figure built from the rest
// cannot pass for a whole one.
struct ColdFigures {
  std::vector<double> ms;
  int failed = 0;
  // Every run gave its figure.
  bool Complete() const { return failed == 0 && !ms.empty(); }
};

// Runs this program `runs` times with `args`, each a fresh process after an
// untimed sync (so one run does not pay for the last one's writes).
inline ColdFigures ColdRuns(const std::string& args, int runs) {
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::string command = "'" + self + "' " + args;
  ColdFigures out;
  for (int i = 0; i < runs; ++i) {
    std::fflush(nullptr);
    ::sync();
    FILE* child = ::popen(command.c_str(), "r");
    if (!child) {
      std::printf("cold run %s: could not start\n", args.c_str());
      ++out.failed;
      continue;
    }
    // The child's own output may come first.
    double ms = 0;
    bool read = false;
    char line[256];
    while (std::fgets(line, sizeof line, child))
      if (std::sscanf(line, "cold-ms %lf", &ms) == 1) read = true;
    const int status = ::pclose(child);
    if (status == 0 && read && ms >= 0) {
      out.ms.push_back(ms);
      continue;
    }
    ++out.failed;
    if (status != 0)
      std::printf("cold run %s failed: status %d\n", args.c_str(), status);
    else
      std::printf("cold run %s failed: no figure\n", args.c_str());
    std::fflush(stdout);
  }
  return out;
}

// `pairs` runs of each of two paths, one of each in turn, the first to go
// alternating pair by pair (a b, b a, a b ...): a drift of the machine, a
// warm cache or the last run's writes then weigh on both alike.
inline void InTurn(int pairs, const std::function<void()>& a, const std::function<void()>& b) {
  for (int i = 0; i < pairs; ++i) {
    if (i % 2 == 0) {
      a();
      b();
    } else {
      b();
      a();
    }
  }
}

struct ColdPair {
  ColdFigures a, b;
  bool Complete() const { return a.Complete() && b.Complete(); }
};

// Cold figures of two paths (each run a fresh process with its args), in turn.
inline ColdPair ColdRunsInTurn(const std::string& argsA, const std::string& argsB, int pairs) {
  ColdPair out;
  auto add = [](ColdFigures& to, const ColdFigures& run) {
    to.ms.insert(to.ms.end(), run.ms.begin(), run.ms.end());
    to.failed += run.failed;
  };
  InTurn(
      pairs, [&] { add(out.a, ColdRuns(argsA, 1)); }, [&] { add(out.b, ColdRuns(argsB, 1)); });
  return out;
}

inline double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

inline double Worst(const std::vector<double>& v) { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); }

// The median of `runs` cold figures, or 0 when any run failed (each failure
// is reported by ColdRuns).
inline double ColdMedianMs(const std::string& args, int runs) {
  const ColdFigures figures = ColdRuns(args, runs);
  return figures.Complete() ? Median(figures.ms) : 0;
}

}  // namespace benchcold
