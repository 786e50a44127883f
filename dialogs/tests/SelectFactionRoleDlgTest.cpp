// The faction role popup: one row per own role, keys and clicks choose, and a
// choice goes back into the IM library's event stream.

#include <gtest/gtest.h>

#include "SmallDlgServer.h"
#include "TestSupport.h"
#include "WindowTestHelpers.h"
#include "dialogs/CommonDlgMgr.h"
#include "dialogs/SelectFactionRoleDlg.h"
#include "messra/IMDataMgr.h"
#include "uikit/ListUI.h"
#include "uikit/WinUser.h"

using namespace DuiLib;

namespace dialogstest {
namespace {

class SelectFactionRoleDlgTest : public SignedInTest {
 protected:
  // The base class goes first. The assert then guards the next line, because begin() of an empty
  // table must not be dereferenced.
  void SetUp() override {
    SignedInTest::SetUp();
    ASSERT_FALSE(data.FacGroups().empty());
    faction = data.FacGroups().begin()->first;
  }
  CSelectFactionRoleDlg* Open(POINT pt = POINT{200, 150}) {
    CSelectFactionRoleDlg* dlg = mgr.ShowSelectFactionRoleDlg(faction, pt, nullptr);
    if (dlg) windows.Add(dlg->GetHWND());
    return dlg;
  }
  // Gives the role id carried in p2 of the first choice in the log, or -1 when there is none. As
  // the first match wins, a log should cover a single popup.
  static int Chosen(const EventLog& log) {
    for (const EventLog::Event& e : log.events)
      if (e.id == IMEVT_FACTION_ROLE_CHOSEN) return static_cast<int>(e.p2);
    return -1;
  }
  CCommonDlgMgr& mgr = CCommonDlgMgr::Instance();
  CIMDataMgr& data = CIMDataMgr::Instance();
  std::uint32_t faction = 0;
  OpenWindows windows;
};

TEST_F(SelectFactionRoleDlgTest, ThreeOwnRolesMakeASeventyPixelPopupAtThePoint) {
  CSelectFactionRoleDlg* dlg = Open(POINT{240, 130});
  ASSERT_NE(dlg, nullptr);
  const RECT rc = WindowRect(dlg->GetHWND());
  EXPECT_EQ(rc.left, 240);
  EXPECT_EQ(rc.top, 130);
  // Three rows of 22 pixels make 66; the remaining 4 belong to the popup itself.
  EXPECT_EQ(rc.bottom - rc.top, 70);
  EXPECT_EQ(rc.right - rc.left, 151) << "the layout's width and one";
  CListUI* list = dlg->GetList();
  ASSERT_EQ(list->GetCount(), 3);
  const std::pair<std::uint32_t, std::u16string> roles[] = {{900001, u"Ragnar"}, {900002, u"Bjorn"}, {900003, u"Floki"}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(list->GetItemAt(i)->GetTag(), roles[i].first);
    EXPECT_EQ(list->GetItemAt(i)->GetFixedHeight(), 22);
  }
  EXPECT_NE(FindWindowW(u"zevorovere", u"登录帐号列表"), nullptr);
  list->SelectItem(1);
  EXPECT_TRUE(Shot(dlg->GetHWND(), "faction-role-popup.png"));
}

TEST_F(SelectFactionRoleDlgTest, KeysMoveAndChoose) {
  struct Row {
    const char* name;
    std::vector<WPARAM> keys;
    int chosen;  // role id sent, or -1 when the popup stays
    int selected;
  };
  // Nothing is selected when the popup opens, so the first Down lands on row 0. Four Downs over
  // three rows go 0, 1, 2, 2. In the last row two Downs reach index 1, and Enter sends that row's
  // tag, 900002.
  const std::vector<Row> rows = {
      {"Down selects the first row", {VK_DOWN}, -1, 0},
      {"Up on the first row keeps it", {VK_DOWN, VK_UP}, -1, 0},
      {"Down past the last row keeps it", {VK_DOWN, VK_DOWN, VK_DOWN, VK_DOWN}, -1, 2},
      {"other keys are swallowed", {VK_DOWN, 'A', VK_ESCAPE}, -1, 0},
      {"Enter chooses the current row", {VK_DOWN, VK_DOWN, VK_RETURN}, 900002, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A log for this row alone, started before the popup opens, so that Chosen cannot find the
    // choice of an earlier row.
    EventLog log;
    CSelectFactionRoleDlg* dlg = Open();
    ASSERT_NE(dlg, nullptr);
    const HWND h = dlg->GetHWND();
    for (WPARAM key : row.keys) SendMessageW(h, WM_KEYDOWN, key, 0);
    // The wait gives a late close or a late event time to show up before their absence is checked.
    // The popup is then destroyed by hand, so the next row starts without it.
    if (row.chosen < 0) {
      EXPECT_EQ(dlg->GetList()->GetCurSel(), row.selected);
      Settle(100);
      EXPECT_TRUE(IsWindow(h));
      EXPECT_EQ(Chosen(log), -1);
      DestroyWindow(h);
      continue;
    }
    // The selection is not compared on this path, as the list has gone with the window.
    EXPECT_TRUE(Gone(h));
    ASSERT_TRUE(log.WaitFor(IMEVT_FACTION_ROLE_CHOSEN));
    EXPECT_EQ(Chosen(log), row.chosen);
    EXPECT_EQ(log.events.back().p1, faction);
  }
}

TEST_F(SelectFactionRoleDlgTest, AClickChoosesAndLosingTheFocusChoosesNothing) {
  {
    EventLog log;
    CSelectFactionRoleDlg* dlg = Open();
    const HWND h = dlg->GetHWND();
    // Hovering selects; the click sends the row's role.
    CPaintManagerUI& pm = dlg->GetPaintManager();
    // Item rectangles come from the layout pass, so it has to run before GetPos is asked for the
    // row's place.
    pm.UpdateLayout();
    const RECT row = dlg->GetList()->GetItemAt(2)->GetPos();
    const LPARAM at = MAKELPARAM((row.left + row.right) / 2, (row.top + row.bottom) / 2);
    SendMessageW(h, WM_MOUSEMOVE, 0, at);
    EXPECT_EQ(dlg->GetList()->GetCurSel(), 2);
    // The pair is posted and so handled in order from the message queue, after the hover above has
    // already selected the row.
    PostMessageW(h, WM_LBUTTONDOWN, MK_LBUTTON, at);
    PostMessageW(h, WM_LBUTTONUP, 0, at);
    EXPECT_TRUE(Gone(h));
    ASSERT_TRUE(log.WaitFor(IMEVT_FACTION_ROLE_CHOSEN, faction));
    EXPECT_EQ(Chosen(log), 900003);
  }
  // A fresh log: the one above ended with its block and took the 900003 choice with it.
  EventLog log;
  CSelectFactionRoleDlg* dlg = Open();
  const HWND h = dlg->GetHWND();
  SendMessageW(h, WM_KILLFOCUS, 0, 0);
  EXPECT_TRUE(Gone(h));
  // A choice could still be on its way when the window goes, so pending work is let through before
  // the log is read.
  Settle();
  EXPECT_EQ(Chosen(log), -1);
}

// A faction without a record still gets a window, with no rows in it. Enter then has no current
// row to choose, so the popup must stay open.
TEST_F(SelectFactionRoleDlgTest, AnUnknownFactionGivesAnEmptyPopup) {
  CSelectFactionRoleDlg* dlg = mgr.ShowSelectFactionRoleDlg(987654, POINT{10, 10}, nullptr);
  ASSERT_NE(dlg, nullptr);
  windows.Add(dlg->GetHWND());
  EXPECT_EQ(dlg->GetList()->GetCount(), 0);
  SendMessageW(dlg->GetHWND(), WM_KEYDOWN, VK_RETURN, 0);
  EXPECT_TRUE(IsWindow(dlg->GetHWND()));
}

}  // namespace
}  // namespace dialogstest
