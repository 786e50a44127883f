/*
 * Shows a first-login tip whose lookup button opens the user's own info dialog with the nickname
 * ready for editing, then closes the tip. The close button just closes it, and notifications other
 * than clicks go to the base window.
 */
#include "dialogs/FirstLoginTipDlg.h"

#include "uikit/ControlUI.h"
#include "utilon/WindowUtils.h"

#include "dialogs/CommonDlgMgr.h"
#include "dialogs/SelfInfoDlg.h"

using namespace DuiLib;

CDuiString CFirstLoginTipDlg::GetSkinFile() { return u"xml\\FirstLoginTip.xml"; }

void CFirstLoginTipDlg::LoadControls() { m_pBtnLookup = m_PaintManager.FindControl(u"btn_lookup"); }

void CFirstLoginTipDlg::InitIMWindow() {
  LoadControls();
  WindowUtils::DisableIME(m_hWnd);
}

void CFirstLoginTipDlg::Notify(TNotifyUI& msg) {
  if (msg.sType != u"click") {
    CIMWindowBase::Notify(msg);
    return;
  }
  if (!msg.pSender) return;
  if (msg.pSender->GetName() == u"btn_close") Close();
  else if (msg.pSender == m_pBtnLookup) OnLookup();
}

void CFirstLoginTipDlg::OnLookup() {
  // Editing starts if the manager returned a dialog; the tip closes either way.
  if (CSelfInfoDlg* self = CCommonDlgMgr::Instance().ShowSelfInfoDlg(nullptr)) self->EditNickName();
  Close();
}

void CFirstLoginTipDlg::OnFinalMessage(HWND hWnd) {
  EndFinalMessage(hWnd, [] { CCommonDlgMgr::Instance().RemoveFirstLoginDlg(); });
}
