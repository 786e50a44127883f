// A burst into an open chat window, timed from outside: a friend writes 600
// messages at 50 a second through a private server while a small X client
// (wm_ping_probe) pings the chat window as a window manager does
// (_NET_WM_PING) every 20 ms and times each answer. Each run prints the
// longest wait for one answer, the pings over 250 ms, how long the window
// took to show the last message and the window thread's CPU time per
// received message, for a chat showing no message, 10, 1,000 and 10,000
// messages before the burst (every eighth of them a picture of its own).
// Each size is a process of its own; the sizes go in turn, forwards then
// backwards (--rounds R, 2 by default), so a drift of the machine weighs on
// all alike. Goals: no wait over 250 ms; with 10,000 shown the longest wait
// within twice the empty chat's, and the thread CPU per message within 1.5
// times that with 10 shown. --shown N runs one size alone.
//
// Runs on a private Xvfb (a real X server and Qt's X11 platform, which
// answers the pings from its event loop); with --display it uses $DISPLAY.
// The window's process signs in, keeps its message store and runs the
// kit's message loop as the client does.

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <json/reader.h>

#include <QApplication>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "BenchTexts.h"
#include "ChatBenchEnv.h"
#include "GoalLine.h"
#include "ThreadCpu.h"
#include "World.h"
#include "XmppSync.h"
#include "colloq/ChatDlg.h"
#include "colloq/ChatDlgMap.h"
#include "messra/IMDataMgr.h"
#include "messra/GroupInfo.h"
#include "messra/IMMain.h"
#include "messra/MessageDB.h"
#include "messra_server/MessraServer.h"
#include "platform/Text.h"
#include "richedit/UIRichEditEx.h"
#include "runtime/CodeConversion.h"
#include "uikit/PaintManagerUI.h"
#include "uikit/WinUser.h"

using Clock = std::chrono::steady_clock;

namespace {

constexpr int kMessages = 600;
constexpr int kPerSecond = 50;
constexpr int kPingMs = 20;
constexpr double kGoalMs = 250;
constexpr double kGoalLongestRatio = 2;  // longest wait with 10,000 shown / with none
constexpr double kGoalCpuRatio = 1.5;    // thread CPU per message with 10,000 shown / with 10
constexpr int kSizes[] = {0, 10, 1000, 10000};
constexpr int kDefaultRounds = 2;
constexpr std::uint32_t kBob = 30002;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// A private X server; Xvfb picks a free display and names it through a pipe.
class Xvfb {
 public:
  ~Xvfb() {
    if (m_pid > 0) {
      kill(m_pid, SIGTERM);
      waitpid(m_pid, nullptr, 0);
    }
  }
  bool Start() {
    int fds[2];
    if (pipe(fds) != 0) return false;
    m_pid = fork();
    if (m_pid == 0) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      close(fds[0]);
      const int devNull = open("/dev/null", O_WRONLY);
      if (devNull >= 0) dup2(devNull, 2);
      const std::string fd = std::to_string(fds[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0", "1280x1024x24",
             static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty()) return false;
    m_display = ":" + number;
    return true;
  }
  const std::string& display() const { return m_display; }

 private:
  pid_t m_pid = 0;
  std::string m_display;
};

// The probe, with a pipe to its standard input (closing it ends the run) and
// one from its standard output.
class Probe {
 public:
  ~Probe() { Finish(); }
  bool Start(const std::string& program, const std::string& title) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return false;
    const std::string pid = std::to_string(getpid());
    const std::string interval = std::to_string(kPingMs);
    m_pid = fork();
    if (m_pid == 0) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      dup2(in[0], 0);
      dup2(out[1], 1);
      close(in[1]);
      close(out[0]);
      execl(program.c_str(), program.c_str(), pid.c_str(), title.c_str(), interval.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    m_in = in[1];
    m_out = fdopen(out[0], "r");
    return m_pid > 0 && m_out;
  }
  // Its next line; empty when it ended.
  std::string Line() {
    char buf[512];
    return m_out && std::fgets(buf, sizeof buf, m_out) ? std::string(buf) : std::string();
  }
  // Ends the pinging; the summary line.
  std::string Finish() {
    if (m_in >= 0) close(m_in);
    m_in = -1;
    std::string summary = Line();
    if (m_out) std::fclose(m_out);
    m_out = nullptr;
    if (m_pid > 0) waitpid(m_pid, nullptr, 0);
    m_pid = 0;
    return summary;
  }

 private:
  pid_t m_pid = 0;
  int m_in = -1;
  FILE* m_out = nullptr;
};

bool Seed(messra_server::MessraServer& server) {
  const char* world = R"({
    "accounts": [{"account": "ann", "password": "ann-pw", "uid": 30001, "nick": "Ann"},
                 {"account": "ben", "password": "ben-pw", "uid": 30002, "nick": "Ben the writer"}],
    "friends": [{"a": "ann", "b": "ben"}]
  })";
  Json::Value w;
  std::istringstream in(world);
  std::string errors;
  if (!Json::parseFromStream(Json::CharReaderBuilder(), in, &w, &errors) ||
      !messra_server::World::StartSeeded(server, w, &errors)) {
    std::fprintf(stderr, "server: %s %s\n", errors.c_str(), server.error().c_str());
    return false;
  }
  return true;
}

// Ben's side, on a thread of its own: 600 messages at 50 a second.
void Write(const messra_server::MessraServer& server, std::atomic<bool>& done, std::atomic<int>& sent) {
  messra_xmpp::SyncOptions o;
  o.port = server.port();
  o.domain = server.domain();
  o.caFile = server.caFile();
  messra_xmpp::XmppSync ben(o);
  if (!ben.Login("ben", messra_server::World::Digest("ben-pw"), "burst")) {
    std::fprintf(stderr, "ben: %s\n", ben.error().c_str());
    done = true;
    return;
  }
  const std::string to = "ann@" + server.domain();
  auto next = Clock::now();
  for (int i = 0; i < kMessages; ++i) {
    std::this_thread::sleep_until(next);
    next += std::chrono::milliseconds(1000 / kPerSecond);
    ben.Send("<message type='chat' to='" + to + "' id='burst-" + std::to_string(i) + "'><body>burst " +
             std::to_string(i) + ": the match tonight was a close one, see you at nine</body></message>");
    ben.Pump(0);
    sent = i + 1;
  }
  ben.Iq("<iq type='get'><ping xmlns='urn:xmpp:ping'/></iq>");
  done = true;
}

// A picture message: every eighth from the fourth on.
bool IsPicture(int i) { return i % 8 == 3; }

im_message Earlier(int i) {
  im_message m;
  m.ui8Kind = MSG_KIND_FRIEND;
  m.ui32Uid = kBob;
  m.ui32MsgTime = 1700000000 + static_cast<std::uint32_t>(i);
  m.bSelf = i % 3 == 0;
  m.strMsgId = "earlier-" + std::to_string(i);
  if (IsPicture(i)) {
    m.strJson = ChatBenchEnv::PictureJson(i);
    m.strContent = u"[图片]";
    return m;
  }
  m.strContent = benchtexts::MessageText(i);
  return m;
}

// What one run (a process) gave; negative where it gave nothing.
struct Figures {
  double longestMs = -1;
  double cpuPerMessageMs = -1;
};

// The line a run prints for the rounds and reads back.
constexpr const char* kFiguresFormat = "figures: longest %lf ms, thread cpu per message %lf ms";

Figures RunOne(char** argv, int argc, int shown) {
  const std::string size = std::to_string(shown);
  std::printf("\n--- chat showing %d messages before the burst\n", shown);
  std::fflush(stdout);
  std::string command = "'/proc/" + std::to_string(getpid()) + "/exe' --shown " + size + " --figures";
  for (int i = 1; i < argc; ++i) command += std::string(" '") + argv[i] + "'";
  Figures out;
  FILE* child = popen(command.c_str(), "r");
  if (!child) return out;
  char line[512];
  while (std::fgets(line, sizeof line, child)) {
    std::fputs(line, stdout);
    Figures f;
    if (std::sscanf(line, kFiguresFormat, &f.longestMs, &f.cpuPerMessageMs) == 2) out = f;
  }
  std::fflush(stdout);
  if (pclose(child) != 0) return Figures{};
  return out;
}

// A run that gave nothing makes the figure none (negative).
double Worst(const std::vector<double>& v) {
  if (v.empty() || std::any_of(v.begin(), v.end(), [](double x) { return x < 0; })) return -1;
  return *std::max_element(v.begin(), v.end());
}

double Median(std::vector<double> v) {
  if (v.empty() || std::any_of(v.begin(), v.end(), [](double x) { return x < 0; })) return -1;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

void Goal(const std::string& name, double value, const char* unit, const char* op, double limit) {
  if (value >= 0)
    PrintGoal(name, value, unit, op, limit);
  else
    PrintGoalNoResult(name, unit, op, limit);
}

// Runs this program once per size and round, the sizes forwards then
// backwards, and prints the goals from what the runs gave.
int RunRounds(int argc, char** argv, int rounds) {
  std::map<int, std::vector<double>> longest, cpu;
  const int sizes = static_cast<int>(sizeof kSizes / sizeof kSizes[0]);
  for (int round = 0; round < rounds; ++round)
    for (int k = 0; k < sizes; ++k) {
      const int shown = kSizes[round % 2 == 0 ? k : sizes - 1 - k];
      const Figures f = RunOne(argv, argc, shown);
      longest[shown].push_back(f.longestMs);
      cpu[shown].push_back(f.cpuPerMessageMs);
    }
  std::printf("\n%d rounds, sizes in turn forwards and backwards:\n", rounds);
  for (int shown : kSizes)
    std::printf("  %5d shown: longest ping wait worst %.1f ms, median %.1f ms; thread CPU per message median %.2f ms\n",
                shown, Worst(longest[shown]), Median(longest[shown]), Median(cpu[shown]));
  const std::string runs = ", worst of " + std::to_string(rounds) + " runs";
  for (int shown : kSizes)
    Goal("chat window longest ping wait in a 600-message burst, " + std::to_string(shown) + " shown before" + runs,
         Worst(longest[shown]), "ms", "<", kGoalMs);
  const double empty = Worst(longest[0]), full = Worst(longest[10000]);
  Goal("chat window longest ping wait in a burst, 10000 shown before / none shown" + runs,
       empty > 0 && full >= 0 ? full / empty : -1, "", "<=", kGoalLongestRatio);
  const double few = Median(cpu[10]), many = Median(cpu[10000]);
  std::printf("chat window thread CPU per received message (medians of %d): 10 shown before %.2f ms, 10000 shown "
              "before %.2f ms\n",
              rounds, few, many);
  Goal("chat window thread CPU per received message, 10000 shown before / 10 shown", few > 0 && many >= 0 ? many / few : -1,
       "", "<=", kGoalCpuRatio);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int shown = -1, rounds = kDefaultRounds;
  bool ownDisplay = true, figuresOnly = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--display") == 0) ownDisplay = false;
    else if (std::strcmp(argv[i], "--figures") == 0) figuresOnly = true;
    else if (std::strcmp(argv[i], "--shown") == 0 && i + 1 < argc) shown = std::atoi(argv[++i]);
    else if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) rounds = std::max(1, std::atoi(argv[++i]));
  }
  if (shown < 0) return RunRounds(argc, argv, rounds);
  Xvfb xvfb;
  if (ownDisplay) {
    if (!xvfb.Start()) {
      std::fprintf(stderr, "Xvfb did not start (is it installed?)\n");
      return 1;
    }
    setenv("DISPLAY", xvfb.display().c_str(), 1);
  }
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  QApplication app(argc, argv);
  ChatBenchEnv env;

  messra_server::MessraServer server;
  if (!Seed(server)) return 1;
  MessraSession::Options options;
  options.caFile = server.caFile();
  MessraSession::Default().SetOptions(options);
  IMMain& im = IMMain::Instance();
  im.AddListener(&CChatDlgMap::Instance());
  im.LoginMd5(CodeConversion::utf82w(server.url()), 1, u"ann",
              CodeConversion::utf82w(messra_server::World::Digest("ann-pw")), 0, u"");
  const auto signInBy = Clock::now() + std::chrono::seconds(30);
  while (!CIMDataMgr::Instance().m_bOnline && Clock::now() < signInBy) {
    platform::DispatchPendingMessages();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  if (!CIMDataMgr::Instance().m_bOnline ||
      !CMessageDB::Instance().Load(env.FilePath("message.db").toStdU16String(), 30001, false)) {
    std::fprintf(stderr, "ann could not sign in\n");
    return 1;
  }
  im.AddFriendChatOffMsg();
  CChatDlg* chat = CChatDlgMap::Instance().OpenUserChatDlg(kBob);
  if (!chat) return 1;
  ShowWindow(chat->GetHWND(), SW_SHOW);
  for (int i = 0; i < shown; ++i) {
    chat->ShowMessage(Earlier(i));
    // As they would have come: a pass and a paint now and then.
    if (i % 500 == 499 || i == shown - 1) {
      platform::DispatchPendingMessages();
      QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
  }

  Probe probe;
  const std::string probeProgram = QCoreApplication::applicationDirPath().toStdString() + "/wm_ping_probe";
  std::atomic<bool> probeReady{false};
  std::thread waitReady;
  if (!probe.Start(probeProgram, "Ben")) return 1;
  // The probe looks for the window while the loop runs.
  waitReady = std::thread([&] { probeReady = probe.Line().rfind("ready", 0) == 0; });

  std::atomic<bool> written{false};
  std::atomic<int> sent{0};
  std::thread writer;
  Clock::time_point start, lastShownAt;
  // The window thread's CPU from the first message sent to the last shown.
  double cpuAtStart = 0, cpuAtLast = 0;
  const std::u16string last = platform::Utf8ToWide("burst " + std::to_string(kMessages - 1) + ":");
  bool shownAll = false;
  QTimer watch;
  watch.setInterval(10);
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (!writer.joinable()) {
      if (!probeReady) return;
      start = Clock::now();
      cpuAtStart = benchcpu::ThreadCpuMs();
      writer = std::thread(Write, std::cref(server), std::ref(written), std::ref(sent));
      return;
    }
    CRichEditExUI* history = chat->GetHistory();
    // Only the end is read: a copy of a long history every 10 ms would
    // weigh on the window's own thread.
    const long length = history ? history->GetTextLength() : 0;
    if (!shownAll && history && !history->IsLayoutPending() &&
        history->GetTextRange(std::max(0L, length - 4000), length).Str().find(last) != std::u16string::npos) {
      shownAll = true;
      lastShownAt = Clock::now();
      cpuAtLast = benchcpu::ThreadCpuMs();
    }
    // A second more after the last message, or give up after two minutes.
    const bool settled = shownAll && Ms(Clock::now() - lastShownAt) > 1000;
    if ((written && settled) || Ms(Clock::now() - start) > 120000) QCoreApplication::exit(0);
  });
  watch.start();
  DuiLib::CPaintManagerUI::MessageLoop();
  watch.stop();
  if (writer.joinable()) writer.join();
  const std::string summary = probe.Finish();
  if (waitReady.joinable()) waitReady.join();

  const double cpuPerMessage = (cpuAtLast - cpuAtStart) / kMessages;
  if (shownAll)
    std::printf("messages sent %d, the last shown %.0f ms after the first went; window thread CPU %.0f ms, %.2f ms a "
                "message\n",
                sent.load(), Ms(lastShownAt - start), cpuAtLast - cpuAtStart, cpuPerMessage);
  else
    std::printf("messages sent %d, the last never shown\n", sent.load());
  std::printf("chat window pings: %s", summary.empty() ? "(no answer from the probe)\n" : summary.c_str());
  double longest = -1;
  const auto at = summary.find("longest ");
  if (at != std::string::npos) longest = std::atof(summary.c_str() + at + 8);
  if (figuresOnly) {
    // For the rounds, which print the goals.
    if (longest >= 0 && shownAll) std::printf(kFiguresFormat, longest, cpuPerMessage);
    std::printf("\n");
  } else {
    Goal("chat window longest ping wait in a 600-message burst, " + std::to_string(shown) + " shown before",
         longest >= 0 && shownAll ? longest : -1, "ms", "<", kGoalMs);
  }

  CChatDlgMap::Instance().CloseAllChatDlg();
  im.RemoveListener(&CChatDlgMap::Instance());
  if (CIMDataMgr::Instance().m_bConnected) im.Logout(3);
  CMessageDB::Instance().Close();
  return 0;
}
