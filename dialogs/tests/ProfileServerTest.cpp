// The request windows against a private server: what they send reaches the
// other side as the IM library delivers it.

#include <gtest/gtest.h>

#include "MessraTestEnv.h"
#include "ProfileTestSupport.h"
#include "TestSupport.h"
#include "dialogs/ApplyCommonDlg.h"
#include "dialogs/CommonDlgMgr.h"
#include "dialogs/SelfInfoDlg.h"
#include "dialogs/UserInfoDlg.h"
#include "dialogs/UserInfoExDlg.h"
#include "uikit/ComboUI.h"
#include "uikit/WinUser.h"

using namespace profiletest;

namespace {

// The server and alice's sign-in are shared by the whole suite, so changes made on the server by
// one test are still there for the next. Windows are closed after each test.
class ProfileServerTest : public ServerSuite {
 protected:
  void SetUp() override { LoadUtilityData(); }
  void TearDown() override { CloseAllWindows(); }
};

// Carol signs in as a second client next to alice, whose windows run on the default session. The
// profile window opens the request window, and the test passes when carol's client gets the event
// with alice's text.
TEST_F(ProfileServerTest, AFriendRequestFromAProfileReachesTheUser) {
  messratest::Client carol(server(), "carol-pc");
  ASSERT_TRUE(carol.LoginAndWait("carol", "carol-pw"));
  CUserInfoDlg* profile = CCommonDlgMgr::Instance().ShowUserInfoDlg(10003, nullptr);
  ASSERT_NE(profile, nullptr);
  // Carol is no friend of alice, so her record has to come from the server first; the button is
  // pressed once it has arrived.
  ASSERT_TRUE(dialogstest::WaitFor([] { return CIMDataMgr::Instance().GetUserInfo(10003) != nullptr; }, dialogstest::kServerWaitMs));
  Notify(profile->GetHWND(), u"btn_add_friend", u"click");
  // The click does not hand back the new window, so it is looked up by class and title.
  HWND h = FindWindowW(u"zevorovere", u"添加好友");
  ASSERT_TRUE(h);
  Control(h, u"redit_send_add_friend_explain")->SetText(u"we met in the raid");
  Notify(h, u"btn_left", u"click");
  const messratest::Event* got = carol.WaitFor(IMEVT_FRIEND_APPLY_RECEIVED);
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(got->data[u"strApplyInfo"].string(), u"we met in the raid");
  // The uid in the event is the sender's, alice's, and not that of carol who receives it.
  EXPECT_EQ(static_cast<std::uint32_t>(got->data[u"ui32Uid"]), kSelf);
}

TEST_F(ProfileServerTest, AJoinRequestReachesTheGroupsOwner) {
  messratest::Client dave(server(), "dave-pc");
  ASSERT_TRUE(dave.LoginAndWait("dave", "dave-pw"));
  // Requests reach the managers present in the room.
  ASSERT_TRUE(messratest::WaitUntil([&] { return dave.data().IsGroupMember(20001); }));
  // Waits for the group's data too, so dave is fully in the group before alice asks to join.
  ASSERT_NE(dave.WaitFor(IMEVT_GROUP_INFO_CHANGED), nullptr);
  CApplyCommonDlg* dlg = CCommonDlgMgr::Instance().ShowApplyGroupDlg(20001, nullptr);
  ASSERT_NE(dlg, nullptr);
  // The window is filled by hand with the group's number and name, in place of a search result.
  ProtoValue record(ProtoValue::ObjectType);
  record[u"ui32GrpId"] = 20001u;
  record[u"strGrpName"] = u"Raiders";
  dlg->InitData(record);
  Control(dlg->GetHWND(), u"redit_send_apply_group_explain")->SetText(u"let me raid");
  Notify(dlg->GetHWND(), u"btn_left", u"click");
  const messratest::Event* got = dave.WaitFor(IMEVT_GROUP_APPLY);
  ASSERT_NE(got, nullptr);
  // The event serves several steps of joining; p1 says that this one is a request.
  EXPECT_EQ(got->p1, static_cast<unsigned int>(GROUP_APPLY_REQUEST));
  EXPECT_EQ(got->data[u"strApplyInfo"].string(), u"let me raid");
  EXPECT_EQ(static_cast<std::uint32_t>(got->data[u"ui32Uid"]), kSelf);
}

}  // namespace

namespace {

// Edits alice's profile in the window, saves it, and follows the change through the data manager
// back to the labels.
TEST_F(ProfileServerTest, TheOwnProfileSavesThroughTheServerAndShowsTheResult) {
  CSelfInfoDlg* dlg = CCommonDlgMgr::Instance().ShowSelfInfoDlg(nullptr);
  ASSERT_NE(dlg, nullptr);
  const HWND h = dlg->GetHWND();
  EXPECT_EQ(Text(h, u"redit_user_name"), u"Alice");
  Notify(h, u"btn_edit_info", u"click");
  // Alice starts with sex 2, so picking item 1, which is stored as 1, is a change that can be
  // seen.
  static_cast<DuiLib::CComboUI*>(Control(h, u"comb_user_sex")->GetInterface(u"Combo"))->SelectItem(1);
  Control(h, u"edit_user_intro1")->SetText(u"raids on Fridays");
  Notify(h, u"btn_save_edit", u"click");
  ASSERT_TRUE(dialogstest::WaitFor(
      [] { return CIMDataMgr::Instance().GetSelfInfo()->strIntro == u"raids on Fridays"; }, dialogstest::kServerWaitMs));
  // The wait above ends when the data manager has the new text; the window may get its update a
  // little later, so the loop runs on before the labels are read.
  Drain();
  EXPECT_EQ(CIMDataMgr::Instance().GetSelfInfo()->ui8Sex, 1);
  EXPECT_EQ(std::u16string(Control(h, u"lb_user_sex")->GetBkImage()),
            u"file='userinfoimage/man.png'  dest='0,12,16,28'");
  EXPECT_EQ(Text(h, u"redit_user_intro"), u"raids on Fridays");
}

TEST_F(ProfileServerTest, AFriendsProfileShowsTheRoleTheLibraryReports) {
  // Bob plays game 3 and lets friends see it.
  messratest::Client bob(server(), "bob-pc");
  ASSERT_TRUE(bob.LoginAndWait("bob", "bob-pw"));
  bob.settings().SetValue(260, ProtoValue(1), true);
  // The setting is sent before the state, so the server knows that friends may see the role when
  // it arrives.
  ASSERT_TRUE(bob.settings().UpdateServer());
  ASSERT_TRUE(bob.main().ModifyState(messratest::Gaming(3, 7, u"Knight", 30, u"S2")));

  CUserInfoDlg* dlg = CCommonDlgMgr::Instance().ShowUserInfoDlg(10002, nullptr);
  // A friend's profile must be the extended window. The cast also gives null for a null `dlg`, so
  // one check covers both.
  ASSERT_NE(dynamic_cast<CUserInfoExDlg*>(dlg), nullptr);
  const HWND h = dlg->GetHWND();
  // The role row becomes visible once the report has come in, and the labels are read after that.
  ASSERT_TRUE(dialogstest::WaitFor([&] { return Visible(h, u"hlt_online_gaming_role"); }, dialogstest::kServerWaitMs));
  EXPECT_EQ(Text(h, u"lb_role_name"), u"Knight");
  EXPECT_EQ(Text(h, u"lb_role_level"), u"Lv 30");
  EXPECT_EQ(Text(h, u"lb_role_other_info"), u"S2");
  CloseAllWindows();
  // Takes bob out of the game, as the server keeps running for the tests that follow.
  bob.main().ModifyState(IMSTATE_ONLINE);
}

TEST_F(ProfileServerTest, AFriendsRemarkIsStoredByTheServer) {
  CUserInfoDlg* dlg = CCommonDlgMgr::Instance().ShowUserInfoDlg(10002, nullptr);
  ASSERT_NE(dynamic_cast<CUserInfoExDlg*>(dlg), nullptr);
  const HWND h = dlg->GetHWND();
  Notify(h, u"btn_edit_remark", u"click");
  Control(h, u"edit_remark")->SetText(u"Bobby");
  // The return key is what commits the remark.
  Notify(h, u"edit_remark", u"return");
  ASSERT_TRUE(dialogstest::WaitFor(
      [] { return CIMDataMgr::Instance().GetUserInfo(10002)->strRemark == u"Bobby"; }, dialogstest::kServerWaitMs));
  Drain();
  // The title is the remark followed by a space, so the expected text has one too.
  EXPECT_EQ(Text(h, u"redit_title_name"), u"Bobby ");
}

}  // namespace
