#pragma once
// CTrayTipCommonDlg: a small tip at the notification area with a title, a
// text, an optional icon and up to two buttons ("查看", then "设置"). The
// user's answer goes to a callback window as the lParam of a posted message
// (TRAYTIP_RET); without a callback window nobody hears of it. The IM client
// shows its update restart countdown in it.
//
// Not tracked by the dialog manager. User-interface thread only; the window
// deletes itself on its final message.

#include <string>

#include "dialogs/IMWindowBase.h"

namespace DuiLib {
class CButtonUI;
class CControlUI;
class CContainerUI;
}  // namespace DuiLib

enum TRAYTIP_RET : int {
  TRAYTIP_RET_CLOSE = 0,  // "btn_close"
  TRAYTIP_RET_LEFT = 1,   // "btn_left"
  TRAYTIP_RET_RIGHT = 2,  // "btn_right"
  TRAYTIP_RET_TEXT = 10,  // the text was clicked
};

class CTrayTipCommonDlg : public CIMWindowBase {
 public:
  // flags: the low four bits give the number of buttons, any of bits 4 to 7
  // shows the icon.
  CTrayTipCommonDlg(std::u16string text, std::u16string title, UINT flags);

  using CIMWindowBase::Create;
  // Popup tool window, topmost, the title as window text; shown with the
  // focus. Null on failure, when the object may already be deleted.
  HWND Create(HWND hOwner);

  DuiLib::CDuiString GetSkinFile() override;
  void InitIMWindow() override;
  void Init();
  // Sizes the window (lining the icon up with the text's lines) and puts it
  // at the notification area.
  void SetWndSize(int width, int height);
  // The text wrapped at a width, 3 px more for each line.
  SIZE GetTextSize(LPCTSTR text, int width);

  void SetTipText(LPCTSTR text);
  void SetLeftBtnText(LPCTSTR text);
  void SetRightBtnText(LPCTSTR text);
  void SetCallback(HWND hWnd, UINT uMsg);
  // Posts (callback message, 0, result) to the callback window, if any.
  void SendNotify(int result);

  void Notify(DuiLib::TNotifyUI& msg) override;
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  void OnFinalMessage(HWND hWnd) override;

  UINT GetFlags() const { return m_flags; }

 private:
  DuiLib::CControlUI* m_pTitle = nullptr;  // controls of the layout
  DuiLib::CContainerUI* m_pIconLayout = nullptr;
  DuiLib::CControlUI* m_pIcon = nullptr;
  DuiLib::CControlUI* m_pText = nullptr;
  DuiLib::CButtonUI* m_pBtnLeft = nullptr;
  DuiLib::CButtonUI* m_pBtnRight = nullptr;
  std::u16string m_text;
  std::u16string m_title;
  UINT m_flags;
  int m_buttonCount;  // flags & 0xF
  HWND m_hCallback = nullptr;
  UINT m_uCallbackMsg = 0;
};
