#pragma once
// CBlackListDlg: an empty skinned window kept for callers; nothing opens it.
// User-interface thread only; deletes itself on its final message.

#include "dialogs/IMWindowBase.h"

class CBlackListDlg : public CIMWindowBase {
 public:
  CBlackListDlg() = default;
  ~CBlackListDlg() override = default;

  DuiLib::CDuiString GetSkinFile() override;
  LRESULT OnCreate(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
  void Notify(DuiLib::TNotifyUI& msg) override;
  void InitIMWindow() override {}
  void LoadControls() {}
  void Init() {}
  void CloseConfig();
  void OnFinalMessage(HWND hWnd) override;
};
