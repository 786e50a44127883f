/*
 * Draws a control's text in one style, colour and font, and can size the control to that text.
 * Setters store a value and ask for a repaint, or for a layout by the parent where the width
 * depends on it; SetAttribute parses layout strings and mostly goes through those setters.
 * Painting then reads the stored state, with 0 as a colour meaning that none was set. The second
 * control differs only in its starting style, which wraps.
 */
#include "uikit/LabelUI.h"

#include <algorithm>

#include "KitInternal.h"
#include "TextLayout.h"
#include "uikit/PaintManagerUI.h"
#include "uikit/RenderEngine.h"

namespace DuiLib {

CLabelUI::CLabelUI() : m_uTextStyle(DT_VCENTER | DT_SINGLELINE) {}

LPCTSTR CLabelUI::GetClass() const { return u"LabelUI"; }
void* CLabelUI::GetInterface(LPCTSTR pstrName) {
  return kit::Equal(pstrName, u"Label") ? this : CControlUI::GetInterface(pstrName);
}

void CLabelUI::SetTextStyle(UINT uStyle) {
  if (m_uTextStyle == uStyle) return;
  m_uTextStyle = uStyle;
  Invalidate();
}
void CLabelUI::SetTextColor(DWORD dwTextColor) {
  if (m_dwTextColor == dwTextColor) return;
  m_dwTextColor = dwTextColor;
  Invalidate();
}
void CLabelUI::SetDisabledTextColor(DWORD dwTextColor) {
  if (m_dwDisabledTextColor == dwTextColor) return;
  m_dwDisabledTextColor = dwTextColor;
  Invalidate();
}
// Negative spacing is raised to 0.
void CLabelUI::SetVSpace(int iSpace) {
  m_iVSpace = std::max(0, iSpace);
  Invalidate();
}

void CLabelUI::SetFont(int index) {
  if (m_iFont == index) return;
  m_iFont = index;
  // The font alters the control's size only when the width follows the text; otherwise a repaint
  // is enough.
  if (m_bAutoCalcWidth) NeedParentUpdate();
  Invalidate();
}
void CLabelUI::SetTextPadding(RECT rc) {
  m_rcTextPadding = rc;
  Invalidate();
}
void CLabelUI::SetShowHtml(bool bShowHtml) {
  if (m_bShowHtml == bShowHtml) return;
  m_bShowHtml = bShowHtml;
  Invalidate();
}
void CLabelUI::SetAutoCalcWidth(bool bAuto) {
  m_bAutoCalcWidth = bAuto;
  NeedParentUpdate();
}

// With automatic width, the text is measured as one line even in a multi-line label, and the
// available size is ignored. Text 80 wide with paddings 4 and 6 gives 90; the height stays the
// fixed one.
SIZE CLabelUI::EstimateSize(SIZE szAvailable) {
  if (!m_bAutoCalcWidth) return CControlUI::EstimateSize(szAvailable);
  kit::TextBlock b = kit::LayoutText(m_pManager, m_sText, CurrentFont(), 0, m_uTextStyle | DT_SINGLELINE, 0, m_bShowHtml);
  return SIZE{b.width + m_rcTextPadding.left + m_rcTextPadding.right, m_cxyFixed.cy};
}

void CLabelUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  const CDuiString n(pstrName);
  const CDuiString v(pstrValue);
  if (n == u"align") {
    // DT_LEFT is 0, so left is simply neither of the others. The words are searched for within the
    // value, so "center top" sets both directions.
    m_uTextStyle &= ~(DT_LEFT | DT_CENTER | DT_RIGHT);
    if (v.Find(u"center") >= 0) m_uTextStyle |= DT_CENTER;
    if (v.Find(u"right") >= 0) m_uTextStyle |= DT_RIGHT;
    if (v.Find(u"top") >= 0) m_uTextStyle = (m_uTextStyle & ~(DT_VCENTER | DT_BOTTOM)) | DT_TOP;
    if (v.Find(u"bottom") >= 0) m_uTextStyle = (m_uTextStyle & ~(DT_VCENTER | DT_TOP)) | DT_BOTTOM;
    Invalidate();
  } else if (n == u"valign") {
    // Unlike align, this compares the whole value; an unknown word leaves the text at the top, as
    // DT_TOP is 0.
    m_uTextStyle &= ~(DT_TOP | DT_VCENTER | DT_BOTTOM);
    if (v == u"top") m_uTextStyle |= DT_TOP;
    if (v == u"vcenter" || v == u"center") m_uTextStyle |= DT_VCENTER;
    if (v == u"bottom") m_uTextStyle |= DT_BOTTOM;
    Invalidate();
  } else if (n == u"endellipsis") {
    SetTextStyle(kit::ParseBool(v) ? (m_uTextStyle | DT_END_ELLIPSIS) : (m_uTextStyle & ~DT_END_ELLIPSIS));
  } else if (n == u"multiline" || n == u"wordbreak") {
    // The two flags are exchanged together, so wrapping and single-line are not both set from
    // here.
    if (kit::ParseBool(v))
      SetTextStyle((m_uTextStyle & ~DT_SINGLELINE) | DT_WORDBREAK);
    else
      SetTextStyle((m_uTextStyle & ~DT_WORDBREAK) | DT_SINGLELINE);
  } else if (n == u"font") {
    SetFont(kit::ParseInt(v));
  } else if (n == u"vspace") {
    SetVSpace(kit::ParseInt(v));
  } else if (n == u"textcolor") {
    SetTextColor(CRenderEngine::ParseColor(v));
  } else if (n == u"disabledtextcolor") {
    SetDisabledTextColor(CRenderEngine::ParseColor(v));
  } else if (n == u"textpadding") {
    SetTextPadding(kit::ParseRect(v));
  } else if (n == u"showhtml") {
    SetShowHtml(kit::ParseBool(v));
  } else if (n == u"autocalcwidth") {
    SetAutoCalcWidth(kit::ParseBool(v));
  } else {
    CControlUI::SetAttribute(pstrName, pstrValue);
  }
}

// A colour of 0 means unset: the manager's default follows, then a built-in one when there is no
// manager.
DWORD CLabelUI::CurrentTextColor() const {
  if (!IsEnabled()) {
    if (m_dwDisabledTextColor) return m_dwDisabledTextColor;
    return m_pManager ? m_pManager->GetDefaultDisabledColor() : 0xFFA7A6AA;
  }
  if (m_dwTextColor) return m_dwTextColor;
  return m_pManager ? m_pManager->GetDefaultFontColor() : 0xFF000000;
}

void CLabelUI::PaintText(HDC hDC) {
  if (m_sText.IsEmpty()) return;
  // Padding shrinks a copy; m_rcItem itself must stay the control's laid-out place.
  RECT rc = m_rcItem;
  rc.left += m_rcTextPadding.left;
  rc.right -= m_rcTextPadding.right;
  rc.top += m_rcTextPadding.top;
  rc.bottom -= m_rcTextPadding.bottom;
  if (m_bShowHtml)
    CRenderEngine::DrawHtmlText(hDC, m_pManager, rc, m_sText, CurrentTextColor(), CurrentFont(), m_uTextStyle,
                                m_iVSpace);
  else
    CRenderEngine::DrawText(hDC, m_pManager, rc, m_sText, CurrentTextColor(), CurrentFont(), m_uTextStyle, m_iVSpace);
}

// Replaces the base's style instead of adding to it, so neither DT_SINGLELINE nor DT_VCENTER
// remains.
CTextUI::CTextUI() { m_uTextStyle = DT_WORDBREAK; }
LPCTSTR CTextUI::GetClass() const { return u"TextUI"; }
void* CTextUI::GetInterface(LPCTSTR pstrName) {
  return kit::Equal(pstrName, u"Text") ? this : CLabelUI::GetInterface(pstrName);
}

}  // namespace DuiLib
