// The chat library's heavy paths against the standard tools doing the same
// work: writing and reading back a 10,000-item message history against
// jsoncpp parsing and writing the same text, and unpacking and decoding a
// ZIP of 300 emotion frames on the background reader against "7z x" into a
// temporary folder. Each comparison runs in rounds, an even number, the
// side that goes first alternating: the second run of a pair finds caches
// warm and may pay for the first one's writes, so each order's median ratio
// is printed and the figure is their geometric mean. The history is timed
// warm (later runs in this process) and cold (each side once in a fresh
// process, after the same untimed preparation) apart. Goals, our time /
// tool time: at most 3 for the history, 1.5 for the archive.

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <json/reader.h>
#include <json/writer.h>
#include <QCoreApplication>

#include "ColdRuns.h"
#include "GoalLine.h"
#include "ProcessRounds.h"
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
constexpr int kHistoryRounds = 16;  // warm pairs in this process
constexpr int kColdRounds = 8;      // pairs of fresh processes
constexpr int kFramesRounds = 6;
constexpr double kHistoryGoal = 3.0;
constexpr double kFramesGoal = 1.5;
const char* const kColdOurs = "--history-cold-ours";
const char* const kColdTool = "--history-cold-tool";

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

// Ours: the list written as the chat window writes it (jsoncpp's tree and
// writer, then the UTF-16 text it keeps) and read back.
bool HistoryOurs(ContentList& history) {
  Json::Value value;
  GetContentListJson(history, value, false, true);
  ContentList back;
  GetContentListFromJsonStr(back, CodeConversion::utf82w(Compact(value)));
  return back.size() == static_cast<size_t>(kItems);
}

// The tool: jsoncpp reading the same text into its tree and writing it.
bool HistoryTool(const std::string& text) {
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value parsed;
  std::string errors;
  if (!reader->parse(text.data(), text.data() + text.size(), &parsed, &errors)) return false;
  return !Compact(parsed).empty() && parsed.size() == static_cast<Json::ArrayIndex>(kItems);
}

// The history and its text, made the same way before either side runs.
struct HistoryInput {
  HistoryInput() : list(History()) {
    Json::Value value;
    GetContentListJson(list, value, false, true);
    text = Compact(value);
  }
  ContentList list;
  std::string text;
};

// One side once, in a process started for it.
double ColdHistoryMs(bool ours) {
  HistoryInput input;
  const ProcessRun run = TimeCall([&] { return ours ? HistoryOurs(input.list) : HistoryTool(input.text); });
  return run.ok ? run.seconds * 1000 : -1;
}

// Our time / the tool's, the median of each order, and the figure from both.
struct OrderRatios {
  double oursFirst = 0, toolFirst = 0;
  double Together() const { return std::sqrt(oursFirst * toolFirst); }
};

void PrintRatios(const char* what, const OrderRatios& r, const char* tool) {
  std::printf("%s: median ratio with ours first %.2f, with %s first %.2f\n", what, r.oursFirst, tool, r.toolFirst);
}

void WarmHistory() {
  HistoryInput input;
  const PairedRounds rounds = RunPaired(
      kHistoryRounds,
      [&](bool ours) { return TimeCall([&] { return ours ? HistoryOurs(input.list) : HistoryTool(input.text); }); },
      [] {}, [](bool) { return true; });
  const char* name = "history write and read / jsoncpp, warm";
  if (!rounds.ok) return PrintGoalNoResult(name, "", "<=", kHistoryGoal);
  auto ratio = [&](size_t i) { return rounds.ourSeconds[i] / rounds.referenceSeconds[i]; };
  const OrderRatios r{rounds.OrderMedian(true, ratio), rounds.OrderMedian(false, ratio)};
  auto ms = [&](bool first, const std::vector<double>& seconds) {
    return rounds.OrderMedian(first, [&](size_t i) { return seconds[i] * 1000; });
  };
  std::printf("history, warm (%zu rounds): ours %.1f / %.1f ms, jsoncpp %.1f / %.1f ms (ours first / jsoncpp first)\n",
              rounds.ratios.size(), ms(true, rounds.ourSeconds), ms(false, rounds.ourSeconds),
              ms(true, rounds.referenceSeconds), ms(false, rounds.referenceSeconds));
  PrintRatios("history, warm", r, "jsoncpp");
  PrintGoal(name, r.Together(), "", "<=", kHistoryGoal);
}

void ColdHistory() {
  const char* name = "history write and read / jsoncpp, cold";
  std::vector<double> ours, tool, oursFirst, toolFirst;
  for (int round = 0; round < EvenRounds(kColdRounds); ++round) {
    const bool ourFirst = round % 2 == 0;
    benchcold::ColdFigures a, b;
    if (ourFirst) {
      a = benchcold::ColdRuns(kColdOurs, 1);
      b = benchcold::ColdRuns(kColdTool, 1);
    } else {
      b = benchcold::ColdRuns(kColdTool, 1);
      a = benchcold::ColdRuns(kColdOurs, 1);
    }
    if (!a.Complete() || !b.Complete() || b.ms[0] <= 0) return PrintGoalNoResult(name, "", "<=", kHistoryGoal);
    ours.push_back(a.ms[0]);
    tool.push_back(b.ms[0]);
    (ourFirst ? oursFirst : toolFirst).push_back(a.ms[0] / b.ms[0]);
  }
  std::printf("history, cold (%zu fresh processes each): ours %.1f ms, jsoncpp %.1f ms (medians)\n", ours.size(),
              Median(ours), Median(tool));
  const OrderRatios r{Median(oursFirst), Median(toolFirst)};
  PrintRatios("history, cold", r, "jsoncpp");
  PrintGoal(name, r.Together(), "", "<=", kHistoryGoal);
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

// Ours: the background reader unpacks and decodes every frame; the wait
// serves this thread's messages as the chat window's loop does.
bool FramesOurs(const fs::path& zip) {
  Waiter waiter;
  CReadFileMgr::Instance().UnZipFile(&waiter, zip.u16string(), CReadFileMgr::kReadImageInfo, u"");
  while (!waiter.done) {
    platform::DispatchPendingMessages();
    pollfd p{platform::MessageWakeFd(), POLLIN, 0};
    ::poll(&p, 1, 5);
  }
  return waiter.frames == kFrames;
}

void Frames7z() {
  const fs::path zip = Frames();
  const fs::path out = Root() / "x";
  initializeMainThread();
  CReadFileMgr::Instance().Start();
  const PairedRounds rounds = RunPaired(
      kFramesRounds,
      [&](bool ours) {
        return ours ? TimeCall([&] { return FramesOurs(zip); })
                    : TimeProcess({"7z", "x", "-y", "-o" + out.string(), zip.string()});
      },
      [&] { fs::remove_all(out); }, [](bool) { return true; });
  CReadFileMgr::Instance().Close();
  fs::remove_all(out);
  const char* name = "emotion frames unpacked and decoded / 7z x";
  if (!rounds.ok) return PrintGoalNoResult(name, "", "<=", kFramesGoal);
  auto ratio = [&](size_t i) { return rounds.ourSeconds[i] / rounds.referenceSeconds[i]; };
  const OrderRatios r{rounds.OrderMedian(true, ratio), rounds.OrderMedian(false, ratio)};
  std::printf("frames (%zu rounds): ours %.1f ms, 7z x %.1f ms (medians)\n", rounds.ratios.size(),
              Median(rounds.ourSeconds) * 1000, Median(rounds.referenceSeconds) * 1000);
  PrintRatios("frames", r, "7z x");
  PrintGoal(name, r.Together(), "", "<=", kFramesGoal);
}

}  // namespace

int main(int argc, char** argv) {
  // The reader decodes pictures through Qt's image plugins; without an application object
  // those plugins are torn down in library finalizers in an order that frees memory twice.
  QCoreApplication app(argc, argv);
  for (const char* flag : {kColdOurs, kColdTool}) {
    if (benchcold::IsColdRun(argc, argv, flag)) {
      const double ms = ColdHistoryMs(flag == kColdOurs);
      if (ms < 0) return 1;
      benchcold::PrintColdMs(ms);
      return 0;
    }
  }
  WarmHistory();
  ColdHistory();
  Frames7z();
  return 0;
}
