#pragma once
// COptBirthDayDlg: the month-and-day picker the own profile opens under its
// birthday button. Picking a date sends WM_BIRTHDAY_PICKED (month in the low
// 16 bits, day in the high ones) to the window to notify; February always
// lists 29 days. It closes when the focus leaves it for anything but its own
// drop-downs, and deletes itself. User-interface thread only.

#include "dialogs/IMWindowBase.h"

namespace DuiLib {
class CComboUI;
}  // namespace DuiLib

class COptBirthDayDlg : public CIMWindowBase {
 public:
  // hNotify: the window told of a pick; null: the parent window.
  explicit COptBirthDayDlg(HWND hNotify);

  virtual void InitCombDay(int monthIndex);
  virtual void InitDate(int month, int day);

  void InitIMWindow() override;
  LRESULT OnKillFocus(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
  void Notify(DuiLib::TNotifyUI& msg) override;
  DuiLib::CDuiString GetSkinFile() override;
  void OnFinalMessage(HWND hWnd) override;

  int GetMonth() const { return m_month; }
  int GetDay() const { return m_day; }
  static int DaysInMonth(int month);

 private:
  // Whether the focus is on the picker or one of its combos' drop-downs.
  bool FocusStaysWithUs(HWND hFocus) const;

  DuiLib::CComboUI* m_pMonth = nullptr;  // "comb_month"
  DuiLib::CComboUI* m_pDay = nullptr;    // "comb_day"
  HWND m_hNotify = nullptr;
  int m_month = 0;
  int m_day = 0;
};
