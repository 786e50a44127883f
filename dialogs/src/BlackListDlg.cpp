#include "dialogs/BlackListDlg.h"

using namespace DuiLib;

CDuiString CBlackListDlg::GetSkinFile() { return u"xml\\BlackListDlg.xml"; }

LRESULT CBlackListDlg::OnCreate(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
  return CIMWindowBase::OnCreate(uMsg, wParam, lParam, bHandled);
}

void CBlackListDlg::Notify(TNotifyUI&) {}

void CBlackListDlg::CloseConfig() { Close(); }

void CBlackListDlg::OnFinalMessage(HWND hWnd) { EndFinalMessage(hWnd, nullptr); }
