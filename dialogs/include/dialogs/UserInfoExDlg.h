#pragma once
// CUserInfoExDlg: the profile of a friend. A CUserInfoDlg with the remark
// (edited in place), the date the friendship began, the game it came from,
// the star mark, the game and role the friend plays now, and buttons to chat
// and to open the friend's circle page. While the circle switch is on,
// resting the mouse on the signature shows the comment popup.
//
// Made, filed and forgotten by the dialog manager like CUserInfoDlg.
// User-interface thread only.

#include "dialogs/UserInfoDlg.h"

namespace DuiLib {
class COptionUI;
class CRichEditUI;
}  // namespace DuiLib

class CUserInfoExDlg : public CUserInfoDlg {
 public:
  explicit CUserInfoExDlg(std::uint32_t uid);

  DuiLib::CDuiString GetSkinFile() override;
  void InitIMWindow() override;
  void LoadControls() override;
  using CUserInfoDlg::InitData;
  void InitData(const user_info* r) override;
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  void Notify(DuiLib::TNotifyUI& msg) override;

  // {"ui16OnlineGameId", "objOnlineGameRoles"}: the first role with an id and
  // a name of the game played now, or the row hidden.
  void ShowOnlineGamingRole(const ProtoValue& value);

 private:
  static bool CircleOn();
  // Ends the remark edit: shows the text and sends it when it changed.
  void EndRemarkEdit();
  void OnSignatureHover(POINT ptClient);
  // False (with the bubble) while the IM library has no connection.
  bool CheckConnected();

  DuiLib::CControlUI* m_pStarIcon = nullptr;         // "lb_star_icon"
  DuiLib::CButtonUI* m_pOriginGame = nullptr;        // "btn_origin_game_icon"
  DuiLib::CControlUI* m_pSendMsg = nullptr;          // "btn_send_msg"
  DuiLib::CControlUI* m_pCircle = nullptr;           // "btn_mivoraq_fri"
  DuiLib::COptionUI* m_pStarFlag = nullptr;          // "opt_friend_StarFlag"
  DuiLib::CControlUI* m_pNameBox = nullptr;          // "vlt_user_name"
  DuiLib::CControlUI* m_pRemarkBox = nullptr;        // "vlt_user_remark"
  DuiLib::CControlUI* m_pOriginGameBox = nullptr;    // "vlt_origin_game_icon"
  DuiLib::CControlUI* m_pPadding = nullptr;          // "vlt_padding_width"
  DuiLib::CControlUI* m_pOriginRole = nullptr;       // "redit_origin_game_role"
  DuiLib::CControlUI* m_pRealName = nullptr;         // "redit_real_name"
  DuiLib::CControlUI* m_pAddTime = nullptr;          // "redit_friend_addtime"
  DuiLib::CControlUI* m_pRemark = nullptr;           // "redit_remark"
  DuiLib::CRichEditUI* m_pRemarkEdit = nullptr;      // "edit_remark"
  DuiLib::CControlUI* m_pEditRemark = nullptr;       // "btn_edit_remark"
  DuiLib::CControlUI* m_pGamingIcon = nullptr;       // "lb_online_gaming_icon"
  DuiLib::CControlUI* m_pGamingName = nullptr;       // "lb_online_gaming_name"
  DuiLib::CControlUI* m_pRoleName = nullptr;         // "lb_role_name"
  DuiLib::CControlUI* m_pRoleLevel = nullptr;        // "lb_role_level"
  DuiLib::CControlUI* m_pRoleOther = nullptr;        // "lb_role_other_info"
  DuiLib::CControlUI* m_pGamingRow = nullptr;        // "hlt_online_gaming_role"
};
