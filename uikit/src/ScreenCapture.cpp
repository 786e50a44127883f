#include "uikit/ScreenCapture.h"

#include <QImage>
#include <algorithm>

#include "KitInternal.h"
#include "Screens.h"

namespace DuiLib {

RECT GetCurrScreenRect() { return kit::MonitorNear(kit::CursorPos()).rcMonitor; }

namespace kit {
QImage GrabScreenImage(const RECT& rc) {
  const int w = rc.right - rc.left, h = rc.bottom - rc.top;
  if (w <= 0 || h <= 0) return {};
  std::vector<DWORD> pixels = CurrentScreenSource().Grab(rc);
  if (pixels.size() != static_cast<size_t>(w) * h) return {};
  // The screen has no transparency (some X visuals leave the alpha byte 0),
  // and an opaque picture is drawn by copying, not blending: the capture
  // repaints a whole screen of it on every pointer move.
  QImage img(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y)
    std::transform(pixels.begin() + static_cast<size_t>(y) * w, pixels.begin() + static_cast<size_t>(y + 1) * w,
                   reinterpret_cast<DWORD*>(img.scanLine(y)), [](DWORD px) { return px | 0xFF000000u; });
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
  std::vector<TopLevelWindowInfo> all = CurrentScreenSource().TopLevelWindows();
  all.erase(std::remove_if(all.begin(), all.end(), [](const TopLevelWindowInfo& w) { return !w.visible; }),
            all.end());
  return all;
}

}  // namespace DuiLib
