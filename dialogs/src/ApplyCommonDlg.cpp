/*
 * Runs one window in several forms: sending a friend or group request, and answering a friend
 * request, a group invitation or an application to join a group. InitIMWindow finds the controls
 * and starts listening; InitData then stores the caller's record, completes it and calls
 * UpdateData, which fills the form for the type. The record is the shared state: the buttons write
 * the text or answer into it, pass it to the IM library and close the window. Events from that
 * library refresh the form or close it when the request was answered elsewhere.
 */
#include "dialogs/ApplyCommonDlg.h"

#include <algorithm>

#include "messra/IMDataMgr.h"
#include "messra/IMMain.h"
#include "platform/Format.h"
#include "setvara/TVPathMgr.h"
#include "uikit/ButtonUI.h"
#include "uikit/LabelUI.h"
#include "uikit/RichEditUI.h"
#include "uikit/WinUser.h"
#include "utilon/Geography.h"
#include "utilon/WordFilter.h"

#include "ProfileText.h"
#include "dialogs/BubbleTip.h"
#include "dialogs/CommonDlgMgr.h"
#include "dialogs/GroupInfoDlg.h"
#include "dialogs/UserInfoDlg.h"

using namespace DuiLib;
using panelora::FindAs;

namespace {

constexpr int kWidth = 300;
constexpr int kHeight = 180;
constexpr DWORD kWhite = 0xFFFFFFFF;
constexpr DWORD kGroupLinkColor = 0xFF119CFF;
constexpr DWORD kGrayText = 0xFF888888;
constexpr int kSexIconRoom = 16;  // the 12-pixel sex icon and a gap before the place
constexpr unsigned int kRequestCategory = 101;  // new friends land in the default category

// The layout holds one panel for each form, and ShowPanel shows one of these while hiding the
// rest. A new form needs its panel listed here, or it would stay visible beside the others.
constexpr const char16_t* kPanels[] = {u"vlt_type_send_add_friend", u"vlt_type_send_apply_group",
                                       u"vlt_type_rec_add_friend", u"vlt_type_rec_group_apply",
                                       u"vlt_type_rec_group_invite"};

std::uint32_t U32(const ProtoValue& v) { return static_cast<std::uint32_t>(v); }

}  // namespace

// The record starts as an object, so members can be looked up and set by name even before InitData
// replaces it.
CApplyCommonDlg::CApplyCommonDlg(DLG_TYPE type) : m_type(type), m_record(ProtoValue::ObjectType) {}

CApplyCommonDlg::~CApplyCommonDlg() = default;

CDuiString CApplyCommonDlg::GetSkinFile() { return CDuiString(u"xml\\ApplyCommonDlg.xml"); }

// Splits DLG_REC_GROUP into its two forms: a nonzero "bInvite" is an invitation into a group,
// otherwise somebody applies to join one. Panel, head picture, reply call and stored message all
// depend on this answer, so the flag must stay unchanged in the record while the window is open.
bool CApplyCommonDlg::IsInvitation() const { return static_cast<std::uint64_t>(m_record[u"bInvite"]) != 0; }

// A control the layout lacks, or one of another type for FindAs, leaves its pointer null; the code
// that uses these pointers checks them first.
void CApplyCommonDlg::LoadControls() {
  CPaintManagerUI& pm = m_PaintManager;
  m_pTitle = pm.FindControl(u"lb_title");
  m_pHead = FindAs<CButtonUI>(pm, u"btn_head", u"Button");
  m_pName = pm.FindControl(u"lb_name");
  m_pInfo = FindAs<CLabelUI>(pm, u"lb_info", u"Label");
  m_pInfoBox = pm.FindControl(u"vlt_lb_info");
  m_pSrc = pm.FindControl(u"lb_src");
  m_pSrcBox = pm.FindControl(u"vlt_lb_src");
  m_pSrcGroup = pm.FindControl(u"lb_src_group");
  m_pSrcGroupName = FindAs<CButtonUI>(pm, u"btn_src_group_name", u"Button");
  m_pGameBox = pm.FindControl(u"vlt_original_game_icon");
  m_pGame = FindAs<CButtonUI>(pm, u"btn_game", u"Button");
  m_pRole = pm.FindControl(u"lb_role");
  m_pInvite = pm.FindControl(u"hlt_invite");
  m_pApplyGroup = pm.FindControl(u"btn_rec_group_apply_group");
  m_pInviteUser = pm.FindControl(u"btn_rec_group_invite_user");
  m_pInviteGroup = pm.FindControl(u"btn_rec_group_invite_group");
  m_pSendFriendExplain = FindAs<CRichEditUI>(pm, u"redit_send_add_friend_explain", u"RichEdit");
  m_pSendGroupExplain = FindAs<CRichEditUI>(pm, u"redit_send_apply_group_explain", u"RichEdit");
  m_pRecFriendExplain = FindAs<CRichEditUI>(pm, u"redit_rec_add_friend_explain", u"RichEdit");
  m_pRecGroupExplain = FindAs<CRichEditUI>(pm, u"redit_rec_group_apply_explain", u"RichEdit");
  m_pLeft = FindAs<CButtonUI>(pm, u"btn_left", u"Button");
  m_pRight = FindAs<CButtonUI>(pm, u"btn_right", u"Button");
  m_pClose = pm.FindControl(u"btn_close");
}

// The controls are found before listening starts, so an event that leads to UpdateData meets
// pointers that are already set.
void CApplyCommonDlg::InitIMWindow() {
  LoadControls();
  IMMain::Instance().AddListener(this);
}

// Needs InitIMWindow to have run, since UpdateData works on the controls found there. The caller's
// record is copied, and the additions below go into the copy.
void CApplyCommonDlg::InitData(const ProtoValue& value) {
  m_record = value;
  CIMDataMgr& data = CIMDataMgr::Instance();
  if (m_type == DLG_SEND_ADD_FRIEND || m_type == DLG_REC_ADD_FRIEND) {
    // Set before the request below because OnIMEvent compares the answer's number with it. The
    // group forms do not set it here, so they build their name lines from the record instead.
    m_uid = U32(m_record[u"ui32Uid"]);
    // Without a server answer coming, what the data manager knows fills in.
    if (!IMMain::Instance().GetUserInfoEx(m_uid, false)) {
      if (const user_info* r = data.GetUserInfo(m_uid)) r->GenerateValue(m_record, true);
    }
  } else if (m_type == DLG_REC_GROUP && !IsInvitation()) {
    // An application to join is completed from the known group's record; an invitation is shown
    // with what it brought. A group the data manager does not know leaves the record as it was
    // handed over.
    if (const group_info* g = data.GetGroupInfo(U32(value[u"ui32GrpId"]))) g->GenerateValue(m_record, false);
  }
  UpdateData();
}

void CApplyCommonDlg::ShowPanel(const char16_t* name) {
  for (const char16_t* panel : kPanels) {
    // Compared as strings, because comparing the two pointers would compare addresses and not the
    // names.
    if (CControlUI* c = m_PaintManager.FindControl(panel)) c->SetVisible(std::u16string(panel) == name);
  }
}

// The tail is appended after the attributes of the image string and must bring its own leading
// blank. A corner of 6 gives roundcorner='6,6'.
void CApplyCommonDlg::ShowUserHead(int roundCorner, const char16_t* tail) {
  if (!m_pHead) return;
  const std::u16string path = CTVPathMgr::Instance().GetUserHeadPath(
      static_cast<int>(U32(m_record[u"ui16IconId"])), m_record[u"strIconFile"].string(), 40);
  m_pHead->SetBkImage(platform::FormatW(u"file='%s' roundcorner='%d,%d'%s", path.c_str(), roundCorner, roundCorner,
                                        tail)
                          .c_str());
}

// Fills the line with the sex icon and the place. With onlyPresentKeys, a sex or province missing
// from the record counts as unknown; a received friend request uses this because it may arrive
// without them.
void CApplyCommonDlg::ShowPersonLine(bool onlyPresentKeys) {
  if (!m_pInfo) return;
  const bool useSex = !onlyPresentKeys || m_record.has_member(u"ui8Sex");
  const bool useProvince = !onlyPresentKeys || m_record.has_member(u"ui8Province");
  const unsigned int sex = useSex ? U32(m_record[u"ui8Sex"]) : 0;
  // Only 1 (man) and 2 (woman) have an icon; another value clears the picture, which matters when
  // a refresh changes the record.
  const bool hasSex = sex == 1 || sex == 2;
  if (sex == 2)
    m_pInfo->SetBkImage(u"file='seekfriendgroup/sex_women.png' dest='0,2,12,14'");
  else if (sex == 1)
    m_pInfo->SetBkImage(u"file='seekfriendgroup/sex_man.png' dest='0,2,12,14'");
  else
    m_pInfo->SetBkImage(u"");
  std::u16string text;
  bool bothFound = false, anyName = false;
  const CGeoState* state =
      useProvince ? CGeography::Instance().GetChinaState(static_cast<std::uint8_t>(U32(m_record[u"ui8Province"])))
                  : nullptr;
  if (state) {
    // The icon is drawn as the label's background, so three leading blanks move the place name to
    // its right.
    text = (hasSex ? u"   " : u"") + state->GetName();
    if (const CGeoCity* city = state->FindCity(static_cast<std::uint8_t>(U32(m_record[u"ui8City"])))) {
      text += u" " + city->GetName();
      bothFound = true;
      anyName = !state->GetName().empty() || !city->GetName().empty();
    }
  }
  m_pInfo->SetText(text.c_str());
  // The three blanks are narrower than the icon in most fonts: pad the rest.
  const int blanks = hasSex && state ? panelora::TextWidth(m_PaintManager, u"   ", -1) : kSexIconRoom;
  m_pInfo->SetTextPadding(RECT{std::max(0, kSexIconRoom - blanks), 0, 0, 0});
  // A known sex is enough to show the box. Without it, both province and city must be found and at
  // least one of them must have a name.
  if (m_pInfoBox) m_pInfoBox->SetVisible(hasSex || (bothFound && anyName));
}

void CApplyCommonDlg::ShowGroupType(CControlUI* label) {
  if (!label) return;
  label->SetText(platform::FormatW(u"%s %s", panelora::GroupTypeName(U32(m_record[u"ui8GrpType"])).c_str(),
                                   panelora::PublicTypeName(U32(m_record[u"ui8PublicType"])).c_str())
                     .c_str());
}

// Measures the text the control has now, so call it after SetText. A control that is not a label
// is measured with font -1, and one without a manager keeps its width.
void CApplyCommonDlg::FitToText(CControlUI* control) {
  if (!control || !control->GetManager()) return;
  auto* label = static_cast<CLabelUI*>(control->GetInterface(u"Label"));
  const int font = label ? label->GetFont() : -1;
  control->SetFixedWidth(panelora::TextWidth(*control->GetManager(), std::u16string(control->GetText()), font));
}

// Meaningful for the two sending types only: each type other than the friend request gets the
// group edit.
CRichEditUI* CApplyCommonDlg::SendExplain() const {
  return m_type == DLG_SEND_ADD_FRIEND ? m_pSendFriendExplain : m_pSendGroupExplain;
}

// Fills the whole form from the record and may run again at each refresh, so every case sets its
// texts anew. The source line and game box are hidden first, and only the received friend request
// shows them again.
void CApplyCommonDlg::UpdateData() {
  CIMDataMgr& data = CIMDataMgr::Instance();
  const user_info* self = data.GetSelfInfo();
  const std::u16string ownNick = self ? self->strNick : u"";
  if (m_pSrc) m_pSrc->SetVisible(false);
  if (m_pGameBox) m_pGameBox->SetVisible(false);

  auto setText = [](CControlUI* c, const std::u16string& text) {
    if (c) c->SetText(text.c_str());
  };
  // The greeting goes in once: a refresh must not overwrite what the user typed.
  auto greet = [&](const std::u16string& text) {
    CRichEditUI* edit = SendExplain();
    if (!edit) return;
    edit->SetBkColor(kWhite);
    if (m_messageFilled) return;
    edit->SetText(text.c_str());
    m_messageFilled = true;
  };
  // Fits the two friend forms only, since it uses m_uid; the group forms put their own number
  // after the "#".
  const std::u16string nameLine =
      platform::FormatW(u"%s #%u", m_record[u"strNick"].string().c_str(), m_uid);

  switch (m_type) {
    case DLG_SEND_ADD_FRIEND:
      if (m_pInvite) m_pInvite->SetVisible(true);
      ShowPanel(u"vlt_type_send_add_friend");
      setText(m_pTitle, u"添加好友");
      ShowUserHead(6, u" ");
      setText(m_pName, nameLine);
      ShowPersonLine(false);
      // A request that starts from a discussion names that as its origin in the greeting; other
      // origins give only the user's own nickname, which is empty while the own record is missing.
      greet(m_origin == ORIGIN_DISCUSSION ? platform::FormatW(u"你好，我是来自[%s]的%s", u"讨论组", ownNick.c_str())
                                          : platform::FormatW(u"你好，我是%s。", ownNick.c_str()));
      setText(m_pLeft, u"发送");
      setText(m_pRight, u"取消");
      break;
    case DLG_SEND_APPLY_GROUP: {
      ShowPanel(u"vlt_type_send_apply_group");
      if (m_pHead) {
        const std::u16string path = CTVPathMgr::Instance().GetGroupHeadPath(
            static_cast<int>(U32(m_record[u"ui16IconId"])), m_record[u"strIconFile"].string(), 40);
        m_pHead->SetBkImage(platform::FormatW(u"file='%s' roundcorner='8,8'", path.c_str()).c_str());
      }
      setText(m_pName, platform::FormatW(u"%s #%u", m_record[u"strGrpName"].string().c_str(),
                                         U32(m_record[u"ui32GrpId"])));
      // Only public groups take join requests.
      m_record[u"ui8PublicType"] = 1u;
      ShowGroupType(m_pInfo);
      setText(m_pTitle, u"添加群");
      greet(platform::FormatW(u"你好，我是%s。", ownNick.c_str()));
      setText(m_pRight, u"取消");
      setText(m_pLeft, u"发送");
      break;
    }
    case DLG_REC_ADD_FRIEND: {
      ShowPanel(u"vlt_type_rec_add_friend");
      if (m_pSrc) m_pSrc->SetVisible(true);
      setText(m_pTitle, u"好友申请");
      ShowUserHead(6, u" ");
      // The source of a friend request is chosen in steps: a game with an icon shows the icon and
      // the role name, no icon shows "Mivora", and a group name then takes the place of the game
      // box.
      const std::u16string game =
          CTVPathMgr::Instance().GetGameIconPath(static_cast<int>(U32(m_record[u"ui16GameType"])), 25);
      if (!game.empty()) {
        if (m_pGameBox) m_pGameBox->SetVisible(true);
        if (m_pGame) {
          m_pGame->SetBkImage(platform::FormatW(u"file='%s' roundcorner='4,4' ", game.c_str()).c_str());
          m_pGame->SetEnabled(false);
        }
        setText(m_pRole, m_record[u"strRoleName"].string());
      } else {
        if (m_pGameBox) m_pGameBox->SetVisible(false);
        setText(m_pRole, u"Mivora");
      }
      const std::u16string& group = m_record[u"strGrpName"].string();
      if (!group.empty()) {
        if (m_pGameBox) m_pGameBox->SetVisible(false);
        if (m_pSrcGroup) m_pSrcGroup->SetVisible(true);
        if (m_pSrcGroupName) {
          m_pSrcGroupName->SetVisible(true);
          m_pSrcGroupName->SetText(group.c_str());
          FitToText(m_pSrcGroupName);
          m_pSrcGroupName->SetEnabled(false);
          // The button is disabled so that it acts as plain text, and a disabled button takes its
          // text colour from this setting.
          m_pSrcGroupName->SetDisabledTextColor(kGroupLinkColor);
        }
      }
      setText(m_pName, nameLine);
      ShowPersonLine(true);
      // The padding that keeps the place clear of the sex icon is room the text needs too.
      if (m_pInfoBox && m_pInfo)
        m_pInfoBox->SetFixedWidth(panelora::TextWidth(m_PaintManager, std::u16string(m_pInfo->GetText()),
                                                      m_pInfo->GetFont()) +
                                  m_pInfo->GetTextPadding().left + 5);
      if (m_pSrcBox && m_pInfoBox) m_pSrcBox->SetVisible(m_pInfoBox->IsVisible());
      setText(m_pRecFriendExplain, m_record[u"strApplyInfo"].string());
      setText(m_pRight, u"忽略");
      setText(m_pLeft, u"加为好友");
      break;
    }
    case DLG_REC_GROUP: {
      // The tip tells the user that closing is not a refusal: OnBtnClose stores the request as
      // open, while the right button refuses it.
      if (m_pClose) m_pClose->SetToolTip(u"忽略");
      std::u16string head;
      const int icon = static_cast<int>(U32(m_record[u"ui16IconId"]));
      if (IsInvitation()) {
        ShowPanel(u"vlt_type_rec_group_invite");
        head = CTVPathMgr::Instance().GetGroupHeadPath(icon, m_record[u"strIconFile"].string(), 40);
        setText(m_pName, platform::FormatW(u"%s #%u", m_record[u"strGrpName"].string().c_str(),
                                           U32(m_record[u"ui32GrpId"])));
        if (m_pInfoBox) m_pInfoBox->SetVisible(true);
        ShowGroupType(m_pInfo);
        if (m_pInfo) m_pInfo->SetTextColor(kGrayText);
        setText(m_pTitle, u"入群邀请");
        if (m_pInviteUser) {
          m_pInviteUser->SetText(m_record[u"strAdminNick"].string().c_str());
          // The tags keep the numbers behind the shown names; Notify reads the user's tag back to
          // open the right profile.
          m_pInviteUser->SetTag(U32(m_record[u"ui32AdminUid"]));
          FitToText(m_pInviteUser);
        }
        if (m_pInviteGroup) {
          m_pInviteGroup->SetText(m_record[u"strGrpName"].string().c_str());
          m_pInviteGroup->SetTag(U32(m_record[u"ui32GrpId"]));
          FitToText(m_pInviteGroup);
        }
        setText(m_pLeft, u"接受邀请");
      } else {
        ShowPanel(u"vlt_type_rec_group_apply");
        head = CTVPathMgr::Instance().GetUserHeadPath(icon, m_record[u"strIconFile"].string(), 40);
        setText(m_pName, platform::FormatW(u"%s #%u", m_record[u"strNick"].string().c_str(),
                                           U32(m_record[u"ui32Uid"])));
        setText(m_pTitle, u"入群申请");
        if (m_pApplyGroup) {
          m_pApplyGroup->SetText(m_record[u"strGrpName"].string().c_str());
          m_pApplyGroup->SetTag(U32(m_record[u"ui32GrpId"]));
          FitToText(m_pApplyGroup);
        }
        if (m_pRecGroupExplain) {
          m_pRecGroupExplain->SetText(m_record[u"strApplyInfo"].string().c_str());
          m_pRecGroupExplain->SetReadOnly(true);
        }
        setText(m_pLeft, u"通过申请");
      }
      // An empty path leaves the picture that is already there.
      if (m_pHead && !head.empty())
        m_pHead->SetBkImage(platform::FormatW(u"file='%s' roundcorner='8,8'", head.c_str()).c_str());
      setText(m_pRight, u"拒绝");
      break;
    }
  }
  // Every refresh also shows the window and sets its size again, but leaves it where the user
  // moved it.
  if (m_hWnd) SetWindowPos(m_hWnd, nullptr, 0, 0, kWidth, kHeight, SWP_NOMOVE | SWP_SHOWWINDOW);
}

// Returns false when the word filter objects to the text. Nothing is sent then, and OnBtnLeft
// keeps the window open so the user can change the text. A missing edit control sends an empty
// text.
bool CApplyCommonDlg::SendRequest() {
  CRichEditUI* edit = SendExplain();
  const std::u16string text = edit ? std::u16string(edit->GetText()) : std::u16string();
  if (CWordFilter::Instance().FilterWords(text)) {
    CBubbleTip::Instance().ShowTips(m_hWnd, u"不适当的文字内容，请重新输入！");
    return false;
  }
  m_record[u"strApplyInfo"] = text;
  if (m_type == DLG_SEND_ADD_FRIEND) {
    m_record[u"ui32FgId"] = kRequestCategory;
    // A request without an origin gets group number 0 when the record names no group; a number
    // already present is kept.
    if (m_origin == ORIGIN_NONE && !m_record.has_member(u"ui32GrpId")) m_record[u"ui32GrpId"] = 0u;
    IMMain::Instance().AddFriendApply(m_record);
  } else {
    IMMain::Instance().ApplyGroup(m_record);
  }
  return true;
}

// The two answer fields count in opposite ways: accepting sets "ui8Reply" to 0 and "bConfirmed" to
// 1, refusing sets them to 1 and 0. The reply is passed on before the fields for the stored
// message are set, and the finished record then goes to the data manager.
void CApplyCommonDlg::ReplyFriend(bool accept) {
  m_record[u"ui8Reply"] = accept ? 0u : 1u;
  IMMain::Instance().AddFriendReply(m_record);
  m_record[u"bRecv"] = 1u;
  m_record[u"bConfirmed"] = accept ? 1u : 0u;
  CIMDataMgr::Instance().AddFriendVerifyMessage(m_record, true, nullptr);
  Close(1);
}

// Stores the outcome with the data manager and closes the window: 1 is accepted, 2 refused, 0 left
// open. It sends nothing to the server, so the button handlers call the IM library first.
void CApplyCommonDlg::RecordGroupReply(int confirmed) {
  m_record[u"bRecv"] = 1u;
  m_record[u"bApply"] = IsInvitation() ? 0u : 1u;
  m_record[u"bConfirmed"] = static_cast<unsigned int>(confirmed);
  CIMDataMgr::Instance().AddGroupVerifyMessage(m_record, true, nullptr);
  Close(1);
}

void CApplyCommonDlg::OnBtnLeft() {
  switch (m_type) {
    case DLG_SEND_ADD_FRIEND:
    case DLG_SEND_APPLY_GROUP:
      // Closes only when the request went out; a text the filter stopped leaves the window open.
      if (SendRequest()) Close(1);
      break;
    case DLG_REC_ADD_FRIEND:
      ReplyFriend(true);
      break;
    case DLG_REC_GROUP:
      if (IsInvitation()) {
        IMMain::Instance().AgreeGroupInvite(m_record);
      } else {
        m_record[u"ui8Type"] = 0u;
        IMMain::Instance().AgreeMemJoinGroup(m_record);
      }
      RecordGroupReply(1);
      break;
  }
}

// Cancels a request not yet sent, and answers a received one with a refusal. The friend form
// labels this button "忽略", yet a reply with "ui8Reply" 1 still goes out.
void CApplyCommonDlg::OnBtnRight() {
  switch (m_type) {
    case DLG_SEND_ADD_FRIEND:
    case DLG_SEND_APPLY_GROUP:
      Close(1);
      break;
    case DLG_REC_ADD_FRIEND:
      ReplyFriend(false);
      break;
    case DLG_REC_GROUP:
      if (IsInvitation())
        IMMain::Instance().RefuseGroupInvite(m_record);
      else
        IMMain::Instance().RefuseMemJoinGroup(m_record);
      RecordGroupReply(2);
      break;
  }
}

void CApplyCommonDlg::OnBtnClose() {
  // A received group request is left open and the server hears nothing;
  // everything else closes as the right button does.
  if (m_type == DLG_REC_GROUP)
    RecordGroupReply(0);
  else
    OnBtnRight();
}

void CApplyCommonDlg::Notify(TNotifyUI& msg) {
  if (msg.sType != u"click" || !msg.pSender) return;
  const CDuiString name = msg.pSender->GetName();
  CCommonDlgMgr& mgr = CCommonDlgMgr::Instance();
  if (name == u"btn_close") {
    OnBtnClose();
  } else if (name == u"btn_min") {
    SendMessageW(m_hWnd, WM_SYSCOMMAND, SC_MINIMIZE, 0);
  } else if (name == u"btn_left") {
    OnBtnLeft();
  } else if (name == u"btn_right") {
    OnBtnRight();
  } else if (name == u"btn_rec_group_apply_group") {
    mgr.ShowGroupInfoDlg(static_cast<std::uint32_t>(msg.pSender->GetTag()), nullptr);
  } else if (name == u"btn_rec_group_invite_user") {
    mgr.ShowUserInfoDlg(static_cast<std::uint32_t>(msg.pSender->GetTag()), nullptr);
  } else if (name == u"btn_rec_group_invite_group") {
    // Works on a copy, so a refresh that changes m_record while the other window opens cannot
    // alter the data handed to it.
    const ProtoValue copy = m_record;
    if (CGroupInfoDlg* dlg = mgr.ShowGroupInfoDlg(U32(copy[u"ui32GrpId"]), nullptr)) dlg->InitData(copy);
  } else if (name == u"btn_head") {
    const ProtoValue copy = m_record;
    // The head shows a group when sending a group request and in an invitation; in the other forms
    // it is a person, so the click opens a user profile.
    const bool group = m_type == DLG_SEND_APPLY_GROUP || (m_type == DLG_REC_GROUP && IsInvitation());
    if (group) {
      if (CGroupInfoDlg* dlg = mgr.ShowGroupInfoDlg(U32(copy[u"ui32GrpId"]), nullptr)) dlg->InitData(copy);
    } else if (CUserInfoDlg* dlg = mgr.ShowUserInfoDlg(U32(copy[u"ui32Uid"]), nullptr)) {
      dlg->InitData(copy);
    }
  }
}

void CApplyCommonDlg::OnIMEvent(unsigned long event, unsigned int, long param2, const ProtoValue& data) {
  if (event == IMEVT_USER_INFO_CHANGED) {
    // For this event param2 is the user's number. The test for 0 keeps forms that never set m_uid
    // from reacting to an event that carries 0.
    if (static_cast<std::uint32_t>(param2) != m_uid || m_uid == 0) return;
    if (const user_info* r = CIMDataMgr::Instance().GetUserInfo(m_uid)) {
      r->GenerateValue(m_record, true);
      UpdateData();
    }
  } else if (event == IMEVT_FRIEND_APPLY_RESULT || event == IMEVT_FRIEND_APPLY_DONE) {
    // Answered elsewhere: the open reply window has nothing left to do.
    if (m_type == DLG_REC_ADD_FRIEND && U32(data[u"ui32Uid"]) == m_uid) Close(1);
  }
}

void CApplyCommonDlg::OnFinalMessage(HWND hWnd) {
  // Undoes the AddListener of InitIMWindow, so the IM library does not keep a pointer to a window
  // that is going away.
  EndFinalMessage(hWnd, [this] { IMMain::Instance().RemoveListener(this); });
}
