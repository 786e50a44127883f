/*
 * Paints a bar filled in proportion to a value in a range, and builds on it a slider that the
 * mouse and wheel can move. Both work from the same minimum, maximum and value: the setters keep
 * the value in range and ask for a repaint, and the painting code works out its rectangles afresh
 * from those fields. The slider turns a mouse point into a value, passes it through SetValue and
 * then notifies the window. A value set from code takes the same setter but sends no notification.
 */
#include "uikit/ProgressUI.h"

#include <algorithm>

#include "KitInternal.h"
#include "uikit/PaintManagerUI.h"
#include "uikit/RenderEngine.h"

namespace DuiLib {

CProgressUI::CProgressUI() { m_uTextStyle = DT_SINGLELINE | DT_CENTER | DT_VCENTER; }

LPCTSTR CProgressUI::GetClass() const { return u"ProgressUI"; }
void* CProgressUI::GetInterface(LPCTSTR pstrName) {
  return kit::Equal(pstrName, u"Progress") ? this : CLabelUI::GetInterface(pstrName);
}

void CProgressUI::SetHorizontal(bool bHorizontal) {
  if (m_bHorizontal == bHorizontal) return;
  m_bHorizontal = bHorizontal;
  Invalidate();
}
// Only the value is moved along, up to the new minimum; the maximum stays. A minimum at or above
// the maximum leaves an empty range, for which PaintStatusImage draws no fill.
void CProgressUI::SetMinValue(int nMin) {
  m_nMin = nMin;
  m_nValue = std::max(m_nValue, m_nMin);
  Invalidate();
}
void CProgressUI::SetMaxValue(int nMax) {
  m_nMax = nMax;
  // With a maximum below the minimum the value falls back to the minimum, not below it.
  m_nValue = std::min(m_nValue, std::max(m_nMin, m_nMax));
  Invalidate();
}
void CProgressUI::SetValue(int nValue) {
  // std::clamp needs its lower bound to be no greater than its upper one, which the inner max
  // ensures when the range is reversed.
  nValue = std::clamp(nValue, m_nMin, std::max(m_nMin, m_nMax));
  if (m_nValue == nValue) return;
  m_nValue = nValue;
  Invalidate();
}
void CProgressUI::SetForeColor(DWORD dwColor) {
  m_dwForeColor = dwColor;
  Invalidate();
}

void CProgressUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  const CDuiString n(pstrName);
  // Each attribute takes effect as it arrives, so a value given before its max is clamped to the
  // range in force at that moment.
  if (n == u"hor")
    SetHorizontal(kit::ParseBool(pstrValue));
  else if (n == u"min")
    SetMinValue(kit::ParseInt(pstrValue));
  else if (n == u"max")
    SetMaxValue(kit::ParseInt(pstrValue));
  else if (n == u"value")
    SetValue(kit::ParseInt(pstrValue));
  else if (n == u"forecolor")
    SetForeColor(CRenderEngine::ParseColor(pstrValue));
  else
    CLabelUI::SetAttribute(pstrName, pstrValue);
}

// The fill grows from the left edge, or from the bottom edge when vertical. Multiplying before
// dividing keeps the precision: a bar 200 wide with range 0 to 50 and value 20 is filled for 200 *
// 20 / 50 = 80 pixels.
RECT CProgressUI::FilledRect() const {
  RECT rc = m_rcItem;
  // At least 1, so that an empty range does not divide by zero.
  const int span = std::max(1, m_nMax - m_nMin);
  const int part = m_nValue - m_nMin;
  if (m_bHorizontal)
    rc.right = rc.left + (m_rcItem.right - m_rcItem.left) * part / span;
  else
    rc.top = rc.bottom - (m_rcItem.bottom - m_rcItem.top) * part / span;
  return rc;
}

void CProgressUI::PaintStatusImage(HDC hDC) {
  if (m_nMax <= m_nMin) return;
  RECT filled = FilledRect();
  if (CDuiRect(filled).IsEmptyArea()) return;
  if (m_dwForeColor) CRenderEngine::DrawColor(hDC, filled, m_dwForeColor);
  if (ForeImage().IsEmpty()) return;
  // The fore image spans the whole bar; only its filled part shows.
  QPainter* p = kit::PainterOf(hDC);
  if (!p) return;
  p->save();
  // Intersecting keeps the clip already set for this paint; the save and restore around it confine
  // the narrower clip to the fore image.
  p->setClipRect(kit::ToQRect(filled), Qt::IntersectClip);
  DrawImage(hDC, ForeImage());
  p->restore();
}

CSliderUI::CSliderUI() = default;

LPCTSTR CSliderUI::GetClass() const { return u"SliderUI"; }
void* CSliderUI::GetInterface(LPCTSTR pstrName) {
  return kit::Equal(pstrName, u"Slider") ? this : CProgressUI::GetInterface(pstrName);
}
UINT CSliderUI::GetControlFlags() const { return IsEnabled() ? static_cast<UINT>(UIFLAG_SETCURSOR) : 0u; }
void CSliderUI::SetEnabled(bool bEnable) {
  CControlUI::SetEnabled(bEnable);
  // Disabling in the middle of a drag ends the drag, and the thumb loses its hot and pushed looks.
  if (!IsEnabled()) m_uButtonState = 0;
}

// The thumb travels the control's length less its own, so it stays inside at both ends. With a
// width of 210, a thumb of 10, range 0 to 100 and value 25 it starts 200 * 25 / 100 = 50 pixels
// from the left. Vertically the minimum is at the bottom.
RECT CSliderUI::GetThumbRect() const {
  const int span = std::max(1, m_nMax - m_nMin);
  if (m_bHorizontal) {
    int left = m_rcItem.left + (m_rcItem.right - m_rcItem.left - m_szThumb.cx) * (m_nValue - m_nMin) / span;
    int top = (m_rcItem.bottom + m_rcItem.top - m_szThumb.cy) / 2;
    return RECT{left, top, left + m_szThumb.cx, top + m_szThumb.cy};
  }
  int top = m_rcItem.bottom - m_szThumb.cy -
            (m_rcItem.bottom - m_rcItem.top - m_szThumb.cy) * (m_nValue - m_nMin) / span;
  int left = (m_rcItem.right + m_rcItem.left - m_szThumb.cx) / 2;
  return RECT{left, top, left + m_szThumb.cx, top + m_szThumb.cy};
}

void CSliderUI::SetThumbImage(LPCTSTR s) {
  m_sThumbImage = s;
  Invalidate();
}
void CSliderUI::SetThumbHotImage(LPCTSTR s) {
  m_sThumbHotImage = s;
  Invalidate();
}
void CSliderUI::SetThumbPushedImage(LPCTSTR s) {
  m_sThumbPushedImage = s;
  Invalidate();
}

// The reverse of GetThumbRect: half a thumb is taken off so that the thumb's middle lands under
// the pointer. In a control 210 wide with a thumb of 10 and range 0 to 100, a point 55 from the
// left gives 50 * 100 / 200 = 25. Points beyond the track give the value at its nearer end.
int CSliderUI::ValueAt(POINT pt) const {
  const int span = m_nMax - m_nMin;
  if (m_bHorizontal) {
    int track = std::max(1, static_cast<int>(m_rcItem.right - m_rcItem.left - m_szThumb.cx));
    int x = pt.x - m_rcItem.left - m_szThumb.cx / 2;
    return m_nMin + std::clamp(x, 0, track) * span / track;
  }
  int track = std::max(1, static_cast<int>(m_rcItem.bottom - m_rcItem.top - m_szThumb.cy));
  int y = m_rcItem.bottom - pt.y - m_szThumb.cy / 2;
  return m_nMin + std::clamp(y, 0, track) * span / track;
}

void CSliderUI::DoEvent(TEventUI& event) {
  if (!IsMouseEnabled() && event.Type > UIEVENT__MOUSEBEGIN && event.Type < UIEVENT__MOUSEEND) {
    if (m_pParent) m_pParent->DoEvent(event);
    return;
  }
  // Notifies after the value is stored, so a handler reads the new one. Moves that stay within the
  // pixels of one value send nothing.
  auto change = [this](int value) {
    if (value == m_nValue) return;
    SetValue(value);
    if (m_pManager) m_pManager->SendNotify(this, u"valuechanged");
  };
  switch (event.Type) {
    case UIEVENT_BUTTONDOWN:
    case UIEVENT_DBLCLICK:
      if (IsEnabled()) {
        m_uButtonState |= UISTATE_CAPTURED;
        change(ValueAt(event.ptMouse));
      }
      return;
    case UIEVENT_MOUSEMOVE:
      if (m_uButtonState & UISTATE_CAPTURED) change(ValueAt(event.ptMouse));
      return;
    case UIEVENT_BUTTONUP:
      m_uButtonState &= ~UISTATE_CAPTURED;
      Invalidate();
      return;
    case UIEVENT_SCROLLWHEEL:
      // A wParam of 0 raises the value by one step and any other lowers it. At an end of the range
      // the clamped result equals the current value, so no notification goes out.
      if (IsEnabled()) change(std::clamp(m_nValue + (event.wParam == 0 ? m_nStep : -m_nStep), m_nMin, m_nMax));
      return;
    case UIEVENT_MOUSEENTER:
      m_uButtonState |= UISTATE_HOT;
      Invalidate();
      return;
    case UIEVENT_MOUSELEAVE:
      m_uButtonState &= ~UISTATE_HOT;
      Invalidate();
      return;
    default:
      break;
  }
  CProgressUI::DoEvent(event);
}

void CSliderUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  const CDuiString n(pstrName);
  if (n == u"thumbimage")
    SetThumbImage(pstrValue);
  else if (n == u"thumbhotimage")
    SetThumbHotImage(pstrValue);
  else if (n == u"thumbpushedimage")
    SetThumbPushedImage(pstrValue);
  else if (n == u"thumbsize")
    SetThumbSize(kit::ParseSize(pstrValue));
  else if (n == u"step")
    SetChangeStep(kit::ParseInt(pstrValue));
  else
    CProgressUI::SetAttribute(pstrName, pstrValue);
}

void CSliderUI::PaintStatusImage(HDC hDC) {
  CProgressUI::PaintStatusImage(hDC);
  // Pushed wins over hot, and a state without a picture of its own falls through to the next, down
  // to the plain thumb picture.
  const CDuiString* image = &m_sThumbImage;
  if ((m_uButtonState & UISTATE_CAPTURED) && !m_sThumbPushedImage.IsEmpty())
    image = &m_sThumbPushedImage;
  else if ((m_uButtonState & UISTATE_HOT) && !m_sThumbHotImage.IsEmpty())
    image = &m_sThumbHotImage;
  RECT thumb = GetThumbRect();
  if (image->IsEmpty()) {
    CRenderEngine::DrawColor(hDC, thumb, m_dwForeColor ? m_dwForeColor : 0xFF808080);
    return;
  }
  // A dest attribute counts from the control's corner, while the thumb rectangle is in window
  // coordinates. For a control at left 30, a thumb at 80 to 90 becomes 50 to 60.
  RECT rel{thumb.left - m_rcItem.left, thumb.top - m_rcItem.top, thumb.right - m_rcItem.left,
           thumb.bottom - m_rcItem.top};
  CDuiString modify = CDuiString::FromUtf8("dest='" + std::to_string(rel.left) + "," + std::to_string(rel.top) +
                                           "," + std::to_string(rel.right) + "," + std::to_string(rel.bottom) + "'");
  DrawImage(hDC, *image, modify);
}

}  // namespace DuiLib
