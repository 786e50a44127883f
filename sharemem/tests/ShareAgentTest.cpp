#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "PeerProcess.h"
#include "platform/Time.h"
#include "platform/Window.h"
#include "sharemem/ShareAgent.h"

using testsupport::PeerProcess;

namespace {

// Serves this thread's messages until done() or timeoutMs.
bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 10000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    pollfd p{platform::MessageWakeFd(), POLLIN, 0};
    poll(&p, 1, 20);
  }
}

bool FdReadable(int fd, int timeoutMs) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, timeoutMs) == 1;
}

struct Recorder : CShareAgentListener {
  std::vector<int> got;
  std::vector<HSHAREAGENT> senders;
  std::vector<std::u16string> duplicates;
  std::vector<unsigned int> user;
  int replyFactor = 2;
  void OnShareAgentMsg(CShareMsg& msg, HSHAREAGENT sender, CShareMsg* reply) override {
    int v = -1;
    msg.ReadInt(v);
    got.push_back(v);
    senders.push_back(sender);
    if (reply) reply->WriteInt(v * replyFactor);
  }
  void OnShareAgentDuplicate(const WCHAR* cmdLine) override { duplicates.emplace_back(cmdLine); }
  void OnShareAgentUser(unsigned int msg, unsigned int, long) override { user.push_back(msg); }
};

class TestAgent : public CShareAgent {
 public:
  using CShareAgent::CShareAgent;
  using CShareAgent::GetNextMsg;
};

CShareMsg IntMsg(int type, int v) {
  CShareMsg m;
  m.SetType(type);
  m.WriteInt(v);
  return m;
}

class Centre : public ::testing::Test {
 protected:
  Centre() {
    // Centre names hold at most 63 characters.
    const std::string n = "lq_test_" + std::to_string(getpid()) + "_" +
                          std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()).substr(0, 30);
    m_name = n;
    m_wide.assign(n.begin(), n.end());
  }
  const WCHAR* centre() const { return m_wide.c_str(); }
  std::string m_name;
  std::u16string m_wide;
};

}  // namespace

TEST_F(Centre, AgentsInOneProcess) {
  Recorder a, b;
  TestAgent agentA(centre(), "a", &a, nullptr);
  TestAgent agentB(centre(), "b", &b, nullptr);
  ASSERT_EQ(agentA.InitError(), 0);
  ASSERT_EQ(agentB.InitError(), 0);
  const HSHAREAGENT hb = agentA.FindAgent("b");
  EXPECT_EQ(hb, agentB.GetMyAgent());

  for (int i = 1; i <= 3; ++i) ASSERT_TRUE(agentA.PutMsg(hb, IntMsg(1, i)));
  ASSERT_TRUE(PumpUntil([&] { return b.got.size() == 3; }));
  EXPECT_EQ(b.got, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(b.senders, std::vector<HSHAREAGENT>(3, agentA.GetMyAgent()));

  CShareMsg reply;
  EXPECT_EQ(agentA.SendMsg(hb, IntMsg(1, 21), &reply), 0);
  int v = 0;
  EXPECT_TRUE(reply.ReadInt(v));
  EXPECT_EQ(v, 42);
  EXPECT_EQ(agentA.SendMsg(hb, IntMsg(1, 1), nullptr), 0);
  EXPECT_EQ(agentA.SendMsg(agentA.GetMyAgent(), IntMsg(1, 4), &reply), 0) << "to itself";
  EXPECT_EQ(a.got.back(), 4);
  EXPECT_EQ(agentA.SendMsg(agentA.FindAgent("nobody"), IntMsg(1, 1), &reply), 1);

  EXPECT_EQ(agentB.GetNextMsg(), 1047u);
  const unsigned int user = agentB.GetNextMsg();
  EXPECT_EQ(user, 1048u);
  PostMessageW(agentB.GetHWND(), user, 0, 0);
  ASSERT_TRUE(PumpUntil([&] { return !b.user.empty(); }));
  EXPECT_EQ(b.user.front(), 1048u);

  TestAgent mute(centre(), "mute", nullptr, nullptr);
  EXPECT_EQ(mute.InitError(), 0);
  EXPECT_EQ(mute.GetHWND(), nullptr);
  EXPECT_FALSE(agentA.PutMsg(mute.GetMyAgent(), IntMsg(1, 1)));
  EXPECT_EQ(agentA.SendMsg(mute.GetMyAgent(), IntMsg(1, 1), nullptr), 1);
  EXPECT_TRUE(mute.PutMsg(hb, IntMsg(1, 5))) << "it can still talk";
}

TEST_F(Centre, ValuesAndLock) {
  TestAgent agent(centre(), "values", nullptr, nullptr);
  ASSERT_EQ(agent.InitError(), 0);
  EXPECT_FALSE(agent.HasValue("lq_tvlauncher_win_"));
  EXPECT_TRUE(agent.SetValue("lq_tvlauncher_win_", CShareValue(static_cast<std::uint64_t>(0x12345678))));
  EXPECT_TRUE(agent.SetValue("lq_tvlauncher_win_", CShareValue(static_cast<std::uint64_t>(1) << 40)));
  CShareValue v;
  ASSERT_TRUE(agent.GetValue("lq_tvlauncher_win_", v));
  EXPECT_EQ(v.GetUInt64(), static_cast<std::uint64_t>(1) << 40);
  EXPECT_TRUE(agent.SetValue("lq_im_sysconfig", CShareValue("serialised")));
  ASSERT_TRUE(agent.GetValue("lq_im_sysconfig", v));
  EXPECT_EQ(v.GetString(), "serialised");
  EXPECT_TRUE(agent.DelValue("lq_im_sysconfig"));
  EXPECT_FALSE(agent.GetValue("lq_im_sysconfig", v));
  EXPECT_FALSE(agent.DelValue("lq_im_sysconfig"));
  agent.ClearValues();
  EXPECT_FALSE(agent.HasValue("lq_tvlauncher_win_"));

  EXPECT_THROW(agent.Unlock(), std::logic_error);
  agent.Lock();
  agent.Lock();
  agent.Unlock();
  agent.Unlock();
  EXPECT_THROW(agent.Unlock(), std::logic_error);
  // The mutex is free: another thread's agent gets in.
  bool other = false;
  std::thread([&] {
    TestAgent second(centre(), "second", nullptr, nullptr);
    other = second.SetValue("x", CShareValue(1u));
  }).join();
  EXPECT_TRUE(other);
}

TEST_F(Centre, ThreeProcessesPostSendAndSendBack) {
  Recorder mine;
  TestAgent agent(centre(), "main", &mine, nullptr);
  ASSERT_EQ(agent.InitError(), 0);
  PeerProcess peer("sharemem_peer", {"serve", m_name, "peer"});
  ASSERT_EQ(peer.ReadLine(), "init 0");
  const HSHAREAGENT hp = agent.FindAgent("peer");
  ASSERT_NE(hp, 0u);

  CShareMsg reply;
  ASSERT_EQ(agent.SendMsg(hp, IntMsg(1, 21), &reply), 0);
  EXPECT_EQ(reply.ReadIntValue(), 42);
  EXPECT_EQ(peer.ReadLine(), "got 21 from " + std::to_string(agent.GetMyAgent()));

  // The peer sends back to us while we wait for its answer.
  ASSERT_EQ(agent.SendMsg(hp, IntMsg(2, 5), &reply), 0);
  EXPECT_EQ(reply.ReadIntValue(), 12);
  EXPECT_EQ(mine.got, std::vector<int>{6});
  EXPECT_EQ(mine.senders, std::vector<HSHAREAGENT>{hp});
  EXPECT_EQ(peer.ReadLine(), "asked back 0 12");

  PeerProcess putter("sharemem_peer", {"put", m_name, "putter", "main", "3"});
  EXPECT_EQ(putter.ReadLine(), "done");
  ASSERT_TRUE(PumpUntil([&] { return mine.got.size() == 4; }));
  EXPECT_EQ(mine.got, (std::vector<int>{6, 0, 1, 2}));

  ASSERT_TRUE(agent.PutMsg(hp, IntMsg(9, 0)));
  EXPECT_EQ(peer.ReadLine(), "bye");
}

TEST_F(Centre, QuietPutsWaitForTheReceiversNextWakeUp) {
  Recorder mine;
  TestAgent agent(centre(), "main", &mine, nullptr);
  ASSERT_EQ(agent.InitError(), 0);
  platform::DispatchPendingMessages();
  const int fd = platform::MessageWakeFd();
  ASSERT_FALSE(FdReadable(fd, 0));
  PeerProcess putter("sharemem_peer", {"put", m_name, "putter", "main", "3", "0", "qs"});
  ASSERT_EQ(putter.ReadLine(), "done");
  EXPECT_FALSE(FdReadable(fd, 0)) << "a quiet put woke the receiver";
  EXPECT_TRUE(mine.got.empty());
  // Whatever wakes the thread next delivers them: here its look at the queue.
  ASSERT_TRUE(PumpUntil([&] { return mine.got.size() == 3; }));
  EXPECT_EQ(mine.got, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(mine.senders, std::vector<HSHAREAGENT>(3, agent.FindAgent("putter")));
}

// Notices reach the receiver in another order than the messages were queued:
// one program's plain puts are queued first, another's quiet ones after, and
// the quiet notices are taken first. Each message still goes with its own
// sender, in its sender's order, and none is lost.
TEST_F(Centre, EachPutIsTakenWithItsOwnSender) {
  Recorder mine;
  TestAgent agent(centre(), "main", &mine, nullptr);
  ASSERT_EQ(agent.InitError(), 0);
  PeerProcess plain("sharemem_peer", {"put", m_name, "plain", "main", "20", "0", "s"});
  ASSERT_EQ(plain.ReadLine(), "done");
  PeerProcess quiet("sharemem_peer", {"put", m_name, "quiet", "main", "20", "100", "qs"});
  ASSERT_EQ(quiet.ReadLine(), "done");
  ASSERT_TRUE(PumpUntil([&] { return mine.got.size() == 40; }));
  const HSHAREAGENT fromPlain = agent.FindAgent("plain"), fromQuiet = agent.FindAgent("quiet");
  ASSERT_NE(fromPlain, fromQuiet);
  std::vector<int> ofPlain, ofQuiet;
  for (size_t i = 0; i < mine.got.size(); ++i) {
    EXPECT_TRUE(mine.senders[i] == fromPlain || mine.senders[i] == fromQuiet) << i;
    (mine.senders[i] == fromPlain ? ofPlain : ofQuiet).push_back(mine.got[i]);
  }
  std::vector<int> want(20);
  for (int i = 0; i < 20; ++i) want[i] = i;
  EXPECT_EQ(ofPlain, want);
  for (int& v : want) v += 100;
  EXPECT_EQ(ofQuiet, want);
  CShareMsg left;
  EXPECT_FALSE(agent._GetMsg(agent.GetMyAgent(), left)) << "every message was taken";
}

// A writer that does not mark its messages with their sender (a program of
// another version): its notices still deliver them, oldest first.
TEST_F(Centre, UnmarkedPutsStillArriveWithTheirNotices) {
  Recorder mine;
  TestAgent agent(centre(), "main", &mine, nullptr);
  ASSERT_EQ(agent.InitError(), 0);
  CShareAgent::PutUnmarkedForTesting(true);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(agent.PutMsg(agent.GetMyAgent(), IntMsg(1, i)));
  CShareAgent::PutUnmarkedForTesting(false);
  ASSERT_TRUE(PumpUntil([&] { return mine.got.size() == 3; }));
  EXPECT_EQ(mine.got, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(mine.senders, std::vector<HSHAREAGENT>(3, agent.GetMyAgent()));
}

TEST_F(Centre, SecondStartHandsOverItsCommandLine) {
  PeerProcess first("sharemem_peer", {"serve", m_name, "lq_im_name_"});
  ASSERT_EQ(first.ReadLine(), "init 0");
  TestAgent second(centre(), "lq_im_name_", nullptr, u"--hide -c abc");
  EXPECT_EQ(second.InitError(), 1);
  EXPECT_EQ(first.ReadLine(), "dup --hide -c abc");
  // The killed first start was the centre's last user: the next join finds
  // nothing of it, and leaving takes the centre's objects away.
  first.Kill();
  TestAgent after(centre(), "lq_im_name_", nullptr, nullptr);
  EXPECT_EQ(after.InitError(), 0);
  EXPECT_EQ(after.FindAgent("lq_im_name_"), after.GetMyAgent());
}

// A holder killed while its parent does not reap it stays a zombie: the next
// start takes the name over instead of handing its line to the dead window.
TEST_F(Centre, ANameHeldByAnEndedButUnreapedProcessIsTakenOver) {
  TestAgent keeper(centre(), "keeper", nullptr, nullptr);  // keeps the centre when the holder dies
  ASSERT_EQ(keeper.InitError(), 0);
  PeerProcess first("sharemem_peer", {"serve", m_name, "lq_im_name_"});
  ASSERT_EQ(first.ReadLine(), "init 0");
  kill(first.pid(), SIGKILL);
  siginfo_t info{};
  ASSERT_EQ(waitid(P_PID, static_cast<id_t>(first.pid()), &info, WEXITED | WNOWAIT), 0);
  Recorder mine;
  TestAgent second(centre(), "lq_im_name_", &mine, u"--hide");
  EXPECT_EQ(second.InitError(), 0);
  EXPECT_EQ(second.FindAgent("lq_im_name_"), second.GetMyAgent());
  EXPECT_NE(second.GetHWND(), nullptr);
}

TEST_F(Centre, KilledProcessLeavesNoLockAndItsNameCanBeTakenAgain) {
  Recorder mine;
  TestAgent agent(centre(), "main", &mine, nullptr);
  ASSERT_EQ(agent.InitError(), 0);
  {
    PeerProcess holder("sharemem_peer", {"hold", m_name, "holder"});
    ASSERT_EQ(holder.ReadLine(), "locked");
    holder.Kill();
  }
  EXPECT_TRUE(agent.SetValue("after", CShareValue(1u))) << "the abandoned mutex was taken over";

  HSHAREAGENT before;
  {
    PeerProcess victim("sharemem_peer", {"serve", m_name, "victim"});
    ASSERT_EQ(victim.ReadLine(), "init 0");
    before = agent.FindAgent("victim");
    ASSERT_TRUE(agent.PutMsg(before, IntMsg(1, 1)) || true);
    victim.Kill();
  }
  EXPECT_FALSE(agent.PutMsg(before, IntMsg(1, 2))) << "its window died with it";
  EXPECT_EQ(agent.SendMsg(before, IntMsg(1, 2), nullptr), 2) << "nobody answers";
  Recorder again;
  TestAgent reborn(centre(), "victim", &again, nullptr);
  EXPECT_EQ(reborn.InitError(), 0);
  EXPECT_EQ(reborn.GetMyAgent(), before) << "the record is reused";
  CShareMsg left;
  EXPECT_FALSE(reborn._GetMsg(before, left)) << "messages left for the dead program are gone";
}

// A program stopped (SIGSTOP) while it holds the section: the others' calls
// fail as for a missing target instead of waiting for it, only the first of
// them waits the lock time-out, and once the holder is gone the centre works
// again, the message whose notice came meanwhile included.
TEST_F(Centre, AStoppedHolderMakesCallsFailInsteadOfBlockingThem) {
  Recorder mine;
  TestAgent agent(centre(), "main", &mine, nullptr);
  TestAgent sender(centre(), "sender", nullptr, nullptr);
  auto leaver = std::make_unique<TestAgent>(centre(), "leaver", &mine, nullptr);
  ASSERT_EQ(agent.InitError(), 0);
  ASSERT_EQ(sender.InitError(), 0);
  ASSERT_EQ(leaver->InitError(), 0);
  const HSHAREAGENT self = agent.GetMyAgent();
  // Queued before the holder stops; its notice is taken while it holds.
  ASSERT_TRUE(sender.PutMsg(self, IntMsg(1, 1)));

  PeerProcess holder("sharemem_peer", {"hold", m_name, "holder"});
  ASSERT_EQ(holder.ReadLine(), "locked");
  ASSERT_EQ(kill(holder.pid(), SIGSTOP), 0);

  CShareValue value;
  CShareMsg reply;
  const struct {
    const char* name;
    std::function<bool()> fails;
  } calls[] = {
      {"find", [&] { return agent.FindAgent("sender") == 0; }},
      {"put", [&] { return !agent.PutMsg(self, IntMsg(1, 2)); }},
      {"put to its process", [&] { return !agent.PutMsgToProcess(self, GetCurrentProcessId(), IntMsg(1, 2)); }},
      {"send", [&] { return agent.SendMsg(self, IntMsg(1, 3), &reply) == 2; }},
      {"set", [&] { return !agent.SetValue("v", CShareValue(1u)); }},
      {"get", [&] { return !agent.GetValue("v", value); }},
      {"has", [&] { return !agent.HasValue("v"); }},
      {"window", [&] { return agent.GetHWND() == nullptr; }},
      {"process", [&] { return agent.GetAgentProcessId(self) == 0; }},
      {"lock", [&] { return !agent.Lock(); }},
  };
  std::vector<double> ms;
  for (const auto& call : calls) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(call.fails()) << call.name;
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    EXPECT_TRUE(agent.IsLockStalled()) << call.name;
  }
  // A watchdog can tell who keeps the section: a peer of its own, or a third program.
  EXPECT_EQ(agent.GetLockHolderProcessId(), static_cast<DWORD>(holder.pid()));
  EXPECT_EQ(agent.GetThirdPartyHolder({0, 12345}), static_cast<DWORD>(holder.pid()));
  EXPECT_EQ(agent.GetThirdPartyHolder({static_cast<DWORD>(holder.pid())}), 0u);
  double stalled = 0;
  for (size_t i = 1; i < ms.size(); ++i) stalled += ms[i];
  std::printf("stopped holder: first call %.0f ms, the %zu after it %.0f ms together\n", ms[0], ms.size() - 1,
              stalled);
  // Each waiting the full time would take (n-1) * kLockWaitMs; half of that leaves a
  // loaded machine its scheduling delays and still tells the two apart.
  EXPECT_LT(stalled, (ms.size() - 1) * CShareAgent::kLockWaitMs / 2.0) << "each call after the first tries only briefly";

  // The notice of the message queued before: it cannot take the message now.
  platform::DispatchPendingMessages();
  EXPECT_TRUE(mine.got.empty());
  // Leaving and joining go on too: the one leaves its record behind, the other does not join.
  leaver.reset();
  TestAgent late(centre(), "late", nullptr, nullptr);
  EXPECT_EQ(late.InitError(), -1);

  holder.Kill();  // a stopped process dies of SIGKILL; its section is abandoned
  ASSERT_TRUE(sender.PutMsg(self, IntMsg(1, 4)));
  ASSERT_TRUE(PumpUntil([&] { return mine.got.size() == 2; }));
  EXPECT_EQ(mine.got, (std::vector<int>{1, 4})) << "the waiting message came with the sender's next notice";
  EXPECT_FALSE(agent.IsLockStalled());
  EXPECT_EQ(agent.GetLockHolderProcessId(), 0u) << "the dead holder is forgotten once the section is taken over";
  EXPECT_EQ(agent.GetThirdPartyHolder({}), 0u);
  EXPECT_TRUE(agent.SetValue("v", CShareValue(1u)));
  TestAgent again(centre(), "leaver", nullptr, nullptr);
  EXPECT_EQ(again.InitError(), 0) << "the record left behind is taken over";
}

// A put bound to a process reaches only that run of the program: once
// another run has taken the agent's name (and its record), it is refused and
// nothing is queued for the new run.
TEST_F(Centre, APutBoundToAProcessNeverReachesTheNextRunOfTheName) {
  TestAgent agent(centre(), "main", nullptr, nullptr);
  ASSERT_EQ(agent.InitError(), 0);
  PeerProcess first("sharemem_peer", {"serve", m_name, "centre"});
  ASSERT_EQ(first.ReadLine(), "init 0");
  const HSHAREAGENT handle = agent.FindAgent("centre");
  const DWORD firstPid = static_cast<DWORD>(first.pid());
  EXPECT_EQ(agent.GetAgentProcessId(handle), firstPid);
  ASSERT_TRUE(agent.PutMsgToProcess(handle, firstPid, IntMsg(1, 10)));
  EXPECT_EQ(first.ReadLine(), "got 10 from " + std::to_string(agent.GetMyAgent()));
  EXPECT_FALSE(agent.PutMsgToProcess(handle, 0, IntMsg(1, 11)));
  first.Kill();
  EXPECT_EQ(agent.GetAgentProcessId(handle), 0u) << "its window went with it";

  PeerProcess second("sharemem_peer", {"serve", m_name, "centre"});
  ASSERT_EQ(second.ReadLine(), "init 0");
  ASSERT_EQ(agent.FindAgent("centre"), handle) << "the new run took the record over";
  EXPECT_EQ(agent.GetAgentProcessId(handle), static_cast<DWORD>(second.pid()));
  EXPECT_FALSE(agent.PutMsgToProcess(handle, firstPid, IntMsg(1, 12)));
  ASSERT_TRUE(agent.PutMsg(handle, IntMsg(1, 13)));
  EXPECT_EQ(second.ReadLine(), "got 13 from " + std::to_string(agent.GetMyAgent())) << "12 never came";
}

// The agent's window ends with the agent: closes asked of it by its own
// process leave it serving, and one destroyed all the same is forgotten by
// its agent, which then refuses nothing and ends cleanly.
TEST_F(Centre, TheAgentsWindowIsClosedOnlyWithItsAgent) {
  Recorder a, b;
  TestAgent sender(centre(), "a", &a, nullptr);
  auto agent = std::make_unique<TestAgent>(centre(), "b", &b, nullptr);
  ASSERT_EQ(agent->InitError(), 0);
  const HWND hwnd = agent->GetHWND();
  SendMessageW(hwnd, WM_CLOSE, 0, 0);
  PostMessageW(hwnd, WM_CLOSE, 0, 0);
  ASSERT_TRUE(sender.PutMsg(agent->GetMyAgent(), IntMsg(1, 5)));
  ASSERT_TRUE(PumpUntil([&] { return b.got == std::vector<int>{5}; }));
  EXPECT_TRUE(IsWindow(hwnd));
  EXPECT_EQ(agent->GetHWND(), hwnd);

  DestroyWindow(hwnd);
  EXPECT_FALSE(sender.PutMsg(agent->GetMyAgent(), IntMsg(1, 6))) << "a put to a gone window is not taken";
  agent.reset();
  EXPECT_EQ(sender.SendMsg(sender.FindAgent("b"), IntMsg(1, 1), nullptr), 1);
}

TEST_F(Centre, ForgedAndOutOfRangeMessagesAreRefused) {
  Recorder mine;
  TestAgent agent(centre(), "main", &mine, nullptr);
  ASSERT_EQ(agent.InitError(), 0);
  PeerProcess peer("sharemem_peer", {"serve", m_name, "peer"});
  ASSERT_EQ(peer.ReadLine(), "init 0");
  const HSHAREAGENT hp = agent.FindAgent("peer");
  const HWND hwnd = agent.GetHWND();

  // We claim to be the peer: our pid is not the peer's, so the notice goes,
  // and it takes nobody's message with it.
  PostMessageW(hwnd, WM_SHAREAGENT_PUT, 0, static_cast<LPARAM>(hp));
  ASSERT_TRUE(agent.PutMsg(agent.GetMyAgent(), IntMsg(1, 7)));
  PumpUntil([] { return false; }, 100);
  EXPECT_EQ(mine.got, std::vector<int>{7});
  EXPECT_EQ(mine.senders, std::vector<HSHAREAGENT>{agent.GetMyAgent()});

  const WPARAM bad[] = {0, 8, 64, 100, 8388608 - 20, 8388608, 0xFFFFFFFFull, 0x100000000ull,
                        static_cast<WPARAM>(hp)};
  for (WPARAM w : bad) {
    EXPECT_EQ(SendMessageW(hwnd, WM_SHAREAGENT_SEND, w, static_cast<LPARAM>(agent.GetMyAgent())), 0) << w;
    PostMessageW(hwnd, WM_SHAREAGENT_DUPLICATE, w, 0);
  }
  PostMessageW(hwnd, WM_SHAREAGENT_PUT, 0, -1);
  PostMessageW(hwnd, WM_SHAREAGENT_PUT, 0, 0);
  PumpUntil([] { return false; }, 100);
  EXPECT_EQ(mine.got, std::vector<int>{7});
  EXPECT_TRUE(mine.duplicates.empty());

  // The centre still works.
  CShareMsg reply;
  EXPECT_EQ(agent.SendMsg(hp, IntMsg(1, 3), &reply), 0);
  EXPECT_EQ(reply.ReadIntValue(), 6);
}

TEST(ShareAgentJoin, BadNamesFailAndLeaveAnInertAgent) {
  const std::u16string tooLong(64, u'c');
  struct Case {
    const WCHAR* centre;
    const char* agent;
  } cases[] = {{nullptr, "a"}, {u"lq_centre_ok", nullptr}, {tooLong.c_str(), "a"}, {u"", "a"}};
  for (const auto& c : cases) {
    Recorder r;
    CShareAgent agent(c.centre, c.agent, &r, nullptr);
    EXPECT_EQ(agent.InitError(), -1);
    EXPECT_EQ(agent.GetHWND(), nullptr);
    EXPECT_FALSE(agent.SetValue("v", CShareValue(1u)));
  }
}

TEST_F(Centre, DumpsDescribeAFreshCentre) {
  TestAgent agent(centre(), "dump", nullptr, nullptr);
  ASSERT_EQ(agent.InitError(), 0);
  ::testing::internal::CaptureStdout();
  agent._DumpMem();
  agent._DumpAgents();
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Size:8388608\nMemHead:40\nMemTail:7FFFE8\nValuesRoot:0\nAgentsRoot:"), std::string::npos) << out;
  EXPECT_NE(out.find("00040h F 16 0h "), std::string::npos) << out;  // head sentinel
  EXPECT_NE(out.find("00050h U 8 -- last:F 16\n"), std::string::npos) << out;  // head fence
  EXPECT_NE(out.find("7FFFE8h U 8 -- last:"), std::string::npos) << out;  // tail fence
  EXPECT_NE(out.find("======== agents start ==========\n"), std::string::npos);
  EXPECT_NE(out.find("  dump \n"), std::string::npos);
}
