// Kills the section's writer at random steps inside random changes (100 kills)
// and counts the sections the next lock holder finds damaged. Goal: 0.
// Usage: sharemem_kill_bench [kills]

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "GoalLine.h"
#include "PeerProcess.h"
#include "SectionCheck.h"
#include "SharedHeap.h"
#include "platform/KernelObject.h"
#include "platform/NamedObject.h"
#include "sharemem/ShareAgent.h"

namespace {

// Drives a host agent in this process and short-lived sharemem_peer processes that join its
// centre, named after this process's pid. Each kind of change first runs to its end to learn its
// step count; the kill rounds then pick a step within that count. After every round the heap is
// checked through a separate mapping of the section, then through the agents themselves. One
// section serves all rounds, so each kill lands on whatever the earlier ones left.
constexpr std::uint32_t kSectionSize = 8388608;

struct Listener : CShareAgentListener {
  void OnShareAgentMsg(CShareMsg&, HSHAREAGENT, CShareMsg*) override {}
};

}  // namespace

int main(int argc, char** argv) {
  const int kills = argc > 1 ? std::atoi(argv[1]) : 100;
  const std::string figure = "shared sections the next lock holder found damaged, " + std::to_string(kills) +
                             " kills of the writer at random steps of its changes";
  auto noResult = [&] {
    PrintGoalNoResult(figure, "", "<=", 0);
    return 1;
  };
  const std::string centre = "killbench_" + std::to_string(getpid());
  // Widening char by char is enough here, as the name is plain ASCII.
  const std::u16string wide(centre.begin(), centre.end());
  Listener listener;
  CShareAgent host(wide.c_str(), "host", &listener, nullptr);
  // The host never writes "keep" again, so every later check can expect exactly this text.
  if (host.InitError() != 0 || !host.SetValue("keep", CShareValue("precious"))) return noResult();
  HANDLE section = OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, (wide + u"::shm").c_str());
  auto* view = static_cast<std::uint8_t*>(MapViewOfFile(section, FILE_MAP_ALL_ACCESS, 0, 0, kSectionSize));
  if (!view) return noResult();

  // Gives "del" and "take" something to act on; repeated before every run, since an earlier one
  // may have used it up.
  auto prepare = [&](const std::string& op) {
    if (op == "del") host.SetValue("doomed", CShareValue(7u));
    if (op == "take") {
      CShareMsg m;
      m.SetType(3);
      m.WriteString("for the peer to take");
      host.PutMsg(host.GetMyAgent(), m);
    }
  };
  // (killed, what the peer said)
  auto run = [&](const std::string& op, unsigned steps) {
    prepare(op);
    testsupport::PeerProcess peer("sharemem_peer", {"killop", centre, op, std::to_string(steps)});
    const std::string said = peer.ReadLine(20000);
    const int status = peer.Wait();
    // Only death by SIGKILL counts as killed; a normal exit or another signal gives false.
    return std::make_pair(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL, said);
  };

  const std::vector<std::string> ops = {"set_new", "set_old", "del", "join", "leave", "put", "take"};
  std::map<std::string, unsigned> length;  // steps each change takes
  for (const auto& op : ops) {
    // A step number this large is meant to lie past the end of any change, so the peer finishes
    // and reports its count: "done 42" gives 42.
    const auto [killed, said] = run(op, 100000000u);
    if (killed || said.rfind("done ", 0) != 0) return noResult();
    length[op] = static_cast<unsigned>(std::stoul(said.substr(5)));
  }

  std::mt19937 random(std::random_device{}());
  int inside = 0, damaged = 0;
  for (int i = 0; i < kills; ++i) {
    const std::string& op = ops[random() % ops.size()];
    // Steps count from 1: with a length of 40 the remainder is 0 to 39 and the step 1 to 40.
    const unsigned step = 1 + random() % length[op];
    const bool killed = run(op, step).first;
    inside += killed;
    // Taking the lock makes the host the next holder after the kill, and keeps other agents out
    // while the raw heap is walked.
    host.Lock();
    sharemem::SharedHeap heap(view, kSectionSize);
    std::string problems = sectioncheck::SectionCheck(heap).Problems();
    host.Unlock();
    CShareValue keep;
    std::string text;
    // Runs only if the heap passed, so the first problem found is the one printed.
    if (problems.empty() && (!host.GetValue("keep", keep) || !keep.GetStrAssign(text) || text != "precious"))
      problems = "a value of another writer changed";
    if (problems.empty()) {
      // Leaves again at the end of this block, before the next round.
      CShareAgent newcomer(wide.c_str(), "newcomer", nullptr, nullptr);
      if (newcomer.InitError() != 0) problems = "no new agent can join";
    }
    if (!problems.empty()) {
      ++damaged;
      std::printf("damaged after %s killed at step %u of %u: %s\n", op.c_str(), step, length[op], problems.c_str());
    }
  }
  std::printf("writer kills inside changes: %d of %d; damaged sections: %d\n", inside, kills, damaged);
  PrintGoal(figure, damaged, "", "<=", 0);
  UnmapViewOfFile(view);
  CloseHandle(section);
  // Exit status 2 means damage was found, 1 that no figure could be measured.
  return damaged == 0 ? 0 : 2;
}
