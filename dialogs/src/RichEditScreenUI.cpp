/*
 * Leaves the painting of a text mark to the graphic that holds it, and takes messages only while
 * enabled.
 */
#include "dialogs/RichEditScreenUI.h"

#include "uikit/RenderEngine.h"

using namespace DuiLib;

void CRichEditScreenUI::DoPaint(HDC, const RECT&) {}

LRESULT CRichEditScreenUI::MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) {
  if (!IsEnabled()) return 0;
  return CRichEditUI::MessageHandler(uMsg, wParam, lParam, bHandled);
}

void CRichEditScreenUI::DoPaintSelf(HDC hDC, const RECT& rcPaint) {
  CRichEditUI::DoPaint(hDC, rcPaint);
  if (!IsEnabled()) return;
  const RECT rc = GetPos();
  // Drawn one pixel outside the control, so the frame does not cover the text.
  CRenderEngine::DrawRect(hDC, RECT{rc.left - 1, rc.top - 1, rc.right + 1, rc.bottom + 1}, 1, kFrameColor);
}
