// The friend hover card: its timers through delivered WM_TIMER on a test clock,
// the offline line, the game row, the role block, the card's height, both
// placements, the circle panel with its page from a loopback server, and the
// press rule that opens the circle.

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "KitTestSupport.h"
#include "SmallDlgServer.h"
#include "TestHttpServer.h"
#include "TestSupport.h"
#include "WindowTestHelpers.h"
#include "dialogs/CommonDlgMgr.h"
#include "dialogs/FriendInfoTipDlg.h"
#include "dialogs/ModifyCommonDlg.h"
#include "messra/IMDataMgr.h"
#include "platform/Message.h"
#include "platform/Text.h"
#include "platform/Time.h"
#include "runtime/http/HttpCommand.h"
#include "setvara/AppConfig.h"
#include "setvara/TVPathMgr.h"
#include "uikit/ButtonUI.h"
#include "uikit/ContainerUI.h"
#include "uikit/WebkitUI.h"
#include "uikit/WinUser.h"
#include "utilon/GameInfoMgr.h"

using namespace DuiLib;

namespace dialogstest {
namespace {

// Checks the friend hover card by changing bob's record in the data manager, telling the card to
// read it again, and measuring the window and its controls. There is one card at a time, held in
// CFriendInfoTipDlg::s_pDlg, so a test that wants a new one closes the old one and waits until it
// is gone. Most tests start from ShownCard, which skips the delay before showing; the timer test
// goes through ShowDlg and a test clock instead. The circle tests store a zone answer with
// AnswerZone and let the card load the page from a loopback server.
constexpr char kCirclePage[] =
    "<html><body><h3>Bob的Mivora圈</h3><p>今晚八点，龙域传说副本集合！</p><p>已有 12 人点赞</p></body></html>";
// Shown (0/1), id, PC game (0/1), name: seven shown games and one that is not.
constexpr char kGameList[] =
    "1\t1\t1\t星海纪元\n1\t2\t1\t龙域传说\n1\t3\t1\t剑影江湖\n0\t4\t1\t远古战歌\n"
    "1\t5\t0\t口袋萌宠\n1\t6\t0\t方块消消乐\n1\t42\t0\t宠物大作战\n1\t7\t0\t星际农场\n";
const RECT kScreen{0, 0, 1280, 1024};
// The work area ends 40 above the screen's bottom, so a card limited by 984 rather than 1024 shows
// that the work area is what counts.
const RECT kWork{0, 0, 1280, 984};

// Fixture with bob's record, an owner window, a game list and a page server. The record, the
// circle setting and the game list live in singletons; the first two are saved in SetUp and put
// back in TearDown, so that one test's changes do not reach the next.
class FriendInfoTipDlgTest : public SignedInTest {
 protected:
  void SetUp() override {
    SignedInTest::SetUp();
    ASSERT_TRUE(CHttpCommand::InitGlobalCommand());
    ASSERT_TRUE(games.isValid());
    const QString list = games.filePath("gameinfo.txt");
    {
      // The inner scope closes the file, so the whole list is on disk before GameInfoMgr loads it.
      QFile file(list);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      file.write(kGameList);
    }
    ASSERT_TRUE(GameInfoMgr::Instance().LoadU8(list.toStdU16String()));
    m_circle = CAppConfig::Instance().m_strCircle;
    bob = data.GetUserInfo(kBob);
    ASSERT_NE(bob, nullptr);
    // A full copy, not a pointer: the tests write straight into the live record.
    saved = *bob;
    // An owner to stand beside, as the main window or a group window.
    CModifyCommonDlg* owner = CCommonDlgMgr::Instance().ShowModifyRemarkDlg(kBob, nullptr);
    ASSERT_NE(owner, nullptr);
    hOwner = windows.Add(owner->GetHWND());
  }
  // The card is closed and waited for first, so that no live card sees the record or the setting
  // change back, or the HTTP command go away. Bob is looked up again rather than reached through
  // the kept pointer.
  void TearDown() override {
    CFriendInfoTipDlg::CloseDlg();
    WaitFor([] { return CFriendInfoTipDlg::s_pDlg == nullptr; });
    if (user_info* u = data.GetUserInfo(kBob)) *u = saved;
    CAppConfig::Instance().m_strCircle = m_circle;
    CHttpCommand::UnInitGlobalCommand();
  }
  // The card for bob, made and shown at once. Showing asks the library for
  // the friend's details and role; their answers are in before the test
  // changes the record.
  CFriendInfoTipDlg* ShownCard() {
    // ShowDlg only makes the card and InitData fills it; the WM_TIMER sent below shows it without
    // a second's wait, as the window cannot tell it from a real timer. The log is made before that
    // message so that neither answer is missed.
    CFriendInfoTipDlg* card = CFriendInfoTipDlg::ShowDlg(kBob, hOwner);
    if (!card) return nullptr;
    card->InitData();
    EventLog log;
    SendMessageW(card->GetHWND(), WM_TIMER, CFriendInfoTipDlg::kShowTimer, 0);
    // Details and role are both reported as IMEVT_USER_INFO_CHANGED for bob, so two such events
    // mean that both are in. Running out of time is not reported here: the card is returned all
    // the same.
    WaitFor([&] {
      int answers = 0;
      for (const EventLog::Event& e : log.events)
        answers += e.id == IMEVT_USER_INFO_CHANGED && e.p2 == static_cast<long>(kBob);
      return answers >= 2;
    });
    // Fetched again after the answers, so that the tests write to the record the data manager
    // holds now.
    bob = data.GetUserInfo(kBob);
    return card;
  }
  static int Height(CFriendInfoTipDlg* card) { return WindowSize(card->GetHWND()).cy; }
  // The zone answer the circle panel waits for, as the library keeps it.
  void AnswerZone(const std::u16string& url, unsigned int high, unsigned int code = 0) {
    // The event carries no data of its own, so the answer must be in bob's objZone before it is
    // sent. The high value is the page's height, which the card adds below the circle row. Callers
    // wait for the effect instead of expecting it on return.
    ProtoValue zone(ProtoValue::ObjectType);
    zone[u"ui8Code"] = code;
    zone[u"strZoneUrl"] = url;
    zone[u"ui32High"] = high;
    zone[u"ui32TickCount"] = static_cast<unsigned int>(GetTickCount());
    data.GetUserInfo(kBob)->objZone = zone;
    IMMain::Instance().IMEventProcess(IMEVT_ZONE_TIPS_RESULT, 0, 0, ProtoValue::null);
  }

  CIMDataMgr& data = CIMDataMgr::Instance();
  user_info* bob = nullptr;
  user_info saved;
  HWND hOwner = nullptr;
  std::u16string m_circle;
  QTemporaryDir games;
  OpenWindows windows;
  // Just the one path has a page; any other gets a 404, so a wrongly built address shows up as
  // missing page text.
  TestHttpServer server{[](const TestRequest& request, TestConnection& connection) {
    if (request.target == "/circle/10002") {
      connection.Respond(200, kCirclePage, "Content-Type: text/html; charset=utf-8\r\n");
    } else {
      connection.Respond(404, "missing");
    }
  }};
};

TEST_F(FriendInfoTipDlgTest, OfflineDaysLadder) {
  // The rows sit on both sides of the steps: 2 days give no text and 3 the first one, 13 is still
  // one week and 14 two, 119 is three months and 120 the last step. 65535 is the largest value
  // ui16OfflineDays can hold.
  const std::pair<unsigned int, std::u16string> rows[] = {
      {0, u""},        {2, u""},           {3, u"已离线3天"},   {6, u"已离线6天"},     {7, u"已离线一周"},
      {13, u"已离线一周"}, {14, u"已离线两周"}, {21, u"已离线三周"}, {30, u"已离线一个月"}, {59, u"已离线一个月"},
      {60, u"已离线两个月"}, {90, u"已离线三个月"}, {119, u"已离线三个月"}, {120, u"已离线很久了"}, {65535, u"已离线很久了"},
  };
  for (const auto& [days, text] : rows) EXPECT_EQ(CFriendInfoTipDlg::OfflineText(days), text) << days;

  CFriendInfoTipDlg* card = ShownCard();
  ASSERT_NE(card, nullptr);
  const HWND h = card->GetHWND();
  // The height without the offline line is measured, not fixed, so the check below is only about
  // the 12 that the line adds: vlt_sign grows from 40 to 52 and the window with it.
  const int without = Height(card);
  bob->ui16OfflineDays = 3;
  card->UpdateData();
  EXPECT_EQ(ControlText(h, u"lb_offline_day"), u"已离线3天");
  EXPECT_TRUE(ControlVisible(h, u"lb_offline_day"));
  EXPECT_EQ(card->GetPaintManager().FindControl(u"vlt_sign")->GetFixedHeight(), 52);
  EXPECT_EQ(Height(card), without + 12);
  bob->ui16OfflineDays = 2;
  card->UpdateData();
  EXPECT_FALSE(ControlVisible(h, u"lb_offline_day"));
  EXPECT_EQ(card->GetPaintManager().FindControl(u"vlt_sign")->GetFixedHeight(), 40);
  EXPECT_EQ(Height(card), without);
}

TEST_F(FriendInfoTipDlgTest, ANumberAbove2To31IsShownUnsigned) {
  // Above 2147483647, so printing it as a signed number would give a negative id.
  constexpr std::uint32_t kBig = 3000000000u;
  user_info& big = data.UpsertUser(kBig);
  big.ui32Uid = kBig;
  big.strNick = u"Big";
  CFriendInfoTipDlg* card = CFriendInfoTipDlg::ShowDlg(kBig, hOwner);
  ASSERT_NE(card, nullptr);
  card->InitData();
  EXPECT_EQ(ControlText(card->GetHWND(), u"lb_user_id"), u" #3000000000 ");
}

TEST_F(FriendInfoTipDlgTest, PlayedGamesInColourOthersGreyAndNoPictureFromTheFifth) {
  ProtoValue played(ProtoValue::ArrayType);
  // Unsorted and with 3 twice, to show that the slots are sorted and hold each game once.
  for (unsigned int id : {3u, 1u, 3u}) played.append(ProtoValue(id));
  CFriendInfoTipDlg* card = ShownCard();
  ASSERT_NE(card, nullptr);
  bob->objExtra[u"arrPlayedGames"] = played;
  card->UpdateData();
  EXPECT_TRUE(Shot(card->GetHWND(), "hover-card-games.png"));
  const std::vector<CFriendInfoTipDlg::GameSlot> gameSlots = CFriendInfoTipDlg::GameSlots(bob->objExtra);
  // Played ones ascending and once, then the listed ones in the list's order.
  const std::vector<unsigned int> order = {1, 3, 2, 5, 6, 42, 7};
  ASSERT_EQ(gameSlots.size(), order.size());
  for (size_t i = 0; i < order.size(); ++i) {
    EXPECT_EQ(gameSlots[i].id, order[i]);
    EXPECT_EQ(gameSlots[i].played, i < 2);
  }

  auto* row = static_cast<CContainerUI*>(card->GetPaintManager().FindControl(u"hlt_game"));
  // Each game takes two children, a spacer 4 wide and then its icon, so game i has its spacer at
  // 2i and its icon at 2i + 1.
  ASSERT_EQ(row->GetCount(), static_cast<int>(2 * gameSlots.size()));
  for (size_t i = 0; i < gameSlots.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(row->GetItemAt(static_cast<int>(2 * i))->GetFixedWidth(), 4);
    auto* icon = static_cast<CButtonUI*>(row->GetItemAt(static_cast<int>(2 * i + 1)));
    EXPECT_FALSE(icon->IsEnabled());
    EXPECT_EQ(icon->GetFixedWidth(), 25);
    // A game without a name has no tooltip.
    EXPECT_EQ(std::u16string(icon->GetToolTip()), GameInfoMgr::Instance().GetGameName(gameSlots[i].id));
    const std::u16string image(icon->GetNormalImage());
    // Indexes count from 0, so games 42 and 7 at 5 and 6 are the ones without a picture. They
    // still have a button and a tooltip.
    if (i >= 5) {
      EXPECT_TRUE(image.empty());
    } else {
      EXPECT_NE(image.find(u"roundcorner='4,4'"), std::u16string::npos);
      EXPECT_EQ(image.find(u"gray='true'") != std::u16string::npos, !gameSlots[i].played);
    }
  }
}

TEST_F(FriendInfoTipDlgTest, TheRoleBlockAndTheCardsHeight) {
  CAppConfig::Instance().m_strCircle = u"on";
  struct Row {
    const char* name;
    bool role, circle, folded;
    unsigned int offlineDays;
    int height;
  };
  const Row rows[] = {
      {"plain", false, false, false, 0, 120},
      {"a role", true, false, false, 0, 200},
      {"offline", false, false, false, 30, 132},
      {"the circle row", false, true, false, 0, 120 + 26 + 10},
      {"the circle row with a role and offline", true, true, false, 9, 200 + 36 + 12},
      {"folded out", false, true, true, 0, 120 + 36 + 150},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Set before the card is made, so that each card starts with its row's setting.
    CAppConfig::Instance().m_strCircle = row.circle ? u"on" : u"";
    CFriendInfoTipDlg* card = ShownCard();
    ASSERT_NE(card, nullptr);
    const HWND h = card->GetHWND();
    bob->ui16OfflineDays = static_cast<std::uint16_t>(row.offlineDays);
    // Game 1 ties three things together: this id, the key "1" in the roles below and the name from
    // the game list shown in the block.
    bob->ui16OnlineGameId = row.role ? 1 : 0;
    ProtoValue roles(ProtoValue::ObjectType);
    ProtoValue list(ProtoValue::ArrayType);
    // A role with an empty name comes first in the list, so finding Ragnar in the block shows that
    // it was passed over.
    ProtoValue unnamed(ProtoValue::ObjectType);
    unnamed[u"ui32RoleId"] = 5u;
    unnamed[u"strRole"] = u"";
    list.append(unnamed);
    ProtoValue ragnar(ProtoValue::ObjectType);
    ragnar[u"ui32RoleId"] = 900001u;
    ragnar[u"strRole"] = u"Ragnar";
    ragnar[u"ui16Level"] = 35u;
    ragnar[u"strServer"] = u"二区 S2";
    list.append(ragnar);
    roles[u"1"] = list;
    bob->objOnlineGameRoles = roles;
    // The folded row needs no UpdateData: the click and the zone answer bring the card up to date,
    // and a filled circle address shows that the answer was taken.
    if (row.folded) {
      ASSERT_TRUE(PostClick(h, u"btn_mivoraq_title"));
      ASSERT_TRUE(WaitFor([&] { return card->IsFoldedOut(); }));
      AnswerZone(server.Url("/circle/10002"), 150);
      ASSERT_TRUE(WaitFor([&] { return !card->GetCircleUrl().empty(); }));
    } else {
      card->UpdateData();
    }
    EXPECT_EQ(Height(card), row.height);
    EXPECT_EQ(WindowSize(h).cx, 300);
    EXPECT_EQ(ControlVisible(h, u"vlt_online_gaming_role"), row.role);
    EXPECT_EQ(ControlVisible(h, u"hlt_mivoraq_tarvello"), row.circle);
    if (row.role) {
      EXPECT_EQ(ControlText(h, u"lb_online_gaming_name"), u"《星海纪元》游戏中");
      EXPECT_EQ(ControlText(h, u"lb_role_name"), u"Ragnar");
      EXPECT_EQ(ControlText(h, u"lb_role_level"), u"Lv 35");
      EXPECT_EQ(ControlText(h, u"lb_role_other_info"), u"二区 S2");
      Settle(100);
      EXPECT_TRUE(Shot(h, row.offlineDays ? "hover-card-role-offline.png" : "hover-card-role.png"));
    }
    CFriendInfoTipDlg::CloseDlg();
    // The next row must not start while this card still stands, or ShowDlg could hand back the old
    // one.
    ASSERT_TRUE(Gone(h));
  }
}

TEST_F(FriendInfoTipDlgTest, ShowsAfterASecondAndGoesASecondAfterTheMouseLeft) {
  platform::TestTickClock clock;
  // Moves the test clock and then lets messages run for a short real time, so that a timer now due
  // is delivered before the next check.
  auto tick = [&](ULONGLONG ms) {
    clock.Advance(ms);
    Settle(50);
  };
  // Resting on the row for less than a second shows nothing.
  CFriendInfoTipDlg* card = CFriendInfoTipDlg::ShowDlg(kBob, hOwner);
  ASSERT_NE(card, nullptr);
  card->InitData();
  const HWND h = card->GetHWND();
  EXPECT_TRUE(card->IsShowTimerArmed());
  tick(600);
  EXPECT_FALSE(IsWindowVisible(h));
  CFriendInfoTipDlg::HideDlg();
  EXPECT_FALSE(card->IsShowTimerArmed());
  EXPECT_TRUE(card->IsHideTimerArmed());
  // The clock is now 1600 past ShowDlg, yet the card was never shown: HideDlg stopped the show
  // timer at 600 and started the hide timer.
  tick(1000);
  EXPECT_TRUE(Gone(h));
  EXPECT_EQ(CFriendInfoTipDlg::s_pDlg, nullptr);

  // Resting a second shows it; from the row onto the card keeps it.
  card = CFriendInfoTipDlg::ShowDlg(kBob, hOwner);
  card->InitData();
  const HWND h2 = card->GetHWND();
  // 999 and then 1 pin the limit to exactly 1000 ms; the hide timer is tested the same way below.
  tick(999);
  EXPECT_FALSE(IsWindowVisible(h2));
  tick(1);
  EXPECT_TRUE(WaitFor([&] { return IsWindowVisible(h2) != FALSE; }));
  EXPECT_EQ(CFriendInfoTipDlg::ShowDlg(kBob, hOwner), card) << "one card";
  EXPECT_FALSE(card->IsShowTimerArmed()) << "shown: no second show";
  CFriendInfoTipDlg::HideDlg();
  SendMessageW(h2, WM_MOUSEMOVE, 0, MAKELPARAM(20, 20));
  EXPECT_FALSE(card->IsHideTimerArmed());
  // Three times the hide delay: the card would be gone by now if the mouse move had not stopped
  // the timer.
  tick(3000);
  EXPECT_TRUE(IsWindowVisible(h2));
  // Leaving the card closes it a second later.
  SendMessageW(h2, WM_MOUSELEAVE, 0, 0);
  EXPECT_TRUE(card->IsHideTimerArmed());
  tick(999);
  EXPECT_TRUE(IsWindow(h2));
  tick(1);
  EXPECT_TRUE(Gone(h2));
}

TEST_F(FriendInfoTipDlgTest, PlacedBesideThePointOrTheOwnerInsideTheMonitor) {
  // A fixed monitor makes the expected places independent of the machine the test runs on.
  kittest::TestScreens screens({ScreenMonitor{kScreen, kWork, true}});
  CFriendInfoTipDlg* card = ShownCard();
  ASSERT_NE(card, nullptr);
  const HWND h = card->GetHWND();
  const int cardH = Height(card);
  struct Row {
    const char* name;
    RECT owner;
    bool byOriPt;
    POINT pt;
    POINT at;
  };
  // The card is 300 wide. Left of the point with a gap of 10 gives 700 - 310 = 390; from 120 that
  // would be -190, so it goes to the owner's right edge, 260 + 10. Right of an owner ending at
  // 1200 it would reach 1510, past 1280, so it goes to 950 - 300 = 650, this time without the gap.
  const Row rows[] = {
      {"left of the point", RECT{700, 100, 1000, 700}, false, POINT{700, 300}, POINT{700 - 300 - 10, 300}},
      {"at the monitor's left edge: right of the anchor", RECT{0, 100, 260, 700}, false, POINT{120, 300},
       POINT{260 + 10, 300}},
      {"kept above the bottom", RECT{700, 100, 1000, 700}, false, POINT{700, 950}, POINT{390, 984 - cardH}},
      {"kept below the top", RECT{700, 100, 1000, 700}, false, POINT{700, -40}, POINT{390, 0}},
      {"right of the owner", RECT{300, 100, 600, 700}, true, POINT{500, 400}, POINT{610, 400}},
      {"no room right of the owner: left of the point", RECT{900, 100, 1200, 700}, true, POINT{950, 400},
       POINT{950 - 300, 400}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    MoveWindow(hOwner, row.owner.left, row.owner.top, row.owner.right - row.owner.left,
               row.owner.bottom - row.owner.top, FALSE);
    if (row.byOriPt) {
      // The first point is the same in both rows that come here; the expected places follow from
      // the second point and the owner.
      card->SetTipPosByOriPt(POINT{0, 0}, row.pt);
    } else {
      card->SetTipPos(row.pt, hOwner);
    }
    const RECT rc = WindowRect(h);
    EXPECT_EQ(rc.left, row.at.x);
    EXPECT_EQ(rc.top, row.at.y);
  }
}

TEST_F(FriendInfoTipDlgTest, TheCirclePanelFoldsOutWithItsPage) {
  CAppConfig::Instance().m_strCircle = u"on";
  kittest::TestScreens screens({ScreenMonitor{kScreen, kWork, true}});
  CFriendInfoTipDlg* card = ShownCard();
  ASSERT_NE(card, nullptr);
  const HWND h = card->GetHWND();
  EXPECT_EQ(ControlText(h, u"btn_mivoraq_title"), u"Bob的Mivora圈");
  EXPECT_EQ(ControlText(h, u"lb_user_name"), u"Bob");
  EXPECT_EQ(ControlText(h, u"lb_user_id"), u" #10002 ");
  EXPECT_EQ(ControlText(h, u"lb_user_level"), u"12");
  EXPECT_EQ(ControlText(h, u"lb_user_sign"), u"今晚一起下副本");
  EXPECT_TRUE(Shot(h, "hover-card-folded.png"));
  // Folding out asks for the zone; the library has none to give.
  EventLog log;
  // The log is made before the click because the refusal itself arrives as IMEVT_ZONE_TIPS_RESULT;
  // waiting for it makes the empty address below a result and not just an early look.
  ASSERT_TRUE(PostClick(h, u"btn_mivoraq_title"));
  ASSERT_TRUE(log.WaitFor(IMEVT_ZONE_TIPS_RESULT));
  EXPECT_TRUE(card->IsFoldedOut());
  ASSERT_NE(card->GetWebkit(), nullptr);
  EXPECT_TRUE(card->GetCircleUrl().empty()) << "a refused answer leaves the page";
  EXPECT_EQ(std::u16string(card->GetPaintManager().FindControl(u"lb_mivoraq_jint")->GetBkImage()),
            u"main/jint_2.png");
  // Not a web address: kept, never loaded.
  AnswerZone(u"file:///etc/passwd", 150);
  ASSERT_TRUE(WaitFor([&] { return !card->GetCircleUrl().empty(); }));
  // Leaves time for a load to begin, so that an empty address in the web view means none was
  // started.
  Settle(200);
  EXPECT_TRUE(card->GetWebkit()->GetUrl().IsEmpty());
  // A page taller than the screen is kept inside it.
  AnswerZone(server.Url("/circle/10002"), 5000);
  ASSERT_TRUE(WaitFor([&] { return card->GetWebkit()->GetPageText().Find(u"副本集合") >= 0; }));
  // 120 + 36 + 5000 is cut to the work area's 984.
  EXPECT_EQ(Height(card), 984);
  AnswerZone(server.Url("/circle/10002"), 160);
  ASSERT_TRUE(WaitFor([&] { return Height(card) == 120 + 36 + 160; }));
  ASSERT_TRUE(WaitFor([&] { return card->GetWebkit()->GetPageText().Find(u"副本集合") >= 0; }));
  EXPECT_TRUE(Shot(h, "hover-card-unfolded.png"));
  // Folding in keeps the page; another friend starts folded in without one.
  ASSERT_TRUE(PostClick(h, u"btn_mivoraq_title"));
  ASSERT_TRUE(WaitFor([&] { return !card->IsFoldedOut(); }));
  EXPECT_EQ(Height(card), 120 + 36);
  EXPECT_NE(card->GetWebkit(), nullptr);
  // The same card is used again for alice, which is why the old pointer is still asked below and
  // the return value is not needed.
  CFriendInfoTipDlg::ShowDlg(kAlice, hOwner);
  card->InitData();
  EXPECT_EQ(card->GetUserId(), kAlice);
  EXPECT_EQ(card->GetWebkit(), nullptr);
  EXPECT_TRUE(card->GetCircleUrl().empty());
  EXPECT_FALSE(card->IsFoldedOut());
}

TEST_F(FriendInfoTipDlgTest, APressOnThePanelOpensTheCircleOnlyWithinFiveSeconds) {
  CAppConfig::Instance().m_strCircle = u"on";
  CFriendInfoTipDlg* card = ShownCard();
  ASSERT_NE(card, nullptr);
  const HWND h = card->GetHWND();
  ASSERT_TRUE(PostClick(h, u"btn_mivoraq_title"));
  ASSERT_TRUE(WaitFor([&] { return card->IsFoldedOut(); }));
  AnswerZone(server.Url("/circle/10002"), 150);
  ASSERT_TRUE(WaitFor([&] { return !card->GetCircleUrl().empty(); }));
  // The panel has only just folded out; without a fresh layout GetPos could give its old place and
  // the press would miss it.
  card->GetPaintManager().UpdateLayout();
  const RECT body = card->GetPaintManager().FindControl(u"vlt_mivoraq_body")->GetPos();
  const LPARAM at = MAKELPARAM((body.left + body.right) / 2, (body.top + body.bottom) / 2);
  // Made after the real waits above; from here on, the time a button is held is just what the
  // clock is moved between press and release.
  platform::TestTickClock clock;
  struct Row {
    const char* name;
    ULONGLONG heldMs;
    bool connected, opens;
  };
  // The limit belongs to the allowed side: 5000 ms still opens the circle, 6000 does not.
  const Row rows[] = {
      {"a click opens the circle", 200, true, true},
      {"five seconds still do", 5000, true, true},
      {"six seconds open nothing", 6000, true, false},
      {"without the server: the notice", 200, false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EventLog log;
    SendMessageW(h, WM_LBUTTONDOWN, MK_LBUTTON, at);
    clock.Advance(row.heldMs);
    // The connection is down only while the release is handled. The flag is in the shared data
    // manager, so it is set back at once for the next row and later tests.
    data.m_bConnected = row.connected;
    SendMessageW(h, WM_LBUTTONUP, 0, at);
    data.m_bConnected = true;
    if (row.opens) {
      EXPECT_TRUE(log.WaitFor(IMEVT_WEB_LOGIN_RESULT));
    } else {
      // Nothing can be waited for when no event is expected, so a late one gets 300 ms to show up
      // before the log is checked.
      Settle(300);
      EXPECT_FALSE(log.Seen(IMEVT_WEB_LOGIN_RESULT));
    }
    if (!row.connected) {
      EXPECT_TRUE(WaitFor([] { return BubbleText() == u"服务器连接已断开！"; }));
    }
  }
}

}  // namespace
}  // namespace dialogstest
