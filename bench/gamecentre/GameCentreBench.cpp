// Start-up reads and decodes nine skin archives (a 1280x716 JPEG and a dozen
// PNGs each) before the game list shows. Our reader (extraction into memory
// and the kit's decoder, drained on the calling thread as the main window
// does) against one "7z x" of the nine into a folder plus QImage decoding of
// what it wrote, both as processes (skin_read), paired round by round (see
// ProcessRounds.h). Prints the ratio against its goal (at most 1.2).
// GAMECENTRE_BENCH_ROUNDS sets the rounds (default 10).
// Then the game list itself: the main window built over sixty listed games
// with their skins (BuildAllGameInfo runs while it is created) up to its
// first painted picture, against the same window over an empty list. Timed
// cold, as the first window of a fresh process (the median of several), and
// warm, in a process that made and closed such windows already, the two
// lists in turn (the median of each, GAMECENTRE_BENCH_PAIRS windows of each,
// default 40); each ratio against the goal. The first window of sixty games
// also waits, untimed, for the logos read after its first paint, and prints
// how many rows have theirs; GAMECENTRE_BENCH_SHOTS names a folder for its
// pictures at the first paint and after.

#include <benchmark/benchmark.h>
#include <poll.h>
#include <unistd.h>

#include <QFile>
#include <QApplication>
#include <QWidget>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "AppSettings.h"
#include "CentrePeer.h"
#include "GameFiles.h"
#include "GoalLine.h"
#include "MainFrame.h"
#include "ColdRuns.h"
#include "ProcessRounds.h"
#include "TestSupport.h"
#include "platform/Window.h"
#include "ReadProcessor.h"
#include "platform/Message.h"
#include "runtime/MainThread.h"

namespace fs = std::filesystem;

namespace {

constexpr int kArchives = 9;
constexpr int kPngs = 12;

fs::path Root() {
  static const fs::path root = fs::temp_directory_path() / ("gamecentre-bench-" + std::to_string(getuid()));
  return root;
}

QImage Picture(int w, int h, int seed) {
  QImage image(w, h, QImage::Format_ARGB32);
  QPainter p(&image);
  QLinearGradient g(0, 0, w, h);
  g.setColorAt(0, QColor::fromHsv(seed * 37 % 360, 200, 200));
  g.setColorAt(1, QColor::fromHsv(seed * 53 % 360, 150, 90));
  p.fillRect(image.rect(), g);
  for (int i = 0; i < 40; ++i) {
    p.setPen(QColor::fromHsv((seed + i) * 29 % 360, 180, 220));
    p.drawEllipse(QPoint((i * 97 + seed * 13) % w, (i * 61 + seed * 7) % h), 5 + i % 30, 3 + i % 20);
  }
  return image;
}

std::vector<fs::path> Archives(std::vector<std::string>* names) {
  std::vector<fs::path> zips;
  names->clear();
  names->push_back("bg.jpg");
  for (int i = 0; i < kPngs; ++i) names->push_back("p" + std::to_string(i) + ".png");
  for (int a = 0; a < kArchives; ++a) {
    const fs::path zip = Root() / ("gameskin" + std::to_string(a) + ".zip");
    zips.push_back(zip);
    if (fs::exists(zip)) continue;
    const fs::path work = Root() / ("work" + std::to_string(a));
    fs::create_directories(work);
    Picture(1280, 716, a).save(QString::fromStdString((work / "bg.jpg").string()), "JPG", 85);
    for (int i = 0; i < kPngs; ++i)
      Picture(i % 3 == 0 ? 212 : 96, i % 3 == 0 ? 56 : 96, a * 100 + i)
          .save(QString::fromStdString((work / ("p" + std::to_string(i) + ".png")).string()));
    const std::string command = "cd '" + work.string() + "' && 7z a -tzip '" + zip.string() + "' . >/dev/null";
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "7z a failed\n");
  }
  return zips;
}

// skin_read beside this program reads the archives (ours), or decodes what
// one `7z x` of them wrote (the tool's side, through sh for the "&&"). The
// same program on both sides, so loading the suite's libraries weighs on both.
void SkinRounds() {
  std::vector<std::string> names;
  const std::vector<fs::path> zips = Archives(&names);
  const fs::path self = fs::read_symlink("/proc/self/exe").parent_path();
  const std::string skinRead = (self / "skin_read").string();
  const fs::path out = Root() / "out-tool";
  std::vector<std::string> ours{skinRead, "ours"};
  for (const fs::path& zip : zips) ours.push_back(zip.string());
  const std::string command = "/usr/lib/p7zip/7z x -y -bd '-o" + out.string() + "/*' '" +
                              (Root() / "gameskin*.zip").string() + "' && '" + skinRead + "' decode '" +
                              out.string() + "'";
  const std::vector<std::string> tool{"sh", "-c", command};
  auto fresh = [&] {
    std::error_code ec;
    fs::remove_all(out, ec);
  };
  // Every archive in its own folder on the tool's side; skin_read's status says the rest.
  auto whole = [&](bool isOurs) {
    if (isOurs) return true;
    std::error_code ec;
    for (int a = 0; a < kArchives; ++a)
      if (!fs::is_directory(out / ("gameskin" + std::to_string(a)), ec)) return false;
    return true;
  };
  const char* roundsText = std::getenv("GAMECENTRE_BENCH_ROUNDS");
  const PairedRounds r = RunPairedRounds(roundsText ? std::atoi(roundsText) : 10, ours, tool, fresh, whole);
  fresh();
  const char* figure = "nine skin archives, ours / (7z x + QImage)";
  std::printf("\nnine skin archives read and decoded, as processes, %zu rounds after a warm-up pair:\n",
              r.ratios.size());
  if (!r.ok) {
    std::printf("  no result: a run failed\n");
    PrintGoalNoResult(figure, "", "<=", 1.2);
    return;
  }
  PrintPairedRounds(r, "skin_read", "7z+decode");
  std::printf("  median: ours %.1f ms, 7z x + QImage %.1f ms\n", Median(r.ourSeconds) * 1000,
              Median(r.referenceSeconds) * 1000);
  // The rounds' ratio is the tool's time over ours; this goal reads ours over the tool's.
  PrintGoal(figure, 1 / r.Ratio(), "", "<=", 1.2);
}

// A staged program folder with `games` PC games listed, each with a skin
// archive and every third one installed. Kept for the whole run.
// Emptied before main returns: a root's end resets the program folder, whose
// own static may already be gone at exit.
std::map<int, std::unique_ptr<ldxtest::TestRoot>>& StagedRoots() {
  static std::map<int, std::unique_ptr<ldxtest::TestRoot>> roots;
  return roots;
}

ldxtest::TestRoot& StagedRoot(int games) {
  auto& slot = StagedRoots()[games];
  if (slot) return *slot;
  slot = std::make_unique<ldxtest::TestRoot>();
  const fs::path bin = slot->Bin();
  std::string list = "[MoreGame]\r\nTopUrl=about:blank\r\nRightUrl=about:blank\r\n";
  for (int id = 1; id <= games; ++id) {
    char n[16];
    std::snprintf(n, sizeof n, "%03d", id);
    // Made once per machine and copied: the cold runs stage a root each.
    const fs::path zip = Root() / ("listskin" + std::string(n) + ".zip");
    if (!fs::exists(zip)) {
      const fs::path work = Root() / ("listwork" + std::string(n));
      fs::create_directories(work);
      Picture(1280, 716, id).save(QString::fromStdString((work / ("bg(id=" + std::string(n) + ").jpg")).string()), "JPG",
                                  85);
      for (int state = 0; state < 3; ++state)
        Picture(212, 56, id * 3 + state)
            .save(QString::fromStdString(
                (work / ("logo(id=" + std::string(n) + ")00" + std::to_string(state) + ".png")).string()));
      for (const char* kind : {"more_icon", "icon", "gametip", "install_logo"})
        Picture(64, 64, id).save(QString::fromStdString((work / (std::string(kind) + "(id=" + n + ").png")).string()));
      const fs::path part = zip.string() + ".part";
      const std::string command =
          "cd '" + work.string() + "' && 7z a -tzip -bd -y '" + part.string() + "' . >/dev/null";
      if (std::system(command.c_str()) != 0) std::fprintf(stderr, "7z a failed\n");
      fs::rename(part, zip);
    }
    fs::create_directories(bin / "gameskin");
    fs::copy_file(zip, bin / "gameskin" / ("gameskin" + std::string(n) + ".zip"), fs::copy_options::overwrite_existing);
    if (id % 3 == 0) {
      const fs::path folder = slot->Root() / "games" / n;
      fs::create_directories(folder);
      ldxtest::WriteFile(folder / "game.exe", "exe");
      ldxtest::WriteFile(folder / "update.ini", "[Setting]\r\nVersion=1.0.0\r\nUpdateURL=http://127.0.0.1:9/\r\n");
      SetGameInstallPath(id, folder.u16string());
    }
    list += "[g" + std::to_string(id) + "]\r\nId=" + std::to_string(id) + "\r\nName=游戏" + n +
            "\r\nProcess=game.exe\r\nRecommend=" + std::to_string(id % 2) + "\r\nHistoryUrl=about:blank\r\n";
  }
  ldxtest::WriteFile(bin / "gamelist.ini", list);
  return *slot;
}

// The rows whose game's logo the window has, of all rows.
std::pair<int, int> RowsWithLogos(MainFrame& frame) {
  const std::vector<int>& online = frame.OnlineRowIds();
  const std::vector<int>& mobile = frame.MobileRowIds();
  int with = 0;
  for (std::size_t row = 0; row < online.size() && row < mobile.size(); ++row) {
    const int id = online[row] >= 0 ? online[row] : mobile[row];
    bool all = true;
    for (int state = 0; state < 3; ++state)
      all = all && frame.PaintManager().GetImage(GameLogoImage(id, state).c_str()) != nullptr;
    with += all ? 1 : 0;
  }
  return {with, static_cast<int>(online.size())};
}

// Untimed, after a timed first paint: the logos that arrive afterwards, and
// the window's pictures at its first paint and once they came.
void LogosAfterFirstPaint(MainFrame& frame, const QPixmap& firstPaint, int games) {
  const char* folder = std::getenv("GAMECENTRE_BENCH_SHOTS");
  const std::string prefix = folder ? std::string(folder) + "/gamecentre-" + std::to_string(games) : "";
  if (!prefix.empty()) firstPaint.save(QString::fromStdString(prefix + "-first-paint.png"));
  const std::pair<int, int> first = RowsWithLogos(frame);
  const auto start = std::chrono::steady_clock::now();
  ldxtest::WaitFor(
      [&] {
        const std::pair<int, int> now = RowsWithLogos(frame);
        return now.first == now.second;
      },
      30000);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const std::pair<int, int> later = RowsWithLogos(frame);
  std::printf("%d games: %d of %d rows with their logos at the first paint, %d after %.1f s more\n", games,
              first.first, first.second, later.first, seconds);
  if (prefix.empty()) return;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible()) w->grab().save(QString::fromStdString(prefix + "-logos.png"));
}

// Creating the main window builds the game list; the grab is its first
// paint. The time of that part in ms, or a negative number when the IM
// agent is missing. With `logos`, the logos that follow are awaited, untimed.
double TimedWindow(int games, bool logos = false) {
  if (!ldxtest::PrepareWindowRun()) return -1;
  ldxtest::TestRoot& root = StagedRoot(games);
  ludorix::SetProgramFolderForTesting(root.BinU16());
  const auto start = std::chrono::steady_clock::now();
  auto* frame = new MainFrame;
  HWND hwnd = frame->Create(nullptr, u"Mivora游戏", 0x80CE0000, 0, 40, 30, 1024, 720);
  frame->ShowWindow(true, false);
  QPixmap picture;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible()) picture = w->grab();
  benchmark::DoNotOptimize(picture);
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  if (logos) LogosAfterFirstPaint(*frame, picture, games);
  if (IsWindow(hwnd)) SendMessageW(hwnd, WM_CLOSE, kRealCloseParam, kRealCloseParam);
  MSG quit{};
  while (PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
  }
  delete frame;
  ldxtest::EndWindowRun();
  return ms;
}

constexpr char kColdFlag[] = "--cold-games=";
constexpr int kColdRuns = 5;

void PrintListRatio(const std::string& kind, double full, double empty) {
  std::printf("game list to first paint, %s: 60 games %.1f ms, empty list %.1f ms\n", kind.c_str(), full, empty);
  PrintGoal("game list first paint " + kind + ", 60 games / empty", full / empty, "", "<=", 1.2);
}

// Warm: one untimed window of each list, then windows of the two in turn, so
// that a drift of the machine weighs on both alike.
bool WarmListFigures() {
  StagedRoot(0);
  StagedRoot(60);
  if (TimedWindow(0) < 0 || TimedWindow(60, true) < 0) return false;
  const char* pairsSetting = std::getenv("GAMECENTRE_BENCH_PAIRS");
  const int pairs = pairsSetting ? std::max(1, std::atoi(pairsSetting)) : 40;
  std::vector<double> empty, full;
  for (int i = 0; i < pairs; ++i) {
    empty.push_back(TimedWindow(0));
    full.push_back(TimedWindow(60));
  }
  PrintListRatio("warm", benchcold::Median(full), benchcold::Median(empty));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  ldxtest::EnsureApp();
  if (argc == 2 && std::strncmp(argv[1], kColdFlag, std::strlen(kColdFlag)) == 0) {
    const int games = std::atoi(argv[1] + std::strlen(kColdFlag));
    StagedRoot(games);
    benchcold::PrintColdMs(TimedWindow(games));
    StagedRoots().clear();
    return 0;
  }
  if (WarmListFigures()) {
    const double coldFull = benchcold::ColdMedianMs(std::string(kColdFlag) + std::to_string(60), kColdRuns);
    const double coldEmpty = benchcold::ColdMedianMs(std::string(kColdFlag) + std::to_string(0), kColdRuns);
    if (coldFull > 0 && coldEmpty > 0)
      PrintListRatio("cold", coldFull, coldEmpty);
    else
      PrintGoalNoResult("game list first paint cold, 60 games / empty", "", "<=", 1.2);
  } else {
    std::printf("game list to first paint: no IM agent\n");
    PrintGoalNoResult("game list first paint warm, 60 games / empty", "", "<=", 1.2);
    PrintGoalNoResult("game list first paint cold, 60 games / empty", "", "<=", 1.2);
  }
  StagedRoots().clear();
  SkinRounds();
  return 0;
}
