// Another program of a centre, for the agent tests. Writes one line per event.
//   serve CENTRE AGENT [CMDLINE]  registers with a listener and serves messages:
//       type 1: prints "got <int> from <sender>"; with a reply, answers int * 2
//       type 2: sends type 1 with int + 1 back to the sender, answers with what came back
//       type 9: quits
//       any other type: prints "msg <type>"
//     prints "init <result>" first and "dup <text>" on a hand-over.
//   serve-quiet CENTRE AGENT      as serve, printing only the "init" line (for benchmarks)
//   serve-put CENTRE AGENT TARGET TYPE
//                                 as serve, having posted a message of TYPE to TARGET first ("put <ok>")
//   forge CENTRE TARGET HANDLE NAME TYPE
//                                 joins under names as long as NAME until one of its agents gets HANDLE (an
//                                 agent's that left: the centre hands it out again), posts a message of TYPE
//                                 from it to TARGET, prints "posted <ok>" and waits to be killed; "missed"
//                                 when none got it
//   hold CENTRE AGENT [signal]    registers, takes the lock, prints "locked", waits to be killed;
//                                 with "signal" it prints "joined" first and takes the lock on SIGUSR1
//   put CENTRE AGENT TARGET N [BASE [FLAGS]]
//                                 registers without listener, posts type 1 with BASE..BASE+N-1 (BASE 0) to
//                                 TARGET and says "done"; FLAGS: q posts quietly, s stays until killed
//   killop CENTRE OP STEPS        registers "peer" without listener, then does OP and kills itself
//       after STEPS steps of section writing; prints "done <steps taken>" when OP finished first. OP is one of
//       set_new, set_old, del, join, leave, put, take (see KillOp).
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "SharedHeap.h"
#include "platform/Window.h"
#include "sharemem/ShareAgent.h"

namespace {

bool g_quiet = false;

// As many joins as it takes, at most, to fill the holes before the handle wanted.
constexpr int kForgeTries = 64;

void Say(const std::string& line) {
  const std::string l = line + "\n";
  (void)!write(1, l.data(), l.size());
}

std::u16string Wide(const char* s) { return std::u16string(s, s + std::string(s).size()); }

class Listener : public CShareAgentListener {
 public:
  CShareAgent* agent = nullptr;
  void OnShareAgentMsg(CShareMsg& msg, HSHAREAGENT sender, CShareMsg* reply) override {
    int v = 0;
    msg.ReadInt(v);
    if (msg.GetType() == 1) {
      if (!g_quiet) Say("got " + std::to_string(v) + " from " + std::to_string(sender));
      if (reply) reply->WriteInt(v * 2);
    } else if (msg.GetType() == 2) {
      CShareMsg back, answer;
      back.SetType(1);
      back.WriteInt(v + 1);
      const int r = agent->SendMsg(sender, back, &answer);
      int got = -1;
      answer.ReadInt(got);
      Say("asked back " + std::to_string(r) + " " + std::to_string(got));
      if (reply) reply->WriteInt(got);
    } else if (msg.GetType() == 9) {
      PostQuitMessage(0);
    } else if (!g_quiet) {
      Say("msg " + std::to_string(msg.GetType()));
    }
  }
  void OnShareAgentDuplicate(const WCHAR* cmdLine) override {
    std::string s;
    for (; *cmdLine; ++cmdLine) s.push_back(static_cast<char>(*cmdLine));
    Say("dup " + s);
  }
};

// One change to the section, as the kill test drives it.
void KillOp(const std::u16string& centre, const std::string& op, unsigned steps) {
  auto* agent = new CShareAgent(centre.c_str(), "peer", nullptr, nullptr);
  if (agent->InitError() != 0) {
    Say("init " + std::to_string(agent->InitError()));
    return;
  }
  const std::string text(300, 'p');
  sharemem::SharedHeap::StopAfterStepsForTesting(steps);
  if (op == "set_new") {
    agent->SetValue(("new" + std::to_string(steps)).c_str(), CShareValue(text.c_str()));
  } else if (op == "set_old") {
    agent->SetValue("shared", CShareValue(text.c_str()));
  } else if (op == "del") {
    agent->DelValue("doomed");
  } else if (op == "join") {
    CShareAgent joiner(centre.c_str(), ("joiner" + std::to_string(steps)).c_str(), nullptr, nullptr);
  } else if (op == "leave") {
    delete agent;
    agent = nullptr;
  } else if (op == "put") {
    CShareMsg m;
    m.SetType(1);
    m.WriteString(text.c_str());
    agent->PutMsg(agent->FindAgent("host"), m);
  } else if (op == "take") {
    CShareMsg m;
    agent->_GetMsg(agent->FindAgent("host"), m);
  }
  const unsigned left = sharemem::SharedHeap::StepsLeftForTesting();
  sharemem::SharedHeap::StopAfterStepsForTesting(0);
  Say("done " + std::to_string(steps - left));
  delete agent;
}

bool PutType(CShareAgent& agent, const char* target, int type) {
  CShareMsg m;
  m.SetType(type);
  return agent.PutMsg(agent.FindAgent(target), m);
}

// The names are as long as the one that left, so that they take the same room
// in the section and a join lands where its agent was.
void Forge(const std::u16string& centre, const char* target, HSHAREAGENT handle, const std::string& name, int type) {
  std::vector<std::unique_ptr<CShareAgent>> agents;
  for (int i = 0; i < kForgeTries; ++i) {
    const std::string own = name.substr(0, name.size() - 2) + static_cast<char>('0' + i / 10) +
                            static_cast<char>('0' + i % 10);
    auto& agent = agents.emplace_back(std::make_unique<CShareAgent>(centre.c_str(), own.c_str(), nullptr, nullptr));
    if (agent->InitError() != 0) break;
    if (agent->GetMyAgent() != handle) continue;
    Say("posted " + std::to_string(PutType(*agent, target, type) ? 1 : 0));
    for (;;) pause();
  }
  Say("missed");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  const std::string mode = argv[1];
  const std::u16string centre = Wide(argv[2]);
  g_quiet = mode == "serve-quiet";
  const bool put = mode == "serve-put" && argc > 5;
  if (mode == "serve" || g_quiet || put) {
    Listener listener;
    const std::u16string cmd = argc > 4 && !put ? Wide(argv[4]) : u"";
    CShareAgent agent(centre.c_str(), argv[3], &listener, argc > 4 && !put ? cmd.c_str() : nullptr);
    listener.agent = &agent;
    Say("init " + std::to_string(agent.InitError()));
    if (agent.InitError() != 0) return 0;
    if (put) Say("put " + std::to_string(PutType(agent, argv[4], std::atoi(argv[5])) ? 1 : 0));
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
    Say("bye");
    return 0;
  }
  if (mode == "hold") {
    sigset_t usr1;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    sigprocmask(SIG_BLOCK, &usr1, nullptr);
    CShareAgent agent(centre.c_str(), argv[3], nullptr, nullptr);
    if (argc > 4 && std::string(argv[4]) == "signal") {
      Say("joined");
      int got = 0;
      sigwait(&usr1, &got);
    }
    if (!agent.Lock()) return 1;
    Say("locked");
    for (;;) pause();
  }
  if (mode == "killop" && argc > 4) {
    KillOp(centre, argv[3], static_cast<unsigned>(std::atoi(argv[4])));
    return 0;
  }
  if (mode == "forge" && argc > 6) {
    Forge(centre, argv[3], static_cast<HSHAREAGENT>(std::strtoul(argv[4], nullptr, 0)), argv[5], std::atoi(argv[6]));
    return 0;
  }
  if (mode == "put" && argc > 5) {
    CShareAgent agent(centre.c_str(), argv[3], nullptr, nullptr);
    const HSHAREAGENT target = agent.FindAgent(argv[4]);
    const int base = argc > 6 ? std::atoi(argv[6]) : 0;
    const std::string flags = argc > 7 ? argv[7] : "";
    for (int i = 0; i < std::atoi(argv[5]); ++i) {
      CShareMsg m;
      m.SetType(1);
      m.WriteInt(base + i);
      if (!agent.PutMsg(target, m, flags.find('q') != std::string::npos)) Say("put failed");
    }
    Say("done");
    if (flags.find('s') != std::string::npos)
      for (;;) pause();
    return 0;
  }
  return 2;
}
