// The saved-account drop-down on the real main window: its height per
// account count, where it opens, the keys, the hover and the delete button,
// and what it leaves in the global store.

#include "UI/AccountListWnd.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <memory>
#include <string>

#include "ListTestEnv.h"
#include "UI/MainDlg.h"
#include "messra/IMSysCfgMgr.h"
#include "platform/Message.h"
#include "platform/Text.h"
#include "setvara/ConfigDB.h"
#include "uikit/ButtonUI.h"
#include "uikit/ContainerUI.h"
#include "uikit/EditUI.h"
#include "uikit/ListUI.h"
#include "uikit/PaintManagerUI.h"
#include "uikit/RichEditUI.h"
#include "uikit/WinInput.h"
#include "uikit/WinUser.h"
#include "uikit/WindowShot.h"

using namespace DuiLib;

namespace {

// Drives the real drop-down on a real main window over scratch stores, with sent window messages,
// and reads back the selection, the geometry and the stored list. Open stores the accounts before
// it creates the window and then opens the list; Key, MouseAt and ClickDelete send input and pump,
// so that posted follow-ups have run before a check. The drop-down deletes itself when it closes,
// so its end is judged by the handle m_list and not by the pointer m_wnd. Tests that loop over
// cases call TearDown and SetUp between the rows, so each row starts with a new window and new
// stores.
class AccountListWndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_stores = std::make_unique<clienttest::ScratchStores>();
    clienttest::ResetData(1);
    CIMSysCfgMgr::Instance().Clear();
  }

  // Runs twice when a test has already called it in a loop. On the second run m_wnd is stale but
  // only compared with null, IsWindow is false for the old handle, and m_dlg is empty, so neither
  // window is closed again. The stores go last because the windows work on them.
  void TearDown() override {
    if (m_wnd && IsWindow(m_list)) DestroyWindow(m_list);
    if (m_dlg) clienttest::CloseMainWindow(*m_dlg);
    m_dlg.reset();
    m_stores.reset();
  }

  // The main window on its login view with the accounts stored, and the
  // drop-down opened from it.
  CAccountListWnd* Open(const char16_t* accounts) {
    g_GlobalConfigDB.SetValue(u"Login", u"AccountList", accounts);
    m_dlg = std::make_unique<MainDlg>();
    EXPECT_NE(m_dlg->Create(nullptr, u"Mivora", 0x800a0000, 0, 0, 0, 0, 0), nullptr);
    m_dlg->CenterWindow();
    m_dlg->ShowWindow(true, true);
    Pump();
    m_dlg->GetPaintManager().UpdateLayout();
    m_wnd = OpenAccountList(*m_dlg);
    m_list = m_wnd ? m_wnd->GetHWND() : nullptr;
    Pump();
    if (m_wnd) m_wnd->GetPaintManager().UpdateLayout();
    return m_wnd;
  }

  void Pump() {
    for (int i = 0; i < 5; ++i) {
      platform::DispatchPendingMessages();
      QCoreApplication::processEvents();
    }
  }
  // Asks for the handle, which can still be tested after the drop-down object has deleted itself.
  bool Closed() { return clienttest::Pump([this] { return !IsWindow(m_list); }); }
  void Key(WPARAM vk) {
    SendMessageW(m_list, WM_KEYDOWN, vk, 0);
    Pump();
  }
  RECT Rect(HWND h) {
    RECT rc{};
    GetWindowRect(h, &rc);
    return rc;
  }
  // The delete button is the second child of the row's first child. A missing row, layout or
  // button counts as not shown, so a wrong row number gives false and no crash.
  bool DeleteShown(int row) {
    auto* element = dynamic_cast<CContainerUI*>(m_wnd->List()->GetItemAt(row));
    auto* layout = element ? dynamic_cast<CContainerUI*>(element->GetItemAt(0)) : nullptr;
    CControlUI* button = layout ? layout->GetItemAt(1) : nullptr;
    return button && button->IsVisible();
  }
  // Unlike DeleteShown this does not check the casts: the row must exist.
  CControlUI* DeleteButton(int row) {
    auto* element = static_cast<CContainerUI*>(m_wnd->List()->GetItemAt(row));
    return static_cast<CContainerUI*>(element->GetItemAt(0))->GetItemAt(1);
  }
  void MouseAt(UINT msg, POINT pt) {
    SendMessageW(m_list, msg, msg == WM_LBUTTONDOWN ? MK_LBUTTON : 0, MAKELPARAM(pt.x, pt.y));
    Pump();
  }
  void ClickDelete(int row) {
    // Hover first: the button shows only for the row under the mouse.
    const RECT rr = m_wnd->List()->GetItemAt(row)->GetPos();
    MouseAt(WM_MOUSEMOVE, POINT{(rr.left + rr.right) / 2 - 40, (rr.top + rr.bottom) / 2});
    // The button has only just become visible, so its rectangle is read after a layout pass.
    m_wnd->GetPaintManager().UpdateLayout();
    const RECT rc = DeleteButton(row)->GetPos();
    const POINT mid{(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
    MouseAt(WM_MOUSEMOVE, mid);
    MouseAt(WM_LBUTTONDOWN, mid);
    MouseAt(WM_LBUTTONUP, mid);
  }
  std::u16string Stored() { return g_GlobalConfigDB.GetStringValue(u"Login", u"AccountList"); }
  std::u16string AccountField() { return m_dlg->GetControls().editAccount->GetText().GetData(); }

  std::unique_ptr<clienttest::ScratchStores> m_stores;
  std::unique_ptr<MainDlg> m_dlg;
  CAccountListWnd* m_wnd = nullptr;  // deletes itself
  HWND m_list = nullptr;
};

// One row takes 32 and each further row 26 more, up to three: 32 + 2 * 26 = 84. Four and five rows
// keep 84, and no rows give 0 rather than an empty frame.
TEST(AccountListHeight, FollowsTheRowsUpToThree) {
  const struct {
    int rows;
    int height;
  } kCases[] = {{0, 0}, {1, 32}, {2, 58}, {3, 84}, {4, 84}, {5, 84}};
  for (const auto& c : kCases) EXPECT_EQ(CAccountListWnd::ListHeight(c.rows), c.height) << c.rows;
}

TEST_F(AccountListWndTest, WindowIsSizedToItsRowsAndOpensBelowTheAccountBox) {
  // Each window height is 2 less than ListHeight gives for the same rows: 32, 58 and 84 become 30,
  // 56 and 82.
  const struct {
    const char16_t* accounts;
    int rows;
    int height;
  } kCases[] = {{u"amy", 1, 30}, {u"amy;bob", 2, 56}, {u"amy;bob;cat", 3, 82}, {u"a;b;c;d;e", 5, 82}};
  for (const auto& c : kCases) {
    CAccountListWnd* wnd = Open(c.accounts);
    ASSERT_NE(wnd, nullptr) << platform::WideToUtf8(c.accounts);
    EXPECT_EQ(wnd->List()->GetCount(), c.rows);
    const RECT rc = Rect(m_list);
    EXPECT_EQ(rc.bottom - rc.top, c.height) << platform::WideToUtf8(c.accounts);
    EXPECT_EQ(rc.right - rc.left, 226) << "the width stays at every resize";

    // The box position is in client coordinates of the main window, the drop-down's in screen
    // coordinates. After the conversion the right edges lie 4 apart and the list starts 2 below
    // the box.
    RECT box = m_dlg->GetControls().hltAccBorder->GetPos();
    POINT corner{box.right - 4, box.bottom + 2};
    ClientToScreen(m_dlg->GetHWND(), &corner);
    EXPECT_EQ(rc.right, corner.x);
    EXPECT_EQ(rc.top, corner.y);
    if (c.rows == 3) {
      QDir().mkpath(PARLIX_SHOTS);
      SendMessageW(m_list, WM_KEYDOWN, VK_DOWN, 0);
      SendMessageW(m_list, WM_KEYDOWN, VK_DOWN, 0);
      Pump();
      EXPECT_TRUE(SaveWindowToPng(m_list, platform::Utf8ToWide(std::string(PARLIX_SHOTS) + "/account_list.png").c_str()));
    }
    TearDown();
    SetUp();
  }
}

// ";;" splits into empty names only, which count as no account, just like an empty value.
TEST_F(AccountListWndTest, NothingOpensWithoutAStoredAccount) {
  EXPECT_EQ(Open(u""), nullptr);
  EXPECT_EQ(Open(u";;"), nullptr);
}

TEST_F(AccountListWndTest, KeysMoveTheSelectionWithItsDeleteButtonAndEnterChooses) {
  CAccountListWnd* wnd = Open(u"amy;bob;cat");
  ASSERT_NE(wnd, nullptr);
  EXPECT_EQ(wnd->List()->GetCurSel(), -1);
  Key(VK_DOWN);
  EXPECT_EQ(wnd->List()->GetCurSel(), 0);
  EXPECT_TRUE(DeleteShown(0));
  Key(VK_DOWN);
  Key(VK_DOWN);
  Key(VK_DOWN);  // past the last row: stays there
  EXPECT_EQ(wnd->List()->GetCurSel(), 2);
  EXPECT_FALSE(DeleteShown(0));
  EXPECT_FALSE(DeleteShown(1));
  EXPECT_TRUE(DeleteShown(2));
  Key(VK_UP);
  EXPECT_EQ(wnd->List()->GetCurSel(), 1);
  EXPECT_TRUE(DeleteShown(1));
  EXPECT_FALSE(DeleteShown(2));
  Key(VK_LEFT);  // other keys do nothing
  EXPECT_EQ(wnd->List()->GetCurSel(), 1);

  // Choosing fills the account field, closes the list and puts the focus on the password box; the
  // stored order stays as it was.
  Key(VK_RETURN);
  EXPECT_TRUE(Closed());
  EXPECT_EQ(AccountField(), u"bob");
  EXPECT_EQ(m_dlg->GetPaintManager().GetFocus(), static_cast<CControlUI*>(m_dlg->GetControls().editPsw));
  EXPECT_EQ(Stored(), u"amy;bob;cat");
}

TEST_F(AccountListWndTest, EnterWithoutASelectionAndLostFocusCloseAndLeaveTheLoginViewAlone) {
  for (const UINT msg : {static_cast<UINT>(WM_KEYDOWN), static_cast<UINT>(WM_KILLFOCUS)}) {
    ASSERT_NE(Open(u"amy;bob"), nullptr);
    // A text that is not among the stored accounts, so that any choice made on closing would
    // overwrite it and be noticed.
    m_dlg->GetControls().editAccount->SetText(u"typed");
    SendMessageW(m_list, msg, msg == WM_KEYDOWN ? VK_RETURN : 0, 0);
    EXPECT_TRUE(Closed()) << msg;
    EXPECT_EQ(AccountField(), u"typed") << msg;
    TearDown();
    SetUp();
  }
}

TEST_F(AccountListWndTest, ClickOnARowChoosesIt) {
  CAccountListWnd* wnd = Open(u"amy;bob;cat");
  ASSERT_NE(wnd, nullptr);
  const RECT rr = wnd->List()->GetItemAt(2)->GetPos();
  const POINT at{rr.left + 20, (rr.top + rr.bottom) / 2};
  MouseAt(WM_MOUSEMOVE, at);
  EXPECT_TRUE(DeleteShown(2)) << "hover shows the row's delete button";
  EXPECT_EQ(wnd->List()->GetCurSel(), 2);
  // The press alone chooses and closes; no release is sent, as the window may be gone by then.
  MouseAt(WM_LBUTTONDOWN, at);
  EXPECT_TRUE(Closed());
  EXPECT_EQ(AccountField(), u"cat");
}

TEST_F(AccountListWndTest, DeleteRemovesEveryCopyAndThePasswordAndTheLastOneCloses) {
  g_GlobalConfigDB.SetValue(u"AccountPsw", u"amy", u"digest-a");
  g_GlobalConfigDB.SetValue(u"AccountPsw", u"bob", u"digest-b");
  CAccountListWnd* wnd = Open(u"amy;bob;amy");
  ASSERT_NE(wnd, nullptr);

  // Row 0 is the first amy. Both copies leave the stored list, which becomes "bob", but only the
  // clicked row leaves the window: 3 - 1 = 2 rows, 56 high.
  ClickDelete(0);
  EXPECT_EQ(Stored(), u"bob");
  EXPECT_FALSE(g_GlobalConfigDB.HasValue(u"AccountPsw", u"amy"));
  EXPECT_TRUE(g_GlobalConfigDB.HasValue(u"AccountPsw", u"bob"));
  ASSERT_TRUE(IsWindow(m_list)) << "accounts are left";
  EXPECT_EQ(wnd->List()->GetCount(), 2);
  EXPECT_EQ(Rect(m_list).bottom - Rect(m_list).top, 56);
  EXPECT_EQ(AccountField(), u"amy") << "deleting chooses nothing";

  // The other copy of amy is still a row, but deleting bob empties the stored list.
  ClickDelete(0);
  EXPECT_EQ(Stored(), u"");
  EXPECT_FALSE(g_GlobalConfigDB.HasValue(u"AccountPsw", u"bob"));
  EXPECT_TRUE(Closed());
}

}  // namespace
