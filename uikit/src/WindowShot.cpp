#include "uikit/WindowShot.h"

#include <QCoreApplication>
#include <QPixmap>
#include <QWidget>

#include "KitInternal.h"
#include "WindowHost.h"

namespace DuiLib {

bool SaveWindowToPng(HWND hWnd, LPCTSTR pstrPath) {
  QWidget* w = kit::WidgetOf(hWnd);
  if (!w) return false;
  QCoreApplication::processEvents();  // let a pending layout and paint happen
  return w->grab().save(kit::ToQ(pstrPath), "PNG");
}

}  // namespace DuiLib
