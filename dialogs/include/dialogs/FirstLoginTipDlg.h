#pragma once
// CFirstLoginTipDlg: the tip beside the notification area after a first
// login that invites the user to choose a nickname. One per process, kept by
// the dialog manager until its final message.
//
// User-interface thread only; the window deletes itself on its final message.

#include "dialogs/IMWindowBase.h"

class CFirstLoginTipDlg : public CIMWindowBase {
 public:
  CFirstLoginTipDlg() = default;

  DuiLib::CDuiString GetSkinFile() override;
  void InitIMWindow() override;
  void LoadControls();
  void Notify(DuiLib::TNotifyUI& msg) override;
  void OnFinalMessage(HWND hWnd) override;

  DuiLib::CControlUI* GetLookupButton() const { return m_pBtnLookup; }

 private:
  // "btn_lookup": where the user goes to set the nickname.
  void OnLookup();

  DuiLib::CControlUI* m_pBtnLookup = nullptr;  // of the layout
};
