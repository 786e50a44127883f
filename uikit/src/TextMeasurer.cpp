#include "uikit/TextMeasurer.h"

#include <QFontMetrics>

#include "KitInternal.h"

namespace DuiLib {
namespace {

class QtTextMeasurer final : public ITextMeasurer {
 public:
  int TextWidth(const TFontInfo& font, const CDuiString& text) override {
    return QFontMetrics(kit::QFontOf(font)).horizontalAdvance(kit::ToQ(text));
  }
  int LineHeight(const TFontInfo& font) override { return QFontMetrics(kit::QFontOf(font)).height(); }
};

ITextMeasurer* g_installed = nullptr;  // UI thread only

}  // namespace

ITextMeasurer& GetTextMeasurer() {
  static QtTextMeasurer qtMeasurer;
  return g_installed ? *g_installed : qtMeasurer;
}

ITextMeasurer* SetTextMeasurer(ITextMeasurer* pMeasurer) {
  ITextMeasurer* previous = g_installed;
  g_installed = pMeasurer;
  return previous;
}

}  // namespace DuiLib
