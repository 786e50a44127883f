/*
 * Leaves its painting to the dialog in m_pDlg, if set.
 */
#include "dialogs/EnlargerUI.h"

#include "dialogs/CatchScreenDlg.h"

void CEnlargerUI::DoPaint(HDC hDC, const RECT&) {
  if (m_pDlg) m_pDlg->PaintEnlargerUI(hDC, GetPos());
}
