/*
 * Fills and runs the profile window of a single user, on top of what its base class already does.
 * LoadControls caches the layout's controls, InitData writes a user record into them, and
 * ShowOnlineGamingRole adds the role being played. Clicks and edits come back through Notify,
 * which turns them into requests to IMMain while CheckConnected says the link is up. Mouse moves
 * go another way, from HandleMessage to OnSignatureHover, and drive a comment popup held in a
 * static pointer. The circle setting switches both that popup and the circle button.
 */
#include "dialogs/UserInfoExDlg.h"

#include <algorithm>

#include "messra/IMDataMgr.h"
#include "messra/IMMain.h"
#include "messra/UserInfo.h"
#include "platform/Format.h"
#include "setvara/AppConfig.h"
#include "setvara/TVPathMgr.h"
#include "uikit/ButtonUI.h"
#include "uikit/OptionUI.h"
#include "uikit/RichEditUI.h"
#include "uikit/WinUser.h"
#include "utilon/CommonUtilsEx.h"
#include "utilon/GameInfoMgr.h"

#include "ProfileText.h"
#include "dialogs/BubbleTip.h"
#include "dialogs/CommentUserSignDlg.h"
#include "dialogs/PaneloraLibAgent.h"

using namespace DuiLib;
using panelora::FindAs;

namespace {

// Widths in pixels of text, not counts of characters. InitData adds 20 to the capped width: a nick
// measuring 90 gets a box of 110, one measuring 200 gets 140 + 20 = 160.
constexpr int kNickMax = 140;
constexpr int kRemarkEditWidth = 150;
constexpr int kRoleNameMax = 115;
constexpr int kCommentBelowSign = 25;
constexpr unsigned int kCircleLogin = 2;  // the circle page's kind of web login
constexpr std::uint16_t kStarMark = 1;

}  // namespace

CUserInfoExDlg::CUserInfoExDlg(std::uint32_t uid) : CUserInfoDlg(uid) {}

CDuiString CUserInfoExDlg::GetSkinFile() { return CDuiString(u"xml\\UserInfoExDlg.xml"); }

bool CUserInfoExDlg::CircleOn() { return !CAppConfig::Instance().m_strCircle.empty(); }

void CUserInfoExDlg::InitIMWindow() {
  CUserInfoDlg::InitIMWindow();
  IMMain::Instance().GetUserOnlineRole(m_uid, false);
}

// A skin may lack any of these names, and DuiLib then gives null, so each use below tests its
// pointer first.
void CUserInfoExDlg::LoadControls() {
  CUserInfoDlg::LoadControls();
  CPaintManagerUI& pm = m_PaintManager;
  m_pStarIcon = pm.FindControl(u"lb_star_icon");
  m_pOriginGame = FindAs<CButtonUI>(pm, u"btn_origin_game_icon", u"Button");
  m_pSendMsg = pm.FindControl(u"btn_send_msg");
  m_pCircle = pm.FindControl(u"btn_mivoraq_fri");
  m_pStarFlag = FindAs<COptionUI>(pm, u"opt_friend_StarFlag", u"Option");
  m_pNameBox = pm.FindControl(u"vlt_user_name");
  m_pRemarkBox = pm.FindControl(u"vlt_user_remark");
  m_pOriginGameBox = pm.FindControl(u"vlt_origin_game_icon");
  m_pPadding = pm.FindControl(u"vlt_padding_width");
  m_pOriginRole = pm.FindControl(u"redit_origin_game_role");
  m_pRealName = pm.FindControl(u"redit_real_name");
  m_pAddTime = pm.FindControl(u"redit_friend_addtime");
  m_pRemark = pm.FindControl(u"redit_remark");
  m_pRemarkEdit = FindAs<CRichEditUI>(pm, u"edit_remark", u"RichEdit");
  m_pEditRemark = pm.FindControl(u"btn_edit_remark");
  m_pGamingIcon = pm.FindControl(u"lb_online_gaming_icon");
  m_pGamingName = pm.FindControl(u"lb_online_gaming_name");
  m_pRoleName = pm.FindControl(u"lb_role_name");
  m_pRoleLevel = pm.FindControl(u"lb_role_level");
  m_pRoleOther = pm.FindControl(u"lb_role_other_info");
  m_pGamingRow = pm.FindControl(u"hlt_online_gaming_role");
  if (m_pCircle && !CircleOn()) m_pCircle->SetVisible(false);
}

// A null record leaves the window as it was. A later call must undo an earlier one, so the
// branches below set both the shown and the hidden state rather than rely on the layout's
// defaults.
void CUserInfoExDlg::InitData(const user_info* r) {
  if (!r) return;
  CUserInfoDlg::InitData(r);
  CPaintManagerUI& pm = m_PaintManager;
  // The comment popup takes the signature's place.
  if (CircleOn() && m_pSign) m_pSign->SetToolTip(u"");
  if (m_pNameBox) m_pNameBox->SetFixedWidth(std::min(panelora::TextWidth(pm, r->strNick, 0), kNickMax) + 20);
  if (m_pRemarkBox) m_pRemarkBox->SetFixedWidth(panelora::TextWidth(pm, r->strRemark, 0) + 10);

  const std::u16string head = CTVPathMgr::Instance().GetUserHeadPath(r->ui16IconId, r->strIconFile, 60);
  if (m_pUserIcon) {
    const char16_t* form = CIMDataMgr::Instance().IsShownOffline(m_uid)
                               ? u"file='big_head_0.png' file='%s' gray='true' dest='4,4,64,64' roundcorner='8,8'"
                               : u"file='big_head_0.png' file='%s' dest='4,4,64,64' roundcorner='8,8'";
    // The state image, so that the grey head is what shows.
    m_pUserIcon->SetNormalImage(platform::FormatW(form, head.c_str()).c_str());
  }
  // Label and edit get the same text, so an edit opened later starts from the stored remark. With
  // an empty remark the box is hidden until the edit button shows it again.
  if (m_pRemarkBox) m_pRemarkBox->SetVisible(!r->strRemark.empty());
  if (m_pRemark) m_pRemark->SetText(r->strRemark.c_str());
  if (m_pRemarkEdit) m_pRemarkEdit->SetText(r->strRemark.c_str());
  if (m_pAddTime) m_pAddTime->SetText(CommonUtils::FormateTime(r->ui32FriTime, u"%Y年%M月%D日").c_str());
  const bool star = r->HasFlag(kStarMark);
  if (m_pStarFlag) m_pStarFlag->Selected(star, false);
  // The icon follows the record alone. A click on the star option sends a request and leaves the
  // icon as it is until InitData runs with a changed record.
  if (m_pStarIcon) m_pStarIcon->SetVisible(star);

  const ProtoValue& extra = r->objExtra;
  const unsigned int srcGame = static_cast<unsigned int>(extra[u"ui16SrcGameId"]);
  // Game id 0 stands for no source game. The icon box and the padding take turns, so that one is
  // visible while the other is hidden.
  if (srcGame != 0) {
    if (m_pOriginGameBox) m_pOriginGameBox->SetVisible(true);
    if (m_pPadding) m_pPadding->SetVisible(false);
    if (m_pOriginGame) {
      const std::u16string icon = CTVPathMgr::Instance().GetGameIconPath(static_cast<int>(srcGame), 25);
      m_pOriginGame->SetBkImage(platform::FormatW(u"file='%s' dest='0,10,20,30' roundcorner='4,4'", icon.c_str()).c_str());
      m_pOriginGame->SetToolTip(GameInfoMgr::Instance().GetGameName(srcGame).c_str());
    }
    if (m_pOriginRole) m_pOriginRole->SetText(extra[u"strSrcRole"].string().c_str());
  } else {
    if (m_pOriginGameBox) m_pOriginGameBox->SetVisible(false);
    if (m_pPadding) m_pPadding->SetVisible(true);
    if (m_pOriginRole) m_pOriginRole->SetText(u"Mivora");
  }
  ShowOnlineGamingRole(extra);
}

// Picks the first usable role of the game being played. The role table is keyed by the game id as
// decimal text, so game 3 is looked up under "3". Id 0, no table or no usable role in the list
// hides the row.
void CUserInfoExDlg::ShowOnlineGamingRole(const ProtoValue& value) {
  const unsigned int game = static_cast<unsigned int>(value[u"ui16OnlineGameId"]);
  const ProtoValue* chosen = nullptr;
  if (game != 0 && value.has_member(u"objOnlineGameRoles")) {
    const ProtoValue& roles = value[u"objOnlineGameRoles"][platform::FormatW(u"%u", game).c_str()];
    if (!roles.isArray()) return;
    for (unsigned int i = 0; i < roles.size() && !chosen; ++i) {
      const ProtoValue& role = roles[i];
      if (static_cast<std::uint32_t>(role[u"ui32RoleId"]) != 0 && role[u"strRole"].isString() &&
          !role[u"strRole"].string().empty())
        chosen = &role;
    }
  }
  if (!chosen) {
    if (m_pGamingRow) m_pGamingRow->SetVisible(false);
    return;
  }
  CPaintManagerUI& pm = m_PaintManager;
  if (m_pGamingRow) m_pGamingRow->SetVisible(true);
  if (m_pGamingIcon) {
    const std::u16string icon = CTVPathMgr::Instance().GetGameIconPath(static_cast<int>(game), 40);
    m_pGamingIcon->SetBkImage(platform::FormatW(u"file='%s' roundcorner='4,4'", icon.c_str()).c_str());
  }
  if (m_pGamingName)
    m_pGamingName->SetText(
        platform::FormatW(u"《%s》游戏中", GameInfoMgr::Instance().GetGameName(game).c_str()).c_str());
  const std::u16string& name = (*chosen)[u"strRole"].string();
  // The tooltip carries the full name only when it was cut: a name 200 wide gets 115 + 20 = 135
  // and a tooltip, one 80 wide gets 100 and an empty tooltip, which also clears that of an earlier
  // role.
  if (m_pRoleName) {
    const int width = panelora::TextWidth(pm, name, 0);
    m_pRoleName->SetText(name.c_str());
    m_pRoleName->SetFixedWidth(std::min(width, kRoleNameMax) + 20);
    m_pRoleName->SetToolTip(width > kRoleNameMax ? name.c_str() : u"");
  }
  if (m_pRoleLevel) {
    const std::u16string level = platform::FormatW(u"Lv %u", static_cast<unsigned int>((*chosen)[u"ui16Level"]));
    m_pRoleLevel->SetText(level.c_str());
    m_pRoleLevel->SetFixedWidth(panelora::TextWidth(pm, level, 0) + 20);
  }
  if (m_pRoleOther) m_pRoleOther->SetText((*chosen)[u"strServer"].string().c_str());
}

bool CUserInfoExDlg::CheckConnected() {
  if (CIMDataMgr::Instance().m_bConnected) return true;
  CBubbleTip::Instance().ShowTips(m_hWnd, u"服务器连接已断开！");
  return false;
}

// Leaves edit mode first and decides about saving after that. Offline, the label comes back with
// its old text and nothing is sent.
void CUserInfoExDlg::EndRemarkEdit() {
  if (!m_pRemarkEdit) return;
  const std::u16string text(m_pRemarkEdit->GetText());
  // Must come before anything that can move the focus: Notify accepts a killfocus only while the
  // edit is visible, so hiding it here keeps the Enter key from ending the same edit twice.
  m_pRemarkEdit->SetVisible(false);
  if (m_pRemark) m_pRemark->SetVisible(true);
  if (!CheckConnected()) return;
  CPaintManagerUI& pm = m_PaintManager;
  const int width = panelora::TextWidth(pm, text, 0);
  if (m_pRemark) m_pRemark->SetText(text.c_str());
  if (m_pRemarkBox) {
    m_pRemarkBox->SetFixedWidth(width + 10);
    m_pRemarkBox->SetVisible(!text.empty());
  }
  if (m_pRealName) m_pRealName->SetFixedWidth(width);
  const user_info* r = CIMDataMgr::Instance().GetUserInfo(m_uid);
  // An unchanged remark costs no request, and neither does a user the data manager does not know.
  // Clearing the text counts as a change and sends an empty remark.
  if (r && r->strRemark != text) {
    ProtoValue request(ProtoValue::ObjectType);
    request[u"ui32Uid"] = m_uid;
    request[u"strRemark"] = text;
    IMMain::Instance().ModifyFriendRemark(request);
  }
}

void CUserInfoExDlg::Notify(TNotifyUI& msg) {
  const CDuiString name = msg.pSender ? msg.pSender->GetName() : CDuiString();
  if (msg.sType == u"click") {
    if (name == u"btn_send_msg") {
      CPaneloraLibAgent::Instance().OpenUserChatDlg(m_uid);
    } else if (name == u"btn_mivoraq_fri") {
      if (CircleOn() && CheckConnected()) {
        ProtoValue request(ProtoValue::ObjectType);
        request[u"ui32Seq"] = CommonUtils::GenClientId();
        request[u"ui8Type"] = kCircleLogin;
        request[u"ui32Uid"] = m_uid;
        IMMain::Instance().WebLogin(request);
      }
    } else if (name == u"btn_edit_remark") {
      if (CheckConnected()) {
        if (m_pRemarkBox) {
          m_pRemarkBox->SetVisible(true);
          m_pRemarkBox->SetFixedWidth(kRemarkEditWidth);
        }
        if (m_pRemarkEdit) {
          m_pRemarkEdit->SetVisible(true);
          m_pRemarkEdit->SetEnabled(true);
          m_pRemarkEdit->SetFocus();
        }
        if (m_pRemark) m_pRemark->SetVisible(false);
      }
    } else if (name == u"opt_friend_StarFlag") {
      // The option has already toggled itself: its old state is the opposite.
      const bool wasSelected = m_pStarFlag && !m_pStarFlag->IsSelected();
      if (CheckConnected()) {
        ProtoValue request(ProtoValue::ObjectType);
        request[u"ui32Uid"] = m_uid;
        // For a friend without the star, the click has just selected the option, wasSelected is
        // false and 1 is sent.
        request[u"ui8StarFlag"] = wasSelected ? 0u : 1u;
        IMMain::Instance().SetFriendStarFlag(request);
      } else if (m_pStarFlag) {
        m_pStarFlag->Selected(wasSelected, false);  // nothing was sent: the mark stays as it is
      }
    }
  } else if (name == u"edit_remark" &&
             (msg.sType == u"return" || (msg.sType == u"killfocus" && m_pRemarkEdit && m_pRemarkEdit->IsVisible()))) {
    EndRemarkEdit();
  }
  CUserInfoDlg::Notify(msg);
}

// Runs for each mouse move while the circle is on, so a popup already visible for this user is
// kept; ShowDlg and UpdateData run only when it is missing, hidden or belongs to another user.
// Moving off the signature, or a user without one, hides it.
void CUserInfoExDlg::OnSignatureHover(POINT pt) {
  CControlUI* over = m_PaintManager.FindControl(pt);
  const user_info* r = CIMDataMgr::Instance().GetUserInfo(m_uid);
  if (over && over == m_pSign && r && !r->strSign.empty()) {
    CCommentUserSignDlg* popup = CCommentUserSignDlg::s_pDlg;
    const bool shownForUs =
        popup && IsWindowVisible(popup->GetHWND()) && CCommentUserSignDlg::s_ui32Uid == m_uid;
    if (!shownForUs) {
      popup = CCommentUserSignDlg::ShowDlg(m_uid, m_hWnd);
      if (popup) popup->UpdateData();
    }
    if (popup) {
      const RECT rc = m_pSign->GetPos();
      // The popup is placed in screen coordinates. A signature at (40, 60) in a window whose
      // client area starts at (300, 200) puts it at (340, 285).
      POINT at{rc.left, rc.top + kCommentBelowSign};
      ClientToScreen(m_hWnd, &at);
      SetWindowPos(popup->GetHWND(), nullptr, at.x, at.y, 0, 0, SWP_NOACTIVATE | SWP_NOSIZE | SWP_NOZORDER);
      popup->KillTimerHide();
    }
  } else {
    CCommentUserSignDlg::HideDlg();
  }
}

LRESULT CUserInfoExDlg::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  // Kit windows have no non-client area: the client's mouse moves are all.
  if (uMsg == WM_MOUSEMOVE && CircleOn()) OnSignatureHover(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
  return CUserInfoDlg::HandleMessage(uMsg, wParam, lParam);
}
