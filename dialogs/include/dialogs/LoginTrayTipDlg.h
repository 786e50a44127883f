#pragma once
// CLoginTrayTipDlg: a greeting window with a close button, for after a
// login. Nothing in the suite opens it yet.
//
// User-interface thread only; the window deletes itself on its final message.

#include "dialogs/IMWindowBase.h"

class CLoginTrayTipDlg : public CIMWindowBase {
 public:
  CLoginTrayTipDlg() = default;

  DuiLib::CDuiString GetSkinFile() override;
  void InitIMWindow() override;
  void LoadControls() { InitIMWindow(); }
  void Notify(DuiLib::TNotifyUI& msg) override;
  void OnFinalMessage(HWND hWnd) override;

  DuiLib::CControlUI* GetHelloLabel() const { return m_pLbHello; }
  DuiLib::CControlUI* GetPreLoginLabel() const { return m_pLbPreLogin; }

 private:
  DuiLib::CControlUI* m_pLbHello = nullptr;  // of the layout
  DuiLib::CControlUI* m_pLbPreLogin = nullptr;
};
