// The progress window and the message box with the real skin, offscreen;
// each test also saves a PNG of the window for people to look at.

#include <gtest/gtest.h>

#include <QTimer>
#include <vector>

#include "MainApp.h"
#include "MainDlg.h"
#include "TVMsgBoxDlg.h"
#include "UpdaterTestSupport.h"
#include "platform/Format.h"
#include "platform/Message.h"
#include "runtime/CodeConversion.h"
#include "uikit/WindowShot.h"

namespace {

using namespace updtest;
using namespace DuiLib;

std::u16string ShotPath(const char* name) {
  fs::path folder = fs::path(RENOVO_SHOT_DIR);
  fs::create_directories(folder);
  return (folder / name).u16string();
}

// The cast is unchecked: T must be the class the skin really gives the named control, and callers
// here use the result without a null test.
template <class T>
T* Find(CPaintManagerUI& pm, const char16_t* name) {
  return static_cast<T*>(pm.FindControl(name));
}

// Derives from the dialog only to reach its paint manager, through which the test reads the
// controls.
class ShownMainDlg : public CMainDlg {
 public:
  CPaintManagerUI& Manager() { return m_PaintManager; }
};

TEST(WindowLookTest, ProgressWindowShowsBothBarsWithTheirTexts) {
  // Holds at once, so no events run; the call is here because it creates the QApplication, which
  // must exist before any window.
  WaitFor([] { return true; }, 0);
  auto* dlg = new ShownMainDlg;
  HWND h = dlg->Create(nullptr, u"Mivora升级", 0x80C80000, 0, 0, 0, 0, 0);
  ASSERT_NE(h, nullptr);
  dlg->CenterWindow();
  dlg->ShowWindow(true, false);
  CPaintManagerUI& pm = dlg->Manager();
  for (const char16_t* name : {u"btn_cancel", u"pro_download", u"pro_patch", u"lb_download_per", u"lb_patch_per",
                               u"lb_download_tip", u"lb_patch_tip"})
    EXPECT_NE(pm.FindControl(name), nullptr) << CodeConversion::w2utf8(name);

  dlg->onUpdateDownloadNew(u"1.0.7.dat", 2, 2);
  // Total, done and speed in bytes: 2520000 / 4000000 is 63%, the 1480000 left are 1.41 MB, and
  // 310000 / 1024 is 302.73 KB per second.
  dlg->onUpdateDownloadCurProgress(4000000, 2520000, 310000);
  dlg->onUpdatePatchNew(u"1.0.6.dat", 0, 0);
  dlg->onUpdatePatchCurProgress(40);
  EXPECT_EQ(Find<CProgressUI>(pm, u"pro_download")->GetValue(), 63);
  EXPECT_EQ(Find<CLabelUI>(pm, u"lb_download_per")->GetText(), u"63%");
  EXPECT_EQ(Find<CLabelUI>(pm, u"lb_download_tip")->GetText(), u"下载进度 (2/2)");
  // The patch call passed 0, 0, yet the tip must count from one and show two packages.
  EXPECT_EQ(Find<CLabelUI>(pm, u"lb_patch_tip")->GetText(), u"安装进度 (1/2)");
  EXPECT_EQ(Find<CProgressUI>(pm, u"pro_download")->GetText(), u"剩余 1.41 MB 302.73 KB/秒");
  // Cancel stays disabled while a patch is under way and comes back once onUpdatePatchDone has
  // run.
  EXPECT_FALSE(Find<CButtonUI>(pm, u"btn_cancel")->IsEnabled());
  EXPECT_TRUE(SaveWindowToPng(h, ShotPath("MainDlg.png").c_str()));

  // A failed download does not look finished.
  dlg->onUpdateDownloadDone(5, 28, u"");
  // The bar must keep the last reported 63 instead of jumping to full.
  EXPECT_EQ(Find<CProgressUI>(pm, u"pro_download")->GetValue(), 63);
  EXPECT_NE(Find<CProgressUI>(pm, u"pro_download")->GetText(), u"下载完成");
  dlg->onUpdatePatchDone(0, 0, u"");
  EXPECT_TRUE(Find<CButtonUI>(pm, u"btn_cancel")->IsEnabled());
  EXPECT_TRUE(SaveWindowToPng(h, ShotPath("MainDlgFailed.png").c_str()));

  dlg->SendMessage(WM_CLOSE);
  // Closing must also clear the application's pointer to the dialog. Neither dlg nor pm is used
  // after the close.
  EXPECT_EQ(MainApp::Instance().Dialog(), nullptr);
}

class ShownMsgBox : public CTVMsgBoxDlg {
 public:
  using CTVMsgBoxDlg::CTVMsgBoxDlg;
  CPaintManagerUI& Manager() { return m_PaintManager; }
};

TEST(WindowLookTest, MessageBoxWithOneButtonSaysOkAndReturnsOne) {
  WaitFor([] { return true; }, 0);
  auto* box = new ShownMsgBox(1, u"Mivora将自动重启，以完成安装和更新。", u"更新错误");
  HWND h = box->CreateDlg(nullptr);
  ASSERT_NE(h, nullptr);
  CPaintManagerUI& pm = box->Manager();
  auto* ok = Find<CButtonUI>(pm, u"btn_0");
  EXPECT_EQ(ok->GetText(), u"确定");
  for (const char16_t* hidden : {u"btn_1", u"btn_2", u"btn_3"}) EXPECT_FALSE(pm.FindControl(hidden)->IsVisible());
  const RECT rc = box->GetClientRect();
  const SIZE minSize = pm.GetMinInfo();
  EXPECT_GE(rc.right - rc.left, minSize.cx);
  EXPECT_EQ(rc.bottom - rc.top, minSize.cy);  // one short line keeps the minimum height
  EXPECT_TRUE(SaveWindowToPng(h, ShotPath("TVMsgBox.png").c_str()));
  // ShowModal blocks, so the click is queued first and delivered by the loop it runs. The lambda
  // holds pm by reference, which is sound because it fires while the box is still open.
  QTimer::singleShot(0, [&pm, ok] { pm.SendNotify(ok, u"click"); });
  EXPECT_EQ(box->ShowModal(), 1u);
}

TEST(WindowLookTest, MessageBoxGrowsForALongTextAndShowsNoButtonForStyle0x10) {
  WaitFor([] { return true; }, 0);
  std::u16string text;
  // Twelve copies of a 19-character sentence make 228 characters, too many for one line.
  for (int i = 0; i < 12; ++i) text += u"更新包下载失败，请检查网络连接后重试。";
  auto* box = new ShownMsgBox(0x10, text, u"提示");
  HWND h = box->CreateDlg(nullptr);
  CPaintManagerUI& pm = box->Manager();
  for (const char16_t* hidden : {u"btn_0", u"btn_1", u"btn_2", u"btn_3"})
    EXPECT_FALSE(pm.FindControl(hidden)->IsVisible());
  const RECT rc = box->GetClientRect();
  const SIZE minSize = pm.GetMinInfo();
  EXPECT_GT(rc.bottom - rc.top, minSize.cy);
  // The width may exceed the minimum by at most 395, so the rest of the text has to go into extra
  // height.
  EXPECT_LE(rc.right - rc.left, minSize.cx + 600 - 205);
  EXPECT_TRUE(SaveWindowToPng(h, ShotPath("TVMsgBoxLong.png").c_str()));
  // With all four buttons hidden, the close button is what ends the box, and it must return 0.
  auto* close = pm.FindControl(u"btn_close");
  QTimer::singleShot(0, [&pm, close] { pm.SendNotify(close, u"click"); });
  EXPECT_EQ(box->ShowModal(), 0u);
}

// Each count of buttons reads its own labels; the acting one looks it.
TEST(WindowLookTest, MessageBoxLabelsFollowItsButtonCount) {
  WaitFor([] { return true; }, 0);
  // One case: the style passed to the box, the labels expected from btn_0 upwards, and which
  // button is highlighted. For 0x12 the confirming button comes second, so acting is 1.
  struct Row {
    unsigned style;
    std::vector<std::u16string> labels;
    int acting;  // index of the button drawn as the one that acts
  } rows[] = {
      {1, {u"确定"}, 0},
      {0x12, {u"取消", u"确定"}, 1},
      {3, {u"是", u"否", u"取消"}, 0},
      {4, {u"是", u"否", u"取消", u"帮助"}, 0},
  };
  for (const Row& row : rows) {
    // Names the style in any failure, in decimal: 0x12 appears as 18.
    SCOPED_TRACE(row.style);
    auto* box = new ShownMsgBox(row.style, u"是否保存更改？", u"提示");
    ASSERT_NE(box->CreateDlg(nullptr), nullptr);
    CPaintManagerUI& pm = box->Manager();
    std::vector<std::u16string> shown;
    for (int i = 0; i < 4; ++i) {
      auto* button = Find<CButtonUI>(pm, platform::FormatW(u"btn_%d", i).c_str());
      // Hidden buttons are left out, so comparing shown with the row's labels checks the number of
      // buttons as well as their texts.
      if (!button->IsVisible()) continue;
      shown.push_back(std::u16string(button->GetText()));
      // The acting button is recognised by its normal image, whose name contains public_btn; every
      // other visible button must use a different one.
      const bool acting = std::u16string(button->GetNormalImage()).find(u"public_btn") != std::u16string::npos;
      EXPECT_EQ(acting, i == row.acting) << i;
    }
    EXPECT_EQ(shown, row.labels);
    auto* close = pm.FindControl(u"btn_close");
    QTimer::singleShot(0, [&pm, close] { pm.SendNotify(close, u"click"); });
    EXPECT_EQ(box->ShowModal(), 0u);
  }
}

TEST(WindowLookTest, MessageBoxWithFourButtonsShowsEachWhole) {
  WaitFor([] { return true; }, 0);
  auto* box = new ShownMsgBox(4, u"是否保存更改？", u"提示");
  HWND h = box->CreateDlg(nullptr);
  ASSERT_NE(h, nullptr);
  CPaintManagerUI& pm = box->Manager();
  // Brings the control positions up to date before GetPos reads them.
  pm.UpdateLayout();
  const RECT rc = box->GetClientRect();
  EXPECT_GT(rc.right - rc.left, pm.GetMinInfo().cx) << "the layout's own width is too narrow for four";
  // Right edge of the previous button. Each button must start at or beyond it, which proves the
  // order from left to right and rules out overlap; the first is held to the window's own left
  // edge, 0.
  int left = 0;
  for (const char16_t* name : {u"btn_0", u"btn_1", u"btn_2", u"btn_3"}) {
    const RECT b = pm.FindControl(name)->GetPos();
    // A button squeezed to fit would be narrower than 80. The message narrows the five ASCII
    // characters of the name, such as btn_0.
    EXPECT_EQ(b.right - b.left, 80) << std::string(name, name + 5);
    EXPECT_GE(b.left, left);
    EXPECT_LE(b.right, rc.right) << std::string(name, name + 5);
    left = b.right;
  }
  EXPECT_TRUE(SaveWindowToPng(h, ShotPath("TVMsgBoxFour.png").c_str()));
  auto* help = pm.FindControl(u"btn_3");
  QTimer::singleShot(0, [&pm, help] { pm.SendNotify(help, u"click"); });
  // The result is the button's index plus one: btn_3 gives 4, as btn_0 gives 1 in the one-button
  // test, which leaves 0 for the close button.
  EXPECT_EQ(box->ShowModal(), 4u);
}

}  // namespace
