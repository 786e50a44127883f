#pragma once
// Not part of the kit's interface: the QFont, its metrics and the widths
// measured in it, kept per font description. Building a QFont (face mapping,
// font database look-up) and shaping a run cost far more than drawing it,
// and a list draws the same few fonts and texts again on every scroll step.
// One cache per thread; entries are dropped wholesale past a bound, so a
// reference to an entry is valid only until the next look-up.

#include <QFont>
#include <QFontMetrics>
#include <QString>
#include <string>
#include <unordered_map>

#include "uikit/PaintManagerUI.h"

namespace DuiLib {
namespace kit {

class CachedFont {
 public:
  explicit CachedFont(const QFont& f) : font(f), metrics(f) {}

  // Advance width of text, as QFontMetrics::horizontalAdvance gives it.
  int Width(const std::u16string& text);

  const QFont font;
  const QFontMetrics metrics;

 private:
  std::unordered_map<std::u16string, int> m_widths;
};

CachedFont& CachedFontFor(const TFontInfo& info);

}  // namespace kit
}  // namespace DuiLib
