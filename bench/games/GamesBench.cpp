// The game library's heavy paths against the standard tools doing the same
// work, in one run: a patch that rewrites 300 MB against "bzip2 -dc" plus a
// copy and against libbz2 itself, MD5 of 1 GB against md5sum, 7z extraction
// of a 300 MB archive by our extractor tool against "7z x" (both as
// processes), and what forcing patched files to disk costs. Each comparison
// pairs its two sides round by round, alternating which goes first (see
// ProcessRounds.h). Prints each ratio (tool time / our time; 1.0 means as
// fast) against its goal. GAMES_BENCH_ROUNDS sets the rounds of every
// comparison (default 6, and 10 for the extraction).
// Inputs are made once into $TMPDIR/games-bench-<uid> and kept for later runs;
// each run writes its outputs into a folder of its own there, so two runs of
// one user do not clash.

#include <algorithm>
#include "GoalLine.h"
#include "ProcessRounds.h"
#include <bzlib.h>
#include <openssl/evp.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <vector>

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

// This run's outputs, removed when it ends.
fs::path RunDir() {
  static const fs::path dir = [] {
    fs::create_directories(Root());
    std::string pattern = (Root() / "run-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
      std::perror("mkdtemp");
      std::exit(1);
    }
    return fs::path(pattern);
  }();
  return dir;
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

// Makes the inputs that are missing; the lock keeps a second run from
// reading them half made.
void Prepare() {
  fs::create_directories(Root());
  const int lock = open((Root() / "inputs.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock < 0 || flock(lock, LOCK_EX) != 0) {
    std::perror("inputs.lock");
    std::exit(1);
  }
  const fs::path data = Root() / "data";
  if (!fs::exists(Root() / "data.done")) {
    fs::create_directories(data);
    for (int i = 0; i < kFiles; ++i) WriteBytes(data / ("file" + std::to_string(i) + ".bin"), FileData(i));
    WriteBytes(data / "update.ini", "[Setting]\nVersion=1.0.1\n");
    WriteBytes(Root() / "data.done", "");
  }
  if (!fs::exists(Root() / "archive.7z")) {
    // Made under another name first: a run stopped half way leaves no archive that looks whole.
    fs::remove(Root() / "archive.part.7z");
    Shell("cd " + Quote(data) + " && 7z a -t7z -mx=1 ../archive.part.7z . && mv ../archive.part.7z ../archive.7z");
  }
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
  close(lock);
}

void FreshFolder(const fs::path& folder) {
  fs::remove_all(folder);
  fs::create_directories(folder);
}

int Rounds(int fallback) {
  const char* text = std::getenv("GAMES_BENCH_ROUNDS");
  return EvenRounds(text ? std::atoi(text) : fallback);
}

bool PatchOurs(const fs::path& out, std::uint32_t flags) {
  std::mutex lock;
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
  };
  if (StartPatchTask(&task) != 0) return false;
  JoinPatchTask(&task);
  std::lock_guard<std::mutex> guard(lock);
  return done && type == 0;
}

// libbz2 itself with 64 KiB reads (bzip2 -dc reads 5,000 bytes at a time),
// writing the payload and a copy of it like the tool's command.
bool PatchLibrary(const fs::path& out) {
  std::vector<char> buffer(64 * 1024);
  FILE* in = std::fopen((Root() / "payload.bz2").c_str(), "rb");
  FILE* payload = std::fopen((out / "payload").c_str(), "wb");
  int error = BZ_OK;
  BZFILE* bz = in && payload ? BZ2_bzReadOpen(&error, in, 0, 0, nullptr, 0) : nullptr;
  while (bz && error == BZ_OK) {
    const int got = BZ2_bzRead(&error, bz, buffer.data(), static_cast<int>(buffer.size()));
    if (got > 0) std::fwrite(buffer.data(), 1, static_cast<std::size_t>(got), payload);
  }
  const bool ok = bz && error == BZ_STREAM_END;
  if (bz) BZ2_bzReadClose(&error, bz);
  if (in) std::fclose(in);
  if (payload) std::fclose(payload);
  std::error_code ec;
  return ok && fs::copy_file(out / "payload", out / "copy", ec);
}

bool Md5Ours() {
  std::vector<char> buffer(64 * 1024);
  CFileEx file;
  if (!file.Open((Root() / "big.bin").u16string(), 0xA0)) return false;
  Md5 md5;
  for (;;) {
    const unsigned got = file.Read(buffer.data(), static_cast<unsigned>(buffer.size()));
    if (got == 0) break;
    md5.Update(buffer.data(), got);
  }
  std::uint8_t digest[16];
  md5.Finish(digest);
  return true;
}

// Every patched file whole.
bool PatchedWhole(const fs::path& folder) {
  std::error_code ec;
  for (int i = 0; i < kFiles; ++i)
    if (fs::file_size(folder / ("file" + std::to_string(i) + ".bin"), ec) != kFileSize) return false;
  return true;
}

bool PayloadWhole(const fs::path& folder) {
  std::error_code ec;
  const auto size = fs::file_size(folder / "payload", ec);
  return !ec && size > 0 && fs::file_size(folder / "copy", ec) == size;
}

// Prints the rounds and the ratio's goal line; the ratio, or 0 with no result.
double Report(const char* title, const std::string& what, const PairedRounds& r, const char* ourName,
              const char* toolName, double goal) {
  std::printf("\n%s, %zu rounds after a warm-up pair:\n", title, r.ratios.size());
  const std::string figure = PairedFigure(what);
  if (!r.ok) {
    std::printf("  no result: a run failed or its output came out short\n");
    PrintGoalNoResult(figure, "", ">=", goal);
    return 0;
  }
  PrintPairedRounds(r, ourName, toolName);
  PrintGoal(figure, r.Ratio(), "", ">=", goal);
  return r.Ratio();
}

// A patch that rewrites 300 MiB: ours (every file forced to disk, as it
// ships) against bzip2 -dc plus a copy, and against libbz2 in this process.
void PatchRounds() {
  const fs::path ours = RunDir() / "patch-ours", tool = RunDir() / "patch-tool", lib = RunDir() / "patch-lib";
  auto fresh = [&] {
    FreshFolder(ours);
    FreshFolder(tool);
    FreshFolder(lib);
  };
  const std::string command = "bzip2 -dc " + Quote(Root() / "payload.bz2") + " > " + Quote(tool / "payload") +
                              " && cp " + Quote(tool / "payload") + " " + Quote(tool / "copy");
  const PairedRounds againstTool = RunPaired(
      Rounds(6),
      [&](bool isOurs) {
        return isOurs ? TimeCall([&] { return PatchOurs(ours, 0); }) : TimeProcess({"sh", "-c", command});
      },
      fresh, [&](bool isOurs) { return isOurs ? PatchedWhole(ours) : PayloadWhole(tool); });
  Report("Patch of 300 MiB: ours against bzip2 -dc and cp",
         "games patch of 300 MiB, time bzip2 -dc + cp / ours, as processes", againstTool, "ours", "bzip2", 0.95);

  const PairedRounds againstLibrary = RunPaired(
      Rounds(6),
      [&](bool isOurs) {
        return TimeCall([&] { return isOurs ? PatchOurs(ours, 0) : PatchLibrary(lib); });
      },
      fresh, [&](bool isOurs) { return isOurs ? PatchedWhole(ours) : PayloadWhole(lib); });
  Report("Patch of 300 MiB: ours against libbz2 and a copy in this process",
         "games patch of 300 MiB, time libbz2 + copy / ours, in this process", againstLibrary, "ours", "libbz2", 0.95);

  // The same apply with written files left to the page cache; the sync before
  // each run keeps one run's writes out of the next one's time.
  const PairedRounds syncCost = RunPaired(
      Rounds(6), [&](bool forced) { return TimeCall([&] { return PatchOurs(ours, forced ? 0u : std::uint32_t{PatchTask::kNoSync}); }); },
      fresh, [&](bool) { return PatchedWhole(ours); });
  std::printf("\nPatch of 300 MiB, files forced to disk against left to the page cache:\n");
  if (syncCost.ok) {
    PrintPairedRounds(syncCost, "forced", "cached");
    std::printf("forcing patched files to disk costs %.0f ms per apply (median %.0f ms forced, %.0f ms cached)\n",
                syncCost.Difference() * 1000, Median(syncCost.ourSeconds) * 1000,
                Median(syncCost.referenceSeconds) * 1000);
  } else {
    std::printf("  no result: a patch failed\n");
  }
  fs::remove_all(ours);
  fs::remove_all(tool);
  fs::remove_all(lib);
}

void Md5Rounds() {
  const PairedRounds r = RunPaired(
      Rounds(6),
      [&](bool isOurs) {
        return isOurs ? TimeCall(Md5Ours) : TimeProcess({"md5sum", (Root() / "big.bin").string()});
      },
      [] {}, [](bool) { return true; });
  Report("MD5 of 1 GiB: ours against md5sum", "games MD5 of 1 GiB, time md5sum / ours", r, "ours", "md5sum", 0.95);
}

// Our extractor and 7-Zip's own program, both as processes (7z's binary, not
// its shell wrapper).
void ExtractRounds() {
  const fs::path self = fs::read_symlink("/proc/self/exe").parent_path();
  const fs::path archive = Root() / "archive.7z", ours = RunDir() / "out-ours", theirs = RunDir() / "out-tool";
  const std::vector<std::string> ourArgs{(self / "archive_extract").string(), archive.string(), ours.string(),
                                         "update.ini"};
  const std::vector<std::string> toolArgs{"/usr/lib/p7zip/7z", "x", "-y", "-bd", "-o" + theirs.string(),
                                          archive.string()};
  auto fresh = [&] {
    FreshFolder(ours);
    FreshFolder(theirs);
  };
  auto whole = [&](bool isOurs) {
    const fs::path folder = isOurs ? ours : theirs;
    return PatchedWhole(folder) && fs::exists(folder / "update.ini");
  };
  const PairedRounds r = RunPairedRounds(Rounds(10), ourArgs, toolArgs, fresh, whole);
  fs::remove_all(ours);
  fs::remove_all(theirs);
  Report("Extract 300 MiB as processes: archive_extract against 7z x",
         "games extract of 300 MiB, time 7z x / archive_extract, as processes", r, "archive_extract", "7z", 0.95);
}

}  // namespace

int main() {
  Prepare();
  std::printf("ratio = tool time / our time\n");
  PatchRounds();
  Md5Rounds();
  ExtractRounds();
  fs::remove_all(RunDir());
  return 0;
}
