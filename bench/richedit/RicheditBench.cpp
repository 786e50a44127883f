// The chat library's heavy paths against the standard tools doing the same
// work, in one run: writing and reading back a 10,000-item message history
// against jsoncpp parsing and writing the same text, and unpacking and
// decoding a ZIP of 300 emotion frames on the background reader against
// "7z x" into a temporary folder. Prints each ratio (our time / tool time;
// goals: at most 3 for the history, 1.5 for the archive).

#include <benchmark/benchmark.h>
#include "RatioReporter.h"
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include <json/reader.h>
#include <json/writer.h>
#include <QCoreApplication>

#include "platform/Message.h"
#include "richedit/ContentList.h"
#include "richedit/ReadFileMgr.h"
#include "runtime/CodeConversion.h"
#include "runtime/MainThread.h"
#include "uikit/RenderEngine.h"

namespace fs = std::filesystem;

namespace {

constexpr int kItems = 10000;
constexpr int kFrames = 300;

fs::path Root() {
  static const fs::path root = fs::temp_directory_path() / ("richedit-bench-" + std::to_string(getuid()));
  return root;
}

ContentList History() {
  ContentList list;
  for (int i = 0; i < kItems; ++i) {
    switch (i % 5) {
      case 0:
      case 1:
        list.push_back(new ContentString(CodeConversion::utf82w("今天的比赛打得不错, well played #" + std::to_string(i))));
        break;
      case 2: {
        auto* e = new ContentDefaultEmotion;
        e->SetEmotionNum(i % 200);
        list.push_back(e);
        break;
      }
      case 3: {
        auto* image = new ContentImage;
        image->m_hash = u"q83vEjRWeJq83vEjRWeJqw==";
        image->m_ext = u".gif";
        list.push_back(image);
        break;
      }
      default: {
        auto* at = new ContentAtUsers;
        at->m_userId = 10000u + static_cast<unsigned>(i);
        at->SetName(u"player");
        list.push_back(at);
      }
    }
  }
  return list;
}

std::string Compact(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  return Json::writeString(builder, value);
}

void BM_HistoryOurs(benchmark::State& state) {
  ContentList history = History();
  for (auto _ : state) {
    Json::Value value;
    GetContentListJson(history, value, false, true);
    ContentList back;
    GetContentListFromJsonStr(back, CodeConversion::utf82w(Compact(value)));
    benchmark::DoNotOptimize(back.size());
  }
}

void BM_HistoryTool(benchmark::State& state) {
  ContentList history = History();
  Json::Value value;
  GetContentListJson(history, value, false, true);
  const std::string text = Compact(value);
  for (auto _ : state) {
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value parsed;
    std::string errors;
    reader->parse(text.data(), text.data() + text.size(), &parsed, &errors);
    benchmark::DoNotOptimize(Compact(parsed).size());
  }
}

// 300 frames of 48x48 32-bit TGA, as the packed emotions are.
fs::path Frames() {
  const fs::path zip = Root() / "frames.zip";
  if (fs::exists(zip)) return zip;
  fs::create_directories(Root() / "frames");
  for (int i = 0; i < kFrames; ++i) {
    std::string tga(18, '\0');
    tga[2] = 2;
    tga[12] = 48;
    tga[14] = 48;
    tga[16] = 32;
    tga[17] = 0x28;
    for (int p = 0; p < 48 * 48; ++p) {
      tga.push_back(static_cast<char>(p * 7 + i));
      tga.push_back(static_cast<char>(p * 3));
      tga.push_back(static_cast<char>(i));
      tga.push_back(static_cast<char>(0xFF));
    }
    std::ofstream(Root() / "frames" / ("f" + std::to_string(i) + ".tga"), std::ios::binary) << tga;
  }
  const std::string command = "cd '" + (Root() / "frames").string() + "' && 7z a -tzip '" + zip.string() +
                              "' . >/dev/null";
  if (std::system(command.c_str()) != 0) std::fprintf(stderr, "7z a failed\n");
  return zip;
}

class Waiter : public IReadNotify {
 public:
  void OnReadFileResult(const CRefPtr<ProtoValueCount>& result) override {
    const ProtoValue& value = result->value;
    for (const auto& info : value[u"imageinfos"])
      DuiLib::CRenderEngine::FreeImage(
          reinterpret_cast<DuiLib::TImageInfo*>(static_cast<std::uintptr_t>(static_cast<std::uint64_t>(info))));
    for (const auto& buffer : value[u"buffers"])
      delete[] reinterpret_cast<unsigned char*>(static_cast<std::uintptr_t>(static_cast<std::uint64_t>(buffer)));
    frames = static_cast<int>(value[u"files"].size());
    done = true;
  }
  bool done = false;
  int frames = 0;
};

void BM_FramesOurs(benchmark::State& state) {
  const fs::path zip = Frames();
  initializeMainThread();
  CReadFileMgr::Instance().Start();
  for (auto _ : state) {
    Waiter waiter;
    CReadFileMgr::Instance().UnZipFile(&waiter, zip.u16string(), CReadFileMgr::kReadImageInfo, u"");
    while (!waiter.done) {
      platform::DispatchPendingMessages();
      pollfd p{platform::MessageWakeFd(), POLLIN, 0};
      ::poll(&p, 1, 5);
    }
    if (waiter.frames != kFrames) state.SkipWithError("frames missing");
  }
  CReadFileMgr::Instance().Close();
}

void BM_FramesTool(benchmark::State& state) {
  const fs::path zip = Frames();
  const fs::path out = Root() / "x";
  for (auto _ : state) {
    fs::remove_all(out);
    const std::string command = "7z x -y -o'" + out.string() + "' '" + zip.string() + "' >/dev/null";
    if (std::system(command.c_str()) != 0) state.SkipWithError("7z x failed");
  }
  fs::remove_all(out);
}

BENCHMARK(BM_HistoryOurs)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_HistoryTool)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_FramesOurs)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_FramesTool)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  // The reader decodes pictures through Qt's image plugins; without an application object
  // those plugins are torn down in library finalizers in an order that frees memory twice.
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nratio = our time / tool time\n");
  for (auto [what, goal] : {std::pair{"History", 3.0}, std::pair{"Frames", 1.5}}) {
    auto ours = reporter.times.find(std::string("BM_") + what + "Ours/iterations:5/real_time");
    auto tool = reporter.times.find(std::string("BM_") + what + "Tool/iterations:5/real_time");
    if (ours == reporter.times.end() || tool == reporter.times.end() || tool->second <= 0) {
      std::printf("%-8s no result\n", what);
      continue;
    }
    std::printf("%-8s %.2f (goal: at most %.1f)\n", what, ours->second / tool->second, goal);
  }
  benchmark::Shutdown();
  return 0;
}
