#pragma once
// CGroupCardDlg: one member's card in one group (card name, join date,
// remark), editable by the member and by the group's owner and managers.
// Edits are sent when the window closes by its close button, and only what
// differs from what the card showed. The dialog manager keeps one per group
// and member.
//
// User-interface thread only; an IM listener from InitIMWindow to its final
// message, when it tells the manager and deletes itself.

#include <cstdint>
#include <string>

#include "dialogs/IMWindowBase.h"
#include "messra/IMDefine.h"

namespace DuiLib {
class CButtonUI;
class CEditUI;
class CLabelUI;
class CRichEditUI;
}  // namespace DuiLib

class CGroupCardDlg : public CIMWindowBase, public IMEventListener {
 public:
  CGroupCardDlg(std::uint32_t groupId, std::uint32_t uid);

  void UpdateData();

  DuiLib::CDuiString GetSkinFile() override;
  void InitIMWindow() override;
  void OnFinalMessage(HWND hWnd) override;
  void Notify(DuiLib::TNotifyUI& msg) override;
  void OnIMEvent(unsigned long event, unsigned int param1, long param2, const ProtoValue& data) override;

  std::uint32_t GetGroupId() const { return m_groupId; }
  std::uint32_t GetUid() const { return m_uid; }
  bool IsEditable() const { return m_bEditable; }

 private:
  // The changed fields as a request; null when nothing changed or the card is read-only.
  ProtoValue ChangedFields() const;

  DuiLib::CLabelUI* m_pLbTitle = nullptr;
  DuiLib::CEditUI* m_pEditNick = nullptr;
  DuiLib::CLabelUI* m_pLbNick = nullptr;
  DuiLib::CLabelUI* m_pLbJoinTime = nullptr;
  DuiLib::CRichEditUI* m_pEditRemark = nullptr;
  DuiLib::CLabelUI* m_pLbRemarkWords = nullptr;
  DuiLib::CButtonUI* m_pBtnAddFriend = nullptr;
  DuiLib::CButtonUI* m_pBtnSendMsg = nullptr;
  DuiLib::CButtonUI* m_pBtnUserInfo = nullptr;
  std::uint32_t m_groupId;
  std::uint32_t m_uid;
  bool m_bEditable = false;
  // What the card put into its editors, so that closing sends only real edits.
  std::u16string m_shownNick;
  std::u16string m_shownRemark;
};
