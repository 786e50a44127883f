#pragma once
// What the kit's flood benchmarks share: the probe that pings a window as a
// window manager does (wm_ping_probe), and a skinned window (FloodWindow.xml)
// that shows each post of the flooding peer (platform_hostile_peer).

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "PeerProcess.h"
#include "XvfbServer.h"
#include "uikit/DuiString.h"
#include "uikit/LabelUI.h"
#include "uikit/PaintManagerUI.h"
#include "uikit/ProgressUI.h"
#include "uikit/WinUser.h"
#include "uikit/WindowImplBase.h"

extern char** environ;

namespace floodbench {

using Clock = std::chrono::steady_clock;

constexpr UINT kFlood = WM_USER + 5;  // the peer's

// The probe: it pings until its standard input ends, then prints its summary.
class PingProbe {
 public:
  ~PingProbe() { Finish(); }
  // Pings the window of process `owner` (default: this one) named with windowTitle.
  bool Start(const std::string& program, const std::string& windowTitle, int intervalMs, pid_t owner = getpid()) {
    int in[2], out[2];
    // Close-on-exec: the flooding peer must not hold the probe's input open.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string pid = std::to_string(owner), title = windowTitle, interval = std::to_string(intervalMs);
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

// A figure of the probe's summary ("longest ", "over250 "); -1 when it has none.
inline double SummaryField(const std::string& summary, const char* key) {
  const auto at = summary.find(key);
  return at == std::string::npos ? -1 : std::atof(summary.c_str() + at + std::strlen(key));
}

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

// platform_hostile_peer posting `posts` to a window as fast as it can; a
// thread of ours waits for the line it ends with.
class FloodingPeer {
 public:
  FloodingPeer(HWND hwnd, long posts)
      : m_peer("platform_hostile_peer",
               std::vector<std::string>{"flood", std::to_string(HandleToUlong(hwnd)), std::to_string(posts)}) {
    m_reader = std::thread([this] {
      m_line = m_peer.ReadLine(30000);  // "flooding"
      m_line = m_peer.ReadLine(600000);
      long posted = 0;
      std::sscanf(m_line.c_str(), "posted %ld", &posted);
      m_posted = posted;
    });
  }
  FloodingPeer(const FloodingPeer&) = delete;
  FloodingPeer& operator=(const FloodingPeer&) = delete;
  ~FloodingPeer() { Finish(); }

  // The posts it got in; -1 until it says.
  long Posted() const { return m_posted; }
  // Waits for its last line and returns it.
  std::string Finish() {
    if (m_reader.joinable()) m_reader.join();
    return m_line;
  }

 private:
  testsupport::PeerProcess m_peer;
  std::atomic<long> m_posted{-1};
  std::string m_line;  // the reader's until it is joined
  std::thread m_reader;
};

// Points Qt's X11 platform at a private Xvfb (xvfb), or at $DISPLAY (null).
inline bool UseX11Display(kittest::XvfbServer* xvfb) {
  if (xvfb) {
    if (!xvfb->Start()) {
      std::fprintf(stderr, "Xvfb did not start (is it installed?)\n");
      return false;
    }
    setenv("DISPLAY", xvfb->Name().c_str(), 1);
  }
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  return true;
}

// Shows the window under `title` (what the probe looks for); null when it or its layout did not come up.
inline HWND ShowFloodedWindow(FloodedWindow& wnd, const char16_t* title) {
  HWND h = wnd.Create(nullptr, title, DuiLib::UI_WS_POPUP | DuiLib::UI_WS_VISIBLE, 0);
  if (!h || !wnd.HasControls()) {
    std::fprintf(stderr, "the flooded window or its layout (%s) did not come up\n", KIT_FLOOD_LAYOUT);
    return nullptr;
  }
  ::SetWindowTextW(h, title);
  return h;
}

}  // namespace floodbench
