#include "dialogs/OptBirthDayDlg.h"

#include "platform/Format.h"
#include "uikit/ComboUI.h"
#include "uikit/ListUI.h"
#include "uikit/WinInput.h"
#include "uikit/WinUser.h"

#include "ProfileText.h"
#include "dialogs/IMWindowMsg.h"

using namespace DuiLib;

namespace {

// February lists 29 days in every year: the year is not picked here.
constexpr int kDays[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

void AddItem(CComboUI* combo, const std::u16string& text) {
  auto* item = new CListLabelElementUI;
  item->SetText(text.c_str());
  combo->Add(item);
}

}  // namespace

COptBirthDayDlg::COptBirthDayDlg(HWND hNotify) : m_hNotify(hNotify) {}

CDuiString COptBirthDayDlg::GetSkinFile() { return CDuiString(u"xml\\OptBirthDayWnd.xml"); }

int COptBirthDayDlg::DaysInMonth(int month) { return month >= 1 && month <= 12 ? kDays[month - 1] : 0; }

void COptBirthDayDlg::InitIMWindow() {
  m_pMonth = panelora::FindAs<CComboUI>(m_PaintManager, u"comb_month", u"Combo");
  m_pDay = panelora::FindAs<CComboUI>(m_PaintManager, u"comb_day", u"Combo");
  if (!m_pMonth) return;
  for (int m = 1; m <= 12; ++m) AddItem(m_pMonth, platform::FormatW(u"%d月", m));
}

void COptBirthDayDlg::InitDate(int month, int day) {
  if (month > 12 || day >= 32) {
    month = 0;
    day = 1;
  }
  m_month = month;
  m_day = day;
  if (month > 0 && m_pMonth) {
    m_pMonth->SelectItem(month - 1, false, false);
    InitCombDay(month - 1);
  }
}

void COptBirthDayDlg::InitCombDay(int monthIndex) {
  if (!m_pDay) return;
  m_pDay->RemoveAll();
  const int days = DaysInMonth(monthIndex + 1);
  for (int d = 1; d <= days; ++d) AddItem(m_pDay, platform::FormatW(u"%d日", d));
  if (m_day >= 1 && m_day <= days) m_pDay->SelectItem(m_day - 1, false, false);
}

bool COptBirthDayDlg::FocusStaysWithUs(HWND hFocus) const {
  if (!hFocus) return false;
  if (hFocus == m_hWnd) return true;
  return (m_pMonth && hFocus == m_pMonth->GetDropDownWindow()) || (m_pDay && hFocus == m_pDay->GetDropDownWindow());
}

LRESULT COptBirthDayDlg::OnKillFocus(UINT, WPARAM wParam, LPARAM, BOOL& bHandled) {
  // wParam: the window taking the focus, 0 when it leaves the program.
  if (!FocusStaysWithUs(reinterpret_cast<HWND>(wParam))) Close(1);
  bHandled = FALSE;
  return 0;
}

void COptBirthDayDlg::Notify(TNotifyUI& msg) {
  const CDuiString name = msg.pSender ? msg.pSender->GetName() : CDuiString();
  if (msg.sType == u"itemselect" && name == u"comb_month") {
    InitCombDay(m_pMonth->GetCurSel());
  } else if (msg.sType == u"itemselect" && name == u"comb_day") {
    const int month = m_pMonth ? m_pMonth->GetCurSel() + 1 : 0;
    const int day = m_pDay ? m_pDay->GetCurSel() + 1 : 0;
    if (month >= 1 && day >= 1 && (month != m_month || day != m_day)) {
      m_month = month;
      m_day = day;
      HWND target = m_hNotify ? m_hNotify : GetParent(m_hWnd);
      SendMessageW(target, WM_BIRTHDAY_PICKED, 0, MAKELPARAM(month, day));
    }
  } else if (msg.sType == u"dropdown") {
    if (!FocusStaysWithUs(GetFocus())) Close(1);
  }
  CIMWindowBase::Notify(msg);
}

void COptBirthDayDlg::OnFinalMessage(HWND hWnd) { EndFinalMessage(hWnd, nullptr); }
