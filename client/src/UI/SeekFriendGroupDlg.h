#pragma once
// The find dialog ("查找好友/群"): searches users and groups on the server,
// shows user and group recommendations, and leads from a result to a
// profile, a friend request, joining a group or a chat. At most one per
// process; it deletes itself when closed and clears the instance pointer.
//
// User-interface thread only. Every user search and every group page is
// answered by the IM library with records and then an empty "vctItm",
// which is when the dialog draws.

#include <cstdint>
#include <string>
#include <vector>

#include "dialogs/IMWindowBase.h"
#include "messra/IMDefine.h"
#include "runtime/ProtoValue.h"

namespace DuiLib {
class CButtonUI;
class CComboUI;
class CControlUI;
class CLabelUI;
class CListUI;
class CRichEditUI;
}  // namespace DuiLib

// Kind codes of the dialog's own buttons; the tag is the record index.
enum SeekKindCode : int {
  kKindSeekViewProfile = 257,
  kKindSeekAddFriend = 258,
  kKindSeekJoinGroup = 259,
};

class CSeekFriendGroupDlg : public CIMWindowBase, public IMEventListener {
 public:
  static constexpr int kGroupsPerPage = 4;
  static constexpr int kSlots = 4;

  // Brings the one dialog forward (restoring it when minimised) or creates
  // it; tells the user when the server link is down. Never null.
  static CSeekFriendGroupDlg* Open();
  // The open dialog, or null.
  static CSeekFriendGroupDlg* GetInstance();

  void ShowFriendTab();
  void ShowGroupTab(bool askRecommendations);
  void SearchFriendText(const std::u16string& text);
  void SearchGroupText(const std::u16string& text);

  DuiLib::CDuiString GetSkinFile() override;
  DuiLib::CDuiString GetSkinFolder() override;
  void InitIMWindow() override;
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  void OnFinalMessage(HWND hWnd) override;
  void Notify(DuiLib::TNotifyUI& msg) override;
  void OnIMEvent(unsigned long event, unsigned int param1, long param2, const ProtoValue& data) override;

  void RequestFriendRecommend(bool reset);
  void RequestGroupRecommend(bool reset);

  // Read by tests.
  const std::vector<ProtoValue>& FoundUsers() const { return m_users; }
  const std::vector<ProtoValue>& Groups() const { return m_groups; }
  int GroupPage() const { return m_page; }
  int GroupTotal() const { return m_total; }
  int GroupAnswers() const { return m_groupAnswers; }

 private:
  CSeekFriendGroupDlg() = default;
  ~CSeekFriendGroupDlg() override = default;

  void FindControls();
  bool IsConnected() const;
  void ShowOfflineTip();
  void SelectTab(bool friends);

  // Sends the user search; false when the box is empty.
  bool SearchFriends();
  // The friend search as the button or Enter starts it.
  void StartFriendSearch(bool fromButton);
  // Group search page `page`: page 0 takes the box and the type choice,
  // later pages repeat what page 0 asked.
  bool SearchGroups(int page);

  void ShowFriendResults();
  void ShowFriendRecommendations();
  void AppendCards();
  void ClearCards();
  void BuildFriendCard(const ProtoValue& user, DuiLib::CControlUI* card, int index, int count);
  void RefreshCard(std::uint32_t uid);

  void ShowGroupResults();
  void ShowGroupRecommendMode();
  void RenderGroupPage();
  void LabelApplyButton(DuiLib::CButtonUI* button, const ProtoValue& group, int index);
  void RefreshApplyButton(std::uint32_t groupId);
  std::u16string GroupNameText(const ProtoValue& group, int font) const;
  int SlotUnder(POINT pt) const;

  void OnCardButton(int kind, int index);
  void OnGroupSlotClick(int slot);

  std::vector<ProtoValue> m_users;   // found or recommended users; card i shows record i
  std::vector<ProtoValue> m_groups;  // groups in the order received, over pages
  int m_page = 0;                    // group page shown, 0-based
  int m_askedPage = 0;               // group page of the last search request
  int m_total = 0;                   // "ui16Total" of the last group search
  int m_groupAnswers = 0;            // group search answers ended so far
  // Group searches sent whose answer has not ended. The library answers them in the order asked,
  // and drops those of a lost link, so an answer that comes while more are due is an earlier one.
  int m_groupQueries = 0;
  std::u16string m_groupSearchText;  // what the page-0 search asked for
  int m_groupSearchType = 100;
  int m_hoverSlot = -1;

  // Controls: owned by the paint manager's tree, found once.
  DuiLib::CButtonUI* m_btnSeekFriend = nullptr;
  DuiLib::CButtonUI* m_btnSeekGroup = nullptr;
  DuiLib::CControlUI* m_seekFriend = nullptr;
  DuiLib::CControlUI* m_seekGroup = nullptr;
  DuiLib::CRichEditUI* m_editFriend = nullptr;
  DuiLib::CButtonUI* m_btnSearchFriend = nullptr;
  DuiLib::CListUI* m_cards = nullptr;
  DuiLib::CLabelUI* m_friendRet = nullptr;
  DuiLib::CControlUI* m_unfindFriend = nullptr;
  DuiLib::CControlUI* m_btnFriendRecChange = nullptr;
  DuiLib::CControlUI* m_btnReturn = nullptr;
  DuiLib::CControlUI* m_bg = nullptr;
  DuiLib::CRichEditUI* m_editGroup = nullptr;
  DuiLib::CComboUI* m_groupType = nullptr;
  DuiLib::CLabelUI* m_groupRet = nullptr;
  DuiLib::CControlUI* m_unfindGroup = nullptr;
  DuiLib::CControlUI* m_btnGroupRecChange = nullptr;
  DuiLib::CControlUI* m_btnPrePage = nullptr;
  DuiLib::CControlUI* m_btnNextPage = nullptr;
  DuiLib::CControlUI* m_returnGrpRec = nullptr;
  struct Slot {
    DuiLib::CControlUI* box = nullptr;
    DuiLib::CControlUI* icon = nullptr;
    DuiLib::CLabelUI* name = nullptr;
    DuiLib::CControlUI* type = nullptr;
    DuiLib::CControlUI* sign = nullptr;
    DuiLib::CControlUI* members = nullptr;
    DuiLib::CButtonUI* apply = nullptr;
  };
  Slot m_slots[kSlots];
};
