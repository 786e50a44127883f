/*
 * Drives the friend and group request windows through their manager and checks what they show,
 * send and record. Open makes the window of a kind and fills it from a ProtoValue record; the
 * tests then press buttons by Notify and read the controls, the request log and the data manager's
 * verify messages. The managers are singletons, so SetUp resets the data and TearDown closes the
 * windows to keep the tests apart. Replies to group requests are one kind with two faces, chosen
 * by bInvite in the record.
 */
#include "dialogs/ApplyCommonDlg.h"

#include <gtest/gtest.h>

#include "ProfileTestSupport.h"
#include "TestSupport.h"
#include "WindowTestHelpers.h"
#include "dialogs/BubbleTip.h"
#include "dialogs/CommonDlgMgr.h"
#include "dialogs/GroupInfoDlg.h"
#include "dialogs/UserInfoDlg.h"
#include "uikit/ButtonUI.h"
#include "uikit/LabelUI.h"
#include "uikit/RichEditUI.h"
#include "uikit/WinUser.h"

using namespace profiletest;

namespace {

constexpr std::uint32_t kOther = 20001;
constexpr std::uint32_t kGroup = 30001;

using Kind = CApplyCommonDlg::DLG_TYPE;

class ApplyCommonDlgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetData(true);
    LoadUtilityData();
  }
  void TearDown() override { CloseAllWindows(); }

  static ProtoValue UserRecord(std::uint32_t uid = kOther) {
    ProtoValue v(ProtoValue::ObjectType);
    v[u"ui32Uid"] = uid;
    v[u"strNick"] = u"Wanderer";
    v[u"ui8Sex"] = 2u;
    // The expected texts depend on these codes: province 44 with city 1 reads "广东 广州", and sex 2
    // gives the women icon.
    v[u"ui8Province"] = 44u;
    v[u"ui8City"] = 1u;
    return v;
  }
  // Serves both group cases: an invitation names the admin who sent it, a join request names the
  // applicant and carries the message.
  static ProtoValue GroupRecord(bool invite) {
    ProtoValue v(ProtoValue::ObjectType);
    v[u"ui32GrpId"] = kGroup;
    v[u"strGrpName"] = u"Raiders";
    v[u"ui8GrpType"] = 1u;
    // At 0, so that the send test can tell that the window itself turns it to 1.
    v[u"ui8PublicType"] = 0u;
    if (invite) {
      v[u"bInvite"] = 1u;
      v[u"strAdminNick"] = u"Boss";
      v[u"ui32AdminUid"] = 20007u;
    } else {
      v[u"ui32Uid"] = kOther;
      v[u"strNick"] = u"Joiner";
      v[u"strApplyInfo"] = u"let me in";
    }
    return v;
  }

  // Opens the window of a kind through the manager and fills it.
  CApplyCommonDlg* Open(Kind kind, const ProtoValue& record, unsigned int origin = 0) {
    CCommonDlgMgr& mgr = CCommonDlgMgr::Instance();
    CApplyCommonDlg* dlg = nullptr;
    switch (kind) {
      case CApplyCommonDlg::DLG_SEND_ADD_FRIEND: dlg = mgr.ShowAddFriendDlg(kOther, nullptr); break;
      case CApplyCommonDlg::DLG_SEND_APPLY_GROUP: dlg = mgr.ShowApplyGroupDlg(kGroup, nullptr); break;
      case CApplyCommonDlg::DLG_REC_ADD_FRIEND: dlg = mgr.ShowAddFriendReplyDlg(kOther, nullptr); break;
      case CApplyCommonDlg::DLG_REC_GROUP: dlg = mgr.ShowApplyGroupReplyDlg(0, nullptr); break;
    }
    // A fatal ASSERT cannot be used in a function that returns a value, so the failure is recorded
    // here and null handed back; the callers stop on it with an ASSERT of their own.
    EXPECT_NE(dlg, nullptr);
    if (!dlg) return nullptr;
    dlg->SetOrigin(origin);
    dlg->InitData(record);
    return dlg;
  }

  static void SetMessage(HWND h, const char16_t* name, const char16_t* text) {
    Control(h, name)->SetText(text);
  }

  // Fixture members are destroyed after TearDown has run, so the windows are still closed with
  // this measurer in place.
  kittest::ScopedFixedMeasurer m_measurer;
  RequestLog m_requests;
};

TEST_F(ApplyCommonDlgTest, EachKindShowsItsPanelTitleAndButtons) {
  kittest::ScopedQtMeasurer drawn;  // pictured: laid out in the fonts it is drawn in
  struct Row {
    Kind kind;
    bool invite;
    const char16_t* panel;
    const char16_t* title;
    const char16_t* left;
    const char16_t* right;
    const char* shot;
  };
  const Row rows[] = {
      {CApplyCommonDlg::DLG_SEND_ADD_FRIEND, false, u"vlt_type_send_add_friend", u"添加好友", u"发送", u"取消",
       "apply-send-add-friend.png"},
      {CApplyCommonDlg::DLG_SEND_APPLY_GROUP, false, u"vlt_type_send_apply_group", u"添加群", u"发送", u"取消",
       "apply-send-join-group.png"},
      {CApplyCommonDlg::DLG_REC_ADD_FRIEND, false, u"vlt_type_rec_add_friend", u"好友申请", u"加为好友", u"忽略",
       nullptr},
      {CApplyCommonDlg::DLG_REC_GROUP, true, u"vlt_type_rec_group_invite", u"入群邀请", u"接受邀请", u"拒绝",
       "apply-rec-group-invite.png"},
      {CApplyCommonDlg::DLG_REC_GROUP, false, u"vlt_type_rec_group_apply", u"入群申请", u"通过申请", u"拒绝",
       "apply-rec-join-request.png"},
  };
  const char16_t* panels[] = {u"vlt_type_send_add_friend", u"vlt_type_send_apply_group", u"vlt_type_rec_add_friend",
                              u"vlt_type_rec_group_apply", u"vlt_type_rec_group_invite"};
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.kind << (r.invite ? " invite" : ""));
    const bool group = r.kind == CApplyCommonDlg::DLG_SEND_APPLY_GROUP || r.kind == CApplyCommonDlg::DLG_REC_GROUP;
    CApplyCommonDlg* dlg = Open(r.kind, group ? GroupRecord(r.invite) : UserRecord());
    ASSERT_NE(dlg, nullptr);
    const HWND h = dlg->GetHWND();
    // Compares every panel, not just the wanted one, so a panel wrongly left visible fails too.
    for (const char16_t* p : panels) EXPECT_EQ(Visible(h, p), std::u16string(p) == r.panel);
    EXPECT_EQ(Text(h, u"lb_title"), r.title);
    EXPECT_EQ(Text(h, u"btn_left"), r.left);
    EXPECT_EQ(Text(h, u"btn_right"), r.right);
    EXPECT_EQ(dialogstest::WindowSize(h).cx, 300);
    EXPECT_EQ(dialogstest::WindowSize(h).cy, 180);
    if (r.shot) {
      EXPECT_TRUE(Shot(h, r.shot));
    }
  }
}

// Origins 0 and 1 give the same plain greeting; 2 adds the discussion group it came from.
TEST_F(ApplyCommonDlgTest, SendWindowsGreetAndShowWhoTheyAsk) {
  // Set before a window opens, since the greeting is made from it when the window is filled.
  // Without this the nick is "Self", as a later test expects.
  CIMDataMgr::Instance().GetSelfInfo()->strNick = u"Me";
  struct Row {
    unsigned int origin;
    const char16_t* greeting;
  };
  const Row rows[] = {{0, u"你好，我是Me。"}, {1, u"你好，我是Me。"}, {2, u"你好，我是来自[讨论组]的Me"}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.origin);
    CApplyCommonDlg* dlg = Open(CApplyCommonDlg::DLG_SEND_ADD_FRIEND, UserRecord(), r.origin);
    ASSERT_NE(dlg, nullptr);
    const HWND h = dlg->GetHWND();
    EXPECT_EQ(Text(h, u"redit_send_add_friend_explain"), r.greeting);
    EXPECT_EQ(Text(h, u"lb_name"), u"Wanderer #20001");
    EXPECT_EQ(Text(h, u"lb_info"), u"   广东 广州");
    EXPECT_TRUE(Visible(h, u"vlt_lb_info"));
    EXPECT_TRUE(Visible(h, u"hlt_invite"));
    EXPECT_EQ(std::u16string(Control(h, u"lb_info")->GetBkImage()),
              u"file='seekfriendgroup/sex_women.png' dest='0,2,12,14'");
  }
  // A group is always asked as a public one.
  CApplyCommonDlg* join = Open(CApplyCommonDlg::DLG_SEND_APPLY_GROUP, GroupRecord(false));
  ASSERT_NE(join, nullptr);
  EXPECT_EQ(Text(join->GetHWND(), u"lb_info"), u"交友 公开群");
  EXPECT_EQ(Text(join->GetHWND(), u"lb_name"), u"Raiders #30001");
  // The record went in with 0; the window's record must now say 1.
  EXPECT_EQ(static_cast<unsigned>(join->GetRecord()[u"ui8PublicType"]), 1u);
  EXPECT_EQ(Text(join->GetHWND(), u"redit_send_apply_group_explain"), u"你好，我是Me。");
}

// The event passes the user id with an empty value, so the new nick must already be in the data
// manager when it is raised. Drain then lets posted handling finish before the checks.
TEST_F(ApplyCommonDlgTest, ARefreshKeepsTheMessageTheUserTyped) {
  AddUser(kOther, u"Before");
  CApplyCommonDlg* dlg = Open(CApplyCommonDlg::DLG_SEND_ADD_FRIEND, UserRecord());
  ASSERT_NE(dlg, nullptr);
  const HWND h = dlg->GetHWND();
  SetMessage(h, u"redit_send_add_friend_explain", u"remember me from the raid?");
  CIMDataMgr::Instance().GetUserInfo(kOther)->strNick = u"After";
  IMMain::Instance().IMEventProcess(IMEVT_USER_INFO_CHANGED, 0, kOther, ProtoValue());
  Drain();
  EXPECT_EQ(Text(h, u"lb_name"), u"After #20001");
  EXPECT_EQ(Text(h, u"redit_send_add_friend_explain"), u"remember me from the raid?");
}

// The table gives for each button what is sent and stored. Closing a received friend request
// counts as ignoring it and sends the refusal, whereas closing a group request sends nothing but
// still stores a record, with bConfirmed 0. A refused group request stores 2, a refused friend
// request 0.
TEST_F(ApplyCommonDlgTest, ButtonsSendTheirRequestsAndRecordTheOutcome) {
  struct Row {
    Kind kind;
    bool invite;
    const char16_t* button;
    std::string request;  // empty: none
    int confirmed;        // -1: no verify record
    int apply;            // -1: no "bApply"
  };
  const Row rows[] = {
      {CApplyCommonDlg::DLG_SEND_ADD_FRIEND, false, u"btn_left", "AddFriendApply", -1, -1},
      {CApplyCommonDlg::DLG_SEND_ADD_FRIEND, false, u"btn_right", "", -1, -1},
      {CApplyCommonDlg::DLG_SEND_ADD_FRIEND, false, u"btn_close", "", -1, -1},
      {CApplyCommonDlg::DLG_SEND_APPLY_GROUP, false, u"btn_left", "ApplyGroup", -1, -1},
      {CApplyCommonDlg::DLG_SEND_APPLY_GROUP, false, u"btn_right", "", -1, -1},
      {CApplyCommonDlg::DLG_REC_ADD_FRIEND, false, u"btn_left", "AddFriendReply", 1, -1},
      {CApplyCommonDlg::DLG_REC_ADD_FRIEND, false, u"btn_right", "AddFriendReply", 0, -1},
      {CApplyCommonDlg::DLG_REC_ADD_FRIEND, false, u"btn_close", "AddFriendReply", 0, -1},
      {CApplyCommonDlg::DLG_REC_GROUP, true, u"btn_left", "AgreeGroupInvite", 1, 0},
      {CApplyCommonDlg::DLG_REC_GROUP, true, u"btn_right", "RefuseGroupInvite", 2, 0},
      {CApplyCommonDlg::DLG_REC_GROUP, true, u"btn_close", "", 0, 0},
      {CApplyCommonDlg::DLG_REC_GROUP, false, u"btn_left", "AgreeMemJoinGroup", 1, 1},
      {CApplyCommonDlg::DLG_REC_GROUP, false, u"btn_right", "RefuseMemJoinGroup", 2, 1},
      {CApplyCommonDlg::DLG_REC_GROUP, false, u"btn_close", "", 0, 1},
  };
  CIMDataMgr& data = CIMDataMgr::Instance();
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.kind << (r.invite ? " invite " : " ")
                                    << std::string(r.button, r.button + std::char_traits<char16_t>::length(r.button)));
    const bool group = r.kind == CApplyCommonDlg::DLG_SEND_APPLY_GROUP || r.kind == CApplyCommonDlg::DLG_REC_GROUP;
    CApplyCommonDlg* dlg = Open(r.kind, group ? GroupRecord(r.invite) : UserRecord());
    ASSERT_NE(dlg, nullptr);
    const HWND h = dlg->GetHWND();
    // Opening may itself send requests, so the log is emptied just before the click. GetUserInfoEx
    // is still filtered out below, as it is not among the answers the table expects.
    m_requests.Clear();
    // Verify records pile up over the rows, so each row compares with the count before its own
    // click.
    const std::size_t verifies = data.VerifyMessages().size();
    Notify(h, r.button, u"click");
    EXPECT_TRUE(dialogstest::WaitFor([h] { return !IsWindow(h); }));
    std::vector<std::string> sent;
    for (const Request& q : m_requests.All())
      if (q.name != "GetUserInfoEx") sent.push_back(q.name);
    if (r.request.empty()) {
      EXPECT_TRUE(sent.empty());
    } else {
      ASSERT_EQ(sent, std::vector<std::string>{r.request});
    }
    // These rows store no record, so they end here; reading back() would give one from an earlier
    // row, or fail on an empty list.
    if (r.confirmed < 0) {
      EXPECT_EQ(data.VerifyMessages().size(), verifies);
      continue;
    }
    ASSERT_EQ(data.VerifyMessages().size(), verifies + 1);
    const ProtoValue& v = data.VerifyMessages().back();
    EXPECT_EQ(static_cast<int>(v[u"bConfirmed"]), r.confirmed);
    EXPECT_EQ(static_cast<int>(v[u"bRecv"]), 1);
    if (r.apply >= 0) {
      EXPECT_EQ(static_cast<int>(v[u"bApply"]), r.apply);
    }
    if (r.kind == CApplyCommonDlg::DLG_REC_ADD_FRIEND) {
      // The reply code runs opposite to the stored flag: accepting stores 1 and sends 0, ignoring
      // stores 0 and sends 1.
      EXPECT_EQ(static_cast<int>(m_requests.Named("AddFriendReply")[0].value[u"ui8Reply"]), r.confirmed == 1 ? 0 : 1);
    }
  }
}

// The third row shows what decides: with origin 0 but a group id in the record, 20009 is still
// sent. So the record's group id counts, not the origin.
TEST_F(ApplyCommonDlgTest, AFriendRequestNamesItsGroupOnlyWhenStartedFromOne) {
  struct Row {
    unsigned int origin;
    bool hasGroup;
    std::uint32_t sentGroup;
  };
  const Row rows[] = {{0, false, 0}, {1, true, 20009}, {0, true, 20009}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.origin);
    ProtoValue record = UserRecord();
    if (r.hasGroup) record[u"ui32GrpId"] = 20009u;
    CApplyCommonDlg* dlg = Open(CApplyCommonDlg::DLG_SEND_ADD_FRIEND, record, r.origin);
    ASSERT_NE(dlg, nullptr);
    m_requests.Clear();
    Notify(dlg->GetHWND(), u"btn_left", u"click");
    const auto sent = m_requests.Named("AddFriendApply");
    ASSERT_EQ(sent.size(), 1u);
    // Tests the key by itself, so that a 0 which was sent is told from a field left out.
    EXPECT_TRUE(sent[0].value.has_member(u"ui32GrpId"));
    EXPECT_EQ(static_cast<std::uint32_t>(sent[0].value[u"ui32GrpId"]), r.sentGroup);
    EXPECT_EQ(static_cast<std::uint32_t>(sent[0].value[u"ui32FgId"]), 101u);
    EXPECT_EQ(sent[0].value[u"strApplyInfo"].string(), u"你好，我是Self。");
  }
}

// The window must stay so that the user can reword the message: no request goes out, and a tip is
// visible instead.
TEST_F(ApplyCommonDlgTest, TheWordFilterStopsASendAndKeepsTheWindow) {
  CApplyCommonDlg* dlg = Open(CApplyCommonDlg::DLG_SEND_ADD_FRIEND, UserRecord());
  ASSERT_NE(dlg, nullptr);
  const HWND h = dlg->GetHWND();
  SetMessage(h, u"redit_send_add_friend_explain", u"你这个傻逼");
  Notify(h, u"btn_left", u"click");
  Drain();
  EXPECT_TRUE(IsWindow(h));
  EXPECT_TRUE(m_requests.Named("AddFriendApply").empty());
  ASSERT_NE(CBubbleTip::Instance().GetTipWnd(), nullptr);
  EXPECT_TRUE(IsWindowVisible(CBubbleTip::Instance().GetTipWnd()->GetHWND()));
}

// Two reply windows and one send window are open. Only the reply for kOther may close, though the
// send window names the same user.
TEST_F(ApplyCommonDlgTest, AnAnswerElsewhereClosesOnlyTheMatchingReply) {
  CApplyCommonDlg* mine = Open(CApplyCommonDlg::DLG_REC_ADD_FRIEND, UserRecord(kOther));
  CApplyCommonDlg* other = Open(CApplyCommonDlg::DLG_REC_ADD_FRIEND, UserRecord(kOther + 1));
  CApplyCommonDlg* send = Open(CApplyCommonDlg::DLG_SEND_ADD_FRIEND, UserRecord(kOther));
  ASSERT_TRUE(mine && other && send);
  // The handles are taken while the windows are open, because the pointer of a closed window can
  // no longer be asked for its handle.
  const HWND hMine = mine->GetHWND(), hOther = other->GetHWND(), hSend = send->GetHWND();
  for (unsigned long event : {IMEVT_FRIEND_APPLY_RESULT, IMEVT_FRIEND_APPLY_DONE}) {
    ProtoValue data(ProtoValue::ObjectType);
    // The second event names 20006, a user with no window here, so it must close nothing.
    data[u"ui32Uid"] = event == IMEVT_FRIEND_APPLY_RESULT ? kOther : kOther + 5;
    IMMain::Instance().IMEventProcess(event, 0, 0, data);
  }
  EXPECT_TRUE(dialogstest::WaitFor([hMine] { return !IsWindow(hMine); }));
  Drain();
  EXPECT_TRUE(IsWindow(hOther));
  EXPECT_TRUE(IsWindow(hSend));
}

// The user is already a friend and the own uid is in the group's member map, so each of the three
// calls must return null.
TEST_F(ApplyCommonDlgTest, NothingToAskGivesNoWindow) {
  AddUser(kOther, u"Pal", true);
  group_info& g = CIMDataMgr::Instance().UpsertGroup(kGroup);
  group_member_info me;
  me.ui32Uid = kSelf;
  g.mapMembers[kSelf] = me;
  CCommonDlgMgr& mgr = CCommonDlgMgr::Instance();
  EXPECT_EQ(mgr.ShowAddFriendDlg(kOther, nullptr), nullptr);
  EXPECT_EQ(mgr.ShowAddFriendReplyDlg(kOther, nullptr), nullptr);
  EXPECT_EQ(mgr.ShowApplyGroupDlg(kGroup, nullptr), nullptr);
  // The search by class name catches a window that was made and then left open in spite of the
  // null result.
  EXPECT_FALSE(FindWindowW(u"zevorovere", nullptr));
}

TEST_F(ApplyCommonDlgTest, AReceivedRequestShowsWhereItCameFrom) {
  kittest::ScopedQtMeasurer drawn;  // pictured: laid out in the fonts it is drawn in
  // From a game: its icon and role. From a group: the group instead.
  ProtoValue fromGame = UserRecord();
  fromGame[u"ui16GameType"] = 3u;
  fromGame[u"strRoleName"] = u"Mage";
  fromGame[u"strApplyInfo"] = u"hi from the game";
  CApplyCommonDlg* game = Open(CApplyCommonDlg::DLG_REC_ADD_FRIEND, fromGame);
  ASSERT_NE(game, nullptr);
  HWND h = game->GetHWND();
  EXPECT_TRUE(Visible(h, u"vlt_original_game_icon"));
  EXPECT_EQ(Text(h, u"lb_role"), u"Mage");
  EXPECT_FALSE(Control(h, u"btn_game")->IsEnabled());
  EXPECT_FALSE(Visible(h, u"btn_src_group_name"));
  EXPECT_EQ(Text(h, u"redit_rec_add_friend_explain"), u"hi from the game");
  EXPECT_TRUE(Shot(h, "apply-rec-friend-from-game.png"));

  // The copy keeps the game fields, so this checks that the group wins when both are present.
  ProtoValue fromGroup = fromGame;
  fromGroup[u"strGrpName"] = u"Raiders";
  CApplyCommonDlg* group = Open(CApplyCommonDlg::DLG_REC_ADD_FRIEND, fromGroup);
  ASSERT_NE(group, nullptr);
  h = group->GetHWND();
  EXPECT_FALSE(Visible(h, u"vlt_original_game_icon"));
  EXPECT_TRUE(Visible(h, u"btn_src_group_name"));
  EXPECT_EQ(Text(h, u"btn_src_group_name"), u"Raiders");
  EXPECT_EQ(Control(h, u"btn_src_group_name")->GetFixedWidth(),
            dialogstest::TextWidthIn(Control(h, u"btn_src_group_name"), u"Raiders"));
  // The place beside the sex icon is whole and "来自" follows it.
  group->GetPaintManager().UpdateLayout();
  // Positions count only once the layout has run. With a label at 60, 16 of padding and a text 50
  // wide, placeEnd is 60 + 16 + 50 = 126; it must pass neither the label's right edge nor the
  // start of lb_src.
  auto* info = static_cast<DuiLib::CLabelUI*>(Control(h, u"lb_info"));
  const int placeEnd =
      info->GetPos().left + info->GetTextPadding().left + dialogstest::TextWidthIn(info, Text(h, u"lb_info"));
  EXPECT_LE(placeEnd, info->GetPos().right);
  EXPECT_LE(placeEnd, Control(h, u"lb_src")->GetPos().left);
  EXPECT_TRUE(Shot(h, "apply-rec-friend-from-group.png"));

  // Without a game: "Mivora".
  CApplyCommonDlg* plain = Open(CApplyCommonDlg::DLG_REC_ADD_FRIEND, UserRecord());
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(Text(plain->GetHWND(), u"lb_role"), u"Mivora");
}

// The applicant, the group and the inviting admin have three different ids in the records, and
// each link must open the window of its own.
TEST_F(ApplyCommonDlgTest, LinksOpenTheProfilesTheyName) {
  AddUser(kOther, u"Joiner");
  CApplyCommonDlg* join = Open(CApplyCommonDlg::DLG_REC_GROUP, GroupRecord(false));
  ASSERT_NE(join, nullptr);
  Notify(join->GetHWND(), u"btn_head", u"click");
  EXPECT_NE(CCommonDlgMgr::Instance().GetUserInfoDlg(kOther), nullptr);
  Notify(join->GetHWND(), u"btn_rec_group_apply_group", u"click");
  EXPECT_EQ(CCommonDlgMgr::Instance().TablesForTesting().groupInfoDlgs.count(kGroup), 1u);

  CApplyCommonDlg* invite = Open(CApplyCommonDlg::DLG_REC_GROUP, GroupRecord(true));
  ASSERT_NE(invite, nullptr);
  // User 20007 was not added to the data in this test, yet the profile must still open.
  Notify(invite->GetHWND(), u"btn_rec_group_invite_user", u"click");
  EXPECT_NE(CCommonDlgMgr::Instance().GetUserInfoDlg(20007), nullptr);
}

}  // namespace
