#pragma once
// CGroupChatDlg: the chat of a group, discussion group or faction group. It
// adds the member list with presence (role names in factions) and the
// group's notice page beside the chat page.

#include "colloq/ChatDlg.h"

namespace DuiLib {
class CListUI;
class CTabLayoutUI;
}  // namespace DuiLib

class CGroupChatDlg : public CChatDlg {
 public:
  CGroupChatDlg(int kind, std::uint32_t id) : CChatDlg(kind, id) {}

  // Back from the notice page to the chat page.
  void GotoChatInterface();
  void GotoNoticeInterface();
  bool IsNoticeShown() const;
  // Whether the named page tab ("btn_chat", "btn_notice") shows as the open one.
  bool IsTabSelected(const char16_t* name);
  // Rebuilds the member list from the IM data.
  void UpdateMembers();
  int MemberCount() const;
  std::u16string MemberText(int index) const;

  DuiLib::CDuiString GetSkinFile() override;
  void InitIMWindow() override;
  void Notify(DuiLib::TNotifyUI& msg) override;
  void OnIMEvent(unsigned long event, unsigned int param1, long param2, const ProtoValue& data) override;

 protected:
  void UpdateHeader() override;
  std::u16string SenderName(const im_message& message) override;

 private:
  void SelectTab(const char16_t* name);
  DuiLib::CListUI* m_pMembers = nullptr;     // "lst_members"
  DuiLib::CTabLayoutUI* m_pPages = nullptr;  // "tab_pages": chat, notice
  DuiLib::CLabelUI* m_pNotice = nullptr;     // "lbl_notice"
};
