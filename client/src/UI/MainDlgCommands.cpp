// The main window's commands: what its controls' notifications do.

#include "UI/MainDlg.h"

#include "uikit/EditUI.h"
#include "uikit/RichEditUI.h"

using namespace DuiLib;

void MainDlg::SetLoginAccount(const std::u16string& account) {
  if (m_ui.editAccount) {
    m_ui.editAccount->SetText(account.c_str());
    m_ui.editAccount->SetSel(-1, -1);
  }
  if (m_ui.editPsw) m_ui.editPsw->SetFocus();
}
