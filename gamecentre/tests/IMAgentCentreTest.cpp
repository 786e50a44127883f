// The game centre's end of the agent link, in this process, with the test as
// the IM client's agent: what it sends, what it takes from the IM client
// and what it refuses from anyone else, and the IM watchdog.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <atomic>

#include "AppSettings.h"
#include "CentrePeer.h"
#include "IMAgent.h"
#include "MainApp.h"
#include "TestSupport.h"
#include "platform/Time.h"

namespace {

using namespace ldxtest;

CShareMsg Make(int type) {
  CShareMsg msg;
  msg.SetType(type);
  return msg;
}

// Joins two agents to one private centre: the game centre's singleton and a peer under the IM
// client's name. The peer is a member, so it is built before SetUp runs.
class IMAgentCentreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureApp();
    // The name has to be set before Init, so that the agent meets the peer in the private centre.
    CIMAgent::SetCentreNameForTesting(PrivateCentre());
    ASSERT_TRUE(Agent().Init(u"Ludorix.exe --self"));
    ASSERT_TRUE(Agent().HasAgent());
    // The agent is a singleton and outlives each test, so what an earlier test left in it is
    // cleared here.
    Agent().User() = IMUserInfo{};
    Agent().watching = false;
    Agent().overruns = 0;
    ASSERT_TRUE(peer().Joined());
  }
  void TearDown() override {
    Agent().Leave();
    CIMAgent::SetCentreNameForTesting("");
  }
  CIMAgent& Agent() { return CIMAgent::Instance(); }

  // Messages are handled in order: once the marker count shows, the ones
  // put before it were handled too.
  void PutAndSettle(const CShareMsg& msg, CentrePeer& from) {
    // The marker goes out through peer() even when msg comes from another agent, because a count
    // from anyone else is not taken and the wait would time out.
    ASSERT_TRUE(from.PutToGameCentre(msg));
    CShareMsg marker = Make(TM_I2T_UNREAD_COUNT);
    marker.WriteUint(++m_marker);
    ASSERT_TRUE(peer().PutToGameCentre(marker));
    ASSERT_TRUE(WaitFor([&] { return Agent().User().unreadCount == m_marker; }));
  }

  CentrePeer& peer() { return *m_peer; }

  TestRoot root;
  std::unique_ptr<CentrePeer> m_peer = std::make_unique<CentrePeer>("lq_im_name_", PrivateCentre());
  // The first marker is 1001, well away from the 99 that a test sends as a count to be refused.
  unsigned int m_marker = 1000;
};

TEST_F(IMAgentCentreTest, SendsReachTheImClientByteForByte) {
  Agent().User().uid = 77;
  // The lambdas capture nothing, so they convert to plain function pointers. Each expected message
  // is written out by hand, item by item, and so checks the order and the types of what the agent
  // writes.
  struct Row {
    const char* name;
    void (*send)(CIMAgent&);
    CShareMsg expected;
  };
  std::vector<Row> rows;
  {
    CShareMsg m = Make(TM_T2I_CHANGE_STATUS);
    m.WriteUint(77);
    m.WriteUint(0);
    m.WriteUint(5);
    rows.push_back({"status", [](CIMAgent& a) { a.ChangeStatus(5); }, m});
  }
  rows.push_back({"quit", [](CIMAgent& a) { EXPECT_TRUE(a.QuitIM()); }, Make(TM_T2I_QUIT)});
  {
    CShareMsg m = Make(TM_T2I_LOGOUT);
    m.WriteUint(1);
    rows.push_back({"logout", [](CIMAgent& a) { a.Logout(1); }, m});
  }
  {
    CShareMsg m = Make(TM_T2I_POP_CHAT);
    m.WriteUint(0);
    rows.push_back({"pop chat", [](CIMAgent& a) { a.PopChat(); }, m});
  }
  {
    // The length is given because of the zero inside: 3 + 1 + 5 = 9 bytes. Built from the literal
    // alone, the string would end after "cfg".
    const std::string bytes("cfg\0bytes", 9);
    CShareMsg m = Make(TM_T2I_MODIFY_SYSCFG);
    m.WriteChars(bytes.data(), static_cast<unsigned int>(bytes.size()));
    rows.push_back({"syscfg", [](CIMAgent& a) { a.ModifySysCfg(std::string("cfg\0bytes", 9)); }, m});
  }
  rows.push_back({"heartbeat", [](CIMAgent& a) { a.SendHeartbeat(); }, Make(TM_T2I_HEARTBEAT)});
  rows.push_back({"resend", [](CIMAgent& a) { a.ResendAll(); }, Make(TM_T2I_RESEND_ALL)});
  rows.push_back({"watchdog", [](CIMAgent& a) { a.StopWatchdog(); }, Make(TM_T2I_STOP_WATCHDOG)});
  for (const Row& row : rows) {
    // Emptied for each row, so that front() below is the message this row sent and not an earlier
    // one.
    peer().Clear();
    row.send(Agent());
    ASSERT_TRUE(peer().WaitForType(row.expected.GetType())) << row.name;
    EXPECT_EQ(peer().Of(row.expected.GetType()).front().wire, CentrePeer::Wire(row.expected)) << row.name;
  }
  EXPECT_EQ(Agent().User().status, 5u);  // the status is kept before it is sent
}

TEST_F(IMAgentCentreTest, WithoutTheImClientNothingIsSentAndQuitSaysSo) {
  // The test's IM agent leaves; a third agent is no IM client.
  m_peer = std::make_unique<CentrePeer>("lq_other_agent_", PrivateCentre());
  // The centre still has another member, but none under the IM client's name, so quitting has no
  // receiver and reports false.
  EXPECT_FALSE(Agent().QuitIM());
  Agent().ChangeStatus(3);
  EXPECT_EQ(Agent().User().status, 3u);
}

TEST_F(IMAgentCentreTest, LauncherWindowIsPublishedAndSettingsAreRead) {
  // The handle has its top bit set. Taken as an int it is -2147483647, and widening that to 64
  // bits gives 0xFFFFFFFF80000001, not 0x80000001.
  ASSERT_TRUE(Agent().SetLauncherWnd(reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x8000'0001u))));
  CShareValue value;
  ASSERT_TRUE(peer().Agent().GetValue("lq_tvlauncher_win_", value));
  EXPECT_EQ(value.Type(), SHARE_VALUE_INT64);
  EXPECT_EQ(value.GetInt64(), static_cast<std::int64_t>(static_cast<int>(0x8000'0001u)));  // sign-extended

  std::string bytes;
  // Nothing is stored under the settings name yet, which has to show as false and not as an empty
  // success.
  EXPECT_FALSE(Agent().GetSYSCfgValue(bytes));
  const std::string stored("\x01\x02settings", 10);
  ASSERT_TRUE(peer().Agent().SetValue("lq_im_sysconfig", CShareValue(stored.data(), 10u)));
  ASSERT_TRUE(Agent().GetSYSCfgValue(bytes));
  EXPECT_EQ(bytes, stored);
}

// Runs as one story on the same user record, so each block starts from what the previous one left.
// A login overwrites the record even when it is cut short, while counts and self info are stored
// only if the code is 0 and no item is missing.
TEST_F(IMAgentCentreTest, ReceivedRowsStoreOnlyCompleteSuccessfulPayloads) {
  IMUserInfo& user = Agent().User();
  {  // a login with every item
    CShareMsg m = Make(TM_I2T_LOGIN_COMPLETED);
    m.WriteUint(0);
    m.WriteUint(1);
    m.WriteInt(0);
    m.WriteUint(77);
    m.WriteWStr(u"neo@test.tarvello");
    m.WriteWStr(u"d47674ac2c7e54972b55dccb0338e717");
    PutAndSettle(m, peer());
    EXPECT_EQ(user.uid, 77u);
    EXPECT_EQ(user.account, u"neo@test.tarvello");
    EXPECT_EQ(user.passwordDigest, u"d47674ac2c7e54972b55dccb0338e717");
  }
  {  // a short login: reading stops at the first missing item
    CShareMsg m = Make(TM_I2T_LOGIN_COMPLETED);
    m.WriteUint(0);
    m.WriteUint(2);
    PutAndSettle(m, peer());
    // The 77 of the full login is gone: the items that did not arrive are reset, not kept.
    EXPECT_EQ(user.uid, 0u);
    EXPECT_EQ(user.account, u"");
  }
  struct CountRow {
    int code;
    bool withCount;
    unsigned int want;
  };
  user.onlineFriendCount = 1;
  // The first row turns 1 into 9. The second carries the count 4 with the failure code 5, and the
  // third has no count at all; both must leave the 9 alone.
  for (const CountRow& row : {CountRow{0, true, 9}, CountRow{5, true, 9}, CountRow{0, false, 9}}) {
    CShareMsg m = Make(TM_I2T_ONLINE_FRIEND_COUNT);
    m.WriteUint(77);
    m.WriteUint(0);
    m.WriteInt(row.code);
    if (row.withCount) m.WriteUint(row.code == 0 ? 9 : 4);
    PutAndSettle(m, peer());
    EXPECT_EQ(user.onlineFriendCount, row.want) << row.code << row.withCount;
  }
  struct SelfRow {
    int code;
    bool withHead;
    const char16_t* wantNick;
  };
  // The refused rows come first, while the nick is still empty, so a wrongly stored "Neo" would
  // show. In the second row just the head path is missing, and yet the nick before it is not taken
  // either.
  for (const SelfRow& row : {SelfRow{3, true, u""}, SelfRow{0, false, u""}, SelfRow{0, true, u"Neo"}}) {
    CShareMsg m = Make(TM_I2T_SELF_INFO);
    m.WriteUint(77);
    m.WriteUint(0);
    m.WriteInt(row.code);
    m.WriteWStr(u"Neo");
    m.WriteUint(2);
    if (row.withHead) m.WriteWStr(u"/heads/neo.png");
    PutAndSettle(m, peer());
    EXPECT_EQ(user.nick, row.wantNick) << row.code << row.withHead;
  }
  EXPECT_EQ(user.status, 2u);
  EXPECT_EQ(user.headPath, u"/heads/neo.png");
  {
    CShareMsg m = Make(TM_I2T_PLAYED_FRIEND_NUM);
    // Seven bytes: the \x05 and the six letters. The escape ends at "p", which is no hex digit.
    m.WriteChars("\x05played", 7);
    PutAndSettle(m, peer());
    EXPECT_EQ(user.playedFriendNum, std::string("\x05played", 7));
  }
  // Status is not 0 now: the account's domain decides.
  EXPECT_FALSE(Agent().IsInternalAccount());
  user.account = u"neo@test.tarvello";
  EXPECT_TRUE(Agent().IsInternalAccount());
  // With the status at 0 the same account no longer counts as internal, so both the domain and a
  // non-zero status are needed.
  user.status = 0;
  EXPECT_FALSE(Agent().IsInternalAccount());
}

// At file scope because the tick source is a plain function pointer and can carry no state.
// Atomic, so it may be read on another thread while a test moves it.
std::atomic<ULONGLONG> g_now{0};
ULONGLONG FakeTicks() { return g_now.load(); }

// Holds the fake tick source in place for its own lifetime. All instances share g_now, so a test
// should have one at a time.
class FakeClock {
 public:
  explicit FakeClock(ULONGLONG start) {
    // The start value goes in before the source is installed, so no reader gets the time of an
    // earlier test.
    g_now = start;
    platform::SetTickSourceForTesting(&FakeTicks);
  }
  ~FakeClock() { platform::SetTickSourceForTesting(nullptr); }
  void Advance(ULONGLONG ms) { g_now += ms; }
};

TEST_F(IMAgentCentreTest, AnotherAgentCannotSpeakForTheImClient) {
  CentrePeer intruder("lq_intruder_", PrivateCentre());
  ASSERT_TRUE(intruder.Joined());
  FakeClock clock(5000);
  // Neither value is what a heartbeat leaves behind, so the change to 5000 and 0 can be seen.
  Agent().lastHeard = 1;
  Agent().overruns = 1;
  CShareMsg m = Make(TM_I2T_UNREAD_COUNT);
  m.WriteUint(99);
  ASSERT_TRUE(intruder.PutToGameCentre(m));
  CShareMsg beat = Make(TM_I2T_HEARTBEAT);
  // Put after the intruder's count: once this heartbeat has taken effect, that count has been
  // dealt with too, and the check on unreadCount means something.
  ASSERT_TRUE(peer().PutToGameCentre(beat));
  ASSERT_TRUE(WaitFor([&] { return Agent().lastHeard == 5000; }));
  EXPECT_EQ(Agent().overruns, 0);  // the IM client's heartbeat counts
  EXPECT_NE(Agent().User().unreadCount, 99u);

  Agent().lastHeard = 1;
  ASSERT_TRUE(intruder.PutToGameCentre(beat));
  PutAndSettle(Make(TM_I2T_HEARTBEAT), intruder);  // settles through the IM client's marker
  // The marker restamped it; the intruder's own heartbeat came first and did not.
  EXPECT_EQ(Agent().lastHeard, 5000u);
}

// Adds a real child process as the IM client and a limit of 1000 ms, so that CheckIM can be driven
// by hand against a fake clock.
class WatchdogCentreTest : public IMAgentCentreTest {
 protected:
  void SetUp() override {
    IMAgentCentreTest::SetUp();
    AppSettings& s = AppSettings::Instance();
    s.ResetForTesting();
    s.loaded = true;
    s.imPath = u"im";
    s.processTickTimeout = 1000;
    root.InstallImStandIn("im");
    MainApp::Instance().mainFrame = nullptr;
  }
  void TearDown() override {
    // The pid must be above 0, since kill with 0 would signal the test's whole process group. The
    // waitpid that follows also collects a child that the watchdog has already ended.
    if (m_pid > 0 && ProcessAlive(m_pid)) kill(m_pid, SIGKILL);
    if (m_pid > 0) waitpid(m_pid, nullptr, 0);
    AppSettings::Instance().ResetForTesting();
    IMAgentCentreTest::TearDown();
  }
  // Starts the stand-in through the game centre's own start command.
  void StartIm() {
    ASSERT_TRUE(MainApp::Instance().StartIM(0, false, u""));
    // The process may not be found at once after StartIM returns, so it is looked for until the
    // pid is no longer 0.
    ASSERT_TRUE(WaitFor([&] {
      m_pid = static_cast<pid_t>(FindIm());
      return m_pid > 0;
    }));
  }
  unsigned int FindIm();
  // The cast keeps the low 32 bits, as GetTickCount does; the wrap test relies on it.
  void Heard(ULONGLONG at) { Agent().lastHeard = static_cast<DWORD>(at); }

  pid_t m_pid = 0;
};

}  // namespace

#include "utilon/CommonUtilsEx.h"

namespace {

unsigned int WatchdogCentreTest::FindIm() {
  return CommonUtils::GetProcessId(MainApp::Instance().ImProgramPath(), true);
}

// watching is still false from SetUp. Five minutes of silence against a limit of one second must
// not even count as an overrun.
TEST_F(WatchdogCentreTest, NeverSignedInIsNeverTerminated) {
  StartIm();
  FakeClock clock(10000);
  Heard(10000);
  for (int i = 0; i < 5; ++i) {
    clock.Advance(60000);
    MainApp::Instance().CheckIM();
  }
  EXPECT_TRUE(ProcessAlive(m_pid));
  EXPECT_EQ(Agent().overruns, 0);
}

// The first check at 11000 finds a silence of exactly 1000, which is allowed. At 11001 it is 1001:
// overrun one, and the stamp moves to 11001. At 12002 it is 1001 again, and the second overrun
// ends the process.
TEST_F(WatchdogCentreTest, TwoOverrunsInARowTerminateTheSilentClient) {
  StartIm();
  FakeClock clock(10000);
  Agent().watching = true;
  Agent().User().status = 1;
  Heard(10000);
  clock.Advance(1000);  // not more than the limit
  MainApp::Instance().CheckIM();
  EXPECT_EQ(Agent().overruns, 0);
  clock.Advance(1);
  MainApp::Instance().CheckIM();
  EXPECT_EQ(Agent().overruns, 1);
  EXPECT_EQ(Agent().lastHeard, 11001u);  // the first overrun restamps
  EXPECT_TRUE(ProcessAlive(m_pid));
  clock.Advance(1001);
  MainApp::Instance().CheckIM();
  EXPECT_TRUE(WaitFor([&] { return !ProcessAlive(m_pid); }));
  EXPECT_FALSE(Agent().watching);
  EXPECT_EQ(Agent().User().status, 0u);
}

TEST_F(WatchdogCentreTest, AHeartbeatBetweenOverrunsResetsTheCount) {
  StartIm();
  FakeClock clock(10000);
  Agent().watching = true;
  Heard(10000);
  clock.Advance(1500);
  MainApp::Instance().CheckIM();
  ASSERT_EQ(Agent().overruns, 1);
  ASSERT_TRUE(peer().PutToGameCentre(Make(TM_I2T_HEARTBEAT)));
  // Waited for, because the next CheckIM could otherwise still find the count at 1 and terminate
  // the client.
  ASSERT_TRUE(WaitFor([&] { return Agent().overruns == 0; }));
  clock.Advance(1500);
  MainApp::Instance().CheckIM();
  // The heartbeat restamped at 11500, so 13000 is 1500 over again. That makes a first overrun, not
  // a second.
  EXPECT_EQ(Agent().overruns, 1);
  EXPECT_TRUE(ProcessAlive(m_pid));
  EXPECT_TRUE(Agent().watching);
}

TEST_F(WatchdogCentreTest, TheTickCounterWrapsWithoutAFalseAlarm) {
  StartIm();
  FakeClock clock(0xFFFFFF00ull);
  Agent().watching = true;
  Heard(0xFFFFFF00ull);
  // The sum is 0x100000100, of which 32 bits keep 0x100. Unsigned subtraction gives 0x100 -
  // 0xFFFFFF00 = 0x200, or 512 ms, which is below the limit.
  clock.Advance(0x200);  // GetTickCount is past 2^32 and small again
  MainApp::Instance().CheckIM();
  EXPECT_EQ(Agent().overruns, 0);
}

TEST_F(WatchdogCentreTest, AGoneClientShowsTheUserOffline) {
  Agent().watching = true;
  Agent().User().status = 1;
  // A single check is enough here: a missing process is not given the second chance that a silent
  // one gets.
  MainApp::Instance().CheckIM();  // no stand-in runs
  EXPECT_FALSE(Agent().watching);
  EXPECT_EQ(Agent().User().status, 0u);
}

TEST_F(WatchdogCentreTest, StartImPassesItsWordsToTheClient) {
  // In the logged line a tab ends each argument. The third row shows that a command with spaces
  // and quotes arrives as one argument, its quotes kept.
  struct Row {
    int gameId;
    bool show;
    std::u16string cmd;
    std::string line;
  };
  const Row rows[] = {
      {5, true, u"-d", "--gameid\t5\t-c\t-d\t"},
      {0, false, u"", "--hide\t"},
      {0, true, u"open \"a b\" now", "-c\topen \"a b\" now\t"},
  };
  const fs::path log = root.Bin() / "im" / "im_started.log";
  size_t seen = 0;
  for (const Row& row : rows) {
    ASSERT_TRUE(MainApp::Instance().StartIM(row.gameId, row.show, row.cmd));
    // Waiting for the log to grow past seen makes sure that back() is this start's line and not
    // the one before.
    ASSERT_TRUE(WaitFor([&] { return ReadLines(log).size() > seen; }));
    EXPECT_EQ(ReadLines(log).back(), row.line);
    seen = ReadLines(log).size();
  }
  // Each start left a stand-in running: end them.
  for (unsigned int pid; (pid = FindIm()) != 0;) {
    kill(static_cast<pid_t>(pid), SIGKILL);
    // Collected before the next search, so that the killed child does not linger as a zombie.
    waitpid(static_cast<pid_t>(pid), nullptr, 0);
  }
  AppSettings::Instance().imPath = u"missing";
  EXPECT_FALSE(MainApp::Instance().StartIM(0, true, u""));
}

}  // namespace
