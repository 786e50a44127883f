/*
 * Shows one month as a grid of day buttons and reports paging and picked days to an owner window.
 * The cells are made once; ShowDay then gives them new texts, states and kinds whenever the month
 * changes, and records which button stands for which day. Clicks come in through Notify, which
 * changes the date, redraws and reports it by a sent message. The window closes on a pick, on its
 * close button or when it loses the focus, and tells the receiver at its end.
 */
#include "dialogs/CalendarWnd.h"

#include <cstdint>
#include <string>

#include "platform/Format.h"
#include "platform/Time.h"
#include "uikit/ButtonUI.h"
#include "uikit/ContainerUI.h"
#include "uikit/WinUser.h"
#include "utilon/WindowUtils.h"

#include "dialogs/IMWindowMsg.h"

using namespace DuiLib;

namespace {

// Six rows are needed: a month of 31 days that starts in the last column reaches into the 37th
// cell.
constexpr int kRows = 6;
constexpr int kColumns = 7;
constexpr int kCellWidth = 24;
constexpr int kCellHeight = 17;
constexpr DWORD kTodayColor = 0xFE0FBDE2;
constexpr std::int64_t kSecondsPerDay = 86400;

SYSTEMTIME LocalToday() {
  SYSTEMTIME st{};
  GetLocalTime(&st);
  return st;
}

}  // namespace

CCalendarWnd::CCalendarWnd(HWND hOwner) : m_hOwner(hOwner) {}

CDuiString CCalendarWnd::GetSkinFile() { return CDuiString(u"xml\\CalendarWnd.xml"); }

void CCalendarWnd::InitIMWindow() {
  m_pSelectedDate = m_PaintManager.FindControl(u"lb_selected_date");
  m_pDays = static_cast<CVerticalLayoutUI*>(m_PaintManager.FindControl(u"vlt_day"));
  SetDefaultTime();
  if (m_pDays) {
    for (int row = 0; row < kRows; ++row) {
      auto* pRow = new CHorizontalLayoutUI;
      for (int col = 0; col < kColumns; ++col) AddButtonKit(pRow, row * kColumns + col);
      m_pDays->Add(pRow);
    }
  }
  // Runs after the rows are added, because ShowDay finds the cells by name in the finished window.
  ShowYearMonth();
  ShowDay();
}

void CCalendarWnd::AddButtonKit(CHorizontalLayoutUI* pRow, int index) {
  auto* button = new CButtonUI;
  button->SetFixedHeight(kCellHeight);
  button->SetFixedWidth(kCellWidth);
  button->SetHotImage(u"file='public_btn5_001.png'");
  button->SetPushedImage(u"file='public_btn5_002.png'");
  // The name is the cell's fixed position, 0 to 41, not its day; ShowDay looks the cell up by it.
  button->SetName(platform::FormatW(u"%d", index).c_str());
  button->SetKindCode(kDayCellKind);
  button->SetText(u"0");
  pRow->Add(button);
}

void CCalendarWnd::SetDefaultTime() {
  const SYSTEMTIME today = LocalToday();
  m_year = today.wYear;
  m_month = today.wMonth;
  m_day = today.wDay;
}

void CCalendarWnd::ShowYearMonth() {
  if (m_pSelectedDate) m_pSelectedDate->SetText(platform::FormatW(u"%d年%d月", m_year, m_month).c_str());
}

int CCalendarWnd::DaysInMonth(int year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // A month out of range has no days, and ShowDay then blanks the whole grid.
  if (month < 1 || month > 12) return 0;
  // Century years are leap years only when 400 divides them: 2000 gives 29, 1900 gives 28.
  if (month == 2 && (year % 400 == 0 || (year % 4 == 0 && year % 100 != 0))) return 29;
  return kDays[month - 1];
}

// Zeller's congruence for the first of the month, with January and February counted as months 13
// and 14 of the year before. The day term is left out, which makes Sunday 0. January 2024 becomes
// month 13 of 2023: 36 + 23 + 5 + 5 - 40 = 29, and 29 % 7 = 1, a Monday.
int CCalendarWnd::FirstWeekday(int year, int month) {
  int m = month, y = year;
  if (month <= 2) {
    m += 12;
    y -= 1;
  }
  const int k = y % 100, j = y / 100;
  int first = (13 * (m + 1) / 5 + k + k / 4 + j / 4 - 2 * j) % 7;
  // The remainder takes the sign of the sum in C++. March 2000 gives -25, then -4, and so 3, a
  // Wednesday.
  if (first < 0) first += 7;
  return first;
}

void CCalendarWnd::ShowDay() {
  const int days = DaysInMonth(m_year, m_month);
  m_dayButtons.clear();
  const int first = FirstWeekday(m_year, m_month);
  for (int i = 0; i < kCells; ++i) {
    auto* cell = static_cast<CButtonUI*>(m_PaintManager.FindControl(platform::FormatW(u"%d", i).c_str()));
    if (!cell) continue;
    if (i < first || i >= first + days) {
      cell->SetText(u"");
      cell->SetEnabled(false);
      cell->SetBkImage(u"");
      cell->SetBkColor(0);
      // Without the day kind, Notify does not take a click on a blank cell for a date.
      cell->SetKindCode(0);
      continue;
    }
    // With first = 1, cell 1 shows day 1 and cell 31 shows day 31.
    const int day = i - first + 1;
    cell->SetText(platform::FormatW(u"%d", day).c_str());
    cell->SetKindCode(kDayCellKind);
    m_dayButtons[day] = cell;
    cell->SetEnabled(!m_bDaysDisabled);
    cell->SetBkColor(IsToday(m_year, m_month, day) ? kTodayColor : 0);
  }
}

bool CCalendarWnd::IsToday(int year, int month, int day) {
  const SYSTEMTIME today = LocalToday();
  return year == today.wYear && month == today.wMonth && day == today.wDay;
}

void CCalendarWnd::SetInitDate(int year, int month, int day) {
  m_year = year;
  m_month = month;
  m_day = day;
  ShowYearMonth();
  ShowDay();
}

// Paging changes the year and month too, so these follow the month on show even before a day is
// picked.
int CCalendarWnd::GetSelectYear() { return m_year; }
int CCalendarWnd::GetSelectMonth() { return m_month; }
int CCalendarWnd::GetSelectDay() { return m_day; }

CButtonUI* CCalendarWnd::GetDayButton(int day) const {
  auto it = m_dayButtons.find(day);
  return it == m_dayButtons.end() ? nullptr : it->second;
}

// Takes days counted from the Unix epoch and enables their cells in the month on show. It disables
// nothing, and ShowDay resets the cells, so call it again after each change of month.
void CCalendarWnd::UpdateEnableDate(const std::vector<unsigned int>& days) {
  for (unsigned int v : days) {
    // In 64 bits: the seconds of a day past 2038 do not fit 32.
    const ULONGLONG seconds = static_cast<ULONGLONG>(v) * kSecondsPerDay;
    const FILETIME utc = platform::UInt64ToFileTime(platform::kFileTimeUnixEpoch + seconds * 10000000ULL);
    FILETIME local{};
    SYSTEMTIME st{};
    if (!FileTimeToLocalFileTime(&utc, &local) || !FileTimeToSystemTime(&local, &st)) continue;
    // A day of another month must not enable the cell of the same number here.
    if (st.wYear != m_year || st.wMonth != m_month) continue;
    if (CButtonUI* cell = GetDayButton(st.wDay)) cell->SetEnabled(true);
  }
}

// Moves the window to pt, pushed back inside the monitor where it would stick out. With a right
// edge at 1920 and a width of 180, x = 1850 becomes 1740.
void CCalendarWnd::SetCalendarWndPos(POINT pt) {
  const RECT monitor = WindowUtils::GetMonitorRect(m_hWnd);
  RECT rc{};
  ::GetWindowRect(m_hWnd, &rc);
  const int w = rc.right - rc.left, h = rc.bottom - rc.top;
  int x = pt.x, y = pt.y;
  if (pt.x < monitor.left)
    x = monitor.left;
  else if (pt.x + w > monitor.right)
    x = monitor.right - w;
  if (pt.y < monitor.top)
    y = monitor.top;
  else if (pt.y + h > monitor.bottom)
    y = monitor.bottom - h;
  SetWindowPos(m_hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

HWND CCalendarWnd::Receiver() const { return m_hOwner ? m_hOwner : GetParent(m_hWnd); }

void CCalendarWnd::Report(UINT uMsg) {
  HWND to = Receiver();
  if (!to) return;
  std::int32_t date[3] = {m_year, m_month, m_day};
  // Sent, not posted: the array lives on this stack, so the receiver must copy year, month and day
  // before it returns.
  SendMessageW(to, uMsg, 0, reinterpret_cast<LPARAM>(date));
}

LRESULT CCalendarWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  if (uMsg == WM_KILLFOCUS) {
    Close(0);
  } else if (uMsg == WM_DESTROY) {
    // After the handle is gone its owner cannot be looked up any more.
    m_hClosedReceiver = Receiver();
  }
  return CIMWindowBase::HandleMessage(uMsg, wParam, lParam);
}

void CCalendarWnd::Notify(TNotifyUI& msg) {
  if (msg.sType != u"click" || !msg.pSender) {
    CIMWindowBase::Notify(msg);
    return;
  }
  const CDuiString name = msg.pSender->GetName();
  if (name == u"btn_close") {
    Close(0);
    return;
  }
  bool paged = true;
  if (name == u"btn_before_month") {
    if (--m_month < 1) {
      m_month = 12;
      --m_year;
    }
  } else if (name == u"btn_after_month") {
    if (++m_month > 12) {
      m_month = 1;
      ++m_year;
    }
  } else if (name == u"btn_select_today") {
    SetDefaultTime();
  } else {
    paged = false;
  }
  if (paged) {
    ShowYearMonth();
    // Redrawn before the report, so that a receiver may call UpdateEnableDate while handling it
    // without ShowDay undoing the result.
    ShowDay();
    Report(WM_CALENDAR_NOTIFY);
    return;
  }
  if (msg.pSender->GetKindCode() == kDayCellKind) {
    // The day is read from the text, since the name holds only the cell's position.
    const std::u16string text(msg.pSender->GetText());
    for (int day = 1; day <= 31; ++day) {
      if (text == platform::FormatW(u"%d", day)) {
        m_day = day;
        // Reported before closing, while the window handle can still be used to find the receiver.
        Report(WM_CALENDAR_DATE_PICKED);
        Close(0);
        return;
      }
    }
  }
}

void CCalendarWnd::OnFinalMessage(HWND hWnd) {
  // Copied to a local so that the callback needs no member of this object.
  const HWND receiver = m_hClosedReceiver;
  EndFinalMessage(hWnd, [receiver] {
    if (receiver) SendMessageW(receiver, WM_CALENDAR_CLOSED, 0, 0);
  });
}
