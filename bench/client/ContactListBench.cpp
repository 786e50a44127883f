// The friend list with 5,000 friends in the IM library's data: adding each,
// sorting, counting and the first paint of a 280 x 600 panel, warm (mean of
// the loop) and cold (the first of a fresh process that has painted one small
// window, as the client has its login window); the same with 20,000 friends
// against 5,000 in rounds alternating the two (20,000 should cost no more than
// five times as much: the list grows with its contents, not faster), then one scroll step (a
// line down and a paint); beside it, 5,000 plain two-line rows of a list built
// and painted, in rounds alternating with the friend list, and the ratio of
// the two. Then the quick search: the index over the 5,000 friends, and per
// keystroke the search and the filled, painted result list for "a", "ab", a
// pinyin initial and a digit string. Goals on the build machine: build and
// first paint under 150 ms, 20,000 friends within 5 times 5,000, a scroll step under 8 ms, a keystroke under 16 ms
// (one frame at 60 Hz).

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>

#include "ColdRuns.h"
#include "GoalLine.h"
#include "KitInternal.h"
#include "ProcessRounds.h"
#include "RatioReporter.h"
#include "UI/FriendList.h"
#include "UI/ListKinds.h"
#include "UI/SearchResultElement1.h"
#include "dialogs/ContactSearchTool.h"
#include "messra/IMDataMgr.h"
#include "uikit/ExpandListUI.h"
#include "uikit/LabelUI.h"
#include "uikit/ListUI.h"
#include "uikit/PaintManagerUI.h"
#include "utilon/PinyinMap.h"

using namespace DuiLib;

namespace {

constexpr int kFriends = 5000;
constexpr int kManyFriends = 20000;
constexpr int kWidth = 280;
constexpr int kHeight = 600;

int g_seeded = 0;  // friends in the IM library's data now

void SeedFriends(int count = kFriends) {
  if (g_seeded == count) return;
  g_seeded = count;
  CIMDataMgr& data = CIMDataMgr::Instance();
  data.ClearAllData();
  data.m_ui32SelfUid = 1;
  friend_type_info& type = data.UpsertFriendType(1);
  type.ui32FgId = 1;
  type.strName = u"Friends";
  const char16_t* starts[] = {u"张", u"李", u"王", u"A", u"b", u"9", u"陈", u"Zed"};
  for (int i = 0; i < count; ++i) {
    const std::uint32_t uid = 10000 + i;
    user_info& u = data.UpsertUser(uid);
    u.ui32Uid = uid;
    u.strNick = std::u16string(starts[i % 8]) + CDuiString::FromUtf8(std::to_string(i)).Str();
    u.strSign = u"A signature line that is long enough to be cut at the end";
    u.ui8State = static_cast<std::uint8_t>(i % 3 == 0 ? 0 : 1);
    u.ui16Flag = static_cast<std::uint16_t>(i % 50 == 0 ? 1 : 0);
    u.ui32FgId = 1;
    u.ui16IconId = static_cast<std::uint16_t>(i % 8 + 1);
    data.SetFriend(uid, true);
  }
}

void Paint(CPaintManagerUI& pm) {
  QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
  QPainter painter(&image);
  kit::PaintDC dc{&painter, &pm};
  pm.Paint(kit::ToHDC(&dc), RECT{0, 0, kWidth, kHeight});
}

struct FriendPanel {
  CPaintManagerUI pm;
  CExpandListUI* tree = nullptr;
  CFriendList friends;

  void Build(int count = kFriends) {
    tree = new CExpandListUI;
    pm.AttachDialog(tree);
    pm.SetClientSizeForTesting(SIZE{kWidth, kHeight});
    friends.SetListControl(tree);
    friends.SetViewFlags(0x11);
    for (int i = 0; i < count; ++i) friends.UpdateFriend(1, 10000 + i);
    friends.Sort();
    friends.UpdateCounts();
  }
};

void BM_FriendListBuildAndFirstPaint(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  SeedFriends(count);
  {
    // The process's first build of this many (fresh memory, names never
    // measured) is left out of the warm figure: a single slow first round
    // would otherwise be the whole figure of the larger list.
    FriendPanel first;
    first.Build(count);
    Paint(first.pm);
    first.friends.SetListControl(nullptr);
  }
  for (auto _ : state) {
    auto panel = std::make_unique<FriendPanel>();
    panel->Build(count);
    Paint(panel->pm);
    state.PauseTiming();
    panel->friends.SetListControl(nullptr);
    panel.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_FriendListBuildAndFirstPaint)->Arg(kFriends)->Unit(benchmark::kMillisecond);

void BM_FriendListScrollStep(benchmark::State& state) {
  SeedFriends();
  FriendPanel panel;
  panel.Build();
  Paint(panel.pm);
  for (auto _ : state) {
    if (panel.tree->GetScrollPos().cy >= panel.tree->GetScrollRange().cy) panel.tree->HomeUp();
    panel.tree->LineDown();
    Paint(panel.pm);
  }
  panel.friends.SetListControl(nullptr);
}
BENCHMARK(BM_FriendListScrollStep)->Unit(benchmark::kMicrosecond);

CListContainerElementUI* PlainRow(int i) {
  auto* row = new CListContainerElementUI;
  row->SetFixedHeight(52);
  auto* box = new CVerticalLayoutUI;
  auto* name = new CLabelUI;
  name->SetText(CDuiString::FromUtf8("Friend " + std::to_string(i)));
  auto* sign = new CLabelUI;
  sign->SetText(u"A signature line that is long enough to be cut at the end");
  box->Add(name);
  box->Add(sign);
  row->Add(box);
  return row;
}

std::unique_ptr<CPaintManagerUI> BuildAndPaintPlainList() {
  auto pm = std::make_unique<CPaintManagerUI>();
  auto* list = new CListUI;
  pm->AttachDialog(list);
  pm->SetClientSizeForTesting(SIZE{kWidth, kHeight});
  for (int i = 0; i < kFriends; ++i) list->Add(PlainRow(i));
  Paint(*pm);
  return pm;
}

void BM_PlainListBuildAndFirstPaint(benchmark::State& state) {
  SeedFriends();
  for (auto _ : state) {
    auto pm = BuildAndPaintPlainList();
    state.PauseTiming();
    pm.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_PlainListBuildAndFirstPaint)->Unit(benchmark::kMillisecond);

// Seconds to build and paint one list; tearing it down is not timed.
ProcessRun TimeOneList(bool friendList, int friends = kFriends) {
  std::unique_ptr<FriendPanel> panel;
  std::unique_ptr<CPaintManagerUI> plain;
  const ProcessRun run = TimeCall([&] {
    if (friendList) {
      panel = std::make_unique<FriendPanel>();
      panel->Build(friends);
      Paint(panel->pm);
    } else {
      plain = BuildAndPaintPlainList();
    }
    return true;
  });
  if (panel) panel->friends.SetListControl(nullptr);
  return run;
}

constexpr char kColdFlag[] = "--cold-friend-list";
constexpr char kFirstWindowFlag[] = "--first-window";
constexpr int kColdRuns = 5;
constexpr int kPairedRounds = 6;
constexpr int kSizeRounds = 10;

// The friend list of 20,000 against 5,000, in rounds that alternate which
// goes first, with the IM library's data seeded afresh (untimed) before each
// list so that each counts only its own friends. The first pair is a warm-up.
void PrintSizeRatio() {
  std::printf("\nfriend list of %d against %d, build and first paint, in turn:\n", kManyFriends, kFriends);
  const PairedRounds r = RunPaired(
      kSizeRounds,
      [](bool many) {
        g_seeded = 0;
        SeedFriends(many ? kManyFriends : kFriends);
        return TimeOneList(true, many ? kManyFriends : kFriends);
      },
      [] {}, [](bool) { return true; });
  const std::string figure =
      PairedFigure("friend list build and first paint, time with 20,000 friends / with 5,000");
  if (!r.ok) {
    std::printf("  no result: a round failed\n");
    PrintGoalNoResult(figure, "", "<=", 5);
    return;
  }
  PrintPairedRounds(r, "20,000", "5,000");
  std::printf("  medians: 20,000 %.1f ms, 5,000 %.1f ms\n", Median(r.ourSeconds) * 1000,
              Median(r.referenceSeconds) * 1000);
  // The rounds' ratio is 5,000's time over 20,000's; the goal reads the other way.
  PrintGoal(figure, 1 / r.Ratio(), "", "<=", 5);
}

// The first build and paint of the list in this process. The IM client has
// painted its login window before the list is built, so the kit's one-time
// start (the font database, the paint path) is paid first unless the list is
// to be the process's very first window.
double ColdFriendListMs(bool firstWindow) {
  if (!firstWindow) {
    CPaintManagerUI pm;
    auto* label = new CLabelUI;
    label->SetText(u"Sign in");
    pm.AttachDialog(label);
    pm.SetClientSizeForTesting(SIZE{kWidth, 40});
    Paint(pm);
  }
  return TimeOneList(true).seconds * 1000;
}

void BM_SearchIndexBuild(benchmark::State& state) {
  SeedFriends();
  for (auto _ : state) {
    CContactSearchTool tool;
    for (int i = 0; i < kFriends; ++i) tool.AddUser(10000 + i, 0);
    benchmark::DoNotOptimize(tool.GetResults().size());
  }
}
BENCHMARK(BM_SearchIndexBuild)->Unit(benchmark::kMillisecond);

// One keystroke: the search from a fresh key, then the result list filled
// with a row per friend found and painted.
void SearchKeystroke(benchmark::State& state, const std::u16string& key) {
  SeedFriends();
  CContactSearchTool tool;
  for (int i = 0; i < kFriends; ++i) tool.AddUser(10000 + i, 0);
  CPaintManagerUI pm;
  auto* list = new CListUI;
  pm.AttachDialog(list);
  pm.SetClientSizeForTesting(SIZE{kWidth, kHeight});
  std::size_t found = 0;
  for (auto _ : state) {
    tool.Reset();
    tool.Search(key);
    list->RemoveAll();
    for (const CContactSearchTool::SearchResult& r : tool.GetResults()) {
      auto* row = new CSearchResultElement1(r.kind, r.id);
      if (const user_info* u = CIMDataMgr::Instance().GetUserInfo(r.id)) row->m_name = u->GetShowName();
      list->Add(row);
    }
    Paint(pm);
    found = tool.GetResults().size();
  }
  state.counters["results"] = static_cast<double>(found);
}
BENCHMARK_CAPTURE(SearchKeystroke, a, std::u16string(u"a"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(SearchKeystroke, ab, std::u16string(u"ab"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(SearchKeystroke, pinyin_initial, std::u16string(u"z"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(SearchKeystroke, digits, std::u16string(u"1001"))->Unit(benchmark::kMillisecond);

// A figure of a benchmark the filter let run, against its goal.
void PrintRun(const RatioReporter& reporter, const std::string& run, const std::string& figure, double scale,
              const char* unit, double limit) {
  const auto it = reporter.times.find(run);
  if (it != reporter.times.end()) PrintGoal(figure, it->second * scale, unit, "<", limit);
}

void PrintFigures(const RatioReporter& reporter) {
  std::printf("\n");
  const std::string few = "BM_FriendListBuildAndFirstPaint/" + std::to_string(kFriends);
  if (reporter.times.count(few)) {
    PrintRun(reporter, few, "friend list of 5,000, build and first paint, warm (mean)", 1, "ms", 150);
    PrintSizeRatio();
    SeedFriends();
    const double first = benchcold::ColdMedianMs(std::string(kColdFlag) + " " + kFirstWindowFlag, kColdRuns);
    if (first > 0)
      std::printf("friend list cold as the process's first window, kit start included: %.1f ms (median of %d)\n",
                  first, kColdRuns);
    else
      std::printf("friend list cold as the process's first window: no result, a run failed\n");
    const double cold = benchcold::ColdMedianMs(kColdFlag, kColdRuns);
    const std::string figure = "friend list of 5,000, build and first paint, cold (median of " +
                               std::to_string(kColdRuns) + " fresh processes)";
    if (cold > 0) PrintGoal(figure, cold, "ms", "<", 150);
    else PrintGoalNoResult(figure, "ms", "<", 150);
  }
  PrintRun(reporter, "BM_FriendListScrollStep", "friend list of 5,000, one line's scroll step with paint (mean)",
           1.0 / 1000, "ms", 8);
  if (reporter.times.count("BM_PlainListBuildAndFirstPaint")) {
    // Informational: the friend list's own cost over a plain list of as many rows.
    std::printf("\nfriend list against a plain list of %d two-line rows, build and first paint:\n", kFriends);
    SeedFriends();
    const PairedRounds r = RunPaired(
        kPairedRounds, [](bool friendList) { return TimeOneList(friendList); }, [] {}, [](bool) { return true; });
    PrintPairedRounds(r, "friend list", "plain list");
    std::printf("  friend list / plain list %.2f\n", 1 / r.Ratio());
  }
  if (const auto it = reporter.times.find("BM_SearchIndexBuild"); it != reporter.times.end())
    std::printf("search index over %d friends %.1f ms\n", kFriends, it->second);
  const std::pair<const char*, const char*> keys[] = {
      {"a", "key a"}, {"ab", "key ab"}, {"pinyin_initial", "key z (a pinyin initial)"}, {"digits", "key 1001"}};
  for (const auto& [run, key] : keys)
    PrintRun(reporter, std::string("SearchKeystroke/") + run,
             "quick search of 5,000 friends, one keystroke with its result rows painted, " + std::string(key) +
                 " (mean)",
             1, "ms", 16);
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
  QApplication app(argc, argv);
  const QString table = QCoreApplication::applicationDirPath() + "/skin/im/data/pinyin.txt";
  if (!CPinyinMap::Instance().LoadU8(table.toStdU16String())) std::fprintf(stderr, "no pinyin table at %s\n", qPrintable(table));
  SeedFriends();
  if (benchcold::IsColdRun(argc, argv, kColdFlag)) {
    benchcold::PrintColdMs(ColdFriendListMs(benchcold::IsColdRun(argc, argv, kFirstWindowFlag)));
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  PrintFigures(reporter);
  benchmark::Shutdown();
  return 0;
}
