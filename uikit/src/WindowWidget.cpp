#include "WindowWidget.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWindow>

#include "HandleBridge.h"
#include "KitInternal.h"
#include "WinMsg.h"

namespace DuiLib {
namespace kit {
namespace {

LPARAM PointParam(const QPoint& p) { return MAKELPARAM(p.x(), p.y()); }
}  // namespace

UINT VirtualKeyOf(int key) {
  if (key >= Qt::Key_A && key <= Qt::Key_Z) return static_cast<UINT>('A' + (key - Qt::Key_A));
  if (key >= Qt::Key_0 && key <= Qt::Key_9) return static_cast<UINT>('0' + (key - Qt::Key_0));
  if (key >= Qt::Key_F1 && key <= Qt::Key_F12) return static_cast<UINT>(0x70 + (key - Qt::Key_F1));
  switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter: return VK_RETURN;
    case Qt::Key_Escape: return VK_ESCAPE;
    case Qt::Key_Tab: return VK_TAB;
    case Qt::Key_Backspace: return VK_BACK;
    case Qt::Key_Delete: return VK_DELETE;
    case Qt::Key_Space: return VK_SPACE;
    case Qt::Key_Left: return VK_LEFT;
    case Qt::Key_Right: return VK_RIGHT;
    case Qt::Key_Up: return VK_UP;
    case Qt::Key_Down: return VK_DOWN;
    case Qt::Key_Home: return VK_HOME;
    case Qt::Key_End: return VK_END;
    case Qt::Key_PageUp: return VK_PRIOR;
    case Qt::Key_PageDown: return VK_NEXT;
    case Qt::Key_Shift: return VK_SHIFT;
    case Qt::Key_Control: return VK_CONTROL;
    case Qt::Key_Alt: return VK_MENU;
    default: return 0;
  }
}

WindowWidget::WindowWidget(HWND hWnd, QWidget* owner, Qt::WindowFlags flags)
    : QWidget(owner, flags), m_hWnd(hWnd) {
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_TranslucentBackground);
}

LRESULT WindowWidget::Send(UINT msg, WPARAM w, LPARAM l) {
  // The handle may go away while a message is handled (a button closes).
  return m_hWnd ? SendToHandle(m_hWnd, msg, w, l) : 0;
}

WPARAM WindowWidget::MouseKeys(Qt::MouseButtons buttons, Qt::KeyboardModifiers mods) const {
  WPARAM k = 0;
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
void WindowWidget::focusInEvent(QFocusEvent*) { Send(WM_SETFOCUS, 0, 0); }
void WindowWidget::focusOutEvent(QFocusEvent*) { Send(WM_KILLFOCUS, 0, 0); }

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
  UINT vk = VirtualKeyOf(e->key());
  const bool alt = e->modifiers() & Qt::AltModifier;
  if (vk) Send(alt ? WM_SYSKEYDOWN : WM_KEYDOWN, vk, 0);
  // Ctrl with a letter is the control character, as Windows sends it (Ctrl+C is 3).
  const bool ctrl = e->modifiers() & Qt::ControlModifier;
  if (ctrl && !alt && vk >= 'A' && vk <= 'Z') {
    Send(WM_CHAR, vk - 'A' + 1, 0);
    return;
  }
  const QString text = e->text();
  for (QChar ch : text)
    if (ch.isPrint() || ch == QLatin1Char('\r') || ch == QLatin1Char('\t')) Send(WM_CHAR, ch.unicode(), 0);
}

void WindowWidget::keyReleaseEvent(QKeyEvent* e) {
  if (UINT vk = VirtualKeyOf(e->key())) Send(WM_KEYUP, vk, 0);
}

bool WindowWidget::event(QEvent* e) {
  // Tab is a key like any other here: focus moves inside the window's tree.
  if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Tab) {
    keyPressEvent(static_cast<QKeyEvent*>(e));
    return true;
  }
  return QWidget::event(e);
}

}  // namespace kit
}  // namespace DuiLib
