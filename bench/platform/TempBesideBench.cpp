// A write beside its target (an ini file, a copy) in a folder that also holds
// 10,000 files of other names that look like temporaries of a live process,
// two hours old, against the same write in an empty folder. Only the target's
// own temporaries are looked into, so the crowd may cost a listing of the
// folder, never a look at that process.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "GoalLine.h"

#include "platform/FileSystem.h"
#include "platform/Profile.h"
#include "platform/Text.h"

namespace {

namespace fs = std::filesystem;

constexpr int kLookAlikes = 10000;

const fs::path& Root() {
  static const fs::path root = fs::temp_directory_path() / ("temp_beside_bench_" + std::to_string(getpid()));
  return root;
}

fs::path Folder(bool crowded) { return Root() / (crowded ? "crowded" : "empty"); }

// A process that lives while the benchmark runs: the pid the look-alikes name.
pid_t StartLiveProcess() {
  const pid_t pid = fork();
  if (pid == 0) {
    for (;;) pause();
  }
  return pid;
}

void MakeFolders(pid_t live) {
  fs::create_directories(Folder(false));
  fs::create_directories(Folder(true));
  const char* tags[] = {".tmp", ".copy", ".part"};
  const timespec old[2] = {{time(nullptr) - 2 * 3600, 0}, {time(nullptr) - 2 * 3600, 0}};
  for (int i = 0; i < kLookAlikes; ++i) {
    const fs::path file = Folder(true) / ("photo-" + std::to_string(i) + tags[i % 3] + std::to_string(live));
    std::ofstream(file) << "the user's";
    utimensat(AT_FDCWD, file.c_str(), old, 0);
  }
  std::ofstream(Root() / "source.bin") << std::string(4096, 'x');
}

int g_value = 0;

bool WriteProfile(bool crowded) {
  const std::u16string file = platform::Utf8ToWide((Folder(crowded) / "settings.ini").string());
  return WritePrivateProfileStringW(u"S", u"K", platform::Utf8ToWide(std::to_string(++g_value)).c_str(), file.c_str());
}

bool Copy(bool crowded) {
  return CopyFileW(platform::Utf8ToWide((Root() / "source.bin").string()).c_str(),
                   platform::Utf8ToWide((Folder(crowded) / "chat.gif").string()).c_str(), FALSE);
}

void BM_ProfileWrite(benchmark::State& state) {
  for (auto _ : state)
    if (!WriteProfile(state.range(0) != 0)) state.SkipWithError("write failed");
}
BENCHMARK(BM_ProfileWrite)->ArgName("lookalikes")->Arg(0)->Arg(kLookAlikes)->Unit(benchmark::kMicrosecond);

void BM_CopyFileW(benchmark::State& state) {
  for (auto _ : state)
    if (!Copy(state.range(0) != 0)) state.SkipWithError("copy failed");
}
BENCHMARK(BM_CopyFileW)->ArgName("lookalikes")->Arg(0)->Arg(kLookAlikes)->Unit(benchmark::kMicrosecond);

// Median ms a write costs more in the crowded folder, over rounds that
// alternate which folder goes first.
double ExtraMs(bool (*write)(bool)) {
  std::vector<double> extra;
  for (int round = 0; round < 200; ++round) {
    double ms[2] = {};
    for (int turn = 0; turn < 2; ++turn) {
      const bool crowded = (round + turn) % 2 != 0;
      const auto start = std::chrono::steady_clock::now();
      if (!write(crowded)) return -1;
      ms[crowded] = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
    extra.push_back(ms[1] - ms[0]);
  }
  std::nth_element(extra.begin(), extra.begin() + extra.size() / 2, extra.end());
  return extra[extra.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const pid_t live = StartLiveProcess();
  MakeFolders(live);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  // A listing of 10,000 names costs about a millisecond; a look into the live
  // process for each of them costs hundreds.
  const double profile = ExtraMs(&WriteProfile), copy = ExtraMs(&Copy);
  PrintGoal("ini write, extra for 10000 look-alikes", profile, "ms", "<", 10);
  PrintGoal("CopyFileW, extra for 10000 look-alikes", copy, "ms", "<", 10);
  const bool kept = std::distance(fs::directory_iterator(Folder(true)), fs::directory_iterator()) == kLookAlikes + 2;
  std::printf("look-alikes %s\n", kept ? "all kept" : "NOT all kept");
  kill(live, SIGKILL);
  waitpid(live, nullptr, 0);
  fs::remove_all(Root());
  return kept ? 0 : 1;
}
