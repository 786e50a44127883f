// A flood of posts from another program (platform_hostile_peer) into a kit
// window: the Qt loop's events and the window's timers must keep getting
// turns while posts are still queued, whichever loop serves the queue, and
// every post arrives, in order.

#include <QTimer>
#include <chrono>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "PeerProcess.h"
#include "TestSupport.h"
#include "HostileSupport.h"
#include "WindowTestSupport.h"
#include "platform/Time.h"
#include "uikit/PaintManagerUI.h"
#include "uikit/WindowWnd.h"
#include "uikit/WinUser.h"

using namespace DuiLib;

namespace {

constexpr UINT kFlood = WM_USER + 5;  // the peer's; wParam: its number in the flood
constexpr UINT_PTR kTimerId = 7;
// Four times the queue's share of another program's posts: the queue stays
// full for most of the flood.
constexpr long kFloodPosts = 40000;

// What a window took and when. A "turn" is a Qt timer or a window timer
// handled during the flood; with it, the count of flood posts taken before.
struct Record {
  std::vector<DWORD> queuedAt;  // GetMessageTime of each flood post, in taking order
  long outOfOrderAt = -1;
  struct Turn {
    long taken;
    DWORD at;
  };
  std::vector<Turn> qtTurns;
  std::vector<Turn> timerTurns;
  long Taken() const { return static_cast<long>(queuedAt.size()); }
  bool Flooding() const { return Taken() > 0 && Taken() < kFloodPosts; }
};

// Handles each flood post in about 50 us, as a window with real work does,
// so the peer fills the queue faster than the window empties it.
class FloodedWindow : public CWindowWnd {
 public:
  explicit FloodedWindow(Record* record) : m_record(record) {}
  LPCTSTR GetWindowClassName() const override { return u"FloodedWindow"; }
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override {
    if (uMsg == kFlood) {
      if (m_record->outOfOrderAt < 0 && wParam != static_cast<WPARAM>(m_record->Taken()))
        m_record->outOfOrderAt = m_record->Taken();
      m_record->queuedAt.push_back(GetMessageTime());
      const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(50);
      while (std::chrono::steady_clock::now() < until) {
      }
      if (m_record->Taken() == kFloodPosts) ::PostQuitMessage(0);
      return 0;
    }
    if (uMsg == WM_TIMER && wParam == kTimerId) {
      if (m_record->Flooding()) m_record->timerTurns.push_back({m_record->Taken(), GetTickCount()});
      return 0;
    }
    return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
  }

 private:
  Record* m_record;
};

enum class Loop { kGetMessage, kQtLoop };

struct LoopCase {
  Loop loop;
  const char* name;
};

void PrintTo(const LoopCase& c, std::ostream* os) { *os << c.name; }

class QueuePumpFlood : public ::testing::TestWithParam<LoopCase> {};

// The most flood posts taken between two turns, from the first post to the last.
long LongestRunWithoutTurn(const std::vector<Record::Turn>& turns) {
  long longest = 0, last = 0;
  for (const auto& t : turns) {
    longest = std::max(longest, t.taken - last);
    last = t.taken;
  }
  return std::max(longest, kFloodPosts - last);
}

// Turns that came while a flood post queued before them was still waiting:
// the post taken next after the turn was queued at an earlier tick.
int TurnsWithPostsWaiting(const Record& r, const std::vector<Record::Turn>& turns) {
  int n = 0;
  for (const auto& t : turns)
    if (t.taken < r.Taken() && r.queuedAt[static_cast<size_t>(t.taken)] < t.at) ++n;
  return n;
}

// Before, a GetMessageW loop never let Qt's loop run while posts were
// queued, and timers waited for an empty queue: a window flooded by a peer
// answered no input, paint or window manager ping for the whole flood. Qt's
// own loop ran the posts in batches of up to 10,000.
TEST_P(QueuePumpFlood, QtEventsAndTimersGetTurnsWhilePostsAreQueued) {
  testsupport::PrivateRuntimeDir dir;
  Record record;
  FloodedWindow wnd(&record);
  HWND h = wnd.Create(nullptr, u"flooded", UI_WS_POPUP, 0);
  ASSERT_TRUE(::IsWindow(h));
  ASSERT_NE(::SetTimer(h, kTimerId, 5, nullptr), 0u);
  QTimer qtTick;
  qtTick.setInterval(5);
  QObject::connect(&qtTick, &QTimer::timeout, [&] {
    if (record.Flooding()) record.qtTurns.push_back({record.Taken(), GetTickCount()});
  });
  qtTick.start();

  testsupport::PeerProcess peer("platform_hostile_peer", {"flood", testsupport::WindowArg(h), std::to_string(kFloodPosts)});
  ASSERT_EQ(peer.ReadLine(30000), "flooding");
  // Ends when the last post is taken, or the peer stops with posts missing.
  QTimer giveUp;
  giveUp.setSingleShot(true);
  QObject::connect(&giveUp, &QTimer::timeout, [] { ::PostQuitMessage(1); });
  giveUp.start(120000);
  if (GetParam().loop == Loop::kGetMessage) {
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  } else {
    CPaintManagerUI::MessageLoop();
  }
  giveUp.stop();
  qtTick.stop();

  EXPECT_EQ(peer.ReadLine(30000), "posted " + std::to_string(kFloodPosts) + " failed 0");
  EXPECT_EQ(record.Taken(), kFloodPosts);
  EXPECT_EQ(record.outOfOrderAt, -1);
  EXPECT_GT(TurnsWithPostsWaiting(record, record.qtTurns), 0) << "Qt's loop only ran once the queue was empty";
  EXPECT_GT(TurnsWithPostsWaiting(record, record.timerTurns), 0) << "the timer only ran once the queue was empty";
  // Far below a batch of the old pump, far above what one slice takes on a loaded machine.
  EXPECT_LT(LongestRunWithoutTurn(record.qtTurns), 2500);
  EXPECT_LT(LongestRunWithoutTurn(record.timerTurns), 2500);
  ::KillTimer(h, kTimerId);
  wnd.SendMessage(WM_CLOSE);
}

INSTANTIATE_TEST_SUITE_P(Loops, QueuePumpFlood,
                         ::testing::Values(LoopCase{Loop::kGetMessage, "GetMessageLoop"},
                                           LoopCase{Loop::kQtLoop, "QtLoop"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
