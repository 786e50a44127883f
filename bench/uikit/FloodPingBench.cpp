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

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "GoalLine.h"
#include "PeerProcess.h"
#include "XvfbServer.h"
#include "platform/Message.h"
#include "uikit/DuiString.h"
#include "uikit/LabelUI.h"
#include "uikit/PaintManagerUI.h"
#include "uikit/ProgressUI.h"
#include "uikit/WinUser.h"
#include "uikit/WindowImplBase.h"

extern char** environ;

using Clock = std::chrono::steady_clock;

namespace {

constexpr UINT kFlood = WM_USER + 5;  // the peer's
constexpr int kPingMs = 20;
constexpr double kGoalMs = 250;
constexpr char kTitle[] = "flooded kit window";

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The probe: it pings until its standard input ends, then prints its summary.
class PingProbe {
 public:
  ~PingProbe() { Finish(); }
  bool Start(const std::string& program) {
    int in[2], out[2];
    // Close-on-exec: the flooding peer must not hold the probe's input open.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string pid = std::to_string(getpid()), title = kTitle, interval = std::to_string(kPingMs);
    char* argv[] = {const_cast<char*>(program.c_str()), pid.data(), title.data(), interval.data(), nullptr};
    const bool spawned = posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv, environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    m_in = in[1];
    m_out = fdopen(out[0], "r");
    return spawned && m_out;
  }
  std::string Line() {
    char buf[512];
    return m_out && std::fgets(buf, sizeof buf, m_out) ? std::string(buf) : std::string();
  }
  std::string Finish() {
    if (m_in < 0) return {};
    close(m_in);
    m_in = -1;
    std::string summary = Line();
    std::fclose(m_out);
    m_out = nullptr;
    waitpid(m_pid, nullptr, 0);
    return summary;
  }

 private:
  pid_t m_pid = 0;
  int m_in = -1;
  FILE* m_out = nullptr;
};

class FloodedWindow : public DuiLib::WindowImplBase {
 public:
  explicit FloodedWindow(int workUs) : m_workUs(workUs) {}
  LPCTSTR GetWindowClassName() const override { return u"FloodedWindow"; }
  DuiLib::CDuiString GetSkinFolder() override { return DuiLib::CDuiString::FromUtf8(KIT_TEST_SKIN "/"); }
  DuiLib::CDuiString GetSkinFile() override { return DuiLib::CDuiString::FromUtf8(KIT_FLOOD_LAYOUT); }
  void InitWindow() override {
    m_count = static_cast<DuiLib::CLabelUI*>(m_PaintManager.FindControl(u"lb_count"));
    m_progress = static_cast<DuiLib::CProgressUI*>(m_PaintManager.FindControl(u"pg_count"));
  }
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override {
    if (uMsg != kFlood) return WindowImplBase::HandleMessage(uMsg, wParam, lParam);
    if (wParam != static_cast<WPARAM>(taken)) ++outOfOrder;
    ++taken;
    // What a window shows of a stream of messages: each one changes it.
    if (m_count) m_count->SetText(DuiLib::CDuiString::FromUtf8("已收到 " + std::to_string(taken) + " 条"));
    if (m_progress) m_progress->SetValue(static_cast<int>(taken % 101));
    const auto until = Clock::now() + std::chrono::microseconds(m_workUs);
    while (m_workUs > 0 && Clock::now() < until) {
    }
    return 0;
  }
  bool HasControls() const { return m_count && m_progress; }
  long taken = 0;
  long outOfOrder = 0;

 private:
  int m_workUs;
  DuiLib::CLabelUI* m_count = nullptr;       // owned by the paint manager
  DuiLib::CProgressUI* m_progress = nullptr;  // owned by the paint manager
};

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
  if (ownDisplay) {
    if (!xvfb.Start()) {
      std::fprintf(stderr, "Xvfb did not start (is it installed?)\n");
      return 1;
    }
    setenv("DISPLAY", xvfb.Name().c_str(), 1);
  }
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  QApplication app(argc, argv);
  PaintCounter painted;
  app.installEventFilter(&painted);
  FloodedWindow wnd(workUs);
  HWND h = wnd.Create(nullptr, u"flooded kit window", DuiLib::UI_WS_POPUP | DuiLib::UI_WS_VISIBLE, 0);
  if (!h || !wnd.HasControls()) {
    std::fprintf(stderr, "the flooded window or its layout (%s) did not come up\n", KIT_FLOOD_LAYOUT);
    return 1;
  }
  ::SetWindowTextW(h, u"flooded kit window");

  const std::string dir = QCoreApplication::applicationDirPath().toStdString();
  PingProbe probe;
  if (!probe.Start(dir + "/wm_ping_probe")) return 1;
  std::atomic<bool> probeReady{false};
  std::thread waitReady([&] { probeReady = probe.Line().rfind("ready", 0) == 0; });

  std::unique_ptr<testsupport::PeerProcess> peer;
  std::atomic<long> peerPosted{-1};
  std::string peerLine;
  std::thread peerDone;
  Clock::time_point start, end;
  long paintsBefore = 0;
  QTimer watch;
  watch.setInterval(10);
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (!peer) {
      if (!probeReady) return;
      start = Clock::now();
      paintsBefore = painted.paints;
      peer = std::make_unique<testsupport::PeerProcess>(
          "platform_hostile_peer", std::vector<std::string>{"flood", std::to_string(HandleToUlong(h)), std::to_string(posts)});
      peerDone = std::thread([&] {
        peerLine = peer->ReadLine(30000);  // "flooding"
        peerLine = peer->ReadLine(600000);
        long posted = 0;
        std::sscanf(peerLine.c_str(), "posted %ld", &posted);
        peerPosted = posted;
      });
      return;
    }
    // Every post the peer got in is taken, or ten minutes passed.
    if ((peerPosted >= 0 && wnd.taken >= peerPosted) || Ms(Clock::now() - start) > 600000) {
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
  if (peerDone.joinable()) peerDone.join();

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
