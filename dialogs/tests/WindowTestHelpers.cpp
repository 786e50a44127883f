#include "WindowTestHelpers.h"

#include "platform/Message.h"
#include "uikit/ControlUI.h"
#include "uikit/Ole.h"
#include "uikit/TextMeasurer.h"
#include "uikit/WinUser.h"

namespace dialogstest {

ScopedTipLineMeasurer::ScopedTipLineMeasurer() : m_previous(DuiLib::SetTextMeasurer(&m_measurer)) {}
ScopedTipLineMeasurer::~ScopedTipLineMeasurer() { DuiLib::SetTextMeasurer(m_previous); }

bool PostClick(HWND hWnd, LPCTSTR controlName) {
  DuiLib::CPaintManagerUI* pm = DuiLib::CPaintManagerUI::FromWindow(hWnd);
  if (!pm) return false;
  pm->UpdateLayout();
  DuiLib::CControlUI* control = pm->FindControl(controlName);
  if (!control || !control->IsVisible()) return false;
  const RECT rc = control->GetPos();
  const LPARAM at = MAKELPARAM((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2);
  return PostMessageW(hWnd, WM_MOUSEMOVE, 0, at) && PostMessageW(hWnd, WM_LBUTTONDOWN, MK_LBUTTON, at) &&
         PostMessageW(hWnd, WM_LBUTTONUP, 0, at);
}

RECT WindowRect(HWND hWnd) {
  RECT rc{0, 0, 0, 0};
  GetWindowRect(hWnd, &rc);
  return rc;
}

SIZE WindowSize(HWND hWnd) {
  const RECT rc = WindowRect(hWnd);
  return SIZE{rc.right - rc.left, rc.bottom - rc.top};
}

}  // namespace dialogstest
