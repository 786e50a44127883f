#pragma once
// Not part of the kit's interface: the Qt widget of a kit window. It turns
// its Qt events into the Windows messages the window's HandleMessage sees,
// and paints through the window's paint manager.

#include <QRegion>
#include <QWidget>
#include <optional>

#include "platform/WinTypes.h"

namespace DuiLib {
namespace kit {

class WindowWidget : public QWidget {
 public:
  WindowWidget(HWND hWnd, QWidget* owner, Qt::WindowFlags flags);
  HWND Handle() const { return m_hWnd; }
  void Attach(HWND hWnd) { m_hWnd = hWnd; }
  void Detach() { m_hWnd = nullptr; }
  // Pixels of the key colour are left out of the window, to sight and to
  // the mouse (a layered window's colour key); null turns keying off.
  void SetColorKey(std::optional<QRgb> key);
  // The window's shape (SetWindowRgn); null: the whole rectangle.
  void SetShape(std::optional<QRegion> shape);
  // Whether a client point is part of the window (region and colour key).
  bool InShape(const QPoint& p) const;

 protected:
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void moveEvent(QMoveEvent* e) override;
  void showEvent(QShowEvent* e) override;
  void hideEvent(QHideEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  void changeEvent(QEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void leaveEvent(QEvent* e) override;
  void wheelEvent(QWheelEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void keyReleaseEvent(QKeyEvent* e) override;
  void inputMethodEvent(QInputMethodEvent* e) override;
  QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
  bool event(QEvent* e) override;

 private:
  LRESULT Send(UINT msg, WPARAM w, LPARAM l);
  // The window's WM_NCHITTEST answer for a screen point.
  LRESULT HitTest(const QPoint& global, Qt::MouseButtons buttons);
  WPARAM MouseKeys(Qt::MouseButtons buttons, Qt::KeyboardModifiers mods) const;

  void ApplyMask();

  HWND m_hWnd;
  bool m_inNonClient = false;  // the mouse was last over the frame (caption, edges)
  std::optional<QRgb> m_colorKey;
  std::optional<QRegion> m_shape;
  QRegion m_unkeyed;  // what the last paint left after the colour key
};

// A top-level window that was shown has the window system's report of that
// geometry on its way until the loop delivers it. Delivered while the window
// is hidden, the report would put back the size and place set since (a tip
// made shown, hidden at once and sized to its text would show at its layout
// size). Called after setting a geometry: the native window of a hidden
// window takes it at once, so the report changes nothing.
void KeepHiddenGeometry(QWidget* w);

}  // namespace kit
}  // namespace DuiLib
