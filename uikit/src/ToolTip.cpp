/*
 * Shows one delayed text label below the mouse for the control it rests on. ToolTipHover stores
 * the manager and control in a single shared state and starts a one-shot timer; when that fires,
 * Show reads the text and places the label. Hover, cancel and forget all clear that state through
 * ToolTipCancel. The stored pointers are raw, so a control has to be forgotten before it is
 * deleted.
 */
#include "ToolTip.h"

#include <QLabel>
#include <QPointer>
#include <QTimer>

#include "FontMap.h"
#include "KitInternal.h"
#include "WindowHost.h"
#include "uikit/ControlUI.h"
#include "uikit/PaintManagerUI.h"

namespace DuiLib {
namespace kit {
namespace {

constexpr int kHoverMs = 400;  // the system's hover time
constexpr int kOffsetBelowCursor = 20;  // clear of a 16-20 px cursor

struct TipState {
  CPaintManagerUI* pm = nullptr;
  CControlUI* control = nullptr;
  QTimer* wait = nullptr;
  QPointer<QLabel> window;
};

TipState& T() {
  static TipState t;  // UI thread only
  return t;
}

QLabel* Window() {
  TipState& t = T();
  if (!t.window) {
    t.window = new QLabel;
    t.window->setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
    t.window->setAttribute(Qt::WA_ShowWithoutActivating);
    t.window->setObjectName(QStringLiteral("uikit_tooltip"));
    t.window->setStyleSheet(QStringLiteral(
        "QLabel { background: #FFFFE1; color: #000000; border: 1px solid #767676; padding: 2px 4px; }"));
    t.window->setTextFormat(Qt::PlainText);
  }
  return t.window;
}

void Show() {
  TipState& t = T();
  if (!t.pm || !t.control) return;
  // Read again here because the text may have changed or been emptied during the wait.
  const CDuiString text = t.control->GetToolTip();
  if (text.IsEmpty()) return;
  QLabel* w = Window();
  QFont font = QFontOf(FontFor(t.pm, -1));
  w->setFont(font);
  w->setText(ToQ(text));
  w->adjustSize();
  // The mouse position is relative to the paint window: origin (100, 200) and mouse (30, 40) put
  // the tip at (130, 260).
  const POINT origin = ScreenOriginOf(t.pm->GetPaintWindow());
  const POINT mouse = t.pm->GetMousePos();
  w->move(origin.x + mouse.x, origin.y + mouse.y + kOffsetBelowCursor);
  w->show();
  w->raise();
}

}  // namespace

void ToolTipHover(CPaintManagerUI* pm, CControlUI* control) {
  TipState& t = T();
  // Repeated hovers over the same control neither restart the wait nor hide a tip that already
  // shows.
  if (t.pm == pm && t.control == control) return;
  ToolTipCancel(nullptr);
  if (!control || control->GetToolTip().IsEmpty()) return;
  t.pm = pm;
  t.control = control;
  if (!t.wait) {
    t.wait = new QTimer;  // lives with the process
    t.wait->setSingleShot(true);
    QObject::connect(t.wait, &QTimer::timeout, t.wait, &Show);
  }
  t.wait->start(kHoverMs);
}

void ToolTipCancel(CPaintManagerUI* pm) {
  TipState& t = T();
  if (pm && t.pm != pm) return;
  if (t.wait) t.wait->stop();
  if (t.window) t.window->hide();
  t.pm = nullptr;
  t.control = nullptr;
}

void ToolTipForget(CControlUI* control) {
  if (control && T().control == control) ToolTipCancel(nullptr);
}

QWidget* ShownToolTipForTesting() {
  QLabel* w = T().window;
  return w && w->isVisible() ? w : nullptr;
}

}  // namespace kit
}  // namespace DuiLib
