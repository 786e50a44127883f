/*
 * Keeps the game centre's icon in the notification area and turns mouse actions on it into a menu
 * or a restored main window. Create fills the shared icon data, makes the hidden skinned menu once
 * and tries to show the icon; later calls change the same data and track in m_added whether the
 * shell holds the icon. Right-clicks build a separate, short-lived menu, whose choice goes to the
 * owner. The skinned menu posts its own command messages and deletes itself with its window,
 * clearing the tray's pointer through the slot.
 */
#include "SystemTray.h"

#include <cstring>

#include "TipWindows.h"
#include "platform/Startup.h"
#include "platform/Time.h"
#include "uikit/ContainerUI.h"
#include "uikit/DialogBuilder.h"
#include "uikit/ListUI.h"
#include "uikit/MenuWnd.h"
#include "uikit/WinGdi.h"
#include "uikit/WinInput.h"
#include "uikit/WinUser.h"
#include "uikit/WinUserCodes.h"

using namespace DuiLib;

namespace {

constexpr int kRetryRounds = 20;
constexpr DWORD kRetryPauseMs = 50;
constexpr UINT kIconFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
constexpr char16_t kTip[] = u"Mivora";
constexpr int kMenuIconColumn = 28;  // as the main window's menus

// The skinned menu's items and what each posts to the owner.
struct MenuItemMessage {
  const char16_t* name;
  UINT message;
};
constexpr MenuItemMessage kMenuItems[] = {
    {u"lce_open", 0x850}, {u"lce_quit", 0x84F}, {u"lce_config", 0x851}, {u"lce_check_update", 0x852}};

// The desktop's shell window exists while icons can be shown.
bool DesktopIsUp() { return FindWindowA("Progman", "Program Manager") != nullptr; }

}  // namespace

// ---- skinned menu window ----------------------------------------------------------

void CMenuWin::CreateHidden(HWND owner) {
  // m_owner doubles as the mark that the window was made. It is set after Create, so it is still
  // null while the creation messages are handled.
  if (m_owner) return;
  Create(owner, u"", WS_POPUP, WS_EX_TOOLWINDOW);
  m_owner = owner;
  ShowWindow(false, true);
}

CDuiString CMenuWin::GetSkinFolder() { return LudorixSkinFolder(); }

LRESULT CMenuWin::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  switch (uMsg) {
    case WM_CREATE: {
      m_pm.Init(m_hWnd);
      m_pm.SetSkinFolder(GetSkinFolder());
      CDialogBuilder builder;
      CControlUI* root = builder.Create(GetSkinFile(), nullptr, nullptr, &m_pm);
      // If the skin cannot be built, an empty layout stands in, so the paint manager still has a
      // root.
      m_pm.AttachDialog(root ? root : new CVerticalLayoutUI);
      m_pm.AddNotifier(this);
      m_pm.SetRoundCorner(3, 3);
      return 0;
    }
    case WM_SIZE: {
      // Windows clips the window to this region, so it must be rebuilt at each new size. The 1 is
      // added because a region leaves out its right and bottom edges. After SetWindowRgn the
      // system owns the region, so it is not deleted here.
      const SIZE corner = m_pm.GetRoundCorner();
      if (!::IsIconic(m_hWnd) && (corner.cx != 0 || corner.cy != 0)) {
        RECT rc{};
        ::GetWindowRect(m_hWnd, &rc);
        SetWindowRgn(m_hWnd,
                     CreateRoundRectRgn(0, 0, rc.right - rc.left + 1, rc.bottom - rc.top + 1, corner.cx, corner.cy),
                     TRUE);
      }
      break;
    }
    case WM_KILLFOCUS:
      // wParam names the window that gains the focus; losing it to itself does not hide the menu.
      if (reinterpret_cast<HWND>(wParam) != m_hWnd) ShowWindow(false, false);
      return 0;
    case WM_MOUSEWHEEL:
      return 0;
    case WM_KEYDOWN:
      if (wParam == VK_ESCAPE) ShowWindow(false, false);
      return 0;
    default:
      break;
  }
  LRESULT result = 0;
  // The paint manager goes first, and the base class gets what it leaves unanswered. WM_SIZE also
  // reaches this point after the region is set.
  if (m_pm.MessageHandler(uMsg, wParam, lParam, result)) return result;
  return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
}

void CMenuWin::Notify(TNotifyUI& msg) {
  if (msg.sType == u"itemselect") {
    // Clears the selection at once, so that no entry stays marked the next time the menu is shown.
    if (auto* list = static_cast<CListUI*>(m_pm.FindControl(u"lst_menu"))) list->SelectItem(-1, false);
  } else if (msg.sType == u"itemclick" && msg.pSender) {
    const CDuiString name = msg.pSender->GetName();
    for (const MenuItemMessage& item : kMenuItems) {
      if (name != item.name) continue;
      // Posted rather than sent, so the owner acts after this handler has returned.
      if (m_owner) ::PostMessageW(m_owner, item.message, 0, 0);
      if (item.message == 0x852) ShowWindow(false, false);
    }
  }
}

void CMenuWin::OnFinalMessage(HWND hWnd) {
  CWindowWnd::OnFinalMessage(hWnd);
  // The holder's pointer is cleared before the object goes.
  if (m_slot) *m_slot = nullptr;
  delete this;
}

// ---- tray icon --------------------------------------------------------------------

CSystemTray::~CSystemTray() {
  RemoveIcon();
  if (m_menu) {
    // The slot is cleared first, because the final message would otherwise write through it into a
    // tray that is being destroyed. The local copy keeps the menu reachable meanwhile.
    CMenuWin* menu = m_menu;
    menu->SetSlot(nullptr);
    m_menu = nullptr;
    if (::IsWindow(menu->GetHWND()))
      ::DestroyWindow(menu->GetHWND());  // its final message deletes it
    else
      menu->OnFinalMessage(nullptr);  // never made: only the object is left
  }
}

int CSystemTray::Create(HWND owner, HICON icon) {
  // The low byte of GetVersion is the major version. A refusal leaves m_supported unchanged, and
  // while that is false the other icon calls do nothing.
  if ((GetVersion() & 0xFF) < 4 || !::IsWindow(owner)) return 0;
  m_supported = true;
  m_data = NOTIFYICONDATAW{};
  m_data.hWnd = owner;
  m_data.uID = 0;
  m_data.uFlags = kIconFlags;
  m_data.uCallbackMessage = kCallbackMessage;
  m_data.hIcon = icon;
  // sizeof includes the terminator: 7 characters, 14 bytes.
  std::memcpy(m_data.szTip, kTip, sizeof kTip);
  m_data.uTimeout = 3;
  // A second Create renews the icon data but keeps the existing menu window.
  if (!m_menu) {
    m_menu = new CMenuWin;
    m_menu->SetSlot(&m_menu);
    m_menu->CreateHidden(owner);
  }
  ShowIconWithRetry();
  return 1;
}

void CSystemTray::ShowIconWithRetry() {
  for (int round = 0; round < kRetryRounds && m_supported; ++round) {
    // There is no pause before the first round, so 20 rounds sleep 19 times, 950 ms at most. The
    // calling thread is blocked during that time.
    if (round > 0) Sleep(kRetryPauseMs);
    if (!DesktopIsUp()) continue;
    if (!m_added) {
      m_data.uFlags = kIconFlags;
      m_added = Shell_NotifyIconW(NIM_ADD, &m_data) != FALSE;
    } else {
      m_data.uFlags = NIF_ICON;
      // A failed change means the shell no longer knows the icon, for example after it restarted.
      // The icon is then deleted and added afresh; if that fails too, m_added is false and the
      // next round adds it.
      if (!Shell_NotifyIconW(NIM_MODIFY, &m_data)) {
        Shell_NotifyIconW(NIM_DELETE, &m_data);
        m_added = false;
        AddIcon(false);
      }
    }
    if (m_added) break;
  }
}

int CSystemTray::AddIcon(bool refresh) {
  if (!m_supported) return 1;
  if (!DesktopIsUp()) return 0;
  if (m_added) {
    if (!refresh) return 1;
    if (SetIcon(m_data.hIcon)) return 1;
    RemoveIcon();
    // RemoveIcon leaves m_added set when the shell refuses, so it is cleared by hand. Otherwise
    // the call below would return 1 without adding anything; with it cleared, the recursion goes
    // one level deep.
    m_added = false;
    return AddIcon(false);
  }
  m_data.uFlags = kIconFlags;
  m_added = Shell_NotifyIconW(NIM_ADD, &m_data) != FALSE;
  return m_added ? 1 : 0;
}

int CSystemTray::SetIcon(HICON icon) {
  if (!m_supported) return 0;
  m_data.uFlags = NIF_ICON;
  // The handle is stored even if the shell call fails, so a later AddIcon uses the new icon.
  // AddIcon restores the full flags, which are narrowed here.
  m_data.hIcon = icon;
  return Shell_NotifyIconW(NIM_MODIFY, &m_data);
}

int CSystemTray::RemoveIcon() {
  if (!m_supported || !m_added) return 1;
  const BOOL removed = Shell_NotifyIconW(NIM_DELETE, &m_data);
  if (removed) m_added = false;
  return removed;
}

void CSystemTray::EnableQuitItem(bool enable) {
  // Remembered for the tray menu, which is built anew on each right-click; the skinned menu exists
  // all along, so its item is changed directly.
  m_quitAllowed = enable;
  if (!m_menu) return;
  if (CControlUI* quit = m_menu->PaintManager().FindControl(u"lce_quit")) quit->SetEnabled(enable);
}

int CSystemTray::OnTrayNotification(WPARAM id, LPARAM mouseMessage) {
  if (id != m_data.uID) return 0;
  if (mouseMessage == WM_RBUTTONUP) {
    ShowTrayMenu();
  } else if (mouseMessage == WM_LBUTTONDBLCLK) {
    ::ShowWindow(m_data.hWnd, SW_SHOW);
    ::SendMessageW(m_data.hWnd, WM_SYSCOMMAND, SC_RESTORE, 0);
    SetForegroundWindow(m_data.hWnd);
  }
  return 1;
}

void CSystemTray::ShowTrayMenu() {
  POINT cursor{};
  GetCursorPos(&cursor);
  // The menu takes the focus itself. Bringing the main window forward first,
  // as on Windows, gave it an activation that could arrive after the menu's
  // and close the menu at once.
  auto* menu = new CMenuWnd(m_data.hWnd);  // deletes itself when it closes
  // Choices come back to the owner as kMenuReply with the item's id; the entry with id 0 is just
  // the dividing line.
  menu->Init(nullptr, LudorixSkinFolder(), u"MenuCommon.xml", kMenuReply);
  menu->SetItemImageWidth(kMenuIconColumn);
  menu->AddMenuItem(kItemShow, u"显示Mivora游戏", u"menu/menu_config.png");
  menu->AddMenuItem(kItemSettings, u"系统设置");
  menu->AddMenuItem(0, u"", u"file='menu/menu_split.png' fade='254'");
  // Quitting under a modal window would pull its owner away from under it.
  if (CMenuElementUI* quit = menu->AddMenuItem(kItemQuit, u"退出")) quit->SetEnabled(m_quitAllowed);
  menu->ShowMenu(cursor);
}
