#pragma once
// A single-line edit: text, selection, password mode, character and GBK-byte
// limits. Enter sends "return"; every change of the text sends "textchanged".
// Built on the rich edit's engine, so positions and limits count the same way.

#include "uikit/RichEditUI.h"

namespace DuiLib {

class CEditUI : public CRichEditUI {
 public:
  CEditUI();
  LPCTSTR GetClass() const override;
  void* GetInterface(LPCTSTR pstrName) override;

  void SetMaxChar(UINT uMax);
  UINT GetMaxChar() const;
  void SetPasswordMode(bool bPasswordMode);
  bool IsPasswordMode() const;
  void SetPasswordChar(WCHAR cPasswordChar);
  WCHAR GetPasswordChar() const;
  // Copying out of a password box gives nothing.
  void Copy() override;
  void Cut() override;

  // A text too long for the box ends in "…" while the box has no focus.
  void SetEndEllipsis(bool endEllipsis);
  bool IsEndEllipsis() const;

  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
  void DoPaint(HDC hDC, const RECT& rcPaint) override;

 private:
  // Draws one line in place of the rich edit's own text; the caret when focused.
  void PaintLine(HDC hDC, const RECT& rcPaint, bool mask);

  bool m_bPasswordMode = false;
  bool m_endEllipsis = false;
  WCHAR m_cPasswordChar = u'*';
};

}  // namespace DuiLib
