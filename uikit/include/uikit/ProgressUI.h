#pragma once
// A progress bar: a value between min and max, drawn as the fore image
// clipped to the filled part, with the label's text over it.

#include "uikit/LabelUI.h"

namespace DuiLib {

class CProgressUI : public CLabelUI {
 public:
  CProgressUI();
  LPCTSTR GetClass() const override;
  void* GetInterface(LPCTSTR pstrName) override;

  bool IsHorizontal() const { return m_bHorizontal; }
  void SetHorizontal(bool bHorizontal = true);
  int GetMinValue() const { return m_nMin; }
  void SetMinValue(int nMin);
  int GetMaxValue() const { return m_nMax; }
  void SetMaxValue(int nMax);
  int GetValue() const { return m_nValue; }
  // Clamped to [min, max].
  void SetValue(int nValue);
  void SetForeColor(DWORD dwColor);

  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
  void PaintStatusImage(HDC hDC) override;

 protected:
  // The filled part of the bar for the current value.
  RECT FilledRect() const;

  bool m_bHorizontal = true;
  int m_nMin = 0;
  int m_nMax = 100;
  int m_nValue = 0;
  DWORD m_dwForeColor = 0;
};

// A progress bar with a thumb the user drags; sends "valuechanged" when the
// value changes by the mouse or the wheel.
class CSliderUI : public CProgressUI {
 public:
  CSliderUI();
  LPCTSTR GetClass() const override;
  void* GetInterface(LPCTSTR pstrName) override;
  UINT GetControlFlags() const override;
  void SetEnabled(bool bEnable = true) override;

  int GetChangeStep() const { return m_nStep; }
  void SetChangeStep(int step) { m_nStep = step; }
  void SetThumbSize(SIZE szXY) { m_szThumb = szXY; }
  RECT GetThumbRect() const;
  void SetThumbImage(LPCTSTR pStrImage);
  void SetThumbHotImage(LPCTSTR pStrImage);
  void SetThumbPushedImage(LPCTSTR pStrImage);

  void DoEvent(TEventUI& event) override;
  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
  void PaintStatusImage(HDC hDC) override;

 protected:
  int ValueAt(POINT pt) const;

  SIZE m_szThumb{10, 10};
  UINT m_uButtonState = 0;
  int m_nStep = 1;
  CDuiString m_sThumbImage;
  CDuiString m_sThumbHotImage;
  CDuiString m_sThumbPushedImage;
};

}  // namespace DuiLib
