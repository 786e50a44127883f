#pragma once
// The one place where the kit measures text. Layout, wrapping, ellipses and
// the sizes the suite asks for (CRenderEngine::GetTextSize) all come from it,
// so tests install a measurer with fixed metrics and get exact geometry.

#include "uikit/PaintManagerUI.h"

namespace DuiLib {

class ITextMeasurer {
 public:
  virtual ~ITextMeasurer() = default;
  // Advance width of a run of text in a font, in pixels.
  virtual int TextWidth(const TFontInfo& font, const CDuiString& text) = 0;
  // Height of one line of the font, in pixels.
  virtual int LineHeight(const TFontInfo& font) = 0;
};

// The measurer in use: Qt's font metrics unless one was installed.
ITextMeasurer& GetTextMeasurer();
// Installs a measurer (borrowed: it must outlive its use); null restores
// the default. Returns the previous one installed, or null.
ITextMeasurer* SetTextMeasurer(ITextMeasurer* pMeasurer);

}  // namespace DuiLib
