/*
 * Drives a popup menu with simulated clicks and keys in real windows and checks what comes back to
 * the window that owns it. The fixture creates an owner and shows a four-item menu before each
 * test. A choice travels to the owner as a kReply message, which HandleCustomMessage stores in
 * replies; when the message asks for a submenu, the same method builds and shows one. A closed
 * menu is recognised by its handle no longer resolving through FromHandle, so the tests keep
 * handles and poll them.
 */
#include <QImage>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "WinMsg.h"
#include "WindowHost.h"
#include "uikit/MenuWnd.h"

using namespace DuiLib;
using kittest::W;

namespace {

constexpr UINT kReply = WM_USER + 109;  // 1133

struct Reply {
  WPARAM id;
  LPARAM data;
};

class OwnerWindow : public WindowImplBase {
 public:
  LPCTSTR GetWindowClassName() const override { return u"zevorovere"; }
  CDuiString GetSkinFolder() override { return CDuiString(kittest::SkinFolder()); }
  CDuiString GetSkinFile() override { return u"xml/LayoutSample.xml"; }
  LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override {
    if (uMsg != kReply) {
      bHandled = FALSE;
      return 0;
    }
    replies.push_back(Reply{wParam, lParam});
    // Bit 0x10000 marks a request for a submenu: item 5 arrives as 0x10005. In that case lParam
    // holds the item itself, while for a plain choice it holds the data given to AddMenuItem.
    if (wParam & 0x10000) {
      // A submenu opens: fill it on the opening menu's window.
      auto* item = reinterpret_cast<CMenuElementUI*>(lParam);
      sub = new CMenuWnd(item->GetMenuWnd()->GetHWND());
      sub->Init(item, GetSkinFolder(), u"xml\\MenuCommon.xml", kReply);
      sub->AddMenuItem(301, W("在线"), nullptr, 77);
      sub->ShowMenu(item);
    }
    return 0;
  }
  std::vector<Reply> replies;
  // Not reset when the submenu closes, so take what you need from it while the submenu is still
  // open.
  CMenuWnd* sub = nullptr;
};

class MenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    owner.Create(nullptr, u"owner", UI_WS_POPUP | UI_WS_VISIBLE, 0);
    menu = new CMenuWnd(owner.GetHWND());
    menu->Init(nullptr, CDuiString(kittest::SkinFolder()), u"xml\\MenuCommon.xml", kReply);
    menu->SetItemImageWidth(20);
    // The order of these four calls fixes the indexes the tests click: 0 is disabled, 1 is a plain
    // item, 2 is the separator and 3 opens a submenu.
    menu->AddMenuItem(119, W("剪切"))->SetEnabled(false);
    menu->AddMenuItem(118, W("复制"), nullptr, 0x1234);
    menu->AddMenuItem(0, u"", u"file='img/blue.png' fade='254'");
    menu->AddMenuItem(5, W("状态"), nullptr, 0, true, u"file='img/red.png' rdest='-16,-20,0,-4'");
    // Kept apart from the menu pointer so that a test can still ask whether the window exists
    // after the menu has closed.
    menuHandle = menu->GetHWND();
    menu->ShowMenu(POINT{40, 40});
    ASSERT_TRUE(QTest::qWaitForWindowExposed(kit::WidgetOf(menuHandle)));
  }
  void TearDown() override {
    // Tests that choose an item or press Escape have closed the menu already, so CloseAll runs
    // only while the handle still resolves.
    if (CWindowWnd::FromHandle(menuHandle)) menu->CloseAll();
    kittest::WaitFor([&] { return !CWindowWnd::FromHandle(menuHandle); });
    owner.SendMessage(WM_CLOSE);
  }
  void ClickItem(CMenuWnd* m, int index) {
    RECT r = m->GetItemAt(index)->GetPos();
    QTest::mouseClick(kit::WidgetOf(m->GetHWND()), Qt::LeftButton, Qt::NoModifier,
                      QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
  }

  OwnerWindow owner;
  CMenuWnd* menu = nullptr;
  HWND menuHandle = nullptr;
};

TEST_F(MenuTest, SizesItselfToItsItems) {
  EXPECT_EQ(menu->GetItemCount(), 4);
  RECT r = menu->GetWindowRect();
  // 26 + 26 + 7 + 26 tall items inside a 2 px inset.
  EXPECT_EQ(r.bottom - r.top, 89);
  EXPECT_GE(r.right - r.left, 80);
  EXPECT_EQ(r.left, 40);
}

TEST_F(MenuTest, ChoosingAnItemRepliesWithItsIdAndDataAndCloses) {
  ClickItem(menu, 1);
  ASSERT_TRUE(kittest::WaitFor([&] { return !owner.replies.empty(); }));
  EXPECT_EQ(owner.replies[0].id, 118u);
  EXPECT_EQ(owner.replies[0].data, 0x1234);
  EXPECT_TRUE(kittest::WaitFor([&] { return !CWindowWnd::FromHandle(menuHandle); }));
}

TEST_F(MenuTest, DisabledItemsAndSeparatorsDoNothing) {
  ClickItem(menu, 0);
  ClickItem(menu, 2);
  // Passing means waiting the full 100 ms, which gives a late reply the chance to show up.
  EXPECT_FALSE(kittest::WaitFor([&] { return !owner.replies.empty(); }, 100));
  EXPECT_NE(CWindowWnd::FromHandle(menuHandle), nullptr);
}

TEST_F(MenuTest, SubmenuItemsLetTheOwnerBuildTheSubmenu) {
  ClickItem(menu, 3);
  // There is no wait here: the request must have reached the owner by the time the click returns.
  ASSERT_EQ(owner.replies.size(), 1u);
  EXPECT_EQ(owner.replies[0].id, 0x10000u + 5);
  ASSERT_NE(owner.sub, nullptr);
  // Read before the click below, because choosing the item closes the submenu along with its
  // parent.
  HWND subHandle = owner.sub->GetHWND();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(kit::WidgetOf(subHandle)));
  EXPECT_EQ(owner.sub->GetWindowRect().left, menu->GetWindowRect().right);
  ClickItem(owner.sub, 0);
  ASSERT_TRUE(kittest::WaitFor([&] { return owner.replies.size() == 2; }));
  EXPECT_EQ(owner.replies[1].id, 301u);
  EXPECT_EQ(owner.replies[1].data, 77);
  EXPECT_TRUE(kittest::WaitFor(
      [&] { return !CWindowWnd::FromHandle(subHandle) && !CWindowWnd::FromHandle(menuHandle); }));
}

TEST_F(MenuTest, EscapeClosesWithoutAReply) {
  QTest::keyClick(kit::WidgetOf(menuHandle), Qt::Key_Escape);
  EXPECT_TRUE(kittest::WaitFor([&] { return !CWindowWnd::FromHandle(menuHandle); }));
  EXPECT_TRUE(owner.replies.empty());
}

// An icon keeps its own size in the middle of the icon column, away from the
// border; one larger than the column shrinks into it.
TEST_F(MenuTest, IconsStandInTheMiddleOfTheIconColumn) {
  struct Case {
    const char* what;
    int column;
    const char16_t* icon;
    QRgb colour;
    QRect expected;  // relative to the item
  };
  // With items 26 px tall, a 4x4 icon in a 20 px column lands at x = (20 - 4) / 2 = 8 and y = (26
  // - 4) / 2 = 11. In the 2 px column the icon shrinks to 2x2, giving x = 0 and y = (26 - 2) / 2 =
  // 12.
  const Case cases[] = {
      {"small icon", 20, u"img/green.png", 0xFF00A000, QRect(8, 11, 4, 4)},
      {"icon string", 20, u"file='img/red.png'", 0xFFFF0000, QRect(8, 11, 4, 4)},
      {"wider than the column", 2, u"img/blue.png", 0xFF0000FF, QRect(0, 12, 2, 2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto* m = new CMenuWnd(owner.GetHWND());
    m->Init(nullptr, CDuiString(kittest::SkinFolder()), u"xml\\MenuCommon.xml", kReply);
    m->SetItemImageWidth(c.column);
    m->AddMenuItem(7, W("设置"), c.icon);
    const HWND h = m->GetHWND();
    m->ShowMenu(POINT{200, 40});
    ASSERT_TRUE(QTest::qWaitForWindowExposed(kit::WidgetOf(h)));
    const QImage shot = kit::WidgetOf(h)->grab().toImage();
    const RECT item = m->GetItemAt(0)->GetPos();
    // Grows into the bounding box of the pixels that match the colour exactly, so a stray match
    // elsewhere in the item would also make the comparison fail.
    QRect inked;
    for (int y = item.top; y < item.bottom; ++y)
      for (int x = item.left; x < item.right; ++x)
        if (shot.pixel(x, y) == c.colour) inked |= QRect(x - item.left, y - item.top, 1, 1);
    EXPECT_EQ(inked, c.expected);
    m->CloseAll();
    kittest::WaitFor([&] { return !CWindowWnd::FromHandle(h); });
  }
}

}  // namespace
