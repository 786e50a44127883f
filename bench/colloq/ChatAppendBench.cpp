// What showing one more message costs an open chat window, with 10 and with
// 1,000 messages shown: the message written into the display, laid out and
// the window painted, as the window does for each message that comes alone.
// Two windows, one per size, take their messages in turn. Prints the median
// and the slowest append of each and their ratio (goal: the same cost, within
// a factor of 1.5, however many messages are shown).
//
// Runs offscreen; no server: the messages are handed to the windows as the
// IM library hands them over.

#include <QApplication>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "ChatBenchEnv.h"
#include "GoalLine.h"
#include "KitTestSupport.h"
#include "colloq/ChatDlg.h"
#include "colloq/ChatDlgMap.h"
#include "messra/GroupInfo.h"
#include "platform/Message.h"
#include "richedit/UIRichEditEx.h"
#include "uikit/WinUser.h"

using Clock = std::chrono::steady_clock;

namespace {

constexpr std::uint32_t kShort = 20001, kLong = 20002;
constexpr int kShortShown = 10;
constexpr int kLongShown = 1000;
constexpr int kAppends = 60;
constexpr double kGoalRatio = 1.5;

im_message Message(std::uint32_t peer, int i) {
  im_message m;
  m.ui8Kind = MSG_KIND_FRIEND;
  m.ui32Uid = peer;
  m.ui32MsgTime = 1700000000 + static_cast<std::uint32_t>(i);
  m.bSelf = i % 3 == 0;
  m.strMsgId = "bench-" + std::to_string(peer) + "-" + std::to_string(i);
  m.strContent = u"第" + std::u16string(1, static_cast<char16_t>(u'0' + i % 10)) +
                 u"条消息：今天的比赛打得不错，晚上继续 gg, see www.example.com/" +
                 std::u16string(1, static_cast<char16_t>(u'a' + i % 26));
  return m;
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

  CChatDlg* shortChat = CChatDlgMap::Instance().OpenUserChatDlg(kShort);
  CChatDlg* longChat = CChatDlgMap::Instance().OpenUserChatDlg(kLong);
  if (!shortChat || !longChat) {
    std::fprintf(stderr, "the chat windows did not open\n");
    return 1;
  }
  for (CChatDlg* dlg : {shortChat, longChat}) ShowWindow(dlg->GetHWND(), SW_SHOW);
  for (int i = 0; i < kShortShown; ++i) shortChat->ShowMessage(Message(kShort, i));
  for (int i = 0; i < kLongShown; ++i) longChat->ShowMessage(Message(kLong, i));
  Drain();
  for (CChatDlg* dlg : {shortChat, longChat}) kittest::WindowWidget(dlg->GetHWND())->repaint();

  std::vector<double> shortTimes, longTimes;
  for (int n = 0; n < kAppends; ++n) {
    // The first to go alternates.
    if (n % 2 == 0) {
      shortTimes.push_back(Append(shortChat, kShortShown + n));
      longTimes.push_back(Append(longChat, kLongShown + n));
    } else {
      longTimes.push_back(Append(longChat, kLongShown + n));
      shortTimes.push_back(Append(shortChat, kShortShown + n));
    }
  }
  const double shortMedian = Median(shortTimes), longMedian = Median(longTimes);
  std::printf("append with %d shown: median %.2f ms, slowest %.2f ms\n", kShortShown, shortMedian,
              *std::max_element(shortTimes.begin(), shortTimes.end()));
  std::printf("append with %d shown: median %.2f ms, slowest %.2f ms\n", kLongShown, longMedian,
              *std::max_element(longTimes.begin(), longTimes.end()));
  PrintGoal("chat append 1000 shown / 10 shown", shortMedian > 0 ? longMedian / shortMedian : 0, "", "<=",
            kGoalRatio);
  CChatDlgMap::Instance().CloseAllChatDlg();
  Drain();
  return 0;
}
