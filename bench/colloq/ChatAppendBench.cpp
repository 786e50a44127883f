// What showing one more message costs an open chat window, with 10 and with
// 10,000 messages shown (every eighth of them a picture of its own): the message written into the display, laid out and
// the window painted, as the window does for each message that comes alone.
// Two windows, one per size, take their messages in turn. Prints the median
// and the slowest append of each and their ratio (goal: the same cost, within
// a factor of 1.5, however many messages are shown), and the memory the
// window showing 10,000 messages took.
//
// Runs offscreen; no server: the messages are handed to the windows as the
// IM library hands them over.

#include <QApplication>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "BenchTexts.h"
#include "ChatBenchEnv.h"
#include "GoalLine.h"
#include "KitTestSupport.h"
#include "colloq/ChatDlg.h"
#include "colloq/ChatDlgMap.h"
#include "messra/GroupInfo.h"
#include "platform/Message.h"
#include "platform/Text.h"
#include "richedit/UIRichEditEx.h"
#include "uikit/WinUser.h"

using Clock = std::chrono::steady_clock;

namespace {

constexpr std::uint32_t kShort = 20001, kLong = 20002;
constexpr int kShortShown = 10;
constexpr int kLongShown = 10000;
constexpr int kAppends = 60;
constexpr double kGoalRatio = 1.5;

std::u16string Text(int i) {
  return benchtexts::MessageText(i) + u" www.example.com/" + platform::Utf8ToWide(std::to_string(i * 7919 % 100000));
}

// A picture message: every eighth from the fourth on, among those shown
// before the appends (whose own cost is that of a text message).
bool IsPicture(int i, int shown) { return i < shown && i % 8 == 3; }

im_message Message(std::uint32_t peer, int i, int shown = 0) {
  im_message m;
  m.ui8Kind = MSG_KIND_FRIEND;
  m.ui32Uid = peer;
  m.ui32MsgTime = 1700000000 + static_cast<std::uint32_t>(i);
  m.bSelf = i % 3 == 0;
  m.strMsgId = "bench-" + std::to_string(peer) + "-" + std::to_string(i);
  if (IsPicture(i, shown)) {
    m.bSelf = false;  // a picture received, as it is downloaded
    m.strJson = ChatBenchEnv::PictureJson(i);
    m.strContent = u"[图片]";
    return m;
  }
  m.strContent = Text(i);
  return m;
}

// Resident memory of this process in KiB.
long ResidentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}

void Drain() {
  platform::DispatchPendingMessages();
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// One message shown and the window painted at once; milliseconds.
double Append(CChatDlg* dlg, int i) {
  QWidget* widget = kittest::WindowWidget(dlg->GetHWND());
  const auto start = Clock::now();
  dlg->ShowMessage(Message(dlg->GetId(), i));
  Drain();
  widget->repaint();
  return Ms(Clock::now() - start);
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
  QApplication app(argc, argv);
  ChatBenchEnv env;
  // --only-shown N: appends into the window of that size alone (for an
  // instruction count under callgrind, collected in Append).
  const int only = argc > 2 && std::string(argv[1]) == "--only-shown" ? std::atoi(argv[2]) : -1;

  CChatDlg* shortChat = CChatDlgMap::Instance().OpenUserChatDlg(kShort);
  CChatDlg* longChat = CChatDlgMap::Instance().OpenUserChatDlg(kLong);
  if (!shortChat || !longChat) {
    std::fprintf(stderr, "the chat windows did not open\n");
    return 1;
  }
  for (CChatDlg* dlg : {shortChat, longChat}) ShowWindow(dlg->GetHWND(), SW_SHOW);
  // Made before the timing and the memory figure (their pictures too).
  std::vector<im_message> longMessages;
  longMessages.reserve(kLongShown);
  for (int i = 0; i < kLongShown; ++i) longMessages.push_back(Message(kLong, i, kLongShown));
  for (int i = 0; i < kShortShown; ++i) shortChat->ShowMessage(Message(kShort, i, kShortShown));
  Drain();
  kittest::WindowWidget(shortChat->GetHWND())->repaint();
  // The long window's memory: what its messages took, shown and painted, on
  // top of the open window.
  const long before = ResidentKiB();
  const auto fillStart = Clock::now();
  for (int i = 0; i < kLongShown; ++i) {
    longChat->ShowMessage(longMessages[static_cast<std::size_t>(i)]);
    // As they come: a pass and a paint now and then, not one for all at the end.
    if (i % 500 == 499) Drain();
  }
  Drain();
  kittest::WindowWidget(longChat->GetHWND())->repaint();
  const double fillMs = Ms(Clock::now() - fillStart);
  const long after = ResidentKiB();
  std::printf("chat window showing %d messages: filled and painted in %.0f ms; resident memory grew by %.1f MiB "
              "(%.1f KiB a message), process %.1f MiB\n",
              kLongShown, fillMs, (after - before) / 1024.0, static_cast<double>(after - before) / kLongShown,
              after / 1024.0);

  std::vector<double> shortTimes, longTimes;
  for (int n = 0; n < kAppends; ++n) {
    // The first to go alternates.
    const bool doShort = only < 0 || only == kShortShown, doLong = only < 0 || only == kLongShown;
    if (n % 2 == 0) {
      if (doShort) shortTimes.push_back(Append(shortChat, kShortShown + n));
      if (doLong) longTimes.push_back(Append(longChat, kLongShown + n));
    } else {
      if (doLong) longTimes.push_back(Append(longChat, kLongShown + n));
      if (doShort) shortTimes.push_back(Append(shortChat, kShortShown + n));
    }
  }
  if (shortTimes.empty() || longTimes.empty()) {
    std::printf("appends into the window showing %d only\n", only);
    CChatDlgMap::Instance().CloseAllChatDlg();
    Drain();
    return 0;
  }
  const double shortMedian = Median(shortTimes), longMedian = Median(longTimes);
  std::printf("append with %d shown: median %.2f ms, slowest %.2f ms\n", kShortShown, shortMedian,
              *std::max_element(shortTimes.begin(), shortTimes.end()));
  std::printf("append with %d shown: median %.2f ms, slowest %.2f ms\n", kLongShown, longMedian,
              *std::max_element(longTimes.begin(), longTimes.end()));
  PrintGoal("chat window append of one message (shown, laid out, painted), median wall time, 10000 shown / 10 shown",
            shortMedian > 0 ? longMedian / shortMedian : 0, "", "<=", kGoalRatio);
  CChatDlgMap::Instance().CloseAllChatDlg();
  Drain();
  return 0;
}
