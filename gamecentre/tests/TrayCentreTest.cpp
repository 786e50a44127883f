// The game centre's own tray icon through the test notification area: its
// retries, its return after a new notification area, the right-click menu
// and the double-click; the hidden skinned menu window. Saves PNGs of both
// menus.

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QWidget>
#include <algorithm>

#include "CentrePeer.h"
#include "IMAgent.h"
#include "MainApp.h"
#include "MainFrame.h"
#include "Startup.h"
#include "SystemTray.h"
#include "TestSupport.h"
#include "platform/Message.h"
#include "platform/Window.h"
#include "runtime/CodeConversion.h"
#include "uikit/ListUI.h"
#include "uikit/MenuWnd.h"
#include "uikit/PaintManagerUI.h"
#include "uikit/WinInput.h"
#include "uikit/WinUser.h"
#include "uikit/WinUserCodes.h"
#include "uikit/WindowShot.h"

namespace {

using namespace ldxtest;
using namespace DuiLib;

std::string Utf8(const CDuiString& text) { return CodeConversion::w2utf8(std::u16string(text.GetData())); }

class TrayCentreTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(PrepareWindowRun()); }
  void TearDown() override {
    for (HWND menu : OpenMenus()) ::DestroyWindow(menu);
    CloseMainWindow(m_frame);
    EndWindowRun();
  }
  void Open() {
    m_frame = OpenMainWindow();
    ASSERT_NE(m_frame, nullptr);
    m_hwnd = m_frame->GetHWND();
  }
  // The tray menus (the kit's pop-up menus) open now.
  static std::vector<HWND> OpenMenus() {
    std::vector<HWND> found;
    EnumWindows(
        [](HWND w, LPARAM p) -> BOOL {
          if (dynamic_cast<CMenuWnd*>(CWindowWnd::FromHandle(w)) && IsWindowVisible(w))
            reinterpret_cast<std::vector<HWND>*>(p)->push_back(w);
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
  }
  // What a mouse action on the icon posts, as the notification area does.
  void MouseOnIcon(UINT mouseMessage) {
    ASSERT_FALSE(Tray().shown.empty());
    ASSERT_TRUE(PostTrayMouseMessage(Tray().shown.back(), mouseMessage));
  }
  // Right-clicks the icon and checks the menu's items; null when none shows.
  CMenuWnd* ShowTrayMenuChecked(bool quitEnabled, const char* shot) {
    // Activation arrives late here, and a menu that loses the focus to it
    // closes: click again until one is open and active.
    bool open = false;
    for (int attempt = 0; attempt < 5 && !open; ++attempt) {
      MouseOnIcon(WM_RBUTTONUP);
      open = WaitFor([] {
        const std::vector<HWND> menus = OpenMenus();
        return !menus.empty() && GetForegroundWindow() == menus.front() && QApplication::activeWindow() &&
               QApplication::activeWindow()->isVisible() && QApplication::activeWindow()->windowTitle().isEmpty();
      }, 3000);
    }
    if (!open) return nullptr;
    auto* menu = static_cast<CMenuWnd*>(CWindowWnd::FromHandle(OpenMenus().front()));
    EXPECT_EQ(menu->GetItemCount(), 4);
    struct Item {
      UINT id;
      const char* text;
      const char* icon;
    };
    const Item items[] = {{15, "显示Mivora游戏", "menu/menu_config.png"},
                          {16, "系统设置", ""},
                          {0, "", "file='menu/menu_split.png' fade='254'"},
                          {17, "退出", ""}};
    for (int i = 0; i < 4 && i < menu->GetItemCount(); ++i) {
      CMenuElementUI* item = menu->GetItemAt(i);
      EXPECT_EQ(item->GetItemId(), items[i].id);
      EXPECT_EQ(Utf8(item->GetText()), items[i].text);
      EXPECT_EQ(Utf8(item->GetIcon()), items[i].icon);
    }
    EXPECT_EQ(menu->GetItemAt(3)->IsEnabled(), quitEnabled);
    // At the cursor, kept on the screen.
    POINT cursor{};
    GetCursorPos(&cursor);
    const RECT rc = menu->GetWindowRect();
    EXPECT_TRUE(rc.left == cursor.x || rc.right <= cursor.x);
    EXPECT_TRUE(SaveWindowToPng(menu->GetHWND(), ShotPath(shot).c_str()));
    return menu;
  }
  CControlUI* MenuItem(const char16_t* name) {
    return m_frame->Tray().MenuWindow()->PaintManager().FindControl(name);
  }

  TestRoot root;
  MainFrame* m_frame = nullptr;
  HWND m_hwnd = nullptr;
};

TEST_F(TrayCentreTest, IconComesAndGoesWithTheOwnTrayAndReturnsWithANewNotificationArea) {
  Open();
  CSystemTray& tray = m_frame->Tray();
  ASSERT_TRUE(tray.IsSupported());
  // Made at start, then taken away: no IM client has been seen yet.
  EXPECT_FALSE(tray.IsAdded());
  EXPECT_EQ(Tray().shown.size(), 1u);
  EXPECT_EQ(tray.IconData().uCallbackMessage, 1125u);
  EXPECT_EQ(Utf8(tray.IconData().szTip), "Mivora");
  ASSERT_NE(tray.MenuWindow(), nullptr);
  EXPECT_FALSE(IsWindowVisible(tray.MenuWindow()->GetHWND()));

  m_frame->ShowTrayIcon(true);  // the watchdog found no IM client
  EXPECT_TRUE(tray.IsAdded());
  EXPECT_TRUE(m_frame->OwnTray());
  // The program's icon as the notification area gets it, drawn four times
  // its size on a dark panel beside its tip for people to look at.
  ASSERT_EQ(Tray().size.cx, 16);
  ASSERT_EQ(Tray().pixels.size(), 16u * 16u);
  EXPECT_EQ(Utf8(Tray().tip), "Mivora");
  {
    QImage icon(reinterpret_cast<const uchar*>(Tray().pixels.data()), 16, 16, 16 * 4, QImage::Format_ARGB32);
    QImage panel(200, 80, QImage::Format_ARGB32);
    panel.fill(QColor(0x20, 0x24, 0x2C));
    QPainter painter(&panel);
    painter.drawImage(QRect(8, 8, 64, 64), icon);
    painter.drawImage(QRect(88, 32, 16, 16), icon);
    painter.setPen(QColor(0xDD, 0xE3, 0xEC));
    painter.drawText(QRect(112, 0, 88, 80), Qt::AlignVCenter | Qt::AlignLeft, QString::fromStdString(Utf8(Tray().tip)));
    painter.end();
    const fs::path shot = ShotPath("TrayIcon.png");
    ASSERT_TRUE(panel.save(QString::fromStdU16String(shot.u16string())));
    EXPECT_TRUE(IsDrawnPicture(shot));
    // The icon itself is not one flat colour.
    EXPECT_NE(std::count(Tray().pixels.begin(), Tray().pixels.end(), Tray().pixels.front()), 256);
  }
  // The shell forgot the icon (a new notification area): the refresh fails,
  // so the icon is deleted and added anew.
  NOTIFYICONDATAW data = tray.IconData();
  ASSERT_TRUE(Shell_NotifyIconW(NIM_DELETE, &data));
  const size_t shownBefore = Tray().shown.size();
  SendMessageW(m_hwnd, RegisterWindowMessageW(u"TaskbarCreated"), 0, 0);
  EXPECT_TRUE(tray.IsAdded());
  EXPECT_EQ(Tray().shown.size(), shownBefore + 1);
  data = tray.IconData();
  EXPECT_TRUE(Shell_NotifyIconW(NIM_MODIFY, &data)) << "the shell knows the icon again";

  // A completed login hands the tray to the IM client.
  m_frame->GiveUpOwnTray();
  EXPECT_FALSE(tray.IsAdded());
  EXPECT_FALSE(m_frame->OwnTray());
  // Without the own tray, "TaskbarCreated" brings nothing back.
  SendMessageW(m_hwnd, RegisterWindowMessageW(u"TaskbarCreated"), 0, 0);
  EXPECT_FALSE(tray.IsAdded());
}

TEST_F(TrayCentreTest, WithoutANotificationAreaTheRetriesEndAndTheIconStaysAway) {
  Tray().available = false;
  Open();
  CSystemTray& tray = m_frame->Tray();
  EXPECT_TRUE(tray.IsSupported());
  EXPECT_FALSE(tray.IsAdded());
  EXPECT_EQ(FindWindowA("Progman", "Program Manager"), nullptr);
  m_frame->ShowTrayIcon(true);
  EXPECT_FALSE(tray.IsAdded());
  EXPECT_TRUE(Tray().shown.empty());
  EXPECT_EQ(tray.AddIcon(false), 0);
  // The area comes up: the next "TaskbarCreated" shows the icon.
  Tray().available = true;
  SendMessageW(m_hwnd, RegisterWindowMessageW(u"TaskbarCreated"), 0, 0);
  EXPECT_TRUE(tray.IsAdded());
}

TEST_F(TrayCentreTest, RightClickShowsTheMenuAtTheCursor) {
  Open();
  m_frame->ShowTrayIcon(true);
  CMenuWnd* menu = ShowTrayMenuChecked(true, "TrayMenu.png");
  ASSERT_NE(menu, nullptr);
  // Choosing "show" brings the window back.
  m_frame->ShowWindow(false, false);
  menu->SelectItem(menu->GetItemAt(0));
  ASSERT_TRUE(WaitFor([&] { return IsWindowVisible(m_hwnd) != FALSE; }));
  ASSERT_TRUE(WaitFor([] { return OpenMenus().empty(); }));
}

TEST_F(TrayCentreTest, UnderAModalWindowBothQuitItemsAreDisabled) {
  Open();
  m_frame->ShowTrayIcon(true);
  m_frame->BeginModal();
  EXPECT_FALSE(MenuItem(u"lce_quit")->IsEnabled());
  ASSERT_NE(ShowTrayMenuChecked(false, "TrayMenuModal.png"), nullptr);
  m_frame->EndModal();
  EXPECT_TRUE(MenuItem(u"lce_quit")->IsEnabled());
}

TEST_F(TrayCentreTest, DoubleClickRestoresTheMinimisedWindow) {
  Open();
  m_frame->ShowTrayIcon(true);
  SendMessageW(m_hwnd, WM_SYSCOMMAND, SC_MINIMIZE, 0);
  ASSERT_TRUE(WaitFor([&] { return IsIconic(m_hwnd) != FALSE; }));
  MouseOnIcon(WM_LBUTTONDBLCLK);
  ASSERT_TRUE(WaitFor([&] { return !IsIconic(m_hwnd) && IsWindowVisible(m_hwnd); }));
  // Other mouse actions and other icons change nothing.
  EXPECT_EQ(m_frame->Tray().OnTrayNotification(0, WM_LBUTTONUP), 1);
  EXPECT_EQ(m_frame->Tray().OnTrayNotification(3, WM_RBUTTONUP), 0);
  EXPECT_TRUE(OpenMenus().empty());
}

// A window that records the messages posted to it.
std::vector<UINT>* g_received = nullptr;
LRESULT CALLBACK RecordingProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m >= 0x84E && m <= 0x855 && g_received) g_received->push_back(m);
  return DefWindowProcW(h, m, w, l);
}

TEST_F(TrayCentreTest, SkinnedMenuItemsPostTheirCommandsAndEscapeOrFocusLossHideIt) {
  EnsureApp();
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = &RecordingProc;
  wc.lpszClassName = u"ldx_menu_owner";
  RegisterClassExW(&wc);
  const HWND owner = CreateWindowExW(0, u"ldx_menu_owner", u"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  ASSERT_NE(owner, nullptr);
  std::vector<UINT> received;
  g_received = &received;

  auto* menu = new CMenuWin;  // deletes itself with its window
  menu->CreateHidden(owner);
  menu->CreateHidden(nullptr);  // a second call changes nothing
  EXPECT_EQ(menu->Owner(), owner);
  const HWND h = menu->GetHWND();
  ASSERT_TRUE(IsWindow(h));
  EXPECT_FALSE(IsWindowVisible(h));
  CPaintManagerUI& pm = menu->PaintManager();
  ASSERT_NE(pm.FindControl(u"lst_menu"), nullptr);
  const SIZE corner = pm.GetRoundCorner();
  EXPECT_EQ(corner.cx, 3);
  EXPECT_EQ(corner.cy, 3);

  struct Row {
    const char16_t* item;
    UINT message;
    bool hides;
  };
  for (const Row& row : {Row{u"lce_open", 0x850, false}, Row{u"lce_quit", 0x84F, false},
                         Row{u"lce_config", 0x851, false}, Row{u"lce_check_update", 0x852, true}}) {
    received.clear();
    menu->ShowWindow(true, false);
    pm.SendNotify(pm.FindControl(row.item), u"itemclick");
    ASSERT_TRUE(WaitFor([&] { return !received.empty(); })) << CodeConversion::w2utf8(row.item);
    EXPECT_EQ(received.front(), row.message);
    EXPECT_EQ(IsWindowVisible(h) == FALSE, row.hides) << CodeConversion::w2utf8(row.item);
  }
  // No item stays selected.
  auto* list = static_cast<CListUI*>(pm.FindControl(u"lst_menu"));
  list->SelectItem(1);
  EXPECT_EQ(list->GetCurSel(), -1);

  menu->ShowWindow(true, false);
  ::MoveWindow(h, 100, 100, 132, 122, TRUE);
  EXPECT_TRUE(SaveWindowToPng(h, ShotPath("SkinnedMenu.png").c_str()));
  // Keys other than Escape do nothing; Escape hides.
  SendMessageW(h, WM_KEYDOWN, 'A', 0);
  EXPECT_TRUE(IsWindowVisible(h));
  SendMessageW(h, WM_KEYDOWN, VK_ESCAPE, 0);
  EXPECT_FALSE(IsWindowVisible(h));
  // Focus going elsewhere hides it; to itself it stays.
  menu->ShowWindow(true, false);
  SendMessageW(h, WM_KILLFOCUS, reinterpret_cast<WPARAM>(h), 0);
  EXPECT_TRUE(IsWindowVisible(h));
  SendMessageW(h, WM_KILLFOCUS, 0, 0);
  EXPECT_FALSE(IsWindowVisible(h));

  ::DestroyWindow(h);
  g_received = nullptr;
  ::DestroyWindow(owner);
}

}  // namespace
