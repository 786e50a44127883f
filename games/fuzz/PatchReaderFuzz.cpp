// Fuzz target: the patch applier on arbitrary package bytes. Whatever the
// bytes, the worker reports exactly once and writes nothing outside the game
// folder.

#include <unistd.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "games/PatchTask.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const fs::path root = [] {
    fs::path dir = fs::temp_directory_path() / ("patch-fuzz-" + std::to_string(getpid()));
    fs::create_directories(dir);
    return dir;
  }();
  const fs::path game = root / "game";
  fs::remove_all(game);
  fs::create_directories(game);
  {
    std::ofstream(game / "update.ini") << "[Setting]\nVersion=1.2.3\n";
    std::ofstream(game / "a.bin") << "0123456789";
    std::ofstream out(root / "p.dat", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  std::mutex lock;
  std::condition_variable cv;
  int doneCalls = 0;
  PatchTask task;
  task.patchFile = (root / "p.dat").u16string();
  task.targetFolder = game.u16string();
  task.flags = PatchTask::kCheckHash;
  task.progress = [](PatchTask*, int percent) {
    if (percent < 0 || percent > 100) std::abort();
  };
  task.done = [&](PatchTask*, int, int) {
    std::lock_guard<std::mutex> guard(lock);
    ++doneCalls;
    cv.notify_all();
  };
  task.replaceLast.append(ProtoValue(u"update.ini"));
  if (StartPatchTask(&task) != 0) std::abort();
  JoinPatchTask(&task);
  if (doneCalls != 1) std::abort();
  for (const auto& entry : fs::directory_iterator(root)) {
    const auto name = entry.path().filename();
    if (name != "game" && name != "p.dat") std::abort();
  }
  return 0;
}
