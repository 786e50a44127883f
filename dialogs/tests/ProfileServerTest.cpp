// The request windows against a private server: what they send reaches the
// other side as the IM library delivers it.

#include <gtest/gtest.h>

#include "MessraTestEnv.h"
#include "ProfileTestSupport.h"
#include "TestSupport.h"
#include "dialogs/ApplyCommonDlg.h"
#include "dialogs/CommonDlgMgr.h"
#include "dialogs/UserInfoDlg.h"
#include "uikit/WinUser.h"

using namespace profiletest;

namespace {

class ProfileServerTest : public ServerSuite {
 protected:
  void SetUp() override { LoadUtilityData(); }
  void TearDown() override { CloseAllWindows(); }
};

TEST_F(ProfileServerTest, AFriendRequestFromAProfileReachesTheUser) {
  messratest::Client carol(server(), "carol-pc");
  ASSERT_TRUE(carol.LoginAndWait("carol", "carol-pw"));
  CUserInfoDlg* profile = CCommonDlgMgr::Instance().ShowUserInfoDlg(10003, nullptr);
  ASSERT_NE(profile, nullptr);
  ASSERT_TRUE(dialogstest::WaitFor([] { return CIMDataMgr::Instance().GetUserInfo(10003) != nullptr; }, 20000));
  Notify(profile->GetHWND(), u"btn_add_friend", u"click");
  HWND h = FindWindowW(u"zevorovere", u"添加好友");
  ASSERT_TRUE(h);
  Control(h, u"redit_send_add_friend_explain")->SetText(u"we met in the raid");
  Notify(h, u"btn_left", u"click");
  const messratest::Event* got = carol.WaitFor(IMEVT_FRIEND_APPLY_RECEIVED);
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(got->data[u"strApplyInfo"].string(), u"we met in the raid");
  EXPECT_EQ(static_cast<std::uint32_t>(got->data[u"ui32Uid"]), kSelf);
}

TEST_F(ProfileServerTest, AJoinRequestReachesTheGroupsOwner) {
  messratest::Client dave(server(), "dave-pc");
  ASSERT_TRUE(dave.LoginAndWait("dave", "dave-pw"));
  // Requests reach the managers present in the room.
  ASSERT_TRUE(messratest::WaitUntil([&] { return dave.data().IsGroupMember(20001); }));
  ASSERT_NE(dave.WaitFor(IMEVT_GROUP_INFO_CHANGED), nullptr);
  CApplyCommonDlg* dlg = CCommonDlgMgr::Instance().ShowApplyGroupDlg(20001, nullptr);
  ASSERT_NE(dlg, nullptr);
  ProtoValue record(ProtoValue::ObjectType);
  record[u"ui32GrpId"] = 20001u;
  record[u"strGrpName"] = u"Raiders";
  dlg->InitData(record);
  Control(dlg->GetHWND(), u"redit_send_apply_group_explain")->SetText(u"let me raid");
  Notify(dlg->GetHWND(), u"btn_left", u"click");
  const messratest::Event* got = dave.WaitFor(IMEVT_GROUP_APPLY);
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(got->p1, static_cast<unsigned int>(GROUP_APPLY_REQUEST));
  EXPECT_EQ(got->data[u"strApplyInfo"].string(), u"let me raid");
  EXPECT_EQ(static_cast<std::uint32_t>(got->data[u"ui32Uid"]), kSelf);
}

}  // namespace
