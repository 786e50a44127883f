#pragma once
// CInviteDlg: the user picks friends, then creates a discussion group with
// them, invites them into a discussion group, or invites them into a group.
// The left side shows every friend in letter blocks, three a row, filtered by
// the quick search; the right side lists the chosen ones. Members already in
// the target show checked and disabled. The owner given hears
// WM_INVITE_RESULT (wParam the kind, lParam the chosen list during the call).
//
// A new window on every call of the manager; it deletes itself on its final
// message. User-interface thread only.

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "runtime/ProtoValue.h"

#include "dialogs/ContactSearchTool.h"
#include "dialogs/IMWindowBase.h"

struct user_info;

namespace DuiLib {
class CCheckBoxUI;
class CContainerUI;
class CEditUI;
class CLabelUI;
class CListUI;
}  // namespace DuiLib

class CInviteDlg : public CIMWindowBase {
 public:
  enum INVITE_TYPE : int {
    INVITE_NEW_TMP_GROUP = 1,
    INVITE_TO_TMP_GROUP = 2,
    INVITE_TO_GROUP = 3,
  };
  // Kind marks of the boxes, rows and buttons the window makes.
  static constexpr int kFriendBoxKind = 0x111;
  static constexpr int kChosenRowKind = 257;
  static constexpr int kDeleteKind = 33;
  // A block: 24 px of lines and header, 50 px a row of three.
  static constexpr int kRowHeight = 50;
  static constexpr int kBlockHead = 24;
  static constexpr int kPerRow = 3;
  // The discussion group's name, in GBK bytes.
  static constexpr int kMaxNameBytes = 28;

  using LetterMap = std::map<std::u16string, std::vector<std::uint32_t>>;

  CInviteDlg(INVITE_TYPE type, const ProtoValue& record, HWND hOwner);
  ~CInviteDlg() override;

  void ChooseFriend(std::uint32_t uid);
  void UnChooseFriend(std::uint32_t uid);

  DuiLib::CDuiString GetSkinFile() override;
  void InitIMWindow() override;
  void Notify(DuiLib::TNotifyUI& msg) override;
  void OnFinalMessage(HWND hWnd) override;

  const std::vector<std::uint32_t>& GetChosen() const { return m_chosen; }
  const ProtoValue& GetRecord() const { return m_record; }
  int GetFriendCount() const { return m_friendCount; }
  // The block letter of a friend: "*" for a star mark, "A" to "Z", else "#".
  static std::u16string LetterOf(const user_info& user);

 protected:
  virtual void LoadControls();
  virtual void UpdateFriendList();
  virtual void AddFriendListItem(const LetterMap& letters);
  virtual void AddChooseListItem(std::uint32_t uid);
  virtual void OnBtnOK();
  virtual void SetFilterWords(const std::u16string& words);

 private:
  DuiLib::CCheckBoxUI* MakeFriendBox(std::uint32_t uid, const user_info& user);
  // The head picture of a user, looked up once per head during one build of
  // the blocks: friends mostly share the stock heads.
  const std::u16string& BuildHead(const user_info& user);
  bool IsAlreadyMember(std::uint32_t uid) const;
  void UpdateChosenCount();
  // The request's name for a new discussion group: own nickname, then each
  // chosen name after "、", cut to the byte limit.
  std::u16string NewTmpGroupName() const;

  // Owned by the window's tree.
  DuiLib::CLabelUI* m_pTitle = nullptr;             // "lb_title"
  DuiLib::CControlUI* m_pAllFriend = nullptr;       // "lst_allfriend"
  DuiLib::CContainerUI* m_pFriendBlocks = nullptr;  // "vlt_all_friend"
  DuiLib::CListUI* m_pChosenList = nullptr;         // "lst_choosenfriend"
  DuiLib::CLabelUI* m_pChosenCount = nullptr;       // "lb_choosen_count"
  DuiLib::CEditUI* m_pSearch = nullptr;             // "edit_search"
  DuiLib::CControlUI* m_pSearchClose = nullptr;     // "btn_search_close"

  // Friends by number; their records are looked up at use, as the data
  // manager may drop one while the window is open.
  std::set<std::uint32_t> m_friends;
  std::vector<std::uint32_t> m_chosen;  // in the order chosen
  std::map<std::pair<std::uint16_t, std::u16string>, std::u16string> m_buildHeads;  // during one build only
  CContactSearchTool m_search;
  INVITE_TYPE m_type;
  HWND m_hOwner;
  ProtoValue m_record;
  int m_friendCount = 0;
  std::u16string m_filterWords;
};
