// The main window: its stored geometry and view settings as tables, and the
// real window offscreen on the client's skin (views, group guide, status
// picture, shut-down writes, the exit confirmation answered by a click).

#include "UI/MainDlg.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QTimer>
#include <algorithm>
#include <memory>
#include <vector>

#include "KitTestSupport.h"
#include "ListTestEnv.h"
#include "App/MainApp.h"
#include "dialogs/CommonDlgMgr.h"
#include "dialogs/IMMsgBoxDlg.h"
#include "messra/IMSysCfgMgr.h"
#include "platform/Message.h"
#include "platform/Text.h"
#include "setvara/ConfigDB.h"
#include "uikit/ButtonUI.h"
#include "uikit/ContainerUI.h"
#include "uikit/EditUI.h"
#include "uikit/LabelUI.h"
#include "uikit/OptionUI.h"
#include "uikit/PaintManagerUI.h"
#include "uikit/RichEditUI.h"
#include "uikit/WinInput.h"
#include "uikit/WinUser.h"
#include "uikit/WindowShot.h"
#include "utilon/WindowUtils.h"

using namespace DuiLib;

namespace {

// A packed value holds the left edge or the width in its low 16 bits and the top edge or the
// height in its high 16 bits. A panel running past the right or bottom is moved back, not resized:
// left 1800 plus width 280 gives 2080, so on a 1920 wide monitor the left becomes 1640. A left
// edge outside the monitor lands one pixel inside it (10 gives 11), while a top edge lands exactly
// on it (40 gives 40).
TEST(MainDlgGeometry, PanelIsPlacedInsideTheMonitor) {
  const RECT hd{0, 0, 1920, 1080};
  const struct {
    const char* what;
    RECT monitor;
    std::uint32_t pos;
    std::uint32_t size;
    RECT expected;
  } kCases[] = {
      {"default on 1920x1080", hd, maindlg::DefaultPanelPos(hd), maindlg::kDefaultPanelSize, {1440, 100, 1720, 900}},
      {"left 0 on a monitor at 0 stays", hd, (50u << 16) | 0, maindlg::kDefaultPanelSize, {0, 50, 280, 850}},
      {"left 0 on a monitor at 10 goes one inside", {10, 0, 1930, 1080}, (50u << 16) | 0,
       maindlg::kDefaultPanelSize, {11, 50, 291, 850}},
      {"past the right edge", hd, (50u << 16) | 1800, maindlg::kDefaultPanelSize, {1640, 50, 1920, 850}},
      {"past the bottom", hd, (500u << 16) | 100, maindlg::kDefaultPanelSize, {100, 280, 380, 1080}},
      {"above a monitor at 40", {0, 40, 1920, 1080}, (10u << 16) | 100, maindlg::kDefaultPanelSize,
       {100, 40, 380, 840}},
      {"taller than the monitor", {0, 0, 1024, 600}, (0u << 16) | 100, (800u << 16) | 280, {100, -200, 380, 600}},
  };
  // The bottom edge wins over the top. A height of 800 on a 600 high monitor is aligned to the
  // bottom, so the top becomes 600 - 800 = -200 and is not pulled back to 0.
  for (const auto& c : kCases) {
    const RECT rc = maindlg::PlacePanel(c.monitor, c.pos, c.size);
    EXPECT_EQ(rc.left, c.expected.left) << c.what;
    EXPECT_EQ(rc.top, c.expected.top) << c.what;
    EXPECT_EQ(rc.right, c.expected.right) << c.what;
    EXPECT_EQ(rc.bottom, c.expected.bottom) << c.what;
  }
}

// Only the position is raised to 0; the size is taken from the edges as they are. The window {30,
// -20, 310, 780} stores top 0 but height 780 - (-20) = 800, so a window hanging over the edge
// keeps its full size. Without the clamp a top of -20 would come back from sixteen bits as 65516.
TEST(MainDlgGeometry, StoredFormsClampNegativeEdgesAndKeepSixteenBits) {
  const struct {
    RECT window;
    std::uint32_t pos;
    std::uint32_t size;
  } kCases[] = {
      {{100, 50, 380, 850}, (50u << 16) | 100, (800u << 16) | 280},
      {{30, -20, 310, 780}, (0u << 16) | 30, (800u << 16) | 280},
      {{-15, -20, 265, 780}, 0u, (800u << 16) | 280},
      {{2000, 1200, 2300, 2000}, (1200u << 16) | 2000, (800u << 16) | 300},
  };
  for (const auto& c : kCases) {
    const auto [pos, size] = maindlg::PackPanelRect(c.window);
    EXPECT_EQ(pos, c.pos) << c.window.left << "," << c.window.top;
    EXPECT_EQ(size, c.size) << c.window.left << "," << c.window.top;
  }
}

// Normal and compact replace the whole lowest hex digit, so 0x10F becomes 0x101 and 0x005 becomes
// 0x000. The by-letter item flips 0x010 and the hide-offline item flips 0x100, so choosing either
// twice restores the value. An item number that is none of these, here 21, leaves the flags as
// they were.
TEST(MainDlgGeometry, ViewItemsChangeTheirBitsOnly) {
  const struct {
    int before;
    int item;
    int after;
  } kCases[] = {
      {0x110, maindlg::kViewNormal, 0x111},          {0x111, maindlg::kViewCompact, 0x110},
      {0x10F, maindlg::kViewNormal, 0x101},          {0x005, maindlg::kViewCompact, 0x000},
      {0x001, maindlg::kViewByLetter, 0x011},        {0x011, maindlg::kViewByLetter, 0x001},
      {0x001, maindlg::kViewHideOfflineItem, 0x101}, {0x101, maindlg::kViewHideOfflineItem, 0x001},
      {0x111, 21, 0x111},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(maindlg::ApplyViewItem(c.before, c.item), c.after) << std::hex << c.before << " item " << c.item;
}

// The first three characters stay and the rest before the at sign turns into stars, three at most:
// "abcdef" and "abcdefg" both show "abc***", so the stars do not give away the length. A name of
// three characters or fewer has nothing to hide, and an account without an at sign is shown in
// full.
TEST(MainDlgGeometry, AccountsAreMaskedBeforeTheAtSign) {
  const struct {
    const char16_t* account;
    const char16_t* shown;
  } kCases[] = {
      {u"player", u"player"},
      {u"abc@mail.com", u"abc@mail.com"},
      {u"abcd@mail.com", u"abc*@mail.com"},
      {u"abcdef@mail.com", u"abc***@mail.com"},
      {u"abcdefg@mail.com", u"abc***@mail.com"},
      {u"@mail.com", u"@mail.com"},
      {u"", u""},
  };
  for (const auto& c : kCases) EXPECT_EQ(MaskAccount(c.account), std::u16string(c.shown));
}

// The real window on the client's skin with fresh stores.
class MainDlgWindow : public ::testing::Test {
 protected:
  // Tests that loop over cases also call TearDown and SetUp by hand, so both must work more than
  // once within one test. The failure check stops here if building the stores recorded a failure,
  // because a failure inside a constructor does not by itself end this function.
  void SetUp() override {
    m_stores = std::make_unique<clienttest::ScratchStores>();
    ASSERT_FALSE(HasFailure());
    clienttest::ResetData(1);
    CIMSysCfgMgr::Instance().Clear();
  }

  // The window goes before the stores, since the dialog still reads and writes settings while it
  // shuts down. No dialog exists when a looping test has just called SetUp after its last case,
  // hence the null check.
  void TearDown() override {
    if (m_dlg) clienttest::CloseMainWindow(*m_dlg);
    m_dlg.reset();
    m_stores.reset();
  }

  // With show set to false the window and its controls exist but stay hidden, which is enough for
  // tests that only read control state. The handle is checked with EXPECT because ASSERT cannot be
  // used in a function that returns a value. Settings that the dialog reads while it is created
  // must be stored before this call.
  MainDlg& Open(bool show = true) {
    m_dlg = std::make_unique<MainDlg>();
    EXPECT_NE(m_dlg->Create(nullptr, u"Mivora", 0x800a0000, 0, 0, 0, 0, 0), nullptr);
    m_dlg->CenterWindow();
    if (show) m_dlg->ShowWindow(true, true);
    Pump();
    return *m_dlg;
  }

  CControlUI* Control(const char16_t* name) { return m_dlg->GetPaintManager().FindControl(name); }
  // A name that is not found also gives false, so an expectation that something is hidden passes
  // for a misspelt name too.
  bool Shown(const char16_t* name) {
    CControlUI* c = Control(name);
    return c && c->IsVisible();
  }
  // Gives -2 when the name is missing or is not a tab layout, a value that none of the expected
  // pages has.
  int Page(const char16_t* tab) {
    auto* t = dynamic_cast<CTabLayoutUI*>(Control(tab));
    return t ? t->GetCurSel() : -2;
  }
  // Handling a message in one queue can post to the other, so the two are drained in turn. The
  // fixed five rounds keep the loop finite even if new messages keep coming.
  void Pump() {
    for (int i = 0; i < 5; ++i) {
      platform::DispatchPendingMessages();
      QCoreApplication::processEvents();
    }
  }
  // Layout and pending messages are settled first so that the picture shows the current state. The
  // image is read back from the written file and is null if that file cannot be loaded.
  QImage Shot(const char* name) {
    m_dlg->GetPaintManager().UpdateLayout();
    Pump();
    QDir().mkpath(PARLIX_SHOTS);
    const std::string path = std::string(PARLIX_SHOTS) + "/" + name;
    EXPECT_TRUE(SaveWindowToPng(m_dlg->GetHWND(), platform::Utf8ToWide(path).c_str())) << name;
    EXPECT_TRUE(clienttest::PictureWrittenAndNotBlank(path)) << name;
    return QImage(QString::fromStdString(path));
  }
  RECT WindowRect() {
    RECT rc{};
    GetWindowRect(m_dlg->GetHWND(), &rc);
    return rc;
  }

  // Declared before the dialog so that it is destroyed after it, should TearDown not have released
  // both.
  std::unique_ptr<clienttest::ScratchStores> m_stores;
  std::unique_ptr<MainDlg> m_dlg;
};

TEST_F(MainDlgWindow, EveryNamedControlOfTheLayoutIsFound) {
  MainDlg& dlg = Open(false);
  for (const std::u16string& name : dlg.MissingControls()) ADD_FAILURE() << platform::WideToUtf8(name);
}

TEST_F(MainDlgWindow, StartsOnTheLoginFormWithTheFirstSavedAccount) {
  const struct {
    const char16_t* accounts;
    const char16_t* shown;
    bool passwordFocused;
  } kCases[] = {{u"", u"", false}, {u"alice@mail.com;bob", u"alice@mail.com", true}};
  // The account list is separated by semicolons and its first entry fills the account field. With
  // an account filled in, the focus goes on to the password; with an empty list it stays on the
  // account. The list is stored before Open because the dialog reads it while starting.
  for (const auto& c : kCases) {
    g_GlobalConfigDB.SetValue(u"Login", u"AccountList", c.accounts);
    MainDlg& dlg = Open();
    EXPECT_TRUE(dlg.IsLoginViewShown());
    EXPECT_EQ(Page(u"tb_main"), kLoginViewPage);
    EXPECT_EQ(Page(u"tb_login_style"), kLoginFormPage);
    EXPECT_EQ(std::u16string(dlg.GetControls().editAccount->GetText().GetData()), std::u16string(c.shown));
    CControlUI* focused = dlg.GetPaintManager().GetFocus();
    EXPECT_EQ(focused, c.passwordFocused ? static_cast<CControlUI*>(dlg.GetControls().editPsw)
                                         : static_cast<CControlUI*>(dlg.GetControls().editAccount));
    EXPECT_FALSE(Shown(u"btn_search_close"));
    EXPECT_EQ(std::u16string(dlg.GetControls().optFriend->GetToolTip().GetData()), u"Mivora好友");
    const RECT rc = WindowRect();
    EXPECT_EQ(rc.right - rc.left, maindlg::kLoginWidth);
    EXPECT_EQ(rc.bottom - rc.top, maindlg::kLoginHeight);
    if (c.passwordFocused) {
      // The focused password row still has its framed box around it.
      const QImage img = Shot("main_login_form.png");
      // The probes compare colour only, as the mask drops the alpha byte. Four pixels in from the
      // left edge lies the white field; the edge pixel itself must differ from white, or the frame
      // was painted over.
      const RECT box = dlg.GetControls().vltAccAndPsw->GetPos();
      const int midY = (box.top + box.bottom) / 2;
      ASSERT_FALSE(img.isNull());
      EXPECT_EQ(img.pixel(box.left + 4, midY + 10) & 0xFFFFFFu, 0xFFFFFFu) << "the fields are white";
      EXPECT_NE(img.pixel(box.left, midY + 10) & 0xFFFFFFu, 0xFFFFFFu) << "the box has a frame";
    }
    // Each case needs a newly created window and empty stores, because the saved account is only
    // applied at start-up.
    TearDown();
    SetUp();
  }
}

TEST_F(MainDlgWindow, AutomaticLoginWaitsForTheStartUpUpdateCheck) {
  const struct {
    bool checkStarts;
    bool autoLogin;
    int page;
    int pending;
  } kCases[] = {
      {false, true, kLoginFormPage, kLoginPendingNone},  // no saved digest: nothing is sent
      {true, true, kUpdateCheckPage, kLoginPendingAuto},
      {true, false, kUpdateCheckPage, kLoginPendingNone},
  };
  // While the check runs, an automatic login is held back as pending and the check page is shown.
  // Without a check the form stays up, and with no saved password digest nothing becomes pending
  // even though the box is ticked.
  for (const auto& c : kCases) {
    g_GlobalConfigDB.SetValue(u"Login", u"AutoLogin", c.autoLogin);
    // A run still pending counts as a started check, and nothing is started.
    MainApp::Instance().updatePending = c.checkStarts;
    MainDlg& dlg = Open();
    // The application object outlives the window, so the flag is put back at once; otherwise the
    // next case or test would start as if a check were running.
    MainApp::Instance().updatePending = false;
    EXPECT_EQ(dlg.GetControls().chkAutoLogin->GetCheck(), c.autoLogin);
    EXPECT_EQ(Page(u"tb_login_style"), c.page) << c.checkStarts << c.autoLogin;
    EXPECT_EQ(dlg.GetPendingLogin(), c.pending) << c.checkStarts << c.autoLogin;
    TearDown();
    SetUp();
  }
}

// A control on a page that is not selected counts as hidden, so the visibility of the cancel and
// login buttons tells which page is up.
TEST_F(MainDlgWindow, LoginStylePagesShowTheirTexts) {
  MainDlg& dlg = Open();
  dlg.GetControls().lbLoginAccount->SetText(u"alice@mail.com");
  dlg.ShowLoginStyle(kLoggingInPage);
  EXPECT_TRUE(Shown(u"btn_cancel_login"));
  EXPECT_FALSE(Shown(u"btn_login"));
  Shot("main_logging_in.png");
  dlg.ShowLoginStyle(kUpdateCheckPage);
  EXPECT_FALSE(Shown(u"btn_cancel_login"));
  Shot("main_update_check.png");
}

TEST_F(MainDlgWindow, MainPanelOpensAtTheStoredPlaceAndLogoutComesBack) {
  MainDlg& dlg = Open();
  // Written after the login view is open, because the place is read when the main panel is shown.
  // The store takes signed integers, so the packed values are cast here and cast back when they
  // are compared after the logout. They stand for left 20, top 40, width 300 and height 600.
  g_UserConfigDB.SetValue(u"Windows", u"LastWndPos", static_cast<int>((40u << 16) | 20));
  g_UserConfigDB.SetValue(u"Windows", u"LastWndSize", static_cast<int>((600u << 16) | 300));
  dlg.ShowMainPanel();
  Pump();
  EXPECT_FALSE(dlg.IsLoginViewShown());
  EXPECT_TRUE(IsWindowVisible(dlg.GetHWND()));
  const RECT monitor = WindowUtils::GetMonitorRect(dlg.GetHWND());
  // The expected place goes through the same placement as the panel, since the monitor of the test
  // run may be too small for 300 by 600 at that spot.
  const RECT expected = maindlg::PlacePanel(monitor, (40u << 16) | 20, (600u << 16) | 300);
  RECT rc = WindowRect();
  EXPECT_EQ(rc.left, expected.left);
  EXPECT_EQ(rc.top, expected.top);
  EXPECT_EQ(rc.right - rc.left, expected.right - expected.left);
  EXPECT_EQ(rc.bottom - rc.top, expected.bottom - expected.top);
  // The main panel can be resized by its frame; the login view, checked further down, has the
  // frame style taken away again.
  EXPECT_NE(GetWindowLongW(dlg.GetHWND(), GWL_STYLE) & WS_THICKFRAME, 0);

  // Moved a little, then logged out: the place is stored, the secrets and
  // the user's data go.
  clienttest::SeedFriend({1, u"小明"});
  clienttest::SeedFriend({20001, u"阿青"});
  dlg.FriendList().UpdateFriend(1, 20001);
  dlg.UpdateSelfInfo();
  // The head must be in colour before the logout, or finding it grey afterwards would prove
  // nothing.
  ASSERT_EQ(std::u16string(dlg.GetControls().btnHead->GetNormalImage()).find(u"gray='true'"), std::u16string::npos);
  // The size arguments are ignored because of SWP_NOSIZE. The rectangle is read again afterwards,
  // so the stored place is compared with where the window really went and not with the place it
  // was opened at.
  SetWindowPos(dlg.GetHWND(), nullptr, rc.left + 7, rc.top + 3, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  rc = WindowRect();
  g_GlobalConfigDB.SetValue(u"AccountPsw", u"", u"0123456789abcdef0123456789abcdef");
  dlg.GetControls().editPsw->SetText(u"secret");
  dlg.LogoutToLoginView();
  Pump();
  EXPECT_TRUE(dlg.IsLoginViewShown());
  EXPECT_FALSE(IsWindowVisible(dlg.GetHWND()));
  EXPECT_EQ(GetWindowLongW(dlg.GetHWND(), GWL_STYLE) & WS_THICKFRAME, 0);
  const auto [pos, size] = maindlg::PackPanelRect(rc);
  EXPECT_EQ(static_cast<std::uint32_t>(g_UserConfigDB.GetIntValue(u"Windows", u"LastWndPos")), pos);
  EXPECT_EQ(static_cast<std::uint32_t>(g_UserConfigDB.GetIntValue(u"Windows", u"LastWndSize")), size);
  EXPECT_FALSE(g_GlobalConfigDB.HasValue(u"AccountPsw", u""));
  EXPECT_EQ(CIMDataMgr::Instance().GetSelfInfo(), nullptr);
  // The hidden panel shows the signed-out face, not the last user's.
  EXPECT_NE(std::u16string(dlg.GetControls().btnHead->GetNormalImage()).find(u"gray='true'"), std::u16string::npos);
  EXPECT_EQ(std::u16string(dlg.GetControls().btnStatusConfig->GetForeImage()),
            u"file='loginstatusimage/status_offline.png' stretch='false' center='true'");
  EXPECT_EQ(dlg.FriendList().GetListControl()->GetCount(), 0);
  EXPECT_TRUE(dlg.GetControls().editPsw->GetText().IsEmpty());
  const RECT login = WindowRect();
  EXPECT_EQ(login.right - login.left, maindlg::kLoginWidth);
  EXPECT_EQ(login.bottom - login.top, maindlg::kLoginHeight);
  // The login view never stores its place.
  g_UserConfigDB.DelValue(u"Windows", u"LastWndPos");
  dlg.SaveWindowPos();
  EXPECT_FALSE(g_UserConfigDB.HasValue(u"Windows", u"LastWndPos"));
}

TEST_F(MainDlgWindow, MainPanelWithFriends) {
  MainDlg& dlg = Open();
  g_UserConfigDB.SetValue(u"Windows", u"LastWndPos", static_cast<int>((0u << 16) | 0));
  user_info& self = clienttest::SeedFriend({1, u"小明", 1, 0, 1, u"今晚一起开黑"});
  self.ui16Level = 23;
  self.strLevelText = u"等级 23";
  CIMDataMgr::Instance().SetFriend(1, false);
  const clienttest::UserSeed friends[] = {
      {20001, u"阿青", 1, 1, 1, u"在线"}, {20002, u"Bob", 6, 0, 1, u"", 1}, {20003, u"陈默", 0, 0, 1, u"离开一会"}};
  // Each user is put into the data before the list is told about it, because the list is given
  // only a category and an id.
  for (const auto& f : friends) {
    clienttest::SeedFriend(f);
    dlg.FriendList().UpdateFriend(f.category, f.uid);
  }
  dlg.FriendList().Sort();
  dlg.ShowMainPanel();
  dlg.UpdateSelfInfo();
  EXPECT_TRUE(Shown(u"btn_level"));
  EXPECT_EQ(std::u16string(dlg.GetControls().btnLevel->GetText().GetData()), u"23");
  EXPECT_LE(dlg.GetControls().labelNick->GetFixedWidth(), 125);
  EXPECT_EQ(std::u16string(dlg.GetControls().editSign->GetToolTip().GetData()), u"今晚一起开黑");
  EXPECT_EQ(std::u16string(dlg.GetControls().btnLv->GetToolTip().GetData()), u"等级 23");
  // The default of -1 tells a missing entry from a stored one, so these checks prove that updating
  // the profile wrote the status and the icon under the account.
  EXPECT_EQ(g_GlobalConfigDB.GetIntValue(u"LastLogoutStatus", dlg.GetAccount(), -1), 1);
  EXPECT_EQ(g_GlobalConfigDB.GetIntValue(u"UserIconId", dlg.GetAccount(), -1), self.ui16IconId);
  Shot("main_panel_friends.png");
}

// No group is seeded, so the kinds are empty and the guide takes the place of the list. The tab is
// switched by setting the containers directly, which keeps the test independent of the click
// handling.
TEST_F(MainDlgWindow, GroupGuideShowsTheGuideOfTheEmptyKind) {
  MainDlg& dlg = Open();
  dlg.ShowMainPanel();
  dlg.GetControls().hltFriend->SetVisible(false);
  dlg.GetControls().hltGroup->SetVisible(true);
  dlg.GetControls().optGroup->Selected(true);
  const struct {
    COptionUI* kind;
    std::vector<const char16_t*> shown;
  } kCases[] = {
      {dlg.GetControls().optTypeGroup, {u"lb_guide_group", u"btn_add_group", u"btn_seek_group"}},
      {dlg.GetControls().optTypeTemGroup, {u"lb_guide_tem_group", u"btn_add_tem_group"}},
      {dlg.GetControls().optTypeFactionGroup, {u"lb_guide_faction_group", u"btn_qv", u"btn_zk", u"btn_zk2"}},
  };
  const char16_t* const guides[] = {u"lb_guide_group",     u"btn_add_group",          u"btn_seek_group",
                                    u"lb_guide_tem_group", u"btn_add_tem_group",      u"lb_guide_faction_group",
                                    u"btn_qv",             u"btn_zk",                 u"btn_zk2"};
  for (const auto& c : kCases) {
    c.kind->Selected(true);
    dlg.RefreshGroupGuide();
    EXPECT_FALSE(Shown(u"lst_group"));
    EXPECT_TRUE(Shown(u"hlt_guide"));
    // All nine guide controls are checked for each kind, not just the expected ones, so a control
    // left over from the kind chosen before is caught.
    for (const char16_t* name : guides) {
      const bool expected = std::find_if(c.shown.begin(), c.shown.end(), [name](const char16_t* s) {
                              return std::u16string(s) == name;
                            }) != c.shown.end();
      EXPECT_EQ(Shown(name), expected) << platform::WideToUtf8(name);
    }
    if (c.kind == dlg.GetControls().optTypeTemGroup) Shot("main_panel_group_guide.png");
  }
  // No kind chosen: nothing changes.
  for (COptionUI* o : {dlg.GetControls().optTypeGroup, dlg.GetControls().optTypeTemGroup,
                       dlg.GetControls().optTypeFactionGroup})
    o->Selected(false, false);
  dlg.GetControls().lstGroup->SetVisible(true);
  dlg.RefreshGroupGuide();
  EXPECT_TRUE(Shown(u"hlt_guide"));
}

TEST_F(MainDlgWindow, OfflinePanel) {
  MainDlg& dlg = Open();
  dlg.ShowMainPanel();
  dlg.GetControls().vltList->SetVisible(false);
  dlg.GetControls().vltUnconnect->SetVisible(true);
  EXPECT_TRUE(Shown(u"btn_refresh"));
  Shot("main_panel_unconnect.png");
}

// The cast to a byte drops higher bits, so 0x101 arrives as 1 and shows the online picture. Values
// without a picture of their own, here 2, use the offline one.
TEST_F(MainDlgWindow, StatusPictureFollowsTheLowByte) {
  MainDlg& dlg = Open(false);
  const struct {
    int status;
    const char16_t* file;
  } kCases[] = {{1, u"status_online"}, {3, u"status_busy"},    {5, u"status_hide"},   {6, u"status_gaming"},
                {2, u"status_offline"}, {0, u"status_offline"}, {0x101, u"status_online"}};
  for (const auto& c : kCases) {
    dlg.SetStatusImage(static_cast<std::uint8_t>(c.status));
    const std::u16string expected =
        std::u16string(u"file='loginstatusimage/") + c.file + u".png' stretch='false' center='true'";
    EXPECT_EQ(std::u16string(dlg.GetControls().btnStatusConfig->GetForeImage()), expected) << c.status;
  }
}

TEST_F(MainDlgWindow, ShutDownStoresTheCheckBoxAndRunsOnce) {
  MainDlg& dlg = Open(false);
  dlg.GetControls().chkAutoLogin->SetCheck(true);
  // Registered with the alert queue from the start, and no longer after.
  EXPECT_FALSE(CNotificationAlert::Instance().AddAlertNotifier(&dlg));
  dlg.ShutDown();
  EXPECT_TRUE(dlg.HasShutDown());
  EXPECT_TRUE(CNotificationAlert::Instance().AddAlertNotifier(&dlg));
  CNotificationAlert::Instance().RemoveAlertNotifier(&dlg);
  // Shutting down closes the store, so the value is read from a fresh load of the file. That
  // proves it reached the disk and not just memory.
  EXPECT_FALSE(g_GlobalConfigDB.IsLoaded());
  ASSERT_TRUE(g_GlobalConfigDB.Load(m_stores->GlobalPath()));
  EXPECT_TRUE(g_GlobalConfigDB.GetBoolValue(u"Login", u"AutoLogin", false));
  // A second call writes nothing.
  dlg.GetControls().chkAutoLogin->SetCheck(false);
  dlg.ShutDown();
  EXPECT_TRUE(g_GlobalConfigDB.GetBoolValue(u"Login", u"AutoLogin", false));
}

TEST_F(MainDlgWindow, ViewItemsReachTheListsAndTheServerSetting) {
  MainDlg& dlg = Open(false);
  CIMSysCfgMgr& config = CIMSysCfgMgr::Instance();
  config.SetValue(265, ProtoValue(0x110), false);
  const struct {
    int item;
    int flags;
  } kSteps[] = {{maindlg::kViewNormal, 0x111},
                {maindlg::kViewCompact, 0x110},
                {maindlg::kViewByLetter, 0x100},
                {maindlg::kViewByLetter, 0x110},
                {maindlg::kViewHideOfflineItem, 0x010}};
  // The steps build on each other and cannot be reordered: 0x110, 0x111, 0x110, 0x100, 0x110,
  // 0x010. After each one the setting and the friend list must hold the same flags.
  for (const auto& step : kSteps) {
    dlg.ChangeViewSetting(step.item);
    EXPECT_EQ(config.GetIntValue(265, -1), step.flags) << "item " << step.item;
    EXPECT_EQ(dlg.FriendList().GetViewFlags(), step.flags) << "item " << step.item;
  }
}

// Counts the selection notices of the option tabs.
class SelectionCounter : public INotifyUI {
 public:
  void Notify(TNotifyUI& msg) override {
    if (msg.sType == u"selectchanged") names.push_back(msg.pSender->GetName().GetData());
  }
  std::vector<std::u16string> names;
};

TEST_F(MainDlgWindow, PagesThatLoadOnSelectionAreSelectedAgain) {
  MainDlg& dlg = Open(false);
  SelectionCounter counter;
  dlg.GetPaintManager().AddNotifier(&counter);
  const struct {
    int page;
    const char16_t* option;
    std::size_t notices;  // when the tab is already selected
  } kCases[] = {{0, u"opt_friend", 0},
                {1, u"opt_group", 0},
                {2, u"opt_recent_contact", 0},
                {3, u"opt_mivoraquan_tarvello", 2},
                {4, u"opt_game", 2},
                {5, u"opt_live", 2}};
  // The first call brings the tab to the front and its notices are thrown away; the second finds
  // it already selected. Pages 0 to 2 then stay silent, while pages 3 to 5 give two notices, one
  // for dropping the selection and one for taking it again, so that their content loads anew.
  for (const auto& c : kCases) {
    dlg.SelectMainPage(c.page);
    EXPECT_TRUE(dynamic_cast<COptionUI*>(Control(c.option))->IsSelected()) << c.page;
    counter.names.clear();
    dlg.SelectMainPage(c.page);
    Pump();
    EXPECT_EQ(std::count(counter.names.begin(), counter.names.end(), std::u16string(c.option)),
              static_cast<std::ptrdiff_t>(c.notices))
        << c.page;
  }
  // Page numbers on either side of the range are ignored: no notice is sent and the last tab stays
  // selected.
  counter.names.clear();
  dlg.SelectMainPage(6);
  dlg.SelectMainPage(-1);
  Pump();
  EXPECT_TRUE(counter.names.empty());
  EXPECT_TRUE(dlg.GetControls().optLive->IsSelected());
  dlg.GetPaintManager().RemoveNotifier(&counter);
}

// Of the games tried, 2 gets its own picture; 7 and 0 fall back to the default one. The fallback
// also has to replace the picture set by the case before it.
TEST_F(MainDlgWindow, LoginBackgroundOnlyForPcGames) {
  MainDlg& dlg = Open(false);
  const struct {
    int game;
    const char16_t* image;
  } kCases[] = {{2, u"logindlg/login_frame_bk2.png"}, {7, u"logindlg/login_frame_bk0.png"}, {0, u"logindlg/login_frame_bk0.png"}};
  for (const auto& c : kCases) {
    dlg.SetLoginBackground(c.game);
    EXPECT_EQ(std::u16string(dlg.GetControls().vltLoginFrameBk->GetBkImage()), std::u16string(c.image)) << c.game;
  }
}

TEST_F(MainDlgWindow, OfflineProfileOnlyGreysTheHead) {
  MainDlg& dlg = Open(false);
  // The returned reference points at the stored user, so changing its fields below changes what
  // the next profile update reads.
  user_info& self = clienttest::SeedFriend({1, u"一个非常非常非常非常长的昵称", 1, 0, 1, u"签名"});
  self.ui16Level = 9;
  dlg.UpdateSelfInfo();
  // The label takes the width of its text up to 125, so a long nickname is cut off there and a
  // short one leaves it narrower.
  EXPECT_EQ(dlg.GetControls().labelNick->GetFixedWidth(), 125);
  self.strNick = u"小明";
  dlg.UpdateSelfInfo();
  EXPECT_LT(dlg.GetControls().labelNick->GetFixedWidth(), 125);
  // Name and signature change together with the state going to 0. An offline update must leave the
  // old texts standing and only grey the head and change the status picture. The stored logout
  // status is deleted first so that a write during this update would be noticed.
  self.strNick = u"改了";
  self.strSign = u"也改了";
  self.ui8State = 0;
  g_GlobalConfigDB.DelValue(u"LastLogoutStatus", dlg.GetAccount());
  dlg.UpdateSelfInfo();
  EXPECT_EQ(std::u16string(dlg.GetControls().labelNick->GetText().GetData()), u"小明 ");
  EXPECT_EQ(std::u16string(dlg.GetControls().editSign->GetText().GetData()), u"签名");
  EXPECT_NE(std::u16string(dlg.GetControls().btnHead->GetNormalImage()).find(u"gray='true'"), std::u16string::npos);
  EXPECT_FALSE(g_GlobalConfigDB.HasValue(u"LastLogoutStatus", dlg.GetAccount()));
  EXPECT_EQ(std::u16string(dlg.GetControls().btnStatusConfig->GetForeImage()),
            u"file='loginstatusimage/status_offline.png' stretch='false' center='true'");
}

TEST_F(MainDlgWindow, StatusChangeFollowsTheOwnState) {
  const struct {
    std::uint8_t own;
    std::uint8_t wanted;
    std::uint8_t loginStatus;  // what the next login would use
  } kCases[] = {
      {0, 0, 1},  // already offline: nothing
      {0, 3, 3},  // offline: a login with that status
      {1, 1, 1},  // the same status: nothing
      {1, 5, 1},  // signed in: the library changes it, the login status stays
      {1, 0, 1},  // going offline logs out
  };
  // The login status starts at 1. Only the request made while offline, 0 to 3, changes it; changes
  // made while signed in concern the running session and leave it alone. No case leaves a login
  // pending.
  for (const auto& c : kCases) {
    MainDlg& dlg = Open(false);
    clienttest::SeedFriend({1, u"小明", c.own});
    dlg.ChangeStatus(c.wanted);
    EXPECT_EQ(dlg.GetLoginStatus(), c.loginStatus) << int(c.own) << "->" << int(c.wanted);
    EXPECT_EQ(dlg.GetPendingLogin(), kLoginPendingNone);
    TearDown();
    SetUp();
  }
}

TEST_F(MainDlgWindow, LeavingTheWindowEmptiesTheSearchIndex) {
  MainDlg& dlg = Open();
  clienttest::SeedFriend({20001, u"Alice"});
  ASSERT_EQ(dlg.SearchTool().AddUser(20001), 1);
  dlg.SearchTool().Search(u"ali");
  // Proves that the index really answered before the focus is lost, so the empty result below
  // cannot come from an index that was never filled.
  ASSERT_FALSE(dlg.SearchTool().GetResults().empty());
  SendMessageW(dlg.GetHWND(), WM_KILLFOCUS, 0, 0);
  // "alic" would still match Alice if she were in the index.
  dlg.SearchTool().Search(u"alic");
  EXPECT_TRUE(dlg.SearchTool().GetResults().empty());
}

TEST_F(MainDlgWindow, ShutDownClosesTheProgramsOwnPopupsButNotItself) {
  MainDlg& dlg = Open();
  CIMMsgBoxDlg* box = CCommonDlgMgr::Instance().ShowIMMsgBox(u"还开着", u"提示", 17, nullptr);
  ASSERT_NE(box, nullptr);
  const HWND boxWindow = box->GetHWND();
  // WS_POPUP is the sign bit of the style, so a negative value means a popup window. The main
  // window is created with the same bit set, which is why the sweep over popups has to leave it
  // out.
  ASSERT_LT(static_cast<LONG>(GetWindowLongW(boxWindow, GWL_STYLE)), 0);
  dlg.ShutDown();
  // The box may close only after messages have been handled, so its end is waited for.
  EXPECT_TRUE(kittest::WaitFor([&] { return !IsWindow(boxWindow); }));
  // A close posted to the main window would have hidden it.
  Pump();
  EXPECT_TRUE(IsWindowVisible(dlg.GetHWND()));
}

// Posts a click at the middle of a control, as the user gives it.
void ClickControl(HWND window, const char16_t* name) {
  CPaintManagerUI* pm = CPaintManagerUI::FromWindow(window);
  ASSERT_NE(pm, nullptr);
  pm->UpdateLayout();
  CControlUI* control = pm->FindControl(name);
  ASSERT_NE(control, nullptr);
  const RECT rc = control->GetPos();
  const LPARAM at = MAKELPARAM((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2);
  PostMessageW(window, WM_MOUSEMOVE, 0, at);
  PostMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, at);
  PostMessageW(window, WM_LBUTTONUP, 0, at);
}

TEST_F(MainDlgWindow, ExitAsksOnceAndQuitsOnTheSecondButton) {
  const struct {
    const char16_t* button;
    bool quits;
  } kCases[] = {{u"btn_0", false}, {u"btn_1", true}};
  for (const auto& c : kCases) {
    MainDlg& dlg = Open();
    CIMMsgBoxDlg* firstBox = nullptr;
    CIMMsgBoxDlg* secondBox = nullptr;
    // The exit call further down does not return until the box is answered, so the answer has to
    // be queued before it. The timer then fires inside the box's own message loop, while the
    // captured local variables are still alive.
    QTimer::singleShot(0, [&] {
      firstBox = dlg.ExitConfirmBoxForTesting();
      // Asked again while the box is open: the same box comes forward.
      dlg.ExitWithConfirm(true);
      secondBox = dlg.ExitConfirmBoxForTesting();
      if (firstBox) ClickControl(firstBox->GetHWND(), c.button);
    });
    dlg.ExitWithConfirm(true);
    ASSERT_NE(firstBox, nullptr);
    EXPECT_EQ(secondBox, firstBox);
    EXPECT_EQ(dlg.ExitConfirmBoxForTesting(), nullptr);
    EXPECT_EQ(dlg.HasShutDown(), c.quits);
    bool quitPosted = false;
    // Dispatching returns false once it meets the quit message, which also takes that message off
    // the queue before the next case. When the user stays, all five rounds run without one.
    for (int i = 0; i < 5 && !quitPosted; ++i) quitPosted = !platform::DispatchPendingMessages();
    EXPECT_EQ(quitPosted, c.quits);
    TearDown();
    SetUp();
  }
}

// Escape leaves the window visible. A plain close message hides it but does not shut the program
// down, so the dialog can be shown again.
TEST_F(MainDlgWindow, EscapeKeepsTheWindowAndCloseWithoutTheMarkOnlyHides) {
  MainDlg& dlg = Open();
  SendMessageW(dlg.GetHWND(), WM_KEYDOWN, VK_ESCAPE, 0);
  Pump();
  EXPECT_TRUE(IsWindowVisible(dlg.GetHWND()));
  SendMessageW(dlg.GetHWND(), WM_CLOSE, 0, 0);
  EXPECT_FALSE(IsWindowVisible(dlg.GetHWND()));
  EXPECT_FALSE(dlg.HasShutDown());
}

TEST_F(MainDlgWindow, MaximiseSwapsTheMaximiseAndRestoreButtons) {
  MainDlg& dlg = Open();
  dlg.ShowMainPanel();
  SendMessageW(dlg.GetHWND(), WM_SYSCOMMAND, SC_MAXIMIZE, 0);
  // The window state may change only after further events, so it is waited for before the buttons
  // are checked. Just one of the two buttons is visible at a time.
  ASSERT_TRUE(kittest::WaitFor([&] { return IsZoomed(dlg.GetHWND()) != FALSE; }));
  EXPECT_TRUE(Shown(u"btn_restore"));
  EXPECT_FALSE(Shown(u"btn_max"));
  SendMessageW(dlg.GetHWND(), WM_SYSCOMMAND, SC_RESTORE, 0);
  ASSERT_TRUE(kittest::WaitFor([&] { return IsZoomed(dlg.GetHWND()) == FALSE; }));
  EXPECT_FALSE(Shown(u"btn_restore"));
  EXPECT_TRUE(Shown(u"btn_max"));
}

}  // namespace
