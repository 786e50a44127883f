#include "WindowWidget.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWindow>

#include "HandleBridge.h"
#include "InputState.h"
#include "KitInternal.h"
#include "WinMsg.h"

namespace DuiLib {
namespace kit {
namespace {

LPARAM PointParam(const QPoint& p) { return MAKELPARAM(p.x(), p.y()); }
}  // namespace

WindowWidget::WindowWidget(HWND hWnd, QWidget* owner, Qt::WindowFlags flags)
    : QWidget(owner, flags), m_hWnd(hWnd) {
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_InputMethodEnabled);
  EnsureFocusTracking();
}

LRESULT WindowWidget::Send(UINT msg, WPARAM w, LPARAM l) {
  // The handle may go away while a message is handled (a button closes).
  return m_hWnd ? SendToHandle(m_hWnd, msg, w, l) : 0;
}

WPARAM WindowWidget::MouseKeys(Qt::MouseButtons buttons, Qt::KeyboardModifiers mods) const {
  NoteMouseButtons(buttons);
  NoteModifiers(mods);
  WPARAM k = 0;
  if (buttons & Qt::MiddleButton) k |= MK_MBUTTON;
  if (buttons & Qt::LeftButton) k |= MK_LBUTTON;
  if (buttons & Qt::RightButton) k |= MK_RBUTTON;
  if (mods & Qt::ShiftModifier) k |= MK_SHIFT;
  if (mods & Qt::ControlModifier) k |= MK_CONTROL;
  return k;
}

void WindowWidget::paintEvent(QPaintEvent* e) {
  if (!m_hWnd) return;
  CPaintManagerUI* pm = CPaintManagerUI::FromWindow(m_hWnd);
  if (!pm) return;
  QPainter painter(this);
  painter.setClipRegion(e->region());
  SIZE round = pm->GetRoundCorner();
  if (round.cx > 0 || round.cy > 0) {
    QPainterPath path;
    path.addRoundedRect(rect(), round.cx / 2.0, round.cy / 2.0);
    painter.setClipPath(path, Qt::IntersectClip);
  }
  PaintDC dc{&painter, pm};
  QRect r = e->rect();
  pm->Paint(ToHDC(&dc), RECT{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()});
}

void WindowWidget::resizeEvent(QResizeEvent*) {
  WPARAM kind = isMaximized() ? SIZE_MAXIMIZED : (isMinimized() ? SIZE_MINIMIZED : SIZE_RESTORED);
  Send(WM_SIZE, kind, MAKELPARAM(width(), height()));
}
void WindowWidget::moveEvent(QMoveEvent*) {
  QPoint p = mapToGlobal(QPoint(0, 0));
  Send(WM_MOVE, 0, MAKELPARAM(p.x(), p.y()));
}
void WindowWidget::showEvent(QShowEvent*) { Send(WM_SHOWWINDOW, 1, 0); }
void WindowWidget::hideEvent(QHideEvent*) { Send(WM_SHOWWINDOW, 0, 0); }
void WindowWidget::closeEvent(QCloseEvent* e) {
  // The window manager's close goes through the window's WM_CLOSE handling.
  e->ignore();
  if (m_hWnd) PostToHandle(m_hWnd, WM_CLOSE, 0, 0);
}
void WindowWidget::changeEvent(QEvent* e) {
  if (e->type() == QEvent::WindowStateChange && isMinimized()) Send(WM_SIZE, SIZE_MINIMIZED, 0);
  if (e->type() == QEvent::ActivationChange) Send(WM_NCACTIVATE, isActiveWindow() ? 1 : 0, 0);
  QWidget::changeEvent(e);
}
// WM_SETFOCUS and WM_KILLFOCUS come from the kit's focus record (WindowFocus.cpp).
void WindowWidget::focusInEvent(QFocusEvent*) {}
void WindowWidget::focusOutEvent(QFocusEvent*) {}

void WindowWidget::mousePressEvent(QMouseEvent* e) {
  const QPoint p = e->position().toPoint();
  if (e->button() == Qt::LeftButton) {
    const QPoint g = e->globalPosition().toPoint();
    LRESULT hit = Send(WM_NCHITTEST, 0, PointParam(g));
    QWindow* w = windowHandle();
    if (hit == HTCAPTION && w) {
      w->startSystemMove();
      return;
    }
    Qt::Edges edges;
    if (hit == HTLEFT || hit == HTTOPLEFT || hit == HTBOTTOMLEFT) edges |= Qt::LeftEdge;
    if (hit == HTRIGHT || hit == HTTOPRIGHT || hit == HTBOTTOMRIGHT) edges |= Qt::RightEdge;
    if (hit == HTTOP || hit == HTTOPLEFT || hit == HTTOPRIGHT) edges |= Qt::TopEdge;
    if (hit == HTBOTTOM || hit == HTBOTTOMLEFT || hit == HTBOTTOMRIGHT) edges |= Qt::BottomEdge;
    if (edges && w) {
      w->startSystemResize(edges);
      return;
    }
    Send(WM_LBUTTONDOWN, MouseKeys(e->buttons(), e->modifiers()), PointParam(p));
  } else if (e->button() == Qt::RightButton) {
    Send(WM_RBUTTONDOWN, MouseKeys(e->buttons(), e->modifiers()), PointParam(p));
  }
}

void WindowWidget::mouseReleaseEvent(QMouseEvent* e) {
  const QPoint p = e->position().toPoint();
  if (e->button() == Qt::LeftButton) {
    Send(WM_LBUTTONUP, MouseKeys(e->buttons(), e->modifiers()), PointParam(p));
  } else if (e->button() == Qt::RightButton) {
    Send(WM_RBUTTONUP, MouseKeys(e->buttons(), e->modifiers()), PointParam(p));
    Send(WM_CONTEXTMENU, 0, PointParam(e->globalPosition().toPoint()));
  }
}

void WindowWidget::mouseDoubleClickEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton)
    Send(WM_LBUTTONDBLCLK, MouseKeys(e->buttons(), e->modifiers()), PointParam(e->position().toPoint()));
}

void WindowWidget::mouseMoveEvent(QMouseEvent* e) {
  Send(WM_MOUSEMOVE, MouseKeys(e->buttons(), e->modifiers()), PointParam(e->position().toPoint()));
}

void WindowWidget::leaveEvent(QEvent*) { Send(WM_MOUSELEAVE, 0, 0); }

void WindowWidget::wheelEvent(QWheelEvent* e) {
  const int delta = e->angleDelta().y();
  WPARAM w = MAKEWPARAM(MouseKeys(e->buttons(), e->modifiers()), static_cast<WORD>(static_cast<short>(delta)));
  Send(WM_MOUSEWHEEL, w, PointParam(e->globalPosition().toPoint()));
}

void WindowWidget::keyPressEvent(QKeyEvent* e) {
  const UINT vk = VirtualKeyOf(e->key(), e->modifiers());
  const bool alt = e->modifiers() & Qt::AltModifier;
  const LPARAM keyParam = KeyParamOf(*e, vk, true);
  NoteModifiers(e->modifiers());
  NoteKey(*e, vk, true);
  if (vk) Send(alt || vk == VK_F10 ? WM_SYSKEYDOWN : WM_KEYDOWN, vk, keyParam);
  // Ctrl with a letter is the control character, as Windows sends it (Ctrl+C is 3).
  const bool ctrl = e->modifiers() & Qt::ControlModifier;
  if (ctrl && !alt && vk >= 'A' && vk <= 'Z') {
    Send(WM_CHAR, vk - 'A' + 1, keyParam);
    return;
  }
  const QString text = e->text();
  for (QChar ch : text)
    if (ch.isPrint() || ch == QLatin1Char('\r') || ch == QLatin1Char('\t')) Send(WM_CHAR, ch.unicode(), keyParam);
}

void WindowWidget::keyReleaseEvent(QKeyEvent* e) {
  const UINT vk = VirtualKeyOf(e->key(), e->modifiers());
  const LPARAM keyParam = KeyParamOf(*e, vk, false);
  const bool sys = (e->modifiers() & Qt::AltModifier) || vk == VK_MENU || vk == VK_F10;
  // Qt may still count the released modifier key as held.
  Qt::KeyboardModifiers mods = e->modifiers();
  if (vk == VK_SHIFT) mods &= ~Qt::ShiftModifier;
  if (vk == VK_CONTROL) mods &= ~Qt::ControlModifier;
  if (vk == VK_MENU) mods &= ~Qt::AltModifier;
  NoteModifiers(mods);
  NoteKey(*e, vk, false);
  if (vk) Send(sys ? WM_SYSKEYUP : WM_KEYUP, vk, keyParam);
}

void WindowWidget::inputMethodEvent(QInputMethodEvent* e) {
  if (m_hWnd) DeliverInputMethodEvent(m_hWnd, e);
  e->accept();
}

QVariant WindowWidget::inputMethodQuery(Qt::InputMethodQuery query) const {
  return m_hWnd ? AnswerInputMethodQuery(m_hWnd, query) : QWidget::inputMethodQuery(query);
}

bool WindowWidget::event(QEvent* e) {
  // Tab is a key like any other here: focus moves inside the window's tree.
  if (e->type() == QEvent::KeyPress &&
      (static_cast<QKeyEvent*>(e)->key() == Qt::Key_Tab || static_cast<QKeyEvent*>(e)->key() == Qt::Key_Backtab)) {
    keyPressEvent(static_cast<QKeyEvent*>(e));
    return true;
  }
  return QWidget::event(e);
}

}  // namespace kit
}  // namespace DuiLib
