// A flood of 2,000,000 posts from another program into a skinned kit window,
// timed from outside: platform_hostile_peer posts as fast as it can while a
// small X client (wm_ping_probe) pings the window as a window manager does
// (_NET_WM_PING) every 20 ms and times each answer. Prints the longest wait
// for one answer and the pings over 250 ms (goal: none over 250 ms).
//
//   kit_flood_ping_bench [--qt-loop] [--posts N] [--work-us U] [--display]
//
// The window is laid out as the suite's are (FloodWindow.xml: caption, text,
// buttons, a picture, a list) and each post rewrites its count and progress,
// so the flood keeps it repainting and the paints are part of what the pings
// wait for. Handling a post also costs U microseconds (default 0: the
// transport, the two controls and the paints alone). The window's thread runs
// a GetMessageW loop, as the suite's programs do (--qt-loop: the kit's own
// loop, as modal windows do). Runs on a private Xvfb (a real X server and
// Qt's X11 platform, which answers pings from its event loop); with --display
// it uses $DISPLAY.

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "FloodedKitWindow.h"
#include "GoalLine.h"
#include "platform/Message.h"

using floodbench::Clock;
using floodbench::FloodedWindow;
using floodbench::PingProbe;

namespace {

constexpr int kPingMs = 20;
constexpr double kGoalMs = 250;
constexpr char kTitle[] = "flooded kit window";

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Counts the paints of the application's windows (here only the flooded one).
class PaintCounter : public QObject {
 public:
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (e->type() == QEvent::Paint) ++paints;
    return QObject::eventFilter(watched, e);
  }
  long paints = 0;
};

}  // namespace

int main(int argc, char** argv) {
  bool qtLoop = false, ownDisplay = true;
  long posts = 2000000;
  int workUs = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--qt-loop") == 0) qtLoop = true;
    else if (std::strcmp(argv[i], "--display") == 0) ownDisplay = false;
    else if (std::strcmp(argv[i], "--posts") == 0 && i + 1 < argc) posts = std::atol(argv[++i]);
    else if (std::strcmp(argv[i], "--work-us") == 0 && i + 1 < argc) workUs = std::atoi(argv[++i]);
  }
  kittest::XvfbServer xvfb;
  if (!floodbench::UseX11Display(ownDisplay ? &xvfb : nullptr)) return 1;
  QApplication app(argc, argv);
  PaintCounter painted;
  app.installEventFilter(&painted);
  FloodedWindow wnd(workUs);
  HWND h = floodbench::ShowFloodedWindow(wnd, u"flooded kit window");
  if (!h) return 1;

  const std::string dir = QCoreApplication::applicationDirPath().toStdString();
  PingProbe probe;
  if (!probe.Start(dir + "/wm_ping_probe", kTitle, kPingMs)) return 1;
  std::atomic<bool> probeReady{false};
  std::thread waitReady([&] { probeReady = probe.Line().rfind("ready", 0) == 0; });

  std::unique_ptr<floodbench::FloodingPeer> peer;
  Clock::time_point start, end;
  long paintsBefore = 0;
  QTimer watch;
  watch.setInterval(10);
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (!peer) {
      if (!probeReady) return;
      start = Clock::now();
      paintsBefore = painted.paints;
      peer = std::make_unique<floodbench::FloodingPeer>(h, posts);
      return;
    }
    // Every post the peer got in is taken, or ten minutes passed.
    if ((peer->Posted() >= 0 && wnd.taken >= peer->Posted()) || Ms(Clock::now() - start) > 600000) {
      end = Clock::now();
      ::PostQuitMessage(0);
    }
  });
  watch.start();
  if (qtLoop) {
    DuiLib::CPaintManagerUI::MessageLoop();
  } else {
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  }
  watch.stop();
  const std::string summary = probe.Finish();
  if (waitReady.joinable()) waitReady.join();
  const std::string peerLine = peer ? peer->Finish() : std::string();
  const long peerPosted = peer ? peer->Posted() : -1;

  const char* loop = qtLoop ? "kit loop" : "GetMessageW loop";
  std::printf("%s, %d us of work a post: peer says \"%s\"; taken %ld (%ld out of order) in %.1f s, %ld paints\n",
              loop, workUs, peerLine.c_str(), wnd.taken, wnd.outOfOrder, Ms(end - start) / 1000,
              painted.paints - paintsBefore);
  std::printf("window pings: %s", summary.empty() ? "(no answer from the probe)\n" : summary.c_str());
  double longest = -1;
  const auto at = summary.find("longest ");
  if (at != std::string::npos) longest = std::atof(summary.c_str() + at + 8);
  const std::string name = "longest window-manager ping wait of a skinned kit window repainting through a flood of " +
                           std::to_string(posts) + " posts, " + std::to_string(workUs) + " us of handling a post (" +
                           loop + ")";
  if (longest >= 0 && wnd.taken == peerPosted && wnd.outOfOrder == 0)
    PrintGoal(name.c_str(), longest, "ms", "<", kGoalMs);
  else
    PrintGoalNoResult(name.c_str(), "ms", "<", kGoalMs);
  wnd.SendMessage(WM_CLOSE);
  return 0;
}
