#pragma once
// The game centre's own notification-area icon, shown while no signed-in IM
// client runs (the main window decides when), its right-click menu and the
// hidden skinned menu window made together with it. The icon's mouse actions
// come back to the main window as its tray callback message.
//
// User-interface thread only. The main window owns the tray; the tray owns
// the menu window until that window is destroyed (it deletes itself then).

#include "uikit/PaintManagerUI.h"
#include "uikit/ShellTray.h"
#include "uikit/WindowWnd.h"

// A skinned menu ("menu.xml", list "lst_menu") whose items post the main
// window's command messages. Created hidden with the tray; Escape and focus
// loss hide it.
class CMenuWin : public DuiLib::CWindowWnd, public DuiLib::INotifyUI {
 public:
  CMenuWin() = default;
  CMenuWin(const CMenuWin&) = delete;
  CMenuWin& operator=(const CMenuWin&) = delete;

  // Creates the window hidden, owned by owner; later calls do nothing.
  void CreateHidden(HWND owner);

  LPCTSTR GetWindowClassName() const override { return u"MenuWnd"; }
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  void OnFinalMessage(HWND hWnd) override;
  virtual DuiLib::CDuiString GetSkinFile() { return u"menu.xml"; }
  virtual DuiLib::CDuiString GetSkinFolder();
  void Notify(DuiLib::TNotifyUI& msg) override;

  HWND Owner() const { return m_owner; }
  DuiLib::CPaintManagerUI& PaintManager() { return m_pm; }
  // Cleared when the window is gone, so the holder never sees a dead object.
  void SetSlot(CMenuWin** slot) { m_slot = slot; }

 private:
  ~CMenuWin() override = default;  // only through OnFinalMessage

  DuiLib::CPaintManagerUI m_pm;
  HWND m_owner = nullptr;
  CMenuWin** m_slot = nullptr;
};

class CSystemTray {
 public:
  static constexpr UINT kCallbackMessage = WM_USER + 101;
  // The tray menu's items, posted to the owner with its reply message.
  static constexpr UINT kItemShow = 15;
  static constexpr UINT kItemSettings = 16;
  static constexpr UINT kItemQuit = 17;
  static constexpr UINT kMenuReply = 0x854;

  CSystemTray() = default;
  CSystemTray(const CSystemTray&) = delete;
  CSystemTray& operator=(const CSystemTray&) = delete;
  virtual ~CSystemTray();

  // 1 with the icon shown (or retried) and the menu window made; 0 when the
  // owner is not a window or the system is too old.
  int Create(HWND owner, HICON icon);
  // Adds the icon, or refreshes an added one, for up to about a second
  // while the desktop is not up yet.
  void ShowIconWithRetry();
  int AddIcon(bool refresh);
  int SetIcon(HICON icon);
  int RemoveIcon();
  // Also the tray menu's quit item from then on: the owner disables it while
  // a modal window of its own is open.
  void EnableQuitItem(bool enable);
  // The icon's mouse message; 0 for another icon's id.
  virtual int OnTrayNotification(WPARAM id, LPARAM mouseMessage);

  bool IsSupported() const { return m_supported; }
  bool IsAdded() const { return m_added; }
  CMenuWin* MenuWindow() const { return m_menu; }
  const DuiLib::NOTIFYICONDATAW& IconData() const { return m_data; }

 private:
  void ShowTrayMenu();

  CMenuWin* m_menu = nullptr;  // deletes itself with its window
  bool m_supported = false;
  bool m_added = false;
  bool m_quitAllowed = true;
  DuiLib::NOTIFYICONDATAW m_data{};
};
