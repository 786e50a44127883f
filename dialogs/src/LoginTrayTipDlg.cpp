#include "dialogs/LoginTrayTipDlg.h"

#include "uikit/ControlUI.h"

using namespace DuiLib;

CDuiString CLoginTrayTipDlg::GetSkinFile() { return u"xml\\LoginTrayTip.xml"; }

void CLoginTrayTipDlg::InitIMWindow() {
  m_pLbHello = m_PaintManager.FindControl(u"lb_say_hello");
  m_pLbPreLogin = m_PaintManager.FindControl(u"lb_pre_login_info");
}

void CLoginTrayTipDlg::Notify(TNotifyUI& msg) {
  if (msg.sType == u"click" && msg.pSender && msg.pSender->GetName() == u"btn_close") Close();
}

void CLoginTrayTipDlg::OnFinalMessage(HWND hWnd) { EndFinalMessage(hWnd, nullptr); }
