#pragma once
// How the message box and the bubble tip size themselves to a text: the
// width of the text on one line, capped, then the text wrapped at that width,
// with 3 extra pixels for each line (the common tray tip wraps at a width of
// its own). Inline on purpose: the game centre
// builds its own bubble window from this header without linking the library.

#include <algorithm>

#include "uikit/PaintManagerUI.h"
#include "uikit/RenderEngine.h"

namespace panelora {

constexpr int kTipTextMaxWidth = 600;
constexpr int kTipTextLineExtra = 3;
// DT_CALCRECT | DT_WORDBREAK | DT_EDITCONTROL | DT_NOPREFIX
constexpr UINT kTipTextCalcStyle = 0x2C10;

// The text wrapped at `width`, measured with the manager's default font.
inline SIZE MeasureTipTextInWidth(DuiLib::CPaintManagerUI& pm, LPCTSTR text, int width) {
  using DuiLib::CRenderEngine;
  HDC dc = pm.GetPaintDC();
  RECT rc{0, 0, width, 0};
  CRenderEngine::DrawText(dc, &pm, rc, text, 0, -1, kTipTextCalcStyle);
  SIZE size{rc.right - rc.left, rc.bottom - rc.top};
  // Lines counted in the font's own line height, so each line gets its 3 px.
  const DuiLib::TFontInfo* font = pm.GetDefaultFontInfo();
  const int lineHeight =
      font && font->iLineHeight > 0 ? font->iLineHeight : CRenderEngine::GetTextSize(dc, &pm, text, -1, 0).cy;
  if (lineHeight > 0) size.cy += kTipTextLineExtra * (size.cy / lineHeight);
  return size;
}

// As wide as the text on one line, at most 600 px.
inline SIZE MeasureTipText(DuiLib::CPaintManagerUI& pm, LPCTSTR text) {
  const SIZE oneLine = DuiLib::CRenderEngine::GetTextSize(pm.GetPaintDC(), &pm, text, -1, 0);
  return MeasureTipTextInWidth(pm, text, std::min<int>(oneLine.cx, kTipTextMaxWidth));
}

}  // namespace panelora
