/*
 * Adds a selected state to the button, for use as a radio button or a check box. Options with the
 * same group name are listed in the paint manager, and selecting one unselects the others; without
 * a group, Activate switches the state back and forth. Clicks, attributes and SetCurSel all change
 * the state through Selected, which also sends "selectchanged". The paint methods use the selected
 * look where one is set and otherwise leave the work to the button.
 */
#include "uikit/OptionUI.h"

#include "KitInternal.h"
#include "uikit/PaintManagerUI.h"
#include "uikit/RenderEngine.h"

namespace DuiLib {

COptionUI::COptionUI() = default;

COptionUI::~COptionUI() {
  // The group list holds plain pointers, so the option must leave it before it is gone.
  if (!m_sGroupName.IsEmpty() && m_pManager) m_pManager->RemoveOptionGroup(m_sGroupName, this);
}

LPCTSTR COptionUI::GetClass() const { return u"OptionUI"; }
void* COptionUI::GetInterface(LPCTSTR pstrName) {
  return kit::Equal(pstrName, u"Option") ? this : CButtonUI::GetInterface(pstrName);
}

void COptionUI::SetManager(CPaintManagerUI* pManager, CControlUI* pParent, bool bInit) {
  // Leaves the old manager's group while m_pManager still points to it, as the base call below
  // replaces the pointer.
  if (m_pManager && m_pManager != pManager && !m_sGroupName.IsEmpty())
    m_pManager->RemoveOptionGroup(m_sGroupName, this);
  CControlUI::SetManager(pManager, pParent, bInit);
  // Joins the group under the new manager only when bInit is set.
  if (bInit && !m_sGroupName.IsEmpty() && m_pManager) m_pManager->AddOptionGroup(m_sGroupName, this);
}

void COptionUI::SetGroup(LPCTSTR pStrGroupName) {
  // Setting the same name again changes nothing, so the option keeps its place in the group and
  // thus its index. Null counts as no group.
  if (m_sGroupName == (pStrGroupName ? pStrGroupName : u"")) return;
  if (!m_sGroupName.IsEmpty() && m_pManager) m_pManager->RemoveOptionGroup(m_sGroupName, this);
  m_sGroupName = pStrGroupName ? pStrGroupName : u"";
  if (!m_sGroupName.IsEmpty() && m_pManager) m_pManager->AddOptionGroup(m_sGroupName, this);
  Selected(m_bSelected, false);
}

void COptionUI::Selected(bool bSelected, bool bTriggerEvent) {
  // Ends the call early when nothing changes, which prevents repeated notifications. With A
  // selected in a group of A, B and C, selecting C makes A report 0, B returns here, and C reports
  // 1 last.
  if (m_bSelected == bSelected) return;
  m_bSelected = bSelected;
  if (m_bSelected)
    m_uButtonState |= UISTATE_SELECTED;
  else
    m_uButtonState &= ~UISTATE_SELECTED;
  if (m_pManager) {
    if (!m_sGroupName.IsEmpty() && m_bSelected) {
      if (const auto* group = m_pManager->GetOptionGroup(m_sGroupName)) {
        const auto members = *group;  // unselecting may run handlers
        for (CControlUI* c : members) {
          auto* other = static_cast<COptionUI*>(c);
          if (other != this) other->Selected(false, bTriggerEvent);
        }
      }
    }
    if (bTriggerEvent) m_pManager->SendNotify(this, u"selectchanged", m_bSelected ? 1 : 0);
  }
  Invalidate();
}

// Gives the position in the manager's group list, or -1 if no member is selected. An option
// without a group or manager counts as a list of one: 0 when selected, else -1.
int COptionUI::GetCurSel() const {
  if (m_sGroupName.IsEmpty() || !m_pManager) return m_bSelected ? 0 : -1;
  const auto* group = m_pManager->GetOptionGroup(m_sGroupName);
  if (!group) return -1;
  for (size_t i = 0; i < group->size(); ++i)
    if (static_cast<COptionUI*>((*group)[i])->IsSelected()) return static_cast<int>(i);
  return -1;
}

// Uses the same positions as GetCurSel. A negative index is refused, so this cannot clear a
// selection.
bool COptionUI::SetCurSel(int iIndex, bool bTriggerEvent) {
  if (m_sGroupName.IsEmpty() || !m_pManager) {
    if (iIndex != 0) return false;
    Selected(true, bTriggerEvent);
    return true;
  }
  const auto* group = m_pManager->GetOptionGroup(m_sGroupName);
  if (!group || iIndex < 0 || iIndex >= static_cast<int>(group->size())) return false;
  static_cast<COptionUI*>((*group)[static_cast<size_t>(iIndex)])->Selected(true, bTriggerEvent);
  return true;
}

bool COptionUI::Activate() {
  if (!CControlUI::Activate()) return false;
  // In a group, clicking the selected option leaves it selected, so a click cannot empty the
  // group.
  if (!m_sGroupName.IsEmpty())
    Selected(true);
  else
    Selected(!m_bSelected);
  // Sent after the state is set, so a handler already sees the new one, and also when the
  // selection did not change.
  if (m_pManager) m_pManager->SendNotify(this, u"click");
  return true;
}

void COptionUI::SetEnabled(bool bEnable) {
  CButtonUI::SetEnabled(bEnable);
  // Puts the selected bit back in case the button's version reset the state bits.
  if (m_bSelected) m_uButtonState |= UISTATE_SELECTED;
}

void COptionUI::DoEvent(TEventUI& event) {
  if (m_bSelectOnButtonDown && event.Type == UIEVENT_BUTTONDOWN && IsEnabled() && IsMouseEnabled() &&
      CDuiRect(m_rcItem).Contains(event.ptMouse)) {
    // Selected at once; the release then does nothing more.
    Activate();
    return;
  }
  // The press has already activated the option; passing the release on could let the button do it
  // again.
  if (m_bSelectOnButtonDown && event.Type == UIEVENT_BUTTONUP) return;
  CButtonUI::DoEvent(event);
}

void COptionUI::SetSelectedImage(LPCTSTR s) {
  m_sSelectedImage = s;
  Invalidate();
}
void COptionUI::SetSelectedHotImage(LPCTSTR s) {
  m_sSelectedHotImage = s;
  Invalidate();
}
void COptionUI::SetSelectedDisabledImage(LPCTSTR s) {
  m_sSelectedDisabledImage = s;
  Invalidate();
}
void COptionUI::SetSelectedTextColor(DWORD c) {
  m_dwSelectedTextColor = c;
  Invalidate();
}
void COptionUI::SetSelectedBkColor(DWORD c) {
  m_dwSelectedBkColor = c;
  Invalidate();
}

SIZE COptionUI::EstimateSize(SIZE szAvailable) { return CButtonUI::EstimateSize(szAvailable); }

// The "selected" attribute sets the state without a notification, so loading a layout does not run
// selection handlers. Names not handled here go to the button.
void COptionUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  const CDuiString n(pstrName);
  if (n == u"group")
    SetGroup(pstrValue);
  else if (n == u"selected")
    Selected(kit::ParseBool(pstrValue), false);
  else if (n == u"selectedimage")
    SetSelectedImage(pstrValue);
  else if (n == u"selectedhotimage")
    SetSelectedHotImage(pstrValue);
  else if (n == u"selecteddisabledimage")
    SetSelectedDisabledImage(pstrValue);
  else if (n == u"selectedforeimage")
    m_sSelectedForeImage = pstrValue;
  else if (n == u"selectedbkcolor")
    SetSelectedBkColor(CRenderEngine::ParseColor(pstrValue));
  else if (n == u"selectedtextcolor")
    SetSelectedTextColor(CRenderEngine::ParseColor(pstrValue));
  else if (n == u"selectonbuttondown")
    SetSelectOnButtonDown(kit::ParseBool(pstrValue));
  else
    CButtonUI::SetAttribute(pstrName, pstrValue);
}

DWORD COptionUI::CurrentTextColor() const {
  // Colour 0 means that none is set. A disabled option uses the button's colour even when
  // selected.
  if (m_bSelected && m_dwSelectedTextColor && IsEnabled()) return m_dwSelectedTextColor;
  return CButtonUI::CurrentTextColor();
}

void COptionUI::PaintBkColor(HDC hDC) {
  if (m_bSelected && m_dwSelectedBkColor)
    CRenderEngine::DrawColor(hDC, m_rcItem, m_dwSelectedBkColor);
  else
    CButtonUI::PaintBkColor(hDC);
}

// A disabled option prefers its disabled picture and a hot one its hot picture; each falls back to
// the plain selected picture if missing. If that is empty too, the button's own status images are
// drawn.
void COptionUI::PaintStatusImage(HDC hDC) {
  if (m_bSelected) {
    const CDuiString* image = &m_sSelectedImage;
    if (!IsEnabled() && !m_sSelectedDisabledImage.IsEmpty())
      image = &m_sSelectedDisabledImage;
    else if ((m_uButtonState & UISTATE_HOT) && !m_sSelectedHotImage.IsEmpty())
      image = &m_sSelectedHotImage;
    if (!image->IsEmpty()) {
      DrawImage(hDC, *image);
      // The return below skips the button's painting, so the foreground is drawn here: the
      // selected one if set, else the normal one.
      if (!m_sSelectedForeImage.IsEmpty())
        DrawImage(hDC, m_sSelectedForeImage);
      else if (!ForeImage().IsEmpty())
        DrawImage(hDC, ForeImage());
      return;
    }
  }
  CButtonUI::PaintStatusImage(hDC);
}

LPCTSTR CCheckBoxUI::GetClass() const { return u"CheckBoxUI"; }
// A check box differs here only in its names. Without a group it switches on and off as any option
// does.
void* CCheckBoxUI::GetInterface(LPCTSTR pstrName) {
  return kit::Equal(pstrName, u"CheckBox") ? this : COptionUI::GetInterface(pstrName);
}

}  // namespace DuiLib
