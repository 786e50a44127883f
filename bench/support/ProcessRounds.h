#pragma once
// Times programs as whole processes (start-up and exit included), for the
// benchmarks that compare one of our tools with a standard one: both run in
// turn, the first to go alternating by round, and the median of the per-round
// ratios is the figure, so a load that changes during the run hits both sides.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

struct ProcessRun {
  double seconds = 0;
  double cpu = 0;  // user + system of the child
  bool ok = false;  // exited with status 0
};

inline ProcessRun TimeProcess(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  ProcessRun run;
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid) return run;
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  run.cpu = seconds(usage.ru_utime) + seconds(usage.ru_stime);
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return run;
}

inline double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct PairedRounds {
  std::vector<double> ratios;  // reference seconds / our seconds, one per round
  std::vector<double> ourSeconds, referenceSeconds, ourCpu, referenceCpu;
  bool ok = true;
};

// `prepare` runs before every timed process (untimed: fresh folders and the
// like); `check` says whether a run's output is right. One untimed warm-up
// pair first, so neither side pays for a cold page cache alone.
inline PairedRounds RunPairedRounds(int rounds, const std::vector<std::string>& ours,
                                    const std::vector<std::string>& reference, const std::function<void()>& prepare,
                                    const std::function<bool(bool ours)>& check) {
  PairedRounds out;
  auto one = [&](bool isOurs) {
    prepare();
    ProcessRun run = TimeProcess(isOurs ? ours : reference);
    run.ok = run.ok && check(isOurs);
    return run;
  };
  for (int round = -1; round < rounds; ++round) {
    ProcessRun a, b;
    if (round % 2 == 0) {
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
  }
  return out;
}
