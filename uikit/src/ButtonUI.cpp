/*
 * Implements a push button on top of the label: mouse and key events become state bits, and the
 * paint methods pick colour, font and images from those bits. DoEvent writes m_uButtonState, and
 * SetEnabled clears it on disabling. A press sets the pushed and captured bits, moves switch the
 * pushed bit while the capture lasts, and a release inside the button calls Activate, which sends
 * "click" through the manager. A colour, font or image that is not set falls back to that of a
 * weaker state, and at last to the label's own or the normal image.
 */
#include "uikit/ButtonUI.h"

#include "KitInternal.h"
#include "uikit/PaintManagerUI.h"
#include "uikit/RenderEngine.h"

namespace DuiLib {

CButtonUI::CButtonUI() { m_uTextStyle = DT_SINGLELINE | DT_VCENTER | DT_CENTER; }

LPCTSTR CButtonUI::GetClass() const { return u"ButtonUI"; }
// The result is an untyped CButtonUI pointer for "Button", so the caller has to cast it back to
// exactly that type; other names go up to the label.
void* CButtonUI::GetInterface(LPCTSTR pstrName) {
  return kit::Equal(pstrName, u"Button") ? this : CLabelUI::GetInterface(pstrName);
}
UINT CButtonUI::GetControlFlags() const { return (IsKeyboardEnabled() ? static_cast<UINT>(UIFLAG_TABSTOP) : 0u) | UIFLAG_SETCURSOR; }

// The base class can refuse, and then no "click" is sent. Keyboard and mouse both end here, so a
// click has one path whatever caused it.
bool CButtonUI::Activate() {
  if (!CControlUI::Activate()) return false;
  if (m_pManager) m_pManager->SendNotify(this, u"click");
  return true;
}

void CButtonUI::SetEnabled(bool bEnable) {
  CControlUI::SetEnabled(bEnable);
  // Dropping the captured bit cancels a press in progress: the later button-up finds no capture
  // and sends no click.
  if (!IsEnabled()) m_uButtonState = 0;
}

void CButtonUI::DoEvent(TEventUI& event) {
  // The two bounds are markers and are themselves excluded. With the mouse switched off, the
  // parent gets the event as if the button were not there.
  if (!IsMouseEnabled() && event.Type > UIEVENT__MOUSEBEGIN && event.Type < UIEVENT__MOUSEEND) {
    if (m_pParent)
      m_pParent->DoEvent(event);
    else
      CLabelUI::DoEvent(event);
    return;
  }
  switch (event.Type) {
    case UIEVENT_SETFOCUS:
    case UIEVENT_KILLFOCUS:
      CLabelUI::DoEvent(event);
      return;
    case UIEVENT_KEYDOWN:
      // Keys act at once on key-down, without passing through the pushed state. With the keyboard
      // switched off, Space and Enter go on to the label like other keys.
      if (IsKeyboardEnabled() && (event.chKey == u' ' || event.chKey == u'\r')) {
        Activate();
        return;
      }
      break;
    case UIEVENT_BUTTONDOWN:
    // The second press of a quick pair arrives as a double click; handling it as a press lets its
    // release click again.
    case UIEVENT_DBLCLICK:
      if (CDuiRect(m_rcItem).Contains(event.ptMouse) && IsEnabled()) {
        m_uButtonState |= UISTATE_PUSHED | UISTATE_CAPTURED;
        Invalidate();
      }
      return;
    case UIEVENT_MOUSEMOVE:
      // Captured remembers that the press began here, pushed tells whether the pointer is over the
      // button now. Dragging out lifts the button, dragging back presses it again.
      if (m_uButtonState & UISTATE_CAPTURED) {
        if (CDuiRect(m_rcItem).Contains(event.ptMouse))
          m_uButtonState |= UISTATE_PUSHED;
        else
          m_uButtonState &= ~UISTATE_PUSHED;
        Invalidate();
      }
      return;
    case UIEVENT_BUTTONUP:
      if (m_uButtonState & UISTATE_CAPTURED) {
        // The bits are cleared before Activate, so a "click" handler already sees a released
        // button. A release outside clears them too but sends nothing.
        m_uButtonState &= ~(UISTATE_PUSHED | UISTATE_CAPTURED);
        Invalidate();
        if (CDuiRect(m_rcItem).Contains(event.ptMouse)) Activate();
      }
      return;
    case UIEVENT_CONTEXTMENU:
      if (IsContextMenuUsed() && m_pManager) m_pManager->SendNotify(this, u"menu", event.wParam, event.lParam);
      return;
    case UIEVENT_MOUSEENTER:
      if (IsEnabled()) {
        m_uButtonState |= UISTATE_HOT;
        Invalidate();
      }
      return;
    case UIEVENT_MOUSELEAVE:
      if (IsEnabled()) {
        m_uButtonState &= ~UISTATE_HOT;
        Invalidate();
      }
      return;
    case UIEVENT_SETCURSOR:
      return;
    default:
      break;
  }
  CLabelUI::DoEvent(event);
}

void CButtonUI::SetNormalImage(LPCTSTR s) {
  m_sNormalImage = s;
  Invalidate();
}
void CButtonUI::SetHotImage(LPCTSTR s) {
  m_sHotImage = s;
  Invalidate();
}
void CButtonUI::SetPushedImage(LPCTSTR s) {
  m_sPushedImage = s;
  Invalidate();
}
void CButtonUI::SetFocusedImage(LPCTSTR s) {
  m_sFocusedImage = s;
  Invalidate();
}
void CButtonUI::SetDisabledImage(LPCTSTR s) {
  m_sDisabledImage = s;
  Invalidate();
}
void CButtonUI::SetHotForeImage(LPCTSTR s) {
  m_sHotForeImage = s;
  Invalidate();
}
void CButtonUI::SetHotBkColor(DWORD c) {
  m_dwHotBkColor = c;
  Invalidate();
}
void CButtonUI::SetHotTextColor(DWORD c) {
  m_dwHotTextColor = c;
  Invalidate();
}
void CButtonUI::SetPushedTextColor(DWORD c) {
  m_dwPushedTextColor = c;
  Invalidate();
}
void CButtonUI::SetHotFont(int index) {
  m_iHotFont = index;
  Invalidate();
}
void CButtonUI::SetPushedFont(int index) {
  m_iPushedFont = index;
  Invalidate();
}
void CButtonUI::SetFocusedTextColor(DWORD c) {
  m_dwFocusedTextColor = c;
  Invalidate();
}

SIZE CButtonUI::EstimateSize(SIZE szAvailable) { return CLabelUI::EstimateSize(szAvailable); }

void CButtonUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  const CDuiString n(pstrName);
  if (n == u"normalimage")
    SetNormalImage(pstrValue);
  else if (n == u"hotimage")
    SetHotImage(pstrValue);
  else if (n == u"pushedimage")
    SetPushedImage(pstrValue);
  else if (n == u"focusedimage")
    SetFocusedImage(pstrValue);
  else if (n == u"disabledimage")
    SetDisabledImage(pstrValue);
  else if (n == u"hotforeimage")
    SetHotForeImage(pstrValue);
  else if (n == u"pushedforeimage")
    m_sPushedForeImage = pstrValue;
  else if (n == u"hotbkcolor")
    SetHotBkColor(CRenderEngine::ParseColor(pstrValue));
  else if (n == u"hottextcolor")
    SetHotTextColor(CRenderEngine::ParseColor(pstrValue));
  else if (n == u"pushedtextcolor")
    SetPushedTextColor(CRenderEngine::ParseColor(pstrValue));
  else if (n == u"focusedtextcolor")
    SetFocusedTextColor(CRenderEngine::ParseColor(pstrValue));
  else if (n == u"hotfont")
    SetHotFont(kit::ParseInt(pstrValue));
  else if (n == u"pushedfont")
    SetPushedFont(kit::ParseInt(pstrValue));
  else
    CLabelUI::SetAttribute(pstrName, pstrValue);
}

// Colour 0 means "not set". A button that is pushed and hot, with pushed colour 0 and hot colour
// 0xFF0000FF, gets 0xFF0000FF; with both 0 the focus colour is tried, then the label's.
DWORD CButtonUI::CurrentTextColor() const {
  if (IsEnabled()) {
    if ((m_uButtonState & UISTATE_PUSHED) && m_dwPushedTextColor) return m_dwPushedTextColor;
    if ((m_uButtonState & UISTATE_HOT) && m_dwHotTextColor) return m_dwHotTextColor;
    if (IsFocused() && m_dwFocusedTextColor) return m_dwFocusedTextColor;
  }
  return CLabelUI::CurrentTextColor();
}

// Unlike the colours, 0 is a usable font index here, so a negative value means "not set". Focus
// has no font of its own.
int CButtonUI::CurrentFont() const {
  if (IsEnabled()) {
    if ((m_uButtonState & UISTATE_PUSHED) && m_iPushedFont >= 0) return m_iPushedFont;
    if ((m_uButtonState & UISTATE_HOT) && m_iHotFont >= 0) return m_iHotFont;
  }
  return CLabelUI::CurrentFont();
}

void CButtonUI::PaintBkColor(HDC hDC) {
  if ((m_uButtonState & UISTATE_HOT) && m_dwHotBkColor && IsEnabled())
    CRenderEngine::DrawColor(hDC, m_rcItem, m_dwHotBkColor);
  else
    CLabelUI::PaintBkColor(hDC);
}

void CButtonUI::PaintStatusImage(HDC hDC) {
  // The image of the strongest state that has one, falling back to normal.
  const CDuiString* image = &m_sNormalImage;
  if (!IsEnabled()) {
    if (!m_sDisabledImage.IsEmpty()) image = &m_sDisabledImage;
  } else if (m_uButtonState & UISTATE_PUSHED) {
    // A pushed button without a pushed image borrows the hot one, even if the hot bit is not set.
    if (!m_sPushedImage.IsEmpty())
      image = &m_sPushedImage;
    else if (!m_sHotImage.IsEmpty())
      image = &m_sHotImage;
  } else if (m_uButtonState & UISTATE_HOT) {
    if (!m_sHotImage.IsEmpty()) image = &m_sHotImage;
  } else if (IsFocused() && !m_sFocusedImage.IsEmpty()) {
    image = &m_sFocusedImage;
  }
  if (!image->IsEmpty()) DrawImage(hDC, *image);
  // The fore image is chosen separately from the state image and drawn after it, so it lies on
  // top.
  const CDuiString* fore = &ForeImage();
  if ((m_uButtonState & UISTATE_PUSHED) && !m_sPushedForeImage.IsEmpty())
    fore = &m_sPushedForeImage;
  else if ((m_uButtonState & UISTATE_HOT) && !m_sHotForeImage.IsEmpty())
    fore = &m_sHotForeImage;
  if (!fore->IsEmpty()) DrawImage(hDC, *fore);
}

}  // namespace DuiLib
