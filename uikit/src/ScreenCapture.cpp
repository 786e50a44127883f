#include "uikit/ScreenCapture.h"

#include <QCursor>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QWindow>
#include <algorithm>

#include "KitInternal.h"
#include "ScreenCaptureX11.h"

namespace DuiLib {
namespace {

// Reads the screens through Qt. Windows come from the X server when Qt runs
// on one (other programs' windows are not visible through Qt); elsewhere
// only this program's own are listed.
class QtScreenSource : public IScreenSource {
 public:
  RECT MonitorRectNear(POINT pt) override {
    QScreen* s = QGuiApplication::screenAt(QPoint(pt.x, pt.y));
    if (!s) s = QGuiApplication::primaryScreen();
    return s ? kit::FromQRect(s->geometry()) : RECT{0, 0, 0, 0};
  }
  POINT CursorPos() override {
    const QPoint p = QCursor::pos();
    return POINT{p.x(), p.y()};
  }
  std::vector<DWORD> Grab(const RECT& rc) override {
    QScreen* s = QGuiApplication::screenAt(QPoint(rc.left, rc.top));
    if (!s) s = QGuiApplication::primaryScreen();
    if (!s) return {};
    const QPoint origin = s->geometry().topLeft();
    QImage img = s->grabWindow(0, rc.left - origin.x(), rc.top - origin.y(), rc.right - rc.left, rc.bottom - rc.top)
                     .toImage()
                     .convertToFormat(QImage::Format_ARGB32);
    if (img.isNull()) return {};
    std::vector<DWORD> out;
    out.reserve(static_cast<size_t>(img.width()) * img.height());
    for (int y = 0; y < img.height(); ++y) {
      const auto* line = reinterpret_cast<const DWORD*>(img.constScanLine(y));
      out.insert(out.end(), line, line + img.width());
    }
    return out;
  }
  std::vector<TopLevelWindowInfo> TopLevelWindows() override {
    std::vector<TopLevelWindowInfo> out;
    if (QGuiApplication::platformName() == QLatin1String("xcb") && x11::ListTopLevelWindows(nullptr, out))
      return out;
    const auto windows = QGuiApplication::topLevelWindows();
    // Qt lists them oldest first; the newest is the nearest to the top.
    for (auto it = windows.rbegin(); it != windows.rend(); ++it)
      out.push_back({nullptr, kit::FromQRect((*it)->frameGeometry()), (*it)->isVisible()});
    return out;
  }
};

IScreenSource*& Installed() {
  static IScreenSource* source = nullptr;
  return source;
}
IScreenSource& Source() {
  static QtScreenSource qt;
  return Installed() ? *Installed() : qt;
}

}  // namespace

IScreenSource* SetScreenSource(IScreenSource* source) {
  IScreenSource* previous = Installed();
  Installed() = source;
  return previous;
}

RECT GetCurrScreenRect() { return Source().MonitorRectNear(Source().CursorPos()); }

namespace kit {
QImage GrabScreenImage(const RECT& rc) {
  const int w = rc.right - rc.left, h = rc.bottom - rc.top;
  if (w <= 0 || h <= 0) return {};
  std::vector<DWORD> pixels = Source().Grab(rc);
  if (pixels.size() != static_cast<size_t>(w) * h) return {};
  QImage img(w, h, QImage::Format_ARGB32);
  for (int y = 0; y < h; ++y)
    std::copy_n(pixels.begin() + static_cast<size_t>(y) * w, w, reinterpret_cast<DWORD*>(img.scanLine(y)));
  return img;
}
}  // namespace kit

HBITMAP CopyScreenToBitmap(const RECT& rc) {
  const RECT monitor = GetCurrScreenRect();
  RECT r{std::max(rc.left, monitor.left), std::max(rc.top, monitor.top), std::min(rc.right, monitor.right),
         std::min(rc.bottom, monitor.bottom)};
  QImage img = kit::GrabScreenImage(r);
  return img.isNull() ? nullptr : kit::ToHBITMAP(new kit::Bitmap(std::move(img)));
}

std::vector<TopLevelWindowInfo> EnumTopLevelWindows() {
  std::vector<TopLevelWindowInfo> all = Source().TopLevelWindows();
  all.erase(std::remove_if(all.begin(), all.end(), [](const TopLevelWindowInfo& w) { return !w.visible; }),
            all.end());
  return all;
}

}  // namespace DuiLib
