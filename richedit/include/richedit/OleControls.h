#pragma once
// Kit controls for the content of embedded objects. An object's layout is a
// child of the editor control (so its controls get a paint manager, mouse
// events and unique flags) but the object draws it where the rich edit puts
// the object character: the layout skips the editor's own painting, buttons
// repaint the whole window on hover (their rectangle is not where they show)
// and labels ignore input and draw a divider on both sides of their text.
// User-interface thread; owned by their parent container like any control.

#include "uikit/ButtonUI.h"
#include "uikit/ContainerUI.h"
#include "uikit/LabelUI.h"
#include "uikit/OptionUI.h"

class COleLayout : public DuiLib::CVerticalLayoutUI {
 public:
  COleLayout() = default;
  ~COleLayout() override;

  // Nothing: the object paints the layout, not the editor's pass.
  void DoPaint(HDC hDC, const RECT& rcPaint) override;
  // Paints the layout as a container, for hosts that draw it themselves.
  void DoPaintOle(HDC hDC, const RECT& rcPaint);
};

class COleButtonUI : public DuiLib::CButtonUI {
 public:
  COleButtonUI() = default;
  ~COleButtonUI() override;
  void DoEvent(DuiLib::TEventUI& event) override;
};

class COleOptionUI : public DuiLib::COptionUI {
 public:
  COleOptionUI() = default;
  ~COleOptionUI() override;
  void DoEvent(DuiLib::TEventUI& event) override;
};

class COleLabelUI : public DuiLib::CLabelUI {
 public:
  COleLabelUI() = default;
  ~COleLabelUI() override;
  // Every event stops here: a click on a label is not the editor's.
  void DoEvent(DuiLib::TEventUI& event) override;
  void PaintText(HDC hDC) override;
};

namespace quillon {

// The divider lines of a label at rc whose text is textWidth wide: left from
// rc.left, right to rc.right, at the vertical middle, as line rectangles
// (left, y, right, y). The text margins do not enter.
void LabelDividers(const RECT& rc, int textWidth, RECT* left, RECT* right);

}  // namespace quillon
