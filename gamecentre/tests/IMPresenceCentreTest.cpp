// The IM client's state in the main window's account area, driven through
// the link by the test as the IM client's agent; the feature tips and the
// friends-playing labels. Saves PNGs of the account area's states.

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <functional>
#include <memory>

#include "AppSettings.h"
#include "CentrePeer.h"
#include "ConfigWnd.h"
#include "GameWorld.h"
#include "IMAgent.h"
#include "MainApp.h"
#include "MainFrame.h"
#include "PeerProcess.h"
#include "PreferenceSettings.h"
#include "TestSupport.h"
#include "TipWindows.h"
#include "fundra/VKMap.h"
#include "platform/Message.h"
#include "platform/Window.h"
#include "runtime/CodeConversion.h"
#include "runtime/ProtoValue.h"
#include "uikit/ButtonUI.h"
#include "uikit/LabelUI.h"
#include "uikit/ListUI.h"
#include "uikit/PaintManagerUI.h"
#include "uikit/WinUser.h"
#include "uikit/WindowShot.h"
#include "utilon/WindowUtils.h"

namespace {

using namespace ldxtest;
using namespace DuiLib;

// The controls hold UTF-16; in UTF-8 their texts compare with plain literals and print readably
// when a check fails.
std::string Utf8(const CDuiString& text) { return CodeConversion::w2utf8(std::u16string(text.GetData())); }

CShareMsg Make(int type) {
  CShareMsg msg;
  msg.SetType(type);
  return msg;
}

// A complete login payload in the order the agent reads it. In these tests type 0 signs in, 2
// shows the account as disconnected and 5 signs out; the 4242 is the user's id.
CShareMsg Login(unsigned int type, const std::u16string& account) {
  CShareMsg m = Make(TM_I2T_LOGIN_COMPLETED);
  m.WriteUint(0);
  m.WriteUint(type);
  m.WriteInt(0);
  m.WriteUint(4242);
  m.WriteWStr(account);
  m.WriteWStr(u"digest");
  return m;
}

// Writes each item with code 0, because self info that is short or carries a failure code is
// dropped as a whole.
CShareMsg SelfInfo(const std::u16string& nick, unsigned int status, const std::u16string& head) {
  CShareMsg m = Make(TM_I2T_SELF_INFO);
  m.WriteUint(4242);
  m.WriteUint(0);
  m.WriteInt(0);
  m.WriteWStr(nick);
  m.WriteUint(status);
  m.WriteWStr(head);
  return m;
}

CShareMsg Count(int type, unsigned int count) {
  CShareMsg m = Make(type);
  // The online friend count has three items ahead of the number, the last of them the result code.
  // The unread count is the number alone.
  if (type == TM_I2T_ONLINE_FRIEND_COUNT) {
    m.WriteUint(4242);
    m.WriteUint(0);
    m.WriteInt(0);
  }
  m.WriteUint(count);
  return m;
}

CShareMsg PlayedFriends(const ProtoValue& counts) {
  std::string bytes;
  // EXPECT and not ASSERT, since ASSERT's bare return does not compile in a function that returns
  // a value.
  EXPECT_TRUE(ProtoValue::Serialize(bytes, counts));
  CShareMsg m = Make(TM_I2T_PLAYED_FRIEND_NUM);
  m.WriteStr(bytes);
  return m;
}

// Runs the real main window against a peer that plays the IM client. A test first writes the skins
// and lists it needs, then calls Open, then speaks through Send and reads the controls by name.
class IMPresenceCentreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(PrepareWindowRun());
    // The same 1.2.0 is what the feature tip test expects to be sent back as item 516.
    WriteFile(root.Root() / "mivoraupdate.ini", "[Setting]\r\nVersion=1.2.0\r\n");
    PreferenceSettings::Instance().Load();
  }
  void TearDown() override {
    // The window goes while the peer is still joined; the run is ended last, when neither is left.
    CloseMainWindow(m_frame);
    m_peer.reset();
    EndWindowRun();
  }
  // Kept out of SetUp so that a test can put its game files in place before the window loads them.
  void Open() {
    m_frame = OpenMainWindow();
    ASSERT_NE(m_frame, nullptr);
    m_hwnd = m_frame->GetHWND();
    ASSERT_TRUE(Peer().Joined());
  }
  CentrePeer& Peer() {
    // Created at first use, which Open makes the moment after the window is up.
    if (!m_peer) m_peer = std::make_unique<CentrePeer>("lq_im_name_", PrivateCentre());
    return *m_peer;
  }
  // Messages are handled in order: once the marker's unread count shows,
  // everything put before it was handled too.
  void Send(const CShareMsg& msg) {
    // Has a side effect: the user's unread count is left at the marker, whatever msg set it to.
    // Markers count up from 1 in each test.
    ASSERT_TRUE(Peer().PutToGameCentre(msg));
    ASSERT_TRUE(Peer().PutToGameCentre(Count(TM_I2T_UNREAD_COUNT, ++m_marker)));
    ASSERT_TRUE(WaitFor([&] { return CIMAgent::Instance().User().unreadCount == m_marker; }));
  }
  void PublishSysConfig(const ProtoValue& config) {
    std::string bytes;
    ASSERT_TRUE(ProtoValue::Serialize(bytes, config));
    // Stores the value and tells nobody. The window is told by a separate TM_I2T_SYSCFG_CHANGED
    // message, which the tests send when they want it read.
    ASSERT_TRUE(Peer().Agent().SetValue("lq_im_sysconfig",
                                        CShareValue(bytes.data(), static_cast<unsigned int>(bytes.size()))));
  }
  CControlUI* Find(const char16_t* name) { return m_frame->PaintManager().FindControl(name); }
  // Answers false for a name that does not exist. Text, Tip and Normal below do not check, so
  // their names must be in the skin.
  bool Visible(const char16_t* name) { return Find(name) && Find(name)->IsVisible(); }
  std::string Text(const char16_t* name) { return Utf8(Find(name)->GetText()); }
  std::string Tip(const char16_t* name) { return Utf8(Find(name)->GetToolTip()); }
  // The cast is unchecked, so the name has to be that of a button.
  std::string Normal(const char16_t* name) { return Utf8(static_cast<CButtonUI*>(Find(name))->GetNormalImage()); }
  void Shot(const char* name) {
    // Lets outstanding layout and paint messages run first, so the picture shows the state just
    // set.
    platform::DispatchPendingMessages();
    EXPECT_TRUE(SaveWindowToPng(m_hwnd, ShotPath(name).c_str()));
  }

  TestRoot root;
  MainFrame* m_frame = nullptr;
  HWND m_hwnd = nullptr;
  std::unique_ptr<CentrePeer> m_peer;
  unsigned int m_marker = 0;
};

TEST_F(IMPresenceCentreTest, SignedInAreaShowsWhatTheImClientReports) {
  Open();
  const fs::path head = root.Root() / "head.png";
  fs::copy_file(fs::path(LUDORIX_SKIN) / "logo.png", head);
  // The more-games panel closes when a login completes.
  m_frame->ToggleMoreGames();
  // The panel has to be open beforehand, or finding it closed after the login would prove nothing.
  ASSERT_TRUE(Visible(u"hl_more_game"));
  Send(Login(0, u"lin@example.org"));
  EXPECT_FALSE(Visible(u"hl_more_game"));
  Send(SelfInfo(u"小林", 3, head.u16string()));
  Send(Count(TM_I2T_ONLINE_FRIEND_COUNT, 7));
  // This is the fourth Send of the test, so its own marker is 4 as well and the count still reads
  // 4 afterwards. One more Send ahead of it would leave 5 and break the check of the unread tip.
  Send(Count(TM_I2T_UNREAD_COUNT, 4));
  m_marker = 4;

  EXPECT_TRUE(CIMAgent::Instance().watching);
  EXPECT_FALSE(MainApp::Instance().imStarted);
  EXPECT_NE(ReadFile(root.Root() / "preference.ini").find("LastAccount=lin@example.org"), std::string::npos);
  EXPECT_FALSE(Visible(u"btn_login"));
  EXPECT_FALSE(Visible(u"btn_offline"));
  EXPECT_TRUE(Visible(u"btn_status"));
  EXPECT_TRUE(Visible(u"btn_users"));
  EXPECT_EQ(Text(u"lb_logo_name"), "小林");
  EXPECT_EQ(Text(u"btn_status"), "忙碌");
  EXPECT_EQ(Utf8(Find(u"btn_status")->GetBkImage()), "file='loginstatusimage/status_busy.png' dest='0,0,16,16'");
  EXPECT_EQ(Text(u"btn_users"), "7");
  EXPECT_EQ(Tip(u"btn_users"), "7个好友在线\n好友列表：快捷键 Ctrl+Shift+B");
  EXPECT_EQ(Tip(u"btn_logo"), "打开好友列表：快捷键 Ctrl+Shift+B");
  // Two pictures in one string, drawn in order: the frame, then the user's head set into it with a
  // margin and rounded corners.
  EXPECT_EQ(Normal(u"btn_logo"),
            "file='user_head000.png' file='" + head.string() + "' roundcorner='3,3' dest='6,6,44,44'");
  EXPECT_TRUE(Visible(u"ip_unread"));
  EXPECT_TRUE(Visible(u"btn_unread"));
  EXPECT_EQ(Tip(u"btn_unread"), "4条未读消息");
  Shot("AccountSignedIn.png");

  // Each status has its picture and word.
  struct Row {
    unsigned int status;
    const char* image;
    const char* text;
  };
  // A status such as 9 falls back to the online picture, but with the word for offline mode.
  // Status 3 was checked above.
  for (const Row& row : {Row{1, "status_online.png", "在线"}, Row{2, "status_leave.png", "离开"},
                         Row{5, "status_hide.png", "隐身"}, Row{9, "status_online.png", "离线模式"}}) {
    Send(SelfInfo(u"小林", row.status, head.u16string()));
    EXPECT_EQ(Text(u"btn_status"), row.text) << row.status;
    // Searched for and not compared, since the string also holds the folder and the target
    // rectangle.
    EXPECT_NE(Utf8(Find(u"btn_status")->GetBkImage()).find(row.image), std::string::npos) << row.status;
  }
  // No nick: the account; markup in a nick is shown as it stands.
  Send(SelfInfo(u"", 1, u""));
  EXPECT_EQ(Text(u"lb_logo_name"), "lin@example.org");
  // The label control can read such braces as formatting. A nick comes from the user, so the
  // braces must stay visible and the label's markup mode must be off.
  Send(SelfInfo(u"{c #FF0000}红{/c}", 1, u""));
  EXPECT_EQ(Text(u"lb_logo_name"), "{c #FF0000}红{/c}");
  EXPECT_FALSE(static_cast<CLabelUI*>(Find(u"lb_logo_name"))->IsShowHtml());
}

TEST_F(IMPresenceCentreTest, DisconnectKeepsTheAccountGrayAndLogoutShowsTheLoginButton) {
  Open();
  const fs::path head = root.Root() / "head.png";
  fs::copy_file(fs::path(LUDORIX_SKIN) / "logo.png", head);
  struct Row {
    unsigned int type;
    bool watching;
    bool loginShown;
    const char* name;
    const char* status;
  };
  // For type 5 the name falls back to the program's own. Its status text is null because the
  // status button is hidden and its text does not matter.
  const Row rows[] = {
      {0, true, false, "小林", "在线"},
      {2, true, false, "小林", "断线"},
      {5, false, true, "Mivora", nullptr},
  };
  for (const Row& row : rows) {
    // Written straight into the record for each row, because the disconnect and the logout clear
    // parts of it and the next row would start without them.
    CIMAgent::Instance().User().nick = u"小林";
    CIMAgent::Instance().User().headPath = head.u16string();
    CIMAgent::Instance().User().onlineFriendCount = 3;
    Send(Login(row.type, u"lin@example.org"));
    EXPECT_EQ(CIMAgent::Instance().watching, row.watching) << row.type;
    EXPECT_EQ(Visible(u"btn_login"), row.loginShown) << row.type;
    EXPECT_EQ(Visible(u"btn_offline"), row.loginShown) << row.type;
    EXPECT_EQ(Visible(u"btn_status"), !row.loginShown) << row.type;
    EXPECT_EQ(Visible(u"btn_users"), !row.loginShown) << row.type;
    EXPECT_EQ(Text(u"lb_logo_name"), row.name) << row.type;
    if (row.status) {
      EXPECT_EQ(Text(u"btn_status"), row.status) << row.type;
    }
  }
  // The disconnected look once more, for its picture: gray head, no friends.
  CIMAgent::Instance().User().headPath = head.u16string();
  Send(Login(2, u"lin@example.org"));
  // The same two pictures as when signed in, with gray='true' added to the head's part.
  EXPECT_EQ(Normal(u"btn_logo"),
            "file='user_head000.png' file='" + head.string() + "' roundcorner='3,3' dest='6,6,44,44' gray='true'");
  EXPECT_EQ(Utf8(Find(u"btn_status")->GetBkImage()), "file='loginstatusimage/status_offline.png' dest='0,0,16,16'");
  EXPECT_EQ(Text(u"btn_users"), "0");
  // The login message carries no friend count; the disconnect itself sets it to 0, or the button
  // would go on showing friends online.
  EXPECT_EQ(CIMAgent::Instance().User().onlineFriendCount, 0u);
  Shot("AccountDisconnected.png");

  // The IM client's logout: the login button and the plain pictures.
  Send(Make(TM_I2T_LOGOUT));
  EXPECT_FALSE(CIMAgent::Instance().watching);
  // The head path is dropped along with the sign-in, so a later redraw cannot bring the old user's
  // picture back.
  EXPECT_TRUE(CIMAgent::Instance().User().headPath.empty());
  EXPECT_TRUE(Visible(u"btn_login"));
  EXPECT_EQ(Text(u"lb_logo_name"), "Mivora");
  EXPECT_EQ(Normal(u"btn_logo"), "user_head000.png");
  EXPECT_FALSE(Visible(u"ip_unread"));
  EXPECT_FALSE(Visible(u"btn_unread"));
  Shot("AccountLoggedOut.png");
}

TEST_F(IMPresenceCentreTest, LosingTheSignInClosesTheSettingsWindow) {
  Open();
  // Both ways of losing the sign-in are tried. Each round signs in again first, because the window
  // to be closed has to be opened while signed in.
  for (unsigned int type : {2u, 5u}) {
    Send(Login(0, u"lin@example.org"));
    ASSERT_NE(OpenConfigWnd(2), nullptr);
    // The visible IM page shows that the window was opened in its signed-in form, the one that has
    // to go.
    ASSERT_TRUE(ConfigWnd::Current()->PaintManager().FindControl(u"op_im_msg_config")->IsVisible());
    Send(Login(type, u"lin@example.org"));
    // Polled, since the window may close a few messages after the login has been handled.
    EXPECT_TRUE(WaitFor([] { return ConfigWnd::Current() == nullptr; })) << type;
  }
  // Opened while signed out (no IM pages), it outlives the watchdog's reports.
  ASSERT_NE(OpenConfigWnd(0), nullptr);
  ASSERT_FALSE(ConfigWnd::Current()->PaintManager().FindControl(u"op_im_msg_config")->IsVisible());
  // The watchdog finds no client on each tick. Reporting the same signed-out state over and over
  // must not shut a window that has nothing to do with the IM client.
  for (int tick = 0; tick < 3; ++tick) MainApp::Instance().CheckIM();
  Send(Make(TM_I2T_LOGOUT));
  EXPECT_NE(ConfigWnd::Current(), nullptr);
  // Nothing in this test closes it otherwise, and it would stay open into the next one.
  ConfigWnd::Current()->Close(0);
  EXPECT_TRUE(WaitFor([] { return ConfigWnd::Current() == nullptr; }));
}

TEST_F(IMPresenceCentreTest, HotKeyOfTheFriendListFollowsTheImClientsSetting) {
  Open();
  Send(Login(0, u"lin@example.org"));
  struct Row {
    const char* name;
    ProtoValue config;
    const char* keys;
  };
  ProtoValue withKey;
  // The flags stand for Ctrl, Shift and Alt in this order: true, false, true with 'F' reads back
  // as Ctrl+Alt+F.
  withKey[u"770"] = CVKMap::CalculateHotkey(true, false, true, 'F', true);
  ProtoValue textKey;
  // Readable as a key, but a string. Only an integer is accepted here, so the default is shown.
  textKey[u"770"] = u"Ctrl+F";
  ProtoValue other;
  other[u"513"] = 1;
  // The valid key comes first, so the two rows after it also prove that the window returns to the
  // default and does not keep Ctrl+Alt+F.
  for (const Row& row : {Row{"set", withKey, "Ctrl+Alt+F"}, Row{"not an integer", textKey, "Ctrl+Shift+B"},
                         Row{"absent", other, "Ctrl+Shift+B"}}) {
    PublishSysConfig(row.config);
    CShareMsg changed = Make(TM_I2T_SYSCFG_CHANGED);
    changed.WriteUint(0);
    Send(changed);
    EXPECT_EQ(Tip(u"btn_logo"), std::string("打开好友列表：快捷键 ") + row.keys) << row.name;
    EXPECT_NE(Tip(u"btn_users").find(row.keys), std::string::npos) << row.name;
  }

  // While another program holds the section past the read's time-out, the
  // window keeps the key it read last (not the default), and a settings
  // notice is acted on once the section is free again.
  PublishSysConfig(withKey);
  CShareMsg changed = Make(TM_I2T_SYSCFG_CHANGED);
  changed.WriteUint(0);
  Send(changed);
  ProtoValue newKey;
  newKey[u"770"] = CVKMap::CalculateHotkey(true, false, true, 'G', true);
  // Published without a notice and before the section is taken: the store holds G while the window
  // still shows F, so a read that got through would be noticed.
  PublishSysConfig(newKey);
  auto holder = std::make_unique<testsupport::PeerProcess>(
      SHAREMEM_PEER, std::vector<std::string>{"hold", PrivateCentre(), "lq_holder_"});
  // The holder prints this once it has the section. Going on earlier would let the reads below
  // succeed.
  ASSERT_EQ(holder->ReadLine(), "locked");
  // The read fails here, and a failed read must not be taken for a missing key: the tip stays at F
  // and falls back neither to the default nor to G.
  m_frame->OnIMInfoChanged();
  EXPECT_EQ(Tip(u"btn_logo"), "打开好友列表：快捷键 Ctrl+Alt+F");
  m_frame->OnImGetMsgtCfg(false);
  EXPECT_EQ(Tip(u"btn_logo"), "打开好友列表：快捷键 Ctrl+Alt+F");
  holder.reset();  // killed: the section is free again
  // No new notice is sent. The one given during the hold is still pending, and the window picks up
  // G by itself.
  EXPECT_TRUE(WaitFor([&] { return Tip(u"btn_logo") == "打开好友列表：快捷键 Ctrl+Alt+G"; })) << Tip(u"btn_logo");
}

// Follows the two tips through their life: offered, placed, hidden, closed, offered again and
// destroyed from outside. Steps share the window and the published config, so their order matters.
TEST_F(IMPresenceCentreTest, FeatureTipsAreOfferedOncePerVersion) {
  MakeSkinArchive(root.Bin(), 2, "剑影江湖", QColor(0xC8503A));
  MakeInstalledGame(root.Root(), 2, "1.0.0");
  WriteFile(root.Bin() / "gamelist.ini", PcSection(2, "剑影江湖", 2, 1));
  Open();
  // The frame on the test screen as a whole, as a user sees it.
  const RECT work = WindowUtils::GetMonitorRect(m_hwnd);
  SetWindowPos(m_hwnd, nullptr, work.left, work.top, work.right - work.left, work.bottom - work.top,
               SWP_NOZORDER | SWP_NOACTIVATE);
  // The latest version equals the installed 1.0.0, so there is nothing to update and the start
  // button, which the run tip points at, is shown.
  m_frame->FindGameInfo(2)->latestVersion = u"1.0.0";
  m_frame->RefreshGame(2, false);
  // The condition is never true, so this just lets messages run for 50 ms; the result is of no
  // interest.
  WaitFor([] { return false; }, 50);  // laid out
  ASSERT_TRUE(Find(u"btn_run")->IsVisible());
  Send(Login(0, u"lin@example.org"));
  // A first run with the IM client: no version offered yet.
  PublishSysConfig(ProtoValue(ProtoValue::ObjectType));
  CShareMsg changed = Make(TM_I2T_SYSCFG_CHANGED);
  changed.WriteUint(1);
  Send(changed);
  // Offering the tips makes the game centre ask the IM client to remember the version, so that the
  // next run does not offer them again.
  ASSERT_TRUE(Peer().WaitForType(TM_T2I_MODIFY_SYSCFG));
  {
    CShareMsg expected = Make(TM_T2I_MODIFY_SYSCFG);
    ProtoValue update;
    update[u"516"] = u"1.2.0";
    std::string bytes;
    ASSERT_TRUE(ProtoValue::Serialize(bytes, update));
    expected.WriteStr(bytes);
    EXPECT_EQ(Peer().Of(TM_T2I_MODIFY_SYSCFG).front().wire, CentrePeer::Wire(expected));
  }
  CCfgTipWnd* runTip = m_frame->FeatureTipForTesting(0);
  CCfgTipWnd* menuTip = m_frame->FeatureTipForTesting(1);
  ASSERT_NE(runTip, nullptr);
  ASSERT_NE(menuTip, nullptr);
  EXPECT_EQ(runTip->kind(), 1);
  EXPECT_EQ(menuTip->kind(), 2);
  // Placed beside the start button and the main menu button.
  auto screenOf = [&](const char16_t* name) {
    // GetPos is relative to the window, while the tips are placed on the screen, so the corner has
    // to be converted before comparing.
    const RECT rc = Find(name)->GetPos();
    POINT at{rc.left, rc.top};
    ClientToScreen(m_hwnd, &at);
    return at;
  };
  const POINT run = screenOf(u"btn_run");
  const POINT menu = screenOf(u"btn_main_dropdown");
  RECT rc{}, frame{};
  ::GetWindowRect(m_hwnd, &frame);
  ::GetWindowRect(runTip->GetHWND(), &rc);
  // Asked for at the start button + (10, -107), pulled back inside the frame.
  EXPECT_EQ(rc.left, std::min<LONG>(run.x + 10, frame.right - 460));
  EXPECT_EQ(rc.top, run.y - 107);
  // This width gives the limit used above: in a frame that ends at x = 1920 the tip starts at 1460
  // at the latest.
  EXPECT_EQ(rc.right - rc.left, 460);
  EXPECT_EQ(rc.bottom - rc.top, 114);
  EXPECT_LE(rc.right, frame.right);
  EXPECT_TRUE(IsWindowVisible(runTip->GetHWND()));
  ::GetWindowRect(menuTip->GetHWND(), &rc);
  EXPECT_EQ(rc.left, menu.x - 150);
  EXPECT_EQ(rc.top, menu.y + 20);
  // Starting 150 left of the button and 219 wide, the tip reaches 69 pixels past the button's left
  // edge.
  EXPECT_EQ(rc.right - rc.left, 219);
  EXPECT_EQ(rc.bottom - rc.top, 77);
  EXPECT_LE(rc.right, frame.right);
  // The menu tip's fade is armed once, with its delay.
  EXPECT_TRUE(menuTip->fading);
  EXPECT_EQ(menuTip->countdown, 10000);
  // One picture of the window with both tips where they stand on the screen.
  EXPECT_TRUE(SaveWindowToPng(runTip->GetHWND(), ShotPath("FeatureTipRun.png").c_str()));
  EXPECT_TRUE(SaveWindowToPng(menuTip->GetHWND(), ShotPath("FeatureTipMenu.png").c_str()));
  Shot("FeatureTipsOwner.png");
  {
    // The run tip's arrow (its lowest opaque pixels) points into the start button.
    const QImage tip(QString::fromStdU16String(ShotPath("FeatureTipRun.png")));
    ASSERT_FALSE(tip.isNull());
    const RECT pos = Find(u"btn_run")->GetPos();
    POINT left{pos.left, pos.top}, right{pos.right, pos.bottom};
    ClientToScreen(m_hwnd, &left);
    ClientToScreen(m_hwnd, &right);
    ::GetWindowRect(runTip->GetHWND(), &rc);
    // Goes up from the bottom row to the first one with opaque pixels and takes their mean x.
    // Pixels 200 to 204 sum to 1010, which over 5 gives 202; with the tip at 1000 the arrow is at
    // 1202.
    int arrow = -1;
    for (int y = tip.height() - 1; y >= 0 && arrow < 0; --y) {
      int sum = 0, n = 0;
      for (int x = 0; x < tip.width(); ++x)
        if (tip.pixelColor(x, y).alpha() > 128) sum += x, ++n;
      if (n) arrow = rc.left + sum / n;
    }
    EXPECT_GT(arrow, left.x);
    EXPECT_LT(arrow, right.x);
  }
  {
    RECT owner{}, a{}, b{};
    ::GetWindowRect(m_hwnd, &owner);
    ::GetWindowRect(runTip->GetHWND(), &a);
    ::GetWindowRect(menuTip->GetHWND(), &b);
    // The canvas is the box around all three windows, so a tip that reaches outside the main
    // window is not cut off.
    const int left = std::min({owner.left, a.left, b.left});
    const int top = std::min({owner.top, a.top, b.top});
    QImage all(std::max({owner.right, a.right, b.right}) - left, std::max({owner.bottom, a.bottom, b.bottom}) - top,
               QImage::Format_ARGB32);
    all.fill(Qt::transparent);
    QPainter painter(&all);
    // The order is the stacking: the main window is drawn first and the tips over it.
    for (const auto& [name, rc] : {std::pair{"FeatureTipsOwner.png", owner}, std::pair{"FeatureTipRun.png", a},
                                   std::pair{"FeatureTipMenu.png", b}})
      painter.drawImage(rc.left - left, rc.top - top, QImage(QString::fromStdU16String(ShotPath(name))));
    // A painter has to be finished before its image is saved.
    painter.end();
    EXPECT_TRUE(all.save(QString::fromStdU16String(ShotPath("FeatureTipsPlaced.png"))));
  }

  // The overlay over the window hides them; they come back with it gone.
  Find(u"vl_front")->SetVisible(true);
  // Showing the overlay does not move the tips by itself here; this call looks at it and hides or
  // shows them.
  m_frame->PositionTipWindows();
  EXPECT_FALSE(IsWindowVisible(runTip->GetHWND()));
  EXPECT_FALSE(IsWindowVisible(menuTip->GetHWND()));
  Find(u"vl_front")->SetVisible(false);
  // Different from the 10000 it was armed with, so arming the fade a second time would show.
  menuTip->countdown = 3000;
  m_frame->PositionTipWindows();
  EXPECT_TRUE(IsWindowVisible(runTip->GetHWND()));
  EXPECT_EQ(menuTip->countdown, 3000) << "armed only the first time";

  // Signing out closes them; the version now stored keeps them away.
  Send(Make(TM_I2T_LOGOUT));
  ASSERT_TRUE(WaitFor([&] { return m_frame->FeatureTipForTesting(0) == nullptr &&
                                   m_frame->FeatureTipForTesting(1) == nullptr; }));
  ProtoValue offered;
  // Below the running 1.2.0 and still enough to keep both tips away. The comparison is with a
  // fixed version, and 0.3.3 further down lies just on the other side of it.
  offered[u"516"] = u"0.3.4";
  PublishSysConfig(offered);
  Send(changed);
  EXPECT_EQ(m_frame->FeatureTipForTesting(0), nullptr);
  EXPECT_EQ(m_frame->FeatureTipForTesting(1), nullptr);
  // An older version offers the run tip again; the menu tip only once a run.
  offered[u"516"] = u"0.3.3";
  PublishSysConfig(offered);
  Send(changed);
  // The run tip depends on the stored version alone, while the menu tip also remembers that it has
  // been shown in this run.
  EXPECT_NE(m_frame->FeatureTipForTesting(0), nullptr);
  EXPECT_EQ(m_frame->FeatureTipForTesting(1), nullptr);

  // However the run tip ends, the frame forgets it at once: placing the tips
  // touches no freed window, and the next offer brings a new one.
  for (const auto& [how, end] : std::vector<std::pair<const char*, std::function<void(HWND)>>>{
           {"WM_CLOSE posted", [](HWND h) { PostMessageW(h, WM_CLOSE, 0, 0); }},
           {"WM_CLOSE sent", [](HWND h) { SendMessageW(h, WM_CLOSE, 0, 0); }},
           {"DestroyWindow", [](HWND h) { DestroyWindow(h); }}}) {
    SCOPED_TRACE(how);
    PublishSysConfig(offered);
    Send(changed);
    // In the first round the tip from above is still there; in the later ones this waits for the
    // new one.
    ASSERT_TRUE(WaitFor([&] { return m_frame->FeatureTipForTesting(0) != nullptr; }));
    // The handle is asked for anew each round, as the previous round's window no longer exists.
    end(m_frame->FeatureTipForTesting(0)->GetHWND());
    // A posted close takes effect only when messages are handled, so all three ways are waited for
    // alike.
    ASSERT_TRUE(WaitFor([&] { return m_frame->FeatureTipForTesting(0) == nullptr; }));
    m_frame->PositionTipWindows();
  }
}

TEST_F(IMPresenceCentreTest, FriendsPlayingLabelsFollowTheImClientAndClearWhenSignedOut) {
  MakeSkinArchive(root.Bin(), 1, "星辰传说", QColor(0x3A78C8));
  MakeSkinArchive(root.Bin(), 4, "极速赛车", QColor(0xA83AC8));
  WriteFile(root.Bin() / "gamelist.ini", PcSection(1, "星辰传说", 1, 1) + PcSection(4, "极速赛车", 3, 1));
  Open();
  Send(Login(0, u"lin@example.org"));
  ProtoValue counts;
  // Keys are game ids as text: 3 friends in game 1, none in game 4. The key "x" is no number and
  // has to be passed over without upsetting the others.
  counts[u"1"] = 3;
  counts[u"4"] = 0;
  counts[u"x"] = 9;  // not a game
  Send(PlayedFriends(counts));
  Find(u"hl_more_game")->SetVisible(true);
  // A more-games entry: row [icon, middle [name, intro row [intro, friends]], buttons].
  auto friendsLabel = [&](int id) -> CControlUI* {
    // Without the list the loop does not run and the result is null, which the caller asserts on.
    auto* list = static_cast<CListUI*>(Find(u"lst_all_game"));
    for (int i = 0; list && i < list->GetCount(); ++i) {
      auto* entry = static_cast<CContainerUI*>(list->GetItemAt(i));
      // Each entry carries its game's id as its tag, so the search does not depend on the order of
      // the list.
      if (static_cast<int>(entry->GetTag()) != id) continue;
      auto* row = static_cast<CContainerUI*>(entry->GetItemAt(0));
      auto* middle = static_cast<CContainerUI*>(row->GetItemAt(1));
      // The casts follow the layout given above without checks; a change to the entry's structure
      // has to be made here too.
      return static_cast<CContainerUI*>(middle->GetItemAt(1))->GetItemAt(1);
    }
    return nullptr;
  };
  CControlUI* label = friendsLabel(1);
  ASSERT_NE(label, nullptr);
  EXPECT_TRUE(label->IsVisible());
  EXPECT_EQ(Utf8(label->GetText()), "3名好友也在玩");
  // Signed out: every PC game's label is cleared.
  Send(Make(TM_I2T_LOGOUT));
  CIMAgent::Instance().User().status = 0;
  // An empty object names no game, and yet game 1's label must go: the clearing runs over the
  // games, not over the counts received.
  Send(PlayedFriends(ProtoValue(ProtoValue::ObjectType)));
  EXPECT_FALSE(label->IsVisible());
}

TEST_F(IMPresenceCentreTest, AnInternalAccountRebuildsTheListsWithThePrivateGames) {
  MakeSkinArchive(root.Bin(), 5, "公开", QColor(0x808080));
  MakeSkinArchive(root.Bin(), 7, "内部", QColor(0x808080));
  WriteFile(root.Bin() / "gamelist.ini", PcSection(5, "公开", 0, 1) + PcSection(7, "内部", 0, 1));
  Open();
  // The private game is in the list file from the start, but stays out of the lists until an
  // internal account signs in.
  EXPECT_EQ(m_frame->FindGameInfo(7), nullptr);
  Send(Login(0, u"qa@test.tarvello"));
  // The last result is kept so that the lists are rebuilt when it changes.
  EXPECT_TRUE(CIMAgent::Instance().lastInternalAccount);
  EXPECT_NE(m_frame->FindGameInfo(7), nullptr);
  EXPECT_NE(m_frame->FindGameInfo(5), nullptr);
  // Signed out: the private game goes again.
  Send(Make(TM_I2T_LOGOUT));
  CIMAgent::Instance().User().status = 0;
  // Status 0 ends the internal state; this call notices the change and rebuilds the lists without
  // game 7.
  m_frame->OnIMInfoChanged();
  EXPECT_FALSE(CIMAgent::Instance().lastInternalAccount);
  EXPECT_EQ(m_frame->FindGameInfo(7), nullptr);
}

}  // namespace
