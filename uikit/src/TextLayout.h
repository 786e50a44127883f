#pragma once
// Not part of the kit's interface: breaks plain or marked-up text into lines
// with the text measurer, and draws the result.

#include <vector>

#include "KitInternal.h"

namespace DuiLib {
namespace kit {

struct TextPiece {
  CDuiString text;
  TFontInfo font;
  DWORD color = 0;  // 0xAARRGGBB, alpha ignored when drawn
  int x = 0;        // from the line's left edge
  int width = 0;
};

struct TextLine {
  std::vector<TextPiece> pieces;
  int width = 0;
  int height = 0;
  int spaceBelow = 0;
};

struct TextBlock {
  std::vector<TextLine> lines;
  int width = 0;
  int height = 0;
};

// Lays out text for a box of the given width (DT_* flags decide wrapping
// and the end ellipsis). Markup is read when bHtml is set.
TextBlock LayoutText(CPaintManagerUI* pm, const CDuiString& text, int iFont, DWORD color, UINT uStyle,
                     int maxWidth, bool bHtml);
// Adds space pixels below every line but the last.
void SpaceLines(TextBlock& block, int space);
// Draws a laid-out block aligned in rc by the DT_* flags.
void DrawTextBlock(QPainter& painter, const TextBlock& block, const RECT& rc, UINT uStyle);

}  // namespace kit
}  // namespace DuiLib
