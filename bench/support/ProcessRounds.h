#pragma once
// Times one of our tools against a standard one doing the same work, both in
// turn, round after round. Run order biases a pair: under write-back pressure
// the second run pays for the first one's dirty pages, and a warm cache helps
// whoever comes second. So every run starts after an untimed sync, the rounds
// come in an even number with the first to go alternating, each order's
// rounds give their own median ratio, and the figure is the geometric mean of
// the two: a cost the order adds multiplies one order's ratio and divides the
// other's, and cancels there.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

struct ProcessRun {
  double seconds = 0;
  double cpu = 0;  // user + system of the child (of this process and its peers for a call)
  bool ok = false;  // exited with status 0 (the call said it worked)
};

namespace process_rounds {

inline double Seconds(const timeval& t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

}  // namespace process_rounds

// The program's standard output goes to /dev/null: tools print progress and
// sums the benchmark's own output has no use for. Its errors stay.
inline ProcessRun TimeProcess(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  ProcessRun run;
  std::fflush(stdout);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) ::dup2(null, 1);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid) return run;
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.cpu = process_rounds::Seconds(usage.ru_utime) + process_rounds::Seconds(usage.ru_stime);
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return run;
}

namespace process_rounds {

// CPU seconds of a whole process (every thread, ended ones too); negative
// when it cannot be read (gone, or no such process).
inline double ProcessCpuSeconds(pid_t pid) {
  clockid_t clock{};
  timespec t{};
  if (::clock_getcpuclockid(pid, &clock) != 0 || ::clock_gettime(clock, &t) != 0) return -1;
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

}  // namespace process_rounds

// Work done inside this process; its CPU time counts every thread of it, and
// of each process in `peers` (the other side of a round trip), so a side
// that moves its work into the peer is not counted cheaper for it. A peer
// whose time cannot be read fails the run.
inline ProcessRun TimeCall(const std::function<bool()>& work, const std::vector<pid_t>& peers = {}) {
  using process_rounds::ProcessCpuSeconds;
  auto cpu = [&] {
    double sum = ProcessCpuSeconds(::getpid());
    for (pid_t peer : peers) {
      const double s = ProcessCpuSeconds(peer);
      if (s < 0 || sum < 0) return -1.0;
      sum += s;
    }
    return sum;
  };
  const double before = cpu();
  const auto start = std::chrono::steady_clock::now();
  ProcessRun run;
  run.ok = work();
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double after = cpu();
  run.ok = run.ok && before >= 0 && after >= 0;
  run.cpu = after - before;
  return run;
}

// A run the work timed by its own clock, in ms; a negative time means it failed.
inline ProcessRun RunOfMs(double ms) {
  ProcessRun run;
  run.ok = ms >= 0;
  run.seconds = ms / 1000;
  return run;
}

inline double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// At least two, and even, so both orders get as many rounds.
inline int EvenRounds(int requested) { return std::max(2, requested + (requested % 2)); }

struct PairedRounds {
  // One entry per timed round, in the order they ran.
  std::vector<double> ratios;  // reference seconds / our seconds
  std::vector<double> ourSeconds, referenceSeconds, ourCpu, referenceCpu;
  std::vector<bool> oursFirst;
  bool ok = true;

  // The median over the rounds of one order of `of(round index)`.
  double OrderMedian(bool ourFirst, const std::function<double(std::size_t)>& of) const {
    std::vector<double> values;
    for (std::size_t i = 0; i < ratios.size(); ++i)
      if (oursFirst[i] == ourFirst) values.push_back(of(i));
    return Median(values);
  }
  double RatioOursFirst() const { return OrderMedian(true, [&](std::size_t i) { return ratios[i]; }); }
  double RatioReferenceFirst() const { return OrderMedian(false, [&](std::size_t i) { return ratios[i]; }); }
  // The figure: reference time / our time, the order's bias cancelled.
  double Ratio() const { return std::sqrt(RatioOursFirst() * RatioReferenceFirst()); }
  // Our time minus the reference's in seconds; an order's bias adds to one
  // order's difference what it takes from the other's, so the mean cancels it.
  double Difference() const {
    auto diff = [&](std::size_t i) { return ourSeconds[i] - referenceSeconds[i]; };
    return (OrderMedian(true, diff) + OrderMedian(false, diff)) / 2;
  }
};

// A goal line's name for a figure of Ratio(): what was timed, then how.
inline std::string PairedFigure(const std::string& what) {
  return what + " (geometric mean of each order's median)";
}

// `run(ours)` times one side. `prepare` runs before every timed run (untimed:
// fresh folders and the like), then a sync; `check` says whether a run's
// output is right. One untimed warm-up pair first, so neither side pays for a
// cold page cache alone. `rounds` is made even (EvenRounds).
inline PairedRounds RunPaired(int rounds, const std::function<ProcessRun(bool ours)>& run,
                              const std::function<void()>& prepare, const std::function<bool(bool ours)>& check) {
  rounds = EvenRounds(rounds);
  PairedRounds out;
  auto one = [&](bool isOurs) {
    prepare();
    ::sync();
    ProcessRun result = run(isOurs);
    result.ok = result.ok && check(isOurs);
    return result;
  };
  for (int round = -1; round < rounds; ++round) {
    const bool oursFirst = round % 2 == 0;
    ProcessRun a, b;
    if (oursFirst) {
      a = one(true);
      b = one(false);
    } else {
      b = one(false);
      a = one(true);
    }
    if (!a.ok || !b.ok) {
      out.ok = false;
      return out;
    }
    if (round < 0) continue;
    out.ratios.push_back(b.seconds / a.seconds);
    out.ourSeconds.push_back(a.seconds);
    out.referenceSeconds.push_back(b.seconds);
    out.ourCpu.push_back(a.cpu);
    out.referenceCpu.push_back(b.cpu);
    out.oursFirst.push_back(oursFirst);
  }
  return out;
}

// Both sides as programs.
inline PairedRounds RunPairedRounds(int rounds, const std::vector<std::string>& ours,
                                    const std::vector<std::string>& reference, const std::function<void()>& prepare,
                                    const std::function<bool(bool ours)>& check) {
  return RunPaired(
      rounds, [&](bool isOurs) { return TimeProcess(isOurs ? ours : reference); }, prepare, check);
}

// Every round, then each order's median ratio and the figure from them.
inline void PrintPairedRounds(const PairedRounds& r, const char* ourName, const char* referenceName) {
  for (std::size_t i = 0; i < r.ratios.size(); ++i) {
    std::printf("  round %zu (%s first): %s %.1f ms (cpu %.2fs), %s %.1f ms (cpu %.2fs), ratio %.3f\n", i,
                r.oursFirst[i] ? ourName : referenceName, ourName, r.ourSeconds[i] * 1000, r.ourCpu[i],
                referenceName, r.referenceSeconds[i] * 1000, r.referenceCpu[i], r.ratios[i]);
  }
  std::printf("  median ratio with %s first %.3f, with %s first %.3f; together %.3f\n", ourName, r.RatioOursFirst(),
              referenceName, r.RatioReferenceFirst(), r.Ratio());
}
