// Fuzz target: the patch applier on arbitrary package bytes. Whatever the
// bytes, the worker reports exactly once and writes nothing outside the game
// folder. An input that does not start with the magic is taken as a payload
// (its first byte choosing bzip2) and given a correct header, so the records
// get fuzzed too. The seeds (a raw and a bzip2 payload that create one file
// and edit two, one of them replaced last) pass the verify step, so the apply
// pass is fuzzed as well.

#include <unistd.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>

#include <bzlib.h>
#include <openssl/evp.h>

#include "games/PatchTask.h"

namespace fs = std::filesystem;

namespace {

void PutU32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

std::string WithHeader(const std::string& input) {
  const bool bzip2 = !input.empty() && (input[0] & 1);
  const std::string payload = input.empty() ? input : input.substr(1);
  unsigned char md5[16];
  unsigned length = 16;
  EVP_Digest(payload.data(), payload.size(), md5, &length, EVP_md5(), nullptr);
  std::string out("ZEPA\x01\x00\x1C\x00", 8);
  PutU32(out, 0);
  out += bzip2 ? std::string("\x01\x00", 2) : std::string(2, '\0');
  out.append(reinterpret_cast<const char*>(md5), 16);
  out += std::string(2, '\0');
  PutU32(out, static_cast<std::uint32_t>(payload.size()));
  if (!bzip2) return out + payload;
  std::string packed(payload.size() + payload.size() / 100 + 600, '\0');
  unsigned packedLength = static_cast<unsigned>(packed.size());
  BZ2_bzBuffToBuffCompress(packed.data(), &packedLength, const_cast<char*>(payload.data()),
                           static_cast<unsigned>(payload.size()), 1, 0, 0);
  packed.resize(packedLength);
  return out + packed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const fs::path root = [] {
    fs::path dir = fs::temp_directory_path() / ("patch-fuzz-" + std::to_string(getpid()));
    fs::create_directories(dir);
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(fs::temp_directory_path() / ("patch-fuzz-" + std::to_string(getpid())), ec);
    });
    return dir;
  }();
  const fs::path game = root / "game";
  fs::remove_all(game);
  fs::create_directories(game);
  {
    std::ofstream(game / "update.ini") << "[Setting]\nVersion=1.2.3\n";
    std::ofstream(game / "a.bin") << "0123456789";
    std::string bytes(reinterpret_cast<const char*>(data), size);
    if (bytes.rfind("ZEPA", 0) != 0) bytes = WithHeader(bytes);
    std::ofstream out(root / "p.dat", std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  std::mutex lock;
  std::condition_variable cv;
  int doneCalls = 0;
  PatchTask task;
  task.patchFile = (root / "p.dat").u16string();
  task.targetFolder = game.u16string();
  task.flags = PatchTask::kCheckHash | PatchTask::kNoSync;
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
