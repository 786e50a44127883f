/*
 * Drives the own-profile window, its birthday picker and the nickname dialog through their window
 * handles, and checks what they show and which requests they send. SetUp writes a known own record
 * into the shared data manager; a test alters that record before it opens a window, since the
 * controls are filled from it. Edits begin with a click on btn_edit_info, which fills the edit
 * view, and end with btn_save_edit. What goes out is read from the request log as ModifySelfInfo
 * values. What comes back is played in through IMEventProcess, which makes an open window redraw
 * or close.
 */
#include "dialogs/SelfInfoDlg.h"

#include <gtest/gtest.h>

#include <utility>

#include "ProfileTestSupport.h"
#include "TestSupport.h"
#include "WindowTestHelpers.h"
#include "dialogs/BubbleTip.h"
#include "dialogs/CommonDlgMgr.h"
#include "dialogs/FirstLoginTipDlg.h"
#include "dialogs/IMWindowMsg.h"
#include "dialogs/OptBirthDayDlg.h"
#include "dialogs/SetNickNameDlg.h"
#include "uikit/ButtonUI.h"
#include "uikit/ComboUI.h"
#include "platform/Text.h"
#include "uikit/WinUser.h"
#include "utilon/Geography.h"

using namespace profiletest;
using DuiLib::CComboUI;

namespace {

class SelfInfoDlgTest : public ::testing::Test {
 protected:
  // ResetData comes first and the fields are then written over what it leaves. The own record is
  // dereferenced unchecked, so it has to exist by then.
  void SetUp() override {
    ResetData(true);
    LoadUtilityData();
    user_info& self = *CIMDataMgr::Instance().GetSelfInfo();
    self.strNick = u"Alice";
    self.strSign = u"hello";
    // Mixed on purpose: CR LF breaks, a tab and a break at the end. The view is expected to show a
    // lone CR for the inner break, keep the tab and drop the last break.
    self.strIntro = u"line one\r\n\tline two\r\n";
    self.strLevelText = u"再升一级还需 20 小时";
    self.ui16Level = 12;
    self.ui32Score = 340;
    self.ui8Sex = 2;
    // Birthdays are packed as year, month and day in decimal digits: 19990503 is 3 May 1999, and
    // the value modulo 10000 gives 503, the month and day.
    self.ui32Birthday = 19990503;
    self.ui8Province = 44;
    self.ui8City = 1;
    // None of the 2 allowed nickname changes is used up, so the nickname starts out editable.
    self.ui8NickModCount = 0;
    self.ui8NickModMax = 2;
  }
  void TearDown() override { CloseAllWindows(); }

  // While the profile window lives, a second call gives back the same one, so a loop that does not
  // close it keeps working on one window. The check here does not stop the test; callers assert on
  // the result themselves.
  CSelfInfoDlg* Open() {
    CSelfInfoDlg* dlg = CCommonDlgMgr::Instance().ShowSelfInfoDlg(nullptr);
    EXPECT_NE(dlg, nullptr);
    return dlg;
  }
  static user_info& Self() { return *CIMDataMgr::Instance().GetSelfInfo(); }
  // GetInterface hands out an untyped pointer, hence the static_cast. The control must exist,
  // because the result of Control is used unchecked.
  static CComboUI* Combo(HWND h, const char16_t* name) {
    return static_cast<CComboUI*>(Control(h, name)->GetInterface(u"Combo"));
  }
  // Copies the values of the ModifySelfInfo requests logged since the last Clear, oldest first.
  // Requests of other names are left out, so they do not disturb the counts in the tests.
  std::vector<ProtoValue> Sent() const {
    std::vector<ProtoValue> out;
    for (const Request& r : m_requests.Named("ModifySelfInfo")) out.push_back(r.value);
    return out;
  }

  // Being a member, it is in place before SetUp and until TearDown has closed the windows. Tests
  // that take a picture put a ScopedQtMeasurer over it for the length of their body.
  kittest::ScopedFixedMeasurer m_measurer;
  RequestLog m_requests;
};

TEST_F(SelfInfoDlgTest, ViewShowsTheOwnFields) {
  kittest::ScopedQtMeasurer drawn;  // pictured: laid out in the fonts it is drawn in
  CSelfInfoDlg* dlg = Open();
  ASSERT_NE(dlg, nullptr);
  const HWND h = dlg->GetHWND();
  EXPECT_EQ(Text(h, u"redit_title_name"), u"Alice ");
  EXPECT_EQ(Text(h, u"btn_title_level"), u"12 ");
  EXPECT_EQ(std::u16string(Control(h, u"btn_title_lv")->GetToolTip()), u"再升一级还需 20 小时");
  EXPECT_EQ(Text(h, u"lb_title_score"), u"  340");
  EXPECT_EQ(Text(h, u"edit_sign"), u"hello");
  EXPECT_EQ(Text(h, u"lb_user_birth"), u"5月3日");
  EXPECT_EQ(Text(h, u"lb_user_age"), u"24-28岁");
  EXPECT_EQ(Text(h, u"redit_user_area"), u"广东 广州");
  EXPECT_EQ(std::u16string(Control(h, u"lb_user_sex")->GetBkImage()),
            u"file='userinfoimage/women.png'  dest='0,12,16,28'");
  // Tabs stay in the own introduction.
  EXPECT_EQ(Text(h, u"redit_user_intro"), u"line one\r\tline two");
  EXPECT_TRUE(Visible(h, u"vlt_show_self_info"));
  EXPECT_FALSE(Visible(h, u"vlt_edit_self_info"));
  EXPECT_EQ(std::u16string(static_cast<DuiLib::CButtonUI*>(Control(h, u"btn_user_icon"))->GetNormalImage()).find(u"gray"),
            std::u16string::npos);
  EXPECT_TRUE(Shot(h, "self-info-view.png"));
}

TEST_F(SelfInfoDlgTest, AnImpossibleBirthdayShowsNoDateAndOfflineHeadsAreGrey) {
  // Month 13 and day 40: the year is plausible but the date is not, so the date label must be
  // hidden instead of showing nonsense.
  Self().ui32Birthday = 20001340;
  CIMDataMgr::Instance().m_bConnected = false;
  CSelfInfoDlg* dlg = Open();
  ASSERT_NE(dlg, nullptr);
  const HWND h = dlg->GetHWND();
  EXPECT_FALSE(Visible(h, u"lb_user_birth"));
  EXPECT_NE(std::u16string(static_cast<DuiLib::CButtonUI*>(Control(h, u"btn_user_icon"))->GetNormalImage())
                .find(u"gray='true'  dest"),
            std::u16string::npos);
}

TEST_F(SelfInfoDlgTest, EditViewFillsFromTheOwnFields) {
  kittest::ScopedQtMeasurer drawn;  // pictured: laid out in the fonts it is drawn in
  CSelfInfoDlg* dlg = Open();
  ASSERT_NE(dlg, nullptr);
  const HWND h = dlg->GetHWND();
  Notify(h, u"btn_edit_info", u"click");
  Notify(h, u"btn_edit_info", u"click");  // twice: each province once
  EXPECT_TRUE(Visible(h, u"vlt_edit_self_info"));
  EXPECT_EQ(Text(h, u"lb_user_id1"), u"10001");
  // Two controls share the nickname's place: edit_user_name takes input, nedit_user_name only
  // shows it. One of them is visible at a time, depending on whether a change is left.
  EXPECT_TRUE(Visible(h, u"edit_user_name"));
  EXPECT_FALSE(Visible(h, u"nedit_user_name"));
  EXPECT_EQ(std::u16string(Control(h, u"lb_modify_name_tip2")->GetToolTip()), CSelfInfoDlg::kNickRules);
  EXPECT_EQ(Combo(h, u"comb_user_sex")->GetCurSel(), 2);
  EXPECT_EQ(Combo(h, u"comb_user_age")->GetCurSel(), 2);
  EXPECT_EQ(Text(h, u"btn_user_birthday"), u"5月3日");
  EXPECT_EQ(Combo(h, u"comb_user_star")->GetCurSel(), 1);  // 金牛 from the date
  EXPECT_EQ(Combo(h, u"comb_province")->GetCount(),
            static_cast<int>(CGeography::Instance().GetChinaData()->GetStates().size()));
  EXPECT_EQ(std::u16string(Combo(h, u"comb_province")->GetText()), u"广东");
  EXPECT_TRUE(Visible(h, u"comb_city"));
  EXPECT_EQ(std::u16string(Combo(h, u"comb_city")->GetText()), u"广州");
  // The edited birthday keeps the year of the record, although the button shows just month and
  // day.
  EXPECT_EQ(dlg->GetEditedBirthday(), 19990503u);
  EXPECT_TRUE(Shot(h, "self-info-edit.png"));
}

TEST_F(SelfInfoDlgTest, SaveSendsOnlyWhatChanged) {
  struct Row {
    const char* what;
    // A plain function pointer, so the lambdas cannot capture anything and must reach the controls
    // through the handle. Combo is static and can be called from them.
    void (*edit)(HWND);
    std::vector<std::u16string> keys;  // sent; empty: no request
  };
  const Row rows[] = {
      {"nothing", [](HWND) {}, {}},
      {"sex", [](HWND h) { Combo(h, u"comb_user_sex")->SelectItem(1); }, {u"ui8Sex"}},
      {"nickname", [](HWND h) { Control(h, u"edit_user_name")->SetText(u"  Alicia  "); }, {u"strNick"}},
      {"intro", [](HWND h) { Control(h, u"edit_user_intro1")->SetText(u"new"); }, {u"strIntro"}},
      {"city", [](HWND h) { Combo(h, u"comb_city")->SelectItem(1); }, {u"ui8City"}},
      {"age bucket", [](HWND h) { Combo(h, u"comb_user_age")->SelectItem(3); }, {u"ui32Birthday"}},
  };
  // Star sign and introduction are settled before the window opens so that neither adds a key of
  // its own: the "nothing" row must send nothing, and the other rows are held to an exact number
  // of keys.
  Self().ui8StarSign = 2;
  Self().strIntro = u"as stored";
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // The window of the previous row is still open and is used again. The edit click therefore has
    // to refill the controls from the record; a nickname left over from the row before would add a
    // second key to the next request.
    CSelfInfoDlg* dlg = Open();
    ASSERT_NE(dlg, nullptr);
    const HWND h = dlg->GetHWND();
    m_requests.Clear();
    Notify(h, u"btn_edit_info", u"click");
    r.edit(h);
    Notify(h, u"btn_save_edit", u"click");
    EXPECT_FALSE(dlg->IsEditing());
    const auto sent = Sent();
    if (r.keys.empty()) {
      EXPECT_TRUE(sent.empty());
      continue;
    }
    ASSERT_EQ(sent.size(), 1u);
    // Counting the members finds fields that were sent without being changed, which checking for
    // the expected keys alone would miss.
    EXPECT_EQ(sent[0].size(), r.keys.size());
    for (const auto& k : r.keys) EXPECT_TRUE(sent[0].has_member(k.c_str()));
  }
  // The log still holds the last row's request, since it is cleared at the start of a row and not
  // at its end.
  EXPECT_EQ(Sent().empty(), false);
}

TEST_F(SelfInfoDlgTest, AnIntroductionIsSentOnlyWhenItsTextChanged) {
  struct Row {
    const char* what;
    const char16_t* stored;
    const char16_t* typed;  // null: left as filled in
    const char16_t* sent;   // null: nothing sent
  };
  // The editor may hand line breaks back in another form than the stored one, and that alone must
  // not count as a change. An edited text goes out with the breaks of the stored text:
  // "one\r\ntwo" stored and "one\nthree" typed sends "one\r\nthree". A stored text without a break
  // gives no style to follow, so the editor's CR is sent.
  const Row rows[] = {
      {"LF lines left alone", u"one\ntwo", nullptr, nullptr},
      {"CR LF lines left alone", u"one\r\ntwo\r\n", nullptr, nullptr},
      {"LF lines edited", u"one\ntwo", u"one\ntwo\nthree", u"one\ntwo\nthree"},
      {"CR LF lines edited", u"one\r\ntwo", u"one\nthree", u"one\r\nthree"},
      {"one line made two: as the editor gives it", u"one", u"one\ntwo", u"one\rtwo"},
  };
  Self().ui8StarSign = 2;  // a sign the star list holds, so that only the introduction can differ
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    Self().strIntro = r.stored;
    CSelfInfoDlg* dlg = Open();
    ASSERT_NE(dlg, nullptr);
    const HWND h = dlg->GetHWND();
    m_requests.Clear();
    Notify(h, u"btn_edit_info", u"click");
    if (r.typed) Control(h, u"edit_user_intro1")->SetText(r.typed);
    Notify(h, u"btn_save_edit", u"click");
    const auto sent = Sent();
    if (!r.sent) {
      EXPECT_TRUE(sent.empty());
    } else {
      ASSERT_EQ(sent.size(), 1u);
      EXPECT_EQ(sent[0][u"strIntro"].string(), r.sent);
    }
    // Closed so that the next row gets a new window, filled from the introduction that row stores.
    CloseAllWindows();
  }
}

TEST_F(SelfInfoDlgTest, SaveValuesFollowTheRules) {
  CSelfInfoDlg* dlg = Open();
  ASSERT_NE(dlg, nullptr);
  const HWND h = dlg->GetHWND();
  Notify(h, u"btn_edit_info", u"click");
  Control(h, u"edit_user_name")->SetText(u"  Alicia  ");
  Combo(h, u"comb_user_age")->SelectItem(3);  // 29-35: the server year minus 29, same day
  Notify(h, u"btn_save_edit", u"click");
  const auto sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0][u"strNick"].string(), u"Alicia");
  // Bucket 3 starts at 29, and 1997 plus 29 gives a server year of 2026. In that year the stored
  // 1999 makes 27, which is why the untouched record sits in the 24-28 bucket. Month and day,
  // 0503, are carried over.
  EXPECT_EQ(static_cast<std::uint32_t>(sent[0][u"ui32Birthday"]), 19970503u);
}

TEST_F(SelfInfoDlgTest, NoChangeLeftMakesTheNicknameReadOnly) {
  // Equal to the maximum of 2 from SetUp, so no change is left.
  Self().ui8NickModCount = 2;
  CSelfInfoDlg* dlg = Open();
  ASSERT_NE(dlg, nullptr);
  const HWND h = dlg->GetHWND();
  dlg->EditNickName();
  EXPECT_FALSE(Visible(h, u"edit_user_name"));
  EXPECT_FALSE(Visible(h, u"lb_modify_name_tip"));
  EXPECT_TRUE(Visible(h, u"nedit_user_name"));
  EXPECT_EQ(Text(h, u"nedit_user_name"), u"Alice");
  // The hidden control can still be given a text, so hiding it is not enough: the save itself must
  // leave the nickname out. The sex is changed as well to make sure a request goes out, without
  // which the missing strNick would prove nothing.
  Control(h, u"edit_user_name")->SetText(u"Sneaky");
  Combo(h, u"comb_user_sex")->SelectItem(1);
  Notify(h, u"btn_save_edit", u"click");
  const auto sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_FALSE(sent[0].has_member(u"strNick"));
}

TEST_F(SelfInfoDlgTest, AnUnknownProvinceIsSentAsZero) {
  // An id the province list does not hold. Nothing can be selected for it, and without a province
  // there are no cities to offer, so the city list is hidden.
  Self().ui8Province = 250;
  Self().ui8City = 3;
  CSelfInfoDlg* dlg = Open();
  ASSERT_NE(dlg, nullptr);
  const HWND h = dlg->GetHWND();
  Notify(h, u"btn_edit_info", u"click");
  EXPECT_LT(Combo(h, u"comb_province")->GetCurSel(), 0);
  EXPECT_FALSE(Visible(h, u"comb_city"));
  // Saved without an edit. The stored 250 and 3 cannot be shown, and the request carries 0 for
  // both, not the old numbers.
  Notify(h, u"btn_save_edit", u"click");
  const auto sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(static_cast<unsigned>(sent[0][u"ui8Province"]), 0u);
  EXPECT_EQ(static_cast<unsigned>(sent[0][u"ui8City"]), 0u);
}

TEST_F(SelfInfoDlgTest, RefusedWordsKeepTheEditViewAndSendNothing) {
  CSelfInfoDlg* dlg = Open();
  ASSERT_NE(dlg, nullptr);
  const HWND h = dlg->GetHWND();
  Notify(h, u"btn_edit_info", u"click");
  // Holds a refused word. The save must stop before the view changes, so the user can still
  // correct the text.
  Control(h, u"edit_user_intro1")->SetText(u"我是王八蛋");
  Notify(h, u"btn_save_edit", u"click");
  EXPECT_TRUE(dlg->IsEditing());
  EXPECT_TRUE(Sent().empty());
  // Offline, the view returns with the bubble and nothing goes out.
  Control(h, u"edit_user_intro1")->SetText(u"fine");
  // The introduction is acceptable by now, so the lost connection is the one thing that stops the
  // request.
  CIMDataMgr::Instance().m_bConnected = false;
  Notify(h, u"btn_save_edit", u"click");
  EXPECT_FALSE(dlg->IsEditing());
  EXPECT_TRUE(Sent().empty());
}

TEST_F(SelfInfoDlgTest, TheSignatureIsSavedOnItsOwnWhenFocusLeaves) {
  CSelfInfoDlg* dlg = Open();
  ASSERT_NE(dlg, nullptr);
  const HWND h = dlg->GetHWND();
  // The same text as stored: losing the focus without a change sends nothing.
  Control(h, u"edit_sign")->SetText(u"hello");
  Notify(h, u"edit_sign", u"killfocus");
  EXPECT_TRUE(Sent().empty());
  // A refused signature is put back to the stored "hello", since it has no edit view to stay in.
  Control(h, u"edit_sign")->SetText(u"傻逼");
  Notify(h, u"edit_sign", u"killfocus");
  EXPECT_EQ(Text(h, u"edit_sign"), u"hello");
  EXPECT_TRUE(Sent().empty());
  Control(h, u"edit_sign")->SetText(u"new day");
  Notify(h, u"edit_sign", u"killfocus");
  const auto sent = Sent();
  // The log was not cleared in between, so a single request also confirms that the two earlier
  // focus losses sent nothing.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].size(), 1u);
  EXPECT_EQ(sent[0][u"strSign"].string(), u"new day");
}

TEST_F(SelfInfoDlgTest, BirthdayPickerListsDaysAndTellsTheProfile) {
  kittest::ScopedQtMeasurer drawn;  // pictured: laid out in the fonts it is drawn in
  CSelfInfoDlg* dlg = Open();
  ASSERT_NE(dlg, nullptr);
  const HWND h = dlg->GetHWND();
  Notify(h, u"btn_edit_info", u"click");
  // The profile's own activation is done before the picker takes the focus.
  Drain();
  Notify(h, u"btn_user_birthday", u"click");
  // The faction role popup is looked up under this class name too, so the name does not settle
  // which dialog was found. The cast gives null for a window of another type.
  auto* picker = dynamic_cast<COptBirthDayDlg*>(DuiLib::CWindowWnd::FromHandle(FindWindowW(u"zevorovere", u"")));
  ASSERT_NE(picker, nullptr);
  const HWND p = picker->GetHWND();
  // Opening moves the focus, and the picker closes when it loses it. Letting the queued messages
  // run shows that it survives its own opening.
  Drain();
  ASSERT_TRUE(IsWindow(p));
  EXPECT_EQ(picker->GetMonth(), 5);
  EXPECT_EQ(picker->GetDay(), 3);
  CComboUI* month = Combo(p, u"comb_month");
  CComboUI* day = Combo(p, u"comb_day");
  EXPECT_EQ(month->GetCount(), 12);
  EXPECT_EQ(day->GetCount(), 31);
  // List positions count from 0, so index 2 is day 3. In the same way index 28 further down is the
  // 29th.
  EXPECT_EQ(day->GetCurSel(), 2);
  // Below the button.
  const RECT button = Control(h, u"btn_user_birthday")->GetPos();
  // Control positions are relative to the profile's client area while the picker is placed on the
  // screen, so the point 5 pixels below the button is converted before comparing.
  POINT at{button.left, button.bottom + 5};
  ClientToScreen(h, &at);
  EXPECT_EQ(dialogstest::WindowRect(p).left, at.x);
  EXPECT_EQ(dialogstest::WindowRect(p).top, at.y);
  EXPECT_TRUE(Shot(p, "self-info-birthday-picker.png"));

  month->SelectItem(1);  // February: 29 days in any year
  EXPECT_EQ(day->GetCount(), 29);
  day->SelectItem(28);
  EXPECT_EQ(Text(h, u"btn_user_birthday"), u"2月29日");
  // Modulo 10000 drops the year and leaves 229 for 29 February. The picker offers no year, so the
  // day is accepted although the stored 1999 has no such date.
  EXPECT_EQ(dlg->GetEditedBirthday() % 10000, 229u);
  EXPECT_EQ(Combo(h, u"comb_user_star")->GetCurSel(), CUserInfoDlg::GetStarIndex(2, 29));

  // Focus going to its own drop-down keeps it; anywhere else closes it.
  ASSERT_TRUE(IsWindow(p));
  // For WM_KILLFOCUS, wParam names the window that gets the focus. Given the picker's own handle
  // it stays open; given 0, as below, it closes.
  SendMessageW(p, WM_KILLFOCUS, reinterpret_cast<WPARAM>(p), 0);
  Drain();
  EXPECT_TRUE(IsWindow(p));
  SendMessageW(p, WM_KILLFOCUS, 0, 0);
  EXPECT_TRUE(dialogstest::WaitFor([p] { return !IsWindow(p); }));
}

TEST_F(SelfInfoDlgTest, PickerDatesAndThePackedMessage) {
  struct Row {
    int month, day;
    int storedMonth, storedDay;
  };
  // An impossible month or day is replaced as a pair: 13/5 and 2/32 both become month 0, day 1, so
  // no half of a bad date is kept. The unset date 0/0 stays as it is.
  const Row rows[] = {{5, 3, 5, 3}, {13, 5, 0, 1}, {2, 32, 0, 1}, {0, 0, 0, 0}};
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.month << "/" << r.day);
    auto* picker = new COptBirthDayDlg(nullptr);
    ASSERT_TRUE(picker->Create(nullptr, u"", WS_POPUP, 0));
    picker->InitDate(r.month, r.day);
    EXPECT_EQ(picker->GetMonth(), r.storedMonth);
    EXPECT_EQ(picker->GetDay(), r.storedDay);
    picker->Close(1);
  }
  // The pick reaches the window to notify as day << 16 | month.
  CSelfInfoDlg* dlg = Open();
  ASSERT_NE(dlg, nullptr);
  // The low word is the month and the high word the day: 25 * 65536 + 12 = 1638412. Swapped, 25
  // would be taken for a month and refused.
  SendMessageW(dlg->GetHWND(), WM_BIRTHDAY_PICKED, 0, MAKELPARAM(12, 25));
  EXPECT_EQ(dlg->GetEditedBirthday() % 10000, 1225u);
  EXPECT_EQ(Text(dlg->GetHWND(), u"btn_user_birthday"), u"12月25日");
  // Dates no picker offers change nothing.
  const std::pair<int, int> impossible[] = {{13, 5}, {0, 3}, {2, 30}, {4, 31}, {1, 0}, {65535, 65535}};
  // The pairs cover a month outside 1 to 12, a day past the month's end, day 0 and the largest
  // 16-bit values. The earlier pick, 25 December, must survive them in both the value and the
  // button's text.
  for (const auto& [month, day] : impossible) {
    SCOPED_TRACE(testing::Message() << month << "/" << day);
    SendMessageW(dlg->GetHWND(), WM_BIRTHDAY_PICKED, 0, MAKELPARAM(month, day));
    EXPECT_EQ(dlg->GetEditedBirthday() % 10000, 1225u);
    EXPECT_EQ(Text(dlg->GetHWND(), u"btn_user_birthday"), u"12月25日");
  }
}

TEST_F(SelfInfoDlgTest, ClosingForgetsTheWindowBeforeItGoes) {
  CSelfInfoDlg* dlg = Open();
  ASSERT_NE(dlg, nullptr);
  const HWND h = dlg->GetHWND();
  EXPECT_EQ(Open(), dlg);
  dlg->Close(1);
  ASSERT_TRUE(dialogstest::WaitFor([h] { return !IsWindow(h); }));
  // The manager must drop its pointer when the window closes. Otherwise the next request for the
  // profile would be answered with a window that is gone.
  EXPECT_EQ(CCommonDlgMgr::Instance().TablesForTesting().pSelfInfoDlg, nullptr);
  CSelfInfoDlg* again = Open();
  ASSERT_NE(again, nullptr);
  EXPECT_NE(again->GetHWND(), h);
}

TEST_F(SelfInfoDlgTest, HoveringTheLevelAsksForItsDescription) {
  CSelfInfoDlg* dlg = Open();
  ASSERT_NE(dlg, nullptr);
  const HWND h = dlg->GetHWND();
  DuiLib::CPaintManagerUI::FromWindow(h)->UpdateLayout();
  // Starts away from the level, so that entering it afterwards is what causes the single request.
  SendMessageW(h, WM_MOUSEMOVE, 0, MAKELPARAM(2, 200));
  EXPECT_TRUE(m_requests.Named("GetUserExpStr").empty());
  const RECT level = Control(h, u"btn_title_level")->GetPos();
  SendMessageW(h, WM_MOUSEMOVE, 0, MAKELPARAM(level.left + 2, level.top + 2));
  EXPECT_EQ(m_requests.Named("GetUserExpStr").size(), 1u);
}

TEST_F(SelfInfoDlgTest, RefreshEventsRedrawTheView) {
  CSelfInfoDlg* dlg = Open();
  ASSERT_NE(dlg, nullptr);
  Self().strNick = u"Renamed";
  // The event carries no values, so the new name can reach the view only if the window reads the
  // record again. That is why the record is changed before the event is raised.
  IMMain::Instance().IMEventProcess(IMEVT_SELF_INFO_CHANGED, 0, 0, ProtoValue());
  Drain();
  EXPECT_EQ(Text(dlg->GetHWND(), u"redit_title_name"), u"Renamed ");
}

TEST_F(SelfInfoDlgTest, TheFirstLoginTipsButtonOpensTheNicknameEditor) {
  CFirstLoginTipDlg* tip = CCommonDlgMgr::Instance().ShowFirstLoginTipDlg(nullptr);
  ASSERT_NE(tip, nullptr);
  const HWND t = tip->GetHWND();
  ASSERT_TRUE(dialogstest::PostClick(t, u"btn_lookup"));
  ASSERT_TRUE(dialogstest::WaitFor([t] { return !IsWindow(t); }));
  // Read from the manager's table and not through Open, which would create the profile itself and
  // hide that the button had failed to.
  CSelfInfoDlg* self = CCommonDlgMgr::Instance().TablesForTesting().pSelfInfoDlg;
  ASSERT_NE(self, nullptr);
  EXPECT_TRUE(self->IsEditing());
  EXPECT_TRUE(Visible(self->GetHWND(), u"edit_user_name"));
}

// Inherits the own record, the request log and the helpers of the profile tests, because the
// nickname dialog sends the same ModifySelfInfo request.
class SetNickNameDlgTest : public SelfInfoDlgTest {
 protected:
  CSetNickNameDlg* OpenNick() {
    CSetNickNameDlg* dlg = CCommonDlgMgr::Instance().ShowSetNickNameDlg(kSelf, nullptr);
    EXPECT_NE(dlg, nullptr);
    return dlg;
  }
};

TEST_F(SetNickNameDlgTest, LengthIsCountedInNarrowCharacters) {
  struct Row {
    const char16_t* nick;
    bool sent;
  };
  // A Chinese character counts as 2 and a Latin letter as 1, after the spaces at both ends are
  // removed. The shortest accepted length is 6: "Alice" with 5 is refused and "abcdef" passes. At
  // the long end 14 passes and 18 does not.
  const Row rows[] = {
      {u"张三丰", true},         // 6
      {u"张三丰张三丰张三丰", false},  // 18
      {u"张三丰张三丰张", true},   // 14
      {u"  abcde  ", false},     // 5 once trimmed
      {u"abcdef", true},
      {u"Alice", false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(platform::WideToUtf8(r.nick));
    CSetNickNameDlg* dlg = OpenNick();
    ASSERT_NE(dlg, nullptr);
    const HWND h = dlg->GetHWND();
    EXPECT_EQ(std::u16string(Control(h, u"lb_modify_tip")->GetToolTip()), CSelfInfoDlg::kNickRules);
    m_requests.Clear();
    Control(h, u"edit_nick")->SetText(r.nick);
    Notify(h, u"btn_ok", u"click");
    EXPECT_EQ(!Sent().empty(), r.sent);
    // The dialog stays whether the nickname was sent or refused, as it waits for the result event.
    // The row closes it itself.
    EXPECT_TRUE(IsWindow(h));
    if (r.sent) {
      EXPECT_EQ(static_cast<std::uint32_t>(Sent()[0][u"ui32Uid"]), kSelf);
    }
    dlg->Close(1);
  }
}

TEST_F(SetNickNameDlgTest, TheResultClosesItAndOfflineClosesAtOnce) {
  kittest::ScopedQtMeasurer drawn;  // pictured: laid out in the fonts it is drawn in
  CSetNickNameDlg* dlg = OpenNick();
  ASSERT_NE(dlg, nullptr);
  HWND h = dlg->GetHWND();
  Control(h, u"edit_nick")->SetText(u"张三丰张三丰张三丰");
  Notify(h, u"edit_nick", u"return");
  EXPECT_TRUE(IsWindow(h));
  EXPECT_TRUE(Shot(h, "set-nickname.png"));
  // The result event closes the dialog even though the nickname above was too long and nothing was
  // sent: the dialog follows the event, not a request of its own.
  IMMain::Instance().IMEventProcess(IMEVT_MODIFY_SELF_INFO_RESULT, 0, 0, ProtoValue());
  EXPECT_TRUE(dialogstest::WaitFor([h] { return !IsWindow(h); }));

  CIMDataMgr::Instance().m_bConnected = false;
  dlg = OpenNick();
  ASSERT_NE(dlg, nullptr);
  h = dlg->GetHWND();
  // Seven letters would be accepted online, so closing without a request is due to the connection.
  // The final check covers the refused nickname as well, since the log is never cleared in this
  // test.
  Control(h, u"edit_nick")->SetText(u"abcdefg");
  Notify(h, u"btn_ok", u"click");
  EXPECT_TRUE(dialogstest::WaitFor([h] { return !IsWindow(h); }));
  EXPECT_TRUE(Sent().empty());
}

}  // namespace
