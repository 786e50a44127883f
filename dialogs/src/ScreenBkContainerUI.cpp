/*
 * Layers the screenshot picture, the child controls and the drawn marks, in that order, once
 * SetScreen has supplied the dialog.
 */
#include "dialogs/ScreenBkContainerUI.h"

#include "dialogs/CatchScreenDlg.h"

void CScreenBkContainerUI::SetScreen(HBITMAP hScreen, CCatchScreenDlg* pDlg) {
  m_hScreen = hScreen;
  m_pDlg = pDlg;
}

void CScreenBkContainerUI::DoPaint(HDC hDC, const RECT& rcPaint) {
  if (m_pDlg) m_pDlg->PaintScreen(hDC);
  CContainerUI::DoPaint(hDC, rcPaint);
  if (m_pDlg) m_pDlg->PaintGraphic(hDC, rcPaint);
}
