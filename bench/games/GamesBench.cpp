// The game library's heavy paths against the standard tools doing the same
// work, in one run: 7z extraction of a 300 MB archive by our extractor tool
// against "7z x", both as processes, alternating; a patch
// that rewrites 300 MB against "bzip2 -dc" plus a copy, MD5 of 1 GB against
// md5sum. Prints each ratio (tool time / our time; 1.0 means as fast).
// Inputs are made once into $TMPDIR/games-bench-<uid> and kept for later runs.

#include <algorithm>
#include <benchmark/benchmark.h>
#include "ProcessRounds.h"
#include "RatioReporter.h"
#include <bzlib.h>
#include <openssl/evp.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <string>

#include "games/ArchiveExtraction.h"
#include "games/Md5.h"
#include "games/PatchTask.h"
#include "runtime/FileEx.h"

namespace fs = std::filesystem;

namespace {

constexpr int kFiles = 30;
constexpr size_t kFileSize = 10u << 20;  // 30 x 10 MiB = 300 MiB
constexpr size_t kHashSize = 1u << 30;

fs::path Root() {
  static const fs::path root = fs::temp_directory_path() / ("games-bench-" + std::to_string(getuid()));
  return root;
}

std::string Quote(const fs::path& p) { return "'" + p.string() + "'"; }

void Shell(const std::string& command) {
  if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) {
    std::fprintf(stderr, "failed: %s\n", command.c_str());
    std::exit(1);
  }
}

// Half the files are noise, half are text-like: archives and patches see both.
std::string FileData(int index) {
  std::mt19937_64 gen(static_cast<unsigned>(index) + 1);
  std::string data(kFileSize, '\0');
  if (index % 2 == 0) {
    for (size_t i = 0; i + 8 <= data.size(); i += 8) {
      std::uint64_t v = gen();
      std::memcpy(&data[i], &v, 8);
    }
  } else {
    static const char* kWords[] = {"level ", "sprite ", "texture ", "sound ", "map\n", "quest ", "item "};
    size_t at = 0;
    while (at < data.size()) {
      const char* w = kWords[gen() % 7];
      for (const char* c = w; *c && at < data.size(); ++c) data[at++] = *c;
    }
  }
  return data;
}

void PutU32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

std::string Md5Raw(const std::string& data) {
  unsigned char d[16];
  unsigned n = 16;
  EVP_Digest(data.data(), data.size(), d, &n, EVP_md5(), nullptr);
  return std::string(reinterpret_cast<char*>(d), 16);
}

void WriteBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Makes the inputs that are missing.
void Prepare() {
  fs::create_directories(Root());
  const fs::path data = Root() / "data";
  if (!fs::exists(Root() / "data.done")) {
    fs::create_directories(data);
    for (int i = 0; i < kFiles; ++i) WriteBytes(data / ("file" + std::to_string(i) + ".bin"), FileData(i));
    WriteBytes(data / "update.ini", "[Setting]\nVersion=1.0.1\n");
    WriteBytes(Root() / "data.done", "");
  }
  if (!fs::exists(Root() / "archive.7z")) Shell("cd " + Quote(data) + " && 7z a -t7z -mx=1 ../archive.7z .");
  if (!fs::exists(Root() / "patch.dat")) {
    std::string payload;
    for (int i = 0; i < kFiles; ++i) {
      std::string content = FileData(i);
      std::string head(300, '\0');
      std::string name = "file" + std::to_string(i) + ".bin";
      std::memcpy(head.data(), name.data(), name.size());
      head.replace(276, 16, Md5Raw(content));
      std::string sizes;
      PutU32(sizes, static_cast<std::uint32_t>(content.size()));
      PutU32(sizes, static_cast<std::uint32_t>(content.size()));
      head.replace(292, 8, sizes);
      payload += head;
      payload += content;
    }
    std::string compressed(payload.size() + payload.size() / 100 + 600, '\0');
    unsigned length = static_cast<unsigned>(compressed.size());
    BZ2_bzBuffToBuffCompress(compressed.data(), &length, payload.data(), static_cast<unsigned>(payload.size()), 9, 0,
                             0);
    compressed.resize(length);
    WriteBytes(Root() / "payload.bz2", compressed);
    std::string patch = "ZEPA";
    patch += std::string("\x01\x00\x1C\x00", 4);
    PutU32(patch, 0);
    patch += std::string("\x01\x00", 2);
    patch += Md5Raw(payload);
    patch += std::string(2, '\0');
    PutU32(patch, static_cast<std::uint32_t>(payload.size()));
    patch += compressed;
    WriteBytes(Root() / "patch.dat", patch);
  }
  if (!fs::exists(Root() / "big.bin") || fs::file_size(Root() / "big.bin") != kHashSize) {
    std::ofstream out(Root() / "big.bin", std::ios::binary | std::ios::trunc);
    std::string block = FileData(0);
    // The last block is cut so the file is exactly kHashSize and the check above holds next run.
    for (size_t done = 0; done < kHashSize; done += block.size()) {
      out.write(block.data(), static_cast<std::streamsize>(std::min(block.size(), kHashSize - done)));
    }
  }
}

void FreshFolder(const fs::path& folder) {
  fs::remove_all(folder);
  fs::create_directories(folder);
}

void RunPatch(benchmark::State& state, std::uint32_t flags) {
  const fs::path out = Root() / "patch-ours";
  for (auto _ : state) {
    state.PauseTiming();
    FreshFolder(out);
    state.ResumeTiming();
    std::mutex lock;
    std::condition_variable cv;
    bool done = false;
    int type = 0;
    PatchTask task;
    task.patchFile = (Root() / "patch.dat").u16string();
    task.targetFolder = out.u16string();
    task.flags = flags;
    task.progress = [](PatchTask*, int) {};
    task.done = [&](PatchTask*, int t, int) {
      std::lock_guard<std::mutex> guard(lock);
      type = t;
      done = true;
      cv.notify_all();
    };
    if (StartPatchTask(&task) != 0) state.SkipWithError("not started");
    JoinPatchTask(&task);
    if (!done || type != 0) state.SkipWithError("patch failed");
  }
}

void BM_PatchOurs(benchmark::State& state) { RunPatch(state, 0); }

// The same apply with written files left to the page cache: the difference
// is what forcing every file to disk costs.
void BM_PatchOursNoSync(benchmark::State& state) { RunPatch(state, PatchTask::kNoSync); }

// libbz2 itself with 64 KiB reads (bzip2 -dc reads 5,000 bytes at a time),
// writing the payload and a copy of it like the tool line below.
void BM_PatchLibrary(benchmark::State& state) {
  const fs::path out = Root() / "patch-lib";
  std::vector<char> buffer(64 * 1024);
  for (auto _ : state) {
    state.PauseTiming();
    FreshFolder(out);
    state.ResumeTiming();
    FILE* in = std::fopen((Root() / "payload.bz2").c_str(), "rb");
    FILE* payload = std::fopen((out / "payload").c_str(), "wb");
    int error = BZ_OK;
    BZFILE* bz = in ? BZ2_bzReadOpen(&error, in, 0, 0, nullptr, 0) : nullptr;
    while (bz && error == BZ_OK) {
      const int got = BZ2_bzRead(&error, bz, buffer.data(), static_cast<int>(buffer.size()));
      if (got > 0) std::fwrite(buffer.data(), 1, static_cast<std::size_t>(got), payload);
    }
    if (error != BZ_STREAM_END) state.SkipWithError("bzip2 failed");
    if (bz) BZ2_bzReadClose(&error, bz);
    if (in) std::fclose(in);
    if (payload) std::fclose(payload);
    fs::copy_file(out / "payload", out / "copy");
  }
}

void BM_PatchTool(benchmark::State& state) {
  const fs::path out = Root() / "patch-tool";
  for (auto _ : state) {
    state.PauseTiming();
    FreshFolder(out);
    state.ResumeTiming();
    Shell("bzip2 -dc " + Quote(Root() / "payload.bz2") + " > " + Quote(out / "payload") + " && cp " +
          Quote(out / "payload") + " " + Quote(out / "copy"));
  }
}

void BM_Md5Ours(benchmark::State& state) {
  std::vector<char> buffer(64 * 1024);
  for (auto _ : state) {
    CFileEx file;
    if (!file.Open((Root() / "big.bin").u16string(), 0xA0)) state.SkipWithError("open failed");
    Md5 md5;
    for (;;) {
      unsigned got = file.Read(buffer.data(), static_cast<unsigned>(buffer.size()));
      if (got == 0) break;
      md5.Update(buffer.data(), got);
    }
    std::uint8_t digest[16];
    md5.Finish(digest);
    benchmark::DoNotOptimize(digest);
  }
}

void BM_Md5Tool(benchmark::State& state) {
  for (auto _ : state) Shell("md5sum " + Quote(Root() / "big.bin"));
}

BENCHMARK(BM_PatchOurs)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_PatchOursNoSync)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_PatchTool)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_PatchLibrary)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_Md5Ours)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Md5Tool)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Our extractor and 7-Zip's own program, both as processes (7z's binary, not
// its shell wrapper), alternating, GAMES_BENCH_ROUNDS rounds (default 9).
void ExtractRounds() {
  const char* roundsText = std::getenv("GAMES_BENCH_ROUNDS");
  const int rounds = std::max(1, roundsText ? std::atoi(roundsText) : 9);
  const fs::path self = fs::read_symlink("/proc/self/exe").parent_path();
  const fs::path archive = Root() / "archive.7z", ours = Root() / "out-ours", theirs = Root() / "out-tool";
  const std::vector<std::string> ourArgs{(self / "archive_extract").string(), archive.string(), ours.string(),
                                         "update.ini"};
  const std::vector<std::string> toolArgs{"/usr/lib/p7zip/7z", "x", "-y", "-bd", "-o" + theirs.string(),
                                          archive.string()};
  auto fresh = [&] {
    FreshFolder(ours);
    FreshFolder(theirs);
  };
  // Every file whole, on both sides.
  auto whole = [&](bool isOurs) {
    std::error_code ec;
    const fs::path folder = isOurs ? ours : theirs;
    for (int i = 0; i < kFiles; ++i) {
      if (fs::file_size(folder / ("file" + std::to_string(i) + ".bin"), ec) != kFileSize) return false;
    }
    return fs::exists(folder / "update.ini");
  };
  // 7z prints its progress to the terminal: keep the benchmark's output readable.
  std::fflush(stdout);
  const int saved = ::dup(1);
  const int null = ::open("/dev/null", O_WRONLY);
  ::dup2(null, 1);
  const PairedRounds r = RunPairedRounds(rounds, ourArgs, toolArgs, fresh, whole);
  ::dup2(saved, 1);
  ::close(saved);
  ::close(null);
  fs::remove_all(ours);
  fs::remove_all(theirs);
  std::printf("\nExtract %d MiB as processes, %d rounds after a warm-up pair:\n", kFiles * 10, rounds);
  if (!r.ok) {
    std::printf("Extract    no result (an extraction failed or came out short)\n");
    return;
  }
  for (std::size_t i = 0; i < r.ratios.size(); ++i) {
    std::printf("  round %zu: archive_extract %.0f ms (cpu %.2fs), 7z x %.0f ms (cpu %.2fs), ratio %.3f\n", i,
                r.ourSeconds[i] * 1000, r.ourCpu[i], r.referenceSeconds[i] * 1000, r.referenceCpu[i], r.ratios[i]);
  }
  std::printf("Extract    %.2f (median of paired rounds, 7z x / archive_extract; goal >= 1.0)\n", Median(r.ratios));
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Prepare();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto time = [&](const std::string& name) {
    for (const auto& [key, value] : reporter.times)
      if (key.rfind("BM_" + name + "/", 0) == 0) return value;
    return 0.0;
  };
  std::printf("\nratio = reference time / our time (goal: at least 0.95)\n");
  const char* rows[][3] = {{"Patch", "PatchOurs", "PatchTool"},
                           {"Patch/lib", "PatchOurs", "PatchLibrary"},
                           {"Md5", "Md5Ours", "Md5Tool"}};
  for (const auto& row : rows) {
    const double ours = time(row[1]), reference = time(row[2]);
    if (ours <= 0 || reference <= 0) {
      std::printf("%-10s no result\n", row[0]);
      continue;
    }
    std::printf("%-10s %.2f (%s against %s)\n", row[0], reference / ours, row[1], row[2]);
  }
  if (time("PatchOurs") > 0 && time("PatchOursNoSync") > 0) {
    const double cost = time("PatchOurs") - time("PatchOursNoSync");  // times are in ms
    if (cost > 0)
      std::printf("forcing patched files to disk costs %.0f ms of %.0f ms per apply\n", cost, time("PatchOurs"));
    else
      std::printf("forcing patched files to disk: no cost measurable, the runs varied by more (%.0f ms against "
                  "%.0f ms without it)\n", time("PatchOurs"), time("PatchOursNoSync"));
  }
  ExtractRounds();
  benchmark::Shutdown();
  return 0;
}
