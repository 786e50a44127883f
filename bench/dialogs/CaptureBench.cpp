// The screen capture's repaint for one pointer move: the frozen screen, the
// dimming, the frame and handles, and the magnifier, on a 1920x1080 and a
// 3840x2160 monitor. A move must repaint within a 60 Hz frame (16.7 ms).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include "KitInternal.h"
#include "ColdRuns.h"
#include "GoalLine.h"
#include "RatioReporter.h"
#include "dialogs/CatchScreenDlg.h"
#include "dialogs/CommonDlgMgr.h"
#include "uikit/ScreenSource.h"
#include "uikit/WinUser.h"

using namespace DuiLib;

namespace {

constexpr double kFrameMs = 1000.0 / 60;

// One monitor of the benchmark's size with a few windows to snap to.
class BenchScreen : public IScreenSource {
 public:
  // Installs this screen as the current source and keeps the one it replaced, which the destructor
  // puts back. Nested instances must therefore end in reverse order.
  BenchScreen(int w, int h) : m_w(w), m_h(h) { m_previous = SetScreenSource(this); }
  ~BenchScreen() override { SetScreenSource(m_previous); }
  std::vector<ScreenMonitor> Monitors() override { return {{RECT{0, 0, m_w, m_h}, RECT{0, 0, m_w, m_h}, true}}; }
  POINT CursorPos() override { return cursor; }
  // Fills rows from the top, with right and bottom exclusive. Red follows the low byte of x and
  // green that of y, so x 300, y 10 gives 0xFF2C0A40. An empty rectangle yields no pixels.
  std::vector<DWORD> Grab(const RECT& rc) override {
    std::vector<DWORD> out;
    out.reserve(static_cast<size_t>(rc.right - rc.left) * (rc.bottom - rc.top));
    for (int y = rc.top; y < rc.bottom; ++y)
      for (int x = rc.left; x < rc.right; ++x) out.push_back(0xFF000000u | (x & 0xFF) << 16 | (y & 0xFF) << 8 | 0x40);
    return out;
  }
  // At 1920x1080 these are (240,135)-(960,540) and (0,0)-(1920,1040), so the smaller window lies
  // wholly inside the larger one.
  std::vector<TopLevelWindowInfo> TopLevelWindows() override {
    return {{nullptr, RECT{m_w / 8, m_h / 8, m_w / 2, m_h / 2}, true}, {nullptr, RECT{0, 0, m_w, m_h - 40}, true}};
  }
  // Moves sets this before each message it sends, so that CursorPos agrees with the coordinates in
  // the message.
  POINT cursor{0, 0};

 private:
  int m_w, m_h;
  IScreenSource* m_previous;
};

// Pointer moves over an open capture, each followed by a full repaint;
// `selected` fixes a selection first (no magnifier, a toolbar).
void Moves(benchmark::State& state, bool selected) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  BenchScreen screen(w, h);
  CCatchScreenDlg* dlg = CCommonDlgMgr::Instance().ShowCatchScreenDlg(nullptr);
  if (!dlg) {
    state.SkipWithError("no capture window");
    return;
  }
  const HWND hWnd = dlg->GetHWND();
  auto send = [&](UINT msg, int x, int y) {
    screen.cursor = POINT{x, y};
    SendMessageW(hWnd, msg, 0, MAKELPARAM(x, y));
  };
  if (selected) {
    // Drags from one quarter to three quarters of the screen: (480,270) to (1440,810) at
    // 1920x1080. The timed moves below stay inside that area.
    send(WM_LBUTTONDOWN, w / 4, h / 4);
    send(WM_MOUSEMOVE, w * 3 / 4, h * 3 / 4);
    send(WM_LBUTTONUP, w * 3 / 4, h * 3 / 4);
  }
  QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
  int step = 0;
  for (auto _ : state) {
    // 7 and 400 share no factor, so step takes 400 different values before repeating and the
    // pointer moves in each iteration. At 1920x1080 the first move goes to (647,363), and x never
    // passes 1039.
    step = (step + 7) % 400;
    send(WM_MOUSEMOVE, w / 3 + step, h / 3 + step / 2);
    // The painter must end with the iteration, because an image takes one active painter at a
    // time.
    QPainter painter(&image);
    kit::PaintDC dc{&painter, &dlg->GetPaintManager()};
    dlg->GetPaintManager().Paint(kit::ToHDC(&dc), RECT{0, 0, w, h});
  }
  // The window goes while `screen` is still the installed source; the previous one returns at the
  // end of the function.
  DestroyWindow(hWnd);
}
void BM_MoveBeforeSelection(benchmark::State& state) { Moves(state, false); }
void BM_MoveSelected(benchmark::State& state) { Moves(state, true); }
// The two arguments reach Moves as range(0) and range(1), and also form the name suffix
// "/1920/1080" that main looks up.
BENCHMARK(BM_MoveBeforeSelection)->Unit(benchmark::kMillisecond)->Args({1920, 1080})->Args({3840, 2160});
BENCHMARK(BM_MoveSelected)->Unit(benchmark::kMillisecond)->Args({1920, 1080})->Args({3840, 2160});

}  // namespace

// Defined in the other benchmark sources and declared here by hand, so a changed signature must be
// changed in both places.
void PrintContactSearchRatios(const std::map<std::string, double>& times);
bool RunViewerColdFigure(int argc, char** argv);
void PrintViewerTurn(const std::map<std::string, double>& times);

int main(int argc, char** argv) {
  // Must precede QApplication, which picks its platform plugin when constructed. An unset or empty
  // variable becomes "offscreen".
  qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
  QApplication app(argc, argv);
  // A process started for one cold figure prints it and leaves here, before any benchmark runs.
  if (RunViewerColdFigure(argc, argv)) return 0;
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Repaints against one 60 Hz frame.
  std::printf("\n");
  // Each first string must equal a registered benchmark name, arguments included. A name with no
  // result, such as one filtered out, prints no line.
  const std::pair<const char*, const char*> repaints[] = {
      {"BM_MoveBeforeSelection/1920/1080", "capture pointer move and repaint, 1920x1080, before selecting (mean)"},
      {"BM_MoveBeforeSelection/3840/2160", "capture pointer move and repaint, 3840x2160, before selecting (mean)"},
      {"BM_MoveSelected/1920/1080", "capture pointer move and repaint, 1920x1080, selection made (mean)"},
      {"BM_MoveSelected/3840/2160", "capture pointer move and repaint, 3840x2160, selection made (mean)"},
      {"BM_ViewerRepaintTurned", "viewer repaint of a turned 4000x3000 photo (mean)"},
      {"BM_ViewerPanStep", "viewer pan step (a 40 px drag) with repaint, 4000x3000 photo (mean)"}};
  for (const auto& [run, figure] : repaints)
    if (const auto it = reporter.times.find(run); it != reporter.times.end())
      PrintGoal(figure, it->second, "ms", "<", kFrameMs);
  // Both calls still measure: the first starts fresh processes, the second times search and scan
  // in rounds.
  PrintViewerTurn(reporter.times);
  PrintContactSearchRatios(reporter.times);
  benchmark::Shutdown();
  return 0;
}
