// What the own-quit check of the suite's message loop (suite::RunMessageLoop,
// the loop of the IM client and the game centre) costs a post while another
// program floods the thread. Rounds of N posts (default 500,000) from
// platform_hostile_peer into a skinned kit window on a private Xvfb alternate
// between suite::RunMessageLoop itself and the same loop without the check,
// while wm_ping_probe pings the window every 20 ms as a window manager does.
// Prints the cost of a post in each round, the ratio of the two loops (goal
// <= 1.3) and the pings of the suite's loop that waited over 250 ms (goal:
// none).
//
//   suite_loop_flood_bench [--posts N] [--rounds R] [--display]
//
// The programs themselves cannot run without their check, so their loop runs
// here on the kit window the flood benchmark uses (FloodWindow.xml), which
// repaints on each post.

#include <QApplication>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "FloodedKitWindow.h"
#include "GoalLine.h"
#include "client/MessageLoop.h"
#include "platform/Message.h"

using floodbench::Clock;

namespace {

constexpr int kPingMs = 20;
constexpr char kTitle[] = "flooded suite loop window";

// suite::RunMessageLoop without its own-quit check: the cost it is weighed against.
int LoopWithoutQuitCheck() {
  MSG msg{};
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    if (!DuiLib::CPaintManagerUI::TranslateMessage(&msg)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  return static_cast<int>(msg.wParam);
}

// Notes when the first and the last post of a round were handled.
class TimedWindow : public floodbench::FloodedWindow {
 public:
  TimedWindow() : FloodedWindow(0) {}
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override {
    const LRESULT result = FloodedWindow::HandleMessage(uMsg, wParam, lParam);
    if (uMsg == floodbench::kFlood) {
      last = Clock::now();
      if (taken == 1) first = last;
    }
    return result;
  }
  Clock::time_point first, last;
};

struct Round {
  bool ok = false;
  long taken = 0;
  double usPerPost = 0;
  long pingsOver250 = -1;
  double longestPingMs = -1;
  std::string peerLine, pings;
};

// One flood of `posts` into the window, taken by `loop`; ends with a quit of
// our own once every post the peer got in was handled.
Round Flood(TimedWindow& wnd, HWND h, long posts, int (*loop)()) {
  Round r;
  const std::string dir = QCoreApplication::applicationDirPath().toStdString();
  floodbench::PingProbe probe;
  if (!probe.Start(dir + "/wm_ping_probe", kTitle, kPingMs)) return r;
  std::atomic<bool> probeReady{false};
  std::thread waitReady([&] { probeReady = probe.Line().rfind("ready", 0) == 0; });

  wnd.taken = 0;
  wnd.outOfOrder = 0;
  std::unique_ptr<floodbench::FloodingPeer> peer;
  Clock::time_point start;
  QTimer watch;
  watch.setInterval(10);
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (!peer) {
      if (!probeReady) return;
      start = Clock::now();
      peer = std::make_unique<floodbench::FloodingPeer>(h, posts);
      return;
    }
    if ((peer->Posted() >= 0 && wnd.taken >= peer->Posted()) || Clock::now() - start > std::chrono::minutes(10))
      ::PostQuitMessage(0);
  });
  watch.start();
  loop();
  watch.stop();
  r.pings = probe.Finish();
  waitReady.join();
  r.peerLine = peer ? peer->Finish() : std::string();
  const long peerPosted = peer ? peer->Posted() : -1;

  r.taken = wnd.taken;
  r.ok = peerPosted > 1 && wnd.taken == peerPosted && wnd.outOfOrder == 0 && !r.pings.empty();
  if (r.taken > 1)
    r.usPerPost = std::chrono::duration<double, std::micro>(wnd.last - wnd.first).count() / static_cast<double>(r.taken - 1);
  r.pingsOver250 = static_cast<long>(floodbench::SummaryField(r.pings, "over250 "));
  r.longestPingMs = floodbench::SummaryField(r.pings, "longest ");
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  bool ownDisplay = true;
  long posts = 500000;
  int rounds = 4;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--display") == 0) ownDisplay = false;
    else if (std::strcmp(argv[i], "--posts") == 0 && i + 1 < argc) posts = std::atol(argv[++i]);
    else if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) rounds = std::max(2, std::atoi(argv[++i]));
  }
  kittest::XvfbServer xvfb;
  if (!floodbench::UseX11Display(ownDisplay ? &xvfb : nullptr)) return 1;
  QApplication app(argc, argv);
  TimedWindow wnd;
  HWND h = floodbench::ShowFloodedWindow(wnd, u"flooded suite loop window");
  if (!h) return 1;

  // Alternated, so a change of the machine's load meanwhile falls on both.
  double usWith = 0, usWithout = 0, longestWith = 0;
  long over250With = 0;
  int roundsWith = 0, roundsWithout = 0;
  bool ok = true;
  for (int i = 0; i < rounds; ++i) {
    const bool check = i % 2 == 0;
    const Round r = Flood(wnd, h, posts, check ? suite::RunMessageLoop : LoopWithoutQuitCheck);
    std::printf("round %d, %s: peer says \"%s\"; taken %ld, %.2f us a post; pings: %s", i + 1,
                check ? "suite::RunMessageLoop" : "the loop without its quit check", r.peerLine.c_str(), r.taken,
                r.usPerPost, r.pings.empty() ? "(no answer from the probe)\n" : r.pings.c_str());
    std::fflush(stdout);
    ok = ok && r.ok;
    if (check) {
      usWith += r.usPerPost;
      ++roundsWith;
      over250With += std::max(0L, r.pingsOver250);
      longestWith = std::max(longestWith, r.longestPingMs);
    } else {
      usWithout += r.usPerPost;
      ++roundsWithout;
    }
  }
  const std::string flood = "a flood of " + std::to_string(posts) + " posts from another program";
  const std::string ratio = "cost of a post to suite::RunMessageLoop against the loop without its own-quit check, " + flood;
  const std::string pings = "window-manager pings over 250 ms of a skinned kit window under suite::RunMessageLoop, " + flood;
  if (ok) {
    std::printf("suite::RunMessageLoop %.2f us a post, without its check %.2f us; longest ping %.1f ms\n",
                usWith / roundsWith, usWithout / roundsWithout, longestWith);
    PrintGoal(ratio, (usWith / roundsWith) / (usWithout / roundsWithout), "", "<=", 1.3);
    PrintGoal(pings, static_cast<double>(over250With), "", "<=", 0);
  } else {
    PrintGoalNoResult(ratio, "", "<=", 1.3);
    PrintGoalNoResult(pings, "", "<=", 0);
  }
  wnd.SendMessage(WM_CLOSE);
  return 0;
}
