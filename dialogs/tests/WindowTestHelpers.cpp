/*
 * Gives window tests their text metrics, posted clicks, popup menu handling, picture scenes and
 * geometry queries. Clicks go into the message queue as mouse messages, so a test has to run the
 * loop before it sees their effect. Closing menus and saving scenes wait on conditions through
 * WaitFor instead. Scenes are composed from separate shots of two windows, placed by the same
 * window rectangles that the size query uses.
 */
#include "WindowTestHelpers.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <string>

#include "TestSupport.h"
#include "platform/Text.h"
#include "uikit/WindowShot.h"

#include "platform/Message.h"
#include "uikit/ControlUI.h"
#include "uikit/LabelUI.h"
#include "uikit/TextMeasurer.h"
#include "uikit/Ole.h"
#include "uikit/TextMeasurer.h"
#include "uikit/WinUser.h"

namespace dialogstest {

// m_measurer is declared before m_previous, so it already exists when it is installed here. Nested
// objects must end in reverse order, since each one puts back the measurer it found.
ScopedTipLineMeasurer::ScopedTipLineMeasurer() : m_previous(DuiLib::SetTextMeasurer(&m_measurer)) {}
ScopedTipLineMeasurer::~ScopedTipLineMeasurer() { DuiLib::SetTextMeasurer(m_previous); }

int TextWidthIn(DuiLib::CControlUI* label, const std::u16string& text) {
  auto* asLabel = label ? static_cast<DuiLib::CLabelUI*>(label->GetInterface(u"Label")) : nullptr;
  // -1 marks a control that is no label or has no manager, which keeps it apart from the width 0
  // of an empty text.
  if (!asLabel || !label->GetManager()) return -1;
  const DuiLib::TFontInfo* font = label->GetManager()->GetFontInfo(asLabel->GetFont());
  if (!font) font = label->GetManager()->GetDefaultFontInfo();
  return DuiLib::GetTextMeasurer().TextWidth(*font, DuiLib::CDuiString(text.c_str()));
}

bool PostClick(HWND hWnd, LPCTSTR controlName) {
  DuiLib::CPaintManagerUI* pm = DuiLib::CPaintManagerUI::FromWindow(hWnd);
  if (!pm) return false;
  pm->UpdateLayout();
  return PostClick(hWnd, pm->FindControl(controlName));
}

bool PostClick(HWND hWnd, DuiLib::CControlUI* control) {
  if (!control || !control->IsVisible()) return false;
  // The position is read only after a layout pass; otherwise the click could land where the
  // control used to be.
  if (DuiLib::CPaintManagerUI* pm = control->GetManager()) pm->UpdateLayout();
  const RECT rc = control->GetPos();
  const LPARAM at = MAKELPARAM((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2);
  // True means that all three messages were queued, not that the click was handled. The move comes
  // first so that the pointer is over the control before the button goes down.
  return PostMessageW(hWnd, WM_MOUSEMOVE, 0, at) && PostMessageW(hWnd, WM_LBUTTONDOWN, MK_LBUTTON, at) &&
         PostMessageW(hWnd, WM_LBUTTONUP, 0, at);
}

DuiLib::CMenuWnd* OpenMenu() {
  HWND h = FindWindowW(u"MenuWnd", nullptr);
  return h ? dynamic_cast<DuiLib::CMenuWnd*>(DuiLib::CWindowWnd::FromHandle(h)) : nullptr;
}

void CloseMenus() {
  while (DuiLib::CMenuWnd* m = OpenMenu()) {
    // The handle is kept because m may no longer be valid once the menu closes. Without the wait,
    // OpenMenu could find the same closing menu again.
    HWND h = m->GetHWND();
    m->CloseAll();
    WaitFor([h] { return !DuiLib::CWindowWnd::FromHandle(h); });
  }
}

bool SaveMenuScene(HWND hWnd, DuiLib::CMenuWnd* menu, const char* name, int extraWidth, int extraHeight) {
  return SaveScene(hWnd, menu->GetHWND(), name, extraWidth, extraHeight);
}

bool SaveScene(HWND hWnd, HWND hOver, const char* name, int extraWidth, int extraHeight) {
  const std::string windowPng = ShotPath("scene-window.png");
  const std::string menuPng = ShotPath("scene-menu.png");
  // Both shots must succeed in the same pass; a failure of either repeats the pair until WaitFor
  // gives up.
  if (!WaitFor([&] {
        return DuiLib::SaveWindowToPng(hWnd, platform::Utf8ToWide(windowPng).c_str()) &&
               DuiLib::SaveWindowToPng(hOver, platform::Utf8ToWide(menuPng).c_str());
      }))
    return false;
  QImage window(QString::fromStdString(windowPng)), popup(QString::fromStdString(menuPng));
  // Both pictures are already in memory, so the intermediate files can go, even when one of them
  // failed to load.
  QFile::remove(QString::fromStdString(windowPng));
  QFile::remove(QString::fromStdString(menuPng));
  if (window.isNull() || popup.isNull()) return false;
  const RECT wr = WindowRect(hWnd), mr = WindowRect(hOver);
  QImage scene(window.width() + extraWidth, window.height() + extraHeight, QImage::Format_ARGB32);
  scene.fill(0xFFDDE3EA);
  QPainter painter(&scene);
  painter.drawImage(20, 20, window);
  // The popup keeps its screen offset from the window, moved by the 20 px margin: a window at
  // 100,100 and a popup at 150,180 put it at 70,100. Whatever falls beyond the extra width or
  // height is cut off.
  painter.drawImage(20 + mr.left - wr.left, 20 + mr.top - wr.top, popup);
  painter.end();
  return scene.save(QString::fromStdString(ShotPath(name)));
}

UINT TimerPeriod(HWND hWnd, UINT_PTR id) {
  for (const platform::LiveTimer& t : platform::LiveTimersForTesting(hWnd))
    if (t.id == id) return t.periodMs;
  return 0;
}

RECT WindowRect(HWND hWnd) {
  // Starts at zero so that a call that fails without filling rc yields an empty rectangle, and
  // WindowSize then 0 by 0.
  RECT rc{0, 0, 0, 0};
  GetWindowRect(hWnd, &rc);
  return rc;
}

SIZE WindowSize(HWND hWnd) {
  const RECT rc = WindowRect(hWnd);
  return SIZE{rc.right - rc.left, rc.bottom - rc.top};
}

}  // namespace dialogstest
