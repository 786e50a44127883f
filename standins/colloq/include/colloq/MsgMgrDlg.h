#pragma once
// CMsgMgrDlg: the message manager. The left list holds the contacts with
// history (friends, groups, discussion and faction groups); the right the
// chosen one's stored messages. One at a time (CChatDlgMap keeps it).

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "dialogs/IMWindowBase.h"

class CRichEditExUI;
struct im_message;
namespace DuiLib {
class CListUI;
}  // namespace DuiLib

class CMsgMgrDlg : public CIMWindowBase {
 public:
  LPCTSTR GetWindowClassName() const override { return u"ColloqMsgMgrDlg"; }
  DuiLib::CDuiString GetSkinFile() override;
  DuiLib::CControlUI* CreateControl(LPCTSTR pstrClass) override;
  void InitIMWindow() override;
  void Notify(DuiLib::TNotifyUI& msg) override;
  void OnFinalMessage(HWND hWnd) override;

  // Lists the contacts; a kind of -1 keeps the selection empty.
  void ShowContact(int kind, std::int64_t id);
  int ContactCount() const { return static_cast<int>(m_contacts.size()); }
  std::pair<int, std::uint32_t> Selected() const { return m_selected; }
  CRichEditExUI* GetHistory() const { return m_pHistory; }
  // Text of the history as shown (for checks).
  std::u16string HistoryText() const;

 private:
  void FillContacts();
  void Select(int index);
  void ShowHistory(const std::vector<im_message>& messages);

  DuiLib::CListUI* m_pContacts = nullptr;  // "lst_contacts"
  CRichEditExUI* m_pHistory = nullptr;     // "re_history"
  std::vector<std::pair<int, std::uint32_t>> m_contacts;
  std::pair<int, std::uint32_t> m_selected{-1, 0};
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
