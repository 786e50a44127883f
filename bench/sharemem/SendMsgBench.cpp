// Round trip of CShareAgent::SendMsg between two processes, against a plain
// Unix-socket ping-pong between two processes in the same run. Prints the
// ratio of the two (goal: at most 1.5).
#include <benchmark/benchmark.h>
#include "GoalLine.h"
#include "RatioReporter.h"
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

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

void BM_SendMsgRoundTrip(benchmark::State& state) {
  const std::string centre = "lq_bench_" + std::to_string(getpid());
  const std::u16string wide(centre.begin(), centre.end());
  Listener listener;
  CShareAgent agent(wide.c_str(), "bench", &listener, nullptr);
  const pid_t peer = StartPeer(centre);
  const HSHAREAGENT target = agent.FindAgent("peer");
  if (agent.InitError() != 0 || peer < 0 || !target) {
    state.SkipWithError("cannot start the peer");
    return;
  }
  CShareMsg msg, reply;
  msg.SetType(1);
  msg.WriteInt(21);
  for (auto _ : state) {
    if (agent.SendMsg(target, msg, &reply) != 0) state.SkipWithError("no reply");
  }
  kill(peer, SIGKILL);
  waitpid(peer, nullptr, 0);
}
BENCHMARK(BM_SendMsgRoundTrip)->UseRealTime();

void BM_SocketPingPong(benchmark::State& state) {
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) {
    state.SkipWithError("socketpair");
    return;
  }
  const pid_t child = fork();
  if (child == 0) {
    close(sv[0]);
    char buf[64];
    for (;;) {
      const ssize_t n = read(sv[1], buf, sizeof buf);
      if (n <= 0 || write(sv[1], buf, static_cast<size_t>(n)) != n) _exit(0);
    }
  }
  close(sv[1]);
  char buf[33] = "0123456789abcdef0123456789abcdef";  // about a SendMsg's payload
  for (auto _ : state) {
    if (write(sv[0], buf, 32) != 32 || read(sv[0], buf, 32) != 32) state.SkipWithError("socket");
  }
  close(sv[0]);
  waitpid(child, nullptr, 0);
}
BENCHMARK(BM_SocketPingPong)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // The two alternate in rounds, so a spell of load on the shared machine
  // falls on both; each figure is the median of its rounds.
  std::vector<char*> args(argv, argv + argc);
  std::string repetitions = "--benchmark_repetitions=9", interleave = "--benchmark_enable_random_interleaving=true";
  args.push_back(repetitions.data());
  args.push_back(interleave.data());
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto send = reporter.times.find("BM_SendMsgRoundTrip/real_time_median");
  const auto sock = reporter.times.find("BM_SocketPingPong/real_time_median");
  if (send != reporter.times.end() && sock != reporter.times.end() && sock->second > 0)
    PrintGoal("SendMsg round trip / socket ping-pong, medians", send->second / sock->second, "", "<=", 1.5);
  else
    PrintGoalNoResult("SendMsg round trip / socket ping-pong, medians", "", "<=", 1.5);
  benchmark::Shutdown();
  return 0;
}
