// The picture viewer with a photo-like 4000x3000 JPEG: a repaint after one
// quarter turn, a turn with its repaint, and one pan step with its repaint.
// The repaints go with the capture's against one 60 Hz frame; the turn has
// its own goal, reported cold (the first turn of a fresh process, after an
// untimed open) and warm. The open itself (window, decoding, first paint) is
// timed cold against Qt decoding the same file and painting it once, fresh
// processes of the two in turn.

#include <benchmark/benchmark.h>

#include <QFile>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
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

constexpr char kPhotoEnv[] = "VIEWER_BENCH_PHOTO";

// A photo-like 4000x3000 JPEG (quality 90): sky, sun and ground with fine
// grain everywhere, so it decodes as a camera's picture does, not as a flat
// gradient that compresses to almost nothing. Made once per run; the fresh
// processes of the cold figures find it through the environment.
const std::u16string& Photo() {
  static QTemporaryDir dir;
  static const std::u16string path = [] {
    if (const char* made = std::getenv(kPhotoEnv); made && QFile::exists(QString::fromUtf8(made)))
      return QString::fromUtf8(made).toStdU16String();
    QImage image(4000, 3000, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient sky(0, 0, 0, 1800);
    sky.setColorAt(0, QColor(0x4F, 0x8F, 0xE0));
    sky.setColorAt(1, QColor(0xC8, 0xDC, 0xF0));
    p.fillRect(0, 0, 4000, 1800, sky);
    p.fillRect(0, 1800, 4000, 1200, QColor(0x3C, 0x8D, 0x40));
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 400; ++i) {  // trees, stones, leaves
      p.setBrush(QColor::fromHsv((i * 37) % 120 + 20, 120 + i % 100, 60 + (i * 13) % 150));
      p.drawEllipse(QPointF((i * 971) % 4000, 1700 + (i * 577) % 1300), 20 + i % 90, 15 + (i * 7) % 70);
    }
    p.setBrush(QColor(0xFF, 0xC8, 0x3C));
    p.drawEllipse(QPointF(3000, 800), 400, 400);
    p.end();
    std::uint32_t seed = 12345;
    for (int y = 0; y < image.height(); ++y) {
      auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
      for (int x = 0; x < image.width(); ++x) {
        seed = seed * 1664525u + 1013904223u;
        const int grain = static_cast<int>(seed >> 27) - 16;
        const QRgb c = line[x];
        line[x] = qRgb(std::clamp(qRed(c) + grain, 0, 255), std::clamp(qGreen(c) + grain, 0, 255),
                       std::clamp(qBlue(c) + grain, 0, 255));
      }
    }
    const QString file = dir.filePath("photo.jpg");
    image.save(file, "JPG", 90);
    qputenv(kPhotoEnv, file.toUtf8());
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

namespace {

constexpr char kColdTurnFlag[] = "--viewer-cold-turn";
constexpr char kColdOpenFlag[] = "--viewer-cold-open";
constexpr char kColdPlainOpenFlag[] = "--viewer-cold-plain-open";
constexpr double kOpenGoalRatio = 1.5;
constexpr int kPlainWidth = 1000, kPlainHeight = 700;

double MsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void PaintViewer(CIMImageHelper* v, QImage& frame, const RECT& rc) {
  QPainter painter(&frame);
  kit::PaintDC dc{&painter, &v->GetPaintManager()};
  v->GetPaintManager().Paint(kit::ToHDC(&dc), rc);
}

// Opening the photo in the viewer: the window, the picture's decoding and
// the first paint that shows it. With `turnToo` the open is untimed and the
// figure is the first turn after it with its repaint, as a user presses the
// button on a viewer just opened.
double TimeColdViewer(bool turnToo) {
  const std::u16string& photo = Photo();  // made by the parent run: not timed
  const auto open = std::chrono::steady_clock::now();
  CIMImageHelper* v = CCommonDlgMgr::Instance().ShowIMImageHelper(photo.c_str(), nullptr);
  if (!v) return -1;
  RECT rc{};
  GetClientRect(v->GetHWND(), &rc);
  QImage frame(rc.right - rc.left, rc.bottom - rc.top, QImage::Format_ARGB32_Premultiplied);
  PaintViewer(v, frame, rc);
  double ms = MsSince(open);
  if (turnToo) {
    const auto turn = std::chrono::steady_clock::now();
    v->TurnRight();
    PaintViewer(v, frame, rc);
    ms = MsSince(turn);
  }
  DestroyWindow(v->GetHWND());
  return ms;
}

// The reference for the open: Qt's decoding of the same file and one paint
// of it fitted into a window-sized frame.
double TimeColdPlainOpen() {
  const QString photo = QString::fromStdU16String(Photo());
  const auto open = std::chrono::steady_clock::now();
  const QImage image(photo);
  if (image.isNull()) return -1;
  QImage frame(kPlainWidth, kPlainHeight, QImage::Format_ARGB32_Premultiplied);
  {
    QPainter painter(&frame);
    const QSize fitted = image.size().scaled(frame.size(), Qt::KeepAspectRatio);
    painter.drawImage(QRect(QPoint(0, 0), fitted), image);
  }
  return MsSince(open);
}

}  // namespace

bool RunViewerColdFigure(int argc, char** argv) {
  if (benchcold::IsColdRun(argc, argv, kColdTurnFlag))
    benchcold::PrintColdMs(TimeColdViewer(true));
  else if (benchcold::IsColdRun(argc, argv, kColdOpenFlag))
    benchcold::PrintColdMs(TimeColdViewer(false));
  else if (benchcold::IsColdRun(argc, argv, kColdPlainOpenFlag))
    benchcold::PrintColdMs(TimeColdPlainOpen());
  else
    return false;
  return true;
}

void PrintViewerTurn(const std::map<std::string, double>& times) {
  const auto warm = times.find("BM_ViewerTurnAndRepaint");
  if (warm == times.end()) return;  // filtered out: none of the figures
  Photo();  // made once here, for every fresh process below
  const benchcold::ColdFigures cold = benchcold::ColdRuns(kColdTurnFlag, kColdRuns);
  const std::string coldFigure =
      "viewer first turn with repaint after the open (not timed), 4000x3000 photo, cold (median of fresh processes)";
  if (cold.Complete()) {
    std::printf("viewer first turn after the open, worst of %d fresh processes: %.2f ms\n", kColdRuns,
                benchcold::Worst(cold.ms));
    PrintGoal(coldFigure, benchcold::Median(cold.ms), "ms", "<", kTurnGoalMs);
  } else {
    PrintGoalNoResult(coldFigure, "ms", "<", kTurnGoalMs);
  }
  PrintGoal("viewer turn with repaint, 4000x3000 photo, warm (mean of the loop)", warm->second, "ms", "<", kTurnGoalMs);

  const benchcold::ColdPair open = benchcold::ColdRunsInTurn(kColdOpenFlag, kColdPlainOpenFlag, kColdRuns);
  const std::string openFigure =
      "viewer open of a 4000x3000 photo (window, decoding, first paint) / Qt decoding and one paint, cold, in turn";
  if (open.Complete() && benchcold::Median(open.b.ms) > 0) {
    std::printf("viewer open of the photo, cold (medians of %d fresh processes each, in turn): viewer %.0f ms "
                "(worst %.0f ms), Qt decoding and one paint %.0f ms\n",
                kColdRuns, benchcold::Median(open.a.ms), benchcold::Worst(open.a.ms), benchcold::Median(open.b.ms));
    PrintGoal(openFigure, benchcold::Median(open.a.ms) / benchcold::Median(open.b.ms), "", "<=", kOpenGoalRatio);
  } else {
    PrintGoalNoResult(openFigure, "", "<=", kOpenGoalRatio);
  }
}

namespace {

BENCHMARK(BM_ViewerRepaintTurned)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ViewerTurnAndRepaint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ViewerPanStep)->Unit(benchmark::kMillisecond);

}  // namespace
