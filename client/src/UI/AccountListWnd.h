#pragma once
// The drop-down under the login view's account field: the accounts used
// before (global store, "Login"/"AccountList", ";"-separated), one row each,
// picked by mouse or keys, each deletable together with its saved password
// digest ("AccountPsw"/<account>).
//
// Opened by the main window (OpenAccountList); it owns itself and is deleted
// in OnFinalMessage. It closes when it loses the focus, when an account is
// chosen and when the last account is deleted. Nothing else keeps a pointer
// to it. User-interface thread only.

#include <string>

#include "dialogs/IMWindowBase.h"

namespace DuiLib {
class CButtonUI;
class CListUI;
}  // namespace DuiLib
class MainDlg;

class CAccountListWnd : public CIMWindowBase {
 public:
  // Height of one row; the window is 26 per row plus 6, at most 84 (three rows).
  static constexpr int kRowHeight = 26;
  // Tag of a row's delete button.
  static constexpr UINT_PTR kDeleteTag = 17;

  // main receives the chosen account and outlives the drop-down (it owns it).
  explicit CAccountListWnd(MainDlg* main);

  LPCTSTR GetWindowClassName() const override;
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  void OnFinalMessage(HWND hWnd) override;
  ~CAccountListWnd() override;
  DuiLib::CDuiString GetSkinFile() override;
  void InitIMWindow() override;
  void Notify(DuiLib::TNotifyUI& msg) override;

  // Window height for a number of rows (before the 2 the frame takes off).
  static int ListHeight(int rows);
  // Sizes the window to its rows: same width, ListHeight - 2 high.
  void Resize();

  DuiLib::CListUI* List() const { return m_list; }

 private:
  void AddRow(const std::u16string& account);
  void Choose(int index);
  void DeleteRow(DuiLib::CControlUI* button);
  void Step(bool forward);
  DuiLib::CButtonUI* DeleteButton(int index) const;
  void ShowDeleteButton(int index, bool show);

  MainDlg* m_main;                       // borrowed: the owner window
  DuiLib::CListUI* m_list = nullptr;     // "lst_account"; owned by the layout
};

// Opens the drop-down below the account box of the main window's login view
// when at least one account is stored; null otherwise.
CAccountListWnd* OpenAccountList(MainDlg& main);
