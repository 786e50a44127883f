#pragma once
// Shared by the kit's tests: a Qt application for the whole run, a text
// measurer with fixed metrics, and painting a manager into an image.

#include <QImage>
#include <functional>
#include <string>

#include "uikit/PaintManagerUI.h"
#include "uikit/TextMeasurer.h"

namespace kittest {

// Every character is 8 px wide (CJK 16 px); every line 20 px high, plus the
// font size above 12 so that font changes show in the geometry.
class FixedMeasurer : public DuiLib::ITextMeasurer {
 public:
  int TextWidth(const DuiLib::TFontInfo& font, const DuiLib::CDuiString& text) override;
  int LineHeight(const DuiLib::TFontInfo& font) override;
};

// Installs the fixed measurer for the lifetime of the object.
class ScopedFixedMeasurer {
 public:
  ScopedFixedMeasurer();
  ~ScopedFixedMeasurer();

 private:
  FixedMeasurer m_measurer;
  DuiLib::ITextMeasurer* m_previous;
};

// Lays the tree out at size and paints it into an ARGB image.
QImage Render(DuiLib::CPaintManagerUI& pm, int width, int height);

// Runs the Qt loop until cond holds or timeoutMs passes; returns cond().
bool WaitFor(const std::function<bool()>& cond, int timeoutMs = 3000);

// Folder of the test skin (layouts and images).
std::u16string SkinFolder();

DuiLib::CDuiString W(const char* utf8);

}  // namespace kittest
