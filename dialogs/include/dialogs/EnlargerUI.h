#pragma once
// CEnlargerUI: the capture's magnifier. It paints nothing itself: the window
// draws the pixels around the cursor three times their size into it.

#include "uikit/ControlUI.h"

class CCatchScreenDlg;

class CEnlargerUI : public DuiLib::CControlUI {
 public:
  void SetCatchScreenDlg(CCatchScreenDlg* pDlg) { m_pDlg = pDlg; }
  void DoPaint(HDC hDC, const RECT& rcPaint) override;

 private:
  CCatchScreenDlg* m_pDlg = nullptr;  // the window that owns this tree
};
