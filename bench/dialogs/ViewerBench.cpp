// The picture viewer with a 4000x3000 photo: a repaint after one quarter
// turn, a turn with its repaint, and one pan step with its repaint. The
// repaints go with the capture's against one 60 Hz frame; the turn has its
// own goal, reported cold (the first turn of a fresh process) and warm.

#include <benchmark/benchmark.h>

#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>

#include "ColdRuns.h"
#include "GoalLine.h"

#include "KitInternal.h"
#include "dialogs/CommonDlgMgr.h"
#include "dialogs/IMImageHelper.h"
#include "uikit/WinUser.h"

using namespace DuiLib;

namespace {

// A photo-sized picture, made once per run.
const std::u16string& Photo() {
  static QTemporaryDir dir;
  static const std::u16string path = [] {
    QImage image(4000, 3000, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient sky(0, 0, 4000, 3000);
    sky.setColorAt(0, QColor(0x4F, 0x8F, 0xE0));
    sky.setColorAt(1, QColor(0x3C, 0x8D, 0x40));
    p.fillRect(image.rect(), sky);
    p.setBrush(QColor(0xFF, 0xC8, 0x3C));
    p.drawEllipse(QPointF(3000, 800), 400, 400);
    p.end();
    const QString file = dir.filePath("photo.jpg");
    image.save(file, "JPG", 90);
    return file.toStdU16String();
  }();
  return path;
}

struct Viewer {
  Viewer() {
    v = CCommonDlgMgr::Instance().ShowIMImageHelper(Photo().c_str(), nullptr);
    if (!v) return;
    v->TurnRight();
    RECT rc{};
    GetClientRect(v->GetHWND(), &rc);
    size = SIZE{rc.right - rc.left, rc.bottom - rc.top};
    frame = QImage(size.cx, size.cy, QImage::Format_ARGB32_Premultiplied);
    Paint();  // later turns are warm
  }
  ~Viewer() {
    if (v) DestroyWindow(v->GetHWND());
  }
  void Paint() {
    QPainter painter(&frame);
    kit::PaintDC dc{&painter, &v->GetPaintManager()};
    v->GetPaintManager().Paint(kit::ToHDC(&dc), RECT{0, 0, size.cx, size.cy});
  }
  CIMImageHelper* v = nullptr;
  SIZE size{0, 0};
  QImage frame;
};

void BM_ViewerRepaintTurned(benchmark::State& state) {
  Viewer viewer;
  if (!viewer.v) return state.SkipWithError("no viewer");
  for (auto _ : state) viewer.Paint();
}

void BM_ViewerTurnAndRepaint(benchmark::State& state) {
  Viewer viewer;
  if (!viewer.v) return state.SkipWithError("no viewer");
  for (auto _ : state) {
    viewer.v->TurnRight();
    viewer.Paint();
  }
}

void BM_ViewerPanStep(benchmark::State& state) {
  Viewer viewer;
  if (!viewer.v) return state.SkipWithError("no viewer");
  const HWND h = viewer.v->GetHWND();
  const RECT list = viewer.v->GetImageList()->GetPos();
  const int x = (list.left + list.right) / 2, y = (list.top + list.bottom) / 2;
  viewer.v->GetImageList()->SetScrollPos(SIZE{600, 600});
  SendMessageW(h, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
  int step = 0;
  for (auto _ : state) {
    // Back and forth, so the position stays inside the picture.
    const int dx = (step++ % 2 == 0) ? 40 : 0;
    SendMessageW(h, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(x + dx, y + dx / 2));
    viewer.Paint();
  }
  SendMessageW(h, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
}

constexpr double kTurnGoalMs = 150;
constexpr int kColdRuns = 5;

}  // namespace

extern const char* const kViewerColdFlag = "--viewer-cold-turn";

// The first turn of this process with its repaint; the viewer is open and
// painted, as a user sees it before pressing the button.
double TimeColdViewerTurn() {
  CIMImageHelper* v = CCommonDlgMgr::Instance().ShowIMImageHelper(Photo().c_str(), nullptr);
  if (!v) return -1;
  RECT rc{};
  GetClientRect(v->GetHWND(), &rc);
  QImage frame(rc.right - rc.left, rc.bottom - rc.top, QImage::Format_ARGB32_Premultiplied);
  auto paint = [&] {
    QPainter painter(&frame);
    kit::PaintDC dc{&painter, &v->GetPaintManager()};
    v->GetPaintManager().Paint(kit::ToHDC(&dc), rc);
  };
  paint();
  const auto start = std::chrono::steady_clock::now();
  v->TurnRight();
  paint();
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  DestroyWindow(v->GetHWND());
  return ms;
}

void PrintViewerTurn(const std::map<std::string, double>& times) {
  const auto warm = times.find("BM_ViewerTurnAndRepaint");
  if (warm == times.end()) return;  // filtered out: neither figure
  const std::vector<double> cold = benchcold::ColdRuns(kViewerColdFlag, kColdRuns);
  const std::string coldFigure = "viewer turn with repaint, 4000x3000 photo, cold (median of fresh processes)";
  if (static_cast<int>(cold.size()) == kColdRuns) {
    std::printf("viewer turn cold, worst of %d fresh processes: %.2f ms\n", kColdRuns, benchcold::Worst(cold));
    PrintGoal(coldFigure, benchcold::Median(cold), "ms", "<", kTurnGoalMs);
  } else {
    PrintGoalNoResult(coldFigure, "ms", "<", kTurnGoalMs);
  }
  PrintGoal("viewer turn with repaint, 4000x3000 photo, warm (mean of the loop)", warm->second, "ms", "<", kTurnGoalMs);
}

namespace {

BENCHMARK(BM_ViewerRepaintTurned)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ViewerTurnAndRepaint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ViewerPanStep)->Unit(benchmark::kMillisecond);

}  // namespace
