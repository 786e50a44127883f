/*
 * Tells the monitors, the cursor position, the top-level windows and the screen's pixels through
 * one replaceable source, and picks a monitor for a point or a rectangle. Queries go to the
 * installed source or, when there is none, to a built-in one that asks Qt, trying the X server
 * first for pixels and windows. The lookups work on a list of monitors passed in and return an
 * index that holds for that list alone. A cursor override, kept in two globals, goes before the
 * source's own answer.
 */
#include "uikit/ScreenSource.h"

#include <QCursor>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QWindow>
#include <algorithm>
#include <climits>

#include "KitInternal.h"
#include "ScreenCaptureX11.h"
#include "Screens.h"
#include "uikit/WinUser.h"

namespace DuiLib {
namespace {

// Reads the screens through Qt. Pixels and windows come from the X server
// when Qt runs on one (other programs' windows are not visible through Qt);
// elsewhere only this program's own windows are listed.
class QtScreenSource : public IScreenSource {
 public:
  std::vector<ScreenMonitor> Monitors() override {
    std::vector<ScreenMonitor> out;
    QScreen* primary = QGuiApplication::primaryScreen();
    for (QScreen* s : QGuiApplication::screens())
      out.push_back({kit::FromQRect(s->geometry()), kit::FromQRect(s->availableGeometry()), s == primary});
    return out;
  }
  POINT CursorPos() override {
    const QPoint p = QCursor::pos();
    return POINT{p.x(), p.y()};
  }
  std::vector<DWORD> Grab(const RECT& rc) override {
    std::vector<DWORD> out;
    if (IsX11() && x11::GrabRect(nullptr, rc, out)) return out;
    QScreen* s = QGuiApplication::screenAt(QPoint(rc.left, rc.top));
    if (!s) s = QGuiApplication::primaryScreen();
    if (!s) return {};
    // The grab position counts from the screen's own corner: on a screen starting at x 1920, a
    // rectangle at 2000 is asked for at 80.
    const QPoint origin = s->geometry().topLeft();
    QImage img = s->grabWindow(0, rc.left - origin.x(), rc.top - origin.y(), rc.right - rc.left, rc.bottom - rc.top)
                     .toImage()
                     .convertToFormat(QImage::Format_ARGB32);
    if (img.isNull()) return {};
    out.clear();
    out.reserve(static_cast<size_t>(img.width()) * img.height());
    for (int y = 0; y < img.height(); ++y) {
      const auto* line = reinterpret_cast<const DWORD*>(img.constScanLine(y));
      out.insert(out.end(), line, line + img.width());
    }
    return out;
  }
  std::vector<TopLevelWindowInfo> TopLevelWindows() override {
    std::vector<TopLevelWindowInfo> out;
    if (IsX11() && x11::ListTopLevelWindows(nullptr, out)) return out;
    out.clear();
    const auto windows = QGuiApplication::topLevelWindows();
    // Qt lists them oldest first; the newest is the nearest to the top.
    for (auto it = windows.rbegin(); it != windows.rend(); ++it)
      out.push_back({nullptr, kit::FromQRect((*it)->frameGeometry()), (*it)->isVisible()});
    return out;
  }

 private:
  static bool IsX11() { return QGuiApplication::platformName() == QLatin1String("xcb"); }
};

IScreenSource*& Installed() {
  static IScreenSource* source = nullptr;
  return source;
}

bool g_cursorOverridden = false;
POINT g_cursorOverride{0, 0};

// Squared distance from a point to a rectangle (0 inside).
long long DistanceSquared(const RECT& rc, POINT pt) {
  // The right and bottom edges lie outside, hence the + 1: for a monitor from 0 to 1920, x 1919
  // gives 0 and 1920 gives 1.
  const long long dx = pt.x < rc.left ? rc.left - pt.x : pt.x >= rc.right ? pt.x - rc.right + 1 : 0;
  const long long dy = pt.y < rc.top ? rc.top - pt.y : pt.y >= rc.bottom ? pt.y - rc.bottom + 1 : 0;
  return dx * dx + dy * dy;
}

int Fallback(const std::vector<ScreenMonitor>& monitors, POINT pt, DWORD flags) {
  if (flags == MONITOR_DEFAULTTOPRIMARY) return kit::PrimaryMonitor(monitors);
  if (flags != MONITOR_DEFAULTTONEAREST) return -1;
  int best = -1;
  long long bestDistance = LLONG_MAX;
  for (size_t i = 0; i < monitors.size(); ++i) {
    const long long d = DistanceSquared(monitors[i].rcMonitor, pt);
    // Strictly less, so of two equally near monitors the earlier in the list wins.
    if (d < bestDistance) {
      bestDistance = d;
      best = static_cast<int>(i);
    }
  }
  return best;
}

}  // namespace

// The pointer is kept but not owned, so a source must outlive its installation. The old one is
// returned for the caller to put back; null brings back the built-in source.
IScreenSource* SetScreenSource(IScreenSource* source) {
  IScreenSource* previous = Installed();
  Installed() = source;
  return previous;
}

IScreenSource& CurrentScreenSource() {
  static QtScreenSource qt;
  return Installed() ? *Installed() : qt;
}

namespace kit {

int PrimaryMonitor(const std::vector<ScreenMonitor>& monitors) {
  for (size_t i = 0; i < monitors.size(); ++i)
    if (monitors[i].primary) return static_cast<int>(i);
  // With none marked primary the first stands in; -1 is left for an empty list.
  return monitors.empty() ? -1 : 0;
}

int MonitorAt(const std::vector<ScreenMonitor>& monitors, POINT pt, DWORD flags) {
  for (size_t i = 0; i < monitors.size(); ++i)
    if (DistanceSquared(monitors[i].rcMonitor, pt) == 0 && monitors[i].rcMonitor.right > monitors[i].rcMonitor.left)
      return static_cast<int>(i);
  return Fallback(monitors, pt, flags);
}

int MonitorOfRect(const std::vector<ScreenMonitor>& monitors, const RECT& rc, DWORD flags) {
  int best = -1;
  long long bestArea = 0;
  for (size_t i = 0; i < monitors.size(); ++i) {
    const RECT& m = monitors[i].rcMonitor;
    const long long w = std::min(m.right, rc.right) - std::max(m.left, rc.left);
    const long long h = std::min(m.bottom, rc.bottom) - std::max(m.top, rc.top);
    // Both sides are tested before multiplying, as two negative gaps would give a positive area. A
    // rectangle from x 1800 to 2200, 100 high, over monitors meeting at 1920 scores 12000 and
    // 28000, so the second is taken.
    if (w > 0 && h > 0 && w * h > bestArea) {
      bestArea = w * h;
      best = static_cast<int>(i);
    }
  }
  if (best >= 0) return best;
  return Fallback(monitors, POINT{rc.left + (rc.right - rc.left) / 2, rc.top + (rc.bottom - rc.top) / 2}, flags);
}

ScreenMonitor MonitorNear(POINT pt) {
  const std::vector<ScreenMonitor> monitors = CurrentScreenSource().Monitors();
  const int i = MonitorAt(monitors, pt, MONITOR_DEFAULTTONEAREST);
  // The nearest lookup gives -1 only for an empty list.
  return i >= 0 ? monitors[static_cast<size_t>(i)] : ScreenMonitor{};
}

POINT CursorPos() { return g_cursorOverridden ? g_cursorOverride : CurrentScreenSource().CursorPos(); }

// Saves the override in force before replacing it, so that nested scopes fall back to the outer
// point; they must end in reverse order.
ScopedCursorPos::ScopedCursorPos(POINT screen) : m_had(g_cursorOverridden), m_saved(g_cursorOverride) {
  g_cursorOverridden = true;
  g_cursorOverride = screen;
}
ScopedCursorPos::~ScopedCursorPos() {
  g_cursorOverridden = m_had;
  g_cursorOverride = m_saved;
}

}  // namespace kit
}  // namespace DuiLib
