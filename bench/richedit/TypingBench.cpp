// Typing into the chat input box: 2,000 characters, one recorded action
// each, into a control whose content mirror already holds 5,000 items
// (texts, emotions, pictures), against the kit's plain rich edit taking the
// same characters through ReplaceSel over the same text. Prints the time per
// keystroke of both and the ratio (goal: under 2 ms a keystroke).

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <cstdio>
#include <filesystem>
#include <string>

#include "GoalLine.h"
#include "RatioReporter.h"
#include "richedit/UIRichEditEx.h"
#include "uikit/ContainerUI.h"
#include "uikit/PaintManagerUI.h"

using namespace DuiLib;
namespace fs = std::filesystem;

namespace {

constexpr int kItems = 5000;
constexpr int kKeys = 2000;
const char16_t kTyped[] = u"今天打得不错 well played!";

std::u16string Picture() {
  const fs::path path = fs::temp_directory_path() / "richedit-typing-bench.png";
  if (!fs::exists(path)) {
    QImage img(48, 32, QImage::Format_ARGB32);
    img.fill(Qt::darkCyan);
    img.save(QString::fromStdString(path.string()));
  }
  return path.u16string();
}

ContentList Mirror() {
  const std::u16string picture = Picture();
  ContentList list;
  for (int i = 0; i < kItems; ++i) {
    switch (i % 5) {
      case 3: {
        auto* e = new ContentDefaultEmotion;
        e->SetEmotionNum(i % 100);
        list.push_back(e);
        break;
      }
      case 4: {
        auto* image = new ContentImage;
        image->m_localPath = picture;
        image->m_ext = u".png";
        list.push_back(image);
        break;
      }
      default:
        // A chat input holds lines: a break every tenth item.
        list.push_back(new ContentString(u"第" + std::u16string(1, u'0' + static_cast<char16_t>(i % 10)) +
                                         (i % 10 == 0 ? u"局 gg\n" : u"局 gg ")));
    }
  }
  return list;
}

// A paint manager without a window, the two controls laid out in it.
struct Stage {
  Stage() {
    auto* root = new CVerticalLayoutUI;
    ex = new CRichEditExUI;
    plain = new CRichEditUI;
    root->Add(ex);
    root->Add(plain);
    pm.AttachDialog(root);
    pm.SetClientSizeForTesting(SIZE{420, 1200});
    pm.UpdateLayout();
  }
  CPaintManagerUI pm;
  CRichEditExUI* ex = nullptr;
  CRichEditUI* plain = nullptr;
};

Stage& TheStage() {
  static Stage* stage = new Stage;  // lives to the end: the manager owns the controls
  return *stage;
}

void BM_TypeOurs(benchmark::State& state) {
  Stage& s = TheStage();
  s.ex->SetLimitText(1000000);
  for (auto _ : state) {
    state.PauseTiming();
    s.ex->Clear();
    ContentList items = Mirror();
    s.ex->ReplaceContent(items);
    state.ResumeTiming();
    for (int i = 0; i < kKeys; ++i) s.ex->ActionReplaceText(std::u16string(1, kTyped[i % (std::size(kTyped) - 1)]), true);
  }
  state.counters["ms_per_key"] = benchmark::Counter(static_cast<double>(kKeys), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_TypeTool(benchmark::State& state) {
  Stage& s = TheStage();
  ContentList items = Mirror();
  std::u16string text;
  for (const auto& item : items) text += item->m_type == ContentBase::kString ? item->GetText() : u"\uFFFC";
  for (auto _ : state) {
    state.PauseTiming();
    s.plain->SetText(text.c_str());
    s.plain->SetSel(-1, -1);
    s.plain->SetSel(s.plain->GetTextLength(), s.plain->GetTextLength());
    state.ResumeTiming();
    for (int i = 0; i < kKeys; ++i) s.plain->ReplaceSel(std::u16string(1, kTyped[i % (std::size(kTyped) - 1)]).c_str(), true);
  }
}

BENCHMARK(BM_TypeOurs)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_TypeTool)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto ours = reporter.times.find("BM_TypeOurs/iterations:3/real_time");
  auto tool = reporter.times.find("BM_TypeTool/iterations:3/real_time");
  if (ours == reporter.times.end() || tool == reporter.times.end() || tool->second <= 0) {
    PrintGoalNoResult("chat input per keystroke", "ms", "<", 2);
  } else {
    std::printf("\nper keystroke: ours %.3f ms, plain rich edit %.3f ms\n", ours->second / kKeys, tool->second / kKeys);
    PrintGoal("chat input per keystroke", ours->second / kKeys, "ms", "<", 2);
    std::printf("ratio = our time / plain time: %.2f\n", ours->second / tool->second);
  }
  benchmark::Shutdown();
  return 0;
}
