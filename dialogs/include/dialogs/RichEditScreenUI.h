#pragma once
// CRichEditScreenUI: the text box of a text shape on a capture. It takes
// input only while enabled and is painted only by its shape (DoPaintSelf),
// with a red frame while it takes input. Owned by the container it sits in.

#include "uikit/RichEditUI.h"

class CRichEditScreenUI : public DuiLib::CRichEditUI {
 public:
  static constexpr DWORD kFrameColor = 0xFFFF0000;

  // The kit paints nothing: the shape does, in its turn among the shapes.
  void DoPaint(HDC hDC, const RECT& rcPaint) override;
  // Passes messages on only while enabled.
  LRESULT MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) override;
  void DoPaintSelf(HDC hDC, const RECT& rcPaint);
};
