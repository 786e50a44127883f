// The driver's picture of a window, taken from a real X server (Xvfb) where
// this test shows the window from a thread of its own and closes, hides or
// replaces it while the driver waits for it to be drawn.
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "XvfbServer.h"

// Xlib last: its macros break the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

constexpr char kTitle[] = "Shot target";
constexpr unsigned long kRed = 0xC02020, kBlue = 0x2040C0, kWhite = 0xFFFFFF;

// What the window's program does once the driver has marked the window
// undrawn (its exposure): draw it again, or take it away.
enum class Then { Draw, Close, Hide, Replace };

// The program that shows the windows: its own connection and thread, drawing
// on every exposure until it is told what else to do.
class Shower {
 public:
  struct Shown {
    int x;
    unsigned long colour;
    long pid;  // named as the window's owner
  };

  Shower(const std::string& display, std::vector<Shown> windows, Then then)
      : m_windows(std::move(windows)), m_then(then) {
    m_dpy = XOpenDisplay(display.c_str());
    if (!m_dpy || pipe(m_stop) != 0) return;
    for (const Shown& s : m_windows) m_ids.push_back(Make(s));
    XSync(m_dpy, False);
    // The exposures of the maps are drawn now: any later one is the driver's.
    Serve(false);
    m_thread = std::thread([this] { Run(); });
  }
  ~Shower() {
    if (m_thread.joinable()) {
      const char stop = 1;
      EXPECT_EQ(write(m_stop[1], &stop, 1), 1);
      m_thread.join();
    }
    if (m_stop[0] >= 0) close(m_stop[0]);
    if (m_stop[1] >= 0) close(m_stop[1]);
    if (m_dpy) XCloseDisplay(m_dpy);
  }
  bool Ready() const { return m_thread.joinable(); }
  // Resolves once the driver's exposure came and the window was dealt with as told.
  std::future<void> Acted() { return m_acted.get_future(); }

 private:
  Window Make(const Shown& s) {
    const Window w = XCreateSimpleWindow(m_dpy, DefaultRootWindow(m_dpy), s.x, 20, 120, 80, 0, 0, s.colour);
    XStoreName(m_dpy, w, kTitle);
    XChangeProperty(m_dpy, w, XInternAtom(m_dpy, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&s.pid), 1);
    XSelectInput(m_dpy, w, ExposureMask);
    XMapWindow(m_dpy, w);
    return w;
  }
  void Draw(Window w) {
    for (size_t i = 0; i < m_ids.size(); ++i) {
      if (m_ids[i] != w) continue;
      const GC gc = XCreateGC(m_dpy, w, 0, nullptr);
      XSetForeground(m_dpy, gc, m_windows[i].colour);
      XFillRectangle(m_dpy, w, gc, 0, 0, 120, 80);
      XSetForeground(m_dpy, gc, kWhite);  // one colour alone would pass for an empty window
      XFillRectangle(m_dpy, w, gc, 40, 20, 40, 40);
      XFreeGC(m_dpy, gc);
    }
    XFlush(m_dpy);
  }
  // Serves the queued events; after the start, an exposure is the driver's mark.
  void Serve(bool marked) {
    while (XPending(m_dpy)) {
      XEvent e;
      XNextEvent(m_dpy, &e);
      if (e.type != Expose || e.xexpose.count != 0) continue;
      if (!marked || m_then == Then::Draw || m_acted_done) {
        Draw(e.xexpose.window);
        continue;
      }
      Act(e.xexpose.window);
    }
  }
  void Act(Window w) {
    const size_t i = std::find(m_ids.begin(), m_ids.end(), w) - m_ids.begin();
    if (m_then == Then::Hide) {
      XUnmapWindow(m_dpy, w);
    } else {
      XDestroyWindow(m_dpy, w);
      // In its place: the same title, place and program, drawn.
      m_ids[i] = m_then == Then::Replace ? Make(m_windows[i]) : 0;
    }
    XSync(m_dpy, False);
    m_acted_done = true;
    m_acted.set_value();
  }
  void Run() {
    for (;;) {
      pollfd fds[2] = {{ConnectionNumber(m_dpy), POLLIN, 0}, {m_stop[0], POLLIN, 0}};
      if (poll(fds, 2, -1) < 0) continue;
      if (fds[1].revents) return;
      Serve(true);
    }
  }

  Display* m_dpy = nullptr;
  std::vector<Shown> m_windows;
  std::vector<Window> m_ids;
  Then m_then;
  int m_stop[2] = {-1, -1};
  std::promise<void> m_acted;
  bool m_acted_done = false;  // the shower's thread only
  std::thread m_thread;
};

// A process of another program, to be named as a window's owner.
class OtherProgram {
 public:
  OtherProgram() {
    char program[] = "sleep", always[] = "infinity";
    char* argv[] = {program, always, nullptr};
    if (posix_spawn(&m_pid, "/bin/sleep", nullptr, nullptr, argv, environ) != 0) m_pid = 0;
  }
  OtherProgram(const OtherProgram&) = delete;
  OtherProgram& operator=(const OtherProgram&) = delete;
  ~OtherProgram() {
    if (m_pid <= 0) return;
    kill(m_pid, SIGTERM);
    waitpid(m_pid, nullptr, 0);
  }
  pid_t Pid() const { return m_pid; }

 private:
  pid_t m_pid = 0;
};

struct Outcome {
  int status = -1;
  std::string output;
};

// The driver's shot on the test's display, with its exit status and what it said.
Outcome Shoot(const std::string& display, const std::string& png, const std::string& program) {
  std::string command = "DISPLAY=" + display + " QT_QPA_PLATFORM=xcb '" DEMO_DRIVER "' shot '" + kTitle + "' '" + png +
                        "' 120" + (program.empty() ? "" : " '" + program + "'") + " 2>&1";
  Outcome outcome;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return outcome;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe)) outcome.output += buffer;
  const int status = pclose(pipe);
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return outcome;
}

class DriverShotTest : public kittest::XvfbSuite {
 protected:
  void SetUp() override {
    if (!kittest::XvfbInstalled()) GTEST_SKIP() << "Xvfb is not installed";
    ASSERT_NE(s_server, nullptr) << "Xvfb did not start";
    m_png = (std::filesystem::path(testing::TempDir()) /
             (std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + ".png"))
                .string();
    std::filesystem::remove(m_png);
  }
  void TearDown() override { std::filesystem::remove(m_png); }

  std::string m_png;
};

struct Gone {
  const char* name;
  Then then;
  const char* said;
};

// Whatever takes the window away before or during the read, the driver says
// so and saves nothing, even when a window like it stands in its place.
TEST_F(DriverShotTest, AWindowTakenAwayWhileItIsPicturedFailsTheShot) {
  const Gone cases[] = {
      {"closed", Then::Close, "was closed"},
      {"hidden", Then::Hide, "was hidden"},
      {"replaced by one of the same title, place and program", Then::Replace, "was closed"},
  };
  for (const Gone& c : cases) {
    SCOPED_TRACE(c.name);
    Shower shower(s_server->Name(), {{20, kRed, getpid()}}, c.then);
    ASSERT_TRUE(shower.Ready());
    std::future<void> acted = shower.Acted();
    const Outcome outcome = Shoot(s_server->Name(), m_png, "");
    // The driver ended after the window was taken away, not on its own.
    ASSERT_EQ(acted.wait_for(std::chrono::seconds(0)), std::future_status::ready) << outcome.output;
    EXPECT_NE(outcome.status, 0) << outcome.output;
    EXPECT_NE(outcome.output.find(std::string("the window '") + kTitle + "' " + c.said), std::string::npos)
        << outcome.output;
    EXPECT_FALSE(std::filesystem::exists(m_png));
  }
}

TEST_F(DriverShotTest, AWindowThatStaysIsPicturedOnceItIsDrawn) {
  Shower shower(s_server->Name(), {{20, kRed, getpid()}}, Then::Draw);
  ASSERT_TRUE(shower.Ready());
  const Outcome outcome = Shoot(s_server->Name(), m_png, "");
  ASSERT_EQ(outcome.status, 0) << outcome.output;
  const QImage image(QString::fromStdString(m_png));
  ASSERT_EQ(image.size(), QSize(120, 80));
  EXPECT_EQ(image.pixel(2, 2) & 0xFFFFFF, kRed);
  EXPECT_EQ(image.pixel(60, 40) & 0xFFFFFF, kWhite);
}

// The named program's window, not the topmost of that title that another
// process shows; the name is taken as the process table gives it.
TEST_F(DriverShotTest, WithAProgramNamedOnlyAWindowOfItsProcessIsPictured) {
  OtherProgram other;
  ASSERT_GT(other.Pid(), 0);
  // Made bottom first: the test's own window lies on top.
  Shower shower(s_server->Name(), {{200, kBlue, other.Pid()}, {20, kRed, getpid()}}, Then::Draw);
  ASSERT_TRUE(shower.Ready());
  const Outcome outcome = Shoot(s_server->Name(), m_png, "/bin/sleep");
  ASSERT_EQ(outcome.status, 0) << outcome.output;
  EXPECT_EQ(QImage(QString::fromStdString(m_png)).pixel(2, 2) & 0xFFFFFF, kBlue);
}

}  // namespace
