// The remark and group nickname editors against the real IM library: what they
// show, what they send and what they keep to themselves.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "SmallDlgServer.h"
#include "TestSupport.h"
#include "WindowTestHelpers.h"
#include "dialogs/CommonDlgMgr.h"
#include "dialogs/ModifyCommonDlg.h"
#include "messra/IMDataMgr.h"
#include "platform/Text.h"
#include "uikit/EditUI.h"
#include "uikit/WinUser.h"
#include "utilon/WordFilter.h"

using namespace DuiLib;

namespace dialogstest {
namespace {

class ModifyCommonDlgTest : public SignedInTest {
 protected:
  CModifyCommonDlg* Remark(std::uint32_t uid) { return Track(mgr.ShowModifyRemarkDlg(uid, nullptr)); }
  CModifyCommonDlg* Nick(std::uint32_t groupId, std::uint32_t uid) {
    return Track(mgr.ShowModifyGroupNameDlg(groupId, uid, nullptr));
  }
  CModifyCommonDlg* Track(CModifyCommonDlg* dlg) {
    if (dlg) windows.Add(dlg->GetHWND());
    return dlg;
  }
  static void Type(CModifyCommonDlg* dlg, const char16_t* text) {
    dlg->GetPaintManager().FindControl(u"edit_new_data")->SetText(text);
  }
  // Clicks OK; true when the window went.
  static bool Confirm(CModifyCommonDlg* dlg) {
    const HWND h = dlg->GetHWND();
    return PostClick(h, u"btn_ok") && Gone(h);
  }
  bool RosterSetSent() {
    return SmallServer::Flush() && SmallServer::SentWith({"jabber:iq:roster", "type=\"set\""});
  }

  CCommonDlgMgr& mgr = CCommonDlgMgr::Instance();
  CIMDataMgr& data = CIMDataMgr::Instance();
  OpenWindows windows;
};

TEST_F(ModifyCommonDlgTest, EditorsOpenWithTheTextTheyEdit) {
  struct Row {
    const char* name;
    bool group;
    std::uint32_t groupId, uid;
    std::u16string shown, title;
  };
  const Row rows[] = {
      {"a friend without a remark shows the nickname", false, 0, kBob, u"Bob", u"修改备注"},
      {"a stranger's remark editor stays empty", false, 0, 99999, u"", u"修改备注"},
      {"a member's card name", true, kOwnGroup, kBob, u"Bobby", u"修改群昵称"},
      {"an empty card name falls back to the nickname", true, kOtherGroup, kAlice, u"Alice", u"修改群昵称"},
      {"no member record leaves it empty", true, kOwnGroup, kDave, u"", u"修改群昵称"},
  };
  std::vector<HWND> opened;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CModifyCommonDlg* dlg = row.group ? Nick(row.groupId, row.uid) : Remark(row.uid);
    ASSERT_NE(dlg, nullptr);
    const HWND h = dlg->GetHWND();
    opened.push_back(h);
    EXPECT_EQ(ControlText(h, u"edit_new_data"), row.shown);
    EXPECT_EQ(ControlText(h, u"lb_title"), row.title);
    EXPECT_EQ(ControlText(h, u"lb_note"), row.title);
    EXPECT_EQ(FindWindowW(u"zevorovere", row.title.c_str()) != nullptr, true);
    // Opened focused with the whole text selected, ready to be typed over.
    auto* edit = static_cast<CEditUI*>(dlg->GetPaintManager().FindControl(u"edit_new_data"));
    EXPECT_EQ(dlg->GetPaintManager().GetFocus(), edit);
    long start = -1, end = -1;
    edit->GetSel(start, end);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(end, static_cast<long>(row.shown.size()));
  }
  EXPECT_TRUE(Shot(opened[0], "modify-remark.png"));
  EXPECT_TRUE(Shot(opened[2], "modify-group-nick.png"));
  // A new window on every call, also for the same friend.
  CModifyCommonDlg* again = Remark(kBob);
  ASSERT_NE(again, nullptr);
  EXPECT_NE(again->GetHWND(), opened[0]);
}

TEST_F(ModifyCommonDlgTest, RemarkIsSentOnlyWhenItDiffersFromTheStoredOne) {
  // The friend has no remark: the nickname shown is sent as the remark.
  ASSERT_TRUE(Confirm(Remark(kBob)));
  ASSERT_TRUE(WaitFor([&] { return data.GetUserInfo(kBob)->strRemark == u"Bob"; }, kServerWaitMs));
  EXPECT_TRUE(RosterSetSent());

  SmallServer::Mark();
  ASSERT_TRUE(Confirm(Remark(kBob)));
  EXPECT_FALSE(RosterSetSent()) << "the same remark again";

  SmallServer::Mark();
  CModifyCommonDlg* dlg = Remark(kBob);
  Type(dlg, u"老鲍");
  // Return in the field is OK.
  const HWND h = dlg->GetHWND();
  dlg->GetPaintManager().SendNotify(dlg->GetPaintManager().FindControl(u"edit_new_data"), u"return");
  ASSERT_TRUE(Gone(h));
  EXPECT_TRUE(WaitFor([&] { return data.GetUserInfo(kBob)->strRemark == u"老鲍"; }, kServerWaitMs));

  // A stranger has no record to change.
  SmallServer::Mark();
  ASSERT_TRUE(Confirm(Remark(99999)));
  EXPECT_FALSE(RosterSetSent());
}

TEST_F(ModifyCommonDlgTest, GroupNickIsSentOnlyWhenItDiffers) {
  struct Row {
    const char* name;
    std::uint32_t groupId, uid;
    const char16_t* typed;  // null keeps what the editor shows
    bool sends;
    std::u16string cardAfter;
  };
  const Row rows[] = {
      {"an unchanged card name stays", kOwnGroup, kBob, nullptr, false, u"Bobby"},
      {"the owner renames a member", kOwnGroup, kBob, u"老鲍", true, u"老鲍"},
      {"an empty card name saved as shown takes the nickname", kOtherGroup, kAlice, nullptr, true, u"Alice"},
      {"no member record sends nothing", kOwnGroup, kDave, u"Dave", false, u""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SmallServer::Mark();
    CModifyCommonDlg* dlg = Nick(row.groupId, row.uid);
    ASSERT_NE(dlg, nullptr);
    if (row.typed) Type(dlg, row.typed);
    ASSERT_TRUE(Confirm(dlg));
    const group_member_info* member = data.GetGroupMemberInfo(row.groupId, row.uid);
    ASSERT_TRUE(SmallServer::Flush());
    EXPECT_EQ(SmallServer::SentWith({"type=\"set\"", "@groups.", platform::WideToUtf8(row.cardAfter)}), row.sends);
    if (!row.sends) {
      EXPECT_FALSE(SmallServer::SentWith({"type=\"set\"", "@groups."}));
      EXPECT_EQ(member ? member->strNick : u"", row.cardAfter);
    }
  }
}

TEST_F(ModifyCommonDlgTest, RefusedWordsKeepTheWindowAndOfflineClosesIt) {
  const std::string words = (std::filesystem::temp_directory_path() / "dialogs-remark-words.txt").string();
  { std::ofstream(words) << "坏话\n"; }
  ASSERT_TRUE(CWordFilter::Instance().LoadU8(platform::Utf8ToWide(words)));
  CModifyCommonDlg* dlg = Remark(kBob);
  const HWND h = dlg->GetHWND();
  Type(dlg, u"说坏话的人");
  ASSERT_TRUE(PostClick(h, u"btn_ok"));
  EXPECT_TRUE(WaitFor([] { return BubbleText() == u"不适当的文字内容，请重新输入！"; }));
  EXPECT_TRUE(IsWindow(h));
  EXPECT_FALSE(RosterSetSent());

  // Without the server: the notice, and the window goes without sending.
  data.m_bConnected = false;
  Type(dlg, u"老鲍");
  ASSERT_TRUE(PostClick(h, u"btn_ok"));
  EXPECT_TRUE(Gone(h));
  data.m_bConnected = true;
  EXPECT_FALSE(RosterSetSent());
  CWordFilter::Instance().LoadU8(platform::Utf8ToWide(words + ".none"));
}

TEST_F(ModifyCommonDlgTest, TheCallerMayRunItModally) {
  CModifyCommonDlg* dlg = Remark(kBob);
  ASSERT_NE(dlg, nullptr);
  ASSERT_TRUE(PostClick(dlg->GetHWND(), u"btn_cancel"));
  EXPECT_EQ(dlg->ShowModal(), 1u);
}

}  // namespace
}  // namespace dialogstest
