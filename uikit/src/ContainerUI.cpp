/*
 * Keeps child controls in one list, passes the manager and visibility down to them, and lays out,
 * scrolls, paints and searches them. Changes to the list, insets or scroll offset only ask for an
 * update; children are placed when SetPos runs, working from GetClientRect and the children's own
 * size wishes. The plain container stacks its children, the vertical and horizontal layouts line
 * them up through a shared helper, and the tab layout shows one page by hiding the others. Layout,
 * painting and input share the scroll offset and range.
 */
#include "uikit/ContainerUI.h"

#include <algorithm>

#include "KitInternal.h"
#include "uikit/PaintManagerUI.h"
#include "uikit/RenderEngine.h"

namespace DuiLib {

CContainerUI::CContainerUI() = default;

CContainerUI::~CContainerUI() {
  // Children unhook from the manager in their own destructors.
  if (m_bAutoDestroy) {
    // The list is emptied before the deletes, because each child's destructor fires OnDestroy and
    // a handler could otherwise reach siblings already gone. With auto-destroy off the children
    // outlive the container.
    auto items = std::move(m_items);
    for (CControlUI* c : items) delete c;
  }
}

LPCTSTR CContainerUI::GetClass() const { return u"ContainerUI"; }
void* CContainerUI::GetInterface(LPCTSTR pstrName) {
  // A void* must be cast back to the type it was made from, and the IContainerUI part can sit at
  // another address than the object itself.
  if (kit::Equal(pstrName, u"IContainer")) return static_cast<IContainerUI*>(this);
  if (kit::Equal(pstrName, u"Container")) return this;
  return CControlUI::GetInterface(pstrName);
}

CControlUI* CContainerUI::GetItemAt(int iIndex) const {
  if (iIndex < 0 || iIndex >= GetCount()) return nullptr;
  return m_items[static_cast<size_t>(iIndex)];
}
int CContainerUI::GetItemIndex(CControlUI* pControl) const {
  auto it = std::find(m_items.begin(), m_items.end(), pControl);
  return it == m_items.end() ? -1 : static_cast<int>(it - m_items.begin());
}
bool CContainerUI::SetItemIndex(CControlUI* pControl, int iIndex) {
  int cur = GetItemIndex(pControl);
  // iIndex is where the child ends up, counted without it: in A, B, C, moving A to 2 leaves B, C,
  // and the insert gives B, C, A.
  if (cur < 0 || iIndex < 0 || iIndex >= GetCount()) return false;
  m_items.erase(m_items.begin() + cur);
  m_items.insert(m_items.begin() + iIndex, pControl);
  NeedUpdate();
  return true;
}
int CContainerUI::GetCount() const { return static_cast<int>(m_items.size()); }

bool CContainerUI::Add(CControlUI* pControl) { return AddAt(pControl, GetCount()); }

bool CContainerUI::AddAt(CControlUI* pControl, int iIndex) {
  if (!pControl || iIndex < 0 || iIndex > GetCount()) return false;
  // The child learns its parent before it enters the list. Without a manager only the links are
  // stored and Init does not run yet.
  if (m_pManager)
    m_pManager->InitControls(pControl, this);
  else
    pControl->SetManager(nullptr, this, false);
  if (IsVisible()) NeedUpdate();
  m_items.insert(m_items.begin() + iIndex, pControl);
  pControl->SetInternVisible(IsVisible());
  NeedUpdate();
  return true;
}

bool CContainerUI::Remove(CControlUI* pControl) {
  int i = GetItemIndex(pControl);
  if (i < 0) return false;
  return RemoveAt(i);
}

bool CContainerUI::RemoveAt(int iIndex) {
  CControlUI* c = GetItemAt(iIndex);
  if (!c) return false;
  m_items.erase(m_items.begin() + iIndex);
  Dispose(c);
  NeedUpdate();
  return true;
}

void CContainerUI::RemoveAll() {
  // Moved to a local list so that the container is already empty while its children are destroyed.
  auto items = std::move(m_items);
  m_items.clear();
  for (CControlUI* c : items) Dispose(c);
  m_iScrollPos = 0;
  NeedUpdate();
}

void CContainerUI::Dispose(CControlUI* pControl) {
  if (m_bAutoDestroy) {
    // Deleted later when a manager runs: the removed control may be the
    // sender of the notification being handled.
    if (m_bDelayedDestroy && m_pManager)
      m_pManager->AddDelayedCleanup(pControl);
    else
      delete pControl;
  } else if (m_pManager) {
    m_pManager->ReapObjects(pControl);
  }
}

void CContainerUI::DoEvent(TEventUI& event) {
  // With nothing to scroll, the wheel goes to the base class and on to the parent, so an outer
  // container can scroll. With a range it stops here, even at either end.
  if (event.Type == UIEVENT_SCROLLWHEEL && m_bVScrollEnabled && m_iScrollRange > 0) {
    // wParam 0 scrolls up a line, any other value down.
    if (event.wParam == 0)
      LineUp();
    else
      LineDown();
    return;
  }
  CControlUI::DoEvent(event);
}

void CContainerUI::SetVisible(bool bVisible) {
  if (m_bVisible == bVisible) return;
  CControlUI::SetVisible(bVisible);
  // The combined state is kept apart from each child's own m_bVisible, so a child hidden by itself
  // stays hidden when the container is shown again. IsVisible() stays false while an ancestor is
  // hidden.
  for (CControlUI* c : m_items) c->SetInternVisible(IsVisible());
}

void CContainerUI::SetInternVisible(bool bVisible) {
  CControlUI::SetInternVisible(bVisible);
  for (CControlUI* c : m_items) c->SetInternVisible(IsVisible());
}

void CContainerUI::SetMouseEnabled(bool bEnable) { CControlUI::SetMouseEnabled(bEnable); }

RECT CContainerUI::GetInset() const { return m_rcInset; }
void CContainerUI::SetInset(RECT rcInset) {
  m_rcInset = rcInset;
  NeedUpdate();
}
int CContainerUI::GetChildPadding() const { return m_iChildPadding; }
void CContainerUI::SetChildPadding(int iPadding) {
  m_iChildPadding = iPadding;
  NeedUpdate();
}
bool CContainerUI::IsAutoDestroy() const { return m_bAutoDestroy; }
void CContainerUI::SetAutoDestroy(bool bAuto) { m_bAutoDestroy = bAuto; }
bool CContainerUI::IsDelayedDestroy() const { return m_bDelayedDestroy; }
void CContainerUI::SetDelayedDestroy(bool bDelayed) { m_bDelayedDestroy = bDelayed; }
bool CContainerUI::IsMouseChildEnabled() const { return m_bMouseChildEnabled; }
void CContainerUI::SetMouseChildEnabled(bool bEnable) { m_bMouseChildEnabled = bEnable; }

int CContainerUI::FindSelectable(int iIndex, bool bForward) const {
  if (GetCount() == 0) return -1;
  // The start is clamped and the search does not wrap: with 5 children, index 9 searching backward
  // begins at 4.
  iIndex = std::clamp(iIndex, 0, GetCount() - 1);
  auto selectable = [this](int i) {
    CControlUI* c = GetItemAt(i);
    return c && c->IsVisible() && c->IsEnabled();
  };
  if (bForward) {
    for (int i = iIndex; i < GetCount(); ++i)
      if (selectable(i)) return i;
    return -1;
  }
  for (int i = iIndex; i >= 0; --i)
    if (selectable(i)) return i;
  return -1;
}

RECT CContainerUI::GetClientRect() const {
  RECT rc = m_rcItem;
  rc.left += m_rcInset.left;
  rc.top += m_rcInset.top;
  rc.right -= m_rcInset.right;
  rc.bottom -= m_rcInset.bottom;
  // Must use the same test as PaintScrollBar. An item from 0 to 100 with insets of 5 and a bar of
  // 10 ends at 85. The result depends on m_iScrollRange, so layout must set that first.
  if (m_bVScrollEnabled && (m_iScrollRange > 0 || m_bVScrollAlwaysShown)) rc.right -= m_iScrollBarWidth;
  if (rc.right < rc.left) rc.right = rc.left;
  if (rc.bottom < rc.top) rc.bottom = rc.top;
  return rc;
}

bool CContainerUI::SetFloatPos(int iIndex) {
  // Own children only: a list answers GetItemAt with its rows, which its
  // body places.
  CControlUI* c = iIndex >= 0 && iIndex < static_cast<int>(m_items.size()) ? m_items[iIndex] : nullptr;
  // True means the child needs no further placing, which includes a hidden float.
  if (!c || !c->IsFloat()) return false;
  if (!c->IsVisible()) return true;
  // Relative to this container's rectangle; negative offsets count from the
  // right or bottom edge.
  SIZE xy = c->GetFixedXY();
  int w = c->GetFixedWidth(), h = c->GetFixedHeight();
  // With a right edge of 200, an offset of -50 and a width of 40, the child spans 150 to 190.
  // Insets and scrolling do not move it.
  int x = xy.cx >= 0 ? m_rcItem.left + xy.cx : m_rcItem.right + xy.cx;
  int y = xy.cy >= 0 ? m_rcItem.top + xy.cy : m_rcItem.bottom + xy.cy;
  c->SetPos(RECT{x, y, x + w, y + h}, false);
  return true;
}

void CContainerUI::ProcessScrollBar(RECT rc, int cyRequired) {
  // Content of 300 in a height of 200 gives a range of 100. An offset beyond a shrunken range is
  // pulled back.
  int range = m_bVScrollEnabled ? std::max(0, cyRequired - (rc.bottom - rc.top)) : 0;
  m_iScrollRange = range;
  m_iScrollPos = std::clamp(m_iScrollPos, 0, m_iScrollRange);
}

void CContainerUI::SetPos(RECT rc, bool bNeedInvalidate) {
  CControlUI::SetPos(rc, bNeedInvalidate);
  if (m_items.empty()) return;
  RECT client = GetClientRect();
  for (size_t i = 0; i < m_items.size(); ++i) {
    CControlUI* c = m_items[i];
    if (!c->IsVisible()) continue;
    if (SetFloatPos(static_cast<int>(i))) continue;
    RECT pad = c->GetPadding();
    // Each child that gets this far starts from the same client area, so children overlap. A size
    // of 0 from EstimateSize keeps the full extent on that axis; other sizes are held between the
    // child's limits.
    RECT r{client.left + pad.left, client.top + pad.top, client.right - pad.right, client.bottom - pad.bottom};
    SIZE sz = c->EstimateSize(SIZE{r.right - r.left, r.bottom - r.top});
    if (sz.cx > 0) r.right = r.left + std::clamp<int>(sz.cx, c->GetMinWidth(), c->GetMaxWidth());
    if (sz.cy > 0) r.bottom = r.top + std::clamp<int>(sz.cy, c->GetMinHeight(), c->GetMaxHeight());
    c->SetPos(r, false);
  }
}

void CContainerUI::DoPaint(HDC hDC, const RECT& rcPaint) {
  CDuiRect visible(rcPaint);
  if (!visible.Intersect(m_rcItem)) return;
  PaintFace(hDC, visible);
  QPainter* p = kit::PainterOf(hDC);
  if (!p || m_items.empty()) {
    PaintScrollBar(hDC);
    PaintFrame(hDC, visible);
    return;
  }
  CDuiRect clientPaint(visible);
  const bool hasClient = clientPaint.Intersect(GetClientRect());
  auto paint = [&](CControlUI* c) {
    if (!c->IsVisible()) return;
    // Floats may paint anywhere in the container, other children only in the client area, which
    // keeps scrolled children out of the insets and the bar.
    CDuiRect area = c->IsFloat() ? visible : clientPaint;
    if (!c->IsFloat() && !hasClient) return;
    if (!area.Intersect(c->GetPos())) return;
    p->save();
    p->setClipRect(kit::ToQRect(c->IsFloat() ? visible : clientPaint), Qt::IntersectClip);
    c->DoPaint(hDC, area);
    p->restore();
  };
  std::vector<CControlUI*> some;
  // Later children cover earlier ones, which is why UIFIND_TOP_FIRST searches the list backward.
  // The border comes last, over the children.
  if (ChildrenToPaint(visible, some)) {
    for (CControlUI* c : some) paint(c);
  } else {
    const auto [first, end] = ItemsToPaint();
    for (size_t i = first; i < end && i < m_items.size(); ++i) paint(m_items[i]);
  }
  PaintScrollBar(hDC);
  PaintFrame(hDC, visible);
}

void CContainerUI::PaintScrollBar(HDC hDC) {
  if (!m_bVScrollEnabled || (m_iScrollRange <= 0 && !m_bVScrollAlwaysShown)) return;
  RECT client = GetClientRect();
  const int track = client.bottom - client.top;
  const int content = track + m_iScrollRange;
  if (track <= 0 || content <= 0) return;
  // A track of 200 with a range of 300 stands for 500 of content, so the thumb is 200 * 200 / 500
  // = 80 long. At offset 150 it starts (200 - 80) * 150 / 300 = 60 below the top.
  int thumb = std::max(m_iScrollBarWidth * 2, track * track / content);
  thumb = std::min(thumb, track);
  // Nothing to scroll: the thumb fills the track.
  int top = client.top + (m_iScrollRange > 0 ? (track - thumb) * m_iScrollPos / m_iScrollRange : 0);
  RECT bar{client.right, top, client.right + m_iScrollBarWidth, top + thumb};
  CRenderEngine::DrawColor(hDC, bar, m_dwScrollThumbColor);
}

void CContainerUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  const CDuiString n(pstrName);
  if (n == u"inset") {
    SetInset(kit::ParseRect(pstrValue));
  } else if (n == u"childpadding") {
    SetChildPadding(kit::ParseInt(pstrValue));
  } else if (n == u"mousechild") {
    SetMouseChildEnabled(kit::ParseBool(pstrValue));
  } else if (n == u"vscrollbar") {
    EnableScrollBar(kit::ParseBool(pstrValue));
  } else if (n == u"alwaysvscroll") {
    SetVScrollBarAlwaysShown(kit::ParseBool(pstrValue));
  } else if (n == u"vscrollbarwidth") {
    m_iScrollBarWidth = std::max(0, kit::ParseInt(pstrValue));
  } else if (n == u"scrollstep") {
    m_iScrollLine = std::max(1, kit::ParseInt(pstrValue));
  } else if (n == u"scrollthumbcolor") {
    m_dwScrollThumbColor = CRenderEngine::ParseColor(pstrValue);
  } else if (n == u"autodestroy") {
    SetAutoDestroy(kit::ParseBool(pstrValue));
  } else {
    CControlUI::SetAttribute(pstrName, pstrValue);
  }
}

void CContainerUI::SetManager(CPaintManagerUI* pManager, CControlUI* pParent, bool bInit) {
  for (CControlUI* c : m_items) c->SetManager(pManager, this, bInit);
  CControlUI::SetManager(pManager, pParent, bInit);
}

CControlUI* CContainerUI::FindControl(FINDCONTROLPROC Proc, void* pData, UINT uFlags) {
  // A container that fails a filter keeps its whole subtree out of the search. For UIFIND_HITTEST
  // pData must point to a POINT.
  if ((uFlags & UIFIND_VISIBLE) && !IsVisible()) return nullptr;
  if ((uFlags & UIFIND_ENABLED) && !IsEnabled()) return nullptr;
  const bool hit = (uFlags & UIFIND_HITTEST) != 0;
  if (hit && !CDuiRect(m_rcItem).Contains(*static_cast<POINT*>(pData))) return nullptr;
  if (uFlags & UIFIND_ME_FIRST) {
    if (CControlUI* self = CControlUI::FindControl(Proc, pData, uFlags)) return self;
  }
  if (hit && !m_bMouseChildEnabled) return CControlUI::FindControl(Proc, pData, uFlags);
  const RECT client = GetClientRect();
  auto tryChild = [&](CControlUI* c) -> CControlUI* {
    if (hit && !c->IsFloat() && !CDuiRect(client).Contains(*static_cast<POINT*>(pData))) return nullptr;
    return c->FindControl(Proc, pData, uFlags);
  };
  if (uFlags & UIFIND_TOP_FIRST) {
    for (auto it = m_items.rbegin(); it != m_items.rend(); ++it)
      if (CControlUI* r = tryChild(*it)) return r;
  } else {
    for (CControlUI* c : m_items)
      if (CControlUI* r = tryChild(c)) return r;
  }
  // A container with the mouse disabled still lets its children be hit, since m_bMouseEnabled is
  // tested only by the base class.
  return CControlUI::FindControl(Proc, pData, uFlags);
}

SIZE CContainerUI::GetScrollPos() const { return SIZE{0, m_iScrollPos}; }
SIZE CContainerUI::GetScrollRange() const { return SIZE{0, m_iScrollRange}; }
void CContainerUI::SetScrollPos(SIZE szPos) {
  // Only cy counts. If clamping leaves the offset unchanged there is no notification, so LineUp at
  // the top stays silent.
  int pos = std::clamp<int>(szPos.cy, 0, m_iScrollRange);
  if (pos == m_iScrollPos) return;
  m_iScrollPos = pos;
  NeedUpdate();
  if (m_pManager) m_pManager->SendNotify(this, u"scroll", 0, 0);
}
void CContainerUI::LineUp() { SetScrollPos(SIZE{0, m_iScrollPos - m_iScrollLine}); }
void CContainerUI::LineDown() { SetScrollPos(SIZE{0, m_iScrollPos + m_iScrollLine}); }
void CContainerUI::PageUp() {
  RECT c = GetClientRect();
  SetScrollPos(SIZE{0, m_iScrollPos - (c.bottom - c.top)});
}
void CContainerUI::PageDown() {
  RECT c = GetClientRect();
  SetScrollPos(SIZE{0, m_iScrollPos + (c.bottom - c.top)});
}
void CContainerUI::HomeUp() { SetScrollPos(SIZE{0, 0}); }
void CContainerUI::EndDown() { SetScrollPos(SIZE{0, m_iScrollRange}); }
void CContainerUI::SetVScrollBarAlwaysShown(bool bAlways) {
  if (m_bVScrollAlwaysShown == bAlways) return;
  m_bVScrollAlwaysShown = bAlways;
  NeedUpdate();
}

void CContainerUI::EnableScrollBar(bool bEnableVertical, bool) {
  if (m_bVScrollEnabled == bEnableVertical) return;
  m_bVScrollEnabled = bEnableVertical;
  if (!bEnableVertical) m_iScrollPos = m_iScrollRange = 0;
  NeedUpdate();
}

void CContainerUI::EnsureChildVisible(CControlUI* pControl) {
  if (!pControl || GetItemIndex(pControl) < 0 || m_iScrollRange <= 0) return;
  RECT client = GetClientRect();
  RECT r = pControl->GetPos();
  // The child's rectangle already includes the scroll offset, so its distance past the edge is the
  // correction: at offset 40, a child ending at 230 in an area ending at 200 scrolls to 70.
  if (r.top < client.top)
    SetScrollPos(SIZE{0, m_iScrollPos - (client.top - r.top)});
  else if (r.bottom > client.bottom)
    SetScrollPos(SIZE{0, m_iScrollPos + (r.bottom - client.bottom)});
}

// ---------------------------------------------------------------------------

namespace {

// Lays children out along one axis. `vertical` picks the axis; returns the
// space the children need along it.
int LayoutLine(CContainerUI& box, const std::vector<CControlUI*>& items, RECT rc, int childPadding, int scroll,
               bool vertical) {
  const int avail = vertical ? rc.bottom - rc.top : rc.right - rc.left;
  const int cross = vertical ? rc.right - rc.left : rc.bottom - rc.top;
  int fixed = 0, adjustables = 0, count = 0;
  auto mainOf = [vertical](SIZE s) { return vertical ? s.cy : s.cx; };
  auto minOf = [vertical](CControlUI* c) { return vertical ? c->GetMinHeight() : c->GetMinWidth(); };
  auto maxOf = [vertical](CControlUI* c) { return vertical ? c->GetMaxHeight() : c->GetMaxWidth(); };
  auto padBefore = [vertical](const RECT& p) { return vertical ? p.top : p.left; };
  auto padAfter = [vertical](const RECT& p) { return vertical ? p.bottom : p.right; };
  std::vector<SIZE> sizes(items.size());
  for (size_t i = 0; i < items.size(); ++i) {
    CControlUI* c = items[i];
    if (!c->IsVisible() || c->IsFloat()) continue;
    // Measured once, so both passes use the same answer. A 0 along the axis marks a child that
    // shares the free space.
    sizes[i] = c->EstimateSize(SIZE{vertical ? cross : avail, vertical ? avail : cross});
    int m = mainOf(sizes[i]);
    if (m == 0) {
      ++adjustables;
      m = minOf(c);
    } else {
      m = std::clamp(m, minOf(c), maxOf(c));
    }
    RECT pad = c->GetPadding();
    fixed += m + padBefore(pad) + padAfter(pad);
    ++count;
  }
  if (count > 1) fixed += (count - 1) * childPadding;
  // Fixed sizes take their part first; the rest is shared by the others.
  int minShare = 0;
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i]->IsVisible() && !items[i]->IsFloat() && mainOf(sizes[i]) == 0) minShare += minOf(items[i]);
  // fixed also holds the sharers' minimums, so they are taken out before dividing. With 300
  // available, gaps of 10, one child of 100 and two sharers with minimums 0 and 50, fixed is 170
  // and minShare 50; 300 - 120 leaves 180, or 90 each.
  int remaining = std::max(0, avail - (fixed - minShare));
  int pos = (vertical ? rc.top : rc.left) - scroll;
  int needed = 0, seen = 0;
  for (size_t i = 0; i < items.size(); ++i) {
    CControlUI* c = items[i];
    if (!c->IsVisible()) continue;
    if (c->IsFloat()) continue;
    RECT pad = c->GetPadding();
    int m = mainOf(sizes[i]);
    if (m == 0) {
      // Dividing by the sharers still to come absorbs rounding: 181 gives 90, then 91. A sharer
      // stopped at its maximum leaves more for later ones; earlier ones are not revisited.
      int share = adjustables > 0 ? remaining / adjustables : 0;
      m = std::clamp(share, minOf(c), maxOf(c));
      remaining -= m;
      --adjustables;
    } else {
      m = std::clamp(m, minOf(c), maxOf(c));
    }
    int cm = vertical ? sizes[i].cx : sizes[i].cy;
    int crossSpace = cross - (vertical ? pad.left + pad.right : pad.top + pad.bottom);
    if (cm == 0) cm = crossSpace;
    cm = vertical ? std::clamp<int>(cm, c->GetMinWidth(), c->GetMaxWidth())
                  : std::clamp<int>(cm, c->GetMinHeight(), c->GetMaxHeight());
    RECT r;
    if (vertical) {
      int top = pos + pad.top;
      r = RECT{rc.left + pad.left, top, rc.left + pad.left + cm, top + m};
    } else {
      int left = pos + pad.left;
      r = RECT{left, rc.top + pad.top, left + m, rc.top + pad.top + cm};
    }
    c->SetPos(r, false);
    int step = m + padBefore(pad) + padAfter(pad);
    pos += step + childPadding;
    // Gaps count only between children, and the scroll offset is left out, so the caller can
    // compare the total with the client height.
    needed += step + (seen++ > 0 ? childPadding : 0);
  }
  (void)box;
  return needed;
}

}  // namespace

LPCTSTR CVerticalLayoutUI::GetClass() const { return u"VerticalLayoutUI"; }
void* CVerticalLayoutUI::GetInterface(LPCTSTR pstrName) {
  return kit::Equal(pstrName, u"VerticalLayout") ? this : CContainerUI::GetInterface(pstrName);
}
void CVerticalLayoutUI::SetPos(RECT rc, bool bNeedInvalidate) {
  // The container's own SetPos is bypassed because it would stack the children. Floats are placed
  // first and LayoutLine skips them.
  CControlUI::SetPos(rc, bNeedInvalidate);
  for (size_t i = 0; i < m_items.size(); ++i) SetFloatPos(static_cast<int>(i));
  // A range of 0 lets the first pass measure at full width, unless the bar is always shown.
  m_iScrollRange = 0;
  RECT client = GetClientRect();
  int needed = LayoutLine(*this, m_items, client, m_iChildPadding, m_iScrollPos, true);
  if (m_bVScrollEnabled && needed > client.bottom - client.top) {
    // Room for the bar, then again with the final width.
    m_iScrollRange = needed - (client.bottom - client.top);
    m_iScrollPos = std::clamp(m_iScrollPos, 0, m_iScrollRange);
    client = GetClientRect();
    needed = LayoutLine(*this, m_items, client, m_iChildPadding, m_iScrollPos, true);
  }
  // The narrower second pass can change the height needed, so the final range comes from the last
  // result.
  ProcessScrollBar(client, needed);
}

LPCTSTR CHorizontalLayoutUI::GetClass() const { return u"HorizontalLayoutUI"; }
void* CHorizontalLayoutUI::GetInterface(LPCTSTR pstrName) {
  return kit::Equal(pstrName, u"HorizontalLayout") ? this : CContainerUI::GetInterface(pstrName);
}
void CHorizontalLayoutUI::SetPos(RECT rc, bool bNeedInvalidate) {
  CControlUI::SetPos(rc, bNeedInvalidate);
  for (size_t i = 0; i < m_items.size(); ++i) SetFloatPos(static_cast<int>(i));
  RECT client = GetClientRect();
  // There is no horizontal scrolling: children that do not fit run past the right edge, where
  // DoPaint clips them.
  LayoutLine(*this, m_items, client, m_iChildPadding, 0, false);
}

LPCTSTR CTabLayoutUI::GetClass() const { return u"TabLayoutUI"; }
void* CTabLayoutUI::GetInterface(LPCTSTR pstrName) {
  return kit::Equal(pstrName, u"TabLayout") ? this : CContainerUI::GetInterface(pstrName);
}
bool CTabLayoutUI::Add(CControlUI* pControl) { return AddAt(pControl, GetCount()); }
bool CTabLayoutUI::AddAt(CControlUI* pControl, int iIndex) {
  if (!CContainerUI::AddAt(pControl, iIndex)) return false;
  const int index = GetItemIndex(pControl);
  // A selection can be asked for before its page exists. With m_iInitSel 2, pages 0 and 1 are
  // hidden in the last branch, and page 2 is selected here without a notification.
  if (m_iInitSel >= 0 && index == m_iInitSel) {
    for (int i = 0; i < GetCount(); ++i) GetItemAt(i)->SetVisible(i == index);
    m_iCurSel = index;
    m_iInitSel = -1;
  } else if (m_iCurSel == -1 && m_iInitSel < 0 && pControl->IsVisible()) {
    m_iCurSel = index;
  } else {
    // With page 1 selected, a new page at 0 makes the selected one 2.
    if (iIndex <= m_iCurSel) ++m_iCurSel;
    pControl->SetVisible(false);
  }
  return true;
}
bool CTabLayoutUI::Remove(CControlUI* pControl) {
  int index = GetItemIndex(pControl);
  if (!CContainerUI::Remove(pControl)) return false;
  if (m_iCurSel == index) {
    // Reset so that SelectItem does not return early on an equal index. Removing index 1 of three
    // pages selects index 1 again, which is now a different page that still has to be shown.
    m_iCurSel = -1;
    if (GetCount() > 0) SelectItem(std::min(index, GetCount() - 1));
  } else if (m_iCurSel > index) {
    --m_iCurSel;
  }
  return true;
}
void CTabLayoutUI::RemoveAll() {
  m_iCurSel = -1;
  CContainerUI::RemoveAll();
}
int CTabLayoutUI::GetCurSel() const { return m_iCurSel; }
bool CTabLayoutUI::SelectItem(int iIndex) {
  if (iIndex < 0 || iIndex >= GetCount()) return false;
  if (iIndex == m_iCurSel) return true;
  int old = m_iCurSel;
  m_iCurSel = iIndex;
  for (int i = 0; i < GetCount(); ++i) GetItemAt(i)->SetVisible(i == iIndex);
  NeedParentUpdate();
  if (m_pManager) {
    // Focus could be inside the page just hidden. The notification carries the new index in wParam
    // and the old one in lParam.
    m_pManager->SetFocus(nullptr);
    m_pManager->SendNotify(this, u"tabselect", static_cast<WPARAM>(m_iCurSel), static_cast<LPARAM>(old));
  }
  return true;
}
bool CTabLayoutUI::SelectItem(CControlUI* pControl) {
  int i = GetItemIndex(pControl);
  return i >= 0 && SelectItem(i);
}
void CTabLayoutUI::SetPos(RECT rc, bool bNeedInvalidate) { CContainerUI::SetPos(rc, bNeedInvalidate); }
void CTabLayoutUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  if (kit::Equal(pstrName, u"selectedid")) {
    int i = kit::ParseInt(pstrValue);
    // An index beyond the present pages waits for AddAt; a negative one changes nothing.
    if (i < GetCount())
      SelectItem(i);
    else
      m_iInitSel = i;
  }
  else
    CContainerUI::SetAttribute(pstrName, pstrValue);
}

}  // namespace DuiLib
