// Create group against the real IM library: what is refused, what is sent,
// and the one window.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "SmallDlgServer.h"
#include "TestSupport.h"
#include "WindowTestHelpers.h"
#include "dialogs/CommonDlgMgr.h"
#include "dialogs/CreateGroupDlg.h"
#include "messra/IMDataMgr.h"
#include "platform/Text.h"
#include "uikit/ComboUI.h"
#include "uikit/OptionUI.h"
#include "uikit/WinUser.h"
#include "utilon/WordFilter.h"

using namespace DuiLib;

namespace dialogstest {
namespace {

// Opens the create-group window through the shared dialog manager, fills its controls directly and
// posts button clicks. A refusal is read from the window itself: the hint, the bubble, and the
// window still standing. A success is read from the group record in CIMDataMgr, found by the id
// that IMEVT_GROUP_INFO_CHANGED carries. Open notes the handle of each window it gets in windows,
// and the second test uses it twice to show that the manager hands out one window until that one
// is closed.
class CreateGroupDlgTest : public SignedInTest {
 protected:
  CCreateGroupDlg* Open() {
    CCreateGroupDlg* dlg = mgr.ShowCreateGroupDlg(nullptr);
    if (dlg) windows.Add(dlg->GetHWND());
    return dlg;
  }
  CCommonDlgMgr& mgr = CCommonDlgMgr::Instance();
  CIMDataMgr& data = CIMDataMgr::Instance();
  OpenWindows windows;
};

TEST_F(CreateGroupDlgTest, RefusedNamesKeepTheWindowAndGoodOnesAreCreated) {
  const std::string words = (std::filesystem::temp_directory_path() / "dialogs-group-words.txt").string();
  { std::ofstream(words) << "坏话\n"; }
  // The temporary stream above closes at the end of its statement, so the word is on disk before
  // the filter reads the file.
  ASSERT_TRUE(CWordFilter::Instance().LoadU8(platform::Utf8ToWide(words)));
  struct Row {
    const char* name;
    const char16_t* groupName;
    const char16_t* intro;
    int type;
    bool isPublic;
    const char16_t* button;
    // What follows: the hint, the bubble, or a group with this flag.
    bool hint;
    const char16_t* bubble;
    // Zero marks a refused row. Any other value is both the sign that a group must be made and the
    // ui32Flag its event must carry.
    unsigned int flag;
  };
  const Row rows[] = {
      {"an empty name shows the hint", u"", u"简介", 0, false, u"btn_ok", true, nullptr, 0},
      {"a refused introduction", u"好名字", u"全是坏话", 0, false, u"btn_ok", false, u"不适当的文字内容，请重新输入！", 0},
      {"a refused name, even when empty is the other fault", u"坏话群", u"", 0, false, u"btn_invite_friend", false,
       u"不适当的文字内容，请重新输入！", 0},
      {"one blank is a name", u" ", u"", 0, false, u"btn_ok", false, nullptr, CCreateGroupDlg::kFlagCreate},
      {"create, then invite friends", u"周末副本团", u"一起玩", 3, true, u"btn_invite_friend", false, nullptr,
       CCreateGroupDlg::kFlagInvite},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CCreateGroupDlg* dlg = Open();
    ASSERT_NE(dlg, nullptr);
    const HWND h = dlg->GetHWND();
    CPaintManagerUI& pm = dlg->GetPaintManager();
    pm.FindControl(u"edit_groupname")->SetText(row.groupName);
    pm.FindControl(u"edit_group_intro")->SetText(row.intro);
    // The index picked here must come back as ui8GrpType: row 3 of the combo gives type 3 in the
    // last case.
    static_cast<CComboUI*>(pm.FindControl(u"comb_grouptype"))->SelectItem(row.type, false, false);
    static_cast<COptionUI*>(pm.FindControl(u"opt_public_group"))->Selected(row.isPublic, false);
    if (row.hint) {
      EXPECT_TRUE(Shot(h, "create-group.png"));
    }
    // The log has to exist before the click, or an early event would be missed.
    EventLog log;
    ASSERT_TRUE(PostClick(h, row.button));
    if (!row.flag) {
      if (row.bubble) {
        EXPECT_TRUE(WaitFor([&] { return BubbleText() == row.bubble; }));
      }
      // Gives a wrongly sent request time to be answered before the log is checked for no event.
      Settle();
      EXPECT_TRUE(IsWindow(h));
      EXPECT_EQ(ControlVisible(h, u"errer_tips"), row.hint);
      if (row.hint) {
        EXPECT_TRUE(Shot(h, "create-group-empty-name.png"));
      }
      EXPECT_FALSE(log.Seen(IMEVT_GROUP_INFO_CHANGED));
      DestroyWindow(h);
      continue;
    }
    EXPECT_TRUE(Gone(h));
    // The server made the group and says which button asked for it.
    ASSERT_TRUE(WaitFor(
        [&] {
          for (const EventLog::Event& e : log.events)
            if (e.id == IMEVT_GROUP_INFO_CHANGED && static_cast<unsigned int>(e.data[u"ui32Flag"]) == row.flag)
              return true;
          return false;
        },
        20000));
    // Only events with ui32Flag count, since the wait above accepted one of those; if several
    // match, the last one gives the id.
    std::uint32_t made = 0;
    for (const EventLog::Event& e : log.events)
      if (e.id == IMEVT_GROUP_INFO_CHANGED && e.data.has_member(u"ui32Flag")) made = e.data[u"ui32GrpId"];
    const group_info* group = data.GetGroupInfo(made);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->strGrpName, row.groupName);
    EXPECT_EQ(group->strIntro, row.intro);
    EXPECT_EQ(group->ui8GrpType, row.type);
    EXPECT_EQ(group->ui8PublicType, row.isPublic ? 1 : 0);
    EXPECT_EQ(group->ui8Verify, 1);
  }
  // The filter is a singleton and outlives the test, so it is pointed away from the test's words,
  // at a path never written here.
  CWordFilter::Instance().LoadU8(platform::Utf8ToWide(words + ".none"));
}

TEST_F(CreateGroupDlgTest, OneWindowAtATime) {
  CCreateGroupDlg* first = Open();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(mgr.TablesForTesting().pCreateGroupDlg, first);
  EXPECT_EQ(Open(), first);
  EXPECT_NE(FindWindowW(u"zevorovere", u"创建群"), nullptr);
  // Taken before the close, because the dialog must not be asked for its handle afterwards.
  const HWND h = first->GetHWND();
  ASSERT_TRUE(PostClick(h, u"btn_close"));
  ASSERT_TRUE(Gone(h));
  EXPECT_EQ(mgr.TablesForTesting().pCreateGroupDlg, nullptr);
  CCreateGroupDlg* second = Open();
  ASSERT_NE(second, nullptr);
  // Handles are compared, not pointers: a new object may be given the address of a freed one.
  EXPECT_NE(second->GetHWND(), h);
}

}  // namespace
}  // namespace dialogstest
