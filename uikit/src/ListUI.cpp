/*
 * Shows a scrolling list of selectable rows under a header, split between a list control and an
 * inner body it creates. The list keeps the current index and the look its rows share; rows added
 * to it go on to the body, which measures, stacks, scrolls and places them. A row handles hover,
 * clicks and Return through shared templates and hands most other input to the list, whose key
 * handling moves the selection. Selecting runs both ways between row and list, so each side
 * records its new state before calling the other. The body keeps row slots between layouts, so
 * that scrolling need move only the rows in or leaving the view.
 */
#include "uikit/ListUI.h"

#include <algorithm>

#include <QPainter>

#include "KitInternal.h"
#include "WinMsg.h"
#include "uikit/DialogBuilder.h"
#include "uikit/PaintManagerUI.h"
#include "uikit/RenderEngine.h"
#include "uikit/TextMeasurer.h"

namespace DuiLib {
namespace {

// GetInterface returns a void pointer, so this cast is right only because the row classes convert
// to IListItemUI* before returning it. Null and controls that are not rows give null.
IListItemUI* AsListItem(CControlUI* c) {
  return c ? static_cast<IListItemUI*>(c->GetInterface(u"ListItem")) : nullptr;
}

// Registers the list kinds with the layout builder when the kit loads.
const bool kRegistered = [] {
  CDialogBuilder::RegisterControl(u"List", []() -> CControlUI* { return new CListUI; });
  CDialogBuilder::RegisterControl(u"ListHeader", []() -> CControlUI* { return new CListHeaderUI; });
  CDialogBuilder::RegisterControl(u"ListHeaderItem", []() -> CControlUI* { return new CListHeaderItemUI; });
  CDialogBuilder::RegisterControl(u"ListLabelElement", []() -> CControlUI* { return new CListLabelElementUI; });
  CDialogBuilder::RegisterControl(u"ListContainerElement",
                                  []() -> CControlUI* { return new CListContainerElementUI; });
  return true;
}();

// Background of a row in its state, 0 for none.
DWORD RowBkColor(const TListInfoUI* info, bool enabled, bool selected, bool hot) {
  // Disabled wins over selected, and selected over hot.
  if (!info) return 0;
  if (!enabled) return info->dwDisabledBkColor;
  if (selected) return info->dwSelectedBkColor;
  if (hot) return info->dwHotBkColor;
  return info->dwBkColor;
}

void PaintRowBk(HDC hDC, CControlUI* row, CPaintManagerUI* pm, const TListInfoUI* info, const RECT& rc,
                bool selected, bool hot) {
  if (!info) return;
  DWORD color = RowBkColor(info, row->IsEnabled(), selected, hot);
  if (color) CRenderEngine::DrawColor(hDC, rc, color);
  // A disabled row keeps the normal image; only its colour differs.
  const CDuiString& image = !row->IsEnabled() ? info->sBkImage
                            : selected        ? info->sSelectedImage
                            : hot             ? info->sHotImage
                                              : info->sBkImage;
  if (!image.IsEmpty()) CRenderEngine::DrawImageString(hDC, pm, rc, rc, image);
  if (info->dwLineColor) {
    // The bottom edge is exclusive: a row ending at 40 gets its line at y 39, inside the row.
    RECT line{rc.left, rc.bottom - 1, rc.right, rc.bottom - 1};
    CRenderEngine::DrawLine(hDC, line, 1, info->dwLineColor);
  }
}

// Hot tracking shared by both row kinds. A leave while the pointer is still
// inside the row comes from one of its children and is not a leave.
template <class Row>
bool HandleRowMouse(Row* row, CPaintManagerUI* pm, TEventUI& event, bool& hot) {
  // True means the event is used up and RouteRowEvent stops there. The hot flag belongs to the row
  // and is changed through the reference.
  switch (event.Type) {
    case UIEVENT_MOUSEENTER:
      // A second enter while hot sends no second itemhover.
      if (!row->IsEnabled() || hot) return true;
      hot = true;
      row->Invalidate();
      if (pm) pm->SendNotify(row, u"itemhover", 0, 0);
      return true;
    case UIEVENT_MOUSELEAVE: {
      const RECT& rc = row->GetPos();
      const POINT pt = event.ptMouse;
      // The right and bottom edges lie outside, so neighbouring rows do not both claim a shared
      // edge. A leave sent by the row itself always counts, wherever the pointer is.
      if (pt.x >= rc.left && pt.x < rc.right && pt.y >= rc.top && pt.y < rc.bottom && event.pSender != row)
        return true;
      if (!hot) return true;
      hot = false;
      row->Invalidate();
      if (pm) pm->SendNotify(row, u"itemleave", 0, 0);
      return true;
    }
    case UIEVENT_BUTTONDOWN:
    case UIEVENT_RBUTTONDOWN:
      if (row->IsEnabled()) {
        // Sent before Select, so itemclick comes ahead of any itemselect the selection causes.
        if (pm) pm->SendNotify(row, u"itemclick", 0, 0);
        row->Select();
        row->Invalidate();
      }
      return true;
    case UIEVENT_DBLCLICK:
      if (row->IsEnabled() && pm) pm->SendNotify(row, u"itemdbclick", 0, 0);
      return true;
    case UIEVENT_BUTTONUP:
    // Swallowed here so that they do not travel on to the owner.
    case UIEVENT_MOUSEMOVE:
      return true;
    default:
      return false;
  }
}

// Selection change of a row on behalf of its owner: selecting goes through
// the owner so that it keeps one current row.
template <class Row>
bool SelectRow(Row* row, IListOwnerUI* owner, bool& selected, bool bSelect, bool bTriggerEvent) {
  if (!row->IsEnabled()) return false;
  if (selected == bSelect) return true;
  // Set before the owner is called, since its SelectItem calls this row's Select again; that inner
  // call finds nothing to change and returns true, which ends the recursion. Clicking row 3 while
  // 1 is current: row 3 is marked, the owner makes 3 current and unselects row 1, then asks row 3
  // again.
  selected = bSelect;
  if (bSelect && owner) owner->SelectItem(row->GetIndex(), false, bTriggerEvent);
  // A row unselected by itself is no longer its owner's current row, so
  // selecting it again is a change the owner reports.
  if (!bSelect && owner && owner->GetCurSel() == row->GetIndex()) owner->SelectItem(-1, false, false);
  row->Invalidate();
  return true;
}

// Event routing shared by both row kinds; false leaves the event to the row's
// own base class (a row without an owner).
template <class Row>
bool RouteRowEvent(Row* row, IListOwnerUI* owner, bool& hot, TEventUI& event) {
  // A row that takes no mouse input leaves it to its owner. The two bounds are markers and not
  // events themselves, hence the strict comparisons.
  if (!row->IsMouseEnabled() && event.Type > UIEVENT__MOUSEBEGIN && event.Type < UIEVENT__MOUSEEND) {
    if (owner) owner->DoEvent(event);
    return true;
  }
  if (HandleRowMouse(row, row->GetManager(), event, hot)) return true;
  // Return acts on the row; other keys go on to the owner, which is how the arrow keys reach the
  // list from a focused row.
  if (event.Type == UIEVENT_KEYDOWN && event.chKey == VK_RETURN && row->IsEnabled()) {
    row->Activate();
    return true;
  }
  if (event.Type == UIEVENT_TIMER || event.Type == UIEVENT_CONTEXTMENU || event.Type == UIEVENT_SETFOCUS ||
      event.Type == UIEVENT_KILLFOCUS) {
    // These concern the row itself, so they stop at CControlUI even for a container row, whose own
    // base class is skipped.
    row->CControlUI::DoEvent(event);
    return true;
  }
  if (!owner) return false;
  owner->DoEvent(event);
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// CListUI

CListUI::CListUI() {
  // The header must be entry 0 and the body follows it: AddAt replaces a header through
  // m_items[0]. Both get the list as parent now, and no manager yet.
  m_pHeader = new CListHeaderUI;
  m_pList = new CListBodyUI(this);
  m_pList->EnableScrollBar(true);
  // Straight into the children: the container calls count rows, not these.
  m_items = {m_pHeader, m_pList};
  m_pHeader->SetManager(nullptr, this, false);
  m_pList->SetManager(nullptr, this, false);
}

CListUI::~CListUI() = default;

LPCTSTR CListUI::GetClass() const { return u"ListUI"; }
void* CListUI::GetInterface(LPCTSTR pstrName) {
  if (kit::Equal(pstrName, u"List")) return this;
  // Converted to the owner interface before it becomes a void pointer, because the rows' SetOwner
  // casts it straight back to that type.
  if (kit::Equal(pstrName, u"IList") || kit::Equal(pstrName, u"ListOwner"))
    return static_cast<IListOwnerUI*>(this);
  return CVerticalLayoutUI::GetInterface(pstrName);
}
UINT CListUI::GetControlFlags() const { return UIFLAG_TABSTOP; }

// Row positions are the body's; the header is not counted.
CControlUI* CListUI::GetItemAt(int iIndex) const { return m_pList->GetItemAt(iIndex); }
// The index stored in the row answers without a search, but is believed only if that position
// really holds the control. A stale index, or a child that is no row, falls back to the body's
// lookup.
int CListUI::GetItemIndex(CControlUI* pControl) const {
  IListItemUI* item = AsListItem(pControl);
  if (item && item->GetOwner() == this && GetItemAt(item->GetIndex()) == pControl) return item->GetIndex();
  return m_pList->GetItemIndex(pControl);
}
bool CListUI::SetItemIndex(CControlUI* pControl, int iIndex) {
  const int old = GetItemIndex(pControl);
  if (old < 0 || !m_pList->SetItemIndex(pControl, iIndex)) return false;
  CControlUI* selected = m_iCurSel >= 0 ? GetItemAt(m_iCurSel == old ? iIndex : m_iCurSel) : nullptr;
  // Rows between the two positions shift as well, so numbering starts at the smaller one: moving
  // row 5 to 2 renumbers from 2.
  Reindex(std::min(old, iIndex));
  if (selected) m_iCurSel = GetItemIndex(selected);
  return true;
}
int CListUI::GetCount() const { return m_pList->GetCount(); }

bool CListUI::Add(CControlUI* pControl) { return AddAt(pControl, GetCount()); }

// Sorts a new child by kind: header items join the header, a header replaces the present one, and
// anything else goes to the body. Only the last case touches row indexes.
bool CListUI::AddAt(CControlUI* pControl, int iIndex) {
  if (!pControl) return false;
  if (pControl->GetInterface(u"ListHeaderItem")) return m_pHeader->Add(pControl);
  if (pControl->GetInterface(u"ListHeader")) {
    // A header given in a layout replaces the empty one.
    CControlUI* old = m_pHeader;
    // Both the member and the child entry are switched before the old header is disposed of, so
    // neither still points to it then.
    m_pHeader = static_cast<CListHeaderUI*>(pControl);
    m_items[0] = m_pHeader;
    if (m_pManager)
      m_pManager->InitControls(m_pHeader, this);
    else
      m_pHeader->SetManager(nullptr, this, false);
    Dispose(old);
    NeedUpdate();
    return true;
  }
  // Owner and index first: a row's DoInit runs inside the body's AddAt.
  IListItemUI* item = AsListItem(pControl);
  // A child that is not a row is accepted too, but gets no owner or index.
  if (item) {
    item->SetOwner(this);
    item->SetIndex(iIndex);
  }
  if (!m_pList->AddAt(pControl, iIndex)) {
    // The body refused the row, so it must not keep pointing to this list.
    if (item) item->SetOwner(nullptr);
    return false;
  }
  // A row inserted at or before the current one pushes it down: with row 3 current, inserting at 1
  // makes it 4.
  if (m_iCurSel >= iIndex) ++m_iCurSel;
  // An appended row already has its index, so filling a list from the top does not renumber on
  // each call.
  if (iIndex < GetCount() - 1) Reindex(iIndex);
  return true;
}

bool CListUI::Remove(CControlUI* pControl) {
  const int i = GetItemIndex(pControl);
  // The qualified call stays with this class's RemoveAt even if a derived list overrides it.
  return i >= 0 && CListUI::RemoveAt(i);
}

bool CListUI::RemoveAt(int iIndex) {
  CControlUI* c = GetItemAt(iIndex);
  if (!c) return false;
  // Removing the current row leaves none selected, and no itemselect is sent.
  if (iIndex == m_iCurSel) m_iCurSel = -1;
  // The link to the owner is cut while the row is still in the list; the row is not used after the
  // body has removed it.
  if (IListItemUI* item = AsListItem(c)) item->SetOwner(nullptr);
  if (!m_pList->RemoveAt(iIndex)) return false;
  // With row 5 current, removing row 2 makes it 4.
  if (m_iCurSel > iIndex) --m_iCurSel;
  Reindex(iIndex);
  return true;
}

// Owners are cleared first, while the rows can still be reached through the body.
void CListUI::RemoveAll() {
  m_iCurSel = -1;
  for (int i = 0; i < GetCount(); ++i)
    if (IListItemUI* item = AsListItem(GetItemAt(i))) item->SetOwner(nullptr);
  m_pList->RemoveAll();
}

// Has to follow a change of order or a removal, so that a row's stored index matches its place
// again. A negative start counts as 0.
void CListUI::Reindex(int iFrom) {
  for (int i = std::max(0, iFrom); i < GetCount(); ++i)
    if (IListItemUI* item = AsListItem(GetItemAt(i))) item->SetIndex(i);
}

// Searches from iIndex itself in one direction and does not wrap; -1 when no visible, enabled row
// is found. The start is clamped, so moving down from the last of 10 rows starts at 9 again and
// finds the same row.
int CListUI::FindSelectable(int iIndex, bool bForward) const {
  if (GetCount() == 0) return -1;
  iIndex = std::clamp(iIndex, 0, GetCount() - 1);
  auto selectable = [this](int i) {
    CControlUI* c = GetItemAt(i);
    return c && AsListItem(c) && c->IsVisible() && c->IsEnabled();
  };
  const int step = bForward ? 1 : -1;
  for (int i = iIndex; i >= 0 && i < GetCount(); i += step)
    if (selectable(i)) return i;
  return -1;
}

// True means the asked row is current, including when it was already. Clearing with a negative
// index returns false although it takes effect.
bool CListUI::SelectItem(int iIndex, bool bTakeFocus, bool bTriggerEvent) {
  if (iIndex == m_iCurSel) return true;
  const int old = m_iCurSel;
  if (iIndex < 0) {
    // Cleared before the row is told: SelectRow calls back only while the owner still names that
    // row as current.
    m_iCurSel = -1;
    if (IListItemUI* item = AsListItem(GetItemAt(old))) item->Select(false, false);
    return false;
  }
  CControlUI* c = GetItemAt(iIndex);
  IListItemUI* item = AsListItem(c);
  // Tested before anything changes, so a refused row leaves the old selection in place.
  if (!item || !c->IsVisible() || !c->IsEnabled()) return false;
  // The current index is set first: the row's Select calls back here.
  m_iCurSel = iIndex;
  if (IListItemUI* prev = AsListItem(GetItemAt(old))) prev->Select(false, false);
  // By now the previous row is unselected, so a refusal here ends with no current row.
  if (!item->Select(true, false)) {
    m_iCurSel = -1;
    return false;
  }
  EnsureVisible(iIndex);
  if (bTakeFocus) c->SetFocus();
  // Carries the new index and the previous one, which is -1 when nothing was selected.
  if (bTriggerEvent && m_pManager) m_pManager->SendNotify(this, u"itemselect", iIndex, old);
  return true;
}

// Adds up estimated sizes instead of reading positions, so it also works for rows not laid out
// yet. With rows 24 high, no padding of their own and a child padding of 2, row 3 starts at 3 * 26
// = 78. The cost grows with the index.
int CListUI::RowTop(int iIndex) const {
  int top = 0;
  const int width = m_pList->GetWidth();
  const int padding = m_pList->GetChildPadding();
  for (int i = 0; i < iIndex; ++i) {
    CControlUI* c = GetItemAt(i);
    if (!c->IsVisible() || c->IsFloat()) continue;
    RECT pad = c->GetPadding();
    top += c->EstimateSize(SIZE{width, 0}).cy + pad.top + pad.bottom + padding;
  }
  return top;
}

// Scrolls by the least that shows the row: one above the view goes to its top, one below to its
// bottom. In a view 100 high at position 0, a row from 120 to 144 gives position 44.
void CListUI::EnsureVisible(int iIndex) {
  CControlUI* c = GetItemAt(iIndex);
  if (!c || !c->IsVisible()) return;
  RECT body = m_pList->GetPos();
  const RECT inset = m_pList->GetInset();
  const int view = (body.bottom - body.top) - inset.top - inset.bottom;
  if (view <= 0) return;  // not laid out yet: nothing is hidden
  const RECT pad = c->GetPadding();
  const int top = RowTop(iIndex) + pad.top;
  const int bottom = top + c->EstimateSize(SIZE{m_pList->GetWidth(), 0}).cy;
  int pos = m_pList->GetScrollPos().cy;
  if (top < pos)
    pos = top;
  else if (bottom > pos + view)
    pos = bottom - view;
  else
    return;
  // The direct setter has no upper limit, because the known scroll range may be older than the
  // row; the body's next SetPos clamps it.
  m_pList->SetScrollPosDirect(pos);
}

// The callback receives the two controls' pointers as integers and puts the first one ahead when
// it returns a negative number. Equal rows keep their order. The current row is remembered by
// pointer, as its index changes.
bool CListUI::SortItems(PULVCompareFunc pfnCompare, UINT_PTR dwData) {
  if (!pfnCompare) return false;
  CControlUI* selected = GetItemAt(m_iCurSel);
  std::vector<CControlUI*>& items = m_pList->Items();
  std::stable_sort(items.begin(), items.end(), [&](CControlUI* a, CControlUI* b) {
    return pfnCompare(reinterpret_cast<UINT_PTR>(a), reinterpret_cast<UINT_PTR>(b), dwData) < 0;
  });
  // Renumbered before the lookup, so that GetItemIndex can use the rows' stored indexes.
  Reindex(0);
  m_iCurSel = selected ? GetItemIndex(selected) : -1;
  m_pList->NeedUpdate();
  return true;
}

SIZE CListUI::GetScrollPos() const { return m_pList->GetScrollPos(); }
SIZE CListUI::GetScrollRange() const { return m_pList->GetScrollRange(); }
void CListUI::SetScrollPos(SIZE szPos) { m_pList->SetScrollPos(szPos); }
void CListUI::LineUp() { m_pList->LineUp(); }
void CListUI::LineDown() { m_pList->LineDown(); }
void CListUI::PageUp() { m_pList->PageUp(); }
void CListUI::PageDown() { m_pList->PageDown(); }
void CListUI::HomeUp() { m_pList->HomeUp(); }
void CListUI::EndDown() { m_pList->EndDown(); }
void CListUI::EnableScrollBar(bool bEnableVertical, bool bEnableHorizontal) {
  m_pList->EnableScrollBar(bEnableVertical, bEnableHorizontal);
}
void CListUI::SetVScrollBarAlwaysShown(bool bAlways) { m_pList->SetVScrollBarAlwaysShown(bAlways); }
int CListUI::GetVScrollBarWidth() const { return m_pList->GetScrollBarWidth(); }
// Both bars share one thickness, so the width serves as the height.
int CListUI::GetHScrollBarHeight() const { return m_pList->GetScrollBarWidth(); }

// Font and text padding go into the estimated height of label rows, so these setters ask for a
// layout; the colour setters below only repaint.
void CListUI::SetItemFont(int index) { m_info.nFont = index; NeedUpdate(); }
void CListUI::SetItemTextStyle(UINT uStyle) { m_info.uTextStyle = uStyle; NeedUpdate(); }
void CListUI::SetItemTextPadding(RECT rc) { m_info.rcTextPadding = rc; NeedUpdate(); }
void CListUI::SetItemTextColor(DWORD c) { m_info.dwTextColor = c; Invalidate(); }
void CListUI::SetItemBkColor(DWORD c) { m_info.dwBkColor = c; Invalidate(); }
void CListUI::SetSelectedItemTextColor(DWORD c) { m_info.dwSelectedTextColor = c; Invalidate(); }
void CListUI::SetSelectedItemBkColor(DWORD c) { m_info.dwSelectedBkColor = c; Invalidate(); }
void CListUI::SetHotItemTextColor(DWORD c) { m_info.dwHotTextColor = c; Invalidate(); }
void CListUI::SetHotItemBkColor(DWORD c) { m_info.dwHotBkColor = c; Invalidate(); }
void CListUI::SetDisabledItemTextColor(DWORD c) { m_info.dwDisabledTextColor = c; Invalidate(); }
void CListUI::SetDisabledItemBkColor(DWORD c) { m_info.dwDisabledBkColor = c; Invalidate(); }
void CListUI::SetItemLineColor(DWORD c) { m_info.dwLineColor = c; Invalidate(); }

// Events come from the list itself, from the body and from rows that passed them on, so one
// handler serves them wherever the focus is.
void CListUI::DoEvent(TEventUI& event) {
  if (!IsMouseEnabled() && event.Type > UIEVENT__MOUSEBEGIN && event.Type < UIEVENT__MOUSEEND) {
    CVerticalLayoutUI::DoEvent(event);
    return;
  }
  switch (event.Type) {
    case UIEVENT_KEYDOWN:
      switch (event.chKey) {
        case VK_UP: {
          // With nothing selected the index is -1, so Up starts at -2, which is clamped to row 0;
          // Down also starts at 0.
          const int i = FindSelectable(m_iCurSel - 1, false);
          if (i >= 0) SelectItem(i, true);
          return;
        }
        case VK_DOWN: {
          const int i = FindSelectable(m_iCurSel + 1, true);
          if (i >= 0) SelectItem(i, true);
          return;
        }
        case VK_HOME: {
          const int i = FindSelectable(0, true);
          if (i >= 0) SelectItem(i, true);
          return;
        }
        case VK_END: {
          const int i = FindSelectable(GetCount() - 1, false);
          if (i >= 0) SelectItem(i, true);
          return;
        }
        // Paging scrolls the view and leaves the selection alone.
        case VK_PRIOR: PageUp(); return;
        case VK_NEXT: PageDown(); return;
        case VK_RETURN:
          if (CControlUI* c = GetItemAt(m_iCurSel)) c->Activate();
          return;
        default: break;
      }
      break;
    case UIEVENT_SCROLLWHEEL:
      // A wParam of 0 scrolls up, any other value down.
      if (event.wParam == 0)
        LineUp();
      else
        LineDown();
      return;
    default: break;
  }
  CVerticalLayoutUI::DoEvent(event);
}

void CListUI::SetPos(RECT rc, bool bNeedInvalidate) {
  // Settled before the base class places the children, so a header without items is already hidden
  // then.
  m_pHeader->SetVisible(m_pHeader->GetCount() > 0);
  CVerticalLayoutUI::SetPos(rc, bNeedInvalidate);
}

void CListUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  const CDuiString n(pstrName);
  const CDuiString v(pstrValue);
  if (n == u"header") {
    m_pHeader->SetVisible(v != u"hidden");
  } else if (n == u"vscrollbar") {
    // Each attribute changes one direction and passes the other's present state back in.
    EnableScrollBar(kit::ParseBool(v), m_pList->IsHScrollBarEnabled());
  } else if (n == u"hscrollbar") {
    EnableScrollBar(m_pList->IsVScrollBarEnabled(), kit::ParseBool(v));
  } else if (n == u"itemfont") {
    SetItemFont(kit::ParseInt(v));
  } else if (n == u"itemalign") {
    UINT style = m_info.uTextStyle & ~(DT_LEFT | DT_CENTER | DT_RIGHT);
    if (v.Find(u"center") >= 0) style |= DT_CENTER;
    if (v.Find(u"right") >= 0) style |= DT_RIGHT;
    SetItemTextStyle(style);
  } else if (n == u"itemendellipsis") {
    SetItemTextStyle(kit::ParseBool(v) ? (m_info.uTextStyle | DT_END_ELLIPSIS)
                                       : (m_info.uTextStyle & ~DT_END_ELLIPSIS));
  } else if (n == u"itemtextpadding") {
    SetItemTextPadding(kit::ParseRect(v));
  } else if (n == u"itemtextcolor") {
    SetItemTextColor(CRenderEngine::ParseColor(v));
  } else if (n == u"itembkcolor") {
    SetItemBkColor(CRenderEngine::ParseColor(v));
  } else if (n == u"itembkimage") {
    m_info.sBkImage = v;
  } else if (n == u"itemselectedtextcolor") {
    SetSelectedItemTextColor(CRenderEngine::ParseColor(v));
  } else if (n == u"itemselectedbkcolor") {
    SetSelectedItemBkColor(CRenderEngine::ParseColor(v));
  } else if (n == u"itemselectedimage") {
    m_info.sSelectedImage = v;
  } else if (n == u"itemhottextcolor") {
    SetHotItemTextColor(CRenderEngine::ParseColor(v));
  } else if (n == u"itemhotbkcolor") {
    SetHotItemBkColor(CRenderEngine::ParseColor(v));
  } else if (n == u"itemhotimage") {
    m_info.sHotImage = v;
  } else if (n == u"itemdisabledtextcolor") {
    SetDisabledItemTextColor(CRenderEngine::ParseColor(v));
  } else if (n == u"itemdisabledbkcolor") {
    SetDisabledItemBkColor(CRenderEngine::ParseColor(v));
  } else if (n == u"itemlinecolor") {
    SetItemLineColor(CRenderEngine::ParseColor(v));
  } else if (n == u"itemshowhtml") {
    m_info.bShowHtml = kit::ParseBool(v);
  } else if (n == u"inset" || n == u"childpadding" || n == u"scrollstep" || n == u"vscrollbarwidth" ||
             n == u"alwaysvscroll") {
    // Spacing and scrolling of rows belong to the body.
    m_pList->SetAttribute(pstrName, pstrValue);
  } else {
    CVerticalLayoutUI::SetAttribute(pstrName, pstrValue);
  }
}

// ---------------------------------------------------------------------------
// Body, header

CListBodyUI::CListBodyUI(CListUI* pOwner) : m_pOwner(pOwner) {}
LPCTSTR CListBodyUI::GetClass() const { return u"ListBodyUI"; }
// The list handles these with its own base class and does not send them back here, so the two do
// not loop.
void CListBodyUI::DoEvent(TEventUI& event) {
  if (m_pOwner)
    m_pOwner->DoEvent(event);
  else
    CVerticalLayoutUI::DoEvent(event);
}
// Fills the row slots and returns false when a row needs the general layout; unchanged is written
// only on success. Comparing with the old slots makes sense only if they come from a completed
// layout with the same number of rows.
bool CListBodyUI::MeasureRows(int width, bool* unchanged) {
  const bool comparable = m_bRowsLaid && m_rows.size() == m_items.size();
  bool same = comparable;
  if (!comparable) m_rows.resize(m_items.size());
  m_bRowsFixed = true;
  for (size_t i = 0; i < m_items.size(); ++i) {
    CControlUI* c = m_items[i];
    RowSlot row;
    row.control = c;
    row.shown = c->IsVisible();
    if (row.shown) {
      const SIZE sz = c->EstimateSize(SIZE{width, 0});
      // A height of 0 asks for a share of the free space. Leaving here can keep half-updated slots
      // behind, so the caller must clear m_bRowsLaid.
      if (sz.cy <= 0 || c->IsFloat()) return false;
      row.height = std::clamp<int>(sz.cy, c->GetMinHeight(), c->GetMaxHeight());
      row.pad = c->GetPadding();
      if (m_bHScrollEnabled && sz.cx > 0)
        row.width = std::clamp<int>(sz.cx, c->GetMinWidth(), c->GetMaxWidth()) + row.pad.left + row.pad.right;
      // A row counts as fixed only if its estimate is the set size. Otherwise, as with a height
      // derived from a font, it has to be measured again at each layout.
      if (sz.cy != c->GetFixedHeight() || (m_bHScrollEnabled && sz.cx != c->GetFixedWidth())) m_bRowsFixed = false;
    }
    RowSlot& slot = m_rows[i];
    if (same && !slot.SameSize(row)) same = false;
    // The stacked position is carried over, because SetPos does not stack again when nothing
    // changed.
    row.top = slot.top;
    slot = row;
  }
  *unchanged = same;
  return true;
}

// Rows whose slot reaches into the view; slots never overlap (no negative
// spacing, checked when the rows are stacked), so their ends only grow.
std::pair<size_t, size_t> CListBodyUI::RowsInView(const RECT& client) const {
  // Two binary searches give a half-open range. With rows 20 high and no spacing, position 50 and
  // a view of 40 cover 50 to 90: row 2 is the first to end after 50, row 5 the first to start at
  // or after 90, so the result is {2, 5}.
  const int from = m_iScrollPos, to = m_iScrollPos + (client.bottom - client.top);
  auto first = std::partition_point(m_rows.begin(), m_rows.end(), [&](const RowSlot& r) {
    return (r.shown ? r.top + r.pad.top + r.height : r.top) <= from;
  });
  auto end = std::partition_point(first, m_rows.end(), [&](const RowSlot& r) {
    return !r.shown || r.top + r.pad.top < to;
  });
  return {static_cast<size_t>(first - m_rows.begin()), static_cast<size_t>(end - m_rows.begin())};
}

void CListBodyUI::PlaceRow(size_t i, const RECT& client, int x, int rowSpace) {
  const RowSlot& row = m_rows[i];
  if (!row.shown) return;
  CControlUI* c = row.control;
  const int crossSpace = rowSpace - row.pad.left - row.pad.right;
  int cx = c->EstimateSize(SIZE{crossSpace, row.height}).cx;
  // A row without a width of its own fills the space.
  if (cx <= 0) cx = crossSpace;
  cx = std::clamp<int>(cx, c->GetMinWidth(), c->GetMaxWidth());
  const int y = client.top - m_iScrollPos + row.top + row.pad.top;
  const RECT r{x + row.pad.left, y, x + row.pad.left + cx, y + row.height};
  // A row in the view gets its full layout, children included. One outside only records its
  // rectangle, which saves laying out its children but means it must be placed again before it is
  // shown.
  if (r.bottom > client.top && r.top < client.bottom)
    c->SetPos(r, false);
  else
    c->CControlUI::SetPos(r, false);
}

void CListBodyUI::SetVisible(bool bVisible) {
  // Makes the next SetPos measure and place the rows in full, and painting consider them all until
  // then.
  m_bRowsLaid = false;
  CVerticalLayoutUI::SetVisible(bVisible);
}
void CListBodyUI::SetInternVisible(bool bVisible) {
  m_bRowsLaid = false;
  CVerticalLayoutUI::SetInternVisible(bVisible);
}

// Leaves the body itself unmarked when only the position moved: the manager is asked for a layout,
// and SetPos can then trust the measured rows. Marking the body would force a new measurement. If
// a layout is already due or the body is hidden, the normal request is used.
void CListBodyUI::ScrollMoved() {
  if (IsUpdateNeeded() || !IsVisible()) {
    NeedUpdate();
    return;
  }
  Invalidate();
  if (m_pManager) m_pManager->NeedUpdate();
}

// Works in a fixed order: measure the rows, stack them, decide on the bars, clamp the scroll
// positions, then place rows. Each step uses numbers from the one before.
void CListBodyUI::SetPos(RECT rc, bool bNeedInvalidate) {
  const RECT before = m_rcLaid;
  bool unchanged = false;
  // Nothing reported a change since the last layout, and every row's size
  // is one whose changes are reported: the rows are as measured.
  const bool trusted = m_bRowsLaid && m_bRowsFixed && !IsUpdateNeeded() && m_rows.size() == m_items.size();
  // Rows that share out the free space, or float, need the general layout.
  if (trusted) {
    unchanged = true;
  } else if (!MeasureRows(rc.right - rc.left, &unchanged)) {
    // The general layout knows nothing of the slots or the horizontal bar, so both are reset
    // first.
    m_bRowsLaid = false;
    m_iHScrollPos = m_iHScrollRange = 0;
    m_rcHBar = RECT{0, 0, 0, 0};
    CVerticalLayoutUI::SetPos(rc, bNeedInvalidate);
    return;
  }
  // Measured sizes alone are not enough: the tops also depend on the child padding, and the placed
  // rows on the body's rectangle.
  unchanged = unchanged && m_iChildPaddingLaid == m_iChildPadding && rc.left == before.left &&
              rc.top == before.top && rc.right == before.right && rc.bottom == before.bottom;
  // Negative spacing could make rows overlap, and the binary searches in RowsInView need ends that
  // only grow.
  bool stackable = m_iChildPadding >= 0;
  if (!unchanged) {
    int y = 0, count = 0;
    m_iWidest = 0;
    for (RowSlot& row : m_rows) {
      row.top = y;
      if (!row.shown) continue;
      if (row.pad.top < 0 || row.pad.bottom < 0) stackable = false;
      // The spacing goes before each shown row but the first: three rows of 20 with spacing 5
      // start at 0, 25 and 50 and need 70. A hidden row takes the current position and adds
      // nothing.
      if (count++ > 0) row.top = y += m_iChildPadding;
      y += row.height + row.pad.top + row.pad.bottom;
      m_iWidest = std::max(m_iWidest, row.width);
    }
    m_iNeeded = y;
  }
  const int needed = m_iNeeded, widest = m_iWidest;
  // Calls the plain control's version, since the container's own layout would place the children a
  // second time.
  CControlUI::SetPos(rc, bNeedInvalidate);
  // Reset first so that GetClientRect gives the area without a vertical bar.
  m_iScrollRange = 0;
  RECT client = GetClientRect();
  // Each bar takes room from the other direction, so a vertical bar can make
  // rows too wide and a horizontal one can make them too tall.
  int hbar = m_bHScrollEnabled && widest > client.right - client.left ? m_iScrollBarWidth : 0;
  if (m_bVScrollEnabled && needed > client.bottom - client.top - hbar) {
    // Take a 200 by 100 area, bars of 16, rows needing 120 and a widest row of 195. The height
    // overflows by 20; the vertical bar leaves a width of 184, so a horizontal bar is needed too
    // and the range becomes 36. The view is then 84 high, and 84 + 36 is again 120.
    m_iScrollRange = needed - (client.bottom - client.top - hbar);
    client = GetClientRect();  // less the bar
    if (m_bHScrollEnabled && !hbar && widest > client.right - client.left) {
      hbar = m_iScrollBarWidth;
      m_iScrollRange += hbar;
    }
  }
  client.bottom = std::max(client.top, client.bottom - hbar);
  m_iHScrollRange = hbar ? widest - (client.right - client.left) : 0;
  // Positions are clamped after the ranges are known, since a range may have shrunk since the last
  // layout.
  m_iHScrollPos = std::clamp(m_iHScrollPos, 0, m_iHScrollRange);
  m_rcHBar = hbar ? RECT{client.left, client.bottom, client.right, client.bottom + hbar} : RECT{0, 0, 0, 0};
  m_iScrollPos = std::clamp(m_iScrollPos, 0, m_iScrollRange);
  const int x = client.left - m_iHScrollPos;
  // Rows are offered the widest row's width, so one without a width of its own still spans the
  // list when scrolled sideways.
  const int rowSpace = std::max<int>(client.right - client.left, widest);
  // A view that moved or changed size (inset, bars) may uncover rows left
  // outside the old one.
  unchanged = unchanged && client.left == m_rcClientLaid.left && client.top == m_rcClientLaid.top &&
              client.right == m_rcClientLaid.right && client.bottom == m_rcClientLaid.bottom;
  if (unchanged && m_bRowsLaid) {
    // Only the rows that leave the view and those in it move; the others
    // already lie outside it.
    const auto shown = RowsInView(client);
    // With {2, 5} shown before and {4, 7} now, rows 2 and 3 are moved out here, and rows 4 to 6
    // are placed next.
    for (size_t i = m_shown.first; i < m_shown.second; ++i)
      if (i < shown.first || i >= shown.second) PlaceRow(i, client, x, rowSpace);
    for (size_t i = shown.first; i < shown.second; ++i) PlaceRow(i, client, x, rowSpace);
    m_shown = shown;
  } else {
    for (size_t i = 0; i < m_rows.size(); ++i) PlaceRow(i, client, x, rowSpace);
    // Without reliable stacking the whole list counts as shown.
    m_shown = stackable ? RowsInView(client) : std::pair<size_t, size_t>{0, m_rows.size()};
  }
  // Rows that may overlap do not count as laid, so the next layout measures and places them in
  // full again.
  m_bRowsLaid = stackable;
  m_rcLaid = rc;
  m_rcClientLaid = client;
  m_iChildPaddingLaid = m_iChildPadding;
  ProcessScrollBar(client, needed);
}

// Returns a half-open range of child positions. Slots that no longer match the children make it
// the full range, which costs time but misses nothing.
std::pair<size_t, size_t> CListBodyUI::ItemsToPaint() const {
  if (!m_bRowsLaid || m_rows.size() != m_items.size()) return {0, m_items.size()};
  // Rows reordered since the layout: their places are not known here.
  for (size_t i = m_shown.first; i < m_shown.second; ++i)
    if (m_rows[i].control != m_items[i]) return {0, m_items.size()};
  return m_shown;
}

void CListBodyUI::DoPaint(HDC hDC, const RECT& rcPaint) {
  const int track = m_rcHBar.right - m_rcHBar.left;
  QPainter* p = kit::PainterOf(hDC);
  // Without a horizontal bar, or without a painter to clip, the base class paints alone.
  if (m_iHScrollRange <= 0 || track <= 0 || !p) {
    CVerticalLayoutUI::DoPaint(hDC, rcPaint);
    return;
  }
  // The container clips rows to its client area, which takes no account of
  // the horizontal bar: keep them above it.
  p->save();
  p->setClipRect(kit::ToQRect(RECT{m_rcItem.left, m_rcItem.top, m_rcItem.right, m_rcHBar.top}), Qt::IntersectClip);
  CVerticalLayoutUI::DoPaint(hDC, rcPaint);
  // The clip is lifted again before the thumb is drawn, as the bar lies just outside it.
  p->restore();
  CDuiRect visible(rcPaint);
  if (!visible.Intersect(m_rcHBar)) return;
  const int content = track + m_iHScrollRange;
  // The thumb takes the view's share of the content, but at least two bar widths and at most the
  // track. A track of 200 with range 200 gives 200 * 200 / 400 = 100; at position 100 it is drawn
  // (200 - 100) * 100 / 200 = 50 from the left.
  const int thumb = std::min(track, std::max(m_iScrollBarWidth * 2, track * track / content));
  const int left = m_rcHBar.left + (track - thumb) * m_iHScrollPos / m_iHScrollRange;
  CRenderEngine::DrawColor(hDC, RECT{left, m_rcHBar.top, left + thumb, m_rcHBar.bottom}, m_dwScrollThumbColor);
}

// Only the lower end is limited, and no scroll notification is sent; SetScrollPos does both limits
// and notifies.
void CListBodyUI::SetScrollPosDirect(int pos) {
  pos = std::max(0, pos);
  if (pos == m_iScrollPos) return;
  m_iScrollPos = pos;
  ScrollMoved();
}

SIZE CListBodyUI::GetScrollPos() const { return SIZE{m_iHScrollPos, m_iScrollPos}; }
SIZE CListBodyUI::GetScrollRange() const { return SIZE{m_iHScrollRange, m_iScrollRange}; }
void CListBodyUI::SetScrollPos(SIZE szPos) {
  // Limits come from the last layout. A request that ends at the present position does nothing and
  // sends nothing.
  const int h = std::clamp<int>(szPos.cx, 0, m_iHScrollRange);
  const int v = std::clamp<int>(szPos.cy, 0, m_iScrollRange);
  if (h == m_iHScrollPos && v == m_iScrollPos) return;
  m_iHScrollPos = h;
  m_iScrollPos = v;
  ScrollMoved();
  if (m_pManager) m_pManager->SendNotify(this, u"scroll", 0, 0);
}
// The vertical steps below come through here, so they share the clamping and the notification and
// keep the horizontal position.
void CListBodyUI::SetVerticalPos(int pos) { SetScrollPos(SIZE{m_iHScrollPos, pos}); }
void CListBodyUI::LineUp() { SetVerticalPos(m_iScrollPos - m_iScrollLine); }
void CListBodyUI::LineDown() { SetVerticalPos(m_iScrollPos + m_iScrollLine); }
void CListBodyUI::PageUp() {
  const RECT c = GetClientRect();
  SetVerticalPos(m_iScrollPos - (c.bottom - c.top));
}
void CListBodyUI::PageDown() {
  const RECT c = GetClientRect();
  SetVerticalPos(m_iScrollPos + (c.bottom - c.top));
}
void CListBodyUI::HomeUp() { SetVerticalPos(0); }
void CListBodyUI::EndDown() { SetVerticalPos(m_iScrollRange); }
void CListBodyUI::EnableScrollBar(bool bEnableVertical, bool bEnableHorizontal) {
  if (m_bHScrollEnabled != bEnableHorizontal) {
    m_bHScrollEnabled = bEnableHorizontal;
    // Turning the bar off also drops the sideways offset, which would otherwise keep the rows
    // shifted.
    if (!bEnableHorizontal) m_iHScrollPos = m_iHScrollRange = 0;
    NeedUpdate();
  }
  CVerticalLayoutUI::EnableScrollBar(bEnableVertical, bEnableHorizontal);
}

LPCTSTR CListHeaderUI::GetClass() const { return u"ListHeaderUI"; }
void* CListHeaderUI::GetInterface(LPCTSTR pstrName) {
  return kit::Equal(pstrName, u"ListHeader") ? this : CHorizontalLayoutUI::GetInterface(pstrName);
}
SIZE CListHeaderUI::EstimateSize(SIZE szAvailable) {
  SIZE sz = CHorizontalLayoutUI::EstimateSize(szAvailable);
  // Without a height of its own, the header takes the tallest fixed height among its items.
  if (sz.cy == 0) {
    for (CControlUI* c : m_items) sz.cy = std::max<int>(sz.cy, c->GetFixedHeight());
    if (sz.cy == 0) sz.cy = 24;  // a header whose items give no height
  }
  return sz;
}

LPCTSTR CListHeaderItemUI::GetClass() const { return u"ListHeaderItemUI"; }
void* CListHeaderItemUI::GetInterface(LPCTSTR pstrName) {
  return kit::Equal(pstrName, u"ListHeaderItem") ? this : CControlUI::GetInterface(pstrName);
}
void CListHeaderItemUI::DoEvent(TEventUI& event) {
  // A disabled item, or one without a manager, lets the release go to the base class.
  if (event.Type == UIEVENT_BUTTONUP && IsEnabled() && m_pManager) {
    m_pManager->SendNotify(this, u"headerclick", 0, 0);
    return;
  }
  CControlUI::DoEvent(event);
}
void CListHeaderItemUI::PaintText(HDC hDC) {
  if (m_sText.IsEmpty()) return;
  RECT rc = m_rcItem;
  DWORD color = m_dwTextColor ? m_dwTextColor : (m_pManager ? m_pManager->GetDefaultFontColor() : 0xFF000000);
  CRenderEngine::DrawText(hDC, m_pManager, rc, m_sText, color, m_iFont, m_uTextStyle);
}
void CListHeaderItemUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  const CDuiString n(pstrName);
  if (n == u"textcolor")
    m_dwTextColor = CRenderEngine::ParseColor(pstrValue);
  else if (n == u"font")
    m_iFont = kit::ParseInt(pstrValue);
  else
    CControlUI::SetAttribute(pstrName, pstrValue);
}

// ---------------------------------------------------------------------------
// Rows

LPCTSTR CListElementUI::GetClass() const { return u"ListElementUI"; }
void* CListElementUI::GetInterface(LPCTSTR pstrName) {
  // Must be converted to the row interface before becoming a void pointer: AsListItem casts it
  // back to exactly that type.
  if (kit::Equal(pstrName, u"ListItem")) return static_cast<IListItemUI*>(this);
  if (kit::Equal(pstrName, u"ListElement")) return this;
  return CControlUI::GetInterface(pstrName);
}
UINT CListElementUI::GetControlFlags() const { return UIFLAG_WANTRETURN; }
void CListElementUI::SetOwner(CControlUI* pOwner) {
  // A control that does not answer to ListOwner leaves the row without an owner, and such a row
  // draws no list background and handles leftover events itself.
  m_pOwner = pOwner ? static_cast<IListOwnerUI*>(pOwner->GetInterface(u"ListOwner")) : nullptr;
}
bool CListElementUI::Select(bool bSelect, bool bTriggerEvent) {
  return SelectRow(this, m_pOwner, m_bSelected, bSelect, bTriggerEvent);
}
bool CListElementUI::Activate() {
  // The notification is sent only if the base class agrees to the activation.
  if (!CControlUI::Activate()) return false;
  if (m_pManager) m_pManager->SendNotify(this, u"itemactivate", 0, 0);
  return true;
}
void CListElementUI::SetVisible(bool bVisible) {
  CControlUI::SetVisible(bVisible);
  // A hidden row may not stay current, so the owner's selection is cleared.
  if (!IsVisible() && m_bSelected && m_pOwner) m_pOwner->SelectItem(-1);
}
void CListElementUI::SetEnabled(bool bEnable) {
  CControlUI::SetEnabled(bEnable);
  // Hot ends here without an itemleave, and a disabled row does not become hot again.
  if (!bEnable) m_bHot = false;
}
void CListElementUI::DoEvent(TEventUI& event) {
  if (!RouteRowEvent(this, m_pOwner, m_bHot, event)) CControlUI::DoEvent(event);
}
void CListElementUI::DrawItemBk(HDC hDC, const RECT& rcItem) {
  PaintRowBk(hDC, this, m_pManager, m_pOwner ? m_pOwner->GetListInfo() : nullptr, rcItem, m_bSelected, m_bHot);
}

LPCTSTR CListLabelElementUI::GetClass() const { return u"ListLabelElementUI"; }
void* CListLabelElementUI::GetInterface(LPCTSTR pstrName) {
  return kit::Equal(pstrName, u"ListLabelElement") ? this : CListElementUI::GetInterface(pstrName);
}
SIZE CListLabelElementUI::EstimateSize(SIZE szAvailable) {
  // A fixed height wins. Otherwise a line height of 15 with paddings 2 and 2 gives 15 + 6 + 4 =
  // 25, which follows the list's font and is therefore measured anew at each layout.
  if (m_cxyFixed.cy > 0) return CListElementUI::EstimateSize(szAvailable);
  // One line of the list's item font, plus the text padding.
  const TListInfoUI* info = m_pOwner ? m_pOwner->GetListInfo() : nullptr;
  const int font = info ? info->nFont : -1;
  const TFontInfo& f = kit::FontFor(m_pManager, font);
  int cy = GetTextMeasurer().LineHeight(f) + 6;
  if (info) cy += info->rcTextPadding.top + info->rcTextPadding.bottom;
  return SIZE{m_cxyFixed.cx, cy};
}
void CListLabelElementUI::DoPaint(HDC hDC, const RECT& rcPaint) {
  CDuiRect area(rcPaint);
  if (!area.Intersect(m_rcItem)) return;
  // Row background first, then the control's own painting, then the text, so that neither covers
  // the text.
  DrawItemBk(hDC, m_rcItem);
  CControlUI::DoPaint(hDC, rcPaint);
  DrawItemText(hDC, m_rcItem);
}
void CListLabelElementUI::DrawItemText(HDC hDC, const RECT& rcItem) {
  if (m_sText.IsEmpty()) return;
  const TListInfoUI* info = m_pOwner ? m_pOwner->GetListInfo() : nullptr;
  // Stands in for a row without an owner, and must live as long as the pointer set to it.
  TListInfoUI fallback;
  if (!info) info = &fallback;
  // Same order as the background: disabled, then selected, then hot.
  DWORD color = !IsEnabled()   ? info->dwDisabledTextColor
                : m_bSelected ? info->dwSelectedTextColor
                : m_bHot      ? info->dwHotTextColor
                              : info->dwTextColor;
  RECT rc = rcItem;
  rc.left += info->rcTextPadding.left;
  rc.right -= info->rcTextPadding.right;
  rc.top += info->rcTextPadding.top;
  rc.bottom -= info->rcTextPadding.bottom;
  if (info->bShowHtml)
    CRenderEngine::DrawHtmlText(hDC, m_pManager, rc, m_sText, color, info->nFont, info->uTextStyle);
  else
    CRenderEngine::DrawText(hDC, m_pManager, rc, m_sText, color, info->nFont, info->uTextStyle);
}

LPCTSTR CListContainerElementUI::GetClass() const { return u"ListContainerElementUI"; }
void* CListContainerElementUI::GetInterface(LPCTSTR pstrName) {
  if (kit::Equal(pstrName, u"ListItem")) return static_cast<IListItemUI*>(this);
  if (kit::Equal(pstrName, u"ListContainerElement")) return this;
  return CContainerUI::GetInterface(pstrName);
}
UINT CListContainerElementUI::GetControlFlags() const { return UIFLAG_WANTRETURN; }
void CListContainerElementUI::SetOwner(CControlUI* pOwner) {
  m_pOwner = pOwner ? static_cast<IListOwnerUI*>(pOwner->GetInterface(u"ListOwner")) : nullptr;
}
bool CListContainerElementUI::Select(bool bSelect, bool bTriggerEvent) {
  return SelectRow(this, m_pOwner, m_bSelected, bSelect, bTriggerEvent);
}
bool CListContainerElementUI::Expand(bool bExpand) {
  if (m_bExpanded == bExpand) return true;
  m_bExpanded = bExpand;
  // Expanding may change the row's height, so the parent has to lay out again.
  NeedParentUpdate();
  return true;
}
bool CListContainerElementUI::Activate() {
  if (!CContainerUI::Activate()) return false;
  if (m_pManager) m_pManager->SendNotify(this, u"itemactivate", 0, 0);
  return true;
}
void CListContainerElementUI::SetVisible(bool bVisible) {
  CContainerUI::SetVisible(bVisible);
  // As with label rows, hiding the current row clears the owner's selection.
  if (!IsVisible() && m_bSelected && m_pOwner) m_pOwner->SelectItem(-1);
}
void CListContainerElementUI::SetEnabled(bool bEnable) {
  CContainerUI::SetEnabled(bEnable);
  if (!bEnable) m_bHot = false;
}
void CListContainerElementUI::DoEvent(TEventUI& event) {
  if (!RouteRowEvent(this, m_pOwner, m_bHot, event)) CContainerUI::DoEvent(event);
}
void CListContainerElementUI::DoPaint(HDC hDC, const RECT& rcPaint) {
  CDuiRect area(rcPaint);
  if (!area.Intersect(m_rcItem)) return;
  // Drawn before the container paints, so the children appear on top of the row's background.
  DrawItemBk(hDC, m_rcItem);
  CContainerUI::DoPaint(hDC, rcPaint);
}
void CListContainerElementUI::DrawItemBk(HDC hDC, const RECT& rcItem) {
  PaintRowBk(hDC, this, m_pManager, m_pOwner ? m_pOwner->GetListInfo() : nullptr, rcItem, m_bSelected, m_bHot);
}

}  // namespace DuiLib
