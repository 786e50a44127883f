/*
 * Offers the user's own roles in a faction as a small list and announces the chosen one with an
 * event. InitIMWindow adds the rows and fits the window to them; each row's tag carries the role
 * id that Choose reads back. A click and the Return key both end in Choose, while losing the focus
 * closes the window without a choice.
 */
#include "dialogs/SelectFactionRoleDlg.h"

#include "messra/IMDataMgr.h"
#include "messra/IMMain.h"
#include "uikit/ContainerUI.h"
#include "uikit/LabelUI.h"
#include "uikit/ListUI.h"
#include "uikit/WinUser.h"

using namespace DuiLib;

namespace {

constexpr int kRowHeight = 22;
constexpr int kFrame = 4;  // the list's frame around the rows
constexpr DWORD kRowTextColor = 0xFF333333;

CListContainerElementUI* MakeRow(std::uint32_t roleId, const std::u16string& roleName) {
  auto* row = new CListContainerElementUI;
  row->SetFixedHeight(kRowHeight);
  row->SetTag(roleId);
  auto* line = new CHorizontalLayoutUI;
  auto* label = new CLabelUI;
  label->SetFixedHeight(kRowHeight);
  label->SetTextPadding(RECT{10, 0, 10, 0});
  label->SetTextColor(kRowTextColor);
  label->SetAttribute(u"endellipsis", u"true");
  label->SetText(roleName.c_str());
  line->Add(label);
  row->Add(line);
  return row;
}

}  // namespace

CSelectFactionRoleDlg::CSelectFactionRoleDlg(std::uint32_t localFactionId) : m_localFactionId(localFactionId) {}

CDuiString CSelectFactionRoleDlg::GetSkinFile() { return u"xml\\SelectFactionRoleDlg.xml"; }

void CSelectFactionRoleDlg::InitIMWindow() {
  m_pLstRole = static_cast<CListUI*>(m_PaintManager.FindControl(u"lst_role"));
  fac_group_info* faction = CIMDataMgr::Instance().GetFacGroupInfo(m_localFactionId);
  if (!faction || !m_pLstRole) return;
  int rows = 0;
  for (const std::u16string& key : faction->vctMyRoles) {
    const fac_group_member_info* role = faction->GetMemberInfo(key);
    // A key without a member record gets no row and does not count towards the height.
    if (!role) continue;
    m_pLstRole->Add(MakeRow(role->ui32RoleId, role->strRoleName));
    ++rows;
  }
  const RECT client = GetClientRect();
  // Three roles give a height of 22 * 3 + 4 = 70; position, order and activation stay as they are.
  SetWindowPos(m_hWnd, nullptr, 0, 0, client.right - client.left + 1, kRowHeight * rows + kFrame,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

LRESULT CSelectFactionRoleDlg::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  if (uMsg == WM_KEYDOWN && m_pLstRole) {
    if (wParam == VK_RETURN) Choose(m_pLstRole->GetCurSel());
    else if (wParam == VK_UP) MoveSelection(false);
    else if (wParam == VK_DOWN) MoveSelection(true);
    // Other keys end here too and do not reach the base class.
    return 0;
  }
  if (uMsg == WM_KILLFOCUS) {
    Close(1);
    return 0;
  }
  return CIMWindowBase::HandleMessage(uMsg, wParam, lParam);
}

// With no row selected (-1), the down key searches from row 0. When nothing selectable lies
// further on, the selection stays.
void CSelectFactionRoleDlg::MoveSelection(bool forward) {
  const int current = m_pLstRole->GetCurSel();
  const int next = forward ? m_pLstRole->FindSelectable(current + 1, true)
                           : m_pLstRole->FindSelectable(current - 1, false);
  if (next < 0) return;
  m_pLstRole->SelectItem(next);
  m_pLstRole->EnsureVisible(next);
}

void CSelectFactionRoleDlg::Choose(int index) {
  CControlUI* row = m_pLstRole->GetItemAt(index);
  if (!row || m_bChosen) return;
  // Set before the event goes out, so a second click or Return before the window is gone cannot
  // announce another role.
  m_bChosen = true;
  IMMain::Instance().IMEventProcess(IMEVT_FACTION_ROLE_CHOSEN, m_localFactionId, static_cast<long>(row->GetTag()),
                                    ProtoValue::null);
  Close(1);
}

void CSelectFactionRoleDlg::Notify(TNotifyUI& msg) {
  if (!msg.pSender || !m_pLstRole) return;
  const int index = m_pLstRole->GetItemIndex(msg.pSender);
  // Controls that are not part of a row end here.
  if (index < 0) return;
  // Hovering selects as well, so Return takes the row last under the mouse.
  if (msg.sType == u"itemclick") Choose(index);
  else if (msg.sType == u"itemhover") m_pLstRole->SelectItem(index);
}

void CSelectFactionRoleDlg::OnFinalMessage(HWND hWnd) { EndFinalMessage(hWnd, nullptr); }
