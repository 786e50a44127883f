/*
 * Implements a drop-down box: a container whose items are not laid out inside it but copied as
 * text rows into a pop-up window when it opens. Activate creates the pop-up, which builds its list
 * from the combo's items and reports choices back through SelectItem. SelectItem is the common
 * path for mouse, keys, wheel and callers; it updates m_iCurSel, the items and an open pop-up
 * before it notifies. The combo and its pop-up point at each other, so whichever goes first has to
 * clear the other's pointer.
 */
#include "uikit/ComboUI.h"

#include <algorithm>

#include "KitInternal.h"
#include "WinMsg.h"
#include "uikit/DialogBuilder.h"
#include "uikit/PaintManagerUI.h"
#include "uikit/RenderEngine.h"
#include "uikit/WindowWnd.h"

namespace DuiLib {
namespace {

// The variable exists for its initialiser, which makes the "Combo" name known to the dialog
// builder during static initialisation.
const bool kRegistered = [] {
  CDialogBuilder::RegisterControl(u"Combo", []() -> CControlUI* { return new CComboUI; });
  return true;
}();

// The cast from void is right as long as a control answers "ListItem" with an IListItemUI pointer,
// not with a pointer to its own class. Null in gives null out.
IListItemUI* AsListItem(CControlUI* c) {
  return c ? static_cast<IListItemUI*>(c->GetInterface(u"ListItem")) : nullptr;
}

}  // namespace

// The pop-up of a combo: a list of the items' texts in a window of its own,
// closed on a choice, Escape or when it loses the focus. Deletes itself when
// destroyed; the combo and the pop-up forget each other first.
class CComboWnd : public CWindowWnd, public INotifyUI {
 public:
  explicit CComboWnd(CComboUI* owner) : m_owner(owner) {}

  void Open() {
    CPaintManagerUI* pm = m_owner->GetManager();
    RECT rc = m_owner->GetPos();
    POINT origin{0, 0};
    // Control positions are relative to the host window, so its top left corner is added. With the
    // host at 100,200 and a combo with left 10 and bottom 40, the pop-up opens at 110,240. Without
    // a host the position is used as it is.
    if (CWindowWnd* host = pm ? CWindowWnd::FromHandle(pm->GetPaintWindow()) : nullptr) {
      RECT wr = host->GetWindowRect();
      origin = POINT{wr.left, wr.top};
    }
    SIZE box = m_owner->GetDropBoxSize();
    // Each dimension falls back by itself: a drop box size of 0,80 takes the combo's width and a
    // height of 80.
    const int cx = box.cx > 0 ? box.cx : rc.right - rc.left;
    const int cy = box.cy > 0 ? box.cy : 150;
    Create(pm ? pm->GetPaintWindow() : nullptr, u"", UI_WS_POPUP, UI_WS_EX_TOOLWINDOW | UI_WS_EX_TOPMOST,
           origin.x + rc.left, origin.y + rc.bottom, std::max(cx, 1), std::max(cy, 1));
    ShowWindow(true, true);
  }

  // Called by the combo's destructor before Close, so that neither Notify nor OnFinalMessage
  // reaches into a combo that is going away.
  void Detach() { m_owner = nullptr; }
  CListUI* List() const { return m_list; }

  LPCTSTR GetWindowClassName() const override { return u"ComboWnd"; }

  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override {
    if (uMsg == WM_CREATE) {
      Build();
      return 0;
    }
    if (uMsg == WM_KILLFOCUS) {
      Close(0);
      return 0;
    }
    // Caught before the paint manager, so the list does not see these keys. Both just close: a
    // selection made with the list has already reached the combo through "itemselect", and Escape
    // does not take it back.
    if (uMsg == WM_KEYDOWN && (wParam == VK_ESCAPE || wParam == VK_RETURN)) {
      Close(0);
      return 0;
    }
    LRESULT res = 0;
    if (m_pm.MessageHandler(uMsg, wParam, lParam, res)) return res;
    return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
  }

  void Notify(TNotifyUI& msg) override {
    if (!m_owner) return;
    // Moving the selection updates the combo and leaves the pop-up open; a click also closes it.
    // The combo then selects the same row in this list, and its test for an unchanged index ends a
    // repeated call.
    if (msg.sType == u"itemselect" && msg.pSender == m_list) {
      m_owner->SelectItem(static_cast<int>(msg.wParam));
    } else if (msg.sType == u"itemclick") {
      if (IListItemUI* item = AsListItem(msg.pSender)) m_owner->SelectItem(item->GetIndex());
      Close(0);
    }
  }

  void OnFinalMessage(HWND) override {
    if (m_owner) m_owner->m_pWindow = nullptr;
    // Must stay the last step, as no member may be touched afterwards. It also means that the
    // object has to be created with new.
    delete this;
  }

 private:
  void Build() {
    m_pm.Init(m_hWnd);
    m_list = new CListUI;
    *m_list->GetListInfo() = *m_owner->GetListInfo();
    m_list->SetBkColor(0xFFFFFFFF);
    m_list->SetBorderSize(1);
    m_list->SetBorderColor(0xFF999999);
    // Every item gets a row, hidden and disabled ones too, so that a row's index in the list is
    // also the item's index in the combo. The rows are copies; the combo keeps its own items.
    for (int i = 0; i < m_owner->GetCount(); ++i) {
      CControlUI* src = m_owner->GetItemAt(i);
      auto* row = new CListLabelElementUI;
      row->SetText(src->GetText());
      row->SetVisible(src->IsVisible());
      row->SetEnabled(src->IsEnabled());
      if (src->GetFixedHeight() > 0) row->SetFixedHeight(src->GetFixedHeight());
      m_list->Add(row);
    }
    m_pm.AttachDialog(m_list);
    m_pm.AddNotifier(this);
    m_list->SelectItem(m_owner->GetCurSel(), false, false);
  }

  CComboUI* m_owner;  // borrowed; cleared when the combo goes first
  CPaintManagerUI m_pm;
  CListUI* m_list = nullptr;  // owned by m_pm's tree
};

CComboUI::CComboUI() = default;
// Detaching comes first because closing leads to OnFinalMessage, which would otherwise write to
// m_pWindow of this combo. The pop-up then deletes itself.
CComboUI::~CComboUI() {
  if (m_pWindow) {
    m_pWindow->Detach();
    m_pWindow->Close(0);
  }
}

LPCTSTR CComboUI::GetClass() const { return u"ComboUI"; }
void* CComboUI::GetInterface(LPCTSTR pstrName) {
  if (kit::Equal(pstrName, u"Combo")) return this;
  // The cast to the interface must happen before the pointer turns into void: with several base
  // classes its address can differ from that of the combo.
  if (kit::Equal(pstrName, u"IListOwner") || kit::Equal(pstrName, u"ListOwner"))
    return static_cast<IListOwnerUI*>(this);
  return CContainerUI::GetInterface(pstrName);
}
UINT CComboUI::GetControlFlags() const { return IsEnabled() ? UINT(UIFLAG_TABSTOP) : 0u; }

// Shows the selected item's text; with no selection the combo's own text is returned.
CDuiString CComboUI::GetText() const {
  CControlUI* c = GetItemAt(m_iCurSel);
  return c ? c->GetText() : m_sText;
}

bool CComboUI::Add(CControlUI* pControl) { return AddAt(pControl, GetCount()); }
bool CComboUI::AddAt(CControlUI* pControl, int iIndex) {
  if (!CContainerUI::AddAt(pControl, iIndex)) return false;
  if (IListItemUI* item = AsListItem(pControl)) item->SetOwner(this);
  // Keeps the same item selected: with selection 2, inserting at 1 moves it to 3, while inserting
  // at 3 leaves it at 2. Without a selection, -1 stays -1.
  if (m_iCurSel >= iIndex) ++m_iCurSel;
  Reindex(iIndex);
  return true;
}
bool CComboUI::Remove(CControlUI* pControl) {
  const int i = GetItemIndex(pControl);
  // The qualified name calls this class's RemoveAt directly, past an override in a derived class.
  return i >= 0 && CComboUI::RemoveAt(i);
}
bool CComboUI::RemoveAt(int iIndex) {
  if (!GetItemAt(iIndex)) return false;
  // Removing the selected item clears the selection without an "itemselect"; removing an earlier
  // one moves it down, so selection 2 becomes 1 when item 0 goes.
  if (iIndex == m_iCurSel)
    m_iCurSel = -1;
  else if (m_iCurSel > iIndex)
    --m_iCurSel;
  if (!CContainerUI::RemoveAt(iIndex)) return false;
  Reindex(iIndex);
  Invalidate();
  return true;
}
void CComboUI::RemoveAll() {
  m_iCurSel = -1;
  CloseDropDown();
  CContainerUI::RemoveAll();
  Invalidate();
}
// Items before iFrom keep their numbers, so callers pass the first changed position.
void CComboUI::Reindex(int iFrom) {
  for (int i = std::max(0, iFrom); i < GetCount(); ++i)
    if (IListItemUI* item = AsListItem(GetItemAt(i))) item->SetIndex(i);
}

// True means that iIndex is now the selection. Clearing with a negative index takes effect but
// returns false and sends no notification; a disabled item or one that is no list item is refused
// and the old selection stays.
bool CComboUI::SelectItem(int iIndex, bool bTakeFocus, bool bTriggerEvent) {
  if (iIndex == m_iCurSel) return true;
  const int old = m_iCurSel;
  if (iIndex < 0) {
    m_iCurSel = -1;
    if (IListItemUI* prev = AsListItem(GetItemAt(old))) prev->Select(false, false);
    Invalidate();
    return false;
  }
  CControlUI* c = GetItemAt(iIndex);
  IListItemUI* item = AsListItem(c);
  if (!item || !c->IsEnabled()) return false;
  // Set before the items and the pop-up are told, so a call that comes back with the same index
  // returns at the first test.
  m_iCurSel = iIndex;
  if (IListItemUI* prev = AsListItem(GetItemAt(old))) prev->Select(false, false);
  item->Select(true, false);
  if (m_pWindow && m_pWindow->List()) m_pWindow->List()->SelectItem(iIndex, false, false);
  if (bTakeFocus) SetFocus();
  Invalidate();
  // Sent last, when the state is complete. A change from 1 to 3 sends 3 and 1; the old index is -1
  // if nothing was selected.
  if (bTriggerEvent && m_pManager) m_pManager->SendNotify(this, u"itemselect", iIndex, old);
  return true;
}

bool CComboUI::Activate() {
  if (!CControlUI::Activate() || !IsEnabled()) return false;
  if (m_pWindow) return true;
  // Sent before the pop-up exists, so a handler can still fill or change the items that Build then
  // copies.
  if (m_pManager) m_pManager->SendNotify(this, u"dropdown", 0, 0);
  m_pWindow = new CComboWnd(this);
  m_pWindow->Open();
  return true;
}

HWND CComboUI::GetDropDownWindow() const { return m_pWindow ? m_pWindow->GetHWND() : nullptr; }
void CComboUI::CloseDropDown() {
  // m_pWindow is not cleared here; OnFinalMessage does that when the window is really gone.
  if (m_pWindow) m_pWindow->Close(0);
}

void CComboUI::DoEvent(TEventUI& event) {
  switch (event.Type) {
    case UIEVENT_BUTTONDOWN:
      if (IsEnabled()) {
        m_bPushed = true;
        Invalidate();
        Activate();
      }
      return;
    case UIEVENT_BUTTONUP:
      m_bPushed = false;
      Invalidate();
      return;
    case UIEVENT_MOUSEENTER:
      m_bHot = true;
      Invalidate();
      return;
    case UIEVENT_MOUSELEAVE:
      m_bHot = false;
      Invalidate();
      return;
    case UIEVENT_MOUSEMOVE:
      return;
    case UIEVENT_KEYDOWN:
      if (event.chKey == VK_UP || event.chKey == VK_DOWN) {
        const bool down = event.chKey == VK_DOWN;
        // The search starts beside the current item: from selection 2, Down begins at 3 and Up at
        // 1; with nothing selected Down begins at 0. A negative result leaves the selection alone.
        // The pop-up need not be open.
        int i = FindSelectable(m_iCurSel + (down ? 1 : -1), down);
        if (i >= 0) SelectItem(i);
        return;
      }
      if (event.chKey == VK_F4 || event.chKey == VK_SPACE) {
        Activate();
        return;
      }
      break;
    case UIEVENT_SCROLLWHEEL: {
      const bool down = event.wParam != 0;
      int i = FindSelectable(m_iCurSel + (down ? 1 : -1), down);
      if (i >= 0) SelectItem(i);
      return;
    }
    default: break;
  }
  // Goes to the plain control and past the container, as do SetPos and DoPaint: the combo does not
  // behave as a container on screen.
  CControlUI::DoEvent(event);
}

void CComboUI::SetPos(RECT rc, bool bNeedInvalidate) {
  // The items are shown by the pop-up, never inside the combo.
  CControlUI::SetPos(rc, bNeedInvalidate);
}

void CComboUI::DoPaint(HDC hDC, const RECT& rcPaint) { CControlUI::DoPaint(hDC, rcPaint); }

void CComboUI::PaintStatusImage(HDC hDC) {
  const CDuiString& image = !IsEnabled() && !m_sDisabledImage.IsEmpty() ? m_sDisabledImage
                            : m_bPushed && !m_sPushedImage.IsEmpty()  ? m_sPushedImage
                            : m_bHot && !m_sHotImage.IsEmpty()        ? m_sHotImage
                                                                      : m_sNormalImage;
  if (!image.IsEmpty()) DrawImage(hDC, image);
}

void CComboUI::PaintText(HDC hDC) {
  CControlUI* c = GetItemAt(m_iCurSel);
  if (!c) return;
  RECT rc = m_rcItem;
  rc.left += m_rcTextPadding.left;
  rc.right -= m_rcTextPadding.right;
  rc.top += m_rcTextPadding.top;
  rc.bottom -= m_rcTextPadding.bottom;
  // A plain text row is drawn from its text with the list's font and style. Both paddings add up:
  // 4 for the combo and 6 for the item start the text 10 from the left edge.
  if (IListItemUI* item = AsListItem(c); item && c->GetInterface(u"ListLabelElement")) {
    const DWORD color = IsEnabled() ? m_info.dwTextColor : m_info.dwDisabledTextColor;
    // The chosen item keeps its own text padding in the box, as in the list.
    rc.left += m_info.rcTextPadding.left;
    rc.right -= m_info.rcTextPadding.right;
    rc.top += m_info.rcTextPadding.top;
    rc.bottom -= m_info.rcTextPadding.bottom;
    CRenderEngine::DrawText(hDC, m_pManager, rc, c->GetText(), color, m_info.nFont, m_info.uTextStyle);
    return;
  }
  // A row of controls is drawn in the combo's place for the moment.
  RECT saved = c->GetPos();
  // The items have no layout inside the combo, so the row gets the box's rectangle for this one
  // paint and then its old one back. Passing false keeps the moves from asking for a repaint
  // during painting.
  c->SetPos(rc, false);
  c->DoPaint(hDC, rc);
  c->SetPos(saved, false);
}

void CComboUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  const CDuiString n(pstrName);
  const CDuiString v(pstrValue);
  if (n == u"textpadding") {
    m_rcTextPadding = kit::ParseRect(v);
    Invalidate();
  } else if (n == u"normalimage") {
    SetNormalImage(v);
  } else if (n == u"hotimage") {
    SetHotImage(v);
  } else if (n == u"pushedimage") {
    SetPushedImage(v);
  } else if (n == u"disabledimage") {
    SetDisabledImage(v);
  } else if (n == u"dropboxsize") {
    m_szDropBox = kit::ParseSize(v);
  } else if (n == u"itemfont") {
    // The item settings land in m_info, which PaintText reads for the box and Build copies for the
    // pop-up, so a pop-up that is already open keeps the values it was built with.
    m_info.nFont = kit::ParseInt(v);
  } else if (n == u"itemtextcolor") {
    m_info.dwTextColor = CRenderEngine::ParseColor(v);
  } else if (n == u"itemselectedbkcolor") {
    m_info.dwSelectedBkColor = CRenderEngine::ParseColor(v);
  } else if (n == u"itemhotbkcolor") {
    m_info.dwHotBkColor = CRenderEngine::ParseColor(v);
  } else if (n == u"itemtextpadding") {
    m_info.rcTextPadding = kit::ParseRect(v);
  } else {
    CContainerUI::SetAttribute(pstrName, pstrValue);
  }
}

}  // namespace DuiLib
