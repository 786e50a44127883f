// The option tabs dragged into a new order (the order is kept by the
// server as setting 277 and put back at login), and what moving the window
// or losing the focus does to the search box.

#include "UI/MainDlg.h"

#include <cstdlib>

#include "messra/IMSysCfgMgr.h"
#include "platform/Message.h"
#include "uikit/ContainerUI.h"
#include "uikit/ControlUI.h"
#include "uikit/ImageList.h"
#include "uikit/RichEditUI.h"
#include "uikit/WinCursor.h"
#include "uikit/WinGdi.h"
#include "uikit/WinInput.h"
#include "uikit/WinUser.h"

using namespace DuiLib;

namespace {

constexpr unsigned int kSettingTabOrder = 277;
// A press becomes a drag only past this distance, so a click stays a click.
constexpr int kDragThreshold = 3;

POINT PointOf(LPARAM lParam) { return POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}; }

bool Contains(const RECT& rc, POINT pt) {
  return pt.x >= rc.left && pt.x < rc.right && pt.y >= rc.top && pt.y < rc.bottom;
}

std::u16string JoinOrder(const std::array<int, 6>& order) {
  std::u16string text;
  for (int index : order) {
    if (!text.empty()) text += u';';
    text += static_cast<char16_t>(u'0' + index);
  }
  return text;
}

}  // namespace

void MainDlg::TrackWindowInput(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  switch (uMsg) {
    case WM_MOUSEMOVE: MoveTabDrag(PointOf(lParam)); break;
    case WM_LBUTTONDOWN: PressTab(PointOf(lParam)); break;
    case WM_LBUTTONUP: ReleaseTab(PointOf(lParam), true); break;
    case WM_ACTIVATE:
      if (LOWORD(wParam) == WA_INACTIVE) ReleaseTab(POINT{}, false);
      break;
    // A caption press may move the window: treat it as moved.
    case WM_NCLBUTTONDOWN: PostMessageW(m_hWnd, WM_MOVE, 0, 0); break;
    case WM_MOVE: OnWindowMoved(); break;
    case WM_KILLFOCUS: OnWindowKillFocus(); break;
    // The drag picture is a window of its own: it must not outlive this one.
    case WM_DESTROY: ReleaseTab(POINT{}, false); break;
    default: break;
  }
}

int MainDlg::TabAt(POINT pt) {
  CContainerUI* row = m_ui.hltOptItems;
  if (!row) return -1;
  // As the kit's own hit tests: against the layout with its pending changes.
  m_PaintManager.UpdateLayout();
  for (int i = 0; i < row->GetCount(); ++i) {
    CControlUI* tab = row->GetItemAt(i);
    // A hidden tab keeps the rectangle it last had.
    if (tab && tab->IsVisible() && Contains(tab->GetPos(), pt)) return i;
  }
  return -1;
}

// A press elsewhere (the search box's close button) is the search's.
void MainDlg::PressTab(POINT pt) {
  m_draggedTab = -1;
  const int tab = TabAt(pt);  // a tab lies inside the row
  if (tab >= 0) {
    m_dragPoint = pt;
    m_draggedTab = tab;
  }
}

void MainDlg::MoveTabDrag(POINT pt) {
  if (m_dragImage) {
    const bool overTabs = m_ui.hltOptItems && Contains(m_ui.hltOptItems->GetPos(), pt);
    SetCursor(LoadCursorW(nullptr, overTabs ? IDC_HAND : IDC_NO));
    POINT screen = pt;
    ClientToScreen(m_hWnd, &screen);
    ImageList_DragMove(screen.x, screen.y);
    return;
  }
  if (m_draggedTab < 0) return;
  if (std::abs(pt.x - m_dragPoint.x) > kDragThreshold || std::abs(pt.y - m_dragPoint.y) > kDragThreshold)
    BeginTabDrag(pt);
}

// The picture that follows the mouse is the tab as it shows: the tab paints
// itself into a window-sized bitmap and its rectangle is cut out of that.
void MainDlg::BeginTabDrag(POINT pt) {
  CControlUI* tab = m_ui.hltOptItems ? m_ui.hltOptItems->GetItemAt(m_draggedTab) : nullptr;
  if (!tab) return;
  const RECT rc = tab->GetPos();
  const int width = rc.right - rc.left, height = rc.bottom - rc.top;
  RECT window{};
  ::GetWindowRect(m_hWnd, &window);
  HDC paintDC = m_PaintManager.GetPaintDC();
  HDC wholeDC = CreateCompatibleDC(paintDC);
  HBITMAP whole = CreateCompatibleBitmap(paintDC, window.right - window.left, window.bottom - window.top);
  HGDIOBJ oldWhole = SelectObject(wholeDC, whole);
  tab->DoPaint(wholeDC, rc);
  HDC pieceDC = CreateCompatibleDC(paintDC);
  HBITMAP piece = CreateCompatibleBitmap(paintDC, width, height);
  HGDIOBJ oldPiece = SelectObject(pieceDC, piece);
  BitBlt(pieceDC, 0, 0, width, height, wholeDC, rc.left, rc.top, SRCCOPY);
  SelectObject(pieceDC, oldPiece);
  SelectObject(wholeDC, oldWhole);

  HIMAGELIST list = ImageList_Create(width, height, ILC_COLOR32 | ILC_MASK, 0, 1);
  if (list) {
    ImageList_AddMasked(list, piece, RGB(0, 0, 0));
    m_dragImage = list;
    ImageList_BeginDrag(list, 0, m_dragPoint.x - rc.left, m_dragPoint.y - rc.top);
    POINT screen = pt;
    ClientToScreen(m_hWnd, &screen);
    ImageList_DragEnter(nullptr, screen.x, screen.y);
    SetCapture(m_hWnd);
  }
  DeleteObject(piece);
  DeleteObject(whole);
  DeleteDC(pieceDC);
  DeleteDC(wholeDC);
}

void MainDlg::ReleaseTab(POINT pt, bool drop) {
  if (m_dragImage) {
    ImageList_DragLeave(nullptr);
    ImageList_EndDrag();
    ImageList_Destroy(m_dragImage);
    m_dragImage = nullptr;
    ReleaseCapture();
    if (drop) DropTab(pt);
  }
  m_draggedTab = -1;
}

void MainDlg::DropTab(POINT pt) {
  CContainerUI* row = m_ui.hltOptItems;
  const int target = TabAt(pt);
  if (!row || target < 0 || target == m_draggedTab || m_draggedTab >= static_cast<int>(m_tabOrder.size())) return;
  CControlUI* tab = row->GetItemAt(m_draggedTab);
  if (!tab) return;
  const bool autoDestroy = row->IsAutoDestroy();
  row->SetAutoDestroy(false);
  row->Remove(tab);
  row->AddAt(tab, target);
  row->SetAutoDestroy(autoDestroy);

  const int moved = m_tabOrder[static_cast<std::size_t>(m_draggedTab)];
  std::vector<int> order(m_tabOrder.begin(), m_tabOrder.end());
  order.erase(order.begin() + m_draggedTab);
  order.insert(order.begin() + target, moved);
  std::copy(order.begin(), order.end(), m_tabOrder.begin());

  CIMSysCfgMgr::Instance().SetValue(kSettingTabOrder, ProtoValue(JoinOrder(m_tabOrder)));
  CIMSysCfgMgr::Instance().UpdateServer();
}

void MainDlg::OnWindowMoved() {
  if (!m_searchEdit) return;
  if (m_searchEdit->GetText().IsEmpty()) HideSearchPanel();
  if (m_ui.btnSearchClose && !(m_ui.vltSearchResultDlg && m_ui.vltSearchResultDlg->IsVisible()))
    m_ui.btnSearchClose->SetVisible(false);
  // On the login view the box is hidden: taking the focus there would only
  // drop it from the password field, and the next key would go to the
  // account field.
  if (!m_searchEdit->IsVisible()) return;
  m_searchEdit->SetFocus();
  m_searchEdit->ShowHintOnFocus(true);
}

void MainDlg::OnWindowKillFocus() {
  if (m_searchEdit && m_PaintManager.GetFocus() == m_searchEdit && m_searchEdit->GetText().IsEmpty())
    m_PaintManager.SetFocus(nullptr);
}

LRESULT MainDlg::OnSize(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
  CIMWindowBase::OnSize(uMsg, wParam, lParam, bHandled);
  bHandled = FALSE;
  return 0;
}

LRESULT MainDlg::OnMove(UINT, WPARAM, LPARAM, BOOL& bHandled) {
  bHandled = FALSE;
  return 0;
}
