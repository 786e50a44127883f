// Lists of 10,000 and 100,000 two-line rows: building and the first paint,
// then scroll steps, and the tree list the friend list uses. Each row is a
// control tree, as the friend list builds it. Goals on the build machine:
// build and paint under 150 ms for 10,000 rows and under 1 s for 100,000;
// each scroll step (layout and paint of one window) under 2 ms.
// Building and painting is timed two ways, each against the goal: cold, as a
// window's first list in a fresh process (the median of several processes,
// each paying for the fresh pages it touches), and warm, in a process that
// built and freed such a list already. Before the figures, the allocations
// and bytes a row costs are counted (operator new is counted in this program).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include "KitInternal.h"
#include "ColdRuns.h"
#include "GoalLine.h"
#include "RatioReporter.h"
#include "uikit/ExpandListUI.h"
#include "uikit/LabelUI.h"
#include "uikit/ListUI.h"
#include "uikit/PaintManagerUI.h"

using namespace DuiLib;

// Allocation counting: every operator new of the process goes through here.
namespace {
std::atomic<long long> g_allocations{0};
std::atomic<long long> g_allocatedBytes{0};
}  // namespace

void* operator new(std::size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  g_allocatedBytes.fetch_add(static_cast<long long>(size), std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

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

// Builds and paints; the list is freed after the figure is taken.
std::unique_ptr<Fixture> BuildAndPaint(int rows) {
  auto f = std::make_unique<Fixture>();
  f->Build(rows);
  f->Paint();
  return f;
}

// Warm: one untimed list first, so every timed one reuses freed pages.
void BM_BuildAndFirstPaint(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  BuildAndPaint(rows).reset();
  for (auto _ : state) {
    auto f = BuildAndPaint(rows);
    state.PauseTiming();
    f.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_BuildAndFirstPaint)->Unit(benchmark::kMillisecond)->Arg(10000)->Arg(100000)->Iterations(5);

constexpr char kColdFlag[] = "--cold-rows=";
constexpr int kColdRuns = 5;

// In a child process: the first list of the process, in ms, on stdout.
int RunColdChild(int rows) {
  const auto start = std::chrono::steady_clock::now();
  auto f = BuildAndPaint(rows);
  benchcold::PrintColdMs(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  return 0;
}

// Allocations and requested bytes a row costs to build and paint.
void PrintAllocationsPerRow(const char* what, int rows) {
  const long long calls = g_allocations.load(), bytes = g_allocatedBytes.load();
  auto f = BuildAndPaint(rows);
  std::printf("%s: %.1f allocations, %.0f bytes a row\n", what,
              static_cast<double>(g_allocations.load() - calls) / rows,
              static_cast<double>(g_allocatedBytes.load() - bytes) / rows);
}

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
  if (argc == 2 && std::strncmp(argv[1], kColdFlag, std::strlen(kColdFlag)) == 0)
    return RunColdChild(std::atoi(argv[1] + std::strlen(kColdFlag)));
  benchmark::Initialize(&argc, argv);
  PrintAllocationsPerRow("100,000 rows", 100000);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  struct Goal {
    const char* run;
    const char* name;  // what the goal line says is timed
    double limit;      // in the benchmark's own unit
    const char* unit;
    const char* cold;  // the cold child's flag; null: warm only
  };
  const Goal goals[] = {
      {"BM_BuildAndFirstPaint/10000/iterations:5", "kit list of 10,000 two-line rows, build and first paint", 150,
       "ms", kColdFlag},
      {"BM_BuildAndFirstPaint/100000/iterations:5", "kit list of 100,000 two-line rows, build and first paint", 1000,
       "ms", kColdFlag},
      {"BM_ScrollStep/10000", "kit list of 10,000 two-line rows, one line's scroll step with layout and paint (mean)",
       2000, "us", nullptr},
      {"BM_ScrollStep/100000", "kit list of 100,000 two-line rows, one line's scroll step with layout and paint (mean)",
       2000, "us", nullptr}};
  auto print = [](const std::string& name, double value, const Goal& g) { PrintGoal(name, value, g.unit, "<", g.limit); };
  std::printf("\n");
  for (const Goal& g : goals) {
    const auto it = reporter.times.find(g.run);
    if (it == reporter.times.end()) continue;
    const std::string name(g.name);
    if (!g.cold) {
      print(name, it->second, g);
      continue;
    }
    // Cold only where the warm figure ran, so a filter picks both or neither.
    print(name + ", warm (mean of 5)", it->second, g);
    const std::string run(g.run);
    const int rows = std::atoi(run.c_str() + run.find('/') + 1);
    const std::string cold = name + ", cold (median of " + std::to_string(kColdRuns) + " fresh processes)";
    const double ms = benchcold::ColdMedianMs(std::string(g.cold) + std::to_string(rows), kColdRuns);
    if (ms > 0)
      print(cold, ms, g);
    else
      PrintGoalNoResult(cold, g.unit, "<", g.limit);
  }
  benchmark::Shutdown();
  return 0;
}
