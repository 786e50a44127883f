/*
 * Controls for use inside objects embedded in the rich edit, where the object decides when and
 * where they are painted. The layout ignores the normal paint call and draws only through
 * DoPaintOle; buttons and options share one hover handler and leave other events to their base
 * class. The label adds a line on each side of its text.
 */
#include "richedit/OleControls.h"

#include "uikit/PaintManagerUI.h"
#include "uikit/RenderEngine.h"
#include "uikit/WinGdi.h"

using namespace DuiLib;

namespace {

constexpr DWORD kDividerColor = 0xFFD1E0E9;
constexpr int kDividerGap = 5;  // pixels between a line and the text

// Hover is drawn by the object, somewhere else than the control's own
// rectangle: the whole window is repainted.
bool HandleOleHover(CButtonUI* button, UINT& state, TEventUI& event) {
  if (event.Type != UIEVENT_MOUSEENTER && event.Type != UIEVENT_MOUSELEAVE) return false;
  // A disabled button still consumes the event, so the base class does not see it and the hot
  // state stays as it was.
  if (!button->IsEnabled()) return true;
  if (event.Type == UIEVENT_MOUSEENTER) state |= UISTATE_HOT;
  else state &= ~UISTATE_HOT;
  if (CPaintManagerUI* pm = button->GetManager()) InvalidateRect(pm->GetPaintWindow(), nullptr, FALSE);
  return true;
}

}  // namespace

COleLayout::~COleLayout() = default;

// Empty on purpose: the window's own paint pass must not draw the controls a second time, outside
// the object's drawing.
void COleLayout::DoPaint(HDC, const RECT&) {}

void COleLayout::DoPaintOle(HDC hDC, const RECT& rcPaint) { CContainerUI::DoPaint(hDC, rcPaint); }

COleButtonUI::~COleButtonUI() = default;

void COleButtonUI::DoEvent(TEventUI& event) {
  if (!HandleOleHover(this, m_uButtonState, event)) CButtonUI::DoEvent(event);
}

COleOptionUI::~COleOptionUI() = default;

void COleOptionUI::DoEvent(TEventUI& event) {
  if (!HandleOleHover(this, m_uButtonState, event)) COptionUI::DoEvent(event);
}

COleLabelUI::~COleLabelUI() = default;

void COleLabelUI::DoEvent(TEventUI&) {}

void COleLabelUI::PaintText(HDC hDC) {
  CLabelUI::PaintText(hDC);
  const SIZE text = CRenderEngine::GetTextSize(hDC, m_pManager, m_sText, m_iFont, m_uTextStyle);
  RECT left, right;
  quillon::LabelDividers(m_rcItem, text.cx, &left, &right);
  CRenderEngine::DrawLine(hDC, left, 1, kDividerColor);
  CRenderEngine::DrawLine(hDC, right, 1, kDividerColor);
}

namespace quillon {

// For a rectangle from 0 to 200, 16 high, and text 80 wide: y is 8, x1 is 60 - 5 = 55, so the
// lines run from 0 to 55 and from 145 to 200.
void LabelDividers(const RECT& rc, int textWidth, RECT* left, RECT* right) {
  const int y = rc.top + (rc.bottom - rc.top) / 2;
  const int x1 = rc.left + (rc.right - rc.left - textWidth) / 2 - kDividerGap;
  *left = RECT{rc.left, y, x1, y};
  *right = RECT{x1 + textWidth + 2 * kDividerGap, y, rc.right, y};
}

}  // namespace quillon
