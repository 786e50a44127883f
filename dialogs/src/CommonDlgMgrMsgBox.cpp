// The dialog manager's message boxes and its offline notice.

#include "dialogs/CommonDlgMgr.h"

#include "messra/IMDataMgr.h"

#include "dialogs/BubbleTip.h"
#include "dialogs/IMMsgBoxDlg.h"

CIMMsgBoxDlg* CCommonDlgMgr::ShowIMMsgBox(LPCTSTR text, LPCTSTR title, UINT flags, HWND hOwner) {
  auto* dlg = new CIMMsgBoxDlg(text ? text : u"", title ? title : u"", flags);
  // Create centres, shows with the focus and brings it to the front; a
  // refused window has deleted itself.
  if (!dlg->Create(hOwner, true)) return nullptr;
  return dlg;
}

UINT CCommonDlgMgr::ShowIMMsgBoxModal(LPCTSTR text, LPCTSTR title, UINT flags, HWND hOwner) {
  auto* dlg = new CIMMsgBoxDlg(text ? text : u"", title ? title : u"", flags);
  return dlg->DoModal(hOwner);
}

void CCommonDlgMgr::OfflineNotice(HWND hWnd) {
  if (CIMDataMgr::Instance().m_bConnected) return;
  CBubbleTip::Instance().ShowTips(hWnd, u"服务器连接已断开！");
}
