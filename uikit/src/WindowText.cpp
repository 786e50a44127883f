// SetWindowTextW: the window text is the widget's title.

#include "uikit/WinUser.h"

#include <QWidget>

#include "KitInternal.h"
#include "WindowHost.h"

BOOL SetWindowTextW(HWND hWnd, LPCWSTR lpString) {
  QWidget* w = DuiLib::kit::WidgetOf(hWnd);
  if (!w) return FALSE;
  w->setWindowTitle(DuiLib::kit::ToQ(lpString ? lpString : u""));
  return TRUE;
}
