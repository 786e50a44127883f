/*
 * Extends the label with a stored state word and with separate images, colours and fonts for the
 * states, which the overridden paint, colour and font methods can choose from. Events enter
 * through DoEvent and layout attributes through SetAttribute. The inline getters report the stored
 * settings as they are, without falling back from one state to another.
 */
#pragma once
// A clickable label with images and text colours per state: normal, hot,
// pushed, focused, disabled. Sends "click" when released over itself.

#include "uikit/LabelUI.h"

namespace DuiLib {

class CButtonUI : public CLabelUI {
 public:
  CButtonUI();
  LPCTSTR GetClass() const override;
  void* GetInterface(LPCTSTR pstrName) override;
  UINT GetControlFlags() const override;

  bool Activate() override;
  void SetEnabled(bool bEnable = true) override;
  void DoEvent(TEventUI& event) override;

  // Points into the button's own string, so copy the text if it must outlive the next change of
  // this image or the button itself. The same holds for the other image getters.
  LPCTSTR GetNormalImage() const { return m_sNormalImage; }
  void SetNormalImage(LPCTSTR pStrImage);
  LPCTSTR GetHotImage() const { return m_sHotImage; }
  void SetHotImage(LPCTSTR pStrImage);
  LPCTSTR GetPushedImage() const { return m_sPushedImage; }
  void SetPushedImage(LPCTSTR pStrImage);
  LPCTSTR GetFocusedImage() const { return m_sFocusedImage; }
  void SetFocusedImage(LPCTSTR pStrImage);
  LPCTSTR GetDisabledImage() const { return m_sDisabledImage; }
  void SetDisabledImage(LPCTSTR pStrImage);
  LPCTSTR GetHotForeImage() const { return m_sHotForeImage; }
  void SetHotForeImage(LPCTSTR pStrImage);
  void SetHotBkColor(DWORD dwColor);
  DWORD GetHotBkColor() const { return m_dwHotBkColor; }
  void SetHotTextColor(DWORD dwColor);
  DWORD GetHotTextColor() const { return m_dwHotTextColor; }
  void SetPushedTextColor(DWORD dwColor);
  DWORD GetPushedTextColor() const { return m_dwPushedTextColor; }
  // Fonts while hot and while pushed (-1: the normal font).
  void SetHotFont(int index);
  // Gives back the raw setting: a caller that gets -1 has to turn to the normal font itself.
  int GetHotFont() const { return m_iHotFont; }
  void SetPushedFont(int index);
  int GetPushedFont() const { return m_iPushedFont; }
  void SetFocusedTextColor(DWORD dwColor);
  DWORD GetFocusedTextColor() const { return m_dwFocusedTextColor; }
  UINT GetButtonState() const { return m_uButtonState; }

  SIZE EstimateSize(SIZE szAvailable) override;
  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
  void PaintBkColor(HDC hDC) override;
  void PaintStatusImage(HDC hDC) override;

 protected:
  // Overrides a virtual of the base, so base code that asks for the colour gets the button's
  // choice without knowing about its states. CurrentFont does the same for the font.
  DWORD CurrentTextColor() const override;
  int CurrentFont() const override;

  UINT m_uButtonState = 0;
  int m_iHotFont = -1;
  int m_iPushedFont = -1;
  DWORD m_dwHotBkColor = 0;
  DWORD m_dwHotTextColor = 0;
  DWORD m_dwPushedTextColor = 0;
  DWORD m_dwFocusedTextColor = 0;
  CDuiString m_sNormalImage;
  CDuiString m_sHotImage;
  CDuiString m_sHotForeImage;
  CDuiString m_sPushedImage;
  CDuiString m_sPushedForeImage;
  CDuiString m_sFocusedImage;
  CDuiString m_sDisabledImage;
};

}  // namespace DuiLib
