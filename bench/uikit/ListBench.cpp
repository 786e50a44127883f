// Lists of 10,000 and 100,000 two-line rows: building and the first paint,
// then scroll steps, and the tree list the friend list uses. Goals on the
// build machine: build and paint under 150 ms for 10,000 rows and under 1 s
// for 100,000; each scroll step (layout and paint of one window) under 2 ms
// for both.

#include <benchmark/benchmark.h>

#include <cstdio>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <memory>

#include "KitInternal.h"
#include "RatioReporter.h"
#include "uikit/ExpandListUI.h"
#include "uikit/LabelUI.h"
#include "uikit/ListUI.h"
#include "uikit/PaintManagerUI.h"

using namespace DuiLib;

namespace {

constexpr int kRows = 10000;
constexpr int kWidth = 280;
constexpr int kHeight = 600;

CListContainerElementUI* MakeRow(int i) {
  auto* row = new CListContainerElementUI;
  row->SetFixedHeight(46);
  auto* box = new CVerticalLayoutUI;
  auto* name = new CLabelUI;
  name->SetText(CDuiString::FromUtf8(("Friend " + std::to_string(i)).c_str()));
  auto* sign = new CLabelUI;
  sign->SetText(u"A signature line that is long enough to be cut at the end");
  sign->SetTextStyle(DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS);
  box->Add(name);
  box->Add(sign);
  row->Add(box);
  return row;
}

struct Fixture {
  CPaintManagerUI pm;
  CListUI* list = nullptr;
  QImage image{kWidth, kHeight, QImage::Format_ARGB32_Premultiplied};

  void Build(int rows) {
    list = new CListUI;
    pm.AttachDialog(list);
    pm.SetClientSizeForTesting(SIZE{kWidth, kHeight});
    for (int i = 0; i < rows; ++i) list->Add(MakeRow(i));
  }
  void Paint() {
    QPainter painter(&image);
    kit::PaintDC dc{&painter, &pm};
    pm.Paint(kit::ToHDC(&dc), RECT{0, 0, kWidth, kHeight});
  }
};

void BM_BuildAndFirstPaint(benchmark::State& state) {
  for (auto _ : state) {
    auto f = std::make_unique<Fixture>();
    f->Build(static_cast<int>(state.range(0)));
    f->Paint();
    state.PauseTiming();
    f.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_BuildAndFirstPaint)->Unit(benchmark::kMillisecond)->Arg(10000)->Arg(100000);

// Scroll steps down a built list, wrapping at the end; `paint` false times
// the list's own part of a step, the layout without painting rows' text.
void ScrollSteps(benchmark::State& state, bool paint) {
  Fixture f;
  f.Build(static_cast<int>(state.range(0)));
  f.Paint();
  for (auto _ : state) {
    if (f.list->GetScrollPos().cy >= f.list->GetScrollRange().cy) f.list->HomeUp();
    f.list->LineDown();
    if (paint)
      f.Paint();
    else
      f.pm.UpdateLayout();
  }
}
void BM_ScrollStep(benchmark::State& state) { ScrollSteps(state, true); }
void BM_ScrollLayout(benchmark::State& state) { ScrollSteps(state, false); }
BENCHMARK(BM_ScrollStep)->Unit(benchmark::kMicrosecond)->Arg(10000)->Arg(100000);
BENCHMARK(BM_ScrollLayout)->Unit(benchmark::kMicrosecond)->Arg(10000)->Arg(100000);

// The friend list: star-group headers and friends are root nodes of a tree
// list, appended as the IM data arrives and then sorted.
void BM_TreeBuildSortAndFirstPaint(benchmark::State& state) {
  for (auto _ : state) {
    auto pm = std::make_unique<CPaintManagerUI>();
    auto* tree = new CExpandListUI;
    pm->AttachDialog(tree);
    pm->SetClientSizeForTesting(SIZE{kWidth, kHeight});
    for (intptr_t h = 0; h < 2; ++h) tree->AddNode(reinterpret_cast<void*>(h * kRows), nullptr, MakeRow(-1));
    for (int i = 0; i < kRows; ++i)
      tree->AddNode(reinterpret_cast<void*>(static_cast<intptr_t>((i * 7919) % kRows + 1)), nullptr, MakeRow(i));
    tree->SortItems(
        [](UINT_PTR a, UINT_PTR b, UINT_PTR) -> int {
          auto key = [](UINT_PTR row) {
            return reinterpret_cast<intptr_t>(reinterpret_cast<CListContainerElementUI*>(row)->GetNode()->GetData());
          };
          return key(a) < key(b) ? -1 : key(a) > key(b) ? 1 : 0;
        },
        0);
    QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    kit::PaintDC dc{&painter, pm.get()};
    pm->Paint(kit::ToHDC(&dc), RECT{0, 0, kWidth, kHeight});
    state.PauseTiming();
    painter.end();
    pm.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_TreeBuildSortAndFirstPaint)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  struct Goal {
    const char* name;
    double limit;  // in the benchmark's own unit
    const char* unit;
  };
  const Goal goals[] = {{"BM_BuildAndFirstPaint/10000", 150, "ms"},
                        {"BM_BuildAndFirstPaint/100000", 1000, "ms"},
                        {"BM_ScrollStep/10000", 2000, "us"},
                        {"BM_ScrollStep/100000", 2000, "us"}};
  std::printf("\n");
  for (const Goal& g : goals) {
    const auto it = reporter.times.find(g.name);
    if (it == reporter.times.end()) continue;
    std::printf("%-30s %10.1f %s (goal < %.0f %s: %s)\n", g.name, it->second, g.unit, g.limit, g.unit,
                it->second < g.limit ? "met" : "missed");
  }
  benchmark::Shutdown();
  return 0;
}
