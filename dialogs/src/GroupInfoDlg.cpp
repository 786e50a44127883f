/*
 * Shows one chat group's profile in a window: title, picture, owner, type, note and introduction.
 * It also builds and fills the member rows that the extended dialog lists. InitIMWindow looks up
 * the controls, fills them and then listens for events. Data comes in by group id or as a received
 * record, and both ways end in the InitData overload that paints a group_info. m_group keeps the
 * raw record, as a fallback for the owner line and as the content handed to the apply dialog. A
 * change event for the same group runs the fill again, until the final window message ends the
 * listening.
 */
#include "dialogs/GroupInfoDlg.h"

#include <algorithm>
#include <ctime>

#include "messra/GroupInfo.h"
#include "messra/IMDataMgr.h"
#include "messra/IMMain.h"
#include "platform/Format.h"
#include "setvara/TVPathMgr.h"
#include "uikit/ButtonUI.h"
#include "uikit/ContainerUI.h"
#include "uikit/LabelUI.h"
#include "uikit/RichEditUI.h"
#include "uikit/WinUser.h"
#include "utilon/CommonUtilsEx.h"

#include "ProfileText.h"
#include "dialogs/ApplyCommonDlg.h"
#include "dialogs/ChooseUserHeadDlg.h"
#include "dialogs/CommonDlgMgr.h"

using namespace DuiLib;
using panelora::FindAs;

namespace {

constexpr int kTitleNameMax = 150;
constexpr int kTextMaxWidth = 265;
constexpr int kTextMinHeight = 30;
constexpr int kTextMaxHeight = 74;
constexpr int kSkinBkLeft = 274;
constexpr int kFirstShownYear = 2014;
constexpr DWORD kRowTextColor = 0xFF333333;  // older activity times are not real ones

std::uint32_t U32(const ProtoValue& v) { return static_cast<std::uint32_t>(v); }

// Days since 1970-01-01 of a calendar date.
long DaysFromCivil(int y, int m, int d) {
  // Counting years from March puts the leap day last, so one formula covers the month lengths:
  // January and February become months 10 and 11 of the year before.
  y -= m <= 2;
  const long era = (y >= 0 ? y : y - 399) / 400;
  const long yoe = y - era * 400;
  const long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 1970-01-01 gives y 1969, era 4, yoe 369, doy 306 and doe 135080; 4 * 146097 + 135080 is
  // 719468, so the result is 0.
  return era * 146097 + doe - 719468;
}

// The split follows the machine's time zone, so day counts made from it change at local midnight,
// not at UTC midnight.
std::tm LocalTime(std::uint32_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm;
}

}  // namespace

// ---- CGroupMemInfoElement ----

void CGroupMemInfoElement::DoInit() {
  CListContainerElementUI::DoInit();
  // The role icon doubles as the mark of a built row: a second call would otherwise add another
  // line of controls and redirect the pointers to it.
  if (m_pRoleIcon) return;
  SetFixedHeight(26);
  SetKindCode(kRowKind);
  auto* line = new CHorizontalLayoutUI;

  auto* role = new CHorizontalLayoutUI;
  role->SetFixedWidth(32);
  m_pRoleIcon = new CControlUI;
  role->Add(m_pRoleIcon);
  line->Add(role);

  auto* who = new CHorizontalLayoutUI;
  who->SetFixedWidth(147);
  m_pHead = new CControlUI;
  m_pHead->SetFixedWidth(26);
  // OnHover in the extended dialog recognises a head picture by this code, then climbs to the row
  // by kRowKind.
  m_pHead->SetKindCode(kHeadKind);
  who->Add(m_pHead);
  m_pNickName = new CLabelUI;
  m_pNickName->SetTextColor(kRowTextColor);
  m_pNickName->SetShowHtml(false);  // other users' names
  who->Add(m_pNickName);
  line->Add(who);

  auto* card = new CHorizontalLayoutUI;
  card->SetFixedWidth(122);
  // The label has to go in before the editor: CommitCardName finds it as item 0 of this part.
  m_pCardName = new CLabelUI;
  m_pCardName->SetTextPadding(RECT{4, 0, 0, 0});
  m_pCardName->SetTextColor(kRowTextColor);
  m_pCardName->SetShowHtml(false);
  card->Add(m_pCardName);
  m_pCardEdit = new CRichEditUI;
  m_pCardEdit->SetAttribute(u"multiline", u"false");
  m_pCardEdit->SetKindCode(kCardEditKind);
  m_pCardEdit->SetTextColor(0xFF888888);
  // Floating with its own position and size, the editor lies over the label instead of taking a
  // share of the part's width.
  m_pCardEdit->SetFloat(true);
  m_pCardEdit->SetAttribute(u"pos", u"0,3,0,0");
  m_pCardEdit->SetFixedHeight(20);
  m_pCardEdit->SetFixedWidth(110);
  m_pCardEdit->SetBorderSize(1);
  m_pCardEdit->SetBorderColor(0xFF78CBF0);
  m_pCardEdit->SetBkColor(0xFFFFFFFF);
  m_pCardEdit->SetMaxGbkChar(14);
  m_pCardEdit->SetAttribute(u"rich", u"false");
  m_pCardEdit->SetAttribute(u"inset", u"4,4,0,0");
  // ToggleCardEditor swaps label and editor, so a row starts with the label showing.
  m_pCardEdit->SetVisible(false);
  card->Add(m_pCardEdit);
  line->Add(card);

  auto* active = new CHorizontalLayoutUI;
  active->SetFixedWidth(85);
  m_pLastActive = new CLabelUI;
  m_pLastActive->SetTextColor(kRowTextColor);
  active->Add(m_pLastActive);
  m_pCardButton = new CButtonUI;
  m_pCardButton->SetKindCode(kCardButtonKind);
  m_pCardButton->SetFixedWidth(26);
  m_pCardButton->SetBkImage(u"file='groupinfo/see_member_info.png' dest='3,3,23,23'");
  m_pCardButton->SetToolTip(u"修改群昵称");
  // OnRowHover shows it while the mouse is on a row that the user may rename.
  m_pCardButton->SetVisible(false);
  active->Add(m_pCardButton);
  line->Add(active);
  Add(line);
}

// ---- CGroupInfoDlg ----

CGroupInfoDlg::CGroupInfoDlg(std::uint32_t groupId)
    : m_groupId(groupId), m_group(ProtoValue::ObjectType), m_filedGroupId(groupId) {}

CGroupInfoDlg::~CGroupInfoDlg() = default;

CDuiString CGroupInfoDlg::GetSkinFile() { return CDuiString(u"xml\\GroupInfoDlg.xml"); }

bool CGroupInfoDlg::GetSkinInfo(unsigned int skinId, DuiSkinInfo& info) {
  return FillSkinInfo(skinId, info, kSkinBkLeft);
}

// A skin may leave out any of these controls: the code that fills them tests each pointer first.
void CGroupInfoDlg::LoadControls() {
  CPaintManagerUI& pm = m_PaintManager;
  m_pIcon = FindAs<CButtonUI>(pm, u"btn_group_icon", u"Button");
  m_pTitleName = pm.FindControl(u"redit_title_name");
  m_pTitleId = pm.FindControl(u"redit_title_id");
  m_pSign = pm.FindControl(u"redit_sign");
  m_pOwner = pm.FindControl(u"redit_group_owner");
  m_pId = pm.FindControl(u"redit_group_id");
  m_pName = pm.FindControl(u"redit_group_name");
  m_pType = pm.FindControl(u"redit_group_type");
  m_pNote = FindAs<CRichEditUI>(pm, u"edit_group_note", u"RichEdit");
  m_pIntro = FindAs<CRichEditUI>(pm, u"edit_group_intro", u"RichEdit");
  m_pNoteBox = pm.FindControl(u"hlt_group_note");
  m_pIntroBox = pm.FindControl(u"hlt_group_intro");
}

void CGroupInfoDlg::InitIMWindow() {
  // The controls come first because InitData writes through their pointers, and the listener last
  // so that the first event finds them looked up.
  LoadControls();
  InitData();
  IMMain::Instance().AddListener(this);
}

void CGroupInfoDlg::InitData() {
  if (m_groupId == 0) return;
  // An unknown group leaves the window as it is. For a known one m_group is refreshed as well,
  // since the apply dialog is given that record and not the group_info.
  if (const group_info* r = CIMDataMgr::Instance().GetGroupInfo(m_groupId)) {
    InitData(r);
    r->GenerateValue(m_group, true);
  }
}

void CGroupInfoDlg::InitData(const ProtoValue& value) {
  m_groupId = U32(value[u"ui32GrpId"]);
  // Set before painting, because ShowOwner falls back to this record when the group_info has no
  // owner.
  m_group = value;
  if (group_info* r = CIMDataMgr::Instance().GetGroupInfo(m_groupId)) {
    // A group already held is updated in place, so the received fields also reach whoever reads it
    // later.
    r->CopyData(value);
    InitData(r);
  } else {
    // A group not held is painted from a local record that ends with this block, so the painting
    // code must not keep the pointer.
    group_info temp;
    temp.ui32GrpId = m_groupId;
    temp.CopyData(value);
    InitData(&temp);
  }
}

void CGroupInfoDlg::ShowOwner(const group_info& r) {
  // The owner comes from the group_info, else from the admin fields of m_group, else from its
  // owner fields. A known id without user data leaves the name empty, so 1001 shows as " #1001".
  std::uint32_t owner = r.GetOwnerId();
  std::u16string name;
  if (owner != 0) {
    if (const user_info* u = CIMDataMgr::Instance().GetUserInfo(owner)) name = u->strNick;
  } else {
    owner = U32(m_group[u"ui32AdminUid"]);
    name = m_group[u"strAdminNick"].string();
    if (owner == 0) {
      owner = U32(m_group[u"ui32OwnerId"]);
      name = m_group[u"strOwnerNick"].string();
    }
  }
  if (m_pOwner) m_pOwner->SetText(platform::FormatW(u"%s #%u", name.c_str(), owner).c_str());
}

void CGroupInfoDlg::ShowMultiline(CRichEditUI* edit, CControlUI* box, const std::u16string& raw) {
  const std::u16string text = panelora::CleanMultiline(raw, true);
  if (edit) {
    edit->DefaultWordBreak(true);
    edit->SetText(text.c_str());
  }
  if (!box) return;
  const panelora::Wrapped size = panelora::WrapText(m_PaintManager, text, 0, kTextMaxWidth);
  // Each line adds 3 to the measured height and the box adds 14: 2 lines of total height 32 give
  // 52, while 5 lines of height 80 give 109 and are held at 74. Empty text still gets at least 30.
  box->SetFixedHeight(std::clamp(size.height + 3 * size.lines + 14, kTextMinHeight, kTextMaxHeight));
}

void CGroupInfoDlg::InitData(const group_info* r) {
  if (!r) return;
  CPaintManagerUI& pm = m_PaintManager;
  const std::u16string name = r->strGrpName + u" ";
  const std::u16string id = platform::FormatW(u"#%u", r->ui32GrpId);
  if (m_pTitleName) {
    // The title is as wide as its text up to 150; a longer name does not fit, so the tooltip
    // carries it in full.
    m_pTitleName->SetFixedWidth(std::min(panelora::TextWidth(pm, name, 2), kTitleNameMax));
    m_pTitleName->SetText(name.c_str());
    m_pTitleName->SetToolTip(name.c_str());
  }
  if (m_pTitleId) {
    m_pTitleId->SetFixedWidth(panelora::TextWidth(pm, id, 1) + 10);
    m_pTitleId->SetText(id.c_str());
  }
  // Kept in a member so that OnHeadClicked can open the same picture later.
  m_headPath = CTVPathMgr::Instance().GetGroupHeadPath(r->ui16IconId, r->strIconFile, 60);
  if (m_pIcon) {
    m_pIcon->SetNormalImage(platform::FormatW(u"file='big_head_0.png' file='%s' dest='4,4,64,64' roundcorner='8,8'",
                                              m_headPath.c_str()).c_str());
    const std::u16string hot = platform::FormatW(
        u"file='big_head_1.png' file='%s' dest='4,4,64,64' roundcorner='8,8'", m_headPath.c_str());
    m_pIcon->SetHotImage(hot.c_str());
    m_pIcon->SetPushedImage(hot.c_str());
  }
  const std::u16string type = platform::FormatW(u"%s %s", panelora::GroupTypeName(r->ui8GrpType).c_str(),
                                                panelora::PublicTypeName(r->ui8PublicType).c_str());
  if (m_pSign) m_pSign->SetText((u"群类型：" + type).c_str());
  ShowOwner(*r);
  if (m_pId) m_pId->SetText(platform::FormatW(u"%u", r->ui32GrpId).c_str());
  if (m_pName) m_pName->SetText(r->strGrpName.c_str());
  if (m_pType) m_pType->SetText(type.c_str());
  ShowMultiline(m_pNote, m_pNoteBox, r->strGrpNote);
  ShowMultiline(m_pIntro, m_pIntroBox, r->strIntro);
}

void CGroupInfoDlg::OnHeadClicked() {
  CIMDataMgr& data = CIMDataMgr::Instance();
  // A user who is not in the group has no member record and, like a plain member, gets the picture
  // viewer instead of the chooser.
  const group_member_info* me = data.GetGroupMemberInfo(m_groupId, data.m_ui32SelfUid);
  if (me && (me->ui8Type == GROUP_ROLE_OWNER || me->ui8Type == GROUP_ROLE_ADMIN))
    CCommonDlgMgr::Instance().ShowChooseUserHeadDlg(CChooseUserHeadDlg::kGroup, m_groupId, m_hWnd);
  else
    CCommonDlgMgr::Instance().ShowIMImageHelper(m_headPath.c_str(), m_hWnd);
}

void CGroupInfoDlg::Notify(TNotifyUI& msg) {
  if (msg.sType != u"click") {
    CIMWindowBase::Notify(msg);
    return;
  }
  if (!msg.pSender) return;
  const CDuiString name = msg.pSender->GetName();
  if (name == u"btn_close") {
    Close(1);
  } else if (name == u"btn_min") {
    SendMessageW(m_hWnd, WM_SYSCOMMAND, SC_MINIMIZE, 0);
  } else if (name == u"btn_group_icon") {
    OnHeadClicked();
  } else if (name == u"btn_apply_group") {
    // Both are copied before Close, so nothing after it reads a member of a dialog that is going
    // away.
    const std::uint32_t groupId = m_groupId;
    const ProtoValue record = m_group;
    Close(1);
    if (CApplyCommonDlg* dlg = CCommonDlgMgr::Instance().ShowApplyGroupDlg(groupId, nullptr)) dlg->InitData(record);
  }
}

void CGroupInfoDlg::OnIMEvent(unsigned long event, unsigned int, long param2, const ProtoValue&) {
  // For this event param2 carries the group id. The refill reads the stored group again and not
  // the value sent with the event.
  if (event == IMEVT_GROUP_INFO_CHANGED && static_cast<std::uint32_t>(param2) == m_groupId) InitData();
}

void CGroupInfoDlg::ForgetWindow() {
  // m_filedGroupId keeps the id given at construction. InitData can change m_groupId from a
  // received record, and removal under the new id could miss the manager's entry.
  if (m_filedGroupId) CCommonDlgMgr::Instance().RemoveGroupInfoDlg(m_filedGroupId);
}

void CGroupInfoDlg::OnFinalMessage(HWND hWnd) {
  EndFinalMessage(hWnd, [this] {
    // Ends what InitIMWindow began; otherwise IMMain would still hold the address of a window that
    // has ended.
    IMMain::Instance().RemoveListener(this);
    ForgetWindow();
  });
}

std::u16string CGroupInfoDlg::FormatLastActiveTime(std::uint32_t seconds) {
  const std::tm then = LocalTime(seconds);
  // A zero or otherwise too early time shows as a dash, not as a date around 1970.
  if (then.tm_year + 1900 < kFirstShownYear) return u"-";
  const std::tm now = LocalTime(CIMDataMgr::Instance().GetServerTime());
  // These are calendar days, not spans of 24 hours: 23:59 yesterday against 00:01 today is 1 and
  // so counts as yesterday.
  const long days = DaysFromCivil(now.tm_year + 1900, now.tm_mon + 1, now.tm_mday) -
                    DaysFromCivil(then.tm_year + 1900, then.tm_mon + 1, then.tm_mday);
  struct Bucket {
    long bound;
    const char16_t* text;
  };
  static constexpr Bucket kBuckets[] = {{0, u"今天"},      {1, u"昨天"},      {2, u"前天"},     {6, u"一星期内"},
                                        {29, u"一个月内"}, {90, u"三个月内"}, {9999, u"三个月前"}};
  for (const Bucket& b : kBuckets) {
    // The first bound that is not below the day count wins, so the table must stay in rising
    // order: 4 passes 0, 1 and 2 and stops at 6. A time ahead of the server's gives a negative
    // count and falls under today. Above 90 the loop ends without a text and the date itself is
    // returned.
    if (days <= b.bound) {
      if (b.bound == 9999) break;
      return b.text;
    }
  }
  return CommonUtils::FormateTime(seconds, u"%Y年%M月%D日");
}

void CGroupInfoDlg::FillGroupMemberRow(const user_info* user, const group_member_info* member,
                                       CGroupMemInfoElement* row) {
  // If the user's data is not there yet, the row keeps what it showed before.
  if (!user || !member || !row) return;
  // The picture is set for plain members too, because rows are refilled: an admin who loses the
  // role must also lose the icon.
  if (CControlUI* role = row->RoleIcon()) {
    if (member->ui8Type == GROUP_ROLE_OWNER)
      role->SetBkImage(u"file='editbase/master.png' dest='6,3,26,23'");
    else if (member->ui8Type == GROUP_ROLE_ADMIN)
      role->SetBkImage(u"file='editbase/admin.png' dest='6,3,26,23'");
    else
      role->SetBkImage(u"");
  }
  if (CControlUI* head = row->Head()) {
    const std::u16string path = CTVPathMgr::Instance().GetUserHeadPath(user->ui16IconId, user->strIconFile, 60);
    head->SetBkImage(platform::FormatW(u"file='%s' dest='3,3,23,23' roundcorner='4,4'", path.c_str()).c_str());
  }
  if (row->NickName()) row->NickName()->SetText(user->strNick.c_str());
  if (row->CardName()) row->CardName()->SetText(member->strNick.c_str());
  if (row->CardEdit()) {
    // CommitCardName is handed just the editor and reads from this tag whose name to change.
    row->CardEdit()->SetTag(member->ui32Uid);
    row->CardEdit()->SetText(member->strNick.c_str());
  }
  if (row->CardButton()) row->CardButton()->SetTag(member->ui32Uid);
  if (row->LastActive()) row->LastActive()->SetText(FormatLastActiveTime(member->ui32LastActiveTime).c_str());
}
