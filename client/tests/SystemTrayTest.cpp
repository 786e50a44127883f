/*
 * Drives the CSystemTray singleton against a recording backend in place of the desktop's
 * notification area and checks its icon, tooltip, blinking, clicks, hover tip and menu. Each test
 * starts from a fixture that installs the backend, fills in the own user and creates the icon on a
 * small owner window. A test changes status, alerts or settings, then has the tray pick that up
 * with Refresh or UpdateTip. Time passes either through direct OnTick calls or through a test
 * clock whose due timers run when messages are dispatched. Tray, alerts and settings are shared by
 * all tests, so the fixture resets them around each one.
 */
#include "UI/SystemTray.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QPainter>
#include <vector>

#include "KitTestSupport.h"
#include "ListTestEnv.h"
#include "dialogs/MsgTrayTipDlg.h"
#include "dialogs/NotificationAlert.h"
#include "fundra/VKMap.h"
#include "messra/IMSysCfgMgr.h"
#include "platform/Message.h"
#include "platform/Text.h"
#include "uikit/MenuWnd.h"
#include "uikit/WinCursor.h"
#include "uikit/WindowWnd.h"

using namespace DuiLib;

namespace {

// A notification area that shows nothing and remembers what it was asked.
class RecordingTray : public ITrayBackend {
 public:
  // The backend installs itself for its own lifetime and puts the previous one back when
  // destroyed, so it must outlive the tray calls of its test.
  RecordingTray() { m_previous = SetTrayBackend(this); }
  ~RecordingTray() override { SetTrayBackend(m_previous); }
  bool IsAvailable() override { return available; }
  bool Show(UINT_PTR, const std::vector<DWORD>& argb, int width, int height, const CDuiString& t) override {
    // One entry per show, so the size counts how often the area was handed a frame and back()
    // tells whether the latest was blank.
    blank.push_back(argb.empty());
    tip = t;
    // A blank show may come without a size; keep it a see-through icon.
    shown = QImage(width > 0 ? width : 16, height > 0 ? height : 16, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels. Without the fill a blank frame would show leftovers,
    // and comparing two pictures would mean nothing.
    shown.fill(Qt::transparent);
    // Copies only when there is one value per pixel, row by row. A blank 16x16 show has 0 values
    // instead of 256, so the image stays transparent.
    if (argb.size() == static_cast<size_t>(width) * height)
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) shown.setPixel(x, y, argb[static_cast<size_t>(y) * width + x]);
    return true;
  }
  void Hide(UINT_PTR) override { ++hides; }
  bool Balloon(UINT_PTR, const CDuiString&, const CDuiString&, DWORD, UINT) override { return true; }

  // A test sets this to false to play a desktop without a notification area, and back to true when
  // the area appears.
  bool available = true;
  std::vector<bool> blank;  // per show: no picture
  CDuiString tip;
  QImage shown;  // the last picture, transparent when blank
  int hides = 0;

 private:
  ITrayBackend* m_previous;
};

class Owner : public CWindowWnd {
 public:
  LPCTSTR GetWindowClassName() const override { return u"TrayTestOwner"; }
  // Keeps the command of each menu reply in order of arrival, then passes the message on as usual.
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override {
    if (uMsg == CSystemTray::kMenuReply) commands.push_back(wParam);
    return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
  }
  std::vector<WPARAM> commands;
};

HICON Icon(UINT id) { return LoadIconW(nullptr, MAKEINTRESOURCEW(id)); }

// Starts the client data afresh with user 10001 as the own user. The tray is not told, so a test
// has to call Refresh or UpdateTip before it looks at the result.
void SetOwnStatus(std::uint8_t status, const char16_t* nick = u"Alice") {
  clienttest::ResetData(10001);
  user_info& self = CIMDataMgr::Instance().UpsertUser(10001);
  self.ui32Uid = 10001;
  self.ui8State = status;
  self.strNick = nick;
}

class SystemTrayTest : public ::testing::Test {
 protected:
  // The pictures are registered before the icon is created from one of them. The icon starts with
  // the offline picture although the own status is 1, so the online picture appears only after the
  // tray has been refreshed.
  void SetUp() override {
    CSystemTray::RegisterIconFiles(platform::Utf8ToWide(PARLIX_SKIN "/tray"));
    CNotificationAlert::Instance().Clear();
    CIMSysCfgMgr::Instance().Clear();
    SetOwnStatus(1);
    m_hWnd = m_owner.Create(nullptr, u"owner", UI_WS_POPUP, 0);
    ASSERT_NE(m_hWnd, nullptr);
    ASSERT_TRUE(tray().Create(m_hWnd, Icon(CSystemTray::kIconOffline)));
  }
  // The icon goes before its owner window does. A test may have deleted it already; the second
  // call then just returns false.
  void TearDown() override {
    tray().DeleteIcon();
    CNotificationAlert::Instance().Clear();
    DestroyWindow(m_hWnd);
  }
  static CSystemTray& tray() { return CSystemTray::Instance(); }
  // The icon deleted and no area to add it to (about a second of attempts).
  void LoseTheArea() {
    // Deleting the icon keeps the owner window, so a later AddIcon works without another Create.
    tray().DeleteIcon();
    m_backend.available = false;
    tray().AddIcon();
  }
  // Ticks until the counter is a multiple of n.
  static void TickTo(std::uint32_t n) {
    while (tray().TickCount() % n != 0) tray().OnTick();
  }

  // Declared first, so it is installed before the owner exists and removed after the owner is
  // gone.
  RecordingTray m_backend;
  Owner m_owner;
  HWND m_hWnd = nullptr;
};

TEST_F(SystemTrayTest, CreateAddsTheIconWithItsTip) {
  EXPECT_TRUE(tray().IsShown());
  EXPECT_EQ(m_backend.tip, CDuiString(u"Mivora"));
  const auto& data = tray().GetIconData();
  EXPECT_EQ(data.uCallbackMessage, 1125u);
  EXPECT_EQ(data.hIcon, Icon(CSystemTray::kIconOffline));

  EXPECT_TRUE(tray().DeleteIcon());
  EXPECT_FALSE(tray().IsShown());
  // The second delete finds no icon and does not reach the backend, which is why one hide is
  // counted for two calls.
  EXPECT_FALSE(tray().DeleteIcon());
  EXPECT_EQ(m_backend.hides, 1);
}

// The fixture's icon has to go first. Create with a null window then leaves the tray disabled, and
// AddIcon adds nothing even though the backend is available.
TEST_F(SystemTrayTest, WithoutAnOwnerWindowEveryOperationIsANoOp) {
  tray().DeleteIcon();
  EXPECT_FALSE(tray().Create(nullptr, Icon(CSystemTray::kIconOffline)));
  EXPECT_FALSE(tray().IsEnabled());
  EXPECT_FALSE(tray().SetIconById(CSystemTray::kIconOnline));
  tray().AddIcon();
  EXPECT_FALSE(tray().IsShown());
}

TEST_F(SystemTrayTest, WithoutANotificationAreaTheAddFailsAndComesBackOnTheNextAdd) {
  tray().DeleteIcon();
  m_backend.available = false;
  tray().AddIcon();  // about a second of attempts
  EXPECT_FALSE(tray().IsShown());
  m_backend.available = true;
  tray().AddIcon();
  EXPECT_TRUE(tray().IsShown());
}

// Without the icon in the area a change cannot take: the retry waits for the
// add after "TaskbarCreated" instead of ticking, then goes through.
TEST_F(SystemTrayTest, AChangeBeforeTheAreaTookTheIconWaitsForTheAddWithoutTicking) {
  LoseTheArea();
  platform::TestTickClock clock;
  // Other timers may be alive already, so the timer checks compare with this count and not with
  // zero.
  const std::size_t idleTimers = platform::LiveTimersForTesting(nullptr).size();
  // The change reports failure but is remembered as pending. No timer may run for it, since
  // ticking cannot succeed before the icon is in the area.
  EXPECT_FALSE(tray().SetIconById(CSystemTray::kIconBusy));
  EXPECT_TRUE(tray().IsRetryPending());
  EXPECT_EQ(platform::LiveTimersForTesting(nullptr).size(), idleTimers);

  m_backend.available = true;
  tray().AddIcon();
  ASSERT_TRUE(tray().IsShown());
  // The add already carries the busy icon asked for in the meantime. The retry still pending gets
  // its one timer now and is done within 200 ms.
  EXPECT_EQ(tray().GetIconData().hIcon, Icon(CSystemTray::kIconBusy));
  EXPECT_EQ(platform::LiveTimersForTesting(nullptr).size(), idleTimers + 1);
  clock.Advance(200);
  platform::DispatchPendingMessages();
  EXPECT_FALSE(tray().IsRetryPending());
  EXPECT_EQ(platform::LiveTimersForTesting(nullptr).size(), idleTimers);
}

// Without a notification area nobody sees the blink: it does not tick, and
// the area that appears later gets the frame the blink has reached, then the
// blink goes on.
TEST_F(SystemTrayTest, WithoutTheAreaTheBlinkSleepsAndTheAddShowsItsFrame) {
  LoseTheArea();
  platform::TestTickClock clock;
  const std::size_t idleTimers = platform::LiveTimersForTesting(nullptr).size();
  CNotificationAlert& alerts = CNotificationAlert::Instance();
  ASSERT_TRUE(alerts.AddMsgAlert(ALERT_SYSTEM_MSG, 5, ProtoValue()));
  tray().Refresh();
  const HICON picture = tray().GetFlashIcon();
  EXPECT_EQ(platform::LiveTimersForTesting(nullptr).size(), idleTimers);
  // With no timer running, no frame is handed out in this time. Which half of the blink has been
  // reached depends on the clock, so the checks below accept the blank or the picture.
  clock.Advance(1234);
  platform::DispatchPendingMessages();

  m_backend.available = true;
  tray().AddIcon();
  ASSERT_TRUE(tray().IsShown());
  const HICON added = tray().GetIconData().hIcon;
  EXPECT_TRUE(added == nullptr || added == picture);
  // What the backend was handed has to agree with the tray's own data, where a null icon means the
  // blank frame.
  EXPECT_EQ(m_backend.blank.back(), added == nullptr);
  // The next frame, within one blink step, is the other one.
  for (int ms = 0; ms < 400 && tray().GetIconData().hIcon == added; ++ms) {
    // Moves 1 ms at a time and stops at the first change. If none comes within 400 ms, the icon is
    // still the added one and the check after the loop fails.
    clock.Advance(1);
    platform::DispatchPendingMessages();
  }
  EXPECT_EQ(tray().GetIconData().hIcon, added == nullptr ? picture : nullptr);
  alerts.RemoveMsgAlert(ALERT_SYSTEM_MSG, 5);
  tray().Refresh();
}

TEST_F(SystemTrayTest, PresencePictureFollowsTheOwnStatus) {
  // The row order matters: status 4 has no picture of its own here and keeps the one before it, so
  // it passes with 108 only because it follows status 5.
  const struct {
    std::uint8_t status;
    UINT icon;
  } cases[] = {{1, 103}, {3, 104}, {6, 105}, {0, 106}, {2, 107}, {5, 108}, {4, 108}};  // 4 keeps the last
  for (const auto& c : cases) {
    SetOwnStatus(c.status);
    tray().Refresh();
    EXPECT_EQ(tray().GetIconData().hIcon, Icon(c.icon)) << int(c.status);
    EXPECT_FALSE(tray().IsFlashing());
  }
}

TEST_F(SystemTrayTest, AnUnreadAlertBlinksEvery400MsUntilItIsRead) {
  CNotificationAlert& alerts = CNotificationAlert::Instance();
  ASSERT_TRUE(alerts.AddMsgAlert(ALERT_SYSTEM_MSG, 5, ProtoValue()));
  tray().Refresh();
  ASSERT_TRUE(tray().IsFlashing());
  HICON picture = tray().GetFlashIcon();
  ASSERT_NE(picture, nullptr);

  // A full blink takes 8 ticks of 100 ms. Starting at a multiple of 8 makes the next four ticks
  // the blank half, which the expected list relies on.
  TickTo(8);
  std::vector<bool> shown;
  for (int i = 0; i < 16; ++i) {
    tray().OnTick();
    shown.push_back(tray().GetIconData().hIcon == picture);
    if (!shown.back()) {
      EXPECT_EQ(tray().GetIconData().hIcon, nullptr);
    }
  }
  // Blank for four ticks, the picture for four, in turn.
  const std::vector<bool> expected = {false, false, false, false, true, true, true, true,
                                      false, false, false, false, true, true, true, true};
  EXPECT_EQ(shown, expected);
  EXPECT_TRUE(m_backend.blank.size() >= 4);

  alerts.RemoveMsgAlert(ALERT_SYSTEM_MSG, 5);
  tray().Refresh();
  EXPECT_FALSE(tray().IsFlashing());
  EXPECT_EQ(tray().GetIconData().hIcon, Icon(CSystemTray::kIconOnline));
  // Eight ticks cover a whole blink, so a blank half would show up if the blinking had not
  // stopped.
  for (int i = 0; i < 8; ++i) tray().OnTick();
  EXPECT_EQ(tray().GetIconData().hIcon, Icon(CSystemTray::kIconOnline));
}

// What the notification area is handed: each blink frame once as it changes,
// the sender's picture in the shown frames, and the presence once read.
TEST_F(SystemTrayTest, TheAreaGetsEachBlinkFrameOnceAndThePresenceWhenRead) {
  CNotificationAlert& alerts = CNotificationAlert::Instance();
  ASSERT_TRUE(alerts.AddMsgAlert(ALERT_SYSTEM_MSG, 5, ProtoValue()));
  tray().Refresh();
  ASSERT_TRUE(tray().IsFlashing());
  TickTo(8);
  m_backend.blank.clear();
  std::vector<QImage> pictures;
  for (int i = 0; i < 16; ++i) {
    const std::size_t before = m_backend.blank.size();
    tray().OnTick();
    // Keeps a picture only on a tick that really handed over a frame; on the other ticks the
    // backend still holds the old one.
    if (m_backend.blank.size() > before && !m_backend.blank.back()) pictures.push_back(m_backend.shown);
  }
  // Sixteen ticks are two blinks with two changes each, so four shows and not sixteen.
  EXPECT_EQ(m_backend.blank, (std::vector<bool>{true, false, true, false}));
  ASSERT_EQ(pictures.size(), 2u);
  EXPECT_EQ(pictures[0], pictures[1]);
  // The top byte of an ARGB pixel is its alpha, so this asks that the middle of the icon is not
  // see-through.
  EXPECT_NE(pictures[0].pixel(8, 8) >> 24, 0u);

  alerts.RemoveMsgAlert(ALERT_SYSTEM_MSG, 5);
  tray().Refresh();
  ASSERT_FALSE(m_backend.blank.empty());
  EXPECT_FALSE(m_backend.blank.back());
  EXPECT_NE(m_backend.shown, pictures[0]);
  const std::size_t shows = m_backend.blank.size();
  for (int i = 0; i < 16; ++i) tray().OnTick();
  EXPECT_EQ(m_backend.blank.size(), shows);
}

// Through the real timer: a blink frame every 400 ms, nothing (and no timer)
// once read, and after a quiet spell the blink keeps the phase it had.
TEST_F(SystemTrayTest, TheTimerBlinksInOneRhythmAndSleepsOnceRead) {
  platform::TestTickClock clock;
  CNotificationAlert& alerts = CNotificationAlert::Instance();
  // When the area was handed a frame, the clock moving 1 ms at a time.
  auto run = [&](int ms) {
    std::vector<ULONGLONG> at;
    for (int i = 0; i < ms; ++i) {
      const std::size_t before = m_backend.blank.size();
      // Single milliseconds give each show its exact time. A larger step would stamp the frame
      // with the end of the step.
      clock.Advance(1);
      platform::DispatchPendingMessages();
      if (m_backend.blank.size() != before) at.push_back(clock.Now());
    }
    return at;
  };
  const std::size_t idleTimers = platform::LiveTimersForTesting(nullptr).size();
  tray().Refresh();
  EXPECT_TRUE(run(1000).empty());

  ASSERT_TRUE(alerts.AddMsgAlert(ALERT_SYSTEM_MSG, 5, ProtoValue()));
  tray().Refresh();
  EXPECT_EQ(platform::LiveTimersForTesting(nullptr).size(), idleTimers + 1);
  // One frame every 400 ms makes five in 2000 ms.
  const std::vector<ULONGLONG> first = run(2000);
  // The first frame may come up to the timer minimum (10 ms) late; the rest keep the rhythm.
  ASSERT_EQ(first.size(), 5u);
  // Starts at 2 because the gap between the first two frames is shortened when the first one comes
  // late.
  for (std::size_t i = 2; i < first.size(); ++i) EXPECT_EQ(first[i] - first[i - 1], 400u) << i;
  // These are the last four of the five frames, so frames[1] belongs to first[2]. The phase check
  // at the end depends on this pairing.
  const std::vector<bool> frames(m_backend.blank.end() - 4, m_backend.blank.end());
  EXPECT_TRUE(frames == (std::vector<bool>{true, false, true, false}) ||
              frames == (std::vector<bool>{false, true, false, true}));

  alerts.RemoveMsgAlert(ALERT_SYSTEM_MSG, 5);
  tray().Refresh();
  EXPECT_EQ(tray().GetIconData().hIcon, Icon(CSystemTray::kIconOnline));
  EXPECT_EQ(platform::LiveTimersForTesting(nullptr).size(), idleTimers);
  EXPECT_TRUE(run(2000).empty());

  // 12345 is not a multiple of 400 (345 remain), so a blink that began anew with each alert would
  // fall out of step with the first one.
  clock.Advance(12345);
  platform::DispatchPendingMessages();
  ASSERT_TRUE(alerts.AddMsgAlert(ALERT_SYSTEM_MSG, 5, ProtoValue()));
  tray().Refresh();
  const std::vector<ULONGLONG> again = run(2000);
  ASSERT_EQ(again.size(), 5u);
  EXPECT_EQ((again[2] - first[2]) % 400, 0u);
  // Two blink steps make 800 ms. If the two third frames lie a multiple of 800 apart they must be
  // the same kind, otherwise opposite kinds: 1600 ms gives equal frames, 2000 ms different ones.
  // The third of five shows is third from the end.
  EXPECT_EQ((again[2] - first[2]) % 800 == 0, m_backend.blank[m_backend.blank.size() - 3] == frames[1]);
  alerts.RemoveMsgAlert(ALERT_SYSTEM_MSG, 5);
  tray().Refresh();
}

TEST_F(SystemTrayTest, ConnectingAnimatesEvery500MsAndStopsWhenCleared) {
  tray().SetConnecting(true);
  TickTo(5);
  std::vector<HICON> frames;
  for (int i = 0; i < 30; ++i) {
    const HICON before = tray().GetIconData().hIcon;
    tray().OnTick();
    // TickTo(5) makes the first tick of each group of five the one that changes the picture. The
    // other four must leave it alone.
    if (i % 5 == 0) {
      frames.push_back(tray().GetIconData().hIcon);
    } else {
      EXPECT_EQ(tray().GetIconData().hIcon, before);
    }
  }
  // Thirty ticks give six changes: 103, the picture of status 1, at every second place, with 110
  // and 109 taking turns between.
  const std::vector<HICON> expected = {Icon(103), Icon(110), Icon(103), Icon(109), Icon(103), Icon(110)};
  EXPECT_EQ(frames, expected);

  tray().SetConnecting(false);
  const HICON last = tray().GetIconData().hIcon;
  for (int i = 0; i < 10; ++i) tray().OnTick();
  EXPECT_EQ(tray().GetIconData().hIcon, last);
}

TEST_F(SystemTrayTest, TooltipNamesTheUserAndHotKeysAndIsCutAt127) {
  const unsigned games = CVKMap::CalculateHotkey(true, false, true, 'Z', true);
  // The tooltip's games line shows the hot key stored under setting 769. The friend list's key is
  // not set, so its line is expected to show the text for 0.
  CIMSysCfgMgr::Instance().SetValue(769, ProtoValue(games), false);
  tray().UpdateTip();
  EXPECT_EQ(std::u16string(tray().GetIconData().szTip),
            u"Mivora在线：Alice\nMivora游戏：" + CVKMap::HotKeyString(games) + u"\n好友列表：" + CVKMap::HotKeyString(0));

  SetOwnStatus(1, std::u16string(200, u'n').c_str());
  tray().UpdateTip();
  const std::u16string tip = tray().GetIconData().szTip;
  // The name of 200 characters runs over the limit. The cut falls at the end, so the leading
  // status text survives.
  EXPECT_EQ(tip.size(), 127u);
  EXPECT_EQ(tip.substr(0, 10), u"Mivora在线：n");

  SetOwnStatus(0);
  tray().UpdateTip();
  EXPECT_EQ(std::u16string(tray().GetIconData().szTip), u"Mivora");
}

TEST_F(SystemTrayTest, LeftClicksOpenGamesOrFriendsAndAreDebounced) {
  platform::TestTickClock clock;
  clock.Advance(10000);
  EXPECT_EQ(tray().OnTrayNotify(1, WM_LBUTTONUP), 0);  // another icon
  EXPECT_EQ(tray().OnTrayNotify(0, WM_LBUTTONUP), 1);
  // This click comes 300 ms after the accepted one and is dropped. The next, at 600 ms, counts, so
  // a dropped click does not start the wait again.
  clock.Advance(300);
  EXPECT_EQ(tray().OnTrayNotify(0, WM_LBUTTONUP), 0);
  clock.Advance(300);
  // Setting 261 switches what a left click opens: the first click sent command 12, the one after
  // this sends 14.
  CIMSysCfgMgr::Instance().SetValue(261, ProtoValue(1), false);
  EXPECT_EQ(tray().OnTrayNotify(0, WM_LBUTTONUP), 1);
  ASSERT_TRUE(kittest::WaitFor([&] { return m_owner.commands.size() == 2; }));
  EXPECT_EQ(m_owner.commands, (std::vector<WPARAM>{12, 14}));
}

TEST_F(SystemTrayTest, HoverTipOpensAfterTwoStillMovesAndClosesWhenTheCursorLeaves) {
  // The work area ends at 760 of 800, so the cursor at y 780 rests in the strip below it, where a
  // panel would be.
  kittest::TestScreens screens({ScreenMonitor{RECT{0, 0, 1280, 800}, RECT{0, 0, 1280, 760}, true}}, POINT{600, 780});
  CNotificationAlert::Instance().AddMsgAlert(ALERT_SYSTEM_MSG, 5, ProtoValue());
  // The first move only notes where the cursor is; the second at the same place opens the tip.
  EXPECT_EQ(tray().OnTrayNotify(0, WM_MOUSEMOVE), 1);
  EXPECT_FALSE(tray().IsTipShown());
  EXPECT_EQ(tray().OnTrayNotify(0, WM_MOUSEMOVE), 1);
  EXPECT_TRUE(tray().IsTipShown());
  ASSERT_NE(CMsgTrayTipDlg::s_pDlg, nullptr);
  EXPECT_EQ(std::u16string(tray().GetIconData().szTip), u"");  // the system tip would cover it

  // The cursor is checked once in ten ticks, so the tick right after a multiple of 10 runs the
  // check and the ten ticks further down contain the next one.
  TickTo(10);
  tray().OnTick();  // still there
  EXPECT_TRUE(tray().IsTipShown());
  screens.SetCursor(POINT{100, 100});
  for (int i = 0; i < 10; ++i) tray().OnTick();
  EXPECT_FALSE(tray().IsTipShown());
  EXPECT_EQ(std::u16string(tray().GetIconData().szTip).substr(0, 9), u"Mivora在线：");
  // The window may be gone at once or still wait for its delayed hiding; both count as closed.
  EXPECT_TRUE(CMsgTrayTipDlg::s_pDlg == nullptr || CMsgTrayTipDlg::s_pDlg->IsHidePending());
}

TEST_F(SystemTrayTest, MenuOnTheLoginViewBeforeAnyLoginOffersOnlyExit) {
  CMenuWnd* menu = tray().ShowMenu();
  ASSERT_NE(menu, nullptr);
  ASSERT_EQ(menu->GetItemCount(), 1);
  EXPECT_EQ(menu->GetItemAt(0)->GetItemId(), 16u);
  EXPECT_EQ(menu->GetItemAt(0)->GetText(), CDuiString(u"退出"));
  // ShowMenu returns while the menu is still open, which lets the test read its items but leaves
  // the closing to it.
  menu->CloseAll();
}

// A strip of what the notification area shows, three times enlarged: each
// presence, then a blink of an unread alert (blank, picture), then the
// frames of connecting.
TEST_F(SystemTrayTest, PictureOfTheIconInEachState) {
  std::vector<QImage> frames;
  // Status 4 is left out because it would only repeat the picture before it.
  for (std::uint8_t status : {1, 3, 6, 0, 2, 5}) {
    SetOwnStatus(status);
    tray().Refresh();
    frames.push_back(m_backend.shown);
  }
  SetOwnStatus(1);
  ASSERT_TRUE(CNotificationAlert::Instance().AddMsgAlert(ALERT_SYSTEM_MSG, 5, ProtoValue()));
  tray().Refresh();
  ASSERT_TRUE(tray().IsFlashing());
  // One tick past a multiple of 8 lies in the blank half, and four more reach the picture half.
  TickTo(8);
  tray().OnTick();
  frames.push_back(m_backend.shown);  // blank half
  for (int i = 0; i < 4; ++i) tray().OnTick();
  frames.push_back(m_backend.shown);  // picture half
  CNotificationAlert::Instance().Clear();
  tray().Refresh();
  tray().SetConnecting(true);
  TickTo(5);
  for (int i = 0; i < 3; ++i) {
    for (int t = 0; t < 5; ++t) tray().OnTick();
    frames.push_back(m_backend.shown);
  }
  tray().SetConnecting(false);

  // Each cell is 16 * 3 + 8 = 56 pixels wide, which leaves a margin of 4 around the enlarged icon.
  // Eleven frames make a strip of 616 by 56.
  constexpr int kScale = 3, kCell = 16 * kScale + 8;
  QImage strip(kCell * static_cast<int>(frames.size()), kCell, QImage::Format_ARGB32);
  strip.fill(QColor(0x30, 0x34, 0x3A));  // a dark panel, as most trays are
  QPainter p(&strip);
  for (size_t i = 0; i < frames.size(); ++i) {
    ASSERT_FALSE(frames[i].isNull()) << i;
    p.drawImage(QRect(static_cast<int>(i) * kCell + 4, 4, 16 * kScale, 16 * kScale), frames[i]);
  }
  // The painter has to let go of the image before it is saved.
  p.end();
  QDir().mkpath(PARLIX_SHOTS);
  const QString path = QString(PARLIX_SHOTS) + "/tray-icon-states.png";
  ASSERT_TRUE(strip.save(path, "PNG"));
  // Reads the file again, so the last check covers what was written and not just the image in
  // memory.
  const QImage back(path);
  ASSERT_FALSE(back.isNull());
  // Compares the middle of the first icon, at (28, 28), with the margin at (1, 1); a see-through
  // icon would show the same panel colour in both.
  EXPECT_NE(back.pixel(4 + 8 * kScale, 4 + 8 * kScale), back.pixel(1, 1)) << "the online icon is drawn";
}

}  // namespace
