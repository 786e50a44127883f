/*
 * Shows a skinned window that can be closed by its button or through CloseConfig, with creation
 * left to CIMWindowBase.
 */
#include "dialogs/BlackListDlg.h"

using namespace DuiLib;

CDuiString CBlackListDlg::GetSkinFile() { return u"xml\\BlackListDlg.xml"; }

LRESULT CBlackListDlg::OnCreate(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
  return CIMWindowBase::OnCreate(uMsg, wParam, lParam, bHandled);
}

// The title bar's close button is the window's only way out.
void CBlackListDlg::Notify(TNotifyUI& msg) {
  if (msg.sType == u"click" && msg.pSender && msg.pSender->GetName() == u"btn_close") Close();
}

void CBlackListDlg::CloseConfig() { Close(); }

// No callback is given, as no manager has to be told here.
void CBlackListDlg::OnFinalMessage(HWND hWnd) { EndFinalMessage(hWnd, nullptr); }
