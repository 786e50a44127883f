// The client's end of the agent link, in this process, against a peer
// program joining a centre of this test as the game centre, the skin plug-in
// or a program outside the suite: what each message does, who may send it,
// what the client sends byte for byte, and the shared values.

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "helpers/HexText.h"
#include "App/IMAgent.h"
#include "App/MainApp.h"
#include "ListTestEnv.h"
#include "dialogs/CommonDlgMgr.h"
#include "dialogs/NotificationAlert.h"
#include "dialogs/SelfInfoDlg.h"
#include "messra/IMMain.h"
#include "platform/Message.h"
#include "platform/Text.h"
#include "platform/Time.h"
#include "platform/Window.h"
#include "runtime/BaseLogger.h"
#include "runtime/CodeConversion.h"
#include "runtime/FileLogger.h"
#include "uikit/WinUser.h"
#include "setvara/AppConfig.h"
#include "setvara/ConfigDB.h"
#include "setvara/TVPathMgr.h"
#include "UI/HotKeyWnd.h"
#include "UI/MainDlg.h"
#include "UI/SystemTray.h"
#include "dialogs/AlterSurfaceDlg.h"
#include "fundra/VKMap.h"
#include "messra/IMSysCfgMgr.h"
#include "uikit/WinUser.h"

// Runs the client's agent against real peer processes that join a message centre named after this
// process, and checks the link from both ends. A Peer object steers its program with text lines
// over two pipes and collects the messages the program reports. The agent answers only while this
// process serves its queues, so the waiting loops pump. Messages to one agent keep their order, so
// a later marker message proves that the earlier ones were handled, or that none was sent. The
// fixtures join the centre and reset the shared singletons around each test; the window fixture
// adds the real main window.
extern char** environ;

namespace {

using linktest::Hex;
using linktest::Unhex;

constexpr char16_t kAccount[] = u"abcdefgh@tarvello.com";
constexpr char16_t kDigest[] = u"0123456789abcdef0123456789abcdef";

// The byte form of a message: BinRequire gives the size, which must be allocated before BinWrite
// fills it.
std::string Wire(const CShareMsg& msg) {
  std::string wire(msg.BinRequire(), '\0');
  msg.BinWrite(wire.data(), static_cast<unsigned int>(wire.size()));
  return wire;
}

// The numbers are written in the order given. Texts have to be appended by the caller afterwards,
// since the order of the writes is the order on the wire.
CShareMsg Make(int type, std::initializer_list<int> ints = {}) {
  CShareMsg msg;
  msg.SetType(type);
  for (int v : ints) msg.WriteInt(v);
  return msg;
}

// The own profile as the game centre reads it.
CShareMsg SelfInfo(int uid, const std::u16string& nick, int status, const std::u16string& head) {
  // The uid is followed by two zeros, then come nick name, status and picture path; the receiver
  // has no field names, so this order is the format.
  CShareMsg msg = Make(TM_I2T_SELF_INFO, {uid, 0, 0});
  msg.WriteWStr(nick);
  msg.WriteInt(status);
  msg.WriteWStr(head);
  return msg;
}

int TypeOf(const std::string& wire) {
  CShareMsg msg;
  msg.BinRead(wire.data(), static_cast<unsigned int>(wire.size()));
  return msg.GetType();
}

// Serves both queues, the Qt events and the platform's window messages; serving just one would
// leave part of the client standing still.
void Pump() {
  QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  platform::DispatchPendingMessages();
}

// The condition is tested before the clock, so one that already holds returns at once, and one
// that comes true in the last pump still counts.
bool WaitFor(const std::function<bool()>& cond, int timeoutMs = 20000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!cond()) {
    if (std::chrono::steady_clock::now() > end) return false;
    Pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// The process id keeps test processes that run at the same time out of each other's centre. The
// peer program gets the same name as its first argument.
std::string TestCentre() { return "lq_link_test_" + std::to_string(getpid()); }

// The peer program, driven over its stdin and stdout. While it waits for a
// line this process serves its own messages, so the client's agent can answer.
class Peer {
 public:
  // Starts the program that lies next to the test executable and waits until it reports that it
  // joined. A failure on the way leaves m_joined false and throws nothing, so a test has to assert
  // Joined() before it relies on the peer.
  explicit Peer(const char* agentName) : m_name(agentName) {
    const std::string program =
        (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "client_agent_peer").string();
    // Index 0 is the reading end and 1 the writing end: this process writes in[1] and the peer
    // reads in[0]; the peer writes out[1] and this process reads out[0].
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    // The peer must not keep the writing end of its own input. With a copy still open there,
    // closing m_in in the destructor would not bring the end of input that makes the peer leave.
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string centre = TestCentre(), name = agentName;
    char* argv[] = {const_cast<char*>(program.c_str()), centre.data(), name.data(), nullptr};
    if (posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv, environ) != 0) m_pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    // These two ends belong to the peer now. Keeping out[1] open here would also hide the end of
    // the peer's output.
    close(in[0]);
    close(out[1]);
    m_in = in[1];
    m_out = out[0];
    // The wait pumps, as does every later Reply, so the client can go on working while the peer
    // joins.
    m_joined = Reply("init") == "init 0";
  }
  // Closing the peer's input asks it to leave, and the loop pumps while it does so. After ten
  // seconds it is killed, and the blocking waitpid then collects it so that no dead process stays
  // behind. The output pipe is closed last, so the peer can still write while it ends.
  ~Peer() {
    if (m_in >= 0) close(m_in);  // the peer leaves at the end of its input
    if (m_pid > 0) {
      int status = 0;
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (waitpid(m_pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > end) {
          kill(m_pid, SIGKILL);
          waitpid(m_pid, &status, 0);
          break;
        }
        Pump();
      }
    }
    if (m_out >= 0) close(m_out);
  }
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  bool Joined() const { return m_joined; }

  // The message travels to the peer as hexadecimal text, since a command is one line and the bytes
  // may contain a line break. True means that the peer's put succeeded, not that the target has
  // handled the message; PutAndSettle waits for that.
  bool Put(const char* target, const CShareMsg& msg) {
    return Command("put " + std::string(target) + " " + Hex(Wire(msg))) == "put 1";
  }
  bool PutToClient(const CShareMsg& msg) { return Put(parlix::kOwnAgentName, msg); }
  // Sends a window message from the peer's process and waits for the answer.
  std::string SendWindowMessage(HWND target, UINT message, WPARAM wParam, LPARAM lParam) {
    // The handle and both parameters go as decimal numbers. An empty result means that no answer
    // came within the time limit, so tests compare with "" to know that the message was delivered.
    return Command("send " + std::to_string(reinterpret_cast<std::uintptr_t>(target)) + " " + std::to_string(message) +
                   " " + std::to_string(wParam) + " " + std::to_string(lParam));
  }
  bool Set64(const char* name, std::uint64_t value) {
    return Command("set64 " + std::string(name) + " " + std::to_string(value)) == "set 1";
  }
  // "<kind> <number or hex>", or "-1" when absent.
  std::string Get(const char* name) {
    // "value " is six characters long, so "value 2 17" gives "2 17" and "value -1" gives "-1". A
    // timed-out command has an empty line, which is returned as it is.
    const std::string line = Command("get " + std::string(name));
    return line.size() > 6 ? line.substr(6) : line;
  }

  // The wire forms received so far, in order; waits until there are `count`.
  const std::vector<std::string>& Received(std::size_t count = 0) {
    // With a count of 0 the loop does not run and the result is what earlier calls have read. The
    // reference is to the live list: a later read extends it and Clear or WiresUpToMarker empties
    // it.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (m_received.size() < count && std::chrono::steady_clock::now() < end) ReadSome(5);
    return m_received;
  }
  // Types received so far, up to a message of the client that marks the end
  // (messages to one agent arrive in the order they were put): a heartbeat
  // for the game centre, a bubble answer for anyone else.
  std::vector<int> TypesUpToMarker() {
    // Collects the wires first and keeps their types only, for tests where the order of the
    // messages matters and their content does not.
    std::vector<int> types;
    for (const std::string& wire : WiresUpToMarker()) types.push_back(TypeOf(wire));
    return types;
  }
  std::vector<std::string> WiresUpToMarker() {
    // The marker has to be a message that this peer may receive and that the test does not expect
    // as a result. The bubble answer uses -1 for both numbers, which no case in these tests
    // expects.
    const bool centre = m_name == parlix::kGameCentreAgentName;
    const std::string marker = centre ? Wire(Make(TM_I2T_HEARTBEAT)) : Wire(Make(TM_I2P_BUBBLE_RESULT, {-1, -1}));
    if (centre)
      CIMAgent::Instance().SendHeartbeat();
    else
      CIMAgent::Instance().AnswerBubble(-1, -1);
    // The marker was sent after everything under test, so once it is the newest wire nothing
    // earlier can still be on its way.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while ((m_received.empty() || m_received.back() != marker) && std::chrono::steady_clock::now() < end) ReadSome(5);
    // The last wire, the marker, is left out; the check for an empty list keeps the range valid
    // when nothing arrived. Clearing afterwards makes the next call report only what came since
    // this one.
    std::vector<std::string> wires(m_received.begin(), m_received.end() - (m_received.empty() ? 0 : 1));
    m_received.clear();
    return wires;
  }
  void Clear() { m_received.clear(); }

 private:
  // Sends one line and waits for its one answer. The answer's first word differs from the command
  // for three verbs: set64 is answered by "set", get by "value" and send by "sent"; put is
  // answered by "put".
  std::string Command(const std::string& line) {
    const std::string text = line + "\n";
    if (write(m_in, text.data(), text.size()) != static_cast<ssize_t>(text.size())) return "";
    const std::string verb = line.substr(0, line.find(' '));
    return Reply(verb == "set64" ? "set" : verb == "get" ? "value" : verb == "send" ? "sent" : "put");
  }
  // The next line starting with `word`; "msg" lines met on the way are kept.
  std::string Reply(const std::string& word) {
    // Lines kept from earlier reads are searched before new ones are read, and lines that do not
    // match stay in m_lines for a later call. A message that arrives before the answer is
    // therefore not lost. After 20 seconds the result is empty.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < end) {
      for (auto it = m_lines.begin(); it != m_lines.end(); ++it) {
        if (it->rfind(word, 0) == 0) {
          // Copied before the erase, which makes the iterator invalid.
          std::string line = *it;
          m_lines.erase(it);
          return line;
        }
      }
      ReadSome(5);
    }
    return "";
  }
  // Pumps first, because the peer may be waiting for this very process, and then waits for output
  // no longer than the given time. Callers repeat it in short steps so that the queues keep being
  // served.
  void ReadSome(int timeoutMs) {
    Pump();
    pollfd p{m_out, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) == 1) {
      char buffer[8192];
      const ssize_t n = read(m_out, buffer, sizeof buffer);
      if (n > 0) m_buffer.append(buffer, static_cast<std::size_t>(n));
    }
    // A read can end in the middle of a line. Only complete lines are taken out, and the rest
    // waits in m_buffer for the next read: "put 1\nmsg 0" yields "put 1" and keeps "msg 0".
    for (std::size_t nl; (nl = m_buffer.find('\n')) != std::string::npos;) {
      const std::string line = m_buffer.substr(0, nl);
      m_buffer.erase(0, nl + 1);
      if (line.rfind("msg ", 0) == 0)
        m_received.push_back(Unhex(line.substr(4)));
      else
        m_lines.push_back(line);
    }
  }

  std::string m_name;
  pid_t m_pid = -1;
  int m_in = -1;
  int m_out = -1;
  bool m_joined = false;
  std::string m_buffer;
  std::vector<std::string> m_lines;
  std::vector<std::string> m_received;
};

// One request the library was asked to send, as the hook of the fixture recorded it.
struct Request {
  std::string name;
  ProtoValue value;
};

// Joins the agent to the test centre for each test, signed out and with empty settings, and
// records the library's requests in m_requests. The suite logs in once beforehand, so that an
// account and a digest are there for the messages that carry them. No main window is set here;
// tests that need one set it themselves, and TearDown takes it out again.
class AgentLinkTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The account and digest the login messages carry: a login to a closed
    // port keeps them and fails on its own.
    IMMain::Instance().LoginMd5(u"xmpp://127.0.0.1:9/tarvello.test", 1, kAccount, kDigest, 0, u"");
    ASSERT_EQ(IMMain::Instance().GetAccount(), kAccount);
    // Its failure is reported before any window listens to the library.
    struct LoginResult : IMEventListener {
      void OnIMEvent(unsigned long event, unsigned int, long, const ProtoValue&) override {
        // Other events may follow the result, so the flag is only ever raised.
        got |= event == IMEVT_LOGIN_RESULT;
      }
      bool got = false;
    } result;
    IMMain::Instance().AddListener(&result);
    EXPECT_TRUE(clienttest::Pump([&] { return result.got; }, 10000));
    // The listener lives on this function's stack and has to be taken out before the function
    // returns.
    IMMain::Instance().RemoveListener(&result);
  }

  void SetUp() override {
    // The name must be in place before Init joins, or the agent would go to a centre where no peer
    // of the test is.
    CIMAgent::SetCentreNameForTesting(TestCentre());
    ASSERT_TRUE(Agent().Init());
    ASSERT_TRUE(Agent().HasAgent());
    clienttest::ResetData(0);
    CIMSysCfgMgr::Instance().Clear();
    // Starts out armed, so that a stopped watchdog shows as a change and a refused stop request as
    // none.
    MainApp::Instance().watchdogArmed = true;
    IMMain::SetRequestHookForTesting([this](const std::string& name, const ProtoValue& request) {
      m_requests.push_back({name, request});
    });
  }
  void TearDown() override {
    // The hook holds a pointer to this fixture and is removed first, before anything below could
    // still make a request.
    IMMain::SetRequestHookForTesting(nullptr);
    MainApp::Instance().mainDlg = nullptr;
    Agent().Leave();
    CIMAgent::SetCentreNameForTesting("");
  }

  static CIMAgent& Agent() { return CIMAgent::Instance(); }

  // Messages are handled in order: once the font-size mark of a later
  // message shows, the one put before it was handled too.
  void PutAndSettle(Peer& from, const CShareMsg& msg) {
    // Each call uses a new number, starting with 1001, so a value left by an earlier call cannot
    // end the wait. The mark is accepted from an outside program too, so this works with any of
    // the peers. Setting 274, the font size, is used up by it: a test that settles cannot leave
    // that setting unset.
    ASSERT_TRUE(from.PutToClient(msg));
    ASSERT_TRUE(from.PutToClient(Make(TM_P2I_SET_FONT_SIZE, {++m_mark})));
    ASSERT_TRUE(WaitFor([&] { return CIMSysCfgMgr::Instance().GetIntValue(274) == m_mark; }));
  }

  // Copies the recorded requests of one name in the order they were made; other requests of the
  // library do not disturb the count.
  std::vector<Request> RequestsNamed(const std::string& name) const {
    std::vector<Request> out;
    for (const Request& r : m_requests)
      if (r.name == name) out.push_back(r);
    return out;
  }

  std::vector<Request> m_requests;
  int m_mark = 1000;
};

// Builds an object value from key and member pairs, the form that settings, events and requests
// are passed in.
ProtoValue Object(std::initializer_list<std::pair<const char16_t*, ProtoValue>> members) {
  ProtoValue value(ProtoValue::ObjectType);
  for (const auto& [key, member] : members) value[key] = member;
  return value;
}

// The byte form in which an object travels inside a message or a shared value.
std::string Serialized(const ProtoValue& value) {
  std::string bytes;
  EXPECT_TRUE(ProtoValue::Serialize(bytes, value));
  return bytes;
}

// Each row pairs a call on the agent with the message it must produce. All calls are made first
// and the results are compared by position, so the rows stand in sending order and each call must
// send exactly one message; an extra one would shift all that follow.
TEST_F(AgentLinkTest, SendsReachTheGameCentreByteForByte) {
  Peer centre(parlix::kGameCentreAgentName);
  ASSERT_TRUE(centre.Joined());
  // Signed out, the profile carries the picture path of icon 0 without a picture file; it is taken
  // here, before any send.
  const std::u16string headBeforeLogin = CTVPathMgr::Instance().GetUserHeadPath(0, u"", 60);

  struct Row {
    const char* name;
    std::function<void()> send;
    CShareMsg expected;
  };
  std::vector<Row> rows;
  {
    // The arguments 2 and 7 arrive as the second and third number; the account and digest are
    // those of the login made in SetUpTestSuite.
    CShareMsg m = Make(TM_I2T_LOGIN_COMPLETED, {0, 2, 7, 0});
    m.WriteWStr(kAccount);
    m.WriteWStr(kDigest);
    rows.push_back({"login state", [] { EXPECT_TRUE(Agent().SendLoginCompleted(2, 7, 0, false)); }, m});
  }
  {
    // Before sign-in the account stands in for the nick name, masked.
    const CShareMsg m = SelfInfo(0, u"abc***@tarvello.com", 0, headBeforeLogin);
    // Of "abcdefgh" the first three letters stay and three stars follow, whatever the number of
    // letters hidden, here five.
    rows.push_back({"self info signed out", [] { EXPECT_TRUE(Agent().SendSelfInfo()); }, m});
  }
  rows.push_back({"unread", [] { EXPECT_TRUE(Agent().SendUnreadCount(4)); }, Make(TM_I2T_UNREAD_COUNT, {4})});
  rows.push_back({"settings changed", [] { Agent().SendSysConfigChanged(true); }, Make(TM_I2T_SYSCFG_CHANGED, {1})});
  rows.push_back({"settings kept", [] { Agent().SendSysConfigChanged(false); }, Make(TM_I2T_SYSCFG_CHANGED, {0})});
  {
    CShareMsg m = Make(TM_I2T_GAME_LOGIN_RESULT, {1, 12});
    m.WriteWStr(u"game-secret");
    m.WriteWStr(u"sign");
    m.WriteWStr(kAccount);
    rows.push_back({"game login",
                    [] {
                      // The record supplies result, game id, password and sign. The account at the
                      // end is not in the record: the agent adds it from the login.
                      EXPECT_TRUE(Agent().SendGameLoginResult(Object({{u"ui8Result", 1u},
                                                                      {u"ui16GameId", 12u},
                                                                      {u"strPassword", u"game-secret"},
                                                                      {u"strLoginSign", u"sign"}})));
                    },
                    m});
  }
  {
    // Missing members go as 0 and empty texts.
    CShareMsg m = Make(TM_I2T_GAME_LOGIN_RESULT, {0, 0});
    m.WriteWStr(u"");
    m.WriteWStr(u"");
    m.WriteWStr(kAccount);
    rows.push_back({"game login, empty record",
                    [] { EXPECT_TRUE(Agent().SendGameLoginResult(ProtoValue(ProtoValue::ObjectType))); }, m});
  }
  rows.push_back({"show launcher", [] { EXPECT_TRUE(Agent().ShowTVLauncher(9)); }, Make(TM_I2T_SHOW_LAUNCHER, {9})});
  rows.push_back({"toggle", [] { Agent().ToggleLauncher(); }, Make(TM_I2T_TOGGLE_LAUNCHER)});
  rows.push_back({"logout", [] { Agent().SendLogout(); }, Make(TM_I2T_LOGOUT)});
  rows.push_back({"config", [] { EXPECT_TRUE(Agent().OpenLauncherConfig()); }, Make(TM_I2T_OPEN_CONFIG)});
  rows.push_back({"hot keys", [] { EXPECT_TRUE(Agent().OpenLauncherHotKeyConfig()); }, Make(TM_I2T_OPEN_HOTKEY_CONFIG)});
  rows.push_back({"quit", [] { Agent().SendQuit(); }, Make(TM_I2T_QUIT)});
  rows.push_back({"heartbeat", [] { Agent().SendHeartbeat(); }, Make(TM_I2T_HEARTBEAT)});

  for (const Row& row : rows) row.send();
  const std::vector<std::string>& got = centre.Received(rows.size());
  ASSERT_EQ(got.size(), rows.size());
  // Compared as hexadecimal text, so a failure prints readable bytes next to the name of the row.
  for (std::size_t i = 0; i < rows.size(); ++i)
    EXPECT_EQ(Hex(got[i]), Hex(Wire(rows[i].expected))) << rows[i].name;
}

// The message contents are computed from the data manager. Friends 11 and 13 played game 12 and
// friend 11 alone played game 30, so the counts are 2 and 1; that 13 is offline does not matter
// for games, while the online count takes only 11 and 12. Counting the stranger 99 would turn both
// the online count and that of game 12 into 3.
TEST_F(AgentLinkTest, CountsAndProfileComeFromTheLibrarysData) {
  Peer centre(parlix::kGameCentreAgentName);
  ASSERT_TRUE(centre.Joined());
  clienttest::ResetData(500);
  CIMDataMgr& data = CIMDataMgr::Instance();
  user_info& self = data.UpsertUser(500);
  self.ui32Uid = 500;
  self.strNick = u"Nick";
  self.ui8State = 3;
  self.ui16IconId = 4;
  self.strIconFile = u"http://heads.example/500.png";
  // Online, away, offline, hidden: two count as online.
  const std::pair<std::uint32_t, std::uint8_t> friends[] = {{11, 1}, {12, 2}, {13, 0}, {14, 5}};
  for (auto [uid, state] : friends) clienttest::SeedFriend({uid, u"f", state});
  ProtoValue games(ProtoValue::ArrayType);
  games.append(12u);
  games.append(30u);
  data.GetUserInfo(11)->objExtra = Object({{u"arrPlayedGames", games}});
  ProtoValue one(ProtoValue::ArrayType);
  one.append(12u);
  data.GetUserInfo(13)->objExtra = Object({{u"arrPlayedGames", one}});
  // Not a friend: neither counted nor its games.
  user_info& stranger = data.UpsertUser(99);
  stranger.ui8State = 1;
  stranger.objExtra = Object({{u"arrPlayedGames", one}});

  EXPECT_TRUE(Agent().SendSelfInfo());
  EXPECT_TRUE(Agent().SendOnlineFriendCount());
  EXPECT_TRUE(Agent().SetGamePlayedFriendNum());
  const std::vector<std::string>& got = centre.Received(3);
  ASSERT_EQ(got.size(), 3u);

  const CShareMsg info =
      SelfInfo(500, u"Nick", 3, CTVPathMgr::Instance().GetUserHeadPath(4, u"http://heads.example/500.png", 60));
  EXPECT_EQ(Hex(got[0]), Hex(Wire(info)));
  EXPECT_EQ(Hex(got[1]), Hex(Wire(Make(TM_I2T_ONLINE_FRIEND_COUNT, {500, 0, 0, 2}))));

  // This message holds a serialized object, so it is read back and its members are compared; no
  // bytes may be left after the object.
  CShareMsg played;
  ASSERT_TRUE(played.BinRead(got[2].data(), static_cast<unsigned int>(got[2].size())));
  EXPECT_EQ(played.GetType(), TM_I2T_PLAYED_FRIEND_NUM);
  std::string bytes;
  ASSERT_TRUE(played.ReadStrAssign(bytes));
  EXPECT_EQ(played.RemainLength(), 0u);
  ProtoValue counts;
  ASSERT_TRUE(ProtoValue::Deserialize(counts, bytes));
  EXPECT_EQ(counts.size(), 2u);
  EXPECT_EQ(static_cast<int>(counts[u"12"]), 2);
  EXPECT_EQ(static_cast<int>(counts[u"30"]), 1);
}

TEST_F(AgentLinkTest, NothingIsSentWithoutTheGameCentre) {
  // Only the skin plug-in is there: every send to the game centre fails,
  // and a login is not taken as reported.
  Peer plugin(parlix::kSkinPluginAgentName);
  ASSERT_TRUE(plugin.Joined());
  EXPECT_FALSE(Agent().SendLoginCompleted(0, 0, 5, false));
  EXPECT_FALSE(Agent().IsReported());
  EXPECT_FALSE(Agent().OpenLauncherConfig());
  EXPECT_FALSE(Agent().OpenLauncherHotKeyConfig());
  EXPECT_FALSE(Agent().SendUnreadCount(1));
  // Unlike the sends above, showing the client's own side succeeds without a game centre.
  EXPECT_TRUE(Agent().ShowIM());
  EXPECT_TRUE(plugin.Received().empty());

  // Once the agent has left the centre, shared values cannot be written either, and the lookup of
  // the game centre's window finds nothing.
  Agent().Leave();
  EXPECT_FALSE(Agent().SetLevel(3));
  EXPECT_FALSE(Agent().SetSysConfig(ProtoValue(ProtoValue::ObjectType)));
  EXPECT_EQ(Agent().GetLauncherWnd(), nullptr);
}

// Walks through the three states in order: signed out, signed in, and watchdog stopped. The resend
// request arms the watchdog in any case, but data follows only when somebody is signed in.
TEST_F(AgentLinkTest, ResendAllFollowsTheGameCentresStart) {
  Peer centre(parlix::kGameCentreAgentName);
  ASSERT_TRUE(centre.Joined());

  // Signed out: the watchdog is armed again, nothing is sent.
  MainApp::Instance().watchdogArmed = false;
  PutAndSettle(centre, Make(TM_T2I_RESEND_ALL));
  EXPECT_TRUE(MainApp::Instance().watchdogArmed);
  EXPECT_FALSE(Agent().ReSendAllData());
  EXPECT_TRUE(centre.TypesUpToMarker().empty());

  clienttest::ResetData(500);
  PutAndSettle(centre, Make(TM_T2I_RESEND_ALL));
  // The order is part of the check: the login state comes first, before the data that belongs to
  // the signed-in user.
  const std::vector<int> expected = {TM_I2T_LOGIN_COMPLETED, TM_I2T_SELF_INFO,      TM_I2T_ONLINE_FRIEND_COUNT,
                                     TM_I2T_UNREAD_COUNT,    TM_I2T_SYSCFG_CHANGED, TM_I2T_PLAYED_FRIEND_NUM};
  EXPECT_EQ(centre.TypesUpToMarker(), expected);
  // The resend also counts as reporting the login, which signed out it did not.
  EXPECT_TRUE(Agent().IsReported());

  PutAndSettle(centre, Make(TM_T2I_STOP_WATCHDOG));
  EXPECT_FALSE(MainApp::Instance().watchdogArmed);
}

TEST_F(AgentLinkTest, GameCentreRequestsChangeSettingsAndLogOut) {
  Peer centre(parlix::kGameCentreAgentName);
  ASSERT_TRUE(centre.Joined());
  MainDlg dlg;  // never created: the requests need only the object
  MainApp::Instance().mainDlg = &dlg;

  // The settings travel as one serialized object whose keys are the setting numbers written as
  // text.
  CShareMsg settings = Make(TM_T2I_MODIFY_SYSCFG);
  settings.WriteStr(Serialized(Object({{u"261", 1u}, {u"518", 0u}, {u"769", 0x441u}})));
  PutAndSettle(centre, settings);
  EXPECT_EQ(CIMSysCfgMgr::Instance().GetIntValue(261), 1);
  // The fallback of 7 tells a stored 0 from a setting that was not written: without the value the
  // result would be 7.
  EXPECT_EQ(CIMSysCfgMgr::Instance().GetIntValue(518, 7), 0);
  EXPECT_EQ(CIMSysCfgMgr::Instance().GetIntValue(769), 0x441);

  // Bytes that do not read back, or no bytes at all, change nothing.
  CShareMsg garbage = Make(TM_T2I_MODIFY_SYSCFG);
  garbage.WriteStr("\x07not a value");
  PutAndSettle(centre, garbage);
  // A number where the serialized bytes should be; setting 261 keeps the 1 from the first message.
  PutAndSettle(centre, Make(TM_T2I_MODIFY_SYSCFG, {261}));
  EXPECT_EQ(CIMSysCfgMgr::Instance().GetIntValue(261), 1);

  // Only 0 and 1 log out, with the reasons 3 and 4. Another number, a negative one or a missing
  // one makes no request, so a malformed message cannot sign the user out.
  const struct {
    CShareMsg msg;
    int reason;  // 0: no logout
  } logouts[] = {
      {Make(TM_T2I_LOGOUT, {0}), 3},
      {Make(TM_T2I_LOGOUT, {1}), 4},
      {Make(TM_T2I_LOGOUT, {2}), 0},
      {Make(TM_T2I_LOGOUT, {-1}), 0},
      {Make(TM_T2I_LOGOUT), 0},
  };
  for (const auto& row : logouts) {
    // Cleared for each row, so the count below belongs to this message alone.
    m_requests.clear();
    PutAndSettle(centre, row.msg);
    const std::vector<Request> made = RequestsNamed("Logout");
    if (row.reason == 0) {
      EXPECT_TRUE(made.empty()) << Hex(Wire(row.msg));
    } else {
      ASSERT_EQ(made.size(), 1u) << Hex(Wire(row.msg));
      EXPECT_EQ(static_cast<int>(made[0].value[u"ui32Reason"]), row.reason);
    }
  }
}

TEST_F(AgentLinkTest, PopChatOpensTheOldestAlertForTheGameCentreOnly) {
  Peer centre(parlix::kGameCentreAgentName);
  Peer outside("lq_outside_tool_");
  ASSERT_TRUE(centre.Joined() && outside.Joined());
  // The alert queue is shared by the whole process, so it is emptied before and after the test.
  CNotificationAlert& alerts = CNotificationAlert::Instance();
  alerts.Clear();
  ASSERT_TRUE(alerts.AddMsgAlert(6, 42, Object({{u"strMsg", u"系统维护"}})));

  // The same message is sent twice. From the outside program it leaves the count at 1; from the
  // game centre it takes the alert out.
  PutAndSettle(outside, Make(TM_T2I_POP_CHAT, {0}));
  EXPECT_EQ(alerts.Count(), 1);
  // A system message leaves the queue for its message box.
  PutAndSettle(centre, Make(TM_T2I_POP_CHAT, {0}));
  EXPECT_EQ(alerts.Count(), 0);
  // The box is this process's one skinned window.
  int boxes = 0;
  // The list may hold windows of other processes, so a window counts only with this process's id
  // and the expected class name.
  for (HWND window : platform::ListedWindows()) {
    char16_t name[32] = {};
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    if (pid != GetCurrentProcessId() || GetClassNameW(window, name, 32) <= 0 || std::u16string(name) != u"zevorovere")
      continue;
    ++boxes;
    // Posted, so the box closes when the Pump below serves the queue, after the search is
    // finished.
    PostMessageW(window, WM_CLOSE, 0, 0);
  }
  EXPECT_EQ(boxes, 1);
  Pump();
  alerts.Clear();
}

// These requests are open to programs outside the suite. The game login with an id makes one
// request, the one without an id none.
TEST_F(AgentLinkTest, OutsideProgramsMayAskForAGameLoginAndFontSettings) {
  Peer outside("lq_outside_tool_");
  ASSERT_TRUE(outside.Joined());
  PutAndSettle(outside, Make(TM_X2I_GAME_LOGIN, {12}));
  PutAndSettle(outside, Make(TM_X2I_GAME_LOGIN));  // no game id: nothing
  PutAndSettle(outside, Make(TM_P2I_SET_USE_SELF_SKIN, {1}));
  const std::vector<Request> logins = RequestsNamed("GameLogin");
  ASSERT_EQ(logins.size(), 1u);
  EXPECT_EQ(static_cast<int>(logins[0].value[u"ui16GameId"]), 12);
  // Checked for presence first, since a missing member and a real 0 could look the same after the
  // cast.
  EXPECT_TRUE(logins[0].value.has_member(u"ui32ClientSeq"));
  EXPECT_EQ(static_cast<int>(logins[0].value[u"ui32ClientSeq"]), 0);
  EXPECT_EQ(CIMSysCfgMgr::Instance().GetIntValue(273), 1);
  // The last mark was itself a font-size message from the outside program, so its arrival shows
  // that this setting is open to it as well.
  EXPECT_EQ(CIMSysCfgMgr::Instance().GetIntValue(274), m_mark);
}

TEST_F(AgentLinkTest, SkinPluginGetsAnswersForWhatIsInstalled) {
  Peer plugin(parlix::kSkinPluginAgentName);
  ASSERT_TRUE(plugin.Joined());
  // Skin 3 and bubble 4 are put on disk where the client looks for them, which makes these two ids
  // installed and leaves 77 and 55 not installed.
  const std::string data = platform::WideToUtf8(CTVPathMgr::Instance().GetCommonAppDataPath());
  std::filesystem::create_directories(data + "/skin/3");
  std::ofstream(data + "/skin/3/skin.ini") << "[Skin]\nColor=0xFF2E8BCF\n";
  std::filesystem::create_directories(data + "/bubble/4");
  std::ofstream(data + "/bubble/4/bubble.ini") << "[Bubble]\nMinWidth=60\n";

  // Three outcomes for each kind. An installed id is stored and answered with 0, id 0 is refused
  // with 1 and stores nothing, and an unknown id is stored but gets no answer. For example, bubble
  // 55 leaves setting 262 at 55, sends nothing back and starts a download.
  const struct {
    int type;
    int id;
    int answerType;   // 0: no answer
    int answerResult;
    unsigned int setting;
    std::int64_t settingAfter;  // -1: left unset
  } cases[] = {
      {TM_P2I_APPLY_SKIN, 3, TM_I2P_SKIN_RESULT, 0, 263, 3},        // installed
      {TM_P2I_APPLY_SKIN, 0, TM_I2P_SKIN_RESULT, 1, 263, -1},       // none: refused, nothing changes
      {TM_P2I_APPLY_SKIN, 77, 0, 0, 263, 77},                       // not installed yet: taken, no answer
      {TM_P2I_APPLY_BUBBLE, 4, TM_I2P_BUBBLE_RESULT, 0, 262, 4},
      {TM_P2I_APPLY_BUBBLE, 0, TM_I2P_BUBBLE_RESULT, 1, 262, -1},
      {TM_P2I_APPLY_BUBBLE, 55, 0, 0, 262, 55},                     // fetched, no answer
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + " " + std::to_string(c.id));
    // Settings, requests and received wires are emptied for each row, so that -1 really means that
    // this row stored nothing.
    CIMSysCfgMgr::Instance().Clear();
    m_requests.clear();
    plugin.Clear();
    PutAndSettle(plugin, Make(c.type, {c.id}));
    EXPECT_EQ(CIMSysCfgMgr::Instance().GetInt64Value(c.setting, -1), c.settingAfter);
    const std::vector<std::string> answers = plugin.WiresUpToMarker();
    if (c.answerType == 0) {
      EXPECT_TRUE(answers.empty());
    } else {
      ASSERT_EQ(answers.size(), 1u);
      EXPECT_EQ(Hex(answers[0]), Hex(Wire(Make(c.answerType, {c.id, c.answerResult}))));
    }
    const std::vector<Request> downloads = RequestsNamed("DownloadFile");
    // The condition is evaluated as a whole before the choice: one download for a bubble that is
    // not installed, none for the skins, the installed bubble or the refused id.
    EXPECT_EQ(downloads.size(), c.type == TM_P2I_APPLY_BUBBLE && c.answerType == 0 ? 1u : 0u);
  }
}

// Calls the two answers directly, without a request before them: the id is written first and the
// result second.
TEST_F(AgentLinkTest, SkinAnswersCarryIdAndResult) {
  Peer plugin(parlix::kSkinPluginAgentName);
  ASSERT_TRUE(plugin.Joined());
  Agent().AnswerSkin(0, 1);
  Agent().AnswerBubble(4, 0);
  const std::vector<std::string>& got = plugin.Received(2);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(Hex(got[0]), Hex(Wire(Make(TM_I2P_SKIN_RESULT, {0, 1}))));
  EXPECT_EQ(Hex(got[1]), Hex(Wire(Make(TM_I2P_BUBBLE_RESULT, {4, 0}))));
}

TEST_F(AgentLinkTest, BubbleDownloadNamesTheBubblesPackage) {
  Peer plugin(parlix::kSkinPluginAgentName);
  ASSERT_TRUE(plugin.Joined());
  PutAndSettle(plugin, Make(TM_P2I_APPLY_BUBBLE, {55}));
  const std::vector<Request> downloads = RequestsNamed("DownloadFile");
  ASSERT_EQ(downloads.size(), 1u);
  const ProtoValue& r = downloads[0].value;
  // Address and target file must be the ones the path manager gives for this id, and the id
  // travels along in objUserData, so the request can be matched with bubble 55.
  EXPECT_EQ(r[u"strUrl"].string(), CTVPathMgr::Instance().GetCommonBubbleUrl(55));
  EXPECT_EQ(r[u"strPath"].string(), CTVPathMgr::Instance().GetCommonBubbleImageZipPath(55));
  EXPECT_EQ(static_cast<int>(r[u"ui32CallType"]), 7);
  EXPECT_EQ(static_cast<int>(r[u"objUserData"][u"id"]), 55);
  EXPECT_EQ(static_cast<int>(r[u"objUserData"][u"callProgress"]), 1);
}

// Each request is sent by a peer that may not make it, and afterwards nothing may have changed.
// All peers are joined at once, so the refusal depends on who sends and not on the game centre
// being absent.
TEST_F(AgentLinkTest, MessagesFromTheWrongSenderAreRefused) {
  Peer centre(parlix::kGameCentreAgentName);
  Peer plugin(parlix::kSkinPluginAgentName);
  Peer outside("lq_outside_tool_");
  ASSERT_TRUE(centre.Joined() && plugin.Joined() && outside.Joined());
  MainDlg dlg;
  MainApp::Instance().mainDlg = &dlg;
  // Somebody is signed in here, so a resend request that was let through would really send data to
  // the game centre.
  clienttest::ResetData(500);
  // A known skin in the setting, so that an applied 0 or 7 would both show.
  CIMSysCfgMgr::Instance().SetValue(263, ProtoValue(5u), false);

  CShareMsg settings = Make(TM_T2I_MODIFY_SYSCFG);
  settings.WriteStr(Serialized(Object({{u"261", 1u}})));
  const struct {
    Peer* from;
    CShareMsg msg;
  } refused[] = {
      {&outside, settings},
      {&plugin, settings},
      {&outside, Make(TM_T2I_LOGOUT, {0})},
      {&outside, Make(TM_T2I_STOP_WATCHDOG)},
      {&outside, Make(TM_T2I_RESEND_ALL)},
      {&outside, Make(TM_T2I_QUIT)},
      {&centre, Make(TM_P2I_APPLY_SKIN, {0})},
      {&outside, Make(TM_P2I_APPLY_SKIN, {7})},
  };
  // The mark behind each message comes from the same peer, so a row is over only when its message
  // has been looked at and not merely put.
  for (const auto& row : refused) PutAndSettle(*row.from, row.msg);
  EXPECT_EQ(CIMSysCfgMgr::Instance().GetIntValue(261), 0);
  EXPECT_EQ(CIMSysCfgMgr::Instance().GetIntValue(263), 5);
  EXPECT_TRUE(RequestsNamed("Logout").empty());
  EXPECT_TRUE(MainApp::Instance().watchdogArmed);
  EXPECT_FALSE(dlg.HasShutDown());
  EXPECT_TRUE(centre.TypesUpToMarker().empty());
  EXPECT_TRUE(plugin.Received().empty());

  // Only the game centre's own messages count as its sign of life.
  const std::uint32_t before = Agent().LastHeard();
  // The stamp is a tick count. The clock must have moved on first, or a new stamp could equal the
  // old one and the check below would prove nothing.
  ASSERT_TRUE(WaitFor([&] { return GetTickCount() != before; }));
  PutAndSettle(outside, Make(TM_T2I_HEARTBEAT));
  EXPECT_EQ(Agent().LastHeard(), before);
  PutAndSettle(centre, Make(TM_T2I_HEARTBEAT));
  EXPECT_NE(Agent().LastHeard(), before);
}

// Counts the time-outs step by step: the first makes the overrun count 1 and the centre still
// passes for alive, a heartbeat sets it back to 0, and then two in a row are needed before
// IsPeerAlive returns false.
TEST_F(AgentLinkTest, ASilentGameCentreIsGivenUpAfterTwoTimeOuts) {
  Peer centre(parlix::kGameCentreAgentName);
  ASSERT_TRUE(centre.Joined());
  CAppConfig& config = CAppConfig::Instance();
  const int timeout = config.m_nPeerTimeout;
  // With a time-out of 0 any tick that passes counts as silence, so the test need not wait for the
  // real period.
  config.m_nPeerTimeout = 0;
  // The stamp is read anew at each call, because IsPeerAlive and a heartbeat both move it; the
  // clock then has to leave that value.
  const auto silence = [] {
    const std::uint32_t stamp = Agent().LastHeard();
    return WaitFor([stamp] { return GetTickCount() != stamp; });
  };

  ASSERT_TRUE(silence());
  EXPECT_TRUE(Agent().IsPeerAlive());  // the first time-out only restamps
  EXPECT_EQ(Agent().OverrunCount(), 1);
  PutAndSettle(centre, Make(TM_T2I_HEARTBEAT));  // heard again: the count starts over
  EXPECT_EQ(Agent().OverrunCount(), 0);
  ASSERT_TRUE(silence());
  EXPECT_TRUE(Agent().IsPeerAlive());
  ASSERT_TRUE(silence());
  EXPECT_FALSE(Agent().IsPeerAlive());
  config.m_nPeerTimeout = timeout;
}

// The values are read by the peer's process, which shows that they are shared through the centre
// and not just kept in this one. A read gives the kind and then the value: 2 for the numbers, 1
// for the serialized settings in hexadecimal.
TEST_F(AgentLinkTest, SharedValuesReachTheOtherPrograms) {
  Peer centre(parlix::kGameCentreAgentName);
  ASSERT_TRUE(centre.Joined());
  const struct {
    const char* name;
    std::function<bool()> write;
    const char* read;
  } values[] = {
      {parlix::kLevelValue, [] { return Agent().SetLevel(17); }, "2 17"},
      {parlix::kFontSizeValue, [] { return Agent().SetFontSize(13); }, "2 13"},
      {parlix::kUseSelfSkinValue, [] { return Agent().SetUseSelfSkin(1); }, "2 1"},
      {parlix::kSkinIdValue, [] { return Agent().SetSkinId(3); }, "2 3"},
      {parlix::kBubbleIdValue, [] { return Agent().SetBubbleId(0); }, "2 0"},
  };
  for (const auto& v : values) {
    EXPECT_TRUE(v.write()) << v.name;
    EXPECT_EQ(centre.Get(v.name), v.read) << v.name;
  }

  const ProtoValue settings = Object({{u"261", 1u}, {u"516", u"text"}, {u"769", 0x441u}});
  ASSERT_TRUE(Agent().SetSysConfig(settings));
  EXPECT_EQ(centre.Get(parlix::kSysConfigValue), "1 " + Hex(Serialized(settings)));

  // The game centre's window: the low 32 bits of a 64-bit value, nothing else.
  EXPECT_EQ(Agent().GetLauncherWnd(), nullptr);
  ASSERT_TRUE(centre.Set64(parlix::kLauncherWindowValue, 0xFFFFFFFF00012345ull));
  // Of 0xFFFFFFFF00012345 the upper half is dropped and 0x12345 remains.
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(Agent().GetLauncherWnd()), 0x12345u);
  // Another agent replaces the value with the same number in the 32-bit kind. The kind is checked,
  // so this gives no window although the number would fit.
  CShareAgent other(platform::Utf8ToWide(TestCentre()).c_str(), "lq_other_", nullptr, nullptr);
  ASSERT_TRUE(other.SetValue(parlix::kLauncherWindowValue, CShareValue(0x12345u)));
  EXPECT_EQ(Agent().GetLauncherWnd(), nullptr);
}

TEST_F(AgentLinkTest, HeartbeatIsSilentAndSecretsStayOutOfTheLog) {
  QTemporaryDir dir;
  const std::u16string log = (dir.path() + "/agent.log").toStdU16String();
  FileLogger::Instance().AttachLayout(new LogLayout(0xFFFFFFFFu, true));
  // Opened before the peer joins, so the log covers the whole exchange.
  ASSERT_TRUE(FileLogger::Instance().Open(log));
  Peer centre(parlix::kGameCentreAgentName);
  ASSERT_TRUE(centre.Joined());
  clienttest::ResetData(500);

  PutAndSettle(centre, Make(TM_T2I_HEARTBEAT));
  PutAndSettle(centre, Make(TM_T2I_STOP_WATCHDOG));
  PutAndSettle(centre, Make(0x7777));
  // The resend makes the client send its login state with the digest in it, so the check that the
  // digest is missing from the log has something to catch. The game login after it does the same
  // for the password.
  PutAndSettle(centre, Make(TM_T2I_RESEND_ALL));
  Agent().SendGameLoginResult(Object({{u"ui16GameId", 12u}, {u"strPassword", u"game-secret"}}));
  // Waiting for the marker makes sure that the sends above are done before the log is read.
  centre.TypesUpToMarker();

  QFile file(QString::fromStdU16String(log));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray raw = file.readAll();
  // The log is written in two-byte characters, so the number of characters is half the number of
  // bytes.
  const QString text = QString::fromUtf16(reinterpret_cast<const char16_t*>(raw.constData()), raw.size() / 2);
  EXPECT_FALSE(text.contains("OnShareAgentMsg 0xf01"));
  EXPECT_TRUE(text.contains("OnShareAgentMsg 0xf05"));
  EXPECT_TRUE(text.contains("OnShareAgentMsg 0x7777"));  // unknown types too
  EXPECT_TRUE(text.contains("ReSendAllData"));
  EXPECT_FALSE(text.contains(QString::fromStdU16String(kDigest)));
  EXPECT_FALSE(text.contains("game-secret"));
}

// What involves the main window, with the real window on its layout.
class AgentLinkWindowTest : public AgentLinkTest {
 protected:
  // The agent joins first through the base class, and both stores are loaded before the window is
  // created on top of them. The window becomes the application's main window only when it is
  // complete, and each test starts on the login view.
  void SetUp() override {
    AgentLinkTest::SetUp();
    ASSERT_TRUE(m_stores.isValid());
    ASSERT_TRUE(g_GlobalConfigDB.Load(m_stores.filePath("global.db").toStdU16String()));
    ASSERT_TRUE(g_UserConfigDB.Load(m_stores.filePath("user.db").toStdU16String()));
    m_dlg = std::make_unique<MainDlg>();
    ASSERT_NE(m_dlg->Create(nullptr, u"Mivora", 0x800a0000, 0, 0, 0, 0, 0), nullptr);
    m_dlg->CenterWindow();
    MainApp::Instance().mainDlg = m_dlg.get();
    ASSERT_TRUE(m_dlg->IsLoginViewShown());
  }
  // Takes things down in the reverse order: the application forgets the window first, then the
  // window shuts down and is destroyed while the stores are still open, and the agent leaves last
  // in the base class.
  void TearDown() override {
    MainApp::Instance().mainDlg = nullptr;
    if (m_dlg && m_dlg->GetHWND()) {
      m_dlg->ShutDown();
      DestroyWindow(m_dlg->GetHWND());
    }
    // The window's final message posts the quit; take it off the queue.
    for (int i = 0; i < 10 && platform::DispatchPendingMessages(); ++i) {
    }
    // Deleted only after the queue has been served, so a late message for the window does not meet
    // a deleted object.
    m_dlg.reset();
    g_GlobalConfigDB.Close();
    g_UserConfigDB.Close();
    AgentLinkTest::TearDown();
  }

  bool Visible() { return IsWindowVisible(m_dlg->GetHWND()) != FALSE; }

  // Signs in as user 500 and fills its record. The reset comes first because it throws away all
  // users; for the same reason the returned reference must not be used after another reset.
  user_info& SeedSelf(std::uint8_t state) {
    clienttest::ResetData(500);
    user_info& self = CIMDataMgr::Instance().UpsertUser(500);
    self.ui32Uid = 500;
    self.strNick = u"Nick";
    self.ui8State = state;
    self.ui16Level = 23;
    return self;
  }

  QTemporaryDir m_stores;
  std::unique_ptr<MainDlg> m_dlg;
};

// With the last argument true and the window on screen, the game centre is told to show itself
// before it gets the login state, and the client's window hides.
TEST_F(AgentLinkWindowTest, AShownLoginBringsTheGameCentreForwardFirst) {
  Peer centre(parlix::kGameCentreAgentName);
  ASSERT_TRUE(centre.Joined());
  m_dlg->ShowWindow(true, true);
  ASSERT_TRUE(Visible());
  EXPECT_TRUE(Agent().SendLoginCompleted(0, 0, 500, true));
  std::vector<std::string> got = centre.WiresUpToMarker();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(Hex(got[0]), Hex(Wire(Make(TM_I2T_SHOW_LAUNCHER, {0}))));
  EXPECT_EQ(TypeOf(got[1]), TM_I2T_LOGIN_COMPLETED);
  EXPECT_FALSE(Visible());
  EXPECT_TRUE(Agent().IsReported());

  // Already hidden: only the login state goes.
  EXPECT_TRUE(Agent().SendLoginCompleted(0, 0, 500, true));
  EXPECT_EQ(centre.TypesUpToMarker(), std::vector<int>{TM_I2T_LOGIN_COMPLETED});
}

TEST_F(AgentLinkWindowTest, GamesStayClosedOnTheLoginViewUntilALoginIsReported) {
  Peer centre(parlix::kGameCentreAgentName);
  ASSERT_TRUE(centre.Joined());
  // Both calls return false and send nothing as long as the login view shows and no login was
  // reported.
  EXPECT_FALSE(Agent().ShowTVLauncher(3));
  EXPECT_FALSE(Agent().ToggleLauncher());
  EXPECT_TRUE(centre.TypesUpToMarker().empty());

  // Reported while the login view shows (not signed in, still watched).
  EXPECT_TRUE(Agent().SendLoginCompleted(2, 0, 0, false));
  EXPECT_TRUE(Agent().ShowTVLauncher(3));
  EXPECT_TRUE(Agent().ToggleLauncher());
  EXPECT_EQ(centre.TypesUpToMarker(),
            (std::vector<int>{TM_I2T_LOGIN_COMPLETED, TM_I2T_SHOW_LAUNCHER, TM_I2T_TOGGLE_LAUNCHER}));

  // A second start on the login view clears it again; one with "--hide" does not.
  Agent().OnShareAgentDuplicate(u"Parlix.exe --hide");
  EXPECT_TRUE(Agent().IsReported());
  Agent().OnShareAgentDuplicate(u"Parlix.exe");
  EXPECT_FALSE(Agent().IsReported());
  EXPECT_TRUE(Visible());
  EXPECT_FALSE(Agent().ToggleLauncher());

  // On the main panel the games always open.
  m_dlg->ShowMainPanel();
  EXPECT_TRUE(Agent().ShowTVLauncher(4));
  EXPECT_EQ(centre.TypesUpToMarker(), std::vector<int>{TM_I2T_SHOW_LAUNCHER});
}

// A game centre restarted before this client noticed its end starts the
// client once more and finds this one signed in: the hand-over shows the game
// centre (with the game it names) as a fresh start's login would, and the
// client's own window stays hidden; without a game centre the client's window
// comes forward as before.
TEST_F(AgentLinkWindowTest, ASecondStartWhileSignedInShowsTheGameCentre) {
  SeedSelf(1);
  m_dlg->ShowMainPanel();
  m_dlg->ShowWindow(false, false);
  {
    // The peer lives only inside this block. Its destructor ends the process, so the start after
    // the block finds no game centre.
    Peer centre(parlix::kGameCentreAgentName);
    ASSERT_TRUE(centre.Joined());
    // The number after "--gameid" is passed on, and without it the message carries 0. "--hide"
    // outweighs the game id: nothing is sent.
    const struct {
      const char16_t* line;
      std::vector<std::string> received;
    } rows[] = {
        {u"Parlix.exe", {Wire(Make(TM_I2T_SHOW_LAUNCHER, {0}))}},
        {u"Parlix.exe --gameid 7", {Wire(Make(TM_I2T_SHOW_LAUNCHER, {7}))}},
        {u"Parlix.exe --hide --gameid 7", {}},
    };
    for (const auto& r : rows) {
      SCOPED_TRACE(CodeConversion::w2utf8(r.line));
      Agent().OnShareAgentDuplicate(r.line);
      const std::vector<std::string> got = centre.WiresUpToMarker();
      ASSERT_EQ(got.size(), r.received.size());
      for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(Hex(got[i]), Hex(r.received[i]));
      EXPECT_FALSE(Visible());
    }
  }
  Agent().OnShareAgentDuplicate(u"Parlix.exe");
  EXPECT_TRUE(Visible()) << "no game centre: the client comes forward";
}

// The main window's private message numbers (menu replies, the chosen
// search result, the nickname request) act only when this program sends them.
TEST_F(AgentLinkWindowTest, PrivateMessagesFromAnotherProgramChangeNothing) {
  Peer outsider("lq_outsider_");
  ASSERT_TRUE(outsider.Joined());
  const HWND window = m_dlg->GetHWND();
  // A reference to the table's own pointer, so the later checks see a dialog opened in the
  // meantime without asking the table again.
  CSelfInfoDlg*& selfInfo = CCommonDlgMgr::Instance().TablesForTesting().pSelfInfoDlg;
  SeedSelf(1);
  clienttest::SeedFriend({101, u"Bob"});

  // A public message arrives and acts: the window hides.
  m_dlg->ShowWindow(true, true);
  // Shows first that messages from the peer's process reach this window at all; otherwise the
  // refusals below would prove nothing. The window only hides on a close message, so it can be
  // used further.
  EXPECT_NE(outsider.SendWindowMessage(window, WM_CLOSE, 0, 0), "");
  EXPECT_FALSE(Visible());

  ASSERT_EQ(m_dlg->SearchTool().AddUser(101, 0), 1);
  const UINT trayIcon = CSystemTray::Instance().GetIconData().uID;
  EXPECT_NE(outsider.SendWindowMessage(window, 1125, trayIcon, WM_RBUTTONUP), "");  // the tray menu
  EXPECT_NE(outsider.SendWindowMessage(window, 1128, 115, 0), "");  // the logo menu's exit
  EXPECT_NE(outsider.SendWindowMessage(window, 1161, 0, 2), "");
  EXPECT_NE(outsider.SendWindowMessage(window, 1150, 1, 0), "");
  EXPECT_FALSE(m_dlg->HasShutDown());
  EXPECT_EQ(selfInfo, nullptr);
  EXPECT_EQ(FindWindowW(u"MenuWnd", nullptr), nullptr);
  m_dlg->SearchTool().Search(u"bob");
  // Bob is still found. The same 1150 sent by this program further down empties this result, so
  // one hit means that the outsider's message did nothing.
  EXPECT_EQ(m_dlg->SearchTool().GetResults().size(), 1u);

  // The counterpart to the refusals: the same numbers with the same parameters, now sent by this
  // process, open the menu and the profile dialog and remove the search result. This shows that
  // the sender made the difference above, and not a wrong parameter.
  SendMessageW(window, 1125, trayIcon, WM_RBUTTONUP);
  const HWND menu = FindWindowW(u"MenuWnd", nullptr);
  EXPECT_NE(menu, nullptr);
  if (menu) DestroyWindow(menu);

  SendMessageW(window, 1161, 0, 2);
  ASSERT_NE(selfInfo, nullptr);
  // Destroyed here, because the dialog would otherwise outlive the test in the shared table.
  DestroyWindow(selfInfo->GetHWND());
  SendMessageW(window, 1150, 1, 0);
  m_dlg->SearchTool().Search(u"bob");
  EXPECT_TRUE(m_dlg->SearchTool().GetResults().empty());
}

TEST_F(AgentLinkWindowTest, ShowIMBringsTheLoginViewForwardAndTellsTheGameCentre) {
  Peer centre(parlix::kGameCentreAgentName);
  ASSERT_TRUE(centre.Joined());
  SeedSelf(1);
  m_dlg->ShowMainPanel();
  ASSERT_FALSE(m_dlg->IsLoginViewShown());
  // Makes the state reported, which is what lets ShowIM log out first.
  ASSERT_TRUE(Agent().SendLoginCompleted(0, 0, 500, false));
  // Takes the login state off the list and waits for the marker, so that the next comparison holds
  // only the messages of ShowIM.
  centre.Clear();
  centre.TypesUpToMarker();

  // Reported: a logout first; the login view comes forward, the user's data goes.
  EXPECT_TRUE(Agent().ShowIM());
  // The emptied alert queue and the own profile follow from the switch, signed out now.
  EXPECT_EQ(centre.TypesUpToMarker(),
            (std::vector<int>{TM_I2T_LOGOUT, TM_I2T_SHOW_IM, TM_I2T_UNREAD_COUNT, TM_I2T_SELF_INFO}));
  EXPECT_TRUE(m_dlg->IsLoginViewShown());
  EXPECT_TRUE(Visible());
  EXPECT_FALSE(Agent().IsReported());
  EXPECT_EQ(CIMDataMgr::Instance().GetSelfInfo(), nullptr);

  // Now the login is no longer reported, so the second call sends its own message and no logout.
  EXPECT_TRUE(Agent().ShowIM());
  EXPECT_EQ(centre.TypesUpToMarker(), std::vector<int>{TM_I2T_SHOW_IM});
}

TEST_F(AgentLinkWindowTest, StatusRequestsOfTheGameCentreChangeThePresence) {
  Peer centre(parlix::kGameCentreAgentName);
  ASSERT_TRUE(centre.Joined());
  SeedSelf(1);
  // A status of 0 becomes a logout with reason 3 and any other new status a request to modify the
  // state. User 500 has status 1, so asking for 1 makes no request, and neither does a message
  // that ends before the status.
  const struct {
    CShareMsg msg;
    const char* request;  // "" none
    int value;
  } cases[] = {
      {Make(TM_T2I_CHANGE_STATUS, {500, 0, 0}), "Logout", 3},
      {Make(TM_T2I_CHANGE_STATUS, {500, 0, 3}), "ModifyState", 3},
      {Make(TM_T2I_CHANGE_STATUS, {500, 0, 1}), "", 0},  // the status it has
      {Make(TM_T2I_CHANGE_STATUS, {500, 0}), "", 0},     // no status
  };
  for (const auto& c : cases) {
    m_requests.clear();
    PutAndSettle(centre, c.msg);
    // Only the two kinds of request that matter here are kept; others the library may make for its
    // own reasons do not count.
    std::vector<Request> made;
    for (const Request& r : m_requests)
      if (r.name == "Logout" || r.name == "ModifyState") made.push_back(r);
    if (*c.request == 0) {
      EXPECT_TRUE(made.empty()) << Hex(Wire(c.msg));
      continue;
    }
    ASSERT_EQ(made.size(), 1u) << Hex(Wire(c.msg));
    EXPECT_EQ(made[0].name, c.request);
    // The two requests keep their number in different members, so the member is picked by the name
    // of the request.
    EXPECT_EQ(static_cast<int>(made[0].value[made[0].name == "Logout" ? u"ui32Reason" : u"ui8State"]), c.value);
  }
}

TEST_F(AgentLinkWindowTest, TheOwnProfileGoesToTheGameCentre) {
  Peer centre(parlix::kGameCentreAgentName);
  ASSERT_TRUE(centre.Joined());
  SeedSelf(1);
  m_dlg->ShowMainPanel();
  m_dlg->UpdateSelfInfo();
  // The level goes out as a shared value and not in a message, which is why only one message is
  // expected below.
  EXPECT_EQ(centre.Get(parlix::kLevelValue), "2 23");
  std::vector<std::string> got = centre.WiresUpToMarker();
  ASSERT_EQ(got.size(), 1u);
  const CShareMsg info = SelfInfo(500, u"Nick", 1, CTVPathMgr::Instance().GetUserHeadPath(0, u"", 60));
  EXPECT_EQ(Hex(got[0]), Hex(Wire(info)));

  // After a logout the game centre is told who was signed in, masked (after
  // the emptied alert queue's count).
  m_dlg->LogoutToLoginView();
  got = centre.WiresUpToMarker();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(TypeOf(got[0]), TM_I2T_UNREAD_COUNT);
  // The unread count is dropped, so that got[0] is the profile: signed out again, with uid 0 and
  // the masked account for a nick name.
  got.erase(got.begin());
  const CShareMsg masked =
      SelfInfo(0, u"abc***@tarvello.com", 0, CTVPathMgr::Instance().GetUserHeadPath(0, u"", 60));
  EXPECT_EQ(Hex(got[0]), Hex(Wire(masked)));
}

// IM events whose effect is the game centre's: what it receives, and the
// values it reads after the level event.
TEST_F(AgentLinkWindowTest, IMEventsForTheGameCentreReachIt) {
  Peer centre(parlix::kGameCentreAgentName);
  ASSERT_TRUE(centre.Joined());
  SeedSelf(1);
  m_dlg->ShowMainPanel();
  // Hidden first, so that the check after the rows can tell whether an event brought the window
  // forward. What these steps sent is then taken off the list.
  m_dlg->ShowWindow(false);
  centre.TypesUpToMarker();
  CShareMsg gameLogin = Make(TM_I2T_GAME_LOGIN_RESULT, {0, 12});
  gameLogin.WriteWStr(u"pw");
  gameLogin.WriteWStr(u"sign");
  gameLogin.WriteWStr(kAccount);
  const struct {
    const char* what;
    unsigned long event;
    ProtoValue data;
    CShareMsg received;
  } rows[] = {
      {"a game login answer", IMEVT_GAME_LOGIN_RESULT,
       Object({{u"ui8Result", 0u}, {u"ui16GameId", 12u}, {u"strPassword", u"pw"}, {u"strLoginSign", u"sign"}}),
       gameLogin},
      {"the message settings item", IMEVT_OPEN_MESSAGE_SETTINGS, ProtoValue(), Make(TM_I2T_OPEN_HOTKEY_CONFIG)},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    // The event is handed to the window directly, in place of the library's own call, so no server
    // is needed to cause it.
    m_dlg->OnIMEvent(r.event, 0, 0, r.data);
    const std::vector<std::string> got = centre.WiresUpToMarker();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(Hex(got[0]), Hex(Wire(r.received)));
  }
  // The game centre opens the settings: the client's window stays hidden.
  EXPECT_FALSE(Visible());

  std::u16string& page = CAppConfig::Instance().m_strSkinPageUrl;
  const std::u16string savedPage = page;
  // An empty page replaces the configured one, because the level event opens the theme dialog; the
  // saved address is put back at the end.
  page = u"about:blank";
  CIMSysCfgMgr& settings = CIMSysCfgMgr::Instance();
  settings.SetValue(262, ProtoValue(4u), false);
  settings.SetValue(263, ProtoValue(9u), false);
  settings.SetValue(273, ProtoValue(1u), false);  // the font size (274) stays unset
  CIMDataMgr::Instance().GetSelfInfo()->ui16Level = 31;
  m_dlg->OnIMEvent(IMEVT_SELF_LEVEL_CHANGED, 0, 0, ProtoValue());
  // The level comes from the own record and the others from the settings: 262 is the bubble, 263
  // the skin and 273 the own-skin switch. The unset font size goes out as 13 and is not left out.
  const struct {
    const char* name;
    const char* read;
  } values[] = {
      {parlix::kLevelValue, "2 31"},   {parlix::kBubbleIdValue, "2 4"},    {parlix::kSkinIdValue, "2 9"},
      {parlix::kFontSizeValue, "2 13"}, {parlix::kUseSelfSkinValue, "2 1"},
  };
  for (const auto& v : values) EXPECT_EQ(centre.Get(v.name), v.read) << v.name;
  CAlterSurfaceDlg* theme = CCommonDlgMgr::Instance().GetAlterSurfaceDlg();
  ASSERT_NE(theme, nullptr);
  // The level event also opens the theme dialog, on its first tab.
  EXPECT_EQ(theme->GetBubbleTab(), 0);
  // The handle is taken before Close, since afterwards only the handle may still be asked about.
  const HWND themeWnd = theme->GetHWND();
  theme->Close();
  EXPECT_TRUE(WaitFor([&] { return !IsWindow(themeWnd); }));
  page = savedPage;
}

// The games hot key shows or hides the game centre, once it may open.
TEST_F(AgentLinkWindowTest, TheGamesHotKeyTogglesTheGameCentre) {
  Peer centre(parlix::kGameCentreAgentName);
  ASSERT_TRUE(centre.Joined());
  CHotKeyWnd keys;
  const HWND keysWnd = keys.Create(nullptr, u"Mivora", 0, 0);
  ASSERT_NE(keysWnd, nullptr);
  // The setting holds the key and its modifiers packed in one number. GetHotkey splits it again
  // into the two parts that the hot-key message carries, while the packed number itself serves as
  // the hot key's id.
  const unsigned games = CVKMap::CalculateHotkey(true, false, true, 'G', true);
  unsigned modifiers = 0, vk = 0;
  CVKMap::GetHotkey(games, modifiers, vk);
  CIMSysCfgMgr::Instance().SetValue(769, ProtoValue(games), false);
  SeedSelf(1);
  // The order of the rows matters: the first needs the login view the window starts on, and the
  // second switches to the main panel for good.
  const struct {
    const char* what;
    bool loginView;
    std::vector<int> received;
  } rows[] = {
      {"on the login view before any login", true, {}},
      {"on the main panel", false, {TM_I2T_TOGGLE_LAUNCHER}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    if (!r.loginView) m_dlg->ShowMainPanel();
    ASSERT_EQ(m_dlg->IsLoginViewShown(), r.loginView);
    SendMessageW(keysWnd, WM_HOTKEY, games, MAKELPARAM(modifiers, vk));
    EXPECT_EQ(centre.TypesUpToMarker(), r.received);
  }
  DestroyWindow(keysWnd);
}

// The login prompt (1154) carries no pointer and opens only when the window
// posted it itself: another program's 1154, whatever its lParam, changes
// nothing and leaves the window's own prompt waiting.
TEST_F(AgentLinkWindowTest, TheLoginPromptOpensOnlyFromTheWindowItself) {
  Peer outsider("lq_outsider_");
  ASSERT_TRUE(outsider.Joined());
  const HWND window = m_dlg->GetHWND();
  SeedSelf(1);
  m_dlg->ShowMainPanel();
  m_dlg->ShowWindow(true, true);
  // Being offline together with the event for a sign-in elsewhere makes the window post its own
  // prompt message to itself.
  CIMDataMgr::Instance().m_bOnline = false;
  m_dlg->OnIMEvent(IMEVT_ONLINE_STATE_CHANGED, IMOFFLINE_SIGNED_IN_ELSEWHERE, 0,
                   Object({{u"strMsg", u"您的账号在另一台电脑登录"}}));
  // The window's own 1154 is held back; the other program's comes first.
  MSG own{};
  // Takes the window's own message off the queue, so that the other program's messages meet a
  // window that expects a prompt but has not shown it.
  ASSERT_TRUE(PeekMessageW(&own, window, MainDlg::kLoginFailPromptMessage, MainDlg::kLoginFailPromptMessage,
                           PM_REMOVE));
  // Zero, a small number and -1 stand for any content of the parameter: none may open the box or
  // switch to the login view.
  for (LPARAM lParam : {LPARAM{0}, LPARAM{0x1234}, LPARAM{-1}}) {
    EXPECT_NE(outsider.SendWindowMessage(window, MainDlg::kLoginFailPromptMessage, 0, lParam), "") << lParam;
    Pump();
    EXPECT_EQ(FindWindowW(nullptr, u"Mivora提示"), nullptr) << lParam;
    EXPECT_FALSE(m_dlg->IsLoginViewShown()) << lParam;
  }

  // The prompt runs its own loop: it is closed from a timer of that loop.
  bool seen = false;
  QTimer closer;
  closer.setInterval(10);
  QObject::connect(&closer, &QTimer::timeout, [&] {
    const HWND box = FindWindowW(nullptr, u"Mivora提示");
    // The close is posted once only, although the timer keeps firing until the box is gone.
    if (!box || seen) return;
    seen = true;
    PostMessageW(box, WM_CLOSE, 0, 0);
  });
  closer.start();
  // Puts back the message taken off above, posted by this process this time. The prompt opens
  // while WaitFor pumps, the timer closes it from inside its loop, and the window then goes to the
  // login view.
  PostMessageW(window, MainDlg::kLoginFailPromptMessage, 0, 0);
  EXPECT_TRUE(WaitFor([&] { return seen && m_dlg->IsLoginViewShown(); }, 5000));
  closer.stop();
}

}  // namespace
