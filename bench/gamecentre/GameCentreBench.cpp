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
// warm, in a process that made and closed such windows already (the median
// of each, GAMECENTRE_BENCH_PAIRS windows of each, default 40); both ways the
// two lists run in turn, the first to go alternating. Each ratio against the
// goal. Last, from a cold start of sixty games: the time until the logos of
// every game row in view are on the main window's screen pixels (read after
// each of its paints and matched against the colours the staged logos carry
// at the row's place). A cold start reads its archives from disk: each fresh
// process writes its own copies and drops them from the page cache, checked
// with mincore, before its clock starts. GAMECENTRE_BENCH_SHOTS names a
// folder for the screen at the first paint and once the logos are there.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cmath>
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
#include "KitTestSupport.h"
#include "MainFrame.h"
#include "ColdRuns.h"
#include "ProcessRounds.h"
#include "TestSupport.h"
#include "platform/Window.h"
#include "ReadProcessor.h"
#include "platform/Message.h"
#include "runtime/MainThread.h"
#include "uikit/ContainerUI.h"
#include "uikit/ListUI.h"

namespace fs = std::filesystem;
using DuiLib::CContainerUI;
using DuiLib::CControlUI;
using DuiLib::CListUI;
using DuiLib::CPaintManagerUI;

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
  const std::string figure =
      PairedFigure("nine skin archives read and decoded at start-up, time ours / (7z x + QImage), as processes");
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

// The block of a row's logo that tells it apart on screen: left of the name
// the row writes from x 70, in a colour of that game and state alone.
constexpr QRect kLogoMark(4, 6, 62, 44);

QRgb LogoColour(int id, int state) { return qRgb(0xE0 - id, 0x30 + 0x30 * state, 0x50 + id); }

QImage LogoPicture(int id, int state) {
  QImage image = Picture(212, 56, id * 3 + state);
  QPainter(&image).fillRect(kLogoMark, QColor(LogoColour(id, state)));
  return image;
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
    const fs::path zip = Root() / ("rowskin" + std::string(n) + ".zip");
    if (!fs::exists(zip)) {
      const fs::path work = Root() / ("rowwork" + std::string(n));
      fs::create_directories(work);
      Picture(1280, 716, id).save(QString::fromStdString((work / ("bg(id=" + std::string(n) + ").jpg")).string()), "JPG",
                                  85);
      for (int state = 0; state < 3; ++state)
        LogoPicture(id, state)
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

// Pages of a file in the page cache, or -1 when it cannot be looked at.
long ResidentPages(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  const off_t size = ::lseek(fd, 0, SEEK_END);
  void* map = size > 0 ? ::mmap(nullptr, static_cast<size_t>(size), PROT_READ, MAP_SHARED, fd, 0) : MAP_FAILED;
  ::close(fd);
  if (map == MAP_FAILED) return -1;
  const long page = ::sysconf(_SC_PAGESIZE);
  std::vector<unsigned char> pages(static_cast<size_t>((size + page - 1) / page));
  long resident = -1;
  if (::mincore(map, static_cast<size_t>(size), pages.data()) == 0)
    resident = std::count_if(pages.begin(), pages.end(), [](unsigned char p) { return p & 1; });
  ::munmap(map, static_cast<size_t>(size));
  return resident;
}

// A cold start reads its archives from disk: the copies this process just
// wrote are flushed and dropped from the page cache, which needs no rights
// over the machine. False, saying which, when a page stays.
bool EvictArchives(const fs::path& bin) {
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator(bin / "gameskin", ec)) {
    long resident = -1;
    for (int attempt = 0; attempt < 3 && resident != 0; ++attempt) {
      const int fd = ::open(entry.path().c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) break;
      ::fsync(fd);
      ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
      ::close(fd);
      resident = ResidentPages(entry.path());
    }
    if (resident != 0) {
      std::fprintf(stderr, "%s: %ld pages still in the page cache\n", entry.path().c_str(), resident);
      return false;
    }
  }
  return !ec;
}

double MsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The widget of the main window itself (not of a tip or another window of the process).
QWidget* MainWidget(HWND hwnd) { return kittest::WindowWidget(hwnd); }

// The window's pixels as the screen has them (its backing store offscreen).
QImage ScreenOf(QWidget* window) {
  QScreen* screen = window->screen();
  return screen ? screen->grabWindow(window->winId()).toImage().convertToFormat(QImage::Format_RGB32) : QImage();
}

bool Near(QRgb a, QRgb b) {
  return std::abs(qRed(a) - qRed(b)) <= 4 && std::abs(qGreen(a) - qGreen(b)) <= 4 && std::abs(qBlue(a) - qBlue(b)) <= 4;
}

// A colour under the loading overlay, which veils the whole window while the
// fetched list is awaited: the logo is on screen then too, only darker.
QRgb Veiled(QRgb colour, DWORD veil) {
  const double a = ((veil >> 24) & 0xFF) / 255.0;
  auto mix = [&](int c, int v) { return static_cast<int>(std::lround(c * (1 - a) + v * a)); };
  return qRgb(mix(qRed(colour), (veil >> 16) & 0xFF), mix(qGreen(colour), (veil >> 8) & 0xFF), mix(qBlue(colour), veil & 0xFF));
}

struct RowLogos {
  int rows = 0;   // game rows with some of their logo's place in view
  int drawn = 0;  // of them, those whose logo the screen shows there
};

// Reads the screen at each row's logo mark: every sampled pixel in view must
// be the colour of that row's game in one of its states (plain or veiled).
RowLogos LogosOnScreen(MainFrame& frame, const QImage& screen) {
  RowLogos out;
  CPaintManagerUI& pm = frame.PaintManager();
  auto* list = static_cast<CListUI*>(pm.FindControl(u"lst_gamelist"));
  CControlUI* overlay = pm.FindControl(u"vl_front");
  const DWORD veil = overlay ? overlay->GetBkColor() : 0;
  const std::vector<int>& ids = frame.OnlineRowIds();
  if (!list || screen.isNull()) return out;
  const RECT view = list->GetPos();
  for (int row = 0; row < list->GetCount() && row < static_cast<int>(ids.size()); ++row) {
    auto* element = static_cast<CContainerUI*>(list->GetItemAt(row));
    auto* column = element ? static_cast<CContainerUI*>(element->GetItemAt(0)) : nullptr;
    CControlUI* option = column ? column->GetItemAt(0) : nullptr;
    if (!option || !element->IsVisible() || ids[row] < 0) continue;
    const RECT r = option->GetPos();
    int inView = 0, matching = 0;
    for (int sx = 0; sx < 3; ++sx) {
      for (int sy = 0; sy < 3; ++sy) {
        const int x = r.left + kLogoMark.left() + 6 + sx * (kLogoMark.width() - 12) / 2;
        const int y = r.top + kLogoMark.top() + 6 + sy * (kLogoMark.height() - 12) / 2;
        if (x < view.left || x >= view.right || y < view.top || y >= view.bottom || !screen.rect().contains(x, y))
          continue;
        ++inView;
        const QRgb pixel = screen.pixel(x, y);
        for (int state = 0; state < 3; ++state) {
          const QRgb logo = LogoColour(ids[row], state);
          if (Near(pixel, logo) || (veil && Near(pixel, Veiled(logo, veil)))) {
            ++matching;
            break;
          }
        }
      }
    }
    if (inView == 0) continue;
    ++out.rows;
    out.drawn += matching == inView ? 1 : 0;
  }
  return out;
}

void SaveShot(const QImage& screen, int games, const char* when) {
  if (const char* folder = std::getenv("GAMECENTRE_BENCH_SHOTS"))
    screen.save(QString::asprintf("%s/gamecentre-%d-%s.png", folder, games, when));
}

// After every paint of the main window, once that paint is done (a posted
// check of high priority runs before the loop's other work), the screen is
// read: the first paint and the moment every row in view shows its logo.
class LogoWatch : public QObject {
 public:
  using Clock = std::chrono::steady_clock;
  LogoWatch(MainFrame& frame, QWidget* window, Clock::time_point start, QEventLoop& loop, int games)
      : m_frame(frame), m_window(window), m_start(start), m_loop(loop), m_games(games) {
    m_window->installEventFilter(this);
  }
  ~LogoWatch() override { m_window->removeEventFilter(this); }

  double firstPaintMs = -1;
  RowLogos atFirstPaint;
  double logosMs = -1;
  RowLogos last;
  int paints = 0;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == m_window && event->type() == QEvent::Paint) {
      ++paints;
      Check();
    }
    return false;
  }
  bool event(QEvent* event) override {
    if (event->type() != kCheck) return QObject::event(event);
    m_posted = false;
    const double ms = MsSince(m_start);
    const QImage screen = ScreenOf(m_window);
    last = LogosOnScreen(m_frame, screen);
    if (firstPaintMs < 0 && paints > 0) {
      firstPaintMs = ms;
      atFirstPaint = last;
      SaveShot(screen, m_games, "first-paint");
    }
    if (logosMs < 0 && last.rows > 0 && last.drawn == last.rows) {
      logosMs = ms;
      SaveShot(screen, m_games, "logos");
      m_loop.quit();
    }
    return true;
  }

 private:
  static constexpr QEvent::Type kCheck = QEvent::User;
  void Check() {
    if (m_posted) return;
    m_posted = true;
    QCoreApplication::postEvent(this, new QEvent(kCheck), Qt::HighEventPriority);
  }
  MainFrame& m_frame;
  QWidget* m_window;
  Clock::time_point m_start;
  QEventLoop& m_loop;
  int m_games;
  bool m_posted = false;
};

void CloseWindow(MainFrame* frame, HWND hwnd) {
  if (IsWindow(hwnd)) SendMessageW(hwnd, WM_CLOSE, kRealCloseParam, kRealCloseParam);
  MSG quit{};
  while (PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
  }
  delete frame;
  ldxtest::EndWindowRun();
}

// The main window of a run made (not shown yet) over a staged list of
// `games`, the clock started just before; no frame when the IM agent is missing.
struct StartedWindow {
  MainFrame* frame = nullptr;
  HWND hwnd = nullptr;
  QWidget* widget = nullptr;  // the main window's own, null when it has none
  std::chrono::steady_clock::time_point start;
};

StartedWindow StartWindow(int games) {
  StartedWindow w;
  if (!ldxtest::PrepareWindowRun()) return w;
  ludorix::SetProgramFolderForTesting(StagedRoot(games).BinU16());
  w.start = std::chrono::steady_clock::now();
  w.frame = new MainFrame;
  w.hwnd = w.frame->Create(nullptr, u"Mivora游戏", 0x80CE0000, 0, 40, 30, 1024, 720);
  w.widget = MainWidget(w.hwnd);
  return w;
}

// Creating the main window builds the game list; the grab of that window is
// its first paint. The time of that part in ms, or a negative number when
// the IM agent or the window is missing.
double TimedWindow(int games) {
  StartedWindow w = StartWindow(games);
  if (!w.frame) return -1;
  w.frame->ShowWindow(true, false);
  QPixmap picture;
  if (w.widget) picture = w.widget->grab();
  benchmark::DoNotOptimize(picture);
  const double ms = MsSince(w.start);
  CloseWindow(w.frame, w.hwnd);
  return w.widget && !picture.isNull() ? ms : -1;
}

constexpr int kLogoGames = 60;
constexpr double kLogosGoalMs = 1000;
constexpr int kLogoWaitMs = 30000;

// A cold start of the game centre's main window over sixty games: the ms
// until every row in view shows its logo on screen, negative when they do
// not within the wait (or the window is missing).
double TimedLogos(int games) {
  StartedWindow w = StartWindow(games);
  if (!w.frame) return -1;
  double ms = -1;
  if (w.widget) {
    QEventLoop loop;
    QTimer::singleShot(kLogoWaitMs, &loop, &QEventLoop::quit);
    // Watching before the show, so that its first paint is seen too.
    LogoWatch watch(*w.frame, w.widget, w.start, loop, games);
    w.frame->ShowWindow(true, false);
    if (watch.logosMs < 0) loop.exec();
    ms = watch.logosMs;
    std::printf("first paint on screen after %.1f ms (%d of %d rows in view with their logo), every row's logo after "
                "%.1f ms (%d of %d at the end, %d paints)\n",
                watch.firstPaintMs, watch.atFirstPaint.drawn, watch.atFirstPaint.rows, ms, watch.last.drawn,
                watch.last.rows, watch.paints);
  }
  CloseWindow(w.frame, w.hwnd);
  return ms;
}

constexpr char kColdFlag[] = "--cold-games=";
constexpr char kColdLogosFlag[] = "--cold-logos";
constexpr int kColdRuns = 5;

// The figures' names: what is timed, and against what.
std::string ListFigure(const std::string& kind) {
  return "main window built over the game list to its first paint, " + kind +
         ", time with 60 games / with an empty list (medians)";
}
const std::string kLogosFigure = "cold start to every game row in view showing its logo on the main window's screen, " +
                                 std::to_string(kLogoGames) + " games (median of " + std::to_string(kColdRuns) + ")";

void PrintListRatio(const std::string& kind, double full, double empty) {
  std::printf("game list to first paint, %s: 60 games %.1f ms, empty list %.1f ms\n", kind.c_str(), full, empty);
  PrintGoal(ListFigure(kind), full / empty, "", "<=", 1.2);
}

// Warm: one untimed window of each list, then windows of the two in turn,
// the first to go alternating, so that neither a drift of the machine nor
// the run before weighs on one list only.
bool WarmListFigures() {
  StagedRoot(0);
  StagedRoot(60);
  if (TimedWindow(0) < 0 || TimedWindow(60) < 0) return false;
  const char* pairsSetting = std::getenv("GAMECENTRE_BENCH_PAIRS");
  const int pairs = pairsSetting ? std::max(1, std::atoi(pairsSetting)) : 40;
  std::vector<double> empty, full;
  benchcold::InTurn(
      pairs, [&] { full.push_back(TimedWindow(60)); }, [&] { empty.push_back(TimedWindow(0)); });
  const auto failed = [](const std::vector<double>& v) { return std::count_if(v.begin(), v.end(), [](double ms) { return ms < 0; }); };
  if (failed(full) + failed(empty) > 0) {
    std::printf("game list to first paint, warm: %ld of %d windows failed\n", failed(full) + failed(empty), 2 * pairs);
    PrintGoalNoResult(ListFigure("warm"), "", "<=", 1.2);
    return true;
  }
  PrintListRatio("warm", benchcold::Median(full), benchcold::Median(empty));
  return true;
}

// Cold: fresh processes of the two lists in turn, the first to go alternating.
void ColdListFigures() {
  const benchcold::ColdPair cold = benchcold::ColdRunsInTurn(std::string(kColdFlag) + "60",
                                                             std::string(kColdFlag) + "0", kColdRuns);
  if (cold.Complete())
    PrintListRatio("cold", benchcold::Median(cold.a.ms), benchcold::Median(cold.b.ms));
  else
    PrintGoalNoResult(ListFigure("cold"), "", "<=", 1.2);
}

void ColdLogoFigures() {
  const benchcold::ColdFigures cold = benchcold::ColdRuns(kColdLogosFlag, kColdRuns);
  if (!cold.Complete()) {
    std::printf("game rows' logos, cold: %d of %d runs failed\n", cold.failed, kColdRuns);
    PrintGoalNoResult(kLogosFigure, "ms", "<", kLogosGoalMs);
    return;
  }
  std::printf("game rows' logos on screen from a cold start: median %.1f ms, worst %.1f ms of %d\n",
              benchcold::Median(cold.ms), benchcold::Worst(cold.ms), kColdRuns);
  PrintGoal(kLogosFigure, benchcold::Median(cold.ms), "ms", "<", kLogosGoalMs);
}

// A fresh process's own staged root, its archives dropped from the page cache
// before the clock starts.
bool StageCold(int games) {
  ldxtest::TestRoot& root = StagedRoot(games);
  if (games > 0 && !EvictArchives(root.Bin())) return false;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  ldxtest::EnsureApp();
  if (argc == 2 && std::strncmp(argv[1], kColdFlag, std::strlen(kColdFlag)) == 0) {
    const int games = std::atoi(argv[1] + std::strlen(kColdFlag));
    const double ms = StageCold(games) ? TimedWindow(games) : -1;
    StagedRoots().clear();
    if (ms < 0) return 1;
    benchcold::PrintColdMs(ms);
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], kColdLogosFlag) == 0) {
    const double ms = StageCold(kLogoGames) ? TimedLogos(kLogoGames) : -1;
    StagedRoots().clear();
    if (ms < 0) return 1;
    benchcold::PrintColdMs(ms);
    return 0;
  }
  if (WarmListFigures()) {
    ColdListFigures();
    ColdLogoFigures();
  } else {
    std::printf("game list to first paint: no IM agent\n");
    PrintGoalNoResult(ListFigure("warm"), "", "<=", 1.2);
    PrintGoalNoResult(ListFigure("cold"), "", "<=", 1.2);
    PrintGoalNoResult(kLogosFigure, "ms", "<", kLogosGoalMs);
  }
  StagedRoots().clear();
  SkinRounds();
  return 0;
}
