// The dialog manager's screen capture.

#include "dialogs/CommonDlgMgr.h"

#include "platform/Window.h"
#include "uikit/WindowWnd.h"

#include "dialogs/CatchScreenDlg.h"

CCatchScreenDlg* CCommonDlgMgr::ShowCatchScreenDlg(HWND hOwner) {
  if (CCatchScreenDlg* open = m_tables.pCatchScreenDlg) {
    BringToFront(open->GetHWND());
    return open;
  }
  // The picture is taken here, before the window covers the screen.
  auto* dlg = new CCatchScreenDlg;
  dlg->SetOwner(hOwner);
  // A refused creation may have deleted the window already.
  if (!dlg->Create(hOwner, u"", DuiLib::UI_WS_POPUP, WS_EX_TOPMOST | WS_EX_TOOLWINDOW)) return nullptr;
  m_tables.pCatchScreenDlg = dlg;
  dlg->ShowWindow(true, true);
  return dlg;
}

void CCommonDlgMgr::RemoveCatchScreenDlg() { m_tables.pCatchScreenDlg = nullptr; }
