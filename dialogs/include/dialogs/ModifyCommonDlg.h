#pragma once
// CModifyCommonDlg: the one-line editor of a friend's remark (kind 0) or of a
// member's nickname in a group (kind 1). The dialog manager opens a new one
// on each call; the IM client may run it modally. Nothing is sent unless the
// text passes the word filter and differs from what the server holds.
//
// User-interface thread only; deletes itself on its final message.

#include "dialogs/IMWindowBase.h"
#include "runtime/ProtoValue.h"

namespace DuiLib {
class CButtonUI;
class CEditUI;
class CLabelUI;
}  // namespace DuiLib

class CModifyCommonDlg : public CIMWindowBase {
 public:
  enum DLG_TYPE { kRemark = 0, kGroupNick = 1 };

  explicit CModifyCommonDlg(DLG_TYPE type);

  void LoadControls();
  // {"m_ui32Uid"} and, for kind 1, {"m_ui32GrpId"}: fills the editor and the texts.
  void InitData(const ProtoValue& data);

  void InitIMWindow() override;
  DuiLib::CDuiString GetSkinFile() override;
  void Notify(DuiLib::TNotifyUI& msg) override;
  void OnFinalMessage(HWND hWnd) override;

  DLG_TYPE GetType() const { return m_type; }

 private:
  void OnOk();

  DuiLib::CEditUI* m_pEditNewData = nullptr;
  DuiLib::CLabelUI* m_pLbTitle = nullptr;
  DuiLib::CLabelUI* m_pLbNote = nullptr;
  DuiLib::CButtonUI* m_pBtnOk = nullptr;
  DuiLib::CButtonUI* m_pBtnCancel = nullptr;
  DLG_TYPE m_type;
  ProtoValue m_data;
};
