/*
 * Maps window handles to the Qt widgets behind them and does simple widget work by handle. The
 * window code registers a widget before these calls can reach it and unregisters it at the end;
 * the map does not own it.
 */
#include "WindowHost.h"

#include <QPointer>
#include <algorithm>
#include <unordered_map>

#include "KitInternal.h"
#include "platform/Window.h"

namespace DuiLib {
namespace kit {
namespace {
// QPointer turns null when Qt deletes the widget, so a stale entry reads as no widget instead of a
// dangling pointer.
std::unordered_map<HWND, QPointer<QWidget>>& Widgets() {
  static std::unordered_map<HWND, QPointer<QWidget>> w;  // UI thread only
  return w;
}
}  // namespace

// Every kit window is a top-level window: other processes' EnumWindows see it.
void RegisterWidget(HWND hWnd, QWidget* widget) {
  Widgets()[hWnd] = widget;
  platform::SetWindowListed(hWnd, true);
}
void UnregisterWidget(HWND hWnd) {
  platform::SetWindowListed(hWnd, false);
  Widgets().erase(hWnd);
}

HWND HandleOfWidget(QWidget* widget) {
  // Searches the whole map. Pass a real widget: null would match an entry whose widget is gone.
  for (auto& [h, w] : Widgets())
    if (w.data() == widget) return h;
  return nullptr;
}

std::vector<HWND> AllWindowHandles() {
  // The caller gets a sorted copy, so windows may come or go while it sends messages.
  std::vector<std::pair<DWORD, HWND>> order;
  for (auto& [h, w] : Widgets())
    if (w) order.emplace_back(HandleToUlong(h), h);
  std::sort(order.begin(), order.end());
  std::vector<HWND> out;
  for (auto& [n, h] : order) out.push_back(h);
  return out;
}

QWidget* WidgetOf(HWND hWnd) {
  if (!hWnd) return nullptr;
  auto it = Widgets().find(hWnd);
  return it == Widgets().end() ? nullptr : it->second.data();
}

SIZE ClientSizeOf(HWND hWnd) {
  QWidget* w = WidgetOf(hWnd);
  return w ? SIZE{w->width(), w->height()} : SIZE{0, 0};
}

POINT ScreenOriginOf(HWND hWnd) {
  QWidget* w = WidgetOf(hWnd);
  if (!w) return POINT{0, 0};
  QPoint p = w->mapToGlobal(QPoint(0, 0));
  return POINT{p.x(), p.y()};
}

void InvalidateWindow(HWND hWnd, const RECT& rc) {
  QWidget* w = WidgetOf(hWnd);
  if (!w) return;
  // An empty rectangle means the whole window.
  if (rc.right <= rc.left || rc.bottom <= rc.top)
    w->update();
  else
    w->update(ToQRect(rc));
}

void SetHandCursor(HWND hWnd, bool hand) {
  if (QWidget* w = WidgetOf(hWnd)) w->setCursor(hand ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void SetWindowOpacity(HWND hWnd, int alpha) {
  // Maps 0..255 to Qt's 0.0..1.0; 51 gives 0.2.
  if (QWidget* w = WidgetOf(hWnd)) w->setWindowOpacity(alpha / 255.0);
}

}  // namespace kit
}  // namespace DuiLib
