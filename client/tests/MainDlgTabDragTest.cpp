// The option tabs dragged on the real main window offscreen, driven by the
// mouse and activation messages the kit sends; and what moving the window
// or losing the focus does to the search box.

#include "UI/MainDlg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPainter>
#include <string>
#include <utility>
#include <vector>

#include "MainDlgTestEnv.h"
#include "messra/IMMain.h"
#include "messra/IMSysCfgMgr.h"
#include "platform/Message.h"
#include "platform/Text.h"
#include "setvara/AppConfig.h"
#include "uikit/ContainerUI.h"
#include "uikit/EditUI.h"
#include "uikit/RichEditUI.h"
#include "uikit/WinCursor.h"
#include "uikit/WinInput.h"
#include "uikit/WinUser.h"
#include "uikit/WindowShot.h"

using namespace DuiLib;

namespace {

// The six tabs in their initial order; the live tab is hidden.
const char16_t* const kTabs[] = {u"opt_friend", u"opt_group",          u"opt_recent_contact",
                                 u"opt_game",   u"vlt_opt_mivoraquan", u"vlt_opt_live"};

// The drag picture's window, when one shows (tooltips are text labels).
QLabel* ShownDragImage() {
  // A label without a picture has a null pixmap, which rules out tooltips, and a picture already
  // put away is not visible and no longer counts. The first match is returned, so the tests rely
  // on there being one drag picture at a time.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* label = qobject_cast<QLabel*>(w); label && label->isVisible() && !label->pixmap().isNull()) return label;
  return nullptr;
}

// Opens the main window on its main panel with a laid-out tab row, and keeps the requests that
// store settings on the server, so tests can count them.
class MainDlgTabDragTest : public clienttest::MainWindowTest {
 protected:
  // The hook and the local web address are in place before Open, so nothing the window does while
  // opening escapes them. The old address is kept for TearDown.
  void SetUp() override {
    MainWindowTest::SetUp();
    m_community = CAppConfig::Instance().m_strWebCommunityUrl;
    CAppConfig::Instance().m_strWebCommunityUrl = u"http://127.0.0.1:9/circle";
    IMMain::SetRequestHookForTesting([this](const std::string& name, const ProtoValue& request) {
      if (name == "UpdateServer") m_updates.push_back(request);
    });
    Open();
    m_dlg->ShowMainPanel();
    Layout();
  }
  // The hook goes first because its lambda writes into this fixture. The address is put back
  // because the configuration is shared and outlives the test.
  void TearDown() override {
    IMMain::SetRequestHookForTesting(nullptr);
    MainWindowTest::TearDown();
    CAppConfig::Instance().m_strWebCommunityUrl = m_community;
  }

  void Layout() {
    m_dlg->GetPaintManager().UpdateLayout();
    clienttest::Pump([] { return false; }, 50);
  }
  CContainerUI* Row() { return m_dlg->GetControls().hltOptItems; }
  // Takes a position in the row, not a tab's number. Once the tabs are reordered to start with 2,
  // position 0 is the centre of tab 2.
  POINT CentreOf(int pos) { return clienttest::TabCentre(*m_dlg, pos); }
  // Takes client coordinates. Every message except the release says that the left button is held,
  // moves included.
  void Mouse(UINT msg, POINT pt) {
    SendMessageW(m_dlg->GetHWND(), msg, msg == WM_LBUTTONUP ? 0 : MK_LBUTTON, MAKELPARAM(pt.x, pt.y));
  }
  void Drag(int from, POINT to) {
    clienttest::DragTab(*m_dlg, from, to);
    Layout();
  }
  // Reads the controls really in the row, hidden live tab included, so the visible order can be
  // checked against the one GetTabOrder reports.
  std::vector<std::u16string> ShownTabs() {
    std::vector<std::u16string> names;
    for (int i = 0; i < Row()->GetCount(); ++i) names.push_back(Row()->GetItemAt(i)->GetName().GetData());
    return names;
  }
  // Turns tab numbers into control names: an order that starts 2, 0 gives opt_recent_contact, then
  // opt_friend.
  static std::vector<std::u16string> NamesOf(const std::array<int, 6>& order) {
    std::vector<std::u16string> names;
    for (int index : order) names.push_back(kTabs[index]);
    return names;
  }

  std::vector<ProtoValue> m_updates;
  std::u16string m_community;
};

TEST_F(MainDlgTabDragTest, ADropMovesTheTabAndStoresTheOrderOnce) {
  // A point near the lower left corner of the window, away from the tab row.
  const POINT outside{5, m_dlg->GetClientRect().bottom - 5};
  // Steps on one window: each starts from the order the one before left.
  const struct {
    int from;
    int onto;  // -1: dropped outside every tab
    std::array<int, 6> order;
    const char16_t* stored;  // null: nothing written
  } kSteps[] = {
      {2, 0, {2, 0, 1, 3, 4, 5}, u"2;0;1;3;4;5"},
      {0, 3, {0, 1, 3, 2, 4, 5}, u"0;1;3;2;4;5"},
      {3, 3, {0, 1, 3, 2, 4, 5}, nullptr},   // onto itself
      {1, -1, {0, 1, 3, 2, 4, 5}, nullptr},  // outside the tabs
      {4, 1, {0, 4, 1, 3, 2, 5}, u"0;4;1;3;2;5"},
  };
  for (const auto& s : kSteps) {
    // Each step counts its own requests, so a drop that changes nothing shows up as an empty list.
    m_updates.clear();
    Drag(s.from, s.onto < 0 ? outside : CentreOf(s.onto));
    EXPECT_FALSE(m_dlg->IsTabDragging());
    EXPECT_EQ(m_dlg->PressedTab(), -1);
    EXPECT_EQ(m_dlg->GetTabOrder(), s.order) << s.from << " onto " << s.onto;
    EXPECT_EQ(ShownTabs(), NamesOf(s.order)) << s.from << " onto " << s.onto;
    if (!s.stored) {
      EXPECT_TRUE(m_updates.empty()) << s.from << " onto " << s.onto;
      continue;
    }
    // Exactly one request per drop. Its value under "277" must match what the local settings hold
    // under the same number.
    ASSERT_EQ(m_updates.size(), 1u) << s.from << " onto " << s.onto;
    EXPECT_EQ(std::u16string(m_updates[0][u"277"]), s.stored);
    EXPECT_EQ(CIMSysCfgMgr::Instance().GetStringValue(277), s.stored);
  }

  // The stored order comes back on the next login's settings.
  clienttest::CloseMainWindow(*m_dlg);
  m_dlg.reset();
  Open();
  // A new window begins with the initial order. The stored one takes effect only when the view
  // settings are applied.
  EXPECT_EQ(m_dlg->GetTabOrder(), (std::array<int, 6>{0, 1, 2, 3, 4, 5}));
  m_dlg->ApplyViewSettings();
  EXPECT_EQ(m_dlg->GetTabOrder(), (std::array<int, 6>{0, 4, 1, 3, 2, 5}));
  EXPECT_EQ(ShownTabs(), NamesOf({0, 4, 1, 3, 2, 5}));
}

// One press is followed through the whole drag: below the threshold, past it, over another tab,
// off the row and back.
TEST_F(MainDlgTabDragTest, ADragStartsPastThreePixelsAndShowsTheTabUnderTheCursor) {
  const POINT start = CentreOf(1);
  Mouse(WM_LBUTTONDOWN, start);
  EXPECT_EQ(m_dlg->PressedTab(), 1);
  // The limit holds for each axis separately. The second point is 3 away on both axes, more than 4
  // pixels along the diagonal, and still starts no drag, while 4 pixels straight down do.
  for (const POINT p : {POINT{start.x + 3, start.y}, POINT{start.x - 3, start.y + 3}, POINT{start.x, start.y - 3}}) {
    Mouse(WM_MOUSEMOVE, p);
    EXPECT_FALSE(m_dlg->IsTabDragging()) << p.x - start.x << "," << p.y - start.y;
  }
  Mouse(WM_MOUSEMOVE, POINT{start.x, start.y + 4});
  ASSERT_TRUE(m_dlg->IsTabDragging());
  EXPECT_EQ(GetCapture(), m_dlg->GetHWND());

  // The picture keeps the pressed point of the tab under the cursor.
  const RECT tab = Row()->GetItemAt(1)->GetPos();
  const POINT over = CentreOf(3);
  Mouse(WM_MOUSEMOVE, over);
  QLabel* picture = ShownDragImage();
  ASSERT_NE(picture, nullptr);
  // The picture is a window of its own and reports its place in screen coordinates, so the cursor
  // point is converted first.
  POINT screen = over;
  ClientToScreen(m_dlg->GetHWND(), &screen);
  // A press 30 pixels right of the tab's left edge must leave the picture's left edge 30 pixels
  // left of the cursor.
  EXPECT_EQ(picture->pos(), QPoint(screen.x - (start.x - tab.left), screen.y - (start.y - tab.top)));
  EXPECT_EQ(picture->size(), QSize(tab.right - tab.left, tab.bottom - tab.top));
  EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_HAND));

  // Looked at: the window with the picture over the fourth tab.
  QDir().mkpath(PARLIX_SHOTS);
  const QString path = QString(PARLIX_SHOTS) + "/main_tab_drag.png";
  ASSERT_TRUE(SaveWindowToPng(m_dlg->GetHWND(), path.toStdU16String().c_str()));
  // The shot of the main window does not contain the picture's separate window, so it is painted
  // in at its place relative to the main window.
  QImage shot(path);
  RECT window{};
  GetWindowRect(m_dlg->GetHWND(), &window);
  {
    // The inner block ends the painter before the image is saved.
    QPainter painter(&shot);
    painter.drawPixmap(picture->pos() - QPoint(window.left, window.top), picture->pixmap());
  }
  EXPECT_TRUE(shot.save(path));
  EXPECT_TRUE(m_dlg->IsTabDragging()) << "the picture took the activation";

  Mouse(WM_MOUSEMOVE, POINT{over.x, m_dlg->GetClientRect().bottom - 5});
  EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_NO)) << "off the tab row";
  Mouse(WM_LBUTTONUP, CentreOf(1));
  EXPECT_EQ(GetCapture(), nullptr);
  // Waited for, since the picture's window need not be gone when the release returns.
  EXPECT_TRUE(clienttest::Pump([] { return ShownDragImage() == nullptr; }));
  EXPECT_TRUE(m_updates.empty()) << "dropped back on itself";
}

// Covers the ways a press ends without a drop: the window loses the activation in the middle of a
// drag, or the button is released where it was pressed.
TEST_F(MainDlgTabDragTest, DeactivationCancelsTheDragAndAPlainClickOnlyForgetsThePress) {
  const POINT start = CentreOf(2);
  Mouse(WM_LBUTTONDOWN, start);
  Mouse(WM_MOUSEMOVE, CentreOf(0));
  ASSERT_TRUE(m_dlg->IsTabDragging());
  SendMessageW(m_dlg->GetHWND(), WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 0), 0);
  EXPECT_FALSE(m_dlg->IsTabDragging());
  EXPECT_EQ(m_dlg->PressedTab(), -1);
  EXPECT_EQ(GetCapture(), nullptr);
  EXPECT_TRUE(clienttest::Pump([] { return ShownDragImage() == nullptr; }));
  // The late release must not drop the tab. The move after it still carries the button flag, so
  // only the forgotten press keeps a new drag from starting.
  Mouse(WM_LBUTTONUP, CentreOf(0));
  Mouse(WM_MOUSEMOVE, CentreOf(4));
  EXPECT_FALSE(m_dlg->IsTabDragging()) << "the button is up";

  // Activation (any low word but 0) leaves a press alone.
  Mouse(WM_LBUTTONDOWN, start);
  SendMessageW(m_dlg->GetHWND(), WM_ACTIVATE, MAKEWPARAM(WA_ACTIVE, 0), 0);
  EXPECT_EQ(m_dlg->PressedTab(), 2);
  Mouse(WM_LBUTTONUP, start);
  EXPECT_EQ(m_dlg->PressedTab(), -1);
  // Neither the cancelled drag nor the click may change the order or send anything.
  EXPECT_EQ(m_dlg->GetTabOrder(), (std::array<int, 6>{0, 1, 2, 3, 4, 5}));
  EXPECT_TRUE(m_updates.empty());
}

// A moved window gives the focus to the search box and closes the result panel if the box is
// empty. With text in the box the panel and the close button stay.
TEST_F(MainDlgTabDragTest, MovingTheWindowHandsTheFocusToTheSearchBox) {
  const MainDlg::Controls& ui = m_dlg->GetControls();
  CPaintManagerUI& pm = m_dlg->GetPaintManager();
  CControlUI* search = pm.FindControl(u"edit_search");
  ASSERT_NE(search, nullptr);
  const struct {
    const char16_t* text;
    bool panelStays;
  } kCases[] = {{u"", false}, {u"bo", true}};
  for (const auto& c : kCases) {
    search->SetText(c.text);
    // Panel, close button and focus are set by hand, so whatever differs afterwards comes from the
    // move message alone.
    m_dlg->ShowSearchPanel();
    ui.btnSearchClose->SetVisible(true);
    pm.SetFocus(nullptr);
    SendMessageW(m_dlg->GetHWND(), WM_MOVE, 0, 0);
    EXPECT_EQ(ui.vltSearchResultDlg->IsVisible(), c.panelStays) << platform::WideToUtf8(c.text);
    EXPECT_EQ(ui.btnSearchClose->IsVisible(), c.panelStays) << platform::WideToUtf8(c.text);
    EXPECT_EQ(pm.GetFocus(), search) << platform::WideToUtf8(c.text);
  }

  // Losing the focus drops an empty search box's focus only.
  for (const auto& c : kCases) {
    search->SetText(c.text);
    search->SetFocus();
    SendMessageW(m_dlg->GetHWND(), WM_KILLFOCUS, 0, 0);
    // With "bo" in the box the focus stays there; with an empty box no control has it.
    EXPECT_EQ(pm.GetFocus(), c.text[0] ? search : nullptr) << platform::WideToUtf8(c.text);
  }

  // A press on the caption counts as a move; so does a real one.
  search->SetText(u"");
  pm.SetFocus(nullptr);
  SendMessageW(m_dlg->GetHWND(), WM_NCLBUTTONDOWN, HTCAPTION, 0);
  // Waited for, because the focus need not have moved when the press returns.
  EXPECT_TRUE(clienttest::Pump([&] { return pm.GetFocus() == search; }));
  pm.SetFocus(nullptr);
  RECT rc{};
  GetWindowRect(m_dlg->GetHWND(), &rc);
  // A real move by 20 and 10 pixels. The flags make the call ignore the zero size and the null
  // window order.
  SetWindowPos(m_dlg->GetHWND(), nullptr, rc.left + 20, rc.top + 10, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  EXPECT_TRUE(clienttest::Pump([&] { return pm.GetFocus() == search; }));

  // The login view keeps its field's focus: the search box is hidden there.
  m_dlg->LogoutToLoginView();
  m_dlg->ShowWindow(true, true);
  // The password field gets the focus so the move has something to take away. It must still have
  // it afterwards.
  m_dlg->GetControls().editPsw->SetFocus();
  SendMessageW(m_dlg->GetHWND(), WM_MOVE, 0, 0);
  EXPECT_EQ(pm.GetFocus(), static_cast<CControlUI*>(m_dlg->GetControls().editPsw));
}

}  // namespace
