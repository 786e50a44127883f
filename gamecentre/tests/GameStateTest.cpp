// What the game panel shows: the state table, the three-segment bar, its
// texts, the speed estimate and the order of the list.

#include <gtest/gtest.h>

#include <algorithm>

#include "GameInfo.h"
#include "GameList.h"
#include "GameState.h"
#include "TestSupport.h"
#include "platform/Text.h"

namespace {

using namespace ldxtest;

// One row of the bar table: the inputs for a GameInfo, the bar width and mode, then the six
// expected results. Rows are filled by position, so adding or moving a field means editing each
// BarCase in the table.
struct BarCase {
  const char* what;
  bool installed;
  int status;
  // Totals and finished amounts in pairs: S with s for the patch, R1 with d1 and R2 with d2 for
  // the two resources. A total of 0 gives its segment no width: with S and R1 at 0, the whole 400
  // goes to G.
  std::int64_t S, s, R1, d1, R2, d2;
  // Progress of the install stage in percent: 50 fills 133 of a 266 wide stage, on top of the 134
  // already filled by the download, hence t = 267.
  unsigned p;
  std::int64_t sampleSpeed;  // 0: no samples
  int W;
  // Changes the result when there is no first resource: the same half-finished second resource
  // gives g = 2 and t = 200 in the panel, but g = 0 and t = 0 in a row.
  bool rowMode;
  int g;
  // Expected widths, then the filled length t. For S = 1000, R1 = 2000, R2 = 1000 and W = 400, D
  // is 400 * 2000 / 6000 = 133. The other 267 is split by size: a = 267 / 4 = 66, m = 267 / 2 =
  // 133, and G takes the remaining 68, so rounding down loses no pixel.
  std::int64_t D, a, m, G, t;
};

class InstallBarTest : public ::testing::TestWithParam<BarCase> {};

// Checks the filled length along with the widths. Once the game is installed, D and a count as
// full, so half of the first resource gives 133 + 66 + 66 = 265, and half of the second gives 133
// + 66 + 133 + 34 = 366.
TEST_P(InstallBarTest, SegmentsAndValue) {
  const BarCase& c = GetParam();
  GameInfo game;
  game.installed = c.installed;
  game.status = c.status;
  game.patchSize = c.S;
  game.patchDone = c.s;
  game.resSize1 = c.R1;
  game.resDone1 = c.d1;
  game.resSize2 = c.R2;
  game.resDone2 = c.d2;
  game.patchProgress = c.p;
  // A zero must not be added as a sample, because it stands for an empty history, where the
  // estimate falls back to its floor. A sample of 8388608, twice the floor, doubles the weight of
  // the install stage: 4000 / 8000 of 400 makes D = 200.
  if (c.sampleSpeed) game.AddSpeedSample(c.sampleSpeed);
  const InstallBar bar = ComputeInstallBar(game, c.W, c.rowMode);
  EXPECT_EQ(bar.g, c.g) << c.what;
  EXPECT_EQ(bar.D, c.D) << c.what;
  EXPECT_EQ(bar.a, c.a) << c.what;
  EXPECT_EQ(bar.m, c.m) << c.what;
  EXPECT_EQ(bar.G, c.G) << c.what;
  EXPECT_EQ(bar.t, c.t) << c.what;
}

// With the floor speed 4194304 the install stage takes 2S / (2S + T) of the bar.
INSTANTIATE_TEST_SUITE_P(
    Table, InstallBarTest,
    ::testing::Values(
        BarCase{"first install half downloaded", false, 1, 1000, 500, 0, 0, 0, 0, 0, 0, 400, false, 0, 266, 134, 0, 0,
                67},
        BarCase{"first install patching", false, 2, 1000, 1000, 0, 0, 0, 0, 50, 0, 400, false, 0, 266, 134, 0, 0, 267},
        BarCase{"first resource half", true, 3, 1000, 1000, 2000, 1000, 1000, 0, 0, 0, 400, false, 1, 133, 66, 133, 68,
                265},
        BarCase{"second resource half", true, 3, 1000, 1000, 2000, 2000, 1000, 500, 0, 0, 400, false, 2, 133, 66, 133,
                68, 366},
        BarCase{"a faster line widens the install stage", true, 3, 1000, 1000, 2000, 1000, 1000, 0, 0, 8388608, 400,
                false, 1, 200, 50, 100, 50, 300},
        BarCase{"nothing to download", true, 0, 0, 0, 0, 0, 0, 0, 0, 0, 400, false, 2, 0, 0, 0, 0, 0},
        BarCase{"only a second resource", true, 3, 0, 0, 0, 0, 1000, 500, 0, 0, 400, false, 2, 0, 0, 0, 400, 200},
        BarCase{"a row without first resource stays in segment 0", true, 3, 0, 0, 0, 0, 1000, 500, 0, 0, 400, true,
                0, 0, 0, 0, 400, 0},
        BarCase{"zero width", false, 1, 1000, 500, 0, 0, 0, 0, 0, 0, 0, false, 0, 0, 0, 0, 0, 0}));

// One GameInfo is carried through all four states, so each block depends on the values set before
// it.
TEST(InstallTextTest, PausedInstallingAndDownloadingTexts) {
  GameInfo game;
  game.patchSize = 3000;
  game.patchDone = 1000;
  game.speed = 2048;
  game.latestVersion = u"1.2.3";
  game.status = 0;
  InstallText text = InstallProgressText(game, 0);
  EXPECT_EQ(text.text, u"暂停,如果您退出，进度将会被保存。");
  EXPECT_FALSE(text.stopShown);
  game.status = 2;
  text = InstallProgressText(game, 0);
  EXPECT_EQ(text.text, u"正在安装客户端: 1.2.3");
  EXPECT_FALSE(text.stopShown);
  game.status = 1;
  text = InstallProgressText(game, 0);
  // 3000 - 1000 leaves 2000 bytes, and 2000 / 1024 is shown as 1.95 with two decimals.
  EXPECT_EQ(text.text, u"正在下载:“可运行”剩余1.95 KB @ 2.00 KB/秒");
  EXPECT_TRUE(text.stopShown);
  // Runnable part complete, resources not begun: nothing to pause.
  game.installed = true;
  game.status = 3;
  game.patchDone = 3000;
  game.resSize1 = 5000;
  // The remainder now comes from the resource, 5000 / 1024 = 4.88 KB. game.speed still holds 2048,
  // yet the expected rate is 0 because no resource download has begun.
  text = InstallProgressText(game, 1);
  EXPECT_EQ(text.text, u"正在下载:“最佳体验”剩余4.88 KB @ 0 B/秒");
  EXPECT_FALSE(text.stopShown);
}

TEST(UpdateTextTest, DownloadThenInstallPackage) {
  GameInfo game;
  game.installed = true;
  game.status = 1;
  game.latestVersion = u"2.0.0";
  game.downloadFile = u"2.0.0.pak";
  game.patchSize = 2000;
  game.patchDone = 1000;
  game.speed = 100;
  // Starts as true so that the first call has to write false itself; an output left untouched
  // would fail the check.
  bool installing = true;
  // 1000 bytes already appear as 0.98 KB, while a rate of 100 stays in plain bytes.
  EXPECT_EQ(UpdateProgressText(game, &installing), u"正在下载更新包：2.0.0；剩余0.98 KB @ 100 B/秒");
  EXPECT_FALSE(installing);
  // Status stays 1 here. The switch to the installing text comes from patchDone reaching patchSize
  // alone.
  game.patchDone = 2000;
  EXPECT_EQ(UpdateProgressText(game, &installing), u"更新包安装中……");
  EXPECT_TRUE(installing);
}

TEST(SpeedEstimateTest, MeanOfTheFirstTenReportsWithAFloor) {
  GameInfo game;
  EXPECT_EQ(game.EstimateSpeed(), 4194304);
  // Ten samples with a mean of 1000 lie far below the floor, so the estimate doesn't move.
  for (int i = 0; i < 10; ++i) game.AddSpeedSample(1000);
  EXPECT_EQ(game.EstimateSpeed(), 4194304);
  GameInfo fast;
  fast.AddSpeedSample(5000000);
  fast.AddSpeedSample(7000000);
  EXPECT_EQ(fast.EstimateSpeed(), 6000000);
  // Brings the history to ten samples with a sum of 60000000, so the mean stays at 6000000.
  // Counting the next one as well would raise it to about 14.5 million.
  for (int i = 0; i < 8; ++i) fast.AddSpeedSample(6000000);
  fast.AddSpeedSample(100000000);  // the eleventh is not kept
  EXPECT_EQ(fast.EstimateSpeed(), 6000000);
}

// One row of the state table: the facts about a game, then the controls expected for them. Several
// facts can hold at once, so the rows also fix which one wins: the running row has failed set too,
// and a failed update hides the offer that the same two versions would otherwise bring.
struct StateCase {
  const char* what;
  bool installed;
  int status;
  // Asks for a real unfinished patch file on disk. It is what separates the paused install from
  // the plain not installed state, both of which have status 0.
  bool partial;
  bool requested;
  const char16_t* version;
  // Empty while the newest version is not known; an installed game then shows the loading
  // controls.
  const char16_t* latest;
  bool running;
  bool failed;
  bool resourcesPending;
  std::vector<std::u16string> shown;
  // Compared in the order given, unlike shown, which is sorted on both sides first.
  std::vector<std::u16string> disabled;
  bool versionLabel;
  // -1 in rows that expect no run state, 0 when the game is ready, 1 when it is running or its
  // update failed. The resource download row lists btn_run among the shown controls and still
  // expects -1.
  int runButton;
  bool progress;
};

class GameStateTableTest : public ::testing::TestWithParam<StateCase> {
 protected:
  // GoogleTest builds a new fixture for each row, so a patch file written for one row goes under
  // that row's own TestRoot object.
  TestRoot root;
};

TEST_P(GameStateTableTest, ShowsTheControlsOfTheState) {
  const StateCase& c = GetParam();
  GameInfo game;
  game.installed = c.installed;
  game.status = c.status;
  game.installRequested = c.requested;
  game.version = c.version;
  game.latestVersion = c.latest;
  game.running = c.running;
  game.lastUpdateFailed = c.failed;
  if (c.partial) {
    const fs::path patch = root.Root() / "patch.part";
    // Ten bytes against a patchSize of 100, so the file counts as unfinished. patchDone is
    // deliberately not set here, which lets the last check prove where its value came from.
    WriteFile(patch, "0123456789");
    game.currentPatch = patch.u16string();
    game.patchSize = 100;
  }
  // 10 of 100 leaves the resource incomplete. This alone turns the ready row into one that offers
  // to continue.
  if (c.resourcesPending) {
    game.resSize1 = 100;
    game.resDone1 = 10;
  }
  // Besides returning the view, the call updates game: patchDone is read back below as 10.
  GameStateView view = DecideGameState(game);
  std::sort(view.shown.begin(), view.shown.end());
  std::vector<std::u16string> shown = c.shown;
  std::sort(shown.begin(), shown.end());
  EXPECT_EQ(view.shown, shown) << c.what;
  EXPECT_EQ(view.disabled, c.disabled) << c.what;
  EXPECT_EQ(view.versionLabel, c.versionLabel) << c.what;
  EXPECT_EQ(view.runButton, c.runButton) << c.what;
  EXPECT_EQ(view.updateProgress, c.progress) << c.what;
  if (c.partial) {
    EXPECT_EQ(game.patchDone, 10) << "the partial file's size is the progress";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, GameStateTableTest,
    ::testing::Values(
        StateCase{"paused install", false, 0, true, false, u"", u"", false, false, false,
                  {u"hlt_update", u"btn_update_continue", u"pgs_update"}, {u"btn_installing"}, false, -1, true},
        StateCase{"install requested", false, 0, false, true, u"", u"", false, false, false,
                  {u"btn_loading", u"ctl_tv_logo"}, {}, false, -1, false},
        StateCase{"not installed", false, 0, false, false, u"", u"", false, false, false,
                  {u"lb_find_game", u"btn_install", u"ctl_tv_logo"}, {}, false, -1, false},
        StateCase{"installing", false, 1, false, false, u"", u"", false, false, false, {u"hlt_update", u"pgs_update"},
                  {u"btn_installing"}, false, -1, true},
        StateCase{"installing by patch", false, 2, false, false, u"", u"", false, false, false, {u"hlt_update"},
                  {u"btn_installing"}, false, -1, true},
        StateCase{"not installed, resources", false, 3, false, false, u"", u"", false, false, false, {}, {}, false, -1,
                  false},
        StateCase{"versions not known", true, 0, false, false, u"1.0.0", u"", false, false, false,
                  {u"btn_loading", u"ctl_tv_logo"}, {}, false, -1, false},
        StateCase{"running", true, 0, false, false, u"1.0.0", u"1.0.0", true, true, false, {u"ctl_tv_logo"}, {}, true,
                  1, false},
        StateCase{"resource download", true, 3, false, false, u"1.0.0", u"1.0.0", false, false, false,
                  {u"hlt_update", u"btn_run"}, {}, false, -1, true},
        StateCase{"updating", true, 1, false, false, u"1.0.0", u"1.1.0", false, false, false, {u"hlt_update"},
                  {u"btn_updateing"}, false, -1, true},
        StateCase{"update failed", true, 0, false, false, u"1.0.0", u"1.1.0", false, true, false, {}, {}, true, 1,
                  false},
        StateCase{"update offered", true, 0, false, false, u"1.0.0", u"1.1.0", false, false, false,
                  {u"btn_update", u"ctl_tv_logo"}, {}, true, -1, false},
        StateCase{"resources pending", true, 0, false, false, u"1.0.0", u"1.0.0", false, false, true,
                  {u"btn_run", u"btn_update_continue", u"hlt_update"}, {}, false, -1, true},
        StateCase{"ready", true, 0, false, false, u"1.0.0", u"1.0.0", false, false, false, {u"ctl_tv_logo"}, {}, true,
                  0, false}));

// Each entry gives id, position, recency, installed, recommended. 5 and 4 lead with 900 and 500,
// although 4 has neither flag. Among those with 0, 6 has both flags, 3 is only installed, 2 and 7
// are only recommended and keep their positions 1 and 6, and 1 comes last.
TEST(GameOrderTest, RecencyThenInstalledThenRecommendedThenReadingOrder) {
  std::vector<GameOrderEntry> entries = {
      {1, 0, 0, false, false}, {2, 1, 0, false, true}, {3, 2, 0, true, false},
      {4, 3, 500, false, false}, {5, 4, 900, true, true}, {6, 5, 0, true, true}, {7, 6, 0, false, true},
  };
  SortGameOrder(entries);
  std::vector<int> ids;
  for (const auto& e : entries) ids.push_back(e.id);
  EXPECT_EQ(ids, (std::vector<int>{5, 4, 6, 3, 2, 7, 1}));
}

// Inside means a relative path that never uses a parent step; plain also rules out both kinds of
// separator, so each plain name here is inside as well. An empty name is neither. Two dots are
// refused only as a whole path part, which is why a..b passes.
TEST(GameNamesTest, ListValuesStayInsideTheGameFolder) {
  struct Row {
    const char16_t* name;
    bool inside;
    bool plain;
  };
  const Row rows[] = {
      {u"game.exe", true, true},        {u"bin\\game.exe", true, false}, {u"bin/game.exe", true, false},
      {u"..\\game.exe", false, false},  {u"bin/../../x", false, false},  {u"/usr/bin/x", false, false},
      {u"\\x.exe", false, false},       {u"C:\\x.exe", false, false},    {u"", false, false},
      {u"..", false, false},            {u"Mivora 三国", true, true},    {u"a..b", true, true},
  };
  for (const Row& row : rows) {
    // The name is converted to UTF-8 so that a failure message can print which row broke.
    EXPECT_EQ(IsInsideFolderName(row.name), row.inside) << platform::WideToUtf8(row.name);
    EXPECT_EQ(IsPlainFolderName(row.name), row.plain) << platform::WideToUtf8(row.name);
  }
  // Only the separator at the end goes, in either style; the inner one stays, and a name without
  // one comes back unchanged.
  EXPECT_EQ(WithoutTrailingSeparator(u"a\\b\\"), u"a\\b");
  EXPECT_EQ(WithoutTrailingSeparator(u"a/b/"), u"a/b");
  EXPECT_EQ(WithoutTrailingSeparator(u"a"), u"a");
}

}  // namespace
