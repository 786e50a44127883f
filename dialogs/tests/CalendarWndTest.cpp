/*
 * Opens the popup calendar as a real window, drives it with messages and clicks on its named
 * controls, and checks the dates it shows and what its owner hears. The fixture pins the system
 * clock before the calendar opens, since the starting month and the marked day come from it. An
 * owner window records the calendar's messages in the order they arrive, and the tests compare
 * that list. Clicks are posted and take effect later, so a test waits for the list to grow or for
 * the window to go before it reads results.
 */
#include "dialogs/CalendarWnd.h"

#include <array>
#include <cstdint>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "WindowTestHelpers.h"
#include "dialogs/IMWindowMsg.h"
#include "platform/Format.h"
#include "platform/Text.h"
#include "platform/Time.h"
#include "uikit/ButtonUI.h"
#include "uikit/WinUser.h"
#include "uikit/WindowShot.h"

using namespace DuiLib;
using dialogstest::WindowRect;

namespace {

// Days since 1970-01-01 of a date (UTC).
std::int64_t DaysFromCivil(int y, int m, int d) {
  // The time fields stay zero, so the date means midnight UTC and the division below leaves no
  // remainder: 2 January 1970 gives exactly 1.
  SYSTEMTIME st{};
  st.wYear = static_cast<WORD>(y);
  st.wMonth = static_cast<WORD>(m);
  st.wDay = static_cast<WORD>(d);
  FILETIME ft{};
  EXPECT_TRUE(SystemTimeToFileTime(&st, &ft));
  // A day is 864000000000 ticks of 100 ns. The division is unsigned, so the function suits dates
  // from 1970 on.
  return static_cast<std::int64_t>((platform::FileTimeToUInt64(ft) - platform::kFileTimeUnixEpoch) / 864000000000ULL);
}

// "Today" is 15 March 2026, noon UTC: the same date in every time zone
// within 12 hours of UTC.
ULONGLONG FixedNow() {
  // Whole days become seconds, 12 * 3600 adds the noon, and the factor 10000000 below turns
  // seconds into 100 ns ticks.
  const std::int64_t seconds = DaysFromCivil(2026, 3, 15) * 86400 + 12 * 3600;
  return platform::kFileTimeUnixEpoch + static_cast<ULONGLONG>(seconds) * 10000000ULL;
}

// The local date the calendar reads for a day number.
SYSTEMTIME LocalDateOf(unsigned int days) {
  // The ULL factor widens the day number to 64 bits before multiplying. The result is midnight
  // UTC, which west of UTC is still the day before locally, so a test must compare with this
  // converted date and not with the day it started from.
  const FILETIME utc = platform::UInt64ToFileTime(platform::kFileTimeUnixEpoch + days * 864000000000ULL);
  FILETIME local{};
  SYSTEMTIME st{};
  FileTimeToLocalFileTime(&utc, &local);
  FileTimeToSystemTime(&local, &st);
  return st;
}

// The owner: records what the calendar tells it.
class OwnerWindow : public CWindowWnd {
 public:
  // The date is year, month, day in that order. A closing message carries no date and is stored
  // with three zeros.
  struct Heard {
    UINT msg;
    std::array<int, 3> date;
  };
  LPCTSTR GetWindowClassName() const override { return u"DialogsTestCalendarOwner"; }
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override {
    if (uMsg == WM_CALENDAR_DATE_PICKED || uMsg == WM_CALENDAR_NOTIFY) {
      // The three numbers are copied out while the message is being handled, so the record does
      // not depend on the sender's memory afterwards.
      const auto* d = reinterpret_cast<const std::int32_t*>(lParam);
      heard.push_back({uMsg, {d[0], d[1], d[2]}});
      return 0;
    }
    if (uMsg == WM_CALENDAR_CLOSED) {
      heard.push_back({uMsg, {0, 0, 0}});
      return 0;
    }
    return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
  }
  std::vector<Heard> heard;
};

class CalendarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetSystemTimeSourceForTesting(&FixedNow);
    owner.Create(nullptr, u"owner", UI_WS_POPUP, 0, 50, 50, 300, 300);
    owner.ShowWindow(true, false);
  }
  void TearDown() override {
    // The calendar may have closed itself during the test, so the handle is tested first. It goes
    // before its owner, and the real clock comes back once both windows are gone.
    if (m_hCalendar && IsWindow(m_hCalendar)) DestroyWindow(m_hCalendar);
    if (IsWindow(owner.GetHWND())) DestroyWindow(owner.GetHWND());
    platform::SetSystemTimeSourceForTesting(nullptr);
  }
  // ownerArg: what the calendar is told; the window itself is always owned.
  CCalendarWnd* Open(HWND ownerArg) {
    // Nothing here deletes the object, and the tests stop using the pointer once they have waited
    // for Closed().
    auto* cal = new CCalendarWnd(ownerArg);
    m_hCalendar = cal->Create(owner.GetHWND(), u"", UI_WS_POPUP, UI_WS_EX_TOOLWINDOW, 0, 0, 0, 0);
    EXPECT_NE(m_hCalendar, nullptr);
    cal->ShowWindow(true, true);
    return cal;
  }
  // Cells are found by their index written as a name, "0" for the first. The result is used
  // without a null test, so the index must name a cell that exists.
  static std::u16string CellText(CCalendarWnd* cal, int index) {
    return std::u16string(cal->GetPaintManager().FindControl(platform::FormatW(u"%d", index).c_str())->GetText());
  }
  static CButtonUI* Cell(CCalendarWnd* cal, int index) {
    return static_cast<CButtonUI*>(cal->GetPaintManager().FindControl(platform::FormatW(u"%d", index).c_str()));
  }
  // Waits until the handle is dead and no window object is attached to it any more, so the owner's
  // list is complete when a test counts its entries.
  bool Closed() {
    const HWND h = m_hCalendar;
    return dialogstest::WaitFor([h] { return !IsWindow(h) && !CWindowWnd::FromHandle(h); });
  }

  OwnerWindow owner;
  HWND m_hCalendar = nullptr;
};

TEST(CalendarDates, DaysInMonthAndFirstWeekday) {
  struct Row {
    int year, month;
    int days;
    int first;  // 0 = Sunday
  };
  // The leap rule is covered from each side: 1900 divides by 100 but not by 400 and has 28 days in
  // February, 2000 divides by 400 and has 29, 2024 is an ordinary leap year.
  const Row rows[] = {
      {1900, 2, 28, 4}, {2000, 2, 29, 2}, {2024, 2, 29, 4}, {2026, 2, 28, 0},
      {2026, 1, 31, 4}, {2026, 3, 31, 0}, {2000, 1, 31, 6}, {1900, 1, 31, 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.year << "-" << r.month);
    EXPECT_EQ(CCalendarWnd::DaysInMonth(r.year, r.month), r.days);
    EXPECT_EQ(CCalendarWnd::FirstWeekday(r.year, r.month), r.first);
  }
}

TEST_F(CalendarTest, OpensOnTodaysMonthWithTodayMarked) {
  CCalendarWnd* cal = Open(owner.GetHWND());
  EXPECT_EQ(cal->GetSelectYear(), 2026);
  EXPECT_EQ(cal->GetSelectMonth(), 3);
  EXPECT_EQ(cal->GetSelectDay(), 15);
  EXPECT_EQ(std::u16string(cal->GetPaintManager().FindControl(u"lb_selected_date")->GetText()), u"2026年3月");
  // 1 March 2026 is a Sunday: day d sits in cell d - 1.
  EXPECT_EQ(CellText(cal, 0), u"1");
  EXPECT_EQ(CellText(cal, 30), u"31");
  EXPECT_EQ(Cell(cal, 14)->GetBkColor(), 0xFE0FBDE2u);
  EXPECT_EQ(Cell(cal, 13)->GetBkColor(), 0u);
  // Cell 31 is the first one after the month's last day. Cells without a day are blank, disabled
  // and have kind code 0, which tells them from day cells.
  for (int i : {31, 41}) {
    EXPECT_EQ(CellText(cal, i), u"");
    EXPECT_FALSE(Cell(cal, i)->IsEnabled());
    EXPECT_EQ(Cell(cal, i)->GetKindCode(), 0);
  }
  EXPECT_EQ(Cell(cal, 0)->GetKindCode(), CCalendarWnd::kDayCellKind);
  EXPECT_EQ(cal->GetDayButton(1), Cell(cal, 0));

  // 1 January 2026 is a Thursday, so three blank cells are followed by cell 3 + d for day d: day 1
  // in cell 4, day 15 in cell 18.
  cal->SetInitDate(2026, 1, 10);
  EXPECT_EQ(CellText(cal, 3), u"");
  EXPECT_EQ(CellText(cal, 4), u"1");
  EXPECT_EQ(Cell(cal, 18)->GetBkColor(), 0u);  // 15 January is not today
}

TEST_F(CalendarTest, PagingAcrossTheYearReportsTheMonthWithThePickedDay) {
  CCalendarWnd* cal = Open(owner.GetHWND());
  // December forces the year to change when paging forward, and back again when paging backward,
  // while day 20 has to survive both steps.
  cal->SetInitDate(2026, 12, 20);
  ASSERT_TRUE(dialogstest::PostClick(cal->GetHWND(), u"btn_after_month"));
  ASSERT_TRUE(dialogstest::WaitFor([&] { return !owner.heard.empty(); }));
  EXPECT_EQ(owner.heard[0].msg, static_cast<UINT>(WM_CALENDAR_NOTIFY));
  EXPECT_EQ(owner.heard[0].date, (std::array<int, 3>{2027, 1, 20}));
  EXPECT_EQ(std::u16string(cal->GetPaintManager().FindControl(u"lb_selected_date")->GetText()), u"2027年1月");

  ASSERT_TRUE(dialogstest::PostClick(cal->GetHWND(), u"btn_before_month"));
  ASSERT_TRUE(dialogstest::WaitFor([&] { return owner.heard.size() == 2; }));
  EXPECT_EQ(owner.heard[1].date, (std::array<int, 3>{2026, 12, 20}));

  ASSERT_TRUE(dialogstest::PostClick(cal->GetHWND(), u"btn_select_today"));
  ASSERT_TRUE(dialogstest::WaitFor([&] { return owner.heard.size() == 3; }));
  EXPECT_EQ(owner.heard[2].date, (std::array<int, 3>{2026, 3, 15}));
}

TEST_F(CalendarTest, APickIsReportedThenTheCalendarCloses) {
  CCalendarWnd* cal = Open(owner.GetHWND());
  // January starts on a Thursday; February 2026 on a Sunday, in cell 0.
  cal->SetInitDate(2026, 1, 5);
  ASSERT_TRUE(dialogstest::PostClick(cal->GetHWND(), u"btn_after_month"));
  ASSERT_TRUE(dialogstest::WaitFor([&] { return owner.heard.size() == 1; }));
  // Cell 0 was blank in January and holds 1 February after paging, so this click also proves that
  // the cells were filled again for the new month.
  ASSERT_TRUE(dialogstest::PostClick(cal->GetHWND(), u"0"));
  ASSERT_TRUE(Closed());
  // Three entries in a fixed order: the paging notice, the picked date, then the closing.
  ASSERT_EQ(owner.heard.size(), 3u);
  EXPECT_EQ(owner.heard[1].msg, static_cast<UINT>(WM_CALENDAR_DATE_PICKED));
  EXPECT_EQ(owner.heard[1].date, (std::array<int, 3>{2026, 2, 1}));
  EXPECT_EQ(owner.heard[2].msg, static_cast<UINT>(WM_CALENDAR_CLOSED));
}

TEST_F(CalendarTest, FocusLossClosesWithoutADate) {
  CCalendarWnd* cal = Open(owner.GetHWND());
  cal->SendMessage(WM_KILLFOCUS, 0, 0);
  ASSERT_TRUE(Closed());
  ASSERT_EQ(owner.heard.size(), 1u);
  EXPECT_EQ(owner.heard[0].msg, static_cast<UINT>(WM_CALENDAR_CLOSED));
}

TEST_F(CalendarTest, WithoutAnOwnerGivenTheWindowsOwnerHearsIt) {
  // The constructor gets no window to report to, but the window itself is still owned by the
  // fixture's owner, which has to receive both the paging notice and the closing.
  CCalendarWnd* cal = Open(nullptr);
  ASSERT_TRUE(dialogstest::PostClick(cal->GetHWND(), u"btn_after_month"));
  ASSERT_TRUE(dialogstest::WaitFor([&] { return owner.heard.size() == 1; }));
  ASSERT_TRUE(dialogstest::PostClick(cal->GetHWND(), u"btn_close"));
  ASSERT_TRUE(Closed());
  ASSERT_EQ(owner.heard.size(), 2u);
  EXPECT_EQ(owner.heard[1].msg, static_cast<UINT>(WM_CALENDAR_CLOSED));
}

TEST_F(CalendarTest, EnablesOnlyDaysOfTheShownMonthEvenAfter2038) {
  CCalendarWnd* cal = Open(owner.GetHWND());
  cal->SetInitDate(2040, 3, 1);
  // Every day is switched off first, so a day found enabled later can come only from
  // UpdateEnableDate.
  for (int d = 1; d <= 31; ++d) cal->GetDayButton(d)->SetEnabled(false);
  // This is day 25636, or 2214950400 seconds, which is past the signed 32-bit limit of 2147483647.
  const auto inMarch = static_cast<unsigned int>(DaysFromCivil(2040, 3, 10));
  const auto inApril = static_cast<unsigned int>(DaysFromCivil(2040, 4, 12));
  const auto otherYear = static_cast<unsigned int>(DaysFromCivil(2026, 3, 20));
  const SYSTEMTIME march = LocalDateOf(inMarch);
  ASSERT_EQ(march.wYear, 2040);
  ASSERT_EQ(march.wMonth, 3);
  // The April and 2026 dates fall on day numbers that March 2040 has as well, so a calendar that
  // ignored the month or the year would enable extra cells.
  cal->UpdateEnableDate({inMarch, inApril, otherYear});
  for (int d = 1; d <= 31; ++d) EXPECT_EQ(cal->GetDayButton(d)->IsEnabled(), d == march.wDay) << d;
}

TEST_F(CalendarTest, StaysInsideItsMonitor) {
  const RECT work{100, 40, 1380, 1000};
  // The work area is smaller than the monitor, starting at 40 and ending at 1000 instead of 0 and
  // 1024, so the expected positions prove that the calendar is held inside the work area.
  kittest::TestScreens screens({ScreenMonitor{RECT{100, 0, 1380, 1024}, work, true}});
  CCalendarWnd* cal = Open(owner.GetHWND());
  // The size is measured, so the expected corner follows the real window. The last row leaves 80
  // by 50 pixels to the work area's edges, and a larger calendar has to be pushed back.
  const SIZE sz = dialogstest::WindowSize(cal->GetHWND());
  struct Row {
    const char* name;
    POINT at, expected;
  };
  const Row rows[] = {
      {"inside", {500, 300}, {500, 300}},
      {"left and above", {20, 10}, {work.left, work.top}},
      {"past the right and bottom", {1300, 950}, {work.right - sz.cx, work.bottom - sz.cy}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    cal->SetCalendarWndPos(row.at);
    EXPECT_EQ(WindowRect(cal->GetHWND()).left, row.expected.x);
    EXPECT_EQ(WindowRect(cal->GetHWND()).top, row.expected.y);
  }
}

TEST_F(CalendarTest, Picture) {
  CCalendarWnd* cal = Open(owner.GetHWND());
  // The condition stays false, so this waits out the whole timeout and gives the window time to
  // paint before its picture is taken.
  dialogstest::WaitFor([] { return false; }, 100);
  EXPECT_TRUE(SaveWindowToPng(cal->GetHWND(),
                              platform::Utf8ToWide(dialogstest::ShotPath("calendar_march_2026.png")).c_str()));
}

}  // namespace
