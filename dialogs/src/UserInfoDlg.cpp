/*
 * Shows one user's profile, with a details page and a page of friends. The InitData overloads all
 * end in the one taking a user_info, which fills the controls through the Show helpers.
 * InitIMWindow draws what is already known, then registers as a listener and asks for fresh data,
 * and OnIMEvent redraws when the answers come. Friends arrive in parts that gather in m_friends
 * before the list is built. m_user keeps the profile as a value to hand to the add-friend dialog,
 * and OnFinalMessage undoes the registrations.
 */
#include "dialogs/UserInfoDlg.h"

#include <algorithm>
#include <set>

#include "messra/IMDataMgr.h"
#include "messra/IMMain.h"
#include "messra/IMSysCfgMgr.h"
#include "platform/Format.h"
#include "setvara/ConfigDB.h"
#include "setvara/TVPathMgr.h"
#include "uikit/ButtonUI.h"
#include "uikit/ContainerUI.h"
#include "uikit/LabelUI.h"
#include "uikit/ListUI.h"
#include "uikit/MenuWnd.h"
#include "uikit/RichEditUI.h"
#include "uikit/WinInput.h"
#include "uikit/WinUser.h"
#include "utilon/GameInfoMgr.h"
#include "utilon/PinyinMap.h"

#include "ProfileText.h"
#include "dialogs/ApplyCommonDlg.h"
#include "dialogs/BubbleTip.h"
#include "dialogs/CommonDlgMgr.h"
#include "dialogs/IMWindowMsg.h"
#include "dialogs/PaneloraLibAgent.h"

using namespace DuiLib;
using panelora::FindAs;

namespace {

constexpr int kTitleNameMax = 150;
constexpr int kSignMax = 235;
constexpr int kIntroMaxWidth = 265;
constexpr int kIntroMinHeight = 30;
constexpr int kSkinBkLeft = 274;  // profiles show the other user's skin
constexpr int kFriendRowHeight = 26;
constexpr int kFriendNameWidth = 146;
constexpr int kGameIconSize = 20;
constexpr int kGameIconGap = 5;
constexpr DWORD kRowNameColor = 0xFF333333;
constexpr DWORD kRowSignColor = 0xFF888888;

// Birthdays of the star ranges: first month, day, last month, day.
constexpr int kStarRanges[panelora::kStarCount][4] = {
    {3, 21, 4, 19},   {4, 20, 5, 20},   {5, 21, 6, 21},   {6, 22, 7, 22},  {7, 23, 8, 22},  {8, 23, 9, 22},
    {9, 23, 10, 23},  {10, 24, 11, 21}, {11, 22, 12, 21}, {12, 22, 1, 20}, {1, 21, 2, 19}, {2, 20, 3, 20},
};

std::uint32_t U32(const ProtoValue& v) { return static_cast<std::uint32_t>(v); }

}  // namespace

CUserInfoDlg::CUserInfoDlg() : m_user(ProtoValue::ObjectType) {}

// m_filedUid remembers the id the window is filed under. It stays put when InitData later takes
// another m_uid from a value, so ForgetWindow still removes the right entry.
CUserInfoDlg::CUserInfoDlg(std::uint32_t uid) : m_uid(uid), m_user(ProtoValue::ObjectType), m_filedUid(uid) {}

CUserInfoDlg::~CUserInfoDlg() = default;

CDuiString CUserInfoDlg::GetSkinFile() { return CDuiString(u"xml\\UserInfoDlg.xml"); }

// Puts the group into m_user, which goes along when the add-friend dialog is opened. InitData with
// a value replaces m_user whole, so call this afterwards. The name is added only if the group is
// known.
void CUserInfoDlg::SetGroupInfo(unsigned int groupId) {
  m_user[u"ui32GrpId"] = groupId;
  if (const group_info* group = CIMDataMgr::Instance().GetGroupInfo(groupId))
    m_user[u"strGrpName"] = group->strGrpName;
}

// A skin may lack some of these controls, so the methods test the pointers before using them.
void CUserInfoDlg::LoadControls() {
  CPaintManagerUI& pm = m_PaintManager;
  m_pTitleName = pm.FindControl(u"redit_title_name");
  m_pTitleId = pm.FindControl(u"redit_title_id");
  m_pTitleLevel = pm.FindControl(u"lb_title_level");
  m_pSign = pm.FindControl(u"lb_sign");
  m_pUserIcon = FindAs<CButtonUI>(pm, u"btn_user_icon", u"Button");
  m_pUserId = pm.FindControl(u"redit_user_id");
  m_pUserName = pm.FindControl(u"redit_user_name");
  m_pSex = pm.FindControl(u"lb_user_sex");
  m_pAge = pm.FindControl(u"lb_user_age");
  m_pBirth = pm.FindControl(u"lb_user_birth");
  m_pStar = pm.FindControl(u"lb_user_star");
  m_pArea = pm.FindControl(u"redit_user_area");
  m_pIntro = FindAs<CRichEditUI>(pm, u"redit_user_intro", u"RichEdit");
  m_pAddFriend = pm.FindControl(u"btn_add_friend");
  m_pOptInfo = pm.FindControl(u"opt_user_info");
  m_pOptFriends = pm.FindControl(u"opt_its_friend");
  m_pFriendList = FindAs<CListUI>(pm, u"lst_its_friend", u"List");
  m_pInfoPage = pm.FindControl(u"vlt_user_info");
  m_pFriendsPage = pm.FindControl(u"vlt_its_friend");
  m_pGames = FindAs<CHorizontalLayoutUI>(pm, u"hlt_game", u"HorizontalLayout");
  m_pIntroBox = pm.FindControl(u"hlt_user_intro");
}

// The controls must be found before InitData writes to them, and the listener is added before the
// requests so that no answer is missed.
void CUserInfoDlg::InitIMWindow() {
  LoadControls();
  InitData();
  IMMain::Instance().AddListener(this);
  IMMain::Instance().GetUserInfoEx(m_uid, false);
  IMMain::Instance().GetUserSkin(m_uid);
}

// For one's own profile, or when the setting asks for one's own skin, skinId is used as given.
// Otherwise the other user's skin is looked up in the user's config, then in the global config
// under the user id, and falls back to 1 if both give 0.
bool CUserInfoDlg::GetSkinInfo(unsigned int skinId, DuiSkinInfo& info) {
  CIMDataMgr& data = CIMDataMgr::Instance();
  unsigned int id = skinId;
  if (m_uid != data.m_ui32SelfUid && !CIMSysCfgMgr::Instance().GetBoolValue(SYSCFG_USE_SELF_SKIN, false)) {
    id = static_cast<unsigned int>(data.GetUserIntConfig(m_uid, SYSCFG_SKIN_ID, 0));
    if (id == 0)
      id = static_cast<unsigned int>(g_GlobalConfigDB.GetIntValue(u"SkinId", platform::FormatW(u"%u", m_uid), 0));
    if (id == 0) id = 1;
  }
  return FillSkinInfo(id, info, kSkinBkLeft);
}

// Draws from the record held by the data manager and refreshes m_user from it. With no user id or
// no record the window stays as it is.
void CUserInfoDlg::InitData() {
  if (m_uid == 0) return;
  if (const user_info* r = CIMDataMgr::Instance().GetUserInfo(m_uid)) {
    r->GenerateValue(m_user, true);
    InitData(r);
  }
}

void CUserInfoDlg::InitData(const ProtoValue& value) {
  m_user = value;
  m_uid = U32(value[u"ui32Uid"]);
  CIMDataMgr& data = CIMDataMgr::Instance();
  // A record the data manager already holds is updated in place. An unknown user gets a temporary
  // one that lives just for this call, so the overload drawing it must not keep the pointer.
  if (user_info* r = data.GetUserInfo(m_uid)) {
    r->CopyData(value);
    InitData(r);
  } else {
    user_info temp;
    temp.ui32Uid = m_uid;
    temp.CopyData(value);
    InitData(&temp);
  }
}

// Each part is given the width of its text. The name is cut off at kTitleNameMax, so the tooltip
// carries it in full.
void CUserInfoDlg::ShowTitle(const std::u16string& name, CControlUI* pLevel, const std::u16string& level) {
  CPaintManagerUI& pm = m_PaintManager;
  if (m_pTitleName) {
    m_pTitleName->SetText(name.c_str());
    m_pTitleName->SetToolTip(name.c_str());
    m_pTitleName->SetFixedWidth(std::min(panelora::TextWidth(pm, name, 2), kTitleNameMax));
  }
  if (m_pTitleId) {
    const std::u16string id = platform::FormatW(u"#%u", m_uid);
    m_pTitleId->SetText(id.c_str());
    m_pTitleId->SetFixedWidth(panelora::TextWidth(pm, id, 1) + 10);
  }
  if (pLevel) {
    pLevel->SetText(level.c_str());
    pLevel->SetFixedWidth(panelora::TextWidth(pm, level, 3) + 6);
  }
}

// 1 and 2 pick a picture and other values hide the label. The picture is 16 high from top: a top
// of 11 gives the area 0,11,16,27.
void CUserInfoDlg::ShowSex(int sex, int top) {
  if (!m_pSex) return;
  m_pSex->SetVisible(sex == 1 || sex == 2);
  if (sex != 1 && sex != 2) return;
  const char16_t* file = sex == 1 ? u"userinfoimage/man.png" : u"userinfoimage/women.png";
  m_pSex->SetBkImage(platform::FormatW(u"file='%s'  dest='0,%d,16,%d'", file, top, top + 16).c_str());
}

// Both labels are hidden first, so a redraw with a missing or partial birthday leaves nothing old
// on screen. A birthday of 0 means none is given.
void CUserInfoDlg::ShowBirthday(std::uint32_t birthday, int badBecomes) {
  if (m_pAge) m_pAge->SetVisible(false);
  if (m_pBirth) m_pBirth->SetVisible(false);
  if (birthday == 0) return;
  int ageIndex = 0, month = 0, day = 0;
  SplitBirthday(birthday, ageIndex, month, day);
  // One bad part replaces both: 19901345 has month 13 and day 45, and with badBecomes 1 it is
  // shown as 1 January. With badBecomes 0 the date would stay hidden.
  if (month > 12 || day > 31) month = day = badBecomes;
  CPaintManagerUI& pm = m_PaintManager;
  // Buckets from kAgeBucketSecret upwards show no age, though the date below may still appear.
  if (m_pAge && ageIndex < panelora::kAgeBucketSecret) {
    m_pAge->SetText(panelora::kAgeLabels[ageIndex]);
    m_pAge->SetFixedWidth(panelora::TextWidth(pm, panelora::kAgeLabels[ageIndex], 0) + 20);
    m_pAge->SetVisible(true);
  }
  if (m_pBirth && month != 0 && day != 0) {
    const std::u16string text = platform::FormatW(u"%d月%d日", month, day);
    m_pBirth->SetText(text.c_str());
    m_pBirth->SetFixedWidth(panelora::TextWidth(pm, text, 0) + 40);
    m_pBirth->SetBkImage(u"file='userinfoimage/cake.png'  dest='0,10,16,26'");
    m_pBirth->SetVisible(true);
  }
}

// star counts from 1, while the names and picture files count from 0: star 1 takes kStarNames[0]
// and star_0.png.
void CUserInfoDlg::ShowStar(int star) {
  if (!m_pStar) return;
  m_pStar->SetVisible(star >= 1 && star <= panelora::kStarCount);
  // Also guards the index star - 1 below against values out of range.
  if (!m_pStar->IsVisible()) return;
  m_pStar->SetText(panelora::kStarNames[star - 1]);
  m_pStar->SetBkImage(platform::FormatW(u"file='userstar/star_%d.png' dest='0,11,16,27'", star - 1).c_str());
}

// Fits the box to the wrapped text: three lines measuring 48 in all give 48 + 4 * 3 + 14 = 74.
// Short or empty text gets minHeight.
void CUserInfoDlg::ShowIntro(const std::u16string& text, int minHeight) {
  if (m_pIntro) {
    m_pIntro->DefaultWordBreak(true);
    m_pIntro->SetText(text.c_str());
  }
  if (!m_pIntroBox) return;
  const panelora::Wrapped size = panelora::WrapText(m_PaintManager, text, 0, kIntroMaxWidth);
  if (size.lines == 0) {
    m_pIntroBox->SetFixedHeight(minHeight);
    return;
  }
  m_pIntroBox->SetFixedHeight(std::max(size.height + 4 * size.lines + 14, minHeight));
}

// All the other overloads end here. The id shown is m_uid and not the record's, so m_uid must be
// set before the call.
void CUserInfoDlg::InitData(const user_info* r) {
  if (!r) return;
  CPaintManagerUI& pm = m_PaintManager;
  const std::u16string name = r->GetShowName() + u" ";
  ShowTitle(name, m_pTitleLevel, platform::FormatW(u"%u", static_cast<unsigned>(r->ui16Level)));
  if (m_pSign) {
    // Others' texts go in as plain text: no label here shows markup.
    m_pSign->SetVisible(!r->strSign.empty());
    m_pSign->SetFixedWidth(std::min(panelora::TextWidth(pm, r->strSign, 4), kSignMax));
    m_pSign->SetText(r->strSign.c_str());
    m_pSign->SetToolTip(r->strSign.c_str());
  }

  // Kept in a member because OnHeadClicked opens the same picture later.
  m_headPath = CTVPathMgr::Instance().GetUserHeadPath(r->ui16IconId, r->strIconFile, 60);
  if (m_pUserIcon) {
    m_pUserIcon->SetNormalImage(platform::FormatW(
        u"file='big_head_0.png' file='%s' dest='4,4,64,64' roundcorner='8,8'", m_headPath.c_str()).c_str());
    const std::u16string hot = platform::FormatW(u"file='big_head_1.png' file='%s' dest='4,4,64,64' roundcorner='8,8'",
                                                 m_headPath.c_str());
    m_pUserIcon->SetHotImage(hot.c_str());
    m_pUserIcon->SetPushedImage(hot.c_str());
  }
  if (m_pUserId) m_pUserId->SetText(platform::FormatW(u"%u", m_uid).c_str());
  // The plain nickname, while the title above uses GetShowName.
  if (m_pUserName) m_pUserName->SetText(r->strNick.c_str());
  ShowSex(r->ui8Sex, 11);
  ShowBirthday(r->ui32Birthday, 1);
  ShowStar(r->ui8StarSign);
  if (m_pArea) m_pArea->SetText(panelora::RegionText(r->ui8Province, r->ui8City).c_str());
  ShowIntro(panelora::CleanMultiline(r->strIntro, true), kIntroMinHeight);
  // The caption is skipped while there is no window yet.
  if (m_hWnd) SetWindowTextW(m_hWnd, platform::FormatW(u"%s的资料", name.c_str()).c_str());
  // Redraws the icons from the record's extra data; a record without played games clears the row.
  ShowGameIcon(r->objExtra);
}

// Takes the birthday as decimal year, month and day: 19900521 gives month 5 and day 21. The age is
// the plain difference of years by server time, whatever the month, and the output is the index of
// an age bucket, not the age.
void CUserInfoDlg::SplitBirthday(std::uint32_t birthday, int& ageIndex, int& month, int& day) {
  month = static_cast<int>(birthday / 100 % 100);
  day = static_cast<int>(birthday % 100);
  const int age = panelora::LocalYear(CIMDataMgr::Instance().GetServerTime()) - static_cast<int>(birthday / 10000);
  ageIndex = 0;
  // Goes from the oldest bucket down and stops at the first whose least age is reached. If none
  // fits, index 0 stays.
  for (int i = panelora::kAgeBucketCount - 1; i >= 1; --i) {
    if (panelora::kAgeLeast[i] <= age) {
      ageIndex = i;
      break;
    }
  }
}

// The way back from SplitBirthday, except that the year is counted from the bucket's least age, so
// the exact year of birth is lost. Year 2000, month 5, day 21 gives (2000 * 100 + 5) * 100 + 21 =
// 20000521. An index out of range is treated as 0.
std::uint32_t CUserInfoDlg::MakeBirthday(int ageIndex, int month, int day) {
  if (ageIndex < 0 || ageIndex >= panelora::kAgeBucketCount) ageIndex = 0;
  const int year = panelora::LocalYear(CIMDataMgr::Instance().GetServerTime()) - panelora::kAgeLeast[ageIndex];
  return static_cast<std::uint32_t>((year * 100 + month) * 100 + day);
}

// Each range covers parts of two neighbouring months, so testing its two ends is enough, even
// across the new year: 25 December matches row 9 by its start and 10 January by its end. The
// result counts from 0, unlike the star given to ShowStar, and is also 0 when nothing matches.
int CUserInfoDlg::GetStarIndex(int month, int day) {
  for (int i = 0; i < panelora::kStarCount; ++i) {
    const int* r = kStarRanges[i];
    if ((month == r[0] && day >= r[1]) || (month == r[2] && day <= r[3])) return i;
  }
  return 0;
}

void CUserInfoDlg::ShowGameIcon(const ProtoValue& extra) {
  if (!m_pGames) return;
  // Cleared before any return below, so a redraw neither doubles the icons nor keeps old ones.
  m_pGames->RemoveAll();
  const ProtoValue& played = extra[u"arrPlayedGames"];
  if (!played.isArray() || played.size() == 0) return;
  // The set drops repeated ids and puts the icons in ascending order of id. Entries that are not
  // integers are skipped.
  std::set<unsigned int> ids;
  for (unsigned int i = 0; i < played.size(); ++i) {
    const ProtoValue& id = played[i];
    if (id.isInt()) ids.insert(static_cast<unsigned int>(id));
  }
  for (unsigned int id : ids) {
    auto* icon = new CButtonUI;
    icon->SetFixedWidth(kGameIconSize);
    icon->SetFixedHeight(kGameIconSize);
    icon->SetEnabled(false);
    const std::u16string name = GameInfoMgr::Instance().GetGameName(id);
    if (!name.empty()) icon->SetToolTip(name.c_str());
    const std::u16string path = CTVPathMgr::Instance().GetGameIconPath(static_cast<int>(id), 25);
    icon->SetBkImage(platform::FormatW(u"file='%s' roundcorner='4,4'", path.c_str()).c_str());
    // The layout owns the added controls and deletes them in RemoveAll, so they are not freed
    // here.
    m_pGames->Add(icon);
    auto* gap = new CLabelUI;
    gap->SetFixedWidth(kGameIconGap);
    m_pGames->Add(gap);
  }
}

void CUserInfoDlg::ShowFriendsPage(bool show) {
  if (m_pInfoPage) m_pInfoPage->SetVisible(!show);
  if (m_pFriendsPage) m_pFriendsPage->SetVisible(show);
  if (!show) return;
  if (!CIMDataMgr::Instance().m_bConnected) CBubbleTip::Instance().ShowTips(m_hWnd, u"服务器连接已断开！");
  // Friends are requested while none are stored; later visits reuse the list. A lost connection
  // brings up the tip but does not hold back the request.
  if (m_friends.empty()) {
    ProtoValue request(ProtoValue::ObjectType);
    request[u"ui32Uid"] = m_uid;
    IMMain::Instance().GetUserFriends(request);
  }
}

// One's own friends appear under the name the data manager has for them, others under the nickname
// sent with the item.
std::u16string CUserInfoDlg::FriendItemName(const ProtoValue& item) const {
  CIMDataMgr& data = CIMDataMgr::Instance();
  const std::uint32_t uid = U32(item[u"ui32Uid"]);
  if (data.IsFriend(uid)) {
    if (const user_info* r = data.GetUserInfo(uid)) return r->GetShowName();
  }
  return item[u"strNick"].string();
}

void CUserInfoDlg::ShowItsFriendLst() {
  if (m_friends.empty()) return;
  // Sorts a copy, so m_friends keeps its order of arrival.
  std::vector<ProtoValue> sorted = m_friends;
  std::stable_sort(sorted.begin(), sorted.end(), [this](const ProtoValue& a, const ProtoValue& b) {
    const bool offA = user_info::IsShownOffline(static_cast<std::uint8_t>(a[u"ui8State"]));
    const bool offB = user_info::IsShownOffline(static_cast<std::uint8_t>(b[u"ui8State"]));
    // Users shown as offline go last. Names decide next, and the user id settles equal names so
    // that the order is the same each time.
    if (offA != offB) return !offA;
    const int byName = CPinyinMap::Instance().compare(FriendItemName(a), FriendItemName(b));
    if (byName != 0) return byName < 0;
    return U32(a[u"ui32Uid"]) < U32(b[u"ui32Uid"]);
  });
  if (m_pFriendList) m_pFriendList->RemoveAll();
  for (ProtoValue& item : sorted) AddFriendItem(item);
}

// Builds one row: head picture and name on the left, signature on the right. The picture is gray
// when the friend is shown as offline, and also when our own connection is down.
void CUserInfoDlg::AddFriendItem(ProtoValue item) {
  if (!m_pFriendList) return;
  const std::uint32_t uid = U32(item[u"ui32Uid"]);
  const bool gray = user_info::IsShownOffline(static_cast<std::uint8_t>(item[u"ui8State"])) ||
                    !CIMDataMgr::Instance().m_bConnected;
  auto* row = new CListContainerElementUI;
  row->SetFixedHeight(kFriendRowHeight);
  // Notify knows friend rows by this kind code, and the menu code reads the user id back from the
  // tag.
  row->SetKindCode(kFriendRowKind);
  row->SetContextMenuUsed(true);
  row->SetTag(uid);

  auto* left = new CHorizontalLayoutUI;
  left->SetFixedWidth(kFriendNameWidth);
  auto* name = new CLabelUI;
  const std::u16string head = CTVPathMgr::Instance().GetUserHeadPath(
      static_cast<int>(static_cast<unsigned>(item[u"ui16IconId"])), item[u"strIconFile"].string(), 20);
  name->SetBkImage(platform::FormatW(gray ? u"file='%s' gray='true' dest='20,3,40,23' roundcorner='4,4'"
                                          : u"file='%s' dest='20,3,40,23' roundcorner='4,4'",
                                     head.c_str())
                       .c_str());
  name->SetText(FriendItemName(item).c_str());
  name->SetTextPadding(RECT{45, 8, 0, 0});
  name->SetTextStyle(DT_SINGLELINE | DT_END_ELLIPSIS);
  name->SetTextColor(kRowNameColor);
  left->Add(name);
  row->Add(left);

  auto* right = new CHorizontalLayoutUI;
  // A row stacks its children: the signature starts where the name part ends.
  right->SetPadding(RECT{kFriendNameWidth, 0, 0, 0});
  auto* sign = new CLabelUI;
  sign->SetText(item[u"strSign"].string().c_str());
  sign->SetTextPadding(RECT{5, 8, 0, 0});
  sign->SetTextStyle(DT_SINGLELINE | DT_END_ELLIPSIS);
  sign->SetTextColor(kRowSignColor);
  right->Add(sign);
  row->Add(right);
  m_pFriendList->Add(row);
}

// Works on the selected row. The choice comes back as WM_USERINFO_MENU_CMD and is carried out in
// OnRowMenu.
void CUserInfoDlg::ShowRowMenu() {
  if (!m_pFriendList) return;
  const int sel = m_pFriendList->GetCurSel();
  CControlUI* row = sel >= 0 ? m_pFriendList->GetItemAt(sel) : nullptr;
  if (!row) return;
  const auto uid = static_cast<std::uint32_t>(row->GetTag());
  auto* menu = new CMenuWnd(m_hWnd);
  menu->Init(nullptr, GetSkinFolder(), u"xml\\MenuCommon.xml", WM_USERINFO_MENU_CMD);
  if (CIMDataMgr::Instance().IsFriend(uid)) {
    menu->AddMenuItem(kMenuViewProfile, u"查看资料");
    menu->AddMenuItem(kMenuSendMessage, u"发送消息");
  } else {
    // Shares its command with sending a message; OnRowMenu tells the two apart by asking again
    // whether the user is a friend.
    menu->AddMenuItem(kMenuSendMessage, u"加为好友");
  }
  POINT pt{0, 0};
  GetCursorPos(&pt);
  menu->ShowMenu(pt);
}

// Hands over where the contact came from and the known record, so the dialog can be filled at
// once. Does nothing if no dialog is returned.
void CUserInfoDlg::OpenAddFriend(std::uint32_t uid, const ProtoValue& record) {
  if (CApplyCommonDlg* dlg = CCommonDlgMgr::Instance().ShowAddFriendDlg(uid, nullptr)) {
    dlg->SetOrigin(m_origin);
    dlg->InitData(record);
  }
}

// Reads the selection anew, as the command arrives in a message after the menu was built. No
// selected row means nothing is done.
void CUserInfoDlg::OnRowMenu(UINT item) {
  if (!m_pFriendList) return;
  const int sel = m_pFriendList->GetCurSel();
  CControlUI* row = sel >= 0 ? m_pFriendList->GetItemAt(sel) : nullptr;
  if (!row) return;
  const auto uid = static_cast<std::uint32_t>(row->GetTag());
  // Points into m_friends, so it holds just until that vector changes; the branches below copy the
  // item before opening a window.
  const ProtoValue* stored = nullptr;
  for (const ProtoValue& f : m_friends) {
    if (U32(f[u"ui32Uid"]) == uid) stored = &f;
  }
  if (item == kMenuViewProfile) {
    if (!stored) return;
    // A copy: the new window may close this one's data under it.
    const ProtoValue copy = *stored;
    if (CUserInfoDlg* dlg = CCommonDlgMgr::Instance().ShowUserInfoDlg(uid, nullptr)) dlg->InitData(copy);
  } else if (item == kMenuSendMessage) {
    // Asked at the time of the choice: the friendship may have changed while the menu was open.
    if (CIMDataMgr::Instance().IsFriend(uid)) {
      CPaneloraLibAgent::Instance().OpenUserChatDlg(uid);
    } else if (stored) {
      const ProtoValue copy = *stored;
      if (CApplyCommonDlg* dlg = CCommonDlgMgr::Instance().ShowAddFriendDlg(uid, nullptr)) dlg->InitData(copy);
    }
  }
}

void CUserInfoDlg::Notify(TNotifyUI& msg) {
  if (msg.sType == u"menu" && msg.pSender && msg.pSender->GetKindCode() == kFriendRowKind) {
    ShowRowMenu();
  } else if (msg.sType == u"click" && msg.pSender) {
    const CDuiString name = msg.pSender->GetName();
    if (name == u"btn_close") {
      Close(1);
    } else if (name == u"btn_min") {
      SendMessageW(m_hWnd, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    } else if (name == u"btn_user_icon") {
      OnHeadClicked();
    } else if (name == u"btn_add_friend") {
      // The button does nothing for someone who is already a friend.
      if (!CIMDataMgr::Instance().IsFriend(m_uid)) OpenAddFriend(m_uid, m_user);
    } else if (name == u"opt_its_friend") {
      ShowFriendsPage(true);
    } else if (name == u"opt_user_info") {
      ShowFriendsPage(false);
    }
  }
  // The base sees every notification, including those handled above.
  CIMWindowBase::Notify(msg);
}

LRESULT CUserInfoDlg::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  if (uMsg == WM_MOVE) {
    CCommonDlgMgr::Instance().RemoveLastWnd(m_hWnd);
  } else if (uMsg == WM_USERINFO_MENU_CMD) {
    // The menu command is this window's own and ends here, without reaching the base.
    OnRowMenu(static_cast<UINT>(wParam));
    return 0;
  }
  // The rich-edit menu and re-skinning are the base's.
  return CIMWindowBase::HandleMessage(uMsg, wParam, lParam);
}

// Events about other users arrive here too, so most cases compare the id first. For the removed
// and changed events it comes in param2, for the friends result in the data.
void CUserInfoDlg::OnIMEvent(unsigned long event, unsigned int, long param2, const ProtoValue& data) {
  const auto target = static_cast<std::uint32_t>(param2);
  switch (event) {
    case IMEVT_FRIEND_REMOVED:
      if (target == m_uid) Close(1);
      break;
    case IMEVT_USER_INFO_CHANGED:
      if (target == m_uid) InitData();
      break;
    case IMEVT_ONLINE_STATE_CHANGED:
      // Redraws for a state change whatever user the event names.
      InitData();
      break;
    case IMEVT_USER_FRIENDS_RESULT: {
      if (!m_pFriendList || U32(data[u"ui32Uid"]) != m_uid) break;
      const ProtoValue& items = data[u"vctItm"];
      // Parts with items are merged into m_friends without drawing; an empty part marks the end
      // and builds the list. With parts of 20, 5 and 0 items, the rows are made on the third.
      if (items.size() == 0) {
        ShowItsFriendLst();
        break;
      }
      CIMDataMgr& dm = CIMDataMgr::Instance();
      for (unsigned int i = 0; i < items.size(); ++i) {
        // Copied because the event data is const and the friend mark is written into the item.
        ProtoValue item = items[i];
        const std::uint32_t uid = U32(item[u"ui32Uid"]);
        const bool isFriend = dm.IsFriend(uid);
        item[u"ui8IsFriend"] = isFriend ? 1u : 0u;
        // Keeps just the people who are also our own friends, so the page lists friends in common.
        if (!isFriend) continue;
        // A user already stored is replaced in place, so a repeated answer brings fresh data and
        // no second row.
        auto same = std::find_if(m_friends.begin(), m_friends.end(),
                                 [uid](const ProtoValue& f) { return U32(f[u"ui32Uid"]) == uid; });
        if (same != m_friends.end())
          *same = item;
        else
          m_friends.push_back(item);
      }
      break;
    }
    default:
      break;
  }
}

void CUserInfoDlg::OnHeadClicked() { CCommonDlgMgr::Instance().ShowIMImageHelper(m_headPath.c_str(), m_hWnd); }

void CUserInfoDlg::ForgetWindow() {
  // Uses the id the window was filed under, not m_uid, which may have changed. Windows built
  // without an id have nothing to remove.
  if (m_filedUid) CCommonDlgMgr::Instance().RemoveUserInfoDlg(m_filedUid);
}

void CUserInfoDlg::OnFinalMessage(HWND hWnd) {
  // The cleanup uses this object, so it must run while the object still exists. Without
  // RemoveListener, IMMain would go on sending events to a window that is gone.
  EndFinalMessage(hWnd, [this] {
    IMMain::Instance().RemoveListener(this);
    ForgetWindow();
  });
}
