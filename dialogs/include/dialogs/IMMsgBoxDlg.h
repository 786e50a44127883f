#pragma once
// CIMMsgBoxDlg: the skinned message box of the library and the IM client: a
// title, a text that may wrap, an icon and up to four buttons. The low four
// bits of the flags give the number of buttons shown. It grows with its text
// from the minimum size of its layout.
//
// Modal (DoModal returns 0 for the close button, n + 1 for button n) or
// modeless (the caller adjusts it after Create). Either way the window deletes
// itself on its final message: after DoModal returns, or once a modeless box
// is closed, the object is gone. User-interface thread only.

#include <string>

#include "dialogs/IMWindowBase.h"

namespace DuiLib {
class CButtonUI;
class CControlUI;
class CHorizontalLayoutUI;
}  // namespace DuiLib

class CIMMsgBoxDlg : public CIMWindowBase {
 public:
  static constexpr int kButtonCount = 4;

  CIMMsgBoxDlg(std::u16string text, std::u16string title, UINT flags);

  using CIMWindowBase::Create;
  // Creates the box with the title as window text, centres it when asked,
  // shows it with the focus and brings it to the front. Null on failure, when
  // the object may already be deleted.
  HWND Create(HWND hOwner, bool bCenter);
  // Creates the box centred and runs it modally; the number of the closing
  // button (0 when it could not be created).
  UINT DoModal(HWND hOwner);

  DuiLib::CDuiString GetSkinFile() override;
  void InitIMWindow() override;
  void Notify(DuiLib::TNotifyUI& msg) override;
  void OnFinalMessage(HWND hWnd) override;
  // Escape closes like the close button.
  LRESULT ResponseDefaultKeyEvent(WPARAM wParam) override;

  // Null outside 0 to 3.
  DuiLib::CButtonUI* GetButton(int index) const;
  void SetButtonText(int index, LPCTSTR text);
  // Style 1 is the secondary look; any other the primary one.
  void SetButtonStyle(int index, int style);
  // Above and to the left of the point, kept inside its monitor.
  void SetIMMsgBoxPos(POINT pt);
  // The text's size as the box lays it out.
  SIZE GetTextSize(LPCTSTR text);

  UINT GetFlags() const { return m_flags; }

 private:
  void LoadControls();

  DuiLib::CButtonUI* m_buttons[kButtonCount] = {};
  DuiLib::CControlUI* m_pText = nullptr;
  DuiLib::CControlUI* m_pTitle = nullptr;
  DuiLib::CControlUI* m_pTipIcon = nullptr;
  DuiLib::CHorizontalLayoutUI* m_pTipIconLayout = nullptr;
  std::u16string m_text;
  std::u16string m_title;
  UINT m_flags;
  int m_buttonCount;  // flags & 0xF
};
