#pragma once
// The game centre's settings window ("global_config.xml"): the user's
// preferences (saved at once), the install folders of the installed games,
// and the IM client's own settings and hot keys, read from the copy the IM
// client publishes and sent back to it one change at a time. At most one
// exists; it has no owner, so it stays open while the main window hides, and
// deletes itself in OnFinalMessage.
//
// User-interface thread only.

#include <array>

#include "uikit/WindowImplBase.h"

namespace DuiLib {
class CCheckBoxUI;
class CComboUI;
class CControlUI;
class CListUI;
class COptionUI;
class CRichEditUI;
class CTabLayoutUI;
}  // namespace DuiLib

class ConfigWnd : public DuiLib::WindowImplBase {
 public:
  static constexpr int kHotKeyCount = 5;
  // Item code of a row's install-folder change button.
  static constexpr int kChangeFolderButton = 0x20002;

  ConfigWnd();
  ~ConfigWnd() override;
  ConfigWnd(const ConfigWnd&) = delete;
  ConfigWnd& operator=(const ConfigWnd&) = delete;

  LPCTSTR GetWindowClassName() const override;
  DuiLib::CDuiString GetSkinFolder() override;
  DuiLib::CDuiString GetSkinFile() override { return u"global_config.xml"; }
  void InitWindow() override;
  void OnFinalMessage(HWND hWnd) override;
  void Notify(DuiLib::TNotifyUI& msg) override;
  // Takes the keys typed into an enabled rich edit (the hot-key fields).
  LRESULT MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) override;

  // The open settings window, or null.
  static ConfigWnd* Current();
  bool IsInitialising() const { return m_initialising; }
  DuiLib::CPaintManagerUI& PaintManager() { return m_PaintManager; }
  // Selects the page's option (0 base, 1 install, 2 IM messages, 3 hot keys).
  void SelectPage(int page);

 private:
  void BindControls();
  void ShowVersion();
  void ShowPreferences();
  void AddInstalledGames();
  void ShowIMSettings();
  void ShowHotKey(int row, unsigned int code);
  void EnableUpdateCombos(bool enabled);

  void OnClicked(DuiLib::CControlUI* sender);
  void OnSelectChanged(DuiLib::CControlUI* sender);
  void OnItemSelect(DuiLib::CControlUI* sender);
  void ChangeGameFolder(DuiLib::CControlUI* button);
  void RestoreHotKeys();
  void SendHotKey(int row, unsigned int code);

  // Controls found by name in InitWindow; owned by the paint manager.
  DuiLib::CTabLayoutUI* m_pages = nullptr;
  DuiLib::CComboUI* m_startTime = nullptr;
  DuiLib::CComboUI* m_endTime = nullptr;
  DuiLib::CComboUI* m_limitTime = nullptr;
  DuiLib::CControlUI* m_installEdit = nullptr;
  DuiLib::CListUI* m_installList = nullptr;
  DuiLib::CControlUI* m_installListLabel = nullptr;
  std::array<DuiLib::CRichEditUI*, kHotKeyCount> m_hotKeyEdits{};
  std::array<DuiLib::CCheckBoxUI*, kHotKeyCount> m_hotKeyChecks{};
  // Setting up the controls' first states must change nothing.
  bool m_initialising = true;
};

// Opens the settings window on a page (other values than 0-3 select none),
// or brings the open one to the front, where it keeps its page.
ConfigWnd* OpenConfigWnd(int page);
