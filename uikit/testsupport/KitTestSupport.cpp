/*
 * Replaces the surroundings a kit test depends on and checks the pictures it produces. The scoped
 * objects swap a text measurer or screen source into a kit-wide slot and put the previous one back
 * when destroyed, so they must end in the reverse order of their creation. The picture checks
 * return a text naming the fault, empty when there is none; saving a window runs into the file
 * check, which runs into the image check. The file check also looks at the measurer slot, which
 * ties both halves together.
 */
#include "KitTestSupport.h"

#include <QColor>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QPoint>
#include <algorithm>

#include "KitInternal.h"
#include "WindowHost.h"
#include "uikit/WindowShot.h"

namespace kittest {

int FixedMeasurer::TextWidth(const DuiLib::TFontInfo&, const DuiLib::CDuiString& text) {
  int w = 0;
  // Goes by UTF-16 unit: "ab中" is 8 + 8 + 16 = 32, and a character outside the basic plane counts
  // as two wide units.
  for (int i = 0; i < text.GetLength(); ++i) w += text.GetAt(i) >= 0x2E80 ? 16 : 8;
  return w;
}

// Size 14 gives 22; size 12 and below stay at 20.
int FixedMeasurer::LineHeight(const DuiLib::TFontInfo& font) { return 20 + std::max(0, font.iSize - 12); }

ScopedFixedMeasurer::ScopedFixedMeasurer() : m_previous(DuiLib::SetTextMeasurer(&m_measurer)) {}
ScopedFixedMeasurer::~ScopedFixedMeasurer() { DuiLib::SetTextMeasurer(m_previous); }

ScopedQtMeasurer::ScopedQtMeasurer() : m_previous(DuiLib::SetTextMeasurer(nullptr)) {}
ScopedQtMeasurer::~ScopedQtMeasurer() { DuiLib::SetTextMeasurer(m_previous); }

TestScreens::TestScreens(std::vector<DuiLib::ScreenMonitor> monitors, POINT cursor)
    : m_monitors(std::move(monitors)), m_cursor(cursor), m_previous(DuiLib::SetScreenSource(this)) {}
TestScreens::~TestScreens() { DuiLib::SetScreenSource(m_previous); }

std::vector<DWORD> TestScreens::Grab(const RECT& rc) {
  // A rectangle with negative width or height counts as empty, and the product is formed in 64
  // bits. 30 by 20 gives 600 opaque black pixels.
  const long long n = static_cast<long long>(std::max(0L, static_cast<long>(rc.right - rc.left))) *
                      std::max(0L, static_cast<long>(rc.bottom - rc.top));
  return std::vector<DWORD>(static_cast<size_t>(n), 0xFF000000u);
}

QImage Render(DuiLib::CPaintManagerUI& pm, int width, int height) {
  // The size has to be set before Paint, which draws the tree as laid out for it.
  pm.SetClientSizeForTesting(SIZE{width, height});
  QImage img(width, height, QImage::Format_ARGB32);
  img.fill(Qt::transparent);
  QPainter painter(&img);
  DuiLib::kit::PaintDC dc{&painter, &pm};
  pm.Paint(DuiLib::kit::ToHDC(&dc), RECT{0, 0, width, height});
  painter.end();
  return img;
}

QWidget* WindowWidget(HWND hWnd) { return DuiLib::kit::WidgetOf(hWnd); }

bool WaitFor(const std::function<bool()>& cond, int timeoutMs) {
  QElapsedTimer t;
  t.start();
  // The condition is tested before the clock, so one that already holds succeeds even with a
  // timeout of 0.
  while (!cond()) {
    if (t.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // processEvents leaves deferred deletions pending here, so objects given to deleteLater would
    // otherwise outlast the wait.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  return true;
}

std::string PictureFault(const QImage& image) {
  if (image.isNull() || image.width() <= 0 || image.height() <= 0) return "no picture";
  const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
  const QRgb first = argb.pixel(0, 0);
  for (int y = 0; y < argb.height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
    for (int x = 0; x < argb.width(); ++x)
      if (line[x] != first) return {};
  }
  return "a blank picture of one colour";
}

std::string FrameFault(const QImage& image, QRgb color) {
  if (image.isNull() || image.width() <= 0 || image.height() <= 0) return "no picture";
  const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
  const int w = argb.width(), h = argb.height();
  struct Side {
    const char* name;
    QPoint from, step;
    int length;
  };
  const Side sides[] = {{"top", {0, 0}, {1, 0}, w},
                        {"bottom", {0, h - 1}, {1, 0}, w},
                        {"left", {0, 0}, {0, 1}, h},
                        {"right", {w - 1, 0}, {0, 1}, h}};
  std::string fault;
  for (const Side& side : sides) {
    for (int i = 0; i < side.length; ++i) {
      // In a 100 by 50 image the bottom side starts at 0,49 and the right at 99,0. Corners belong
      // to two sides, so a stray corner is reported twice.
      const QPoint at = side.from + side.step * i;
      const QRgb seen = argb.pixel(at);
      if (seen == color) continue;
      fault += std::string(fault.empty() ? "" : "; ") + side.name + " side breaks at " + std::to_string(at.x()) +
               "," + std::to_string(at.y()) + " (" + QColor::fromRgba(seen).name(QColor::HexArgb).toStdString() +
               ")";
      break;
    }
  }
  return fault;
}

namespace {

// A window laid out by the fixed metrics is drawn in real fonts at widths
// measured for other glyphs: bold or large text runs past its label.
bool MeasuredAsDrawn() {
  // The slot is read by swapping: null goes in, the previous measurer comes out and is put
  // straight back.
  DuiLib::ITextMeasurer* installed = DuiLib::SetTextMeasurer(nullptr);
  DuiLib::SetTextMeasurer(installed);
  return installed == nullptr;
}

}  // namespace

std::string PictureFault(const QString& path) {
  // Looks at the measurer installed now, not when the file was written, so call this under the
  // measurer that laid the window out.
  if (!MeasuredAsDrawn()) return "laid out by a test text measurer, not the fonts it is drawn in: " + path.toStdString();
  if (!QFileInfo::exists(path)) return "not written: " + path.toStdString();
  QImage image;
  if (!image.load(path, "PNG")) return "not a PNG: " + path.toStdString();
  const std::string fault = PictureFault(image);
  return fault.empty() ? fault : fault + ": " + path.toStdString();
}

std::string SavePicture(HWND hWnd, const std::u16string& path) {
  const QString file = QString::fromStdU16String(path);
  // If saving fails, an older picture cannot pass for the new one.
  QFile::remove(file);
  if (!DuiLib::SaveWindowToPng(hWnd, path.c_str())) return "the window could not be saved: " + file.toStdString();
  return PictureFault(file);
}

}  // namespace kittest
