#pragma once
// CCreateGroupDlg: name, type, introduction and public switch of a new group;
// it sends the creation request and closes without waiting for the outcome.
// One at a time, kept by the dialog manager.
//
// User-interface thread only; tells the manager and deletes itself on its
// final message.

#include "dialogs/IMWindowBase.h"

namespace DuiLib {
class CButtonUI;
class CComboUI;
class CControlUI;
class CEditUI;
class COptionUI;
class CRichEditUI;
}  // namespace DuiLib

class CCreateGroupDlg : public CIMWindowBase {
 public:
  // "ui32Flag" of the request: plain creation, or invite friends afterwards.
  static constexpr unsigned int kFlagCreate = 1;
  static constexpr unsigned int kFlagInvite = 2;

  DuiLib::CDuiString GetSkinFile() override;
  void InitIMWindow() override;
  void Notify(DuiLib::TNotifyUI& msg) override;
  void OnFinalMessage(HWND hWnd) override;

 private:
  void SendCreate(unsigned int flag);

  DuiLib::CEditUI* m_pEditGroupName = nullptr;
  DuiLib::CComboUI* m_pCombGroupType = nullptr;
  DuiLib::CRichEditUI* m_pEditGroupIntro = nullptr;
  DuiLib::COptionUI* m_pOptPublicGroup = nullptr;
  DuiLib::CButtonUI* m_pBtnInviteFriend = nullptr;
  DuiLib::CControlUI* m_pErrerTips = nullptr;
};
