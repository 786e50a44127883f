#include "KitTestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <algorithm>

#include "KitInternal.h"
#include "WindowHost.h"

namespace kittest {

int FixedMeasurer::TextWidth(const DuiLib::TFontInfo&, const DuiLib::CDuiString& text) {
  int w = 0;
  for (int i = 0; i < text.GetLength(); ++i) w += text.GetAt(i) >= 0x2E80 ? 16 : 8;
  return w;
}

int FixedMeasurer::LineHeight(const DuiLib::TFontInfo& font) { return 20 + std::max(0, font.iSize - 12); }

ScopedFixedMeasurer::ScopedFixedMeasurer() : m_previous(DuiLib::SetTextMeasurer(&m_measurer)) {}
ScopedFixedMeasurer::~ScopedFixedMeasurer() { DuiLib::SetTextMeasurer(m_previous); }

TestScreens::TestScreens(std::vector<DuiLib::ScreenMonitor> monitors, POINT cursor)
    : m_monitors(std::move(monitors)), m_cursor(cursor), m_previous(DuiLib::SetScreenSource(this)) {}
TestScreens::~TestScreens() { DuiLib::SetScreenSource(m_previous); }

std::vector<DWORD> TestScreens::Grab(const RECT& rc) {
  const long long n = static_cast<long long>(std::max(0L, static_cast<long>(rc.right - rc.left))) *
                      std::max(0L, static_cast<long>(rc.bottom - rc.top));
  return std::vector<DWORD>(static_cast<size_t>(n), 0xFF000000u);
}

QImage Render(DuiLib::CPaintManagerUI& pm, int width, int height) {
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
  while (!cond()) {
    if (t.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  return true;
}

}  // namespace kittest
