#include "dialogs/CommentUserSignDlg.h"

#include <gtest/gtest.h>

#include "ProfileTestSupport.h"
#include "TestSupport.h"
#include "WindowTestHelpers.h"
#include "dialogs/CommonDlgMgr.h"
#include "dialogs/IMMsgBoxDlg.h"
#include "uikit/WinUser.h"

using namespace profiletest;

namespace {

constexpr std::uint32_t kPal = 20002;

class CommentUserSignDlgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetData(true);
    AddUser(kPal, u"Pal", true).strSign = u"short";
  }
  void TearDown() override {
    CCommentUserSignDlg::CloseDlg();
    CloseAllWindows();
  }

  dialogstest::ScopedTipLineMeasurer m_measurer;  // lines of 15 px
  RequestLog m_requests;
};

TEST_F(CommentUserSignDlgTest, SizeFollowsTheWrappedSignature) {
  struct Row {
    std::u16string sign;
    int lines;
  };
  // "个性签名更新：" is 7 CJK characters of 16 px; the 171 px box holds 10 of them.
  const Row rows[] = {{u"ok", 1}, {std::u16string(20, u'签'), 3}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.lines);
    CIMDataMgr::Instance().GetUserInfo(kPal)->strSign = r.sign;
    CCommentUserSignDlg* popup = CCommentUserSignDlg::ShowDlg(kPal, nullptr);
    ASSERT_NE(popup, nullptr);
    popup->UpdateData();
    const SIZE size = dialogstest::WindowSize(popup->GetHWND());
    EXPECT_EQ(size.cx, CCommentUserSignDlg::kWidth);
    EXPECT_EQ(size.cy, r.lines * 15 + r.lines * 4 + 22 + 10);
    EXPECT_EQ(Text(popup->GetHWND(), u"edit_user_sign"), u"个性签名更新：" + r.sign);
  }
}

TEST_F(CommentUserSignDlgTest, ShowsAfterItsTimerAndHidesAfterTheOther) {
  kittest::ScopedQtMeasurer drawn;  // pictured: laid out in the fonts it is drawn in
  CCommentUserSignDlg* popup = CCommentUserSignDlg::ShowDlg(kPal, nullptr);
  ASSERT_NE(popup, nullptr);
  const HWND h = popup->GetHWND();
  popup->UpdateData();
  EXPECT_FALSE(IsWindowVisible(h));
  EXPECT_TRUE(popup->IsShowTimerArmed());
  SendMessageW(h, WM_TIMER, CCommentUserSignDlg::kTimerShow, 0);
  EXPECT_TRUE(IsWindowVisible(h));
  EXPECT_FALSE(popup->IsShowTimerArmed());
  EXPECT_EQ(m_requests.Named("GetUserInfoEx").size(), 1u);
  EXPECT_EQ(m_requests.Named("GetUserOnlineRole").size(), 1u);
  EXPECT_TRUE(Shot(h, "comment-user-sign.png"));
  // The text wraps at the width its box has: wrapped wider, a last line would
  // fall below the box.
  const RECT box = Control(h, u"edit_user_sign")->GetPos();
  EXPECT_EQ(box.right - box.left, 171);
  EXPECT_GE(box.left, 6);  // clear of the border
  // Leaving the popup arms the hide; its timer closes it.
  SendMessageW(h, WM_MOUSELEAVE, 0, 0);
  EXPECT_TRUE(popup->IsHideTimerArmed());
  SendMessageW(h, WM_TIMER, CCommentUserSignDlg::kTimerHide, 0);
  EXPECT_TRUE(dialogstest::WaitFor([h] { return !IsWindow(h); }));
  EXPECT_EQ(CCommentUserSignDlg::s_pDlg, nullptr);
}

TEST_F(CommentUserSignDlgTest, CommentingClosesAtOnceAndTheNextHoverStartsOver) {
  CCommentUserSignDlg* popup = CCommentUserSignDlg::ShowDlg(kPal, nullptr);
  ASSERT_NE(popup, nullptr);
  const HWND h = popup->GetHWND();
  SendMessageW(h, WM_TIMER, CCommentUserSignDlg::kTimerShow, 0);
  Notify(h, u"btn_comment", u"click");
  const auto sent = m_requests.Named("ZoneSigComment");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(static_cast<std::uint32_t>(sent[0].value[u"ui32FriId"]), kPal);
  EXPECT_TRUE(dialogstest::WaitFor([h] { return !IsWindow(h); }));
  CCommentUserSignDlg* next = CCommentUserSignDlg::ShowDlg(kPal, nullptr);
  ASSERT_NE(next, nullptr);
  EXPECT_FALSE(IsWindowVisible(next->GetHWND()));
  EXPECT_TRUE(next->IsShowTimerArmed());
}

TEST_F(CommentUserSignDlgTest, BesideTheOwnerOnTheNearerSideInsideTheMonitor) {
  kittest::TestScreens screens({DuiLib::ScreenMonitor{RECT{0, 0, 1280, 1024}, RECT{0, 0, 1280, 984}, true}});
  struct Row {
    RECT owner;
    POINT pt;
    POINT pt2;
    int x;
    int y;
  };
  // The popup is 183 wide; the owners are message boxes (340 wide at least).
  const Row rows[] = {
      {{0, 100, 400, 500}, {20, 0}, {0, 200}, 410, 200},       // left edge: the left side does not fit
      {{600, 100, 1000, 500}, {620, 0}, {0, 200}, 407, 200},   // nearer the left edge
      {{600, 100, 1000, 500}, {980, 0}, {0, 200}, 1010, 200},  // nearer the right edge
      {{850, 100, 1250, 500}, {1240, 0}, {0, -50}, 657, 0},    // the right side does not fit; above the top
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.x);
    CIMMsgBoxDlg* box = CCommonDlgMgr::Instance().ShowIMMsgBox(u"owner", u"owner", 1, nullptr);
    ASSERT_NE(box, nullptr);
    const HWND ownerWnd = box->GetHWND();
    MoveWindow(ownerWnd, r.owner.left, r.owner.top, r.owner.right - r.owner.left, r.owner.bottom - r.owner.top, FALSE);
    CCommentUserSignDlg* popup = CCommentUserSignDlg::ShowDlg(kPal, ownerWnd);
    ASSERT_NE(popup, nullptr);
    popup->SetTipPosByOriPt(r.pt, r.pt2);
    EXPECT_EQ(dialogstest::WindowRect(popup->GetHWND()).left, r.x);
    EXPECT_EQ(dialogstest::WindowRect(popup->GetHWND()).top, r.y);
    CCommentUserSignDlg::CloseDlg();
    const HWND p = popup->GetHWND();
    dialogstest::WaitFor([p] { return !IsWindow(p); });
    DestroyWindow(ownerWnd);
  }
}

// Only a change of the popup's own user rewrites its signature; the popup
// shown again for another user follows that one.
TEST_F(CommentUserSignDlgTest, FollowsOnlyItsOwnUsersChanges) {
  constexpr std::uint32_t kOther = 20003;
  AddUser(kOther, u"Other").strSign = u"other";
  CCommentUserSignDlg* popup = CCommentUserSignDlg::ShowDlg(kPal, nullptr);
  ASSERT_NE(popup, nullptr);
  popup->UpdateData();
  const HWND h = popup->GetHWND();
  const struct {
    std::uint32_t popupFor;  // the user ShowDlg is called for first
    std::uint32_t uid;       // the event's user
    const char16_t* sign;
    const char16_t* shown;
    int lines;
  } rows[] = {
      {kPal, kOther, u"changed elsewhere", u"个性签名更新：short", 1},
      {kPal, kPal, u"新签名", u"个性签名更新：新签名", 1},
      {kPal, kPal, u"一二三四五六七八九十一二三四五六七八九十", u"个性签名更新：一二三四五六七八九十一二三四五六七八九十", 3},
      {kPal, kPal, u"短", u"个性签名更新：短", 1},
      {kOther, kPal, u"又改了", u"个性签名更新：短", 1},
      {kOther, kOther, u"别人的", u"个性签名更新：别人的", 1},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << r.popupFor << " " << r.uid << " " << r.lines);
    ASSERT_EQ(CCommentUserSignDlg::ShowDlg(r.popupFor, nullptr), popup);
    CIMDataMgr::Instance().GetUserInfo(r.uid)->strSign = r.sign;
    IMMain::Instance().IMEventProcess(IMEVT_USER_INFO_CHANGED, 0, static_cast<long>(r.uid), ProtoValue());
    Drain();
    EXPECT_EQ(Text(h, u"edit_user_sign"), r.shown);
    EXPECT_EQ(dialogstest::WindowSize(h).cy, r.lines * 15 + r.lines * 4 + 22 + 10);
  }
}

}  // namespace
