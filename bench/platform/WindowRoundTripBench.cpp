// Round trips of window messages between two processes, against a plain
// Unix-socket ping-pong between two processes in the same run, in rounds
// that alternate which goes first: SendMessageW to a window of the peer, and
// a post to it that it answers with a post back. Prints each ratio (goal: at
// most 1.5) and the CPU both processes spent.
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "GoalLine.h"
#include "PeerProcess.h"
#include "ProcessRounds.h"
#include "SocketEcho.h"
#include "platform/Window.h"

namespace {

constexpr UINT kPing = WM_USER + 1;      // the peer answers wParam + 1
constexpr UINT kPostBack = WM_USER + 3;  // the peer posts kPostBack back to the window in lParam
constexpr int kTripsPerRun = 2000;
constexpr int kRounds = 10;

int g_back = 0;  // kPostBack taken by our window
LRESULT CALLBACK BackProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == kPostBack) ++g_back;
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// A window of platform_msg_peer, a window of ours for its posts back, and a
// socket pair with an echoing child, all up for the whole run.
class Sides {
 public:
  Sides() : m_peer("platform_msg_peer", {"window"}) {
    const std::string line = m_peer.ReadLine();
    if (!line.empty()) m_remote = UlongToHwnd(static_cast<DWORD>(std::stoul(line)));
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &BackProc;
    wc.lpszClassName = u"bench_back";
    RegisterClassExW(&wc);
    m_mine = CreateWindowExW(0, u"bench_back", u"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  }
  ~Sides() {
  }
  pid_t Peer() const { return m_peer.pid(); }
  pid_t Echo() const { return m_echo.pid(); }
  bool Ready() const { return m_remote && m_mine && m_echo.Ready(); }

  bool SendTrips() {
    for (int i = 0; i < kTripsPerRun; ++i)
      if (SendMessageW(m_remote, kPing, static_cast<WPARAM>(i), 0) != i + 1) return false;
    return true;
  }
  // Each post waits for the post back before the next goes.
  bool PostTrips() {
    MSG msg;
    for (int i = 0; i < kTripsPerRun; ++i) {
      const int before = g_back;
      if (!PostMessageW(m_remote, kPostBack, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(m_mine))) return false;
      while (g_back == before) {
        if (GetMessageW(&msg, nullptr, 0, 0) <= 0) return false;
        DispatchMessageW(&msg);
      }
    }
    return true;
  }
  bool SocketTrips() { return m_echo.Trips(kTripsPerRun); }

 private:
  testsupport::PeerProcess m_peer;
  HWND m_remote = nullptr;
  HWND m_mine = nullptr;
  SocketEcho m_echo;
};

// One figure: `trips` against the socket ping-pong; false when a trip failed.
bool Figure(Sides& sides, const char* name, const std::string& figure, bool (Sides::*trips)()) {
  const PairedRounds r = RunPaired(
      kRounds,
      [&](bool ours) {
        return ours ? TimeCall([&] { return (sides.*trips)(); }, {sides.Peer()})
                    : TimeCall([&] { return sides.SocketTrips(); }, {sides.Echo()});
      },
      [] {}, [](bool) { return true; });
  std::printf("%s round trips between two processes, %d a run:\n", name, kTripsPerRun);
  if (!r.ok) {
    std::fprintf(stderr, "platform_roundtrip_bench: a %s round trip failed\n", name);
    PrintGoalNoResult(figure, "", "<=", 1.5);
    return false;
  }
  PrintPairedRounds(r, name, "socket");
  std::printf("  %s %.1f us, socket %.1f us a round trip (medians)\n", name, Median(r.ourSeconds) * 1e6 / kTripsPerRun,
              Median(r.referenceSeconds) * 1e6 / kTripsPerRun);
  std::printf("  CPU of both processes a round trip: %s %.1f us, socket %.1f us (medians)\n", name,
              Median(r.ourCpu) * 1e6 / kTripsPerRun, Median(r.referenceCpu) * 1e6 / kTripsPerRun);
  PrintGoal(figure, 1 / r.Ratio(), "", "<=", 1.5);
  return true;
}

}  // namespace

int main() {
  Sides sides;
  if (!sides.Ready()) {
    std::fprintf(stderr, "platform_roundtrip_bench: cannot start the peer or the echo\n");
    return 1;
  }
  const bool sent =
      Figure(sides, "SendMessageW",
             PairedFigure("SendMessageW round trip between two processes, time / a Unix-socket ping-pong's"),
             &Sides::SendTrips);
  const bool posted =
      Figure(sides, "post and post back",
             PairedFigure("post and post back between two processes, time / a Unix-socket ping-pong's"),
             &Sides::PostTrips);
  return sent && posted ? 0 : 1;
}
