/*
 * Exercises the message box dialog from the outside, through the common dialog manager: which
 * buttons a flag value shows, how the window sizes and places itself, and what a modal run
 * returns. Modeless tests mostly open boxes through the fixture, which remembers window handles
 * and destroys any left over. A modal call blocks until the box closes, so those tests queue the
 * click or key press beforehand with a Qt timer. The timers that poll find their window by class
 * name and title, so the title passed to the box and the one searched for must match.
 */
#include "dialogs/IMMsgBoxDlg.h"

#include <QTimer>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "WindowTestHelpers.h"
#include "dialogs/CommonDlgMgr.h"
#include "platform/Text.h"
#include "uikit/ButtonUI.h"
#include "uikit/ContainerUI.h"
#include "uikit/WinUser.h"
#include "uikit/WindowShot.h"

using namespace DuiLib;
using dialogstest::WindowRect;
using dialogstest::WindowSize;

namespace {

// The layout's minimum size.
constexpr int kMinWidth = 340;
constexpr int kMinHeight = 168;

class MsgBoxTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // Handles are kept instead of box pointers because a box can delete itself when closed;
    // IsWindow then skips those already gone.
    for (HWND h : m_handles) {
      if (IsWindow(h)) DestroyWindow(h);
    }
    dialogstest::WaitFor([] { return true; });
  }
  CIMMsgBoxDlg* Show(const char16_t* text, UINT flags, const char16_t* title = u"提示") {
    // A failed show is recorded but does not stop the test, and null is returned, so callers
    // assert on the result before using it.
    CIMMsgBoxDlg* box = CCommonDlgMgr::Instance().ShowIMMsgBox(text, title, flags, nullptr);
    EXPECT_NE(box, nullptr);
    if (box) m_handles.push_back(box->GetHWND());
    return box;
  }

 private:
  std::vector<HWND> m_handles;
};

TEST_F(MsgBoxTest, FlagsGiveTheButtonsShown) {
  struct Row {
    UINT flags;
    std::vector<bool> shown;
    std::vector<std::u16string> texts;  // of the shown buttons
  };
  // The low four bits pick the buttons: 17 is 16 + 1 and shows the same single button as 1, and 18
  // is 16 + 2 and matches 2. A value of 0 shows none. Each shown list needs kButtonCount entries,
  // since the loop below indexes it for every button.
  const Row rows[] = {
      {0, {false, false, false, false}, {}},
      {1, {true, false, false, false}, {u"确定"}},
      {2, {true, true, false, false}, {u"是", u"否"}},
      {4, {true, true, true, true}, {u"是", u"否", u"取消", u"帮助"}},
      {17, {true, false, false, false}, {u"确定"}},
      {18, {true, true, false, false}, {u"是", u"否"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.flags);
    CIMMsgBoxDlg* box = Show(u"内容", row.flags);
    ASSERT_NE(box, nullptr);
    for (int i = 0; i < CIMMsgBoxDlg::kButtonCount; ++i) {
      ASSERT_NE(box->GetButton(i), nullptr);
      EXPECT_EQ(box->GetButton(i)->IsVisible(), row.shown[i]) << "btn_" << i;
      if (i < static_cast<int>(row.texts.size())) {
        EXPECT_EQ(std::u16string(box->GetButton(i)->GetText()), row.texts[i]);
      }
    }
    // The mask drops the higher bits, so this image check runs for both 1 and 17.
    if ((row.flags & 0xF) == 1) {
      EXPECT_EQ(std::u16string(box->GetButton(0)->GetNormalImage()),
                u"file='commonbtn/public_btn_000.png' corner='3,3,3,3'");
    }
  }
}

TEST_F(MsgBoxTest, ShowsCentredWithTheTitleAsWindowText) {
  // The work area is 40 px shorter than the monitor, so centring on the full 1024 px height would
  // give a different top from the 984 expected below.
  kittest::TestScreens screens({ScreenMonitor{RECT{0, 0, 1280, 1024}, RECT{0, 0, 1280, 984}, true}});
  CIMMsgBoxDlg* box = Show(u"内容", 1, u"标题");
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(FindWindowW(u"zevorovere", u"标题"), box->GetHWND());
  EXPECT_EQ(std::u16string(box->GetPaintManager().FindControl(u"lb_title")->GetText()), u"标题");
  EXPECT_EQ(std::u16string(box->GetPaintManager().FindControl(u"edit_text")->GetText()), u"内容");
  EXPECT_TRUE(IsWindowVisible(box->GetHWND()));
  const RECT rc = WindowRect(box->GetHWND());
  const SIZE sz = WindowSize(box->GetHWND());
  EXPECT_EQ(rc.left, (1280 - sz.cx) / 2);
  EXPECT_EQ(rc.top, (984 - sz.cy) / 2);
}

TEST_F(MsgBoxTest, GrowsWithItsTextFromTheLayoutMinimum) {
  dialogstest::ScopedTipLineMeasurer measurer;
  constexpr int kLine = dialogstest::TipLineMeasurer::kLine;
  struct Row {
    const char* name;
    std::u16string text;
    SIZE text_size;  // 16 px a CJK character; lines wrap at 600 px and get 3 px each
    SIZE window;
    int icon_inset_top;
  };
  // A window grows by the amount its text exceeds the layout's text area. Twenty characters are
  // 320 px, giving a width of 340 + 320 - 205 = 455. For wrapped text the width comes from the
  // widest full line, 37 * 16 = 592, because a 38th character would reach 608 and pass 600. The
  // last row has 112 characters, so a single one spills over and still counts as a whole fourth
  // line.
  const Row rows[] = {
      {"one short line keeps the minimum", u"你好", {32, kLine + 3}, {kMinWidth, kMinHeight}, 0},
      {"one line wider than the layout's text",
       std::u16string(20, u'长'),
       {320, kLine + 3},
       {kMinWidth + 320 - 205, kMinHeight},
       0},
      // 50 characters: 37 fit in 600 px, 13 go to the second line.
      {"a long text wraps at 600",
       std::u16string(50, u'长'),
       {592, 2 * (kLine + 3)},
       {kMinWidth + 592 - 205, kMinHeight + 2 * (kLine + 3) - 18},
       (2 * (kLine + 3) - 32) / 2 + 5},
      {"four lines",
       std::u16string(37 * 3 + 1, u'长'),
       {592, 4 * (kLine + 3)},
       {kMinWidth + 592 - 205, kMinHeight + 4 * (kLine + 3) - 18},
       (4 * (kLine + 3) - 32) / 2 + 5},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CIMMsgBoxDlg* box = Show(row.text.c_str(), 1);
    ASSERT_NE(box, nullptr);
    // Checking the measured text first tells a measuring error apart from a window sizing error.
    const SIZE text = box->GetTextSize(row.text.c_str());
    EXPECT_EQ(text.cx, row.text_size.cx);
    EXPECT_EQ(text.cy, row.text_size.cy);
    const SIZE sz = WindowSize(box->GetHWND());
    EXPECT_EQ(sz.cx, row.window.cx);
    EXPECT_EQ(sz.cy, row.window.cy);
    auto* iconLayout = static_cast<CContainerUI*>(box->GetPaintManager().FindControl(u"hly_tip_icon"));
    EXPECT_EQ(iconLayout->GetInset().top, row.icon_inset_top);
  }
}

TEST_F(MsgBoxTest, OutOfRangeButtonsAreIgnored) {
  // Flag 4 shows all four buttons, so 4 and -1 are the indexes just outside the valid range 0 to
  // 3.
  CIMMsgBoxDlg* box = Show(u"内容", 4);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->GetButton(4), nullptr);
  EXPECT_EQ(box->GetButton(-1), nullptr);
  box->SetButtonText(-1, u"改");
  box->SetButtonText(4, u"改");
  box->SetButtonStyle(-1, 1);
  box->SetButtonStyle(4, 1);
  const char16_t* texts[] = {u"是", u"否", u"取消", u"帮助"};
  // The ignored calls must not have altered a neighbouring button either.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(std::u16string(box->GetButton(i)->GetText()), texts[i]);

  box->SetButtonText(3, u"以后再说");
  EXPECT_EQ(std::u16string(box->GetButton(3)->GetText()), u"以后再说");
  box->SetButtonStyle(0, 1);
  EXPECT_EQ(std::u16string(box->GetButton(0)->GetPushedImage()),
            u"file='commonbtn/public_btn1_002.png' corner='3,3,3,3'");
  // Going back to style 0 must restore the first image set, so a style change is not one-way.
  box->SetButtonStyle(0, 0);
  EXPECT_EQ(std::u16string(box->GetButton(0)->GetHotImage()), u"file='commonbtn/public_btn_001.png' corner='3,3,3,3'");
}

TEST_F(MsgBoxTest, ShowsAboveAndLeftOfAPointInsideItsMonitor) {
  // A work area that does not start at 0,0, so its own edges must be used.
  const RECT work{100, 40, 1380, 1000};
  kittest::TestScreens screens({ScreenMonitor{RECT{100, 0, 1380, 1024}, work, true}});
  CIMMsgBoxDlg* box = Show(u"内容", 1);
  ASSERT_NE(box, nullptr);
  const SIZE sz = WindowSize(box->GetHWND());
  struct Row {
    const char* name;
    POINT at;
    POINT expected;
  };
  // The box normally sits 10 px left of the point with its bottom edge on it. A point past the
  // work area's right or bottom is first pulled to that edge: 1395 counts as 1380 and 1010 as
  // 1000. A box that would cross the left edge goes to 100 + 10 = 110, and one that would cross
  // the top goes to 40.
  const Row rows[] = {
      {"inside", {1000, 500}, {1000 - sz.cx - 10, 500 - sz.cy}},
      {"near the left edge", {150, 500}, {work.left + 10, 500 - sz.cy}},
      {"near the top edge", {1000, 60}, {1000 - sz.cx - 10, work.top}},
      {"right of the monitor", {1395, 500}, {work.right - sz.cx - 10, 500 - sz.cy}},
      {"below the monitor", {1000, 1010}, {1000 - sz.cx - 10, work.bottom - sz.cy}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    box->SetIMMsgBoxPos(row.at);
    const RECT rc = WindowRect(box->GetHWND());
    EXPECT_EQ(rc.left, row.expected.x);
    EXPECT_EQ(rc.top, row.expected.y);
    // Moving the same box from row to row must leave its width alone.
    EXPECT_EQ(WindowSize(box->GetHWND()).cx, sz.cx);
  }
}

// Runs the modal box and clicks the named control once it is up.
UINT RunModalAndClick(const char16_t* title, const char16_t* control) {
  bool clicked = false;
  QTimer timer;
  timer.setInterval(10);
  QObject::connect(&timer, &QTimer::timeout, [&] {
    HWND h = FindWindowW(u"zevorovere", title);
    // The timer keeps trying until a click has been posted, then the flag stops it from posting a
    // second one.
    if (!clicked && h && IsWindowVisible(h)) clicked = dialogstest::PostClick(h, control);
  });
  // Must start before the modal call, which does not return until the box is closed.
  timer.start();
  return CCommonDlgMgr::Instance().ShowIMMsgBoxModal(u"确定要删除吗？", title, 4, nullptr);
}

TEST_F(MsgBoxTest, ModalRunReturnsTheClosingButton) {
  struct Row {
    const char16_t* control;
    UINT result;
  };
  // Button i yields i + 1, which leaves 0 free to mean closed without an answer.
  const Row rows[] = {{u"btn_close", 0}, {u"btn_0", 1}, {u"btn_1", 2}, {u"btn_2", 3}, {u"btn_3", 4}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.result);
    EXPECT_EQ(RunModalAndClick(u"模态", row.control), row.result);
    // The old window has to be gone before the next row, whose timer searches for the same title.
    EXPECT_EQ(FindWindowW(u"zevorovere", u"模态"), nullptr);
  }
}

TEST_F(MsgBoxTest, ABoxShownByTheManagerCanBeRunModallyByTheCaller) {
  // How the IM client asks: show, adjust, then wait for the answer.
  CIMMsgBoxDlg* box = CCommonDlgMgr::Instance().ShowIMMsgBox(u"要退出吗？", u"退出", 18, nullptr);
  ASSERT_NE(box, nullptr);
  box->SetButtonText(1, u"再想想");
  // Taken before the modal run because the window no longer exists afterwards, yet the last check
  // still needs its handle.
  const HWND h = box->GetHWND();
  // The zero delay only queues the click; it is delivered once ShowModal is processing events.
  QTimer::singleShot(0, [h] { dialogstest::PostClick(h, u"btn_1"); });
  EXPECT_EQ(box->ShowModal(), 2u);
  EXPECT_FALSE(IsWindow(h));
}

TEST_F(MsgBoxTest, EscapeClosesLikeTheCloseButton) {
  bool sent = false;
  QTimer timer;
  timer.setInterval(10);
  QObject::connect(&timer, &QTimer::timeout, [&] {
    HWND h = FindWindowW(u"zevorovere", u"按键");
    // The result of posting is kept, so a failed post is retried on the next tick and a successful
    // one is not repeated.
    if (!sent && h && IsWindowVisible(h)) sent = PostMessageW(h, WM_KEYDOWN, VK_ESCAPE, 0);
  });
  timer.start();
  EXPECT_EQ(CCommonDlgMgr::Instance().ShowIMMsgBoxModal(u"内容", u"按键", 2, nullptr), 0u);
}

TEST_F(MsgBoxTest, ModelessBoxClosesAndDeletesItselfOnAClick) {
  CIMMsgBoxDlg* box = Show(u"内容", 2);
  ASSERT_NE(box, nullptr);
  const HWND h = box->GetHWND();
  ASSERT_TRUE(dialogstest::PostClick(h, u"btn_1"));
  // Closing finishes some time after the click is posted, so the test waits for both the window
  // and its handle-to-object entry to disappear. Only the copied handle is used here, as the box
  // may already be deleted.
  EXPECT_TRUE(dialogstest::WaitFor([h] { return !IsWindow(h) && !CWindowWnd::FromHandle(h); }));
}

TEST_F(MsgBoxTest, Pictures) {
  struct Row {
    const char* file;
    const char16_t* text;
    UINT flags;
  };
  const Row rows[] = {
      {"msgbox_one_line.png", u"好友申请已发送。", 1},
      {"msgbox_wrapped_four_buttons.png",
       u"当前网络连接不稳定，文件可能无法完整发送。你可以选择重新发送，或者稍后在聊天记录中找到这个文件再次尝试；"
       u"如果问题一直存在，请查看帮助或联系客服。",
       4},
  };
  for (const Row& row : rows) {
    CIMMsgBoxDlg* box = Show(row.text, row.flags);
    ASSERT_NE(box, nullptr);
    // The condition is never true, so the whole timeout passes and the box has time to paint
    // before it is captured.
    dialogstest::WaitFor([] { return false; }, 100);
    // Only the saving is checked; the pictures are not compared with anything here.
    EXPECT_TRUE(SaveWindowToPng(box->GetHWND(), platform::Utf8ToWide(dialogstest::ShotPath(row.file)).c_str()));
  }
}

}  // namespace
