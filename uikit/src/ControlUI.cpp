/*
 * Gives controls their shared behaviour: geometry, visibility, focus, attributes, events and
 * painting. Setters for looks ask for a repaint through Invalidate, while setters for size or
 * placing go through NeedParentUpdate, because the parent's layout decides the final rectangle and
 * hands it back through SetPos. Events pass the handlers first, then DoEvent, and climb the parent
 * chain until someone consumes them. Less common properties live in a separate block that is
 * allocated on first write.
 */
#include "uikit/ControlUI.h"

#include <QPainterPath>
#include <algorithm>

#include "KitInternal.h"
#include "uikit/PaintManagerUI.h"
#include "uikit/RenderEngine.h"

namespace DuiLib {

bool CEventSource::operator()(void* param) const {
  // The result tells the caller whether to carry on: true with no handlers or when all agree,
  // false as soon as one refuses, and later handlers are then not called.
  if (!m_handlers) return true;
  // Copy: a handler may add handlers while running.
  const auto handlers = *m_handlers;
  for (const auto& h : handlers)
    if (h && !h(param)) return false;
  return true;
}

CControlUI::CControlUI() = default;

CControlUI::~CControlUI() {
  // Derived parts are already destroyed here, so virtual calls made by a handler reach only this
  // class. The manager is told afterwards.
  OnDestroy(this);
  if (m_pManager) m_pManager->ForgetControl(this);
}

CDuiString CControlUI::GetName() const { return m_rare ? m_rare->name : CDuiString(); }
void CControlUI::SetName(LPCTSTR pstrName) {
  if (GetName() == pstrName) return;
  // The manager is told to drop the name while GetName still returns the old one, and to add it
  // once the new one is stored.
  if (m_pManager && !GetName().IsEmpty()) m_pManager->RemoveName(this);
  RareData().name = pstrName;
  if (m_pManager) m_pManager->AddName(this);
}
LPCTSTR CControlUI::GetClass() const { return u"ControlUI"; }
void* CControlUI::GetInterface(LPCTSTR pstrName) {
  return kit::Equal(pstrName, u"Control") ? this : nullptr;
}
UINT CControlUI::GetControlFlags() const { return 0; }
bool CControlUI::Activate() { return IsVisible() && IsEnabled(); }

CPaintManagerUI* CControlUI::GetManager() const { return m_pManager; }
void CControlUI::SetManager(CPaintManagerUI* pManager, CControlUI* pParent, bool bInit) {
  m_pManager = pManager;
  m_pParent = pParent;
  // A root control has no parent, so Init does not run for it here.
  if (bInit && m_pParent) Init();
}
CControlUI* CControlUI::GetParent() const { return m_pParent; }

CDuiString CControlUI::GetText() const { return m_sText; }
void CControlUI::SetText(LPCTSTR pstrText) {
  if (m_sText == pstrText) return;
  m_sText = pstrText;
  Invalidate();
}

void CControlUI::SetBkColor(DWORD dwBackColor) {
  if (m_dwBackColor == dwBackColor) return;
  m_dwBackColor = dwBackColor;
  Invalidate();
}
LPCTSTR CControlUI::GetBkImage() const { return m_rare ? m_rare->bkImage.GetData() : u""; }
void CControlUI::SetBkImage(LPCTSTR pStrImage) {
  // Wrapped in a string to compare contents; two plain pointers would compare addresses.
  if (CDuiString(GetBkImage()) == pStrImage) return;
  RareData().bkImage = pStrImage;
  Invalidate();
}
const CDuiString& CControlUI::ForeImage() const {
  static const CDuiString kNone;
  return m_rare ? m_rare->foreImage : kNone;
}
void CControlUI::SetForeImage(LPCTSTR pStrImage) {
  if (ForeImage() == pStrImage) return;
  RareData().foreImage = pStrImage;
  Invalidate();
}
void CControlUI::SetBorderColor(DWORD dwBorderColor) {
  if (GetBorderColor() == dwBorderColor) return;
  RareData().borderColor = dwBorderColor;
  Invalidate();
}
void CControlUI::SetFocusBorderColor(DWORD dwBorderColor) {
  if (GetFocusBorderColor() == dwBorderColor) return;
  RareData().focusBorderColor = dwBorderColor;
  Invalidate();
}
void CControlUI::SetBorderSize(int nSize) {
  if (GetBorderSize() == nSize) return;
  RareData().borderSize = nSize;
  Invalidate();
}
void CControlUI::SetBorderRound(SIZE cxyRound) {
  RareData().borderRound = cxyRound;
  Invalidate();
}

bool CControlUI::DrawImage(HDC hDC, LPCTSTR pStrImage, LPCTSTR pStrModify) {
  return CRenderEngine::DrawImageString(hDC, m_pManager, m_rcItem, m_rcItem, pStrImage, pStrModify);
}

const RECT& CControlUI::GetPos() const { return m_rcItem; }
void CControlUI::SetPos(RECT rc, bool bNeedInvalidate) {
  if (rc.right < rc.left) rc.right = rc.left;
  if (rc.bottom < rc.top) rc.bottom = rc.top;
  // Called before and after the change, so both the old and the new area are repainted. Container
  // layouts pass false for their children.
  if (bNeedInvalidate) Invalidate();
  m_rcItem = rc;
  m_bUpdateNeeded = false;
  if (bNeedInvalidate) Invalidate();
  // An OnSize handler may call SetPos on this same control. The guard stores that rectangle but
  // fires no nested OnSize, which could otherwise recurse without end.
  if (!m_bSetPos) {
    m_bSetPos = true;
    OnSize(this);
    m_bSetPos = false;
  }
}
int CControlUI::GetWidth() const { return m_rcItem.right - m_rcItem.left; }
int CControlUI::GetHeight() const { return m_rcItem.bottom - m_rcItem.top; }
int CControlUI::GetX() const { return m_rcItem.left; }
int CControlUI::GetY() const { return m_rcItem.top; }
RECT CControlUI::GetPadding() const { return m_rcPadding; }
void CControlUI::SetPadding(RECT rcPadding) {
  m_rcPadding = rcPadding;
  NeedParentUpdate();
}
SIZE CControlUI::GetFixedXY() const { return m_cXY; }
void CControlUI::SetFixedXY(SIZE szXY) {
  m_cXY = szXY;
  NeedParentUpdate();
}
int CControlUI::GetFixedWidth() const { return m_cxyFixed.cx; }
void CControlUI::SetFixedWidth(int cx) {
  // Negative sizes are ignored. 0 is valid and means no fixed size: the layouts then let the
  // control fill or share the space. The minimum and maximum are applied by the parent's layout,
  // not here.
  if (cx < 0 || m_cxyFixed.cx == cx) return;
  m_cxyFixed.cx = cx;
  NeedParentUpdate();
}
int CControlUI::GetFixedHeight() const { return m_cxyFixed.cy; }
void CControlUI::SetFixedHeight(int cy) {
  if (cy < 0 || m_cxyFixed.cy == cy) return;
  m_cxyFixed.cy = cy;
  NeedParentUpdate();
}
int CControlUI::GetMinWidth() const { return m_cxyMin.cx; }
void CControlUI::SetMinWidth(int cx) {
  if (cx < 0 || m_cxyMin.cx == cx) return;
  m_cxyMin.cx = cx;
  NeedParentUpdate();
}
int CControlUI::GetMaxWidth() const { return m_cxyMax.cx; }
void CControlUI::SetMaxWidth(int cx) {
  if (cx < 0 || m_cxyMax.cx == cx) return;
  m_cxyMax.cx = cx;
  NeedParentUpdate();
}
int CControlUI::GetMinHeight() const { return m_cxyMin.cy; }
void CControlUI::SetMinHeight(int cy) {
  if (cy < 0 || m_cxyMin.cy == cy) return;
  m_cxyMin.cy = cy;
  NeedParentUpdate();
}
int CControlUI::GetMaxHeight() const { return m_cxyMax.cy; }
void CControlUI::SetMaxHeight(int cy) {
  if (cy < 0 || m_cxyMax.cy == cy) return;
  m_cxyMax.cy = cy;
  NeedParentUpdate();
}

// Creates the block on demand, so call it only to write. Readers test m_rare and fall back to a
// default, which keeps plain controls small.
CControlUI::Rare& CControlUI::RareData() {
  if (!m_rare) m_rare = std::make_unique<Rare>();
  return *m_rare;
}
CDuiString CControlUI::GetToolTip() const { return m_rare ? m_rare->toolTip : CDuiString(); }
void CControlUI::SetToolTip(LPCTSTR pstrText) {
  // An empty text does not allocate the block, but it still clears an existing tip.
  if (m_rare || (pstrText && *pstrText)) RareData().toolTip = pstrText;
}
const CDuiString& CControlUI::GetUserData() const {
  static const CDuiString kNone;
  return m_rare ? m_rare->userData : kNone;
}
void CControlUI::SetUserData(LPCTSTR pstrText) {
  if (m_rare || (pstrText && *pstrText)) RareData().userData = pstrText;
}
UINT_PTR CControlUI::GetTag() const { return m_pTag; }
void CControlUI::SetTag(UINT_PTR pTag) { m_pTag = pTag; }

// Two flags: the control's own wish, and the state handed down by its container. Both must be set.
bool CControlUI::IsVisible() const { return m_bVisible && m_bInternVisible; }
void CControlUI::SetVisible(bool bVisible) {
  if (m_bVisible == bVisible) return;
  bool was = IsVisible();
  m_bVisible = bVisible;
  if (m_bFocused && !bVisible && m_pManager) m_pManager->SetFocus(nullptr);
  // Under a hidden container the control's own flag can change without any visible effect, so no
  // layout is requested. The parent is asked because NeedUpdate does nothing on a hidden control.
  if (IsVisible() != was) NeedParentUpdate();
}
void CControlUI::SetInternVisible(bool bVisible) {
  m_bInternVisible = bVisible;
  if (!bVisible && m_pManager && m_pManager->GetFocus() == this) m_pManager->SetFocus(nullptr);
}
bool CControlUI::IsEnabled() const { return m_bEnabled; }
void CControlUI::SetEnabled(bool bEnable) {
  if (m_bEnabled == bEnable) return;
  m_bEnabled = bEnable;
  Invalidate();
}
bool CControlUI::IsMouseEnabled() const { return m_bMouseEnabled; }
void CControlUI::SetMouseEnabled(bool bEnable) { m_bMouseEnabled = bEnable; }
bool CControlUI::IsKeyboardEnabled() const { return m_bKeyboardEnabled; }
void CControlUI::SetKeyboardEnabled(bool bEnable) { m_bKeyboardEnabled = bEnable; }
bool CControlUI::IsDbClickEnabled() const { return m_bDbClickEnabled; }
void CControlUI::SetDbClickEnabled(bool bEnable) { m_bDbClickEnabled = bEnable; }
bool CControlUI::IsContextMenuUsed() const { return m_bMenuUsed; }
void CControlUI::SetContextMenuUsed(bool bMenuUsed) { m_bMenuUsed = bMenuUsed; }
bool CControlUI::IsFocused() const { return m_bFocused; }
void CControlUI::SetFocus() {
  // m_bFocused is not set here; it changes when UIEVENT_SETFOCUS or UIEVENT_KILLFOCUS reaches
  // DoEvent.
  if (m_pManager) m_pManager->SetFocus(this);
}
bool CControlUI::IsFloat() const { return m_bFloat; }
void CControlUI::SetFloat(bool bFloat) {
  if (m_bFloat == bFloat) return;
  m_bFloat = bFloat;
  NeedParentUpdate();
}

CControlUI* CControlUI::FindControl(FINDCONTROLPROC Proc, void* pData, UINT uFlags) {
  if ((uFlags & UIFIND_VISIBLE) && !IsVisible()) return nullptr;
  if ((uFlags & UIFIND_ENABLED) && !IsEnabled()) return nullptr;
  // pData serves twice: as the POINT for the hit test and as the argument for Proc, which has the
  // final say.
  if ((uFlags & UIFIND_HITTEST) &&
      (!CDuiRect(m_rcItem).Contains(*static_cast<POINT*>(pData)) || !m_bMouseEnabled))
    return nullptr;
  return Proc(this, pData);
}

void CControlUI::Invalidate() {
  if (!IsVisible() || !m_pManager) return;
  CDuiRect rc(m_rcItem);
  // Cut down by every ancestor, so a control scrolled out of view costs no repaint. A control from
  // 0 to 100 inside a parent from 50 to 200 repaints 50 to 100.
  for (CControlUI* p = m_pParent; p; p = p->GetParent()) {
    if (!rc.Intersect(p->GetPos())) return;
  }
  m_pManager->Invalidate(rc);
}

void CControlUI::NeedUpdate() {
  if (!IsVisible()) return;
  m_bUpdateNeeded = true;
  Invalidate();
  if (m_pManager) m_pManager->NeedUpdate();
}

void CControlUI::NeedParentUpdate() {
  if (m_pParent) {
    m_pParent->NeedUpdate();
    m_pParent->Invalidate();
  } else {
    NeedUpdate();
  }
  // Needed even after the calls above, since NeedUpdate returns early on a hidden control without
  // telling the manager.
  if (m_pManager) m_pManager->NeedUpdate();
}

void CControlUI::Init() {
  DoInit();
  OnInit(this);
}
void CControlUI::DoInit() {}

void CControlUI::Event(TEventUI& event) {
  // A handler returning false suppresses the built-in handling, including the pass to the parent.
  if (OnEvent(&event)) DoEvent(event);
}

void CControlUI::DoEvent(TEventUI& event) {
  // A return consumes the event, a break sends it to the parent. So a context menu event climbs to
  // the nearest ancestor that uses menus, and the wheel to one that can scroll. The parent is
  // reached through DoEvent, so its OnEvent handlers are not asked.
  switch (event.Type) {
    case UIEVENT_SETFOCUS:
      m_bFocused = true;
      Invalidate();
      return;
    case UIEVENT_KILLFOCUS:
      m_bFocused = false;
      Invalidate();
      return;
    case UIEVENT_TIMER:
      if (m_pManager) m_pManager->SendNotify(this, u"timer", event.wParam, event.lParam);
      return;
    case UIEVENT_CONTEXTMENU:
      if (IsContextMenuUsed() && m_pManager) {
        m_pManager->SendNotify(this, u"menu", event.wParam, event.lParam);
        return;
      }
      break;
    case UIEVENT_SETCURSOR:
      return;
    default:
      break;
  }
  if (m_pParent) m_pParent->DoEvent(event);
}

void CControlUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  const CDuiString n(pstrName);
  if (n == u"pos") {
    // A rectangle of 10, 20, 110, 50 becomes offset 10, 20 with width 100 and height 30. The
    // offset matters only for floats, and a right edge left of the left one leaves the width
    // unchanged.
    RECT rc = kit::ParseRect(pstrValue);
    RareData().floatRect = rc;
    SetFixedXY(SIZE{rc.left, rc.top});
    SetFixedWidth(rc.right - rc.left);
    SetFixedHeight(rc.bottom - rc.top);
  } else if (n == u"padding") {
    SetPadding(kit::ParseRect(pstrValue));
  } else if (n == u"bkcolor" || n == u"bkcolor1") {
    SetBkColor(CRenderEngine::ParseColor(pstrValue));
  } else if (n == u"bordercolor") {
    SetBorderColor(CRenderEngine::ParseColor(pstrValue));
  } else if (n == u"focusbordercolor") {
    SetFocusBorderColor(CRenderEngine::ParseColor(pstrValue));
  } else if (n == u"bordersize") {
    SetBorderSize(kit::ParseInt(pstrValue));
  } else if (n == u"borderround") {
    SetBorderRound(kit::ParseSize(pstrValue));
  } else if (n == u"bkimage") {
    SetBkImage(pstrValue);
  } else if (n == u"foreimage") {
    SetForeImage(pstrValue);
  } else if (n == u"width") {
    SetFixedWidth(kit::ParseInt(pstrValue));
  } else if (n == u"height") {
    SetFixedHeight(kit::ParseInt(pstrValue));
  } else if (n == u"minwidth") {
    SetMinWidth(kit::ParseInt(pstrValue));
  } else if (n == u"minheight") {
    SetMinHeight(kit::ParseInt(pstrValue));
  } else if (n == u"maxwidth") {
    SetMaxWidth(kit::ParseInt(pstrValue));
  } else if (n == u"maxheight") {
    SetMaxHeight(kit::ParseInt(pstrValue));
  } else if (n == u"name") {
    SetName(pstrValue);
  } else if (n == u"text") {
    SetText(pstrValue);
  } else if (n == u"tooltip") {
    SetToolTip(pstrValue);
  } else if (n == u"userdata") {
    SetUserData(pstrValue);
  } else if (n == u"tag") {
    SetTag(static_cast<UINT_PTR>(kit::ParseInt(pstrValue)));
  } else if (n == u"kindcode") {
    SetKindCode(kit::ParseInt(pstrValue));
  } else if (n == u"enabled") {
    SetEnabled(kit::ParseBool(pstrValue));
  } else if (n == u"mouse") {
    SetMouseEnabled(kit::ParseBool(pstrValue));
  } else if (n == u"keyboard") {
    SetKeyboardEnabled(kit::ParseBool(pstrValue));
  } else if (n == u"dbclick") {
    SetDbClickEnabled(kit::ParseBool(pstrValue));
  } else if (n == u"visible") {
    SetVisible(kit::ParseBool(pstrValue));
  } else if (n == u"float") {
    SetFloat(kit::ParseBool(pstrValue));
  } else if (n == u"menu") {
    SetContextMenuUsed(kit::ParseBool(pstrValue));
  } else if (n == u"cursor") {
    SetHandCursor(kit::EqualNoCase(pstrValue, u"hand"));
  }
}

// Reads name="value" pairs, in single or double quotes, and applies each as soon as it is
// complete. Parsing stops at the first malformed pair, so earlier attributes stay applied. A null
// list does nothing, and a pair without a name is skipped.
CControlUI* CControlUI::ApplyAttributeList(LPCTSTR pstrList) {
  const std::u16string s = pstrList ? pstrList : u"";
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (s[i] == u' ' || s[i] == u'\t' || s[i] == u'\r' || s[i] == u'\n')) ++i;
    size_t ns = i;
    while (i < s.size() && s[i] != u'=' && s[i] != u' ') ++i;
    std::u16string name = s.substr(ns, i - ns);
    while (i < s.size() && s[i] == u' ') ++i;
    if (i >= s.size() || s[i] != u'=') break;
    ++i;
    while (i < s.size() && s[i] == u' ') ++i;
    if (i >= s.size() || (s[i] != u'"' && s[i] != u'\'')) break;
    const char16_t q = s[i++];
    std::u16string value;
    while (i < s.size() && s[i] != q) {
      // A backslash is dropped only before a quote or another backslash. Before any other
      // character it stays, so \d remains two characters.
      if (s[i] == u'\\' && i + 1 < s.size() && (s[i + 1] == u'"' || s[i + 1] == u'\'' || s[i + 1] == u'\\')) ++i;
      value += s[i++];
    }
    if (i >= s.size()) break;  // unterminated: the rest is ignored
    ++i;
    if (!name.empty()) SetAttribute(name.c_str(), value.c_str());
  }
  return this;
}

// The offered space is ignored here. A 0 on an axis leaves that size to the parent's layout.
SIZE CControlUI::EstimateSize(SIZE) { return m_cxyFixed; }

void CControlUI::DoPaint(HDC hDC, const RECT& rcPaint) {
  PaintFace(hDC, rcPaint);
  PaintFrame(hDC, rcPaint);
}

// True means the painter state was saved and the caller must restore it exactly once; false means
// nothing was saved. The clip is intersected, so a control cannot paint outside the area its
// container allowed.
bool CControlUI::ClipToShape(HDC hDC, const RECT& rcPaint) {
  CDuiRect visible(rcPaint);
  if (!visible.Intersect(m_rcItem)) return false;
  QPainter* p = kit::PainterOf(hDC);
  if (!p) return false;
  p->save();
  p->setClipRect(kit::ToQRect(visible), Qt::IntersectClip);
  const SIZE round = GetBorderRound();
  if (round.cx > 0 || round.cy > 0) {
    QPainterPath path;
    // The size is a diameter, so 10 gives a radius of 5. The path uses the full item, not the
    // visible part, which keeps the corners in place during partial repaints.
    path.addRoundedRect(kit::ToQRect(m_rcItem), round.cx / 2.0, round.cy / 2.0);
    p->setClipPath(path, Qt::IntersectClip);
  }
  return true;
}

void CControlUI::PaintFace(HDC hDC, const RECT& rcPaint) {
  if (!ClipToShape(hDC, rcPaint)) return;
  // Back to front. The border is left to PaintFrame so that a container can paint its children in
  // between.
  PaintBkColor(hDC);
  PaintBkImage(hDC);
  PaintStatusImage(hDC);
  PaintText(hDC);
  kit::PainterOf(hDC)->restore();
}

void CControlUI::PaintFrame(HDC hDC, const RECT& rcPaint) {
  // Most controls have no border: spare them a second clip to their shape.
  if (GetBorderSize() <= 0) return;
  if (!ClipToShape(hDC, rcPaint)) return;
  PaintBorder(hDC);
  kit::PainterOf(hDC)->restore();
}

void CControlUI::PaintBkColor(HDC hDC) { CRenderEngine::DrawColor(hDC, m_rcItem, m_dwBackColor); }
void CControlUI::PaintBkImage(HDC hDC) {
  if (m_rare && !m_rare->bkImage.IsEmpty()) DrawImage(hDC, m_rare->bkImage);
}
void CControlUI::PaintStatusImage(HDC hDC) {
  if (!ForeImage().IsEmpty()) DrawImage(hDC, ForeImage());
}
void CControlUI::PaintText(HDC) {}
void CControlUI::PaintBorder(HDC hDC) {
  if (!m_rare || m_rare->borderSize <= 0) return;
  const Rare& r = *m_rare;
  // A focus colour of 0 falls back to the normal border colour; if that is 0 too, no border is
  // drawn.
  DWORD color = (m_bFocused && r.focusBorderColor) ? r.focusBorderColor : r.borderColor;
  if (!color) return;
  if (r.borderRound.cx > 0 || r.borderRound.cy > 0)
    CRenderEngine::DrawRoundRect(hDC, m_rcItem, r.borderRound.cx, r.borderRound.cy, r.borderSize, color);
  else
    CRenderEngine::DrawRect(hDC, m_rcItem, r.borderSize, color);
}

void CControlUI::DoPostPaint(HDC, const RECT&) {}

}  // namespace DuiLib
