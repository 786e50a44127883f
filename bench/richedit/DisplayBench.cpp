// The message display with 1,000 messages (a name line and a body each, a
// quarter with a picture or a voice clip): filling, the layout pass and the
// first paint, then 50 scroll steps with a paint each; the same text in the
// kit's plain rich edit alongside, the two in turn (the first to go
// alternating). Prints the times and the ratios (goals: first paint under
// 1 s every run, a scroll step under 16 ms). The first paint is reported cold
// (each a fresh process) and warm (later runs in one process) apart: the cold
// one pays for every new page it touches.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "ColdRuns.h"
#include "GoalLine.h"

#include "KitInternal.h"
#include "RatioReporter.h"
#include "richedit/ContentList.h"
#include "richedit/UIRichEditEx.h"
#include "uikit/ContainerUI.h"
#include "uikit/PaintManagerUI.h"

using namespace DuiLib;
namespace fs = std::filesystem;

namespace {

constexpr int kMessages = 1000;
constexpr int kSteps = 50;
constexpr int kWidth = 800;
constexpr int kHeight = 600;
constexpr int kRuns = 5;  // cold processes, and runs in this one (the first of them not warm)
constexpr double kFirstPaintGoalMs = 1000;
const char* const kColdFlag = "--display-cold-first-paint";
const char* const kColdPlainFlag = "--display-cold-plain-first-paint";

std::u16string Picture() {
  const fs::path path = fs::temp_directory_path() / "richedit-display-bench.png";
  if (!fs::exists(path)) {
    QImage img(120, 80, QImage::Format_ARGB32);
    img.fill(Qt::darkCyan);
    img.save(QString::fromStdString(path.string()));
  }
  return path.u16string();
}

std::u16string Body(int i) {
  return u"第" + std::u16string(1, static_cast<char16_t>(u'0' + i % 10)) + u"条消息：今天的比赛打得不错，晚上继续 gg";
}

// Writes the history as a chat window does: content at the end, one record
// per name line and body.
void Fill(CRichEditExUI* display) {
  const std::u16string picture = Picture();
  for (int i = 0; i < kMessages; ++i) {
    const int kind = i % 2;
    ParaInfo name;
    name.kind = kind;
    name.msgKey = i + 1;
    name.nameLine = true;
    name.leftIndent = kind ? 80.f : 62.f;
    name.rightIndent = kind ? 62.f : 80.f;
    ContentList items{new ContentString(kind ? u"我\n" : u"阿杰\n")};
    const int start = display->GetTextLength();
    display->SetSel(start, start);
    display->ReplaceContent(items);
    name.firstPos = start;
    name.lastPos = display->GetTextLength() - 1;
    display->GetParaList().push_back(name);

    ParaInfo body = name;
    body.nameLine = false;
    body.contentFlag = 1;
    body.requestBubbleId = 1;
    body.bubbleSideMargin = 48;
    body.bubblePadding = RECT{14, 9, 14, 9};
    body.spaceAfter = 10;
    ContentList content;
    if (i % 8 == 3) {
      auto* image = new ContentImage;
      image->m_localPath = picture;
      image->m_msgKey = i + 1;
      content.push_back(image);
    } else if (i % 8 == 7) {
      auto* voice = new ContentAudio;
      voice->m_msgKey = i + 1;
      voice->m_time = 3000;
      content.push_back(voice);
      body.voiceFlag = 1;
    } else {
      content.push_back(new ContentString(Body(i)));
    }
    content.push_back(new ContentString(u"\n"));
    const int bodyStart = display->GetTextLength();
    display->SetSel(bodyStart, bodyStart);
    display->ReplaceContent(content);
    body.firstPos = bodyStart;
    body.lastPos = display->GetTextLength() - 1;
    display->GetParaList().push_back(body);
  }
}

std::u16string PlainText() {
  std::u16string text;
  for (int i = 0; i < kMessages; ++i) {
    text += i % 2 ? u"我\r" : u"阿杰\r";
    text += i % 8 == 3 || i % 8 == 7 ? std::u16string(u"\uFFFC") : Body(i);
    text += u"\r";
  }
  return text;
}

// A paint manager without a window holding one control, painted into an image.
struct Stage {
  explicit Stage(CRichEditUI* edit) : control(edit) {
    auto* root = new CVerticalLayoutUI;
    root->Add(edit);
    pm.AttachDialog(root);
    pm.SetClientSizeForTesting(SIZE{kWidth, kHeight});
    pm.UpdateLayout();
  }
  void Paint() {
    QPainter painter(&image);
    kit::PaintDC dc{&painter, &pm};
    pm.Paint(kit::ToHDC(&dc), RECT{0, 0, kWidth, kHeight});
  }
  CPaintManagerUI pm;
  CRichEditUI* control;
  QImage image{kWidth, kHeight, QImage::Format_ARGB32_Premultiplied};
};

double g_fillOurs = 0, g_layoutOurs = 0, g_stepOurs = 0, g_stepPlain = 0;
std::vector<double> g_firstOurs, g_firstPlain;  // one per run in this process

template <class Clock = std::chrono::steady_clock>
double Ms(typename Clock::time_point since) {
  return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

// Fills a new display, lays it out and paints it once; the display is left
// at the end for scrolling.
double FirstPaint(CRichEditExUI* display, Stage& stage) {
  const auto start = std::chrono::steady_clock::now();
  Fill(display);
  g_fillOurs = Ms(start);
  display->UpdateLayout();
  g_layoutOurs = Ms(start) - g_fillOurs;
  display->EndDown();
  stage.Paint();
  return Ms(start);
}

double ColdFirstPaint() {
  auto* display = new CRichEditExUI;
  display->SetReadOnly(true);
  Stage stage(display);
  return FirstPaint(display, stage);
}

// The plain rich edit's fill and first paint of the same text.
double PlainFirstPaint(CRichEditUI* plain, Stage& stage, const std::u16string& text) {
  const auto start = std::chrono::steady_clock::now();
  plain->SetText(text.c_str());
  plain->EndDown();
  stage.Paint();
  return Ms(start);
}

double ColdPlainFirstPaint() {
  auto* plain = new CRichEditUI;
  plain->SetReadOnly(true);
  Stage stage(plain);
  return PlainFirstPaint(plain, stage, PlainText());
}

// Per-step time of `kSteps` page-ups, each with a paint.
template <class Edit>
double ScrollSteps(Edit* edit, Stage& stage) {
  const auto scroll = std::chrono::steady_clock::now();
  for (int i = 0; i < kSteps; ++i) {
    edit->PageUp();
    stage.Paint();
  }
  return Ms(scroll) / kSteps;
}

void RunOurs() {
  auto* display = new CRichEditExUI;
  display->SetReadOnly(true);
  Stage stage(display);
  g_firstOurs.push_back(FirstPaint(display, stage));
  g_stepOurs = ScrollSteps(display, stage);
}

void RunPlain(const std::u16string& text) {
  auto* plain = new CRichEditUI;
  plain->SetReadOnly(true);
  Stage stage(plain);
  g_firstPlain.push_back(PlainFirstPaint(plain, stage, text));
  g_stepPlain = ScrollSteps(plain, stage);
}

// Ours and the plain edit in turn, the first to go alternating, so that
// neither the run before nor a drift of the machine favours one of them.
void BM_DisplayOursAndPlainInTurn(benchmark::State& state) {
  const std::u16string text = PlainText();
  for (auto _ : state) benchcold::InTurn(kRuns, RunOurs, [&] { RunPlain(text); });
}

// One iteration: the pairs inside it are the figures.
BENCHMARK(BM_DisplayOursAndPlainInTurn)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// The runs after the first in this process.
std::vector<double> Warm(const std::vector<double>& runs) {
  return runs.size() > 1 ? std::vector<double>(runs.begin() + 1, runs.end()) : runs;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (benchcold::IsColdRun(argc, argv, kColdFlag)) {
    benchcold::PrintColdMs(ColdFirstPaint());
    return 0;
  }
  if (benchcold::IsColdRun(argc, argv, kColdPlainFlag)) {
    benchcold::PrintColdMs(ColdPlainFirstPaint());
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  using benchcold::Median;
  using benchcold::Worst;
  const benchcold::ColdPair coldPair = benchcold::ColdRunsInTurn(kColdFlag, kColdPlainFlag, kRuns);
  const std::vector<double>& cold = coldPair.a;
  const std::vector<double> warmOurs = Warm(g_firstOurs), warmPlain = Warm(g_firstPlain);
  std::printf("\nfill, layout and first paint, cold (fresh processes in turn, medians of %zu and %zu): ours %.1f ms "
              "(worst %.1f ms), plain rich edit %.1f ms\n",
              cold.size(), coldPair.b.size(), Median(cold), Worst(cold), Median(coldPair.b));
  std::printf("fill, layout and first paint, warm (median of %zu): ours %.1f ms, plain rich edit %.1f ms\n",
              warmOurs.size(), Median(warmOurs), Median(warmPlain));
  // The goal holds for every run, so the worst one carries it.
  const std::string firstPaint = "message display of 1,000 messages, fill, layout and first paint";
  if (cold.empty())
    PrintGoalNoResult(firstPaint + ", cold, worst of fresh processes", "ms", "<", kFirstPaintGoalMs);
  else
    PrintGoal(firstPaint + ", cold, worst of " + std::to_string(cold.size()) + " fresh processes", Worst(cold), "ms",
              "<", kFirstPaintGoalMs);
  if (warmOurs.empty())
    PrintGoalNoResult(firstPaint + ", warm, worst", "ms", "<", kFirstPaintGoalMs);
  else
    PrintGoal(firstPaint + ", warm, worst of " + std::to_string(warmOurs.size()), Worst(warmOurs), "ms", "<",
              kFirstPaintGoalMs);
  std::printf("  of which filling %.1f ms, the layout pass %.1f ms (the last warm run)\n", g_fillOurs, g_layoutOurs);
  std::printf("scroll step with paint: ours %.2f ms, plain rich edit %.2f ms\n", g_stepOurs, g_stepPlain);
  PrintGoal("message display scroll step with paint", g_stepOurs, "ms", "<", 16);
  if (Median(warmPlain) > 0 && g_stepPlain > 0)
    std::printf("ratio = our time / plain time (warm): first paint %.2f, scroll step %.2f\n",
                Median(warmOurs) / Median(warmPlain), g_stepOurs / g_stepPlain);
  if (Median(coldPair.b) > 0)
    std::printf("ratio = our time / plain time (cold): first paint %.2f\n", Median(cold) / Median(coldPair.b));
  benchmark::Shutdown();
  return 0;
}
