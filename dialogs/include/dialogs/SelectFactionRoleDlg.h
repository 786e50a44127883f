#pragma once
// CSelectFactionRoleDlg: a popup list of the signed-in user's roles in one
// faction. The choice goes back into the IM library's event stream as
// IMEVT_FACTION_ROLE_CHOSEN; losing the focus closes it without a choice.
//
// User-interface thread only; deletes itself on its final message.

#include <cstdint>

#include "dialogs/IMWindowBase.h"

namespace DuiLib {
class CListUI;
}  // namespace DuiLib

class CSelectFactionRoleDlg : public CIMWindowBase {
 public:
  explicit CSelectFactionRoleDlg(std::uint32_t localFactionId);

  DuiLib::CDuiString GetSkinFile() override;
  void InitIMWindow() override;
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  void Notify(DuiLib::TNotifyUI& msg) override;
  void OnFinalMessage(HWND hWnd) override;

  DuiLib::CListUI* GetList() const { return m_pLstRole; }

 private:
  void Choose(int index);
  void MoveSelection(bool forward);

  DuiLib::CListUI* m_pLstRole = nullptr;
  std::uint32_t m_localFactionId;
  bool m_bChosen = false;  // a choice closes once
};
