// The rich tip pair on its own: the mark's offset, the label's three text
// forms, the layer carrying the tip, focus hiding both. PNGs of the tips
// over the install bar's milestones at 0, 50 and 100 %.

#include "ToolTipWnd.h"

#include <gtest/gtest.h>

#include "AppSettings.h"
#include "KitTestSupport.h"
#include "TestSupport.h"
#include "platform/Message.h"
#include "runtime/CodeConversion.h"
#include "uikit/LabelUI.h"
#include "uikit/UIDefine.h"
#include "uikit/WinUser.h"
#include "uikit/WindowShot.h"

namespace {

using namespace ldxtest;
using namespace DuiLib;

std::string Utf8(const std::u16string& text) { return CodeConversion::w2utf8(text); }

TEST(ToolTipText, MarkOffsetClampsThePercent) {
  struct Row {
    int percent;
    int width;
    int offset;
  };
  for (const Row& row : {Row{150, 315, 335}, Row{-5, 315, 20}, Row{0, 315, 20}, Row{100, 315, 335},
                         Row{50, 315, 177}, Row{33, 250, 102}})
    EXPECT_EQ(TipMarkOffset(row.percent, row.width), row.offset) << row.percent << " of " << row.width;
}

TEST(ToolTipText, ThreeFormsWithTheColourTurnedIntoMarkup) {
  struct Row {
    const char* what;
    const char16_t* extra;
    const char16_t* body;
    const char16_t* title;
    COLORREF colour;
    const char* text;
  };
  const Row rows[] = {
      {"title", u"", u"正文", u"可运行", 0x0EC4C4,
       "{f 8}{c #C4C40E}可运行{/c}{/f}{f 10}{n}{n}{/f}{f 2}{c #FEFFFF}正文{/c}{/f}"},
      {"title, red in the low byte", u"", u"b", u"t", 0x4197, "{f 8}{c #974100}t{/c}{/f}{f 10}{n}{n}{/f}{f 2}{c #FEFFFF}b{/c}{/f}"},
      {"extra text: six digits, red and blue swapped", u"附加", u"正文", u"可运行", 0x0EC4C4,
       "{f 8}{c #C4C40E}可运行{/c}{/f} {f 2}{c #C4C40E}\n附加{/c}{/f} {f 2}{c #FEFFFF}\n正文{/c}{/f}"},
      {"body alone", u"", u"正文", u"", 0x0EC4C4, "{f 2}{c #FEFFFF}正文{/c}{/f}"},
      {"nothing", u"", u"", u"", 0x0EC4C4, ""},
  };
  for (const Row& row : rows) EXPECT_EQ(Utf8(TipLabelText(row.extra, row.body, row.title, row.colour)), row.text) << row.what;
  // The label takes at most 1023 characters.
  EXPECT_EQ(TipLabelText(u"", std::u16string(2000, u'字'), u"", 0).size(), 1023u);
}

class ToolTipWndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureApp();
    AppSettings::Instance().skinPath = CodeConversion::utf82w(LUDORIX_SKIN);
  }
  void TearDown() override {
    ReleaseTipPair();
    // The layer's end asks the loop to stop, as at exit: not this loop.
    MSG quit{};
    while (PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
    AppSettings::Instance().ResetForTesting();
  }
  static RECT Rect(HWND h) {
    RECT rc{};
    ::GetWindowRect(h, &rc);
    return rc;
  }
  static std::u16string Shot(const char* name) {
    const fs::path folder(LUDORIX_SHOT_DIR);
    fs::create_directories(folder);
    return (folder / name).u16string();
  }
};

TEST_F(ToolTipWndTest, PairIsMadeOnceAndTheLayerCarriesTheTip) {
  EXPECT_EQ(ExistingTipPair(), nullptr);
  TipPair& pair = GetTipPair();
  EXPECT_EQ(&GetTipPair(), &pair);
  ASSERT_NE(pair.layer, nullptr);
  ASSERT_NE(pair.tip, nullptr);
  const HWND layer = pair.layer->GetHWND();
  const HWND tip = pair.tip->GetHWND();
  ASSERT_TRUE(IsWindow(layer));
  ASSERT_TRUE(IsWindow(tip));
  // Neither takes input or the focus; the layer lost its caption.
  EXPECT_FALSE(IsWindowEnabled(layer));
  EXPECT_FALSE(IsWindowEnabled(tip));
  EXPECT_EQ(GetWindowLongW(layer, GWL_STYLE) & WS_CAPTION, 0);
  EXPECT_EQ(GetWindow(tip, GW_OWNER), layer);

  ShowRichTip(150, 315, 400, pair, 300, 94, u"正文", u"可运行", u"", 0x0EC4C4);
  // The layer sits so that the mark at offset 335 shows over x.
  const RECT l = Rect(layer);
  EXPECT_EQ(l.left, 300 - 335);
  EXPECT_EQ(l.top, 400 - 94 + 20);
  EXPECT_EQ(l.right - l.left, 355);
  EXPECT_EQ(l.bottom - l.top, 114);
  // The tip hangs below the layer's top by the frame and border heights.
  const int lowered = GetSystemMetrics(SM_CYDLGFRAME) + GetSystemMetrics(SM_CYBORDER);
  RECT t = Rect(tip);
  EXPECT_EQ(t.left, l.left);
  EXPECT_EQ(t.top, l.top + lowered);
  EXPECT_EQ(t.right, l.right);
  EXPECT_EQ(t.bottom, l.bottom);
  // Moved again, it follows.
  ::MoveWindow(layer, 50, 60, 290, 90, TRUE);
  t = Rect(tip);
  EXPECT_EQ(t.left, 50);
  EXPECT_EQ(t.top, 60 + lowered);
  EXPECT_EQ(t.right - t.left, 290);
  EXPECT_EQ(t.bottom, 150);

  // The label and the mark.
  auto* label = static_cast<CLabelUI*>(pair.tip->PaintManager().FindControl(u"tip_main"));
  CControlUI* mark = pair.tip->PaintManager().FindControl(u"tip_cor");
  ASSERT_NE(label, nullptr);
  ASSERT_NE(mark, nullptr);
  EXPECT_EQ(label->GetTextStyle() & (DT_WORDBREAK | DT_NOFULLWIDTHCHARBREAK),
            static_cast<UINT>(DT_WORDBREAK | DT_NOFULLWIDTHCHARBREAK));
  EXPECT_TRUE(label->IsShowHtml());
  EXPECT_EQ(label->GetFixedWidth(), 355);
  EXPECT_EQ(label->GetFixedHeight(), 94);
  EXPECT_EQ(mark->GetFixedXY().cx, label->GetPos().left + 335 + 3);
  EXPECT_EQ(mark->GetFixedXY().cy, label->GetPos().top + 94 - 2);
  EXPECT_EQ(mark->GetFixedWidth(), 10);
  EXPECT_EQ(mark->GetFixedHeight(), 7);

  // Empty texts leave the label as it was.
  const std::string before = CodeConversion::w2utf8(label->GetText().GetData());
  SetTipText(pair.tip, u"", 100, 50, u"", u"", 30, 0);
  EXPECT_EQ(CodeConversion::w2utf8(label->GetText().GetData()), before);
}

TEST_F(ToolTipWndTest, ShownWithoutFocusAndHiddenWhenGivenTheFocus) {
  TipPair& pair = GetTipPair();
  ShowRichTip(0, 315, 300, pair, 200, 94, u"正文", u"可运行", u"", 0x0EC4C4);
  ShowTipPair(pair);
  EXPECT_TRUE(IsWindowVisible(pair.tip->GetHWND()));
  EXPECT_TRUE(IsWindowVisible(pair.layer->GetHWND()));
  SendMessageW(pair.tip->GetHWND(), WM_SETFOCUS, 0, 0);
  EXPECT_FALSE(IsWindowVisible(pair.tip->GetHWND()));
  SendMessageW(pair.layer->GetHWND(), WM_SETFOCUS, 0, 0);
  EXPECT_FALSE(IsWindowVisible(pair.layer->GetHWND()));
  ShowTipPair(pair);
  HideTipPair(pair);
  EXPECT_FALSE(IsWindowVisible(pair.tip->GetHWND()));
  EXPECT_FALSE(IsWindowVisible(pair.layer->GetHWND()));
}

// The exit closes every pop-up window of the process, the tip among them;
// a pointer move before the end must not reach it.
TEST_F(ToolTipWndTest, ATipClosedByTheExitIsLeftAlone) {
  TipPair& pair = GetTipPair();
  SendMessageW(pair.tip->GetHWND(), WM_CLOSE, 0, 0);
  ASSERT_FALSE(IsWindow(pair.tip->GetHWND()));
  ShowRichTip(50, 315, 300, pair, 200, 94, u"正文", u"可运行", u"", 0x0EC4C4);
  ShowTipPair(pair);
  HideTipPair(pair);
  EXPECT_TRUE(IsWindow(pair.layer->GetHWND()));
}

TEST_F(ToolTipWndTest, MilestoneTipsAtThreePercents) {
  TipPair& pair = GetTipPair();
  struct Row {
    const char16_t* title;
    const char16_t* body;
    COLORREF colour;
    const char* name;
  };
  const Row rows[] = {
      {u"可运行",
       u"当您安装到这一步时，您已经有了开始游戏必需的所有文件。只是在这个阶段，游戏的性能可能不是最优化。游戏会在后台继续下载文件。",
       967876, "RichTipCanRun"},
      {u"最佳体验",
       u"当您安装到这一步时，游戏已经可以开始，并且您的安装很快就可以结束了。{n}剩余的文件会在您游戏的同时继续下载并安装。",
       1676569, "RichTipBest"},
  };
  for (const Row& row : rows) {
    for (int percent : {0, 50, 100}) {
      ShowRichTip(percent, 315, 300, pair, 400, 94, row.body, row.title, u"", row.colour);
      ShowTipPair(pair);
      for (int i = 0; i < 3; ++i) platform::DispatchPendingMessages();
      const std::string name = std::string(row.name) + std::to_string(percent) + ".png";
      // The tip shows this milestone: its title and body, the mark over the percent.
      auto* label = static_cast<CLabelUI*>(pair.tip->PaintManager().FindControl(u"tip_main"));
      CControlUI* mark = pair.tip->PaintManager().FindControl(u"tip_cor");
      ASSERT_NE(label, nullptr);
      ASSERT_NE(mark, nullptr);
      EXPECT_EQ(std::u16string(label->GetText().GetData()), TipLabelText(u"", row.body, row.title, row.colour)) << name;
      EXPECT_EQ(mark->GetFixedXY().cx, label->GetPos().left + TipMarkOffset(percent, 315) + 3) << name;
      EXPECT_TRUE(IsWindowVisible(pair.tip->GetHWND())) << name;
      EXPECT_EQ(kittest::SavePicture(pair.tip->GetHWND(), Shot(name.c_str())), "") << name;
    }
  }
}

}  // namespace
