/*
 * Checks how Windows font names are mapped to Noto faces, and when a control's tool tip comes and
 * goes. The font test asks the mapping directly and then looks at the font Qt really picks. The
 * tip test moves a simulated mouse over a shown sample window and watches the one tip the kit
 * reports. Showing takes a delay and therefore a running event loop, whereas hiding is expected at
 * once.
 */
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include "FontMap.h"
#include "KitInternal.h"
#include "TestSupport.h"
#include "ToolTip.h"
#include "WindowHost.h"
#include "uikit/WindowImplBase.h"

using namespace DuiLib;
using kittest::W;

namespace {

TEST(FontMapTest, WindowsChineseFacesBecomeNotoCjk) {
  // Chinese and Latin names of a face lead to the same family, and case does not matter. The
  // traditional Chinese name goes to a TC face, and Tahoma comes back unchanged.
  const struct {
    const char* name;
    const char* face;
  } rows[] = {
      {"宋体", "Noto Sans CJK SC"},
      {"SimSun", "Noto Sans CJK SC"},
      {"楷体", "Noto Serif CJK SC"},
      {"微软雅黑", "Noto Sans CJK SC"},
      {"microsoft yahei", "Noto Sans CJK SC"},
      {"黑体", "Noto Sans CJK SC"},
      {"新細明體", "Noto Serif CJK TC"},
      {"Tahoma", "Tahoma"},
  };
  for (const auto& r : rows)
    EXPECT_EQ(kit::MappedFontFamily(QString::fromUtf8(r.name)), QString::fromUtf8(r.face)) << r.name;
  // The fonts the kit makes for those names have Chinese glyphs.
  for (const char* name : {"宋体", "微软雅黑"}) {
    TFontInfo info;
    info.sFontName = W(name);
    const QFont f = kit::QFontOf(info);
    // QFontInfo tells the font that was really found, not the one asked for, so this needs the
    // Noto fonts installed.
    EXPECT_TRUE(QFontInfo(f).family().startsWith("Noto")) << name;
    EXPECT_TRUE(QFontMetrics(f).inFont(QChar(0x4F60))) << name;
  }
}

class SampleWindow : public WindowImplBase {
 public:
  LPCTSTR GetWindowClassName() const override { return u"TipSample"; }
  CDuiString GetSkinFolder() override { return CDuiString(kittest::SkinFolder()); }
  CDuiString GetSkinFile() override { return u"xml/Sample.xml"; }
};

QPoint CenterOf(CPaintManagerUI& pm, const char* name) {
  RECT r = pm.FindControl(W(name))->GetPos();
  // The middle of the control's rectangle, used directly as a mouse position in the window.
  return QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
}

TEST(ToolTipTest, ShownAfterHoverAndHiddenOnPressAndLeave) {
  SampleWindow wnd;
  wnd.Create(nullptr, u"sample", UI_WS_POPUP | UI_WS_VISIBLE, 0);
  QWidget* w = kit::WidgetOf(wnd.GetHWND());
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
  CPaintManagerUI& pm = wnd.GetPaintManager();
  const QPoint ok = CenterOf(pm, "btn_ok");

  QTest::mouseMove(w, ok);
  ASSERT_TRUE(kittest::WaitFor([] { return kit::ShownToolTipForTesting() != nullptr; }));
  auto* tip = static_cast<QLabel*>(kit::ShownToolTipForTesting());
  EXPECT_EQ(tip->text(), QString::fromUtf8("保存设置并关闭窗口"));
  // Below the mouse, on the screen where the window is.
  const QPoint mouseOnScreen = w->mapToGlobal(ok);
  EXPECT_GT(tip->pos().y(), mouseOnScreen.y());
  EXPECT_EQ(tip->pos().x(), mouseOnScreen.x());

  // The window with its tip, as a person sees it.
  QImage shot(w->width(), w->height() + tip->height() + 30, QImage::Format_ARGB32);
  // The extra height leaves room for a tip that hangs below the window's lower edge.
  shot.fill(Qt::white);
  {
    QPainter p(&shot);
    p.drawImage(0, 0, w->grab().toImage());
    // The tip is a window of its own and is missing from the grab of w, so it is drawn separately,
    // moved from screen to window coordinates.
    p.drawImage(w->mapFromGlobal(tip->pos()), tip->grab().toImage());
  }
  EXPECT_TRUE(shot.save(QString::fromStdString(::testing::TempDir()) + "uikit_sample_tooltip.png"));

  QTest::mousePress(w, Qt::LeftButton, {}, ok);
  // No waiting here: the press itself must have hidden the tip by the time it returns.
  EXPECT_EQ(kit::ShownToolTipForTesting(), nullptr);
  QTest::mouseRelease(w, Qt::LeftButton, {}, ok);

  // Moving to a control without a tip, or out of the window, hides it too.
  QTest::mouseMove(w, ok + QPoint(1, 1));
  QTest::mouseMove(w, QPoint(5, 200));
  QTest::mouseMove(w, ok);
  ASSERT_TRUE(kittest::WaitFor([] { return kit::ShownToolTipForTesting() != nullptr; }));
  QEvent leave(QEvent::Leave);
  // sendEvent delivers the event before it returns, so the tip must be gone on the next line.
  QApplication::sendEvent(w, &leave);
  EXPECT_EQ(kit::ShownToolTipForTesting(), nullptr);
  wnd.SendMessage(WM_CLOSE);
}

}  // namespace
