/*
 * Drives the friend information window through the dialog manager and checks what it displays,
 * which requests it sends and which popup it opens. The fixture seeds one friend record and
 * switches the circle setting on, so a test that wants another starting state changes the record
 * or the setting before it opens the window. After that, input goes in as notifications addressed
 * by control name or as raw mouse messages, and results are read back from the controls, the
 * request log and the popup's static pointers. The data manager, the configuration and the dialog
 * manager are shared by the whole process, which is why teardown closes the windows and clears the
 * circle setting again.
 */
#include "dialogs/UserInfoExDlg.h"

#include <gtest/gtest.h>

#include "ProfileTestSupport.h"
#include "TestSupport.h"
#include "WindowTestHelpers.h"
#include "dialogs/CommentUserSignDlg.h"
#include "dialogs/CommonDlgMgr.h"
#include "dialogs/PaneloraLibAgent.h"
#include "fundra/LibShareAgent.h"
#include "setvara/AppConfig.h"
#include "uikit/ButtonUI.h"
#include "uikit/OptionUI.h"
#include "uikit/WinUser.h"

using namespace profiletest;

namespace {

// The id is checked again at the far end, by the signature popup and the chat listener, so it
// shows that the window passes on its own friend.
constexpr std::uint32_t kPal = 20002;

// Builds one entry of the role array that ShowOnlineGamingRole reads. An id of 0 or an empty name
// makes an entry the window must pass over.
ProtoValue Role(std::uint32_t id, const char16_t* name, unsigned level, const char16_t* server) {
  ProtoValue r(ProtoValue::ObjectType);
  r[u"ui32RoleId"] = id;
  r[u"strRole"] = name;
  r[u"ui16Level"] = level;
  r[u"strServer"] = server;
  return r;
}

// The members are built before SetUp and destroyed after TearDown, so the windows open and close
// while the fixed measurer and the request log are still in place.
class UserInfoExDlgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetData(true);
    LoadUtilityData();
    CAppConfig::Instance().m_strCircle = u"on";
    user_info& pal = AddUser(kPal, u"Palindrome", true);
    pal.strRemark = u"Pal";
    pal.strSign = u"raiding tonight";
    // 40 days of 86400 seconds, 3456000 in all, before kJune2026; the first test expects the date
    // shown to be 6 May 2026.
    pal.ui32FriTime = kJune2026 - 86400 * 40;
    pal.ui16Flag = 1;
    // The offline case overwrites this with 0 to get the grey head.
    pal.ui8State = 1;
  }
  void TearDown() override {
    CloseAllWindows();
    CAppConfig::Instance().m_strCircle.clear();
  }
  // Dereferences the lookup without a check, so it may be used only once SetUp has added the
  // friend. It yields a reference: edits reach the stored record, and they belong before Open() if
  // the first display is to show them.
  static user_info& Pal() { return *CIMDataMgr::Instance().GetUserInfo(kPal); }
  // Returns null, with the failure already recorded, when no window comes back or it is of another
  // class. A fatal assertion cannot be used in a function that returns a value, so each caller
  // must assert on the pointer before using it.
  CUserInfoExDlg* Open() {
    auto* dlg = dynamic_cast<CUserInfoExDlg*>(CCommonDlgMgr::Instance().ShowUserInfoDlg(kPal, nullptr));
    EXPECT_NE(dlg, nullptr);
    return dlg;
  }

  // Gives every character 8 px, which lets the tests write expected widths as plain sums, such as
  // 3 * 8 for a three-letter remark.
  kittest::ScopedFixedMeasurer m_measurer;
  // Already listening when the window opens, so requests sent during opening are logged too.
  RequestLog m_requests;
};

TEST_F(UserInfoExDlgTest, ShowsRemarkFriendshipStarAndSource) {
  Pal().objExtra[u"ui16SrcGameId"] = 3u;
  Pal().objExtra[u"strSrcRole"] = u"Mage";
  CUserInfoExDlg* dlg = Open();
  ASSERT_NE(dlg, nullptr);
  const HWND h = dlg->GetHWND();
  // The trailing space is part of the text expected in the title.
  EXPECT_EQ(Text(h, u"redit_title_name"), u"Pal ");
  EXPECT_EQ(Text(h, u"redit_remark"), u"Pal");
  EXPECT_TRUE(Visible(h, u"vlt_user_remark"));
  // "Pal" measures 24 px and gets 10 px of margin, 34 in all. The name "Palindrome" below measures
  // 80 px and gets 20, which makes 100.
  EXPECT_EQ(Control(h, u"vlt_user_remark")->GetFixedWidth(), 3 * 8 + 10);
  EXPECT_EQ(Control(h, u"vlt_user_name")->GetFixedWidth(), 10 * 8 + 20);
  EXPECT_EQ(Text(h, u"redit_friend_addtime"), u"2026年05月06日");
  EXPECT_TRUE(Visible(h, u"lb_star_icon"));
  EXPECT_TRUE(static_cast<DuiLib::COptionUI*>(Control(h, u"opt_friend_StarFlag"))->IsSelected());
  EXPECT_TRUE(Visible(h, u"vlt_origin_game_icon"));
  EXPECT_FALSE(Visible(h, u"vlt_padding_width"));
  EXPECT_EQ(Text(h, u"redit_origin_game_role"), u"Mage");
  // The comment popup takes the signature's tooltip while the circle is on.
  EXPECT_EQ(std::u16string(Control(h, u"lb_sign")->GetToolTip()), u"");
  EXPECT_TRUE(Visible(h, u"btn_mivoraq_fri"));
  // Opening the window asks for the friend's online role by itself, and once only.
  EXPECT_EQ(m_requests.Named("GetUserOnlineRole").size(), 1u);
}

TEST_F(UserInfoExDlgTest, AFriendFromNoGameShowsMivoraAndAnOfflineFriendAGreyHead) {
  // Both edits come before Open(). The record is given no source game either, which is what brings
  // up the fallback name instead of a role.
  Pal().ui8State = 0;
  Pal().strRemark.clear();
  CUserInfoExDlg* dlg = Open();
  ASSERT_NE(dlg, nullptr);
  const HWND h = dlg->GetHWND();
  EXPECT_EQ(Text(h, u"redit_origin_game_role"), u"Mivora");
  EXPECT_FALSE(Visible(h, u"vlt_origin_game_icon"));
  EXPECT_FALSE(Visible(h, u"vlt_user_remark"));
  EXPECT_NE(std::u16string(static_cast<DuiLib::CButtonUI*>(Control(h, u"btn_user_icon"))->GetNormalImage())
                .find(u"gray='true'"),
            std::u16string::npos);
}

TEST_F(UserInfoExDlgTest, ThePlayedRoleIsTheFirstWithANumberAndAName) {
  // One answer about the friend's current game and the line it must produce. When shown is false
  // the last three fields are not compared.
  struct Row {
    const char* what;
    unsigned game;
    std::vector<ProtoValue> roles;
    bool shown;
    std::u16string name;
    int width;
    bool tooltip;
  };
  const std::u16string wide(25, u'W');  // 200 px
  // The label is the text width plus 20 px, capped at 135, and a name that hits the cap gets a
  // tooltip. Thirteen characters give 104 + 20 = 124 and fit; fifteen give 120 + 20 = 140, so the
  // label stays at 135 and the full name moves to the tooltip.
  const Row rows[] = {
      {"first has no number", 3, {Role(0, u"Ghost", 1, u"S1"), Role(7, u"Knight", 30, u"S2")}, true, u"Knight",
       6 * 8 + 20, false},
      {"wide name", 3, {Role(7, wide.c_str(), 30, u"S2")}, true, wide, 135, true},
      {"104 px", 3, {Role(7, u"Thirteen Char", 30, u"S2")}, true, u"Thirteen Char", 124, false},
      {"120 px", 3, {Role(7, u"FifteenLetters!", 30, u"S2")}, true, u"FifteenLetters!", 135, true},
      {"no game", 0, {Role(7, u"Knight", 30, u"S2")}, false, u"", 0, false},
      {"no usable role", 3, {Role(0, u"Ghost", 1, u"S1"), Role(8, u"", 1, u"S1")}, false, u"", 0, false},
  };
  // One window serves all the rows, so each call also has to replace what the row before left,
  // including hiding a line that was visible.
  CUserInfoExDlg* dlg = Open();
  ASSERT_NE(dlg, nullptr);
  const HWND h = dlg->GetHWND();
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    ProtoValue value(ProtoValue::ObjectType);
    value[u"ui16OnlineGameId"] = r.game;
    ProtoValue roles(ProtoValue::ArrayType);
    for (const ProtoValue& role : r.roles) roles.append(role);
    // The roles are filed under game 3 even in the row whose game id is 0. That row therefore
    // proves that the zero id hides the line, not a lack of roles.
    value[u"objOnlineGameRoles"][u"3"] = roles;
    dlg->ShowOnlineGamingRole(value);
    EXPECT_EQ(Visible(h, u"hlt_online_gaming_role"), r.shown);
    if (!r.shown) continue;
    EXPECT_EQ(Text(h, u"lb_role_name"), r.name);
    EXPECT_EQ(Control(h, u"lb_role_name")->GetFixedWidth(), r.width);
    EXPECT_EQ(std::u16string(Control(h, u"lb_role_name")->GetToolTip()).empty(), !r.tooltip);
    EXPECT_EQ(Text(h, u"lb_role_level"), u"Lv 30");
    EXPECT_EQ(Text(h, u"lb_role_other_info"), u"S2");
  }
  // Pictured as drawn, in a game the game table knows.
  kittest::ScopedQtMeasurer drawn;
  // Run again now that the drawn measurer has taken over from the fixed one, so that the picture
  // is not laid out with 8 px characters.
  dlg->InitData();
  ProtoValue playing(ProtoValue::ObjectType);
  playing[u"ui16OnlineGameId"] = 101u;
  playing[u"objOnlineGameRoles"][u"101"].append(Role(7, u"Knight", 30, u"S2"));
  dlg->ShowOnlineGamingRole(playing);
  EXPECT_TRUE(Shot(h, "user-info-friend-role.png"));
}

// Return commits the edit, and the loss of focus that follows is a second chance to commit. The
// test holds the window to one request for the pair, then covers an emptied remark and an
// unchanged one.
TEST_F(UserInfoExDlgTest, TheRemarkIsSentOnceOnReturnThenFocusLoss) {
  kittest::ScopedQtMeasurer drawn;  // pictured: laid out in the fonts it is drawn in
  CUserInfoExDlg* dlg = Open();
  ASSERT_NE(dlg, nullptr);
  const HWND h = dlg->GetHWND();
  Notify(h, u"btn_edit_remark", u"click");
  EXPECT_TRUE(Visible(h, u"edit_remark"));
  EXPECT_FALSE(Visible(h, u"redit_remark"));
  // While editing, the box has a fixed 150 px in place of the width measured from the remark.
  EXPECT_EQ(Control(h, u"vlt_user_remark")->GetFixedWidth(), 150);
  Control(h, u"edit_remark")->SetText(u"Old pal");
  EXPECT_TRUE(Shot(h, "user-info-friend-edit-remark.png"));
  Notify(h, u"edit_remark", u"return");
  Notify(h, u"edit_remark", u"killfocus");
  const auto sent = m_requests.Named("ModifyFriendRemark");
  // Fatal, because the next line reads the first element.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].value[u"strRemark"].string(), u"Old pal");
  EXPECT_EQ(Text(h, u"redit_remark"), u"Old pal");
  EXPECT_TRUE(Visible(h, u"redit_remark"));
  EXPECT_FALSE(Visible(h, u"edit_remark"));

  // Cleared: the box hides and the empty remark is sent.
  m_requests.Clear();
  Notify(h, u"btn_edit_remark", u"click");
  Control(h, u"edit_remark")->SetText(u"");
  Notify(h, u"edit_remark", u"killfocus");
  ASSERT_EQ(m_requests.Named("ModifyFriendRemark").size(), 1u);
  EXPECT_EQ(m_requests.Named("ModifyFriendRemark")[0].value[u"strRemark"].string(), u"");
  EXPECT_FALSE(Visible(h, u"vlt_user_remark"));

  // The same remark again: nothing to send.
  m_requests.Clear();
  Notify(h, u"btn_edit_remark", u"click");
  // The text that counts as unchanged is the remark SetUp gave the friend, not the empty one sent
  // just before.
  Control(h, u"edit_remark")->SetText(u"Pal");
  Notify(h, u"edit_remark", u"return");
  EXPECT_TRUE(m_requests.Named("ModifyFriendRemark").empty());
}

TEST_F(UserInfoExDlgTest, OfflineRequestsStopAtTheBubble) {
  CUserInfoExDlg* dlg = Open();
  ASSERT_NE(dlg, nullptr);
  const HWND h = dlg->GetHWND();
  // The connection is dropped only after the window is open, and the log is then cleared, so the
  // checks below see nothing but what the clicks cause.
  CIMDataMgr::Instance().m_bConnected = false;
  m_requests.Clear();
  Notify(h, u"btn_edit_remark", u"click");
  EXPECT_FALSE(Visible(h, u"edit_remark"));
  // A click toggles the option before it notifies; offline it goes back, as nothing was sent.
  auto* star = static_cast<DuiLib::COptionUI*>(Control(h, u"opt_friend_StarFlag"));
  // Both values are worked out before the loop starts, so later changes to the option do not
  // affect them. With the option selected at first, the passes are true, then false, and each must
  // end where it began.
  for (const bool before : {star->IsSelected(), !star->IsSelected()}) {
    star->Selected(!before, false);
    Notify(h, u"opt_friend_StarFlag", u"click");
    EXPECT_EQ(star->IsSelected(), before);
  }
  Notify(h, u"btn_mivoraq_fri", u"click");
  EXPECT_TRUE(m_requests.Named("SetFriendStarFlag").empty());
  EXPECT_TRUE(m_requests.Named("WebLogin").empty());
  CIMDataMgr::Instance().m_bConnected = true;
  static_cast<DuiLib::COptionUI*>(Control(h, u"opt_friend_StarFlag"))->Selected(false, false);
  Notify(h, u"opt_friend_StarFlag", u"click");  // the option was selected before the click
  ASSERT_EQ(m_requests.Named("SetFriendStarFlag").size(), 1u);
  // The request carries the state after the click: the option is now off, so the flag sent is 0.
  EXPECT_EQ(static_cast<unsigned>(m_requests.Named("SetFriendStarFlag")[0].value[u"ui8StarFlag"]), 0u);
  Notify(h, u"btn_mivoraq_fri", u"click");
  ASSERT_EQ(m_requests.Named("WebLogin").size(), 1u);
  EXPECT_EQ(static_cast<unsigned>(m_requests.Named("WebLogin")[0].value[u"ui8Type"]), 2u);
  EXPECT_NE(static_cast<unsigned>(m_requests.Named("WebLogin")[0].value[u"ui32Seq"]), 0u);
}

TEST_F(UserInfoExDlgTest, WithTheCircleOffTheSignatureKeepsItsTooltipAndOpensNothing) {
  // SetUp has switched the circle on, so it must be cleared before the window is opened.
  CAppConfig::Instance().m_strCircle.clear();
  CUserInfoExDlg* dlg = Open();
  ASSERT_NE(dlg, nullptr);
  const HWND h = dlg->GetHWND();
  EXPECT_EQ(std::u16string(Control(h, u"lb_sign")->GetToolTip()), u"raiding tonight");
  EXPECT_FALSE(Visible(h, u"btn_mivoraq_fri"));
  // Positions are needed at once for the mouse message, so the layout is forced instead of waiting
  // for a paint.
  DuiLib::CPaintManagerUI::FromWindow(h)->UpdateLayout();
  const RECT sign = Control(h, u"lb_sign")->GetPos();
  SendMessageW(h, WM_MOUSEMOVE, 0, MAKELPARAM(sign.left + 2, sign.top + 2));
  EXPECT_EQ(CCommentUserSignDlg::s_pDlg, nullptr);
}

// Follows the popup through a whole hover: entering the signature arms the show timer, leaving
// swaps it for the hide timer, and coming back cancels the hide. The timers' state is checked
// directly, so the test never waits for one to fire.
TEST_F(UserInfoExDlgTest, HoveringTheSignatureShowsTheCommentPopupBelowIt) {
  CUserInfoExDlg* dlg = Open();
  ASSERT_NE(dlg, nullptr);
  const HWND h = dlg->GetHWND();
  DuiLib::CPaintManagerUI::FromWindow(h)->UpdateLayout();
  const RECT sign = Control(h, u"lb_sign")->GetPos();
  SendMessageW(h, WM_MOUSEMOVE, 0, MAKELPARAM(sign.left + 2, sign.top + 2));
  CCommentUserSignDlg* popup = CCommentUserSignDlg::s_pDlg;
  ASSERT_NE(popup, nullptr);
  EXPECT_EQ(CCommentUserSignDlg::s_ui32Uid, kPal);
  EXPECT_TRUE(popup->IsShowTimerArmed());
  // The popup belongs 25 px below the top edge of the signature. The point starts in client
  // coordinates and has to be converted before it can be compared with the popup's screen
  // rectangle.
  POINT at{sign.left, sign.top + 25};
  ClientToScreen(h, &at);
  EXPECT_EQ(dialogstest::WindowRect(popup->GetHWND()).left, at.x);
  EXPECT_EQ(dialogstest::WindowRect(popup->GetHWND()).top, at.y);
  // Elsewhere: the popup is to hide.
  SendMessageW(h, WM_MOUSEMOVE, 0, MAKELPARAM(2, 2));
  EXPECT_TRUE(popup->IsHideTimerArmed());
  EXPECT_FALSE(popup->IsShowTimerArmed());
  // Back on the signature: the hide is cancelled.
  SendMessageW(h, WM_MOUSEMOVE, 0, MAKELPARAM(sign.left + 2, sign.top + 2));
  EXPECT_FALSE(popup->IsHideTimerArmed());
}

}  // namespace

namespace {

// Stands where the chat library listens on the bus.
class ChatListener : public ILibShareListener {
 public:
  // The bus is given a bare pointer to this object, so the destructor has to take it off again
  // before the object goes.
  ChatListener() { CLibShareAgent::Instance().AddListener(this); }
  ~ChatListener() { CLibShareAgent::Instance().RemoveListener(this); }
  // Answers true for whatever event arrives but records only requests to open a chat, so other
  // traffic on the bus cannot disturb the comparison.
  bool OnLibShareEvent(int code, const ProtoValue& request, ProtoValue&) override {
    if (code == LIBSHARE_OPEN_USER_CHAT) opened.push_back(static_cast<std::uint32_t>(request[u"ui32Uid"]));
    return true;
  }
  std::vector<std::uint32_t> opened;
};

TEST_F(UserInfoExDlgTest, SendMessageOpensTheChatThroughTheLibraryBus) {
  ChatListener chat;
  CUserInfoExDlg* dlg = Open();
  ASSERT_NE(dlg, nullptr);
  Notify(dlg->GetHWND(), u"btn_send_msg", u"click");
  // Comparing the whole list checks two things at once: the chat was asked for exactly once, and
  // for this friend.
  EXPECT_EQ(chat.opened, std::vector<std::uint32_t>{kPal});
}

}  // namespace
