#pragma once
// How the message box and the bubble tip size themselves to a text: the
// width of the text on one line, capped, then the text wrapped at that width,
// with 3 extra pixels for each line. Inline on purpose: the game centre
// builds its own bubble window from this header without linking the library.

#include <algorithm>

#include "uikit/PaintManagerUI.h"
#include "uikit/RenderEngine.h"

namespace panelora {

constexpr int kTipTextMaxWidth = 600;
constexpr int kTipTextLineExtra = 3;
// DT_CALCRECT | DT_WORDBREAK | DT_EDITCONTROL | DT_NOPREFIX
constexpr UINT kTipTextCalcStyle = 0x2C10;

// Measured with the manager's default font.
inline SIZE MeasureTipText(DuiLib::CPaintManagerUI& pm, LPCTSTR text) {
  using DuiLib::CRenderEngine;
  HDC dc = pm.GetPaintDC();
  const SIZE oneLine = CRenderEngine::GetTextSize(dc, &pm, text, -1, 0);
  RECT rc{0, 0, std::min<int>(oneLine.cx, kTipTextMaxWidth), 0};
  CRenderEngine::DrawText(dc, &pm, rc, text, 0, -1, kTipTextCalcStyle);
  SIZE size{rc.right - rc.left, rc.bottom - rc.top};
  // Lines counted in the font's own line height, so each line gets its 3 px.
  const DuiLib::TFontInfo* font = pm.GetDefaultFontInfo();
  const int lineHeight = font && font->iLineHeight > 0 ? font->iLineHeight : oneLine.cy;
  if (lineHeight > 0) size.cy += kTipTextLineExtra * (size.cy / lineHeight);
  return size;
}

}  // namespace panelora
