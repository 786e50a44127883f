#pragma once
// CFreeTalkConfig: how speaking is triggered in a voice chat (a key, the
// mouse or free speech), the speaking key, microphone boost and noise
// suppression. A key pressed while the key field has the focus becomes its
// text, and its hot-key code the field's tag, which the caller takes over;
// the window itself writes no speaking key.
//
// User-interface thread only; created by its user, deletes itself when
// destroyed.

#include "dialogs/IMWindowBase.h"

namespace DuiLib {
class CCheckBoxUI;
class COptionUI;
class CRichEditUI;
}  // namespace DuiLib

class CFreeTalkConfig : public CIMWindowBase {
 public:
  enum SpeakMode { kKeyboard = 1, kMouse = 2, kFree = 3 };

  CFreeTalkConfig();

  void CloseConfig();

  DuiLib::CDuiString GetSkinFile() override;
  void InitIMWindow() override;
  LRESULT OnCreate(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  void Notify(DuiLib::TNotifyUI& msg) override;
  void OnFinalMessage(HWND hWnd) override;

 protected:
  void LoadControls();
  void Init();

 private:
  DuiLib::COptionUI* m_pOptKeyboard = nullptr;
  DuiLib::COptionUI* m_pOptMouse = nullptr;
  DuiLib::COptionUI* m_pOptFree = nullptr;
  DuiLib::CCheckBoxUI* m_pChkMicEnhance = nullptr;
  DuiLib::CCheckBoxUI* m_pChkMicDenoise = nullptr;
  DuiLib::CRichEditUI* m_pEditKeyboard = nullptr;
};
