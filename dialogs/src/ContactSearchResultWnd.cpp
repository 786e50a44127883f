/*
 * Shows contact search results in a popup list and opens the chat of the one chosen. Refresh
 * replaces the rows and fits the height to them; each row copies its name and picture data from
 * the data manager when it is added and builds its controls in DoInit. Keys and mouse drive the
 * same list selection, and Return or a click ends in EmlementSelected. The popup does not close
 * itself but tells the owner window by WM_SEARCH_RESULT_CHOSEN, so SetWndPos must have supplied
 * the owner first.
 */
#include "dialogs/ContactSearchResultWnd.h"

#include <algorithm>

#include "messra/IMDataMgr.h"
#include "platform/Format.h"
#include "platform/Message.h"
#include "setvara/TVPathMgr.h"
#include "uikit/ContainerUI.h"
#include "uikit/LabelUI.h"
#include "uikit/WinInput.h"
#include "uikit/WinUser.h"

#include "dialogs/IMWindowMsg.h"
#include "dialogs/PaneloraLibAgent.h"

using namespace DuiLib;

namespace {

constexpr int kRowHeight = 22;
constexpr int kHeadWidth = 30;
constexpr int kHeadSize = 25;  // picture size class
constexpr DWORD kNameColor = 0xFF333333;

// A path goes into an image attribute between quotes; one holding a quote
// would end it early.
bool IsSafeImagePath(const std::u16string& path) { return !path.empty() && path.find(u'\'') == std::u16string::npos; }

}  // namespace

CSearchResultElement::CSearchResultElement(int kind, std::uint32_t id) : m_kind(kind), m_id(id) {
  SetFixedHeight(kRowHeight);
  // Marks the control as a row, which Notify relies on for its cast.
  SetKindCode(kRowKind);
}

// Builds the picture and name controls from the row's fields. The fields must be filled
// beforehand, as a later change does not reach the controls.
void CSearchResultElement::DoInit() {
  // A second call would add the same controls again.
  if (m_pLayout) return;
  m_pLayout = new CHorizontalLayoutUI;
  m_pHead = new CVerticalLayoutUI;
  m_pHead->SetFixedWidth(kHeadWidth);
  m_pName = new CLabelUI;
  m_pName->SetShowHtml(false);  // names are other users' text
  m_pName->SetTextColor(kNameColor);
  m_pName->SetTextStyle(DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS);
  m_pLayout->Add(m_pHead);
  m_pLayout->Add(m_pName);
  // From here the containers own the new controls and delete them with the row.
  Add(m_pLayout);

  const CTVPathMgr& paths = CTVPathMgr::Instance();
  std::u16string path;
  switch (m_kind) {
    case SEARCH_KIND_USER: path = paths.GetUserHeadPath(m_iconId, m_headUrl, kHeadSize); break;
    case SEARCH_KIND_GROUP: path = paths.GetGroupHeadPath(m_iconId, m_headUrl, kHeadSize); break;
    case SEARCH_KIND_TMP_GROUP: path = paths.GetCommonTmpGroupHeadPath(kHeadSize); break;
    default: break;
  }
  // A row without a usable path keeps its empty picture column, so the names still line up.
  if (IsSafeImagePath(path)) {
    std::u16string image = platform::FormatW(u"file='%s' dest='%s'", path.c_str(), u"2,1,22,21");
    // Only a user can be offline; a group's number may be anybody's uid.
    if (m_kind == SEARCH_KIND_USER && CIMDataMgr::Instance().IsShownOffline(m_id)) image += u" gray='true'";
    m_pHead->SetBkImage(image.c_str());
  }
  m_pName->SetText(m_name.c_str());
}

CDuiString CContactSearchResultWnd::GetSkinFile() { return u"xml\\ContactSearchResultWnd.xml"; }

void CContactSearchResultWnd::InitIMWindow() {
  m_pList = static_cast<CListUI*>(m_PaintManager.FindControl(u"lst_search_result"));
}

// Claims the message without acting on it.
LRESULT CContactSearchResultWnd::OnSetFocus(UINT, WPARAM, LPARAM, BOOL& bHandled) {
  bHandled = TRUE;
  return 0;
}

void CContactSearchResultWnd::SetWndPos(HWND hOwner, int x, int y, int width, int height) {
  m_hOwner = hOwner;
  ::SetWindowPos(m_hWnd, nullptr, x, y, width, height, SWP_NOACTIVATE | SWP_NOZORDER);
}

// The order matters: old rows go first, and the height is worked out last because it adds up the
// rows now in the list.
void CContactSearchResultWnd::Refresh(const std::vector<CContactSearchTool::SearchResult>& results) {
  ClearResult();
  for (const CContactSearchTool::SearchResult& r : results) AddResult(r.kind, r.id);
  RejustWndSize();
}

// As high as its rows and the layout's frame around the list, at most
// kHeight: a few results leave no blank page under them, many scroll.
void CContactSearchResultWnd::RejustWndSize() {
  // Stays at the full height when the layout has no list.
  int height = kHeight;
  if (m_pList) {
    int rows = 0;
    for (int i = 0; i < m_pList->GetCount(); ++i) rows += m_pList->GetItemAt(i)->GetFixedHeight();
    // The list has no header: the frame is the insets of its body and of the
    // boxes around it.
    const RECT body = m_pList->GetList()->GetInset();
    int frame = body.top + body.bottom;
    // Starts at the list itself and climbs to the root, adding the top and bottom insets of each
    // container on the way.
    for (CControlUI* c = m_pList; c; c = c->GetParent()) {
      if (auto* box = static_cast<CContainerUI*>(c->GetInterface(u"Container"))) {
        const RECT inset = box->GetInset();
        frame += inset.top + inset.bottom;
      }
    }
    // At least one row's height is kept, even for no results. With a frame of 10, three rows of 22
    // need 76 and an empty list 32, as long as kHeight allows it.
    height = std::min(kHeight, std::max(rows, kRowHeight) + frame);
  }
  // Only the height changes; position and width are read back from the window.
  RECT rc{};
  ::GetWindowRect(m_hWnd, &rc);
  ::SetWindowPos(m_hWnd, nullptr, rc.left, rc.top, rc.right - rc.left, height, SWP_NOACTIVATE | SWP_NOZORDER);
}

// Adds a row even when the data manager does not know the id; its name is then left unset. The
// fields are filled before the row joins the list, so DoInit finds them.
void CContactSearchResultWnd::AddResult(int kind, std::uint32_t id) {
  if (!m_pList) return;
  auto* row = new CSearchResultElement(kind, id);
  CIMDataMgr& data = CIMDataMgr::Instance();
  switch (kind) {
    case SEARCH_KIND_USER:
      if (const user_info* u = data.GetUserInfo(id)) {
        row->m_iconId = u->ui16IconId;
        row->m_headUrl = u->strIconFile;
        row->m_name = u->GetShowName();
      }
      break;
    case SEARCH_KIND_GROUP:
      if (const group_info* g = data.GetGroupInfo(id)) {
        row->m_name = g->strGrpName;
        row->m_iconId = g->ui16IconId;
        row->m_headUrl = g->strIconFile;
      }
      break;
    case SEARCH_KIND_TMP_GROUP:
      if (const tmp_group_info* t = data.GetTmpGroupInfo(id)) row->m_name = t->strGrpName;
      break;
    // The search matched the faction by this name: without it the row is blank.
    case SEARCH_KIND_FAC_GROUP:
      if (const fac_group_info* f = data.GetFacGroupInfo(id)) row->m_name = f->strFacName;
      break;
    default: break;
  }
  m_pList->Add(row);
  // Selects the first row as it arrives, so Return works at once; rows added later leave the
  // selection where it is.
  if (m_pList->GetCount() <= 1) m_pList->SelectItem(0);
}

void CContactSearchResultWnd::ClearResult() {
  if (m_pList) m_pList->RemoveAll();
}

// Opens the chat that fits the row's kind, then reports to the owner with wParam 0, the sign of a
// choice made.
void CContactSearchResultWnd::EmlementSelected(CSearchResultElement* row) {
  // Return pressed with nothing selected arrives here as null.
  if (!row) return;
  CPaneloraLibAgent& agent = CPaneloraLibAgent::Instance();
  switch (row->GetKind()) {
    case SEARCH_KIND_USER: agent.OpenUserChatDlg(row->GetId()); break;
    case SEARCH_KIND_GROUP: agent.OpenGroupChatDlg(row->GetId()); break;
    case SEARCH_KIND_TMP_GROUP: agent.OpenTmpGroupChatDlg(row->GetId()); break;
    default: break;
  }
  ::ReleaseCapture();
  ::SendMessageW(m_hOwner, WM_SEARCH_RESULT_CHOSEN, 0, 0);
}

void CContactSearchResultWnd::MoveSelection(bool forward) {
  if (!m_pList) return;
  const int current = m_pList->GetCurSel();
  // Searches from the neighbour onwards in the direction of travel, passing over rows that cannot
  // be selected.
  const int next = m_pList->FindSelectable(forward ? current + 1 : current - 1, forward);
  // A negative result means there is no further row that way, so the selection stays and does not
  // wrap round.
  if (next >= 0) m_pList->SelectItem(next);
  m_pList->EnsureVisible(m_pList->GetCurSel());
}

LRESULT CContactSearchResultWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  // Every key press ends here, used or not; the base class sees none of them.
  if (uMsg == WM_KEYDOWN) {
    switch (wParam) {
      case VK_RETURN:
        // dynamic_cast yields null for a missing item or one that is not a result row, and
        // EmlementSelected ignores null.
        if (m_pList) EmlementSelected(dynamic_cast<CSearchResultElement*>(m_pList->GetItemAt(m_pList->GetCurSel())));
        break;
      case VK_UP: MoveSelection(false); break;
      case VK_DOWN: MoveSelection(true); break;
      default: break;
    }
    return 0;
  }
  // The message is not passed on, so the window is not destroyed here. The owner is told with
  // wParam 1, as against 0 for a choice, and decides what follows.
  if (uMsg == WM_CLOSE) {
    ::SendMessageW(m_hOwner, WM_SEARCH_RESULT_CHOSEN, 1, 0);
    return 0;
  }
  return CIMWindowBase::HandleMessage(uMsg, wParam, lParam);
}

void CContactSearchResultWnd::Notify(TNotifyUI& msg) {
  // Only the constructor of CSearchResultElement in this file sets this code, which is what the
  // static_cast below depends on.
  if (msg.pSender && msg.pSender->GetKindCode() == CSearchResultElement::kRowKind) {
    auto* row = static_cast<CSearchResultElement*>(msg.pSender);
    if (msg.sType == u"itemclick") {
      EmlementSelected(row);
      return;
    }
    if (msg.sType == u"itemhover") {
      // Hovering moves the real selection, so Return opens the row under the pointer and the arrow
      // keys go on from there.
      if (m_pList) m_pList->SelectItem(m_pList->GetItemIndex(row));
      return;
    }
  }
  CIMWindowBase::Notify(msg);
}

void CContactSearchResultWnd::OnFinalMessage(HWND hWnd) {
  // The callback is empty because this window adds no listener and keeps no static pointer that
  // would need undoing.
  EndFinalMessage(hWnd, [] {});
}
