#include "TestSupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QThread>
#include <gtest/gtest.h>

#include "KitInternal.h"

namespace kittest {

int FixedMeasurer::TextWidth(const DuiLib::TFontInfo&, const DuiLib::CDuiString& text) {
  int w = 0;
  for (int i = 0; i < text.GetLength(); ++i) w += text.GetAt(i) >= 0x2E80 ? 16 : 8;
  return w;
}

int FixedMeasurer::LineHeight(const DuiLib::TFontInfo& font) { return 20 + std::max(0, font.iSize - 12); }

ScopedFixedMeasurer::ScopedFixedMeasurer() : m_previous(DuiLib::SetTextMeasurer(&m_measurer)) {}
ScopedFixedMeasurer::~ScopedFixedMeasurer() { DuiLib::SetTextMeasurer(m_previous); }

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

std::u16string SkinFolder() { return DuiLib::CDuiString::FromUtf8(UIKIT_TEST_SKIN).Str() + u"/"; }

DuiLib::CDuiString W(const char* utf8) { return DuiLib::CDuiString::FromUtf8(utf8); }

namespace {
// One application for the whole test run; windows need it.
class AppEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    static int argc = 1;
    static char name[] = "uikit_tests";
    static char* argv[] = {name, nullptr};
    if (!QApplication::instance()) m_app = new QApplication(argc, argv);
  }
  void TearDown() override {}

 private:
  QApplication* m_app = nullptr;
};
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new AppEnvironment);
}  // namespace

}  // namespace kittest
