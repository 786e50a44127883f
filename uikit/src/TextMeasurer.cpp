/*
 * Gives layout code its text widths and line heights through one replaceable measurer, which uses
 * the cached Qt fonts unless another is installed.
 */
#include "uikit/TextMeasurer.h"

#include "FontCache.h"

namespace DuiLib {
namespace {

class QtTextMeasurer final : public ITextMeasurer {
 public:
  int TextWidth(const TFontInfo& font, const CDuiString& text) override {
    return kit::CachedFontFor(font).Width(text.Str());
  }
  int LineHeight(const TFontInfo& font) override { return kit::CachedFontFor(font).metrics.height(); }
};

ITextMeasurer* g_installed = nullptr;  // UI thread only

}  // namespace

ITextMeasurer& GetTextMeasurer() {
  static QtTextMeasurer qtMeasurer;
  return g_installed ? *g_installed : qtMeasurer;
}

// The measurer is not owned, so it must outlive its use here. Null brings the Qt one back.
ITextMeasurer* SetTextMeasurer(ITextMeasurer* pMeasurer) {
  ITextMeasurer* previous = g_installed;
  g_installed = pMeasurer;
  return previous;
}

}  // namespace DuiLib
