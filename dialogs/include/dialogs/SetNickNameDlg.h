#pragma once
// CSetNickNameDlg: the stand-alone nickname window. A nickname passes the
// word filter and must be 6 to 14 narrow characters (a Chinese character
// counts 2) once trimmed; it closes when the IM library reports the change.
// Untracked; deletes itself. User-interface thread only.

#include <cstdint>

#include "messra/IMDefine.h"
#include "runtime/ProtoValue.h"

#include "dialogs/IMWindowBase.h"

namespace DuiLib {
class CRichEditUI;
}  // namespace DuiLib

class CSetNickNameDlg : public CIMWindowBase, public IMEventListener {
 public:
  static constexpr int kMinNarrow = 6;
  static constexpr int kMaxNarrow = 14;

  explicit CSetNickNameDlg(std::uint32_t uid);

  void LoadControls();
  void InitIMWindow() override;
  void Notify(DuiLib::TNotifyUI& msg) override;
  void OnIMEvent(unsigned long event, unsigned int param1, long param2, const ProtoValue& data) override;
  DuiLib::CDuiString GetSkinFile() override;
  void OnFinalMessage(HWND hWnd) override;

 private:
  void Submit();

  DuiLib::CControlUI* m_pOk = nullptr;         // "btn_ok"
  DuiLib::CRichEditUI* m_pEdit = nullptr;      // "edit_nick"
  DuiLib::CControlUI* m_pTip = nullptr;        // "lb_modify_tip"
  std::uint32_t m_uid;
};
