#include "WindowWidget.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWindow>

#include "HandleBridge.h"
#include "IconImage.h"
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
  QRect r = e->rect();
  const RECT rc{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
  if (!m_colorKey) {
    PaintDC dc{&painter, pm};
    pm->Paint(ToHDC(&dc), rc);
    return;
  }
  // Keyed: the whole window is painted aside, its key-coloured pixels made
  // clear and left out of the mask, so they neither show nor take clicks.
  QImage img(size(), QImage::Format_ARGB32);
  img.fill(Qt::transparent);
  {
    QPainter aside(&img);
    PaintDC dc{&aside, pm};
    pm->Paint(ToHDC(&dc), RECT{0, 0, width(), height()});
  }
  QRegion unkeyed;
  const QRgb key = *m_colorKey & 0xFFFFFF;
  for (int y = 0; y < img.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
    int start = -1;
    for (int x = 0; x <= img.width(); ++x) {
      const bool keep = x < img.width() && (line[x] & 0xFFFFFF) != key && qAlpha(line[x]) != 0;
      if (x < img.width() && !keep) line[x] = 0;
      if (keep && start < 0) start = x;
      if (!keep && start >= 0) {
        unkeyed += QRect(start, y, x - start, 1);
        start = -1;
      }
    }
  }
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  painter.drawImage(r, img, r);
  if (unkeyed != m_unkeyed) {
    m_unkeyed = unkeyed;
    ApplyMask();
  }
}

void WindowWidget::SetColorKey(std::optional<QRgb> key) {
  if (key == m_colorKey) return;
  m_colorKey = key;
  m_unkeyed = QRegion(rect());  // until the next paint says what is keyed
  ApplyMask();
  update();
}

void WindowWidget::SetShape(std::optional<QRegion> shape) {
  m_shape = std::move(shape);
  ApplyMask();
  update();
}

void WindowWidget::ApplyMask() {
  // Offscreen windows cannot be shaped (Qt only warns): there the shape
  // lives in InShape and in the painted pixels alone.
  static const bool shapeable = QGuiApplication::platformName() != QLatin1String("offscreen");
  if (!m_shape && !m_colorKey) {
    if (shapeable) clearMask();
    return;
  }
  QRegion mask = m_shape ? *m_shape : QRegion(rect());
  if (m_colorKey) mask &= m_unkeyed;
  // An empty mask would mean "no mask" to Qt: keep one pixel outside the window instead.
  if (shapeable) setMask(mask.isEmpty() ? QRegion(-1, -1, 1, 1) : mask);
}

bool WindowWidget::InShape(const QPoint& p) const {
  if (m_shape && !m_shape->contains(p)) return false;
  return !m_colorKey || m_unkeyed.contains(p);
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

LRESULT WindowWidget::HitTest(const QPoint& global, Qt::MouseButtons buttons) {
  // A held button or a capture keeps the mouse in the client area, as on Windows.
  if (buttons != Qt::NoButton || CapturedWindow() == m_hWnd) return HTCLIENT;
  const LRESULT hit = Send(WM_NCHITTEST, 0, PointParam(global));
  return hit == HTNOWHERE ? HTCLIENT : hit;  // a window that answers nothing is all client
}

void WindowWidget::mousePressEvent(QMouseEvent* e) {
  const QPoint p = e->position().toPoint();
  if (!InShape(p)) return e->ignore();
  const QPoint g = e->globalPosition().toPoint();
  const LRESULT hit = HitTest(g, e->buttons() & ~e->button());
  const WPARAM keys = MouseKeys(e->buttons(), e->modifiers());
  if (hit != HTCLIENT) {
    // The default handling of the press moves or sizes the window.
    if (e->button() == Qt::LeftButton) Send(WM_NCLBUTTONDOWN, static_cast<WPARAM>(hit), PointParam(g));
    if (e->button() == Qt::RightButton) Send(WM_NCRBUTTONDOWN, static_cast<WPARAM>(hit), PointParam(g));
    return;
  }
  if (e->button() == Qt::LeftButton) Send(WM_LBUTTONDOWN, keys, PointParam(p));
  else if (e->button() == Qt::RightButton) Send(WM_RBUTTONDOWN, keys, PointParam(p));
  else if (e->button() == Qt::MiddleButton) Send(WM_MBUTTONDOWN, keys, PointParam(p));
}

void WindowWidget::mouseReleaseEvent(QMouseEvent* e) {
  const QPoint p = e->position().toPoint();
  if (!InShape(p) && CapturedWindow() != m_hWnd) return e->ignore();
  if (e->button() == Qt::LeftButton) {
    Send(WM_LBUTTONUP, MouseKeys(e->buttons(), e->modifiers()), PointParam(p));
  } else if (e->button() == Qt::RightButton) {
    Send(WM_RBUTTONUP, MouseKeys(e->buttons(), e->modifiers()), PointParam(p));
    Send(WM_CONTEXTMENU, 0, PointParam(e->globalPosition().toPoint()));
  } else if (e->button() == Qt::MiddleButton) {
    Send(WM_MBUTTONUP, MouseKeys(e->buttons(), e->modifiers()), PointParam(p));
  }
}

void WindowWidget::mouseDoubleClickEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton || !InShape(e->position().toPoint())) return e->ignore();
  const QPoint g = e->globalPosition().toPoint();
  const LRESULT hit = HitTest(g, Qt::NoButton);
  if (hit != HTCLIENT) Send(WM_NCLBUTTONDBLCLK, static_cast<WPARAM>(hit), PointParam(g));
  else Send(WM_LBUTTONDBLCLK, MouseKeys(e->buttons(), e->modifiers()), PointParam(e->position().toPoint()));
}

void WindowWidget::mouseMoveEvent(QMouseEvent* e) {
  const QPoint p = e->position().toPoint();
  const QPoint g = e->globalPosition().toPoint();
  if (!InShape(p) && e->buttons() == Qt::NoButton && CapturedWindow() != m_hWnd) return e->ignore();
  const LRESULT hit = HitTest(g, e->buttons());
  if (!m_hWnd) return;
  SetCursorWindow(m_hWnd, POINT{p.x(), p.y()});
  // The cursor is the window's choice first (WM_SETCURSOR), then its controls'.
  Send(WM_SETCURSOR, reinterpret_cast<WPARAM>(m_hWnd), MAKELPARAM(hit, WM_MOUSEMOVE));
  const bool nonClient = hit != HTCLIENT;
  if (nonClient != m_inNonClient) {
    // Crossing between the frame and the client area leaves the one it came from.
    Send(m_inNonClient ? WM_NCMOUSELEAVE : WM_MOUSELEAVE, 0, 0);
    m_inNonClient = nonClient;
  }
  if (nonClient) Send(WM_NCMOUSEMOVE, static_cast<WPARAM>(hit), PointParam(g));
  else Send(WM_MOUSEMOVE, MouseKeys(e->buttons(), e->modifiers()), PointParam(p));
}

void WindowWidget::leaveEvent(QEvent*) {
  Send(m_inNonClient ? WM_NCMOUSELEAVE : WM_MOUSELEAVE, 0, 0);
  m_inNonClient = false;
}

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
  // Judged per character, not per unit: a character outside the first plane goes as its two
  // surrogates, one WM_CHAR each, as Windows sends it; the edits join them.
  const QString text = e->text();
  for (char32_t ch : text.toUcs4())
    if (QChar::isPrint(ch) || ch == U'\r' || ch == U'\t')
      for (QChar unit : QString::fromUcs4(&ch, 1)) Send(WM_CHAR, unit.unicode(), keyParam);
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

void KeepHiddenGeometry(QWidget* w) {
  if (!w || !w->isWindow() || w->isVisible()) return;
  if (QWindow* native = w->windowHandle()) native->setGeometry(w->geometry());
}

}  // namespace kit
}  // namespace DuiLib
