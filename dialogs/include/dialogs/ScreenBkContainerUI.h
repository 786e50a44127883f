#pragma once
// CScreenBkContainerUI: the capture window's root. It paints the frozen
// screen below its children and the shapes above them, both through the
// window. The window outlives it (it owns the tree).

#include "uikit/ContainerUI.h"

class CCatchScreenDlg;

class CScreenBkContainerUI : public DuiLib::CContainerUI {
 public:
  void SetScreen(HBITMAP hScreen, CCatchScreenDlg* pDlg);
  HBITMAP GetScreenBitmap() const { return m_hScreen; }
  void DoPaint(HDC hDC, const RECT& rcPaint) override;

 private:
  HBITMAP m_hScreen = nullptr;          // borrowed from the window
  CCatchScreenDlg* m_pDlg = nullptr;    // the window that owns this tree
};
