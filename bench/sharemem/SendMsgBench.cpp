// Round trip of CShareAgent::SendMsg between two processes, against a plain
// Unix-socket ping-pong between two processes in the same run, in rounds
// that alternate which goes first. Prints the ratio of the two (goal: at
// most 1.5), and the CPU both processes spent on each.
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "GoalLine.h"
#include "ProcessRounds.h"
#include "SocketEcho.h"
#include "sharemem/ShareAgent.h"

extern char** environ;

namespace {

class Listener : public CShareAgentListener {
 public:
  void OnShareAgentMsg(CShareMsg&, HSHAREAGENT, CShareMsg*) override {}
};

// Starts sharemem_peer serving agent "peer" in the centre; waits for "init 0".
pid_t StartPeer(const std::string& centre) {
  const std::string path = (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "sharemem_peer").string();
  int fds[2];
  if (pipe(fds) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  std::string a0 = path, a1 = "serve-quiet", a2 = centre, a3 = "peer";
  char* argv[] = {a0.data(), a1.data(), a2.data(), a3.data(), nullptr};
  pid_t pid = -1;
  if (posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  char line[32] = {};
  if (read(fds[0], line, sizeof line - 1) <= 0) pid = -1;
  close(fds[0]);
  return pid;
}

constexpr int kTripsPerRun = 2000;
constexpr int kRounds = 10;
const std::string kFigure =
    PairedFigure("SendMsg round trip between two processes, time / a Unix-socket ping-pong's");

// A CShareAgent talking to a peer process, and a socket pair with an echoing
// child, both up for the whole run.
class Sides {
 public:
  Sides() : m_centre("lq_bench_" + std::to_string(getpid())), m_wide(m_centre.begin(), m_centre.end()) {
    m_agent = std::make_unique<CShareAgent>(m_wide.c_str(), "bench", &m_listener, nullptr);
    m_peer = StartPeer(m_centre);
    m_target = m_agent->FindAgent("peer");
    m_msg.SetType(1);
    m_msg.WriteInt(21);
  }
  ~Sides() {
    if (m_peer > 0) {
      kill(m_peer, SIGKILL);
      waitpid(m_peer, nullptr, 0);
    }
  }
  pid_t Peer() const { return m_peer; }
  pid_t Echo() const { return m_echo.pid(); }
  bool Ready() const { return m_agent->InitError() == 0 && m_peer > 0 && m_target != 0 && m_echo.Ready(); }

  bool SendMsgTrips() {
    for (int i = 0; i < kTripsPerRun; ++i)
      if (m_agent->SendMsg(m_target, m_msg, &m_reply) != 0) return false;
    return true;
  }
  bool SocketTrips() { return m_echo.Trips(kTripsPerRun); }

 private:
  std::string m_centre;
  std::u16string m_wide;
  Listener m_listener;
  std::unique_ptr<CShareAgent> m_agent;
  pid_t m_peer = -1;
  HSHAREAGENT m_target = 0;
  SocketEcho m_echo;
  CShareMsg m_msg, m_reply;
};

}  // namespace

int main() {
  Sides sides;
  if (!sides.Ready()) {
    std::fprintf(stderr, "sharemem_bench: cannot start the peer or the echo\n");
    PrintGoalNoResult(kFigure, "", "<=", 1.5);
    return 1;
  }
  // The two alternate which goes first, round by round, so neither order's
  // bias (a spell of load, a warm cache) falls on one side only.
  const PairedRounds r = RunPaired(
      kRounds,
      [&](bool sendMsg) {
        // Both ends' CPU: the caller and the process that answers.
        return sendMsg ? TimeCall([&] { return sides.SendMsgTrips(); }, {sides.Peer()})
                       : TimeCall([&] { return sides.SocketTrips(); }, {sides.Echo()});
      },
      [] {}, [](bool) { return true; });
  std::printf("round trips between two processes, %d a run:\n", kTripsPerRun);
  if (!r.ok) {
    std::fprintf(stderr, "sharemem_bench: a round trip failed\n");
    PrintGoalNoResult(kFigure, "", "<=", 1.5);
    return 1;
  }
  PrintPairedRounds(r, "SendMsg", "socket");
  std::printf("  SendMsg %.1f us, socket %.1f us a round trip (medians)\n", Median(r.ourSeconds) * 1e6 / kTripsPerRun,
              Median(r.referenceSeconds) * 1e6 / kTripsPerRun);
  std::printf("  CPU of both processes a round trip: SendMsg %.1f us, socket %.1f us (medians)\n",
              Median(r.ourCpu) * 1e6 / kTripsPerRun, Median(r.referenceCpu) * 1e6 / kTripsPerRun);
  PrintGoal(kFigure, 1 / r.Ratio(), "", "<=", 1.5);
  return 0;
}
