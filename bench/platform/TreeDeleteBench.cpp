// Deleting a version folder: 2000 data files and 20 programs in 20 folders,
// by one SHFileOperationW and file by file with DeleteFileW as the launcher
// does, against plain std::filesystem::remove_all. Deleting must look up the
// running programs once per tree, not once per file. After the benchmarks,
// each way against remove_all in rounds that alternate which goes first,
// each order's median (no goal: the figures say what the checks cost).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "ProcessRounds.h"

#include "platform/FileSystem.h"
#include "platform/Shell.h"
#include "platform/Text.h"

namespace {

namespace fs = std::filesystem;

const fs::path& Root() {
  static const fs::path root = fs::temp_directory_path() / ("tree_delete_bench_" + std::to_string(getpid()));
  return root;
}

void MakeTree() {
  for (int d = 0; d < 20; ++d) {
    const fs::path dir = Root() / "tree" / ("sub" + std::to_string(d));
    fs::create_directories(dir);
    for (int f = 0; f < 100; ++f) std::ofstream(dir / ("file" + std::to_string(f) + ".dat")) << "data";
    fs::copy_file("/bin/true", dir / "program");
  }
}

void DeleteFileByFile(const fs::path& dir) {
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (fs::is_directory(fs::symlink_status(entry.path()))) DeleteFileByFile(entry.path());
    else DeleteFileW(platform::Utf8ToWide(entry.path().string()).c_str());
  }
  RemoveDirectoryW(platform::Utf8ToWide(dir.string()).c_str());
}

void BM_RemoveAll(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    MakeTree();
    state.ResumeTiming();
    fs::remove_all(Root() / "tree");
  }
}
BENCHMARK(BM_RemoveAll)->Unit(benchmark::kMillisecond);

bool ShDelete(const std::u16string& from) {
  SHFILEOPSTRUCTW op{};
  op.wFunc = FO_DELETE;
  op.pFrom = from.c_str();
  op.fFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOERRORUI;
  return SHFileOperationW(&op) == 0;
}

// Double-null-ended, as SHFileOperationW takes it.
std::u16string TreeForShell() { return platform::Utf8ToWide((Root() / "tree").string()) + u'\0'; }

void BM_ShFileOperationDelete(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    MakeTree();
    const std::u16string from = TreeForShell();
    state.ResumeTiming();
    if (!ShDelete(from)) state.SkipWithError("tree not deleted");
  }
}
BENCHMARK(BM_ShFileOperationDelete)->Unit(benchmark::kMillisecond);

void BM_DeleteFileByFile(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    MakeTree();
    state.ResumeTiming();
    DeleteFileByFile(Root() / "tree");
    if (fs::exists(Root() / "tree")) state.SkipWithError("tree not deleted");
  }
}
BENCHMARK(BM_DeleteFileByFile)->Unit(benchmark::kMillisecond);

void CompareWithRemoveAll(const char* name, const std::function<bool()>& deleteTree) {
  // Few rounds: after the sync that starts each run a delete takes seconds.
  const PairedRounds r = RunPaired(
      4,
      [&](bool ours) {
        return TimeCall([&] {
          if (!ours) return fs::remove_all(Root() / "tree") > 0;
          return deleteTree() && !fs::exists(Root() / "tree");
        });
      },
      MakeTree, [](bool) { return true; });
  std::printf("\n%s against remove_all:\n", name);
  if (!r.ok) {
    std::printf("  a tree was not deleted\n");
    return;
  }
  PrintPairedRounds(r, name, "remove_all");
  std::printf("  %s / remove_all %.2f\n", name, 1 / r.Ratio());
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  CompareWithRemoveAll("SHFileOperationW", [] { return ShDelete(TreeForShell()); });
  CompareWithRemoveAll("DeleteFileW file by file", [] {
    DeleteFileByFile(Root() / "tree");
    return true;
  });
  fs::remove_all(Root());
  return 0;
}
