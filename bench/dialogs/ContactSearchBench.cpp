// The quick search over 10,000 contacts with Chinese names (some of them
// polyphonic) and remarks: building the index, then each keystroke of a
// four-letter key and of a Chinese key, beside a plain case-insensitive
// substring scan of the same names in this process (in rounds that alternate
// which goes first). Then the invite window
// rebuilt per keystroke over 1,000 friends, and the member list of a
// 2,000-member group built, sorted and first painted.

#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>
#include <cstdio>
#include <map>
#include <string>

#include "GoalLine.h"
#include "KitInternal.h"
#include "ProcessRounds.h"
#include "dialogs/CommonDlgMgr.h"
#include "dialogs/ContactSearchTool.h"
#include "dialogs/GroupInfoExDlg.h"
#include "dialogs/InviteDlg.h"
#include "messra/IMDataMgr.h"
#include "platform/Text.h"
#include "uikit/ListUI.h"
#include "uikit/WinUser.h"
#include "utilon/PinyinMap.h"

using namespace DuiLib;

namespace {

constexpr int kContacts = 10000;
constexpr int kFriends = 1000;
constexpr int kMembers = 2000;
constexpr std::uint32_t kSelf = 1, kGroup = 900001;
// Each entry is the text after one more keystroke, so the array length is the number of
// keystrokes.
const char16_t* const kLetterKey[] = {u"z", u"zh", u"zha", u"zhan"};
const char16_t* const kChineseKey[] = {u"张", u"张行"};

// Family names, then given-name characters; 行, 重, 长 and 乐 read several ways.
constexpr char16_t kFamily[] = u"张王李赵刘陈杨黄周吴徐孙马朱胡郭何高林罗";
constexpr char16_t kGiven[] = u"伟芳娜敏静丽强磊军洋勇艳杰娟涛明超秀霞平刚行重长乐";

// Fills the shared data manager once per process; later calls return at once. The benchmarks and
// helpers call it, directly or through Index, before they use the contacts, so any of them can run
// alone under a filter.
void MakeUsers() {
  static bool made = false;
  if (made) return;
  made = true;
  // The pinyin table is loaded before any contact exists, and so before any index is built.
  CPinyinMap::Instance().LoadU8(platform::Utf8ToWide(DIALOGS_BENCH_PINYIN));
  CIMDataMgr& data = CIMDataMgr::Instance();
  data.m_ui32SelfUid = kSelf;
  data.UpsertUser(kSelf).strNick = u"Self";
  // Counts characters without the terminator: 20 family names and 25 given-name characters. Using
  // the array size would let a null character into some names.
  const std::size_t families = std::char_traits<char16_t>::length(kFamily);
  const std::size_t givens = std::char_traits<char16_t>::length(kGiven);
  for (int i = 0; i < kContacts; ++i) {
    const std::uint32_t uid = 100000 + i;
    user_info& u = data.UpsertUser(uid);
    u.ui32Uid = uid;
    // For i = 100 the indexes are 0, 14 and 8, giving 张涛军. The pattern repeats every 2,100
    // contacts, so names are shared and only the uid tells such contacts apart.
    u.strNick = std::u16string(1, kFamily[i % families]) + kGiven[(i / 7) % givens] + kGiven[(i / 3) % givens];
    // Every fifth contact gets a remark ending in a letter from i % 26: i = 10 gives "remarkk" and
    // i = 25 gives "remarkz", which the plain scan finds for the key "z".
    if (i % 5 == 0) u.strRemark = u"remark" + std::u16string(1, static_cast<char16_t>(u'a' + i % 26));
    u.ui8State = i % 3 ? 1 : 0;
    data.SetFriend(uid, i < kFriends);
  }
  // The group holds the user itself plus the first 2,000 contacts, 2,001 entries in all. Only the
  // first 1,000 of those contacts are friends.
  group_info& g = data.UpsertGroup(kGroup);
  g.ui32GrpId = kGroup;
  g.strGrpName = u"Bench";
  g.ui16MaxMemNum = kMembers + 10;
  g.mapMembers[kSelf].ui32Uid = kSelf;
  for (int i = 0; i < kMembers; ++i) {
    group_member_info& m = g.mapMembers[100000 + i];
    m.ui32Uid = 100000 + i;
    // The first contact gets type 1, the next nine type 2, and the rest type 0.
    m.ui8Type = i == 0 ? 1 : i < 10 ? 2 : 0;
  }
}

// One index shared by all searches. The first caller pays for building it, so a measurement that
// must leave the build out has to call this beforehand.
CContactSearchTool& Index() {
  static CContactSearchTool tool;
  static bool built = false;
  if (!built) {
    MakeUsers();
    for (int i = 0; i < kContacts; ++i) tool.AddUser(100000 + i, 0);
    built = true;
  }
  return tool;
}

// Each iteration fills a new tool, so nothing carries over from the last one. Destroying the tool
// is part of the time.
void BM_ContactsIndexBuild(benchmark::State& state) {
  MakeUsers();
  for (auto _ : state) {
    CContactSearchTool tool;
    for (int i = 0; i < kContacts; ++i) tool.AddUser(100000 + i, 0);
    benchmark::DoNotOptimize(tool.GetResults());
  }
}

// The whole key typed, a keystroke at a time; returns what the last one found.
template <std::size_t N>
std::size_t Type(const char16_t* const (&key)[N]) {
  CContactSearchTool& tool = Index();
  // The tool is shared and outlives the call, so it is reset to start each pass from the same
  // state.
  tool.Reset();
  for (const char16_t* k : key) tool.Search(k);
  return tool.GetResults().size();
}

// One iteration types the whole key.
template <std::size_t N>
void TypeKey(benchmark::State& state, const char16_t* const (&key)[N]) {
  for (auto _ : state) benchmark::DoNotOptimize(Type(key));
  // An iteration's time covers the whole key; divide it by this counter, 4 or 2, for the time per
  // keystroke.
  state.counters["keystrokes"] = N;
}

void BM_ContactsSearchLetterKey(benchmark::State& state) { TypeKey(state, kLetterKey); }
void BM_ContactsSearchChineseKey(benchmark::State& state) { TypeKey(state, kChineseKey); }

// The reference: a case-insensitive substring scan of every name and remark per keystroke.
template <std::size_t N>
std::size_t Scan(const char16_t* const (&key)[N]) {
  MakeUsers();
  // Adds up the matches of all keystrokes, while Type returns only those of the last, so the two
  // results are not comparable. The sum is there to keep the work from being optimized away. A
  // contact matching by both name and remark counts once.
  std::size_t found = 0;
  for (const char16_t* k : key) {
    const std::u16string lowKey = platform::ToLowerWide(k);
    for (const auto& [uid, u] : CIMDataMgr::Instance().Users()) {
      if (platform::ToLowerWide(u->strNick).find(lowKey) != std::u16string::npos ||
          platform::ToLowerWide(u->strRemark).find(lowKey) != std::u16string::npos)
        ++found;
    }
  }
  return found;
}

template <std::size_t N>
void ScanKey(benchmark::State& state, const char16_t* const (&key)[N]) {
  for (auto _ : state) benchmark::DoNotOptimize(Scan(key));
}

void BM_ContactsScanLetterKey(benchmark::State& state) { ScanKey(state, kLetterKey); }
void BM_ContactsScanChineseKey(benchmark::State& state) { ScanKey(state, kChineseKey); }

void BM_ContactsInviteRebuild(benchmark::State& state) {
  MakeUsers();
  ProtoValue record(ProtoValue::ObjectType);
  CInviteDlg* dlg = CCommonDlgMgr::Instance().ShowInviteDlg(CInviteDlg::INVITE_NEW_TMP_GROUP, record, nullptr);
  if (!dlg) return state.SkipWithError("no invite window");
  CControlUI* search = dlg->GetPaintManager().FindControl(u"edit_search");
  int step = 0;
  // Alternates "z" and the empty text, starting with "z", so every call changes the text. One
  // iteration is one keystroke.
  for (auto _ : state) search->SetText(step++ % 2 ? u"" : u"z");
  DestroyWindow(dlg->GetHWND());
}

void BM_ContactsMemberList(benchmark::State& state) {
  MakeUsers();
  for (auto _ : state) {
    CGroupInfoDlg* dlg = CCommonDlgMgr::Instance().ShowGroupInfoDlg(kGroup, nullptr);
    if (!dlg) return state.SkipWithError("no group window");
    CPaintManagerUI& pm = dlg->GetPaintManager();
    // Switches to the member page as a click on its button would, before the first paint, so that
    // the paint shows the list.
    if (CControlUI* page = pm.FindControl(u"opt_member_list")) pm.SendNotify(page, u"click", 0, 0);
    RECT rc{};
    GetClientRect(dlg->GetHWND(), &rc);
    QImage frame(rc.right, rc.bottom, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&frame);
    kit::PaintDC dc{&painter, &pm};
    pm.Paint(kit::ToHDC(&dc), rc);
    // Ended by hand so that finishing the paint is timed, while closing the window below is not.
    painter.end();
    state.PauseTiming();
    DestroyWindow(dlg->GetHWND());
    state.ResumeTiming();
  }
}

BENCHMARK(BM_ContactsIndexBuild)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ContactsSearchLetterKey)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ContactsScanLetterKey)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ContactsSearchChineseKey)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ContactsScanChineseKey)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ContactsInviteRebuild)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ContactsMemberList)->Unit(benchmark::kMillisecond);

}  // namespace

// Search against the plain scan, each alternating which goes first in
// rounds, per keystroke against one 60 Hz frame; the invite rebuild against
// the frame too, the member list against 150 ms.
template <std::size_t N>
double SearchAgainstScan(const char* label, const char16_t* const (&key)[N]) {
  constexpr int kRounds = 10;
  // Builds the index now, so that no timed round includes it.
  Index();
  // `ours` selects the search when true and the scan when false; both go through the same key.
  const PairedRounds r = RunPaired(
      kRounds,
      [&](bool ours) {
        return TimeCall([&] {
          benchmark::DoNotOptimize(ours ? Type(key) : Scan(key));
          return true;
        });
      },
      [] {},
      [](bool) { return true; });
  std::printf("\nquick search of the %s over %d contacts against a plain substring scan (whole key, %zu keystrokes):\n",
              label, kContacts, N);
  PrintPairedRounds(r, "search", "scan");
  // The goal uses only the search's median; the scan serves the printed comparison. A median of
  // 0.008 s for four keystrokes gives 2 ms each. -1 means the rounds gave no result.
  return r.ok ? Median(r.ourSeconds) * 1000 / N : -1;
}

// For the two searches, `times` only tells whether the benchmark ran; the figure itself comes from
// new paired rounds. The other figures are taken from `times` directly.
void PrintContactSearchRatios(const std::map<std::string, double>& times) {
  constexpr double kFrameMs = 1000.0 / 60, kListMs = 150;
  auto ran = [&](const char* name) { return times.count(name) > 0; };
  // A negative time, as SearchAgainstScan returns on failure, is printed as a goal without a
  // result, so it cannot pass as a very fast one.
  auto goal = [](const std::string& figure, double ms, double limit) {
    if (ms >= 0) PrintGoal(figure, ms, "ms", "<", limit);
    else PrintGoalNoResult(figure, "ms", "<", limit);
  };
  if (ran("BM_ContactsSearchLetterKey"))
    goal("quick search of 10,000 contacts, four-letter key, per keystroke", SearchAgainstScan("four-letter key", kLetterKey),
         kFrameMs);
  if (ran("BM_ContactsSearchChineseKey"))
    goal("quick search of 10,000 contacts, Chinese key, per keystroke", SearchAgainstScan("Chinese key", kChineseKey),
         kFrameMs);
  // Reported for information, with no goal. at() cannot throw here, since the name was just found.
  if (ran("BM_ContactsIndexBuild")) std::printf("index build over %d contacts %.2f ms\n", kContacts, times.at("BM_ContactsIndexBuild"));
  // Needs no division, as each iteration sets the text once.
  if (ran("BM_ContactsInviteRebuild"))
    goal("invite window rebuilt per keystroke, 1,000 friends", times.at("BM_ContactsInviteRebuild"), kFrameMs);
  if (ran("BM_ContactsMemberList"))
    goal("member list of 2,000 built, sorted, painted", times.at("BM_ContactsMemberList"), kListMs);
}
