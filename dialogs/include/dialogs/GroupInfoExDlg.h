#pragma once
// CGroupInfoExDlg: the group window a member sees. Beyond the public view it
// has three pages (information, members, settings), an editing view of the
// information for the owner, the member list in its own order with a
// context menu that depends on the roles of the viewer and of the member,
// in-place editing of card names, and members' hover cards.
//
// Made by the dialog manager instead of the public view for a member, filed
// and forgotten like it. Every request carries only changed keys and is sent
// only when there is one. User-interface thread only.

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "dialogs/GroupInfoDlg.h"

namespace DuiLib {
class CComboUI;
class CContainerUI;
class CListUI;
class COptionUI;
}  // namespace DuiLib

class CGroupInfoExDlg : public CGroupInfoDlg {
 public:
  // A member row's data; the row's tag points at it.
  struct MemberListData {
    std::uint32_t ui32Uid = 0;
    CGroupMemInfoElement* pElement = nullptr;  // owned by the list
  };

  // Member menu items; 0 is a separator.
  enum MemberMenuItem : unsigned int {
    kMenuSeparator = 0,
    kMenuSendMessage = 89,
    kMenuCardName = 90,
    kMenuProfile = 95,
    kMenuAddFriend = 96,
    kMenuInvite = 97,
    kMenuKick = 98,
    kMenuSetAdmin = 99,
    kMenuUnsetAdmin = 100,
    kMenuQuit = 103,
    kMenuDismiss = 104,
  };

  explicit CGroupInfoExDlg(std::uint32_t groupId);
  ~CGroupInfoExDlg() override;

  int GetSortMethod() const { return m_sortMethod; }
  bool IsOwner() const { return m_bOwner; }

  using CGroupInfoDlg::InitData;
  void LoadControls() override;
  void InitData(const group_info* r) override;
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  DuiLib::CDuiString GetSkinFile() override;
  void Notify(DuiLib::TNotifyUI& msg) override;
  void OnIMEvent(unsigned long event, unsigned int param1, long param2, const ProtoValue& data) override;

  // The list's sort callback: rows a and b, the window; -1 a first, 1 b first.
  static int CompareGroupMembers(UINT_PTR a, UINT_PTR b, UINT_PTR dlg);
  // What the member menu offers the viewer for a member (0: none chosen).
  std::vector<unsigned int> MemberMenuItems(std::uint32_t member) const;
  // The member of the list's current row, 0 when none.
  std::uint32_t CurrentMember() const;
  DuiLib::CListUI* GetMemberList() const { return m_pMemberList; }

 protected:
  void InitEditInfo();
  void Sort(int method);
  void ShowGroupMemberLst();
  void UpdateGroupMemberLst();
  void UpdateGroupMember(std::uint32_t uid, const group_member_info* member);
  MemberListData* GetGroupMemberData(std::uint32_t uid);

 private:
  void ShowPage(DuiLib::CControlUI* page);
  void SaveEdit();
  void CloseWithSettings();
  void ToggleCardEditor(CGroupMemInfoElement* row);
  void CommitCardName(DuiLib::CRichEditUI* edit);
  void OnRowHover(CGroupMemInfoElement* row);
  void PopupMemberMenu();
  void OnMemberMenu(unsigned int item);
  // The message box of the removing items; true when its second button ended it.
  bool Confirm(const std::u16string& text, const char16_t* title, const char16_t* button);
  void OnHover(POINT client);
  void RemoveMember(std::uint32_t uid);
  CGroupMemInfoElement* CurrentRow() const;

  // Owned by the window's tree.
  DuiLib::COptionUI* m_pOptInfo = nullptr;          // "opt_group_info"
  DuiLib::COptionUI* m_pOptMembers = nullptr;       // "opt_member_list"
  DuiLib::COptionUI* m_pOptConfig = nullptr;        // "opt_group_config"
  DuiLib::CControlUI* m_pPageInfo = nullptr;        // "vlt_group_info"
  DuiLib::CControlUI* m_pPageMembers = nullptr;     // "vlt_member_list"
  DuiLib::CControlUI* m_pPageConfig = nullptr;      // "vlt_group_config"
  DuiLib::CControlUI* m_pShowInfo = nullptr;        // "vlt_show_group_info"
  DuiLib::CControlUI* m_pEditInfo = nullptr;        // "vlt_edit_group_info"
  DuiLib::CControlUI* m_pEditButtonBox = nullptr;   // "vlt_btn_edit_info"
  DuiLib::CControlUI* m_pManagerOpt = nullptr;      // "hlt_manager_opt"
  DuiLib::CControlUI* m_pMemberOpt = nullptr;       // "hlt_member_opt"
  DuiLib::CControlUI* m_pEditId = nullptr;          // "lb_group_id1"
  DuiLib::CControlUI* m_pEditName = nullptr;        // "edit_group_name"
  DuiLib::CComboUI* m_pEditType = nullptr;          // "comb_group_type"
  DuiLib::COptionUI* m_pEditPublic = nullptr;       // "opt_public_group"
  DuiLib::CRichEditUI* m_pEditNote = nullptr;       // "edit_group_note1"
  DuiLib::CRichEditUI* m_pEditIntro = nullptr;      // "edit_group_intro1"
  DuiLib::COptionUI* m_pFreeJoin = nullptr;         // "opt_free_join"
  DuiLib::COptionUI* m_pChatAdminOnly = nullptr;    // "chk_chat_admin_only"
  DuiLib::COptionUI* m_pChatNoPic = nullptr;        // "chk_chat_no_pic"
  DuiLib::COptionUI* m_pChatNoLink = nullptr;       // "chk_chat_no_link"
  DuiLib::CControlUI* m_pMemberNum = nullptr;       // "lb_member_num"
  DuiLib::CControlUI* m_pAddMember = nullptr;       // "btn_add_member"
  DuiLib::CListUI* m_pMemberList = nullptr;         // "lst_member"
  DuiLib::CControlUI* m_pNoteWords = nullptr;       // "lb_note_words"
  DuiLib::CControlUI* m_pIntroWords = nullptr;      // "lb_intro_words"

  bool m_bOwner = false;
  int m_sortMethod = 0;  // 1: equal members by name, 0: by number
  std::map<std::uint32_t, std::unique_ptr<MemberListData>> m_members;
};
