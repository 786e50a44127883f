// The main window signing in against a private server: stores, saved
// accounts, the main panel with its lists, the failure's offline panel, the
// failure table's back-off, the offline report, and the road of a friend's
// message to the recent row, the alert, the badges and the tray.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QTemporaryDir>
#include <fstream>
#include <memory>

#include "App/MainApp.h"
#include "UI/FriendElement.h"
#include "UI/RecentContactElement.h"
#include "colloq/ChatDlgMap.h"
#include "runtime/CommonUtils.h"
#include "KitTestSupport.h"
#include "ListTestEnv.h"
#include "MainDlgTestEnv.h"
#include "MessraTestEnv.h"
#include "UI/MainDlg.h"
#include "UI/SystemTray.h"
#include "dialogs/BubbleTip.h"
#include "dialogs/NotificationAlert.h"
#include "messra/IMSysCfgMgr.h"
#include "messra/MessageDB.h"
#include "platform/Message.h"
#include "platform/Text.h"
#include "setvara/AppConfig.h"
#include "setvara/ConfigDB.h"
#include "uikit/ButtonUI.h"
#include "uikit/ContainerUI.h"
#include "uikit/EditUI.h"
#include "uikit/LabelUI.h"
#include "uikit/OptionUI.h"
#include "uikit/RichEditUI.h"
#include "uikit/ShellTray.h"
#include "uikit/WindowShot.h"

using namespace DuiLib;

namespace {

// "密码pw" in GBK, the code page the digest is taken over.
const char kGbkPassword[] = "\xC3\xDC\xC2\xEB" "pw";

class MainDlgLoginTest : public clienttest::MainWindowTest {
 public:
  static void SetUpTestSuite() {
    s_server = new messra_server::MessraServer();
    messratest::StartWorld(*s_server, R"({
      "accounts": [
        {"account": "amy", "password": "amy-pw", "uid": 30001, "nick": "Amy", "sign": "hi", "level": 7},
        {"account": "ben", "password": "ben-pw", "uid": 30002, "nick": "Ben"},
        {"account": "cal", "password": "cal-pw", "uid": 30003, "nick": "Cal"}
      ],
      "friends": [{"a": "amy", "b": "ben"}, {"a": "amy", "b": "cal"}]
    })");
    const QByteArray digest = QCryptographicHash::hash(QByteArray(kGbkPassword), QCryptographicHash::Md5).toHex();
    ASSERT_TRUE(s_server->RegisterAccount("dora", digest.toStdString())) << s_server->error();
  }
  static void TearDownTestSuite() {
    delete s_server;
    s_server = nullptr;
  }

 protected:
  void SetUp() override {
    clienttest::MainWindowTest::SetUp();
    const std::string ini = m_dir.filePath("appconfig.ini").toStdString();
    std::ofstream(ini) << "[Server]\nLSServer=" << s_server->url() << "\nLSServerTest=xmpp://127.0.0.1:1/none\nCaFile="
                       << s_server->caFile() << "\n[App]\nTestAccountSuffix=@test.example\n";
    ASSERT_TRUE(CAppConfig::Instance().Load(platform::Utf8ToWide(ini)));
  }
  void TearDown() override {
    if (CIMDataMgr::Instance().m_bConnected) {
      IMMain::Instance().Logout(3);
      clienttest::Pump([] { return !CIMDataMgr::Instance().m_bConnected; }, 5000);
    }
    clienttest::MainWindowTest::TearDown();
  }

  static inline messra_server::MessraServer* s_server = nullptr;
};

TEST_F(MainDlgLoginTest, SignsInStoresTheAccountAndFillsTheMainPanel) {
  g_GlobalConfigDB.SetValue(u"Login", u"AccountList", u"amy;zed;amy");
  g_GlobalConfigDB.SetValue(u"AccountPsw", u"amy", u"0123456789abcdef0123456789abcdef");
  messratest::Client ben(*s_server, "ben-pc");
  ASSERT_TRUE(ben.LoginAndWait("ben", "ben-pw"));

  MainDlg& dlg = Open();
  Type(u"  amy ", u"amy-pw");
  ASSERT_TRUE(dlg.Login(false));
  EXPECT_TRUE(CSystemTray::Instance().IsConnecting());
  ASSERT_TRUE(WaitLoggedIn());
  EXPECT_FALSE(CSystemTray::Instance().IsConnecting());
  EXPECT_EQ(dlg.GetAccount(), u"amy");

  // Saved once, at the end; no digest kept without automatic login.
  EXPECT_EQ(g_GlobalConfigDB.GetStringValue(u"Login", u"AccountList"), u"zed;amy");
  EXPECT_FALSE(g_GlobalConfigDB.HasValue(u"AccountPsw", u"amy"));
  EXPECT_EQ(g_GlobalConfigDB.GetIntValue(u"Login", u"AutoLogin", -1), 0);
  EXPECT_EQ(g_GlobalConfigDB.GetIntValue(u"AccountUid", u"amy", 0), 30001);
  EXPECT_TRUE(Shown(u"vlt_list"));
  EXPECT_FALSE(Shown(u"vlt_unconnect"));
  EXPECT_EQ(std::u16string(dlg.GetControls().editPsw->GetText().GetData()), u"");

  // The own record, online, fills the profile.
  ASSERT_NE(CIMDataMgr::Instance().GetSelfInfo(), nullptr);
  EXPECT_EQ(CIMDataMgr::Instance().GetSelfInfo()->ui8State, 1);
  EXPECT_TRUE(clienttest::Pump([&] { return std::u16string(dlg.GetControls().labelNick->GetText().GetData()) == u"Amy "; }, messratest::kServerWaitMs));
  // The events after the login fill the friend list: Ben online, Cal offline.
  ASSERT_TRUE(clienttest::Pump([&] { return dlg.FriendList().FindRow(30002) && dlg.FriendList().FindRow(30003); }, messratest::kServerWaitMs));
  ASSERT_TRUE(clienttest::Pump([&] {
    const user_info* b = CIMDataMgr::Instance().GetUserInfo(30002);
    return b && b->ui8State != 0;
  }, messratest::kServerWaitMs));
  // A recommendation row's badge and the warning mark on the recent tab.
  ProtoValue rec(ProtoValue::ObjectType);
  rec[u"ui32Uid"] = 30009u;
  rec[u"strNick"] = u"Dee";
  rec[u"ui32UpdateTime"] = 5u;
  dlg.OnIMEvent(IMEVT_GAME_FRIEND_RECOMMEND, 0, 0, rec);
  EXPECT_NE(std::u16string(dlg.GetControls().optRecentContact->GetNormalImage()).find(u"msg_warn"),
            std::u16string::npos);
  Shot("main_panel_after_login.png");
}

TEST_F(MainDlgLoginTest, AutomaticLoginKeepsTheDigestAndOneWithoutADigestSendsNothing) {
  MainDlg& dlg = Open();
  Type(u"amy", u"", true);
  EXPECT_FALSE(dlg.Login(true));  // no saved digest: silent
  EXPECT_TRUE(dlg.IsLoginViewShown());
  EXPECT_FALSE(CIMDataMgr::Instance().m_bConnected);
  EXPECT_EQ(BubbleText(), u"");

  Type(u"amy", u"amy-pw", true);
  ASSERT_TRUE(dlg.Login(false));
  ASSERT_TRUE(WaitLoggedIn());
  const std::u16string digest = g_GlobalConfigDB.GetStringValue(u"AccountPsw", u"amy");
  EXPECT_EQ(digest.size(), 32u);
  EXPECT_EQ(g_GlobalConfigDB.GetIntValue(u"Login", u"AutoLogin", -1), 1);
}

TEST_F(MainDlgLoginTest, ANonAsciiPasswordIsDigestedInItsMultiByteForm) {
  MainDlg& dlg = Open();
  Type(u"dora", u"密码pw");
  ASSERT_TRUE(dlg.Login(false));
  ASSERT_TRUE(WaitLoggedIn());
}

TEST_F(MainDlgLoginTest, AWrongPasswordShowsTheOfflinePanelAndStopsTheReLogin) {
  MainDlg& dlg = Open();
  Type(u"amy", u"wrong");
  ASSERT_TRUE(dlg.Login(false));
  ASSERT_TRUE(clienttest::Pump([&] { return !dlg.IsLoginViewShown(); }, messratest::kServerWaitMs));
  EXPECT_FALSE(dlg.IsLoggedIn());
  EXPECT_TRUE(Shown(u"vlt_unconnect"));
  EXPECT_FALSE(Shown(u"vlt_list"));
  EXPECT_FALSE(Shown(u"btn_level"));
  EXPECT_EQ(std::u16string(dlg.GetControls().labelNick->GetText().GetData()), MaskAccount(u"amy") + u" ");
  EXPECT_EQ(MainApp::Instance().reconnectStart, 0u);
  EXPECT_FALSE(CSystemTray::Instance().IsConnecting());
  Shot("main_panel_offline_after_failure.png");
}

TEST_F(MainDlgLoginTest, EmptyFieldsAskForTheMissingOne) {
  MainDlg& dlg = Open();
  Type(u"  ", u"x");
  EXPECT_FALSE(dlg.Login(false));
  EXPECT_EQ(dlg.GetPaintManager().GetFocus(), static_cast<CControlUI*>(dlg.GetControls().editAccount));
  Type(u"amy", u"");
  EXPECT_FALSE(dlg.Login(false));
  EXPECT_EQ(dlg.GetPaintManager().GetFocus(), static_cast<CControlUI*>(dlg.GetControls().editPsw));
  EXPECT_FALSE(BubbleText().empty());
  EXPECT_FALSE(CIMDataMgr::Instance().m_bConnected);
}

// Test accounts go to the test server unless the debug key says otherwise.
// The test server cannot be reached (a network failure re-logins later); the
// real one refuses the unknown account (203 stops the re-login).
struct Routing {
  const char* debug;
  int mode;
};
class MainDlgRoutingTest : public MainDlgLoginTest, public ::testing::WithParamInterface<Routing> {};

TEST_P(MainDlgRoutingTest, TestAccountsGoToTheTestServerUnlessTheDebugKeySaysSo) {
  const std::string ini = m_dir.filePath("routing.ini").toStdString();
  // The test server: the same host under a name its certificate does not carry.
  std::string testUrl = s_server->url();
  testUrl = testUrl.substr(0, testUrl.rfind('/')) + "/elsewhere.test";
  std::ofstream(ini) << "[Server]\nLSServer=" << s_server->url() << "\nLSServerTest=" << testUrl << "\nCaFile="
                     << s_server->caFile() << "\n[App]\nTestAccountSuffix=@test.example\n[Debug]\n" << GetParam().debug;
  ASSERT_TRUE(CAppConfig::Instance().Load(platform::Utf8ToWide(ini)));
  MainDlg& dlg = Open();
  Type(u"amy@test.example", u"amy-pw");
  ASSERT_TRUE(dlg.Login(false));
  ASSERT_TRUE(clienttest::Pump([&] { return !dlg.IsLoginViewShown(); }, messratest::kServerWaitMs));
  EXPECT_FALSE(dlg.IsLoggedIn());
  EXPECT_EQ(MainApp::Instance().backoffMode, GetParam().mode);
}

INSTANTIATE_TEST_SUITE_P(Routes, MainDlgRoutingTest,
                         ::testing::Values(Routing{"", 1}, Routing{"test.tarvello.com=1\n", 0}));

// The failure table: back-off by category and code, on the login view.
TEST_F(MainDlgLoginTest, FailuresArmOrClearTheBackoff) {
  MainDlg& dlg = Open();
  dlg.GetControls().editAccount->SetText(u"amy");
  const struct {
    unsigned int category;
    int code;
    unsigned int limited;
    int mode;  // 0: cleared
    unsigned int wait;
  } cases[] = {
      {3, 202, 0, 2, 0}, {3, 2004, 120, 1, 120}, {3, 2004, 0, 1, 0}, {3, 2005, 0, 0, 0}, {1, 2005, 0, 0, 0},
      {1, 203, 0, 0, 0}, {3, 17, 0, 0, 0},      {1, 8001, 0, 1, 0},  {2, 99, 0, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.category << "/" << c.code);
    // Back on the login view each time: only the back-off is looked at here.
    dlg.LogoutToLoginView();
    MainApp& app = MainApp::Instance();
    app.reconnectAttempts = 4;
    ProtoValue data(ProtoValue::ObjectType);
    if (c.limited) data[u"ui32LimitedTime"] = c.limited;
    dlg.OnLoginResult(c.category, c.code, data);
    EXPECT_EQ(app.backoffMode, c.mode);
    EXPECT_EQ(app.serverWait, c.wait);
    if (c.mode) {
      EXPECT_EQ(app.reconnectKind, 1);
      EXPECT_NE(app.reconnectStart, 0u);
      EXPECT_EQ(app.reconnectAttempts, 4);
    } else {
      EXPECT_EQ(app.reconnectStart, 0u);
      EXPECT_EQ(app.reconnectAttempts, 0);
    }
  }
}

TEST_F(MainDlgLoginTest, ServerTextsAndThePromptOfA8449) {
  MainDlg& dlg = Open();
  dlg.GetControls().editAccount->SetText(u"amy");
  ProtoValue data(ProtoValue::ObjectType);
  data[u"strMsg"] = u"账号被冻结";
  dlg.OnLoginResult(1, 8705, data);  // any category
  EXPECT_EQ(BubbleText(), u"账号被冻结");

  dlg.LogoutToLoginView();
  dlg.ShowWindow(true, true);
  dlg.OnLoginResult(3, 8449, data);  // on the login view: a bubble, the view stays
  EXPECT_TRUE(dlg.IsLoginViewShown());
  EXPECT_EQ(BubbleText(), u"登录失败，账号被冻结");

  // On the main panel the prompt waits for a re-login of kind 1; it is posted, not opened inside.
  dlg.ShowMainPanel();
  const struct {
    int kind;
    bool prompt;
  } cases[] = {{0, false}, {2, false}, {1, true}};
  for (const auto& c : cases) {
    MainApp& app = MainApp::Instance();
    app.reconnectKind = c.kind;
    app.reconnectStart = c.kind ? 1000u : 0u;
    dlg.OnLoginResult(3, 8449, data);
    MSG msg{};
    const bool posted = PeekMessageW(&msg, dlg.GetHWND(), MainDlg::kLoginFailPromptMessage, MainDlg::kLoginFailPromptMessage, PM_REMOVE);
    EXPECT_EQ(posted, c.prompt) << c.kind;
    EXPECT_EQ(msg.lParam, 0);  // no pointer travels with it
  }
}

// A friend's message: its recent row, the alert and its badges, the blinking
// tray; a click on the tray opens the chat.
TEST_F(MainDlgLoginTest, AFriendsMessageTravelsToTheRowTheBadgesAndTheTray) {
  messratest::Client ben(*s_server, "ben-road");
  ASSERT_TRUE(ben.LoginAndWait("ben", "ben-pw"));
  MainDlg& dlg = Open();
  Type(u"amy", u"amy-pw");
  ASSERT_TRUE(dlg.Login(false));
  ASSERT_TRUE(WaitLoggedIn());
  ASSERT_TRUE(clienttest::Pump([&] { return dlg.FriendList().FindRow(30002) != nullptr; }, messratest::kServerWaitMs));

  ASSERT_TRUE(ben.main().SendFriendMsg(30001, u"今晚副本？", u""));
  const std::uint64_t key = CommonUtils::MakeBigInt(1, 30002);
  ASSERT_TRUE(clienttest::Pump([&] {
    const RecentEntry* e = dlg.RecentContactList().FindEntry(key);
    return e && e->row && e->row->GetUnreadCount() == 1;
  }, messratest::kServerWaitMs));
  EXPECT_EQ(dlg.RecentContactList().FindEntry(key)->lastMessageText, u"今晚副本？");
  EXPECT_EQ(CNotificationAlert::Instance().GetMsgCount(1, 30002), 1);
  EXPECT_EQ(dlg.FriendList().FindRow(30002)->GetUnread(), 1);
  EXPECT_TRUE(CSystemTray::Instance().IsFlashing());
  EXPECT_NE(std::u16string(dlg.GetControls().optRecentContact->GetNormalImage()).find(u"msg_warn"),
            std::u16string::npos);
  Shot("main_panel_friend_message.png");

  EXPECT_EQ(CSystemTray::Instance().OnTrayNotify(0, WM_LBUTTONUP), 1);
  ASSERT_TRUE(clienttest::Pump([] { return CChatDlgMap::Instance().IsChatDlgOpen(1, 30002); }, 5000));
  EXPECT_TRUE(clienttest::Pump([] { return CNotificationAlert::Instance().Count() == 0; }, 5000));
  CChatDlgMap::Instance().CloseAllChatDlg();
}

// The server keeps the order of the option tabs: a drag is there for the
// account's next login (the window puts a received order back on its own).
TEST_F(MainDlgLoginTest, ADraggedTabOrderIsKeptForTheNextLogin) {
  MainDlg& dlg = Open();
  Type(u"cal", u"cal-pw");
  ASSERT_TRUE(dlg.Login(false));
  ASSERT_TRUE(WaitLoggedIn());
  dlg.GetPaintManager().UpdateLayout();
  clienttest::DragTab(dlg, 2, clienttest::TabCentre(dlg, 0));
  ASSERT_EQ(dlg.GetTabOrder(), (std::array<int, 6>{2, 0, 1, 3, 4, 5}));

  messratest::Client next(*s_server, "cal-next");
  ASSERT_TRUE(next.LoginAndWait("cal", "cal-pw"));
  EXPECT_TRUE(clienttest::Pump([&] { return next.settings().GetStringValue(277) == u"2;0;1;3;4;5"; }, messratest::kServerWaitMs))
      << platform::WideToUtf8(next.settings().GetStringValue(277));
}

// The link drops after a login: the re-login of a lost connection is armed.
// The quit signs out while the message store is still open, and the sign-out is over when the
// stores close: what the server sent before it closed the stream can be stored.
TEST_F(MainDlgLoginTest, TheQuitSignsOutBeforeTheStoresClose) {
  MainDlg& dlg = Open();
  Type(u"amy", u"amy-pw");
  ASSERT_TRUE(dlg.Login(false));
  ASSERT_TRUE(WaitLoggedIn());
  ASSERT_TRUE(CMessageDB::Instance().IsOpen());
  std::vector<bool> storeOpenAtLogout;
  IMMain::SetRequestHookForTesting([&](const std::string& name, const ProtoValue&) {
    if (name == "Logout") storeOpenAtLogout.push_back(CMessageDB::Instance().IsOpen());
  });
  dlg.ShutDown();
  IMMain::SetRequestHookForTesting(nullptr);
  EXPECT_EQ(storeOpenAtLogout, std::vector<bool>{true});
  EXPECT_FALSE(CIMDataMgr::Instance().m_bConnected);
  EXPECT_FALSE(CMessageDB::Instance().IsOpen());
}

TEST_F(MainDlgLoginTest, ALostLinkArmsTheReLoginOfKindTwo) {
  MainDlg& dlg = Open();
  Type(u"amy", u"amy-pw");
  ASSERT_TRUE(dlg.Login(false));
  ASSERT_TRUE(WaitLoggedIn());
  s_server->Kill();
  ASSERT_TRUE(clienttest::Pump([] { return MainApp::Instance().reconnectKind == 2; }, messratest::kServerWaitMs));
  EXPECT_EQ(MainApp::Instance().backoffMode, 1);
  EXPECT_NE(MainApp::Instance().reconnectStart, 0u);
  EXPECT_FALSE(dlg.IsLoggedIn());
  EXPECT_FALSE(dlg.IsLoginViewShown());  // the panel stays, its friends shown offline
  ASSERT_TRUE(s_server->Start()) << s_server->error();
}

}  // namespace

