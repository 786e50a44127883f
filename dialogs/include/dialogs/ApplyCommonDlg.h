#pragma once
// CApplyCommonDlg: one window for four requests, its kind fixed when made:
// sending an add-friend request (0), asking to join a group (1), answering a
// received friend request (2), and answering a received join request or
// group invitation (3). The kind picks the panel, the title, the button
// texts and the requests the buttons send; the replies (2, 3) also record
// their outcome among the data manager's verify messages.
//
// The dialog manager makes a new, untracked one per call; the caller fills
// it with InitData right away. Every button ends the window except a send
// the word filter stops. It listens to the IM library from InitIMWindow to
// OnFinalMessage and deletes itself then. User-interface thread only.

#include <cstdint>

#include "messra/IMDefine.h"
#include "runtime/ProtoValue.h"

#include "dialogs/IMWindowBase.h"

namespace DuiLib {
class CButtonUI;
class CControlUI;
class CLabelUI;
class CRichEditUI;
}  // namespace DuiLib

class CApplyCommonDlg : public CIMWindowBase, public IMEventListener {
 public:
  enum DLG_TYPE {
    DLG_SEND_ADD_FRIEND = 0,
    DLG_SEND_APPLY_GROUP = 1,
    DLG_REC_ADD_FRIEND = 2,
    DLG_REC_GROUP = 3,
  };
  // Where an add-friend request was started.
  enum Origin : unsigned int {
    ORIGIN_NONE = 0,
    ORIGIN_GROUP_MEMBERS = 1,
    ORIGIN_DISCUSSION = 2,
    ORIGIN_FACTION_MEMBERS = 3,
  };

  explicit CApplyCommonDlg(DLG_TYPE type);
  ~CApplyCommonDlg() override;

  void SetOrigin(unsigned int origin) { m_origin = origin; }
  // The request's data; merged with the data manager's records, then shown.
  void InitData(const ProtoValue& value);
  void UpdateData();
  void LoadControls();
  void OnBtnLeft();
  void OnBtnRight();
  void OnBtnClose();

  DuiLib::CDuiString GetSkinFile() override;
  void InitIMWindow() override;
  void OnFinalMessage(HWND hWnd) override;
  void Notify(DuiLib::TNotifyUI& msg) override;
  void OnIMEvent(unsigned long event, unsigned int param1, long param2, const ProtoValue& data) override;

  DLG_TYPE GetType() const { return m_type; }
  const ProtoValue& GetRecord() const { return m_record; }
  std::uint32_t GetUserId() const { return m_uid; }
  unsigned int GetOrigin() const { return m_origin; }
  bool IsInvitation() const;

 private:
  // The message the user writes in kinds 0 and 1, and whether the window
  // filled it already (a refresh keeps what the user typed).
  DuiLib::CRichEditUI* SendExplain() const;
  void ShowUserHead(int roundCorner, const char16_t* tail);
  void ShowPersonLine(bool onlyPresentKeys);
  void ShowGroupType(DuiLib::CControlUI* label);
  void ShowPanel(const char16_t* name);
  // Sends kinds 0 and 1 after the word check; false keeps the window.
  bool SendRequest();
  void ReplyFriend(bool accept);
  // Records the outcome of a received group request and closes.
  void RecordGroupReply(int confirmed);
  static void FitToText(DuiLib::CControlUI* control);

  DuiLib::CControlUI* m_pTitle = nullptr;        // "lb_title"
  DuiLib::CButtonUI* m_pHead = nullptr;          // "btn_head"
  DuiLib::CControlUI* m_pName = nullptr;         // "lb_name"
  DuiLib::CLabelUI* m_pInfo = nullptr;           // "lb_info"
  DuiLib::CControlUI* m_pInfoBox = nullptr;      // "vlt_lb_info"
  DuiLib::CControlUI* m_pSrc = nullptr;          // "lb_src"
  DuiLib::CControlUI* m_pSrcBox = nullptr;       // "vlt_lb_src"
  DuiLib::CControlUI* m_pSrcGroup = nullptr;     // "lb_src_group"
  DuiLib::CButtonUI* m_pSrcGroupName = nullptr;  // "btn_src_group_name"
  DuiLib::CControlUI* m_pGameBox = nullptr;      // "vlt_original_game_icon"
  DuiLib::CButtonUI* m_pGame = nullptr;          // "btn_game"
  DuiLib::CControlUI* m_pRole = nullptr;         // "lb_role"
  DuiLib::CControlUI* m_pInvite = nullptr;       // "hlt_invite"
  DuiLib::CControlUI* m_pApplyGroup = nullptr;   // "btn_rec_group_apply_group"
  DuiLib::CControlUI* m_pInviteUser = nullptr;   // "btn_rec_group_invite_user"
  DuiLib::CControlUI* m_pInviteGroup = nullptr;  // "btn_rec_group_invite_group"
  DuiLib::CRichEditUI* m_pSendFriendExplain = nullptr;  // "redit_send_add_friend_explain"
  DuiLib::CRichEditUI* m_pSendGroupExplain = nullptr;   // "redit_send_apply_group_explain"
  DuiLib::CRichEditUI* m_pRecFriendExplain = nullptr;   // "redit_rec_add_friend_explain"
  DuiLib::CRichEditUI* m_pRecGroupExplain = nullptr;    // "redit_rec_group_apply_explain"
  DuiLib::CButtonUI* m_pLeft = nullptr;          // "btn_left"
  DuiLib::CButtonUI* m_pRight = nullptr;         // "btn_right"
  DuiLib::CControlUI* m_pClose = nullptr;        // "btn_close"

  DLG_TYPE m_type;
  ProtoValue m_record;  // every request sends it
  std::uint32_t m_uid = 0;
  unsigned int m_origin = ORIGIN_NONE;
  bool m_messageFilled = false;  // the greeting went in once; refreshes keep the user's text
};
