/*
 * Builds popup menus and runs them as a chain of windows, one for each open level. Init ties a
 * menu to the item it opens from and creates the window, AddMenuItem fills the list and resizes
 * the window, and ShowMenu places it on screen. A chosen item goes through Activate to SelectItem,
 * which reports to the window that opened the topmost menu and then closes the chain. The chain
 * hangs on m_pParentMenu and m_pSubMenu, which OnFinalMessage unhooks before the menu deletes
 * itself.
 */
#include "uikit/MenuWnd.h"

#include <QGuiApplication>
#include <QWidget>
#include <algorithm>

#include "KitInternal.h"
#include "WinMsg.h"
#include "WindowHost.h"
#include "uikit/ContainerUI.h"
#include "uikit/RenderEngine.h"
#include "uikit/TextMeasurer.h"
#include "uikit/WinUser.h"

namespace DuiLib {
namespace {
// Added to the item id in the reply's WPARAM, so the owner can tell a request for a submenu from a
// choice: item 5 arrives as 0x10005 in the first case and as 5 in the second. Item ids must
// therefore stay below 0x10000.
constexpr WPARAM kSubMenuFlag = 0x10000;
constexpr int kSeparatorHeight = 5;   // when the layout gives no "MenuSeparator"
constexpr int kItemHeight = 26;       // when the layout gives no "MenuElement" height
constexpr int kArrowWidth = 16;       // room kept for a submenu arrow

CDuiString DestModifier(int l, int t, int r, int b) {
  return CDuiString::FromUtf8("dest='" + std::to_string(l) + "," + std::to_string(t) + "," + std::to_string(r) +
                              "," + std::to_string(b) + "'");
}
}  // namespace

CMenuElementUI::CMenuElementUI() { m_uTextStyle = DT_SINGLELINE | DT_VCENTER | DT_LEFT; }

LPCTSTR CMenuElementUI::GetClass() const { return u"MenuElementUI"; }
void* CMenuElementUI::GetInterface(LPCTSTR pstrName) {
  return kit::Equal(pstrName, u"MenuElement") ? this : CButtonUI::GetInterface(pstrName);
}

void CMenuElementUI::SetSubMenu(bool bHas, LPCTSTR pstrArrowImage) {
  m_bSubMenu = bHas;
  m_sArrow = pstrArrowImage ? pstrArrowImage : u"";
  Invalidate();
}

void CMenuElementUI::SetIcon(LPCTSTR pstrImage) {
  m_sIcon = pstrImage ? pstrImage : u"";
  Invalidate();
}

// Adds up the same icon column, padding and arrow room that PaintText takes off, so the text fits
// exactly. Text of 60, an icon column of 24, padding of 4 on both sides and an arrow give 60 + 24
// + 8 + 16 = 108. Change both methods together.
int CMenuElementUI::MeasureWidth() {
  const TFontInfo& font = kit::FontFor(m_pManager, m_iFont);
  int w = GetTextMeasurer().TextWidth(font, m_sText);
  return w + m_iIconWidth + m_rcTextPadding.left + m_rcTextPadding.right + (m_bSubMenu ? kArrowWidth : 0);
}

bool CMenuElementUI::Activate() {
  if (!CControlUI::Activate() || IsSeparator()) return false;
  // Nothing of the item is touched after this call, because it may close the menu that holds the
  // item.
  if (m_pMenu) m_pMenu->SelectItem(this);
  return true;
}

void CMenuElementUI::DoEvent(TEventUI& event) {
  // A separator ignores mouse events but still gets the other kinds, such as those for layout or
  // timers.
  if (IsSeparator() && event.Type > UIEVENT__MOUSEBEGIN && event.Type < UIEVENT__MOUSEEND) return;
  CButtonUI::DoEvent(event);
}

// The icon's place in the icon column (w x h): its own size in the middle, so
// it keeps its pixels and a margin from the menu's border; one larger than the
// column is scaled down into it, keeping its shape.
RECT CMenuElementUI::IconRect(int w, int h) const {
  // Stays the full column when the picture is not found or has no size.
  SIZE size{w, h};
  const auto layers = CRenderEngine::ParseImageString(m_sIcon);
  const CDuiString file = layers && !layers->empty() ? layers->front().sFile : m_sIcon;
  if (const TImageInfo* image = m_pManager ? m_pManager->GetImageEx(file) : nullptr) {
    if (image->nX > 0 && image->nY > 0) {
      // The 1.0 keeps small icons from being enlarged. A 48x24 picture in a 24x26 column gets the
      // scale 0.5 and becomes 24x12, placed at left 0 and top 7.
      const double scale = std::min({1.0, static_cast<double>(w) / image->nX, static_cast<double>(h) / image->nY});
      size = SIZE{static_cast<LONG>(image->nX * scale), static_cast<LONG>(image->nY * scale)};
    }
  }
  const LONG left = (w - size.cx) / 2, top = (h - size.cy) / 2;
  return RECT{left, top, left + size.cx, top + size.cy};
}

void CMenuElementUI::PaintStatusImage(HDC hDC) {
  CButtonUI::PaintStatusImage(hDC);
  if (!m_sIcon.IsEmpty()) {
    // A separator's picture spans the item; an icon sits in the icon column.
    if (IsSeparator()) {
      DrawImage(hDC, m_sIcon);
    } else if (m_iIconWidth > 0) {
      const RECT r = IconRect(m_iIconWidth, GetHeight());
      DrawImage(hDC, m_sIcon, DestModifier(r.left, r.top, r.right, r.bottom));
    }
  }
  if (m_bSubMenu && !m_sArrow.IsEmpty()) DrawImage(hDC, m_sArrow);
}

void CMenuElementUI::PaintText(HDC hDC) {
  if (m_sText.IsEmpty()) return;
  RECT rc = m_rcItem;
  rc.left += m_iIconWidth + m_rcTextPadding.left;
  rc.right -= m_rcTextPadding.right + (m_bSubMenu ? kArrowWidth : 0);
  CRenderEngine::DrawText(hDC, m_pManager, rc, m_sText, CurrentTextColor(), m_iFont, m_uTextStyle);
}

// ---------------------------------------------------------------------------

CMenuWnd::CMenuWnd(HWND hParent) : m_hParent(hParent) {}

LPCTSTR CMenuWnd::GetWindowClassName() const { return u"MenuWnd"; }
CDuiString CMenuWnd::GetSkinFolder() { return m_sSkinFolder; }
CDuiString CMenuWnd::GetSkinFile() { return m_sXml; }

// A null pOwner makes this the top of a chain. The links and skin names are stored before Create,
// since GetSkinFolder and GetSkinFile answer from them. An owner item's menu remembers just the
// latest submenu.
void CMenuWnd::Init(CMenuElementUI* pOwner, LPCTSTR pstrSkinFolder, LPCTSTR pstrXml, UINT uReplyMsg) {
  m_pOwner = pOwner;
  m_pParentMenu = pOwner ? pOwner->GetMenuWnd() : nullptr;
  if (m_pParentMenu) m_pParentMenu->m_pSubMenu = this;
  m_sSkinFolder = pstrSkinFolder ? pstrSkinFolder : u"";
  m_sXml = (pstrXml && *pstrXml) ? pstrXml : u"xml/MenuCommon.xml";
  m_uReplyMsg = uReplyMsg;
  Create(m_hParent, u"", UI_WS_POPUP, UI_WS_EX_TOOLWINDOW | UI_WS_EX_TOPMOST);
}

void CMenuWnd::InitWindow() {
  // A layout without "menu_list" uses its root as the list. If that is no container either,
  // m_pList stays null and AddMenuItem returns null.
  CControlUI* list = m_PaintManager.FindControl(u"menu_list");
  if (!list) list = m_PaintManager.GetRoot();
  m_pList = list ? static_cast<CContainerUI*>(list->GetInterface(u"Container")) : nullptr;
}

// Submenus reply to the window that opened the topmost menu, not to their own parent window.
HWND CMenuWnd::GetReplyWindow() const {
  const CMenuWnd* m = this;
  while (m->m_pParentMenu) m = m->m_pParentMenu;
  return m->m_hParent;
}

CMenuElementUI* CMenuWnd::AddMenuItem(UINT id, LPCTSTR pstrText, LPCTSTR pstrIcon, UINT_PTR data, bool bHasSubMenu,
                                      LPCTSTR pstrArrowImage) {
  if (!m_pList) return nullptr;
  auto* item = new CMenuElementUI;
  item->SetMenuWnd(this);
  item->SetItemId(id);
  item->SetItemData(data);
  item->SetText(pstrText);
  item->SetIcon(pstrIcon);
  item->SetSubMenu(bHasSubMenu, pstrArrowImage);
  item->SetIconWidth(m_iItemImageWidth);
  // The built-in heights go in first, so that a height in the layout's default attributes replaces
  // them.
  item->SetFixedHeight(kItemHeight);
  if (item->IsSeparator()) {
    item->SetFixedHeight(kSeparatorHeight);
    item->SetMouseEnabled(false);
    if (LPCTSTR defaults = m_PaintManager.GetDefaultAttributeList(u"MenuSeparator")) item->ApplyAttributeList(defaults);
  } else if (LPCTSTR defaults = m_PaintManager.GetDefaultAttributeList(u"MenuElement")) {
    item->ApplyAttributeList(defaults);
  }
  m_pList->Add(item);
  FitToItems();
  return item;
}

int CMenuWnd::GetItemCount() const { return m_pList ? m_pList->GetCount() : 0; }
CMenuElementUI* CMenuWnd::GetItemAt(int index) const {
  CControlUI* c = m_pList ? m_pList->GetItemAt(index) : nullptr;
  return c ? static_cast<CMenuElementUI*>(c->GetInterface(u"MenuElement")) : nullptr;
}

// The window becomes as wide as its widest item and as tall as all of them together. Two items of
// 26 and a separator of 5 give 57, and a top and bottom inset of 2 makes that 61.
void CMenuWnd::FitToItems() {
  if (!m_pList) return;
  int width = 0, height = 0;
  for (int i = 0; i < GetItemCount(); ++i) {
    CMenuElementUI* item = GetItemAt(i);
    if (!item) continue;
    // Set again because m_iItemImageWidth may have changed since the item was added, and
    // MeasureWidth counts it.
    item->SetIconWidth(m_iItemImageWidth);
    width = std::max(width, item->MeasureWidth());
    RECT pad = item->GetPadding();
    height += item->GetFixedHeight() + pad.top + pad.bottom;
  }
  // The layout's own insets and minimum size frame the items.
  CControlUI* root = m_PaintManager.GetRoot();
  RECT inset{0, 0, 0, 0};
  // Insets add up from the list outwards; the root's own is included before the loop stops.
  for (CControlUI* c = m_pList; c; c = c->GetParent()) {
    if (auto* box = static_cast<CContainerUI*>(c->GetInterface(u"Container"))) {
      RECT r = box->GetInset();
      inset.left += r.left;
      inset.top += r.top;
      inset.right += r.right;
      inset.bottom += r.bottom;
    }
    if (c == root) break;
  }
  SIZE minInfo = m_PaintManager.GetMinInfo();
  int cx = std::max<int>(width + inset.left + inset.right, minInfo.cx);
  int cy = std::max<int>(height + inset.top + inset.bottom, minInfo.cy);
  ResizeClient(std::max(cx, 1), std::max(cy, 1));
  m_PaintManager.NeedUpdate();
}

void CMenuWnd::ShowMenu(POINT ptScreen) {
  // The size must be final before the position is chosen, since the checks below depend on it.
  FitToItems();
  RECT wr = GetWindowRect();
  int cx = wr.right - wr.left, cy = wr.bottom - wr.top;
  int x = ptScreen.x, y = ptScreen.y;
  MONITORINFO info{};
  info.cbSize = sizeof info;
  if (GetMonitorInfoW(MonitorFromPoint(ptScreen, MONITOR_DEFAULTTONEAREST), &info)) {
    const QRect area = kit::ToQRect(info.rcWork);
    // A menu that would cross the edge opens to the other side of the point: with a work area
    // ending at 1920, x = 1800 and a width of 200, it moves to 1600. QRect::right() is the last
    // pixel inside, hence the + 1.
    if (x + cx > area.right() + 1) x = std::max(area.left(), x - cx);
    if (y + cy > area.bottom() + 1) y = std::max(area.top(), y - cy);
  }
  MoveWindow(x, y, 0, 0);
  ShowWindow(true, true);
}

void CMenuWnd::ShowMenu(CMenuElementUI* pItem) {
  if (!pItem || !pItem->GetMenuWnd()) return ShowMenu(POINT{0, 0});
  RECT parent = pItem->GetMenuWnd()->GetWindowRect();
  RECT r = pItem->GetPos();
  // Opens at the right edge of the item's menu, level with the top of the item.
  ShowMenu(POINT{parent.right, parent.top + r.top});
}

void CMenuWnd::SelectItem(CMenuElementUI* pItem) {
  if (!pItem || !pItem->IsEnabled() || pItem->IsSeparator()) return;
  const HWND reply = GetReplyWindow();
  if (pItem->HasSubMenu()) {
    // The owner builds the submenu while this one stays open.
    m_bCreatingSubMenu = true;
    // Sent rather than posted, so the submenu is built before the flag drops. While the flag is
    // up, HandleMessage does not take the moving focus as a reason to close.
    if (CWindowWnd* owner = CWindowWnd::FromHandle(reply))
      owner->SendMessage(m_uReplyMsg, kSubMenuFlag + pItem->GetItemId(), reinterpret_cast<LPARAM>(pItem));
    m_bCreatingSubMenu = false;
    return;
  }
  // Posted, so the owner handles the choice from its queue and not inside this call. The id and
  // data are read before CloseAll, as the item may not outlive it.
  if (CWindowWnd* owner = CWindowWnd::FromHandle(reply))
    owner->PostMessage(m_uReplyMsg, pItem->GetItemId(), static_cast<LPARAM>(pItem->GetItemData()));
  CloseAll();
}

void CMenuWnd::CloseAll() {
  CMenuWnd* top = this;
  while (top->m_pParentMenu) top = top->m_pParentMenu;
  // Deepest first, so each submenu is gone before the menu it opened from.
  std::vector<CMenuWnd*> chain;
  // The chain is copied first because closing a menu changes the links and may delete it.
  for (CMenuWnd* m = top; m; m = m->m_pSubMenu) chain.push_back(m);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    // A menu already on its way out is not closed twice.
    if ((*it)->m_bClosing) continue;
    (*it)->m_bClosing = true;
    (*it)->Close(0);
  }
}

void CMenuWnd::Notify(TNotifyUI& msg) { WindowImplBase::Notify(msg); }

LRESULT CMenuWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  if (uMsg == WM_KILLFOCUS || (uMsg == WM_NCACTIVATE && wParam == 0)) {
    // Losing the focus closes the menus unless it went to one of them.
    CMenuWnd* top = this;
    while (top->m_pParentMenu) top = top->m_pParentMenu;
    bool menuActive = false;
    // The whole chain is checked, since the focus may have moved to a parent or a submenu.
    for (CMenuWnd* m = top; m; m = m->m_pSubMenu) {
      QWidget* w = kit::WidgetOf(m->GetHWND());
      if (m->m_bCreatingSubMenu || (w && w->isActiveWindow())) menuActive = true;
    }
    if (!menuActive && !m_bClosing) CloseAll();
  }
  return WindowImplBase::HandleMessage(uMsg, wParam, lParam);
}

LRESULT CMenuWnd::ResponseDefaultKeyEvent(WPARAM wParam) {
  // Escape closes this menu without CloseAll, so its parent stays. m_bClosing is set first so that
  // the loss of focus this causes does not make HandleMessage close the chain.
  if (wParam == VK_ESCAPE) {
    m_bClosing = true;
    Close(0);
    return TRUE;
  }
  return FALSE;
}

void CMenuWnd::OnFinalMessage(HWND hWnd) {
  WindowImplBase::OnFinalMessage(hWnd);
  // The parent may already point to a newer submenu, so its link is cleared only if it still leads
  // here.
  if (m_pParentMenu && m_pParentMenu->m_pSubMenu == this) m_pParentMenu->m_pSubMenu = nullptr;
  if (m_pSubMenu && m_pSubMenu->m_pParentMenu == this) m_pSubMenu->m_pParentMenu = nullptr;
  // Menus must be created with new, and nothing may use the object after this.
  delete this;
}

}  // namespace DuiLib
