/*
 * Fills a list from the stored accounts and lets mouse or keys pick or delete one. Notify and
 * HandleMessage turn input into Choose, Step or DeleteRow: Choose passes the account to the main
 * window and closes, while DeleteRow brings list and store into step. The store is read afresh
 * whenever the accounts are needed, and each row carries its own account as user data. Selection
 * and delete button move together, so the button marks the current row.
 */
#include "UI/AccountListWnd.h"

#include <algorithm>
#include <vector>

#include "UI/MainDlg.h"
#include "runtime/CodeConversion.h"
#include "setvara/ConfigDB.h"
#include "uikit/ButtonUI.h"
#include "uikit/ContainerUI.h"
#include "uikit/LabelUI.h"
#include "uikit/ListUI.h"
#include "uikit/WinUser.h"

using namespace DuiLib;

namespace {

const char16_t kSection[] = u"Login";
const char16_t kKey[] = u"AccountList";
const char16_t kSeparator[] = u";";
const char16_t kPasswordSection[] = u"AccountPsw";

std::vector<std::u16string> StoredAccounts() { return g_GlobalConfigDB.GetMultiValue(kSection, kKey, kSeparator); }

}  // namespace

CAccountListWnd::CAccountListWnd(MainDlg* main) : m_main(main) {}

CAccountListWnd::~CAccountListWnd() = default;

LPCTSTR CAccountListWnd::GetWindowClassName() const { return u"zevorovere"; }

CDuiString CAccountListWnd::GetSkinFile() { return u"xml\\AccountListWnd.xml"; }

void CAccountListWnd::OnFinalMessage(HWND hWnd) {
  // The base class finishes first: after the delete no member may be touched.
  CIMWindowBase::OnFinalMessage(hWnd);
  delete this;
}

void CAccountListWnd::InitIMWindow() {
  m_list = dynamic_cast<CListUI*>(m_PaintManager.FindControl(u"lst_account"));
  if (!m_list) return;
  for (const std::u16string& account : StoredAccounts()) AddRow(account);
  Resize();
}

// One row gives 32, two give 58 and three give 84; from the fourth row on the height stays at 84.
int CAccountListWnd::ListHeight(int rows) {
  if (rows <= 0) return 0;
  if (rows <= 3) return kRowHeight * rows + 6;
  return 84;
}

void CAccountListWnd::Resize() {
  const RECT rc = GetClientRect();
  // No row would give -2: a window is never less than empty.
  const int height = std::max(0, ListHeight(m_list ? m_list->GetCount() : 0) - 2);
  SetWindowPos(m_hWnd, nullptr, 0, 0, rc.right - rc.left, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Nests a label and a delete button in a layout, and the layout in the row. DeleteButton finds the
// button by position (child 0 of the row, then child 1 of the layout) and DeleteRow climbs two
// parents from it, so a change to this nesting or order must be made in all three.
void CAccountListWnd::AddRow(const std::u16string& account) {
  const RECT client = GetClientRect();

  auto* row = new CListContainerElementUI;
  row->SetUserData(account.c_str());
  row->SetFixedHeight(kRowHeight);

  auto* layout = new CHorizontalLayoutUI;
  auto* label = new CLabelUI;
  label->SetFixedHeight(kRowHeight);
  label->SetTextColor(0xFF000000);
  label->SetTextPadding(RECT{7, 0, 0, 0});
  label->SetText(account.c_str());
  layout->Add(label);

  auto* remove = new CButtonUI;
  remove->ApplyAttributeList(
      u"float=\"true\" visible=\"false\" normalimage=\"commonbtn/btn_close000.png\" "
      u"hotimage=\"commonbtn/btn_close001.png\" pushedimage=\"commonbtn/btn_close002.png\"");
  remove->SetTag(kDeleteTag);
  // Keeps the button near the right edge: a client width of 200 gives "165,1,188,24".
  const std::u16string pos = CodeConversion::i2t(client.right - 35) + u",1," + CodeConversion::i2t(client.right - 12) + u",24";
  remove->SetAttribute(u"pos", pos.c_str());
  layout->Add(remove);

  row->Add(layout);
  m_list->Add(row);
}

// A missing list, row or layout, or a control of another type, yields null, which ShowDeleteButton
// ignores.
CButtonUI* CAccountListWnd::DeleteButton(int index) const {
  auto* row = m_list ? dynamic_cast<CContainerUI*>(m_list->GetItemAt(index)) : nullptr;
  auto* layout = row ? dynamic_cast<CContainerUI*>(row->GetItemAt(0)) : nullptr;
  return layout ? dynamic_cast<CButtonUI*>(layout->GetItemAt(1)) : nullptr;
}

void CAccountListWnd::ShowDeleteButton(int index, bool show) {
  if (CButtonUI* button = DeleteButton(index)) button->SetVisible(show);
}

void CAccountListWnd::Choose(int index) {
  CControlUI* row = m_list ? m_list->GetItemAt(index) : nullptr;
  // Enter with nothing selected only closes: the login view stays as it is.
  if (row && m_main) m_main->SetLoginAccount(row->GetUserData().GetData());
  Close(1);
}

void CAccountListWnd::Step(bool forward) {
  if (!m_list) return;
  const int current = m_list->GetCurSel();
  if (current >= 0) ShowDeleteButton(current, false);
  // With nothing selected current is -1, so Down starts looking at row 0.
  const int next = m_list->FindSelectable(forward ? current + 1 : current - 1, forward);
  if (next < 0) return;
  m_list->SelectItem(next, false);
  m_list->EnsureVisible(next);
  ShowDeleteButton(next, true);
}

void CAccountListWnd::DeleteRow(CControlUI* button) {
  CControlUI* row = button->GetParent() ? button->GetParent()->GetParent() : nullptr;
  if (!row || !m_list) return;
  // Copied before Remove, because the row and its user data may be gone afterwards.
  const std::u16string account = row->GetUserData().GetData();
  m_list->Remove(row);

  std::vector<std::u16string> accounts = StoredAccounts();
  // Erases every entry equal to the account, so a duplicate in the store goes as well.
  std::erase(accounts, account);
  g_GlobalConfigDB.SetMultiValue(kSection, kKey, accounts, kSeparator);
  g_GlobalConfigDB.DelValue(kPasswordSection, account);
  Resize();
  if (StoredAccounts().empty()) Close(1);
}

LRESULT CAccountListWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  if (uMsg == WM_KILLFOCUS) {
    Close(1);
    return 0;
  }
  if (uMsg == WM_KEYDOWN) {
    if (wParam == VK_RETURN)
      Choose(m_list ? m_list->GetCurSel() : -1);
    else if (wParam == VK_UP || wParam == VK_DOWN)
      Step(wParam == VK_DOWN);
    // Key presses end here whether or not they did something; none is passed to the base class.
    return 0;
  }
  return CIMWindowBase::HandleMessage(uMsg, wParam, lParam);
}

void CAccountListWnd::Notify(TNotifyUI& msg) {
  if (!m_list) return;
  if (msg.sType == u"itemclick") {
    Choose(m_list->GetItemIndex(msg.pSender));
  } else if (msg.sType == u"itemhover") {
    // The keys may have left the button showing on another row, so the selected row's button is
    // hidden before the hovered row gets its own.
    const int current = m_list->GetCurSel();
    if (current >= 0) ShowDeleteButton(current, false);
    const int hovered = m_list->GetItemIndex(msg.pSender);
    ShowDeleteButton(hovered, true);
    m_list->SelectItem(hovered, false);
  } else if (msg.sType == u"itemleave") {
    ShowDeleteButton(m_list->GetItemIndex(msg.pSender), false);
  } else if (msg.sType == u"click" && msg.pSender && msg.pSender->GetTag() == kDeleteTag) {
    DeleteRow(msg.pSender);
  }
}

CAccountListWnd* OpenAccountList(MainDlg& main) {
  if (StoredAccounts().empty()) return nullptr;
  CControlUI* box = main.GetControls().hltAccBorder;
  if (!box) return nullptr;
  BringWindowToTop(main.GetHWND());
  const RECT& rc = box->GetPos();
  // This point becomes the drop-down's top right corner. A box ending at right 300 and bottom 120
  // gives (296, 122); with a client width of 200 the window's left edge then lies at 96, both
  // counted from the main window's client area before the conversion to screen coordinates.
  POINT pt{rc.right - 4, rc.bottom + 2};
  ClientToScreen(main.GetHWND(), &pt);

  auto* wnd = new CAccountListWnd(&main);
  if (!wnd->Create(main.GetHWND(), u"登录帐号列表", 0x80cf0000, 0, 0, 0, 0, 0)) {
    delete wnd;
    return nullptr;
  }
  const RECT client = wnd->GetClientRect();
  SetWindowPos(wnd->GetHWND(), nullptr, pt.x - (client.right - client.left), pt.y, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  wnd->ShowWindow(true, true);
  return wnd;
}
