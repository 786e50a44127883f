#pragma once
// CCalendarWnd: a month calendar in a small popup: year and month, the
// previous and next month, today, and 6 x 7 day cells with Sunday first.
// Picking a day reports the date to the owner and closes the popup; paging
// reports the new month; losing the focus closes it. The owner hears
// WM_CALENDAR_DATE_PICKED, WM_CALENDAR_NOTIFY (lParam: three 32-bit integers
// year, month, day, valid during the send) and, last, WM_CALENDAR_CLOSED.
//
// The receiver is the owner given at construction, else the window's owner
// window. User-interface thread only; the window deletes itself on its final
// message.

#include <map>
#include <vector>

#include "dialogs/IMWindowBase.h"

namespace DuiLib {
class CButtonUI;
class CControlUI;
class CHorizontalLayoutUI;
class CVerticalLayoutUI;
}  // namespace DuiLib

class CCalendarWnd : public CIMWindowBase {
 public:
  // Kind mark of a day cell.
  static constexpr int kDayCellKind = 17;
  static constexpr int kCells = 42;

  explicit CCalendarWnd(HWND hOwner = nullptr);

  DuiLib::CDuiString GetSkinFile() override;
  void InitIMWindow() override;
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  void Notify(DuiLib::TNotifyUI& msg) override;
  void OnFinalMessage(HWND hWnd) override;

  // Placed at the point, kept inside its monitor.
  virtual void SetCalendarWndPos(POINT pt);
  virtual void ShowYearMonth();
  // Fills the day cells for the shown month.
  virtual void ShowDay();
  // Year, month and day of the local date.
  virtual void SetDefaultTime();
  virtual void AddButtonKit(DuiLib::CHorizontalLayoutUI* pRow, int index);
  virtual void SetInitDate(int year, int month, int day);
  virtual bool IsToday(int year, int month, int day);
  virtual int GetSelectYear();
  virtual int GetSelectMonth();
  virtual int GetSelectDay();

  // Enables the cells of the given days (days since 1970-01-01, local
  // dates) that fall in the shown month.
  void UpdateEnableDate(const std::vector<unsigned int>& days);

  // The day cell of a day of the shown month, or null.
  DuiLib::CButtonUI* GetDayButton(int day) const;

  static int DaysInMonth(int year, int month);
  // 0 = Sunday to 6 = Saturday.
  static int FirstWeekday(int year, int month);

 private:
  // Who hears the calendar: the owner given, else the window's owner.
  HWND Receiver() const;
  void Report(UINT uMsg);

  bool m_bDaysDisabled = false;  // new day cells start disabled
  DuiLib::CVerticalLayoutUI* m_pDays = nullptr;       // "vlt_day"
  DuiLib::CControlUI* m_pSelectedDate = nullptr;      // "lb_selected_date"
  int m_year = 0;
  int m_month = 0;
  int m_day = 0;
  std::map<int, DuiLib::CButtonUI*> m_dayButtons;  // day of the shown month -> its cell
  HWND m_hOwner;
  HWND m_hClosedReceiver = nullptr;  // found while the window still exists
};
