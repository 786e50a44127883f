/*
 * Runs the single window for finding friends and groups: requests go out through IMMain and
 * answers come back in OnIMEvent. Search answers arrive as events with items, closed by one
 * without items. Users collect in m_users and become cards in a list; groups collect in m_groups
 * and are drawn one page at a time into fixed slots. Buttons carry the index of their record as a
 * tag, which Notify uses to find what was clicked, so records and controls have to change
 * together. FindControls must run before the other methods touch a control.
 */
#include "UI/SeekFriendGroupDlg.h"

#include <algorithm>
#include <set>

#include "colloq/ChatDlgMap.h"
#include "dialogs/ApplyCommonDlg.h"
#include "dialogs/BubbleTip.h"
#include "dialogs/CommonDlgMgr.h"
#include "dialogs/GroupInfoDlg.h"
#include "dialogs/UserInfoDlg.h"
#include "messra/IMDataMgr.h"
#include "messra/IMMain.h"
#include "platform/Format.h"
#include "setvara/AppConfig.h"
#include "setvara/TVPathMgr.h"
#include "uikit/ButtonUI.h"
#include "uikit/ComboUI.h"
#include "uikit/ContainerUI.h"
#include "uikit/LabelUI.h"
#include "uikit/ListUI.h"
#include "uikit/RenderEngine.h"
#include "uikit/RichEditUI.h"
#include "uikit/WinUser.h"
#include "utilon/GameInfoMgr.h"
#include "utilon/Geography.h"
#include "utilon/WindowUtils.h"

#include "UI/FriendCardUI.h"
#include "UI/ListCommon.h"

using namespace DuiLib;

namespace {

constexpr char16_t kTitle[] = u"查找好友/群";
constexpr char16_t kOffline[] = u"服务器连接已断开！";
constexpr DWORD kDlgStyle = 0x80CA0000;  // pop-up, caption, system menu, minimise box
constexpr int kTabFontSelected = 4;
constexpr int kTabFontNormal = 0;
// Sent as the group type when no particular type is chosen. It lies outside the indexes 0 to 6 of
// kGroupTypes.
constexpr int kAnyGroupType = 100;
constexpr int kCardHeight = 65;
constexpr int kNameFont = 4;
constexpr int kGroupNameFont = 5;
constexpr int kGroupNameHoverFont = 8;

// Indexed by the ui8GrpType of a group record, so the order is part of the data format.
// SearchGroups sends the same codes, derived from the position in the type box.
const char16_t* const kGroupTypes[] = {u"游戏", u"交友", u"情感", u"亲子", u"旅游", u"工作", u"其他"};

// Set by Open and cleared when the window has ended; it is what limits the dialog to one window.
CSeekFriendGroupDlg* g_instance = nullptr;
// Pages of the next recommendation requests; kept when the dialog closes.
unsigned g_friendRecPage = 0;
unsigned g_groupRecPage = 0;

// A value of another type becomes an empty string instead of being converted.
std::u16string Text(const ProtoValue& v) { return v.isString() ? v.string() : std::u16string(); }
std::uint32_t Uid(const ProtoValue& user) { return static_cast<unsigned int>(user[u"ui32Uid"]); }
std::uint32_t GroupId(const ProtoValue& group) { return static_cast<unsigned int>(group[u"ui32GrpId"]); }

// Names and intros come from other users: they must not mark the text up.
std::u16string Escaped(const std::u16string& text) {
  return std::u16string(CRenderEngine::EscapeHtmlText(text.c_str()).GetData());
}

std::u16string ImageAttr(const std::u16string& path, const char16_t* rest) {
  // An empty result means no image. The path goes between quotes in the attribute text, so one
  // that fails the check is not used at all.
  if (path.empty() || !listcommon::IsSafeImagePath(path)) return u"";
  return platform::FormatW(u"file='%s' %s", path.c_str(), rest);
}

std::u16string GroupTypeText(const ProtoValue& group) {
  const int type = static_cast<int>(group[u"ui8GrpType"]);
  // A type code outside the table gives an empty text instead of reading past its end.
  return type >= 0 && type < static_cast<int>(std::size(kGroupTypes)) ? kGroupTypes[type] : u"";
}

// Full when the members reach the maximum; a record without a maximum is not full.
bool IsFull(const ProtoValue& group) {
  // With 200 of 200 members a group is full, with 199 of 200 it is not, and 5 of 0 is not full
  // either because the maximum is unknown.
  const int members = static_cast<int>(group[u"ui16MemNum"]);
  const int most = static_cast<int>(group[u"ui16MaxMemNum"]);
  return most > 0 && members >= most;
}

std::u16string LocationText(const ProtoValue& user) {
  const CGeoState* state = CGeography::Instance().GetChinaState(static_cast<std::uint8_t>(user[u"ui8Province"]));
  // An unknown province gives no text at all, and an unknown city leaves the province name alone.
  if (!state) return u"";
  std::u16string text = state->GetName();
  if (const CGeoCity* city = state->FindCity(static_cast<std::uint8_t>(user[u"ui8City"])))
    text += u" " + city->GetName();
  return text;
}

// The next page of a recommendation counter (from 0 after a reset).
ProtoValue RecommendRequest(unsigned& page, bool reset) {
  if (reset) page = 0;
  ProtoValue request(ProtoValue::ObjectType);
  // The request takes the current page and the counter then moves on: after a reset the first
  // request asks for page 0 and the next for page 1. The counter is passed by reference, so
  // friends and groups advance separately.
  request[u"ui16Page"] = page++;
  request[u"ui8NumPerPage"] = static_cast<unsigned>(CSeekFriendGroupDlg::kGroupsPerPage);
  return request;
}

// The cast is not checked, so the skin must give this name to a control of type T.
template <typename T>
T* Find(CPaintManagerUI& pm, const std::u16string& name) {
  return static_cast<T*>(pm.FindControl(name.c_str()));
}

}  // namespace

CSeekFriendGroupDlg* CSeekFriendGroupDlg::Open() {
  CSeekFriendGroupDlg* dlg = g_instance;
  if (dlg) {
    // A minimised window is restored; one that is already open is brought to the front.
    if (::IsIconic(dlg->GetHWND()))
      ::ShowWindow(dlg->GetHWND(), SW_RESTORE);
    else
      WindowUtils::SetForegroundWindowEx(dlg->GetHWND(), true);
  } else {
    dlg = new CSeekFriendGroupDlg;
    // Set before CreateEx, so GetInstance already answers while the window is being built.
    g_instance = dlg;
    dlg->CreateEx(nullptr, kTitle, kDlgStyle, 0, 0, 0, 0, 0, nullptr, false, true);
    dlg->ShowWindow(true, true);
  }
  // The window opens without a connection too; the tip only tells the user why searching will not
  // work.
  if (!dlg->IsConnected()) dlg->ShowOfflineTip();
  return dlg;
}

CSeekFriendGroupDlg* CSeekFriendGroupDlg::GetInstance() { return g_instance; }

CDuiString CSeekFriendGroupDlg::GetSkinFile() { return u"xml\\SeekFriendGroupDlg.xml"; }

CDuiString CSeekFriendGroupDlg::GetSkinFolder() {
  return CDuiString((CPaintManagerUI::GetInstancePath() + CAppConfig::Instance().m_strSkinFolder.c_str()).GetData());
}

void CSeekFriendGroupDlg::FindControls() {
  CPaintManagerUI& pm = m_PaintManager;
  m_btnSeekFriend = Find<CButtonUI>(pm, u"btn_seek_friend");
  m_btnSeekGroup = Find<CButtonUI>(pm, u"btn_seek_group");
  m_seekFriend = pm.FindControl(u"seek_friend");
  m_seekGroup = pm.FindControl(u"seek_group");
  m_editFriend = Find<CRichEditUI>(pm, u"edit_search_friend");
  m_btnSearchFriend = Find<CButtonUI>(pm, u"btn_search_friend");
  m_cards = Find<CListUI>(pm, u"lst_search_friend");
  m_friendRet = Find<CLabelUI>(pm, u"lb_find_friend_ret");
  m_unfindFriend = pm.FindControl(u"lb_unfind_friend_tip");
  m_btnFriendRecChange = pm.FindControl(u"btn_friend_rec_change");
  m_btnReturn = pm.FindControl(u"btn_return");
  m_bg = pm.FindControl(u"vlt_bg");
  m_editGroup = Find<CRichEditUI>(pm, u"edit_search_group");
  m_groupType = Find<CComboUI>(pm, u"comb_grouptype");
  m_groupRet = Find<CLabelUI>(pm, u"lb_find_group_ret");
  m_unfindGroup = pm.FindControl(u"lb_unfind_group_tip");
  m_btnGroupRecChange = pm.FindControl(u"btn_group_rec_change");
  m_btnPrePage = pm.FindControl(u"btn_group_prepage");
  m_btnNextPage = pm.FindControl(u"btn_group_nextpage");
  m_returnGrpRec = pm.FindControl(u"vlt_returngrprec");
  for (int i = 0; i < kSlots; ++i) {
    // The skin numbers its slots from 1, so m_slots[0] is made of vlt_group1, group1_icon,
    // group1_name and so on.
    const int n = i + 1;
    Slot& s = m_slots[i];
    s.box = pm.FindControl(platform::FormatW(u"vlt_group%d", n).c_str());
    s.icon = pm.FindControl(platform::FormatW(u"group%d_icon", n).c_str());
    s.name = Find<CLabelUI>(pm, platform::FormatW(u"group%d_name", n));
    s.type = pm.FindControl(platform::FormatW(u"group%d_type", n).c_str());
    s.sign = pm.FindControl(platform::FormatW(u"group%d_sign", n).c_str());
    s.members = pm.FindControl(platform::FormatW(u"group%d_member_num", n).c_str());
    s.apply = Find<CButtonUI>(pm, platform::FormatW(u"group%d_apply_group", n));
  }
}

void CSeekFriendGroupDlg::InitIMWindow() {
  // Has to come first, as the lines below use the pointers it fills.
  FindControls();
  SetWindowTextW(GetHWND(), kTitle);
  m_cards->SetHotItemBkColor(0);
  m_cards->SetSelectedItemBkColor(0);
  m_btnSearchFriend->SetDisabledTextColor(0xFFFFFFFF);
  // A type box without a selection gets its first entry, which SearchGroups treats as any type.
  if (m_groupType && m_groupType->GetCurSel() < 0) m_groupType->SelectItem(0, false, false);
  // Listening starts before the first request goes out, so its answer cannot be missed.
  IMMain::Instance().AddListener(this);
  // No groups are loaded yet, so this hides the slots. Group recommendations are requested when
  // the group tab is opened.
  ShowGroupRecommendMode();
  RequestFriendRecommend(true);
}

void CSeekFriendGroupDlg::OnFinalMessage(HWND hWnd) {
  // Events must stop before the window object ends. Once the callback has cleared g_instance, the
  // next Open creates a new dialog.
  IMMain::Instance().RemoveListener(this);
  EndFinalMessage(hWnd, [] { g_instance = nullptr; });
}

bool CSeekFriendGroupDlg::IsConnected() const { return CIMDataMgr::Instance().m_bConnected; }

void CSeekFriendGroupDlg::ShowOfflineTip() { CBubbleTip::Instance().ShowTips(GetHWND(), kOffline); }

void CSeekFriendGroupDlg::SelectTab(bool friends) {
  // Exactly one of the two pages is visible, and the font of the tab buttons shows which.
  m_seekFriend->SetVisible(friends);
  m_seekGroup->SetVisible(!friends);
  m_btnSeekFriend->SetFont(friends ? kTabFontSelected : kTabFontNormal);
  m_btnSeekGroup->SetFont(friends ? kTabFontNormal : kTabFontSelected);
  SetWindowTextW(GetHWND(), kTitle);
}

void CSeekFriendGroupDlg::ShowFriendTab() { SelectTab(true); }

void CSeekFriendGroupDlg::ShowGroupTab(bool askRecommendations) {
  SelectTab(false);
  // Asks only while no groups are held, so changing tabs does not replace search results with
  // recommendations.
  if (askRecommendations && m_groups.empty()) RequestGroupRecommend(true);
}

void CSeekFriendGroupDlg::SearchFriendText(const std::u16string& text) {
  // The text goes into the box even when offline, ready for another try. StartFriendSearch reads
  // it back from there.
  m_editFriend->SetText(text.c_str());
  if (!IsConnected()) {
    ShowOfflineTip();
    return;
  }
  StartFriendSearch(true);
}

void CSeekFriendGroupDlg::SearchGroupText(const std::u16string& text) {
  m_editGroup->SetText(text.c_str());
  // Goes through the button's click so that the connection check and the clearing of old groups in
  // Notify apply here as well.
  m_PaintManager.SendNotify(m_PaintManager.FindControl(u"btn_search_group"), u"click");
}

void CSeekFriendGroupDlg::RequestFriendRecommend(bool reset) {
  IMMain::Instance().FriendRecommend(RecommendRequest(g_friendRecPage, reset));
}

void CSeekFriendGroupDlg::RequestGroupRecommend(bool reset) {
  IMMain::Instance().GroupRecommend(RecommendRequest(g_groupRecPage, reset));
}

bool CSeekFriendGroupDlg::SearchFriends() {
  const std::u16string text = m_editFriend->GetText().GetData();
  // An empty box sends nothing, and the false result keeps StartFriendSearch from clearing the
  // cards shown.
  if (text.empty()) return false;
  ProtoValue request(ProtoValue::ObjectType);
  request[u"strSearch"] = text;
  IMMain::Instance().FindFriends(request);
  return true;
}

void CSeekFriendGroupDlg::StartFriendSearch(bool fromButton) {
  if (!m_editFriend->GetText().IsEmpty() && m_bg->IsVisible()) m_bg->SetVisible(false);
  if (!SearchFriends()) return;
  // Only a search started by the button swaps the "change" button for "return" at once. After
  // Enter the swap waits for ShowFriendResults.
  if (fromButton) {
    m_btnFriendRecChange->SetVisible(false);
    m_btnReturn->SetVisible(true);
  }
  // The disabled button also serves as the mark of a running search: OnIMEvent drops
  // recommendation answers while it is set. The closing event of the search enables it again.
  m_btnSearchFriend->SetEnabled(false);  // until the answer ends
  // The answer's users are appended to m_users, so the list has to start empty.
  ClearCards();
}

// A later page is shown only once it arrives: a request that fails leaves the
// page shown in place.
bool CSeekFriendGroupDlg::SearchGroups(int page) {
  // Remembers which page is on its way, while m_page stays the page on screen until the answer is
  // complete.
  m_askedPage = page;
  // Page 0 means a new search. Its text and type are stored here so that later pages use the same
  // terms, even if the user has edited the boxes meanwhile.
  if (page == 0) {
    m_page = 0;
    m_groupSearchText = m_editGroup->GetText().GetData();
    const int chosen = m_groupType ? m_groupType->GetCurSel() : 0;
    // The first entry and no selection both give 100. Entry 1 gives type 0 and entry 7 gives type
    // 6.
    m_groupSearchType = chosen <= 0 ? kAnyGroupType : chosen - 1;
  }
  ProtoValue request(ProtoValue::ObjectType);
  request[u"strSearch"] = m_groupSearchText;
  request[u"ui8GrpType"] = static_cast<unsigned>(m_groupSearchType);
  request[u"ui16Page"] = static_cast<unsigned>(page);
  request[u"ui8NumPerPage"] = static_cast<unsigned>(kGroupsPerPage);
  // Counts only requests that were accepted, since each of those is expected to bring a closing
  // event that OnIMEvent counts off.
  if (IMMain::Instance().SearchGroup(request)) ++m_groupQueries;
  return true;
}

// ---- users ----

void CSeekFriendGroupDlg::ClearCards() {
  // Cards and records go together, because the buttons on a card hold indexes into m_users.
  m_cards->RemoveAll();
  m_users.clear();
}

void CSeekFriendGroupDlg::AppendCards() {
  // Builds cards from the first user on, so the list must be empty beforehand. Row i of the list
  // then belongs to m_users[i], which RefreshCard depends on.
  const int count = static_cast<int>(m_users.size());
  for (int i = 0; i < count; ++i) {
    auto* card = new CFriendCardUI;
    m_cards->Add(card);
    BuildFriendCard(m_users[static_cast<std::size_t>(i)], card, i, count);
  }
}

void CSeekFriendGroupDlg::ShowFriendResults() {
  m_friendRet->SetText(
      platform::FormatW(u"{c #000000}为您找到相关用户{/c}{c #ff0000}%d{/c}{c #000000}个{/c}",
                        static_cast<int>(m_users.size()))
          .c_str());
  m_friendRet->SetVisible(true);
  m_btnFriendRecChange->SetVisible(false);
  m_btnReturn->SetVisible(true);
  // Only the cards are removed here. m_users holds the collected results, from which they are
  // built again.
  m_cards->RemoveAll();
  m_unfindFriend->SetVisible(m_users.empty());
  AppendCards();
}

// Recommended users are shown as cards too, under their own caption.
void CSeekFriendGroupDlg::ShowFriendRecommendations() {
  // Expects an empty list; the caller runs ClearCards before it fills m_users.
  m_friendRet->SetText(u"好友推荐：");
  m_unfindFriend->SetVisible(false);
  m_btnFriendRecChange->SetVisible(true);
  m_btnReturn->SetVisible(false);
  AppendCards();
}

// Only adds controls, so the card passed in must be new or emptied. The index ends up in the
// button tags, while the count serves only to find the last card. A control that is not a
// container is left untouched.
void CSeekFriendGroupDlg::BuildFriendCard(const ProtoValue& user, CControlUI* cardControl, int index, int count) {
  auto* card = static_cast<CContainerUI*>(cardControl->GetInterface(u"Container"));
  if (!card) return;
  const std::uint32_t uid = Uid(user);
  const bool isFriend = CIMDataMgr::Instance().IsFriend(uid);
  card->SetFixedHeight(kCardHeight);

  auto* column = new CVerticalLayoutUI;
  auto* row = new CHorizontalLayoutUI;
  // One unit of the 65 is left for the separator line: 64 for the row and 1 for the line.
  row->SetFixedHeight(kCardHeight - 1);
  card->Add(column);
  column->Add(row);

  auto* head = new CLabelUI;
  head->SetFixedWidth(40);
  head->SetFixedHeight(40);
  head->SetPadding(RECT{30, 10, 0, 0});
  head->SetBkImage(ImageAttr(CTVPathMgr::Instance().GetUserHeadPath(static_cast<std::uint16_t>(user[u"ui16IconId"]),
                                                                    Text(user[u"strIconFile"]), 40),
                             u"roundcorner='6,6'")
                       .c_str());
  row->Add(head);

  auto* lines = new CVerticalLayoutUI;
  // The right padding keeps "查看资料" and the add button off the card's edge,
  // level with the search button above the list.
  lines->SetPadding(RECT{10, 0, 20, 0});
  row->Add(lines);

  // Line 1: name and number, sex, location, profile button.
  auto* line1 = new CHorizontalLayoutUI;
  line1->SetFixedHeight(35);
  lines->Add(line1);
  const std::u16string nick = Text(user[u"strNick"]);
  auto* name = new CLabelUI;
  name->SetShowHtml(true);
  name->SetText(platform::FormatW(u"{f 4}{c #333333}%s{/c}{/f}{f 3}{c #666666} #%d{/c}{/f}", Escaped(nick).c_str(),
                                  static_cast<int>(uid))
                    .c_str());
  // The label's text contains markup and an escaped name, so the width is added up from the plain
  // nick and the plain number, with 8 to spare.
  name->SetFixedWidth(listcommon::TextWidth(m_cards, kNameFont, nick) +
                      listcommon::TextWidth(m_cards, -1, platform::FormatW(u" #%d", static_cast<int>(uid))) + 8);
  line1->Add(name);
  auto* sex = new CLabelUI;
  sex->SetFixedWidth(20);
  sex->SetFixedHeight(35);
  const int sexCode = static_cast<int>(user[u"ui8Sex"]);
  if (sexCode == 1) sex->SetBkImage(u"file='seekfriendgroup/sex_man.png'  dest='0,10,12,22'");
  if (sexCode == 2) sex->SetBkImage(u"file='seekfriendgroup/sex_women.png'  dest='0,10,12,22'");
  // Code 0 hides the label. A code other than 0, 1 or 2 leaves it visible but without a picture.
  sex->SetVisible(sexCode != 0);
  line1->Add(sex);
  auto* location = new CLabelUI;
  location->SetTextColor(0xFF9F9F9F);
  location->SetText(LocationText(user).c_str());
  line1->Add(location);
  auto* profile = new CButtonUI;
  profile->SetText(u"查看资料");
  profile->SetFixedWidth(60);
  // Its text ends where the add button under it ends.
  profile->SetAttribute(u"align", u"right");
  profile->SetTextColor(0x00585858);
  profile->SetHotTextColor(0xFF0EAEDF);
  profile->SetKindCode(kKindSeekViewProfile);
  // The position in m_users, not the user's number; OnCardButton looks the record up by it.
  profile->SetTag(static_cast<UINT_PTR>(index));
  line1->Add(profile);

  // Line 2: common friends, games played by both, add button.
  auto* line2 = new CHorizontalLayoutUI;
  line2->SetFixedHeight(20);
  lines->Add(line2);
  const int common = static_cast<int>(user[u"ui16CommFriend"]);
  auto* commonLabel = new CLabelUI;
  commonLabel->SetShowHtml(true);
  commonLabel->SetText(platform::FormatW(u"{c #9f9f9f}共同好友:{/c}{f 4}{c #61bdee}%d{/c}{/f} {c #9f9f9f}个  你们都在玩：{/c}",
                                         common)
                           .c_str());
  commonLabel->SetFixedWidth(static_cast<int>(std::to_string(common).size()) + 175);
  line2->Add(commonLabel);
  // The set shows each game once, in ascending order of its number, even if the array repeats it.
  std::set<int> games;
  const ProtoValue& played = user[u"arrCommPlayedGames"];
  // The array can also arrive later in an event of its own, which rebuilds the card. Without an
  // array there are simply no icons.
  if (played.isArray())
    for (unsigned i = 0; i < played.size(); ++i) games.insert(static_cast<int>(played[i]));
  for (int game : games) {
    auto* icon = new CLabelUI;
    icon->SetFixedWidth(20);
    icon->SetFixedHeight(20);
    icon->SetBkImage(ImageAttr(CTVPathMgr::Instance().GetGameIconPath(game, 25), u"roundcorner='4,4'").c_str());
    const std::u16string gameName = GameInfoMgr::Instance().GetGameName(static_cast<unsigned>(game));
    if (!gameName.empty()) icon->SetToolTip(gameName.c_str());
    line2->Add(icon);
    auto* gap = new CControlUI;
    gap->SetFixedWidth(5);
    line2->Add(gap);
  }
  // The blank control takes the remaining width and pushes the add button to the right edge.
  line2->Add(new CControlUI);
  auto* add = new CButtonUI;
  add->SetFixedHeight(20);
  add->SetFixedWidth(60);
  add->SetKindCode(kKindSeekAddFriend);
  add->SetTag(static_cast<UINT_PTR>(index));
  add->SetShowHtml(true);
  // This caption reflects the friendship at the time of building. OnCardButton checks it again on
  // the click.
  add->SetText(isFriend ? u"{f 3}发送消息{/f}" : u"+ {f 3}好友{/f}");
  add->SetTextColor(0x00FFFFFF);
  add->SetNormalImage(u"file='seekfriendgroup/btn_add_0.png' corner='2,2,2,2'");
  add->SetHotImage(u"file='seekfriendgroup/btn_add_1.png' corner='2,2,2,2'");
  add->SetPushedImage(u"file='seekfriendgroup/btn_add_2.png' corner='2,2,2,2'");
  line2->Add(add);

  // The last card gets no line: with five cards, only indexes 0 to 3 have one.
  if (index + 1 != count) {
    auto* line = new CControlUI;
    line->SetFixedHeight(1);
    line->SetBkColor(0xFFDBDBDB);
    line->SetPadding(RECT{20, 0, 20, 0});
    column->Add(line);
  }
}

void CSeekFriendGroupDlg::RefreshCard(std::uint32_t uid) {
  for (std::size_t i = 0; i < m_users.size(); ++i) {
    if (Uid(m_users[i]) != uid) continue;
    // The list row has the same index as the user. While search results are still arriving, a user
    // may have no card yet, and then there is nothing to redraw.
    auto* card = static_cast<CContainerUI*>(
        m_cards->GetItemAt(static_cast<int>(i)) ? m_cards->GetItemAt(static_cast<int>(i))->GetInterface(u"Container")
                                                : nullptr);
    if (!card) return;
    // Emptied first, since BuildFriendCard would otherwise add a second set of controls below the
    // old one.
    card->RemoveAll();
    BuildFriendCard(m_users[i], card, static_cast<int>(i), static_cast<int>(m_users.size()));
    return;
  }
}

// ---- groups ----

void CSeekFriendGroupDlg::ShowGroupResults() {
  m_unfindGroup->SetVisible(m_groups.empty());
  m_btnGroupRecChange->SetVisible(false);
  m_returnGrpRec->SetVisible(true);
  // Both page buttons stay visible on the first and last page too; Notify decides whether a click
  // on them has any effect.
  m_btnPrePage->SetVisible(true);
  m_btnNextPage->SetVisible(true);
  // Shows the total reported by the server, as m_groups holds only the pages fetched so far.
  m_groupRet->SetText(
      platform::FormatW(u"{c #000000}为您找到相关群{/c}{c #ff0000}%d{/c}{c #000000}个{/c}", m_total).c_str());
  RenderGroupPage();
}

void CSeekFriendGroupDlg::ShowGroupRecommendMode() {
  m_unfindGroup->SetVisible(false);
  m_btnGroupRecChange->SetVisible(true);
  // Recommendations are not paged; another set is requested instead.
  m_btnPrePage->SetVisible(false);
  m_btnNextPage->SetVisible(false);
  m_groupRet->SetText(u"群推荐：");
  m_returnGrpRec->SetVisible(false);
  RenderGroupPage();
}

// The font is a parameter so that the hover code can redraw the same text in another one.
std::u16string CSeekFriendGroupDlg::GroupNameText(const ProtoValue& group, int font) const {
  return platform::FormatW(u"{f %d}{c #333333}%s{/c}{/f}{c #666666} #%d{/c}", font,
                           Escaped(Text(group[u"strGrpName"])).c_str(), static_cast<int>(GroupId(group)));
}

void CSeekFriendGroupDlg::LabelApplyButton(CButtonUI* button, const ProtoValue& group, int index) {
  button->SetKindCode(kKindSeekJoinGroup);
  button->SetTag(static_cast<UINT_PTR>(index));
  // Slot buttons are reused from page to page, so a button disabled for a full group must be
  // enabled again for the next one.
  button->SetEnabled(true);
  // Membership is tested before fullness, so a member of a full group can still open its chat.
  if (CIMDataMgr::Instance().IsGroupMember(GroupId(group))) {
    button->SetText(u"{f 3}发送消息{/f}");
  } else if (IsFull(group)) {
    button->SetText(u"{f 3}人数已满{/f}");
    button->SetEnabled(false);
    button->SetDisabledTextColor(0xFFBDE4F3);
  } else {
    button->SetText(u"+ {f 3}加群{/f}");
  }
}

void CSeekFriendGroupDlg::RenderGroupPage() {
  for (int slot = 0; slot < kSlots; ++slot) {
    // Position in the whole result, not on the page. If a page held 6 groups, slot 1 of page 2
    // would show m_groups[13].
    const std::size_t index = static_cast<std::size_t>(m_page * kGroupsPerPage + slot);
    Slot& s = m_slots[slot];
    if (index >= m_groups.size()) {
      // A short last page hides its unused slots, which SlotUnder and the hover redraw then
      // ignore.
      s.box->SetVisible(false);
      continue;
    }
    const ProtoValue& g = m_groups[index];
    s.box->SetVisible(true);
    s.icon->SetBkImage(ImageAttr(CTVPathMgr::Instance().GetGroupHeadPath(static_cast<std::uint16_t>(g[u"ui16IconId"]),
                                                                         Text(g[u"strIconFile"]), 50),
                                 u"roundcorner='8,8'")
                           .c_str());
    s.icon->SetToolTip(u"详情");
    s.name->SetText(GroupNameText(g, kGroupNameFont).c_str());
    s.type->SetText(GroupTypeText(g).c_str());
    s.sign->SetText(Text(g[u"strIntro"]).c_str());
    s.members->SetText(platform::FormatW(u"%d/%d人", static_cast<int>(g[u"ui16MemNum"]),
                                         static_cast<int>(g[u"ui16MaxMemNum"]))
                           .c_str());
    // The index into m_groups is passed, not the slot, because the click handler uses the tag
    // directly.
    LabelApplyButton(s.apply, g, static_cast<int>(index));
  }
}

void CSeekFriendGroupDlg::RefreshApplyButton(std::uint32_t groupId) {
  // Only the page on screen is searched. Groups on other pages get a fresh label when
  // RenderGroupPage shows them.
  for (int slot = 0; slot < kSlots; ++slot) {
    const std::size_t index = static_cast<std::size_t>(m_page * kGroupsPerPage + slot);
    if (index < m_groups.size() && GroupId(m_groups[index]) == groupId)
      LabelApplyButton(m_slots[slot].apply, m_groups[index], static_cast<int>(index));
  }
}

int CSeekFriendGroupDlg::SlotUnder(POINT pt) const {
  for (int slot = 0; slot < kSlots; ++slot) {
    const Slot& s = m_slots[slot];
    if (!s.box->IsVisible()) continue;
    const RECT rc = s.name->GetPos();
    // Left and top edges count as inside, right and bottom do not: for a name from 10 to 50, x =
    // 49 hits and x = 50 misses.
    if (pt.x >= rc.left && pt.x < rc.right && pt.y >= rc.top && pt.y < rc.bottom) return slot;
  }
  return -1;
}

LRESULT CSeekFriendGroupDlg::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  if (uMsg == WM_MOUSEMOVE && !m_groups.empty()) {
    const POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    const int under = SlotUnder(pt);
    // Names are redrawn only when the pointer enters or leaves one, not on each mouse move. The
    // loop also puts the name left behind back to its normal font.
    if (under != m_hoverSlot) {
      m_hoverSlot = under;
      for (int slot = 0; slot < kSlots; ++slot) {
        const std::size_t index = static_cast<std::size_t>(m_page * kGroupsPerPage + slot);
        if (index < m_groups.size() && m_slots[slot].box->IsVisible())
          m_slots[slot].name->SetText(
              GroupNameText(m_groups[index], slot == under ? kGroupNameHoverFont : kGroupNameFont).c_str());
      }
    }
  }
  // Mouse moves are passed on as well, since the controls need them for their own hover handling.
  return CIMWindowBase::HandleMessage(uMsg, wParam, lParam);
}

// ---- clicks ----

void CSeekFriendGroupDlg::OnCardButton(int kind, int index) {
  // The index comes from a control's tag, so it is checked before use.
  if (index < 0 || static_cast<std::size_t>(index) >= m_users.size()) return;
  const ProtoValue& user = m_users[static_cast<std::size_t>(index)];
  const std::uint32_t uid = Uid(user);
  if (kind == kKindSeekViewProfile) {
    // The dialog gets the record already at hand, so it has something to show from the start.
    if (CUserInfoDlg* dlg = CCommonDlgMgr::Instance().ShowUserInfoDlg(uid, nullptr)) dlg->InitData(user);
  } else if (CIMDataMgr::Instance().IsFriend(uid)) {
    CChatDlgMap::Instance().OpenUserChatDlg(uid);
  } else if (CApplyCommonDlg* dlg = CCommonDlgMgr::Instance().ShowAddFriendDlg(uid, nullptr)) {
    dlg->InitData(user);
  }
}

void CSeekFriendGroupDlg::OnGroupSlotClick(int slot) {
  // Turns the slot into an index with the same sum as RenderGroupPage. The check covers slots
  // still on screen after m_groups was cleared.
  const std::size_t index = static_cast<std::size_t>(m_page * kGroupsPerPage + slot);
  if (index >= m_groups.size()) return;
  const ProtoValue& g = m_groups[index];
  if (CGroupInfoDlg* dlg = CCommonDlgMgr::Instance().ShowGroupInfoDlg(GroupId(g), nullptr)) dlg->InitData(g);
}

// Enter in a search box is handled first, then clicks. Among clicks, kind codes come before names,
// because card and slot buttons are recognised by their code and tag. Other notifications go to
// the base class; "return" and "click" with a sender end here.
void CSeekFriendGroupDlg::Notify(TNotifyUI& msg) {
  if (!msg.pSender) return CIMWindowBase::Notify(msg);
  const std::u16string name = msg.pSender->GetName().GetData();
  if (msg.sType == u"return") {
    if (name == u"edit_search_friend") {
      // Offline, Enter does what the button does: the button must not stay disabled.
      if (!IsConnected()) return ShowOfflineTip();
      StartFriendSearch(false);
    } else if (name == u"edit_search_group") {
      SearchGroups(0);
      // The groups of the new answer are appended, so the old ones must be gone before it arrives.
      m_groups.clear();
    }
    return;
  }
  if (msg.sType != u"click") return CIMWindowBase::Notify(msg);

  const int kind = msg.pSender->GetKindCode();
  const int index = static_cast<int>(msg.pSender->GetTag());
  if (kind == kKindSeekViewProfile || kind == kKindSeekAddFriend) return OnCardButton(kind, index);
  if (kind == kKindSeekJoinGroup) {
    // Needed because a new search empties m_groups while the old slots stay visible until the
    // answer is complete; their buttons then point past the end.
    if (index < 0 || static_cast<std::size_t>(index) >= m_groups.size()) return;
    const ProtoValue& g = m_groups[static_cast<std::size_t>(index)];
    const std::uint32_t id = GroupId(g);
    // Members go to the chat. For others, a ui8Verify of 0 applies at once, and any other value
    // opens the application dialog first.
    if (CIMDataMgr::Instance().IsGroupMember(id))
      CChatDlgMap::Instance().OpenGroupChatDlg(id);
    else if (static_cast<int>(g[u"ui8Verify"]) == 0)
      IMMain::Instance().ApplyGroup(g);
    else if (CApplyCommonDlg* dlg = CCommonDlgMgr::Instance().ShowApplyGroupDlg(id, nullptr))
      dlg->InitData(g);
    return;
  }

  if (name == u"btn_close") {
    Close(1);
  } else if (name == u"btn_min") {
    SendMessageW(GetHWND(), WM_SYSCOMMAND, SC_MINIMIZE, 0);
  } else if (name == u"btn_seek_friend") {
    SelectTab(true);
  } else if (name == u"btn_seek_group") {
    ShowGroupTab(true);
  } else if (name == u"btn_search_friend") {
    // Repeated here so that m_bg is hidden even when offline, where StartFriendSearch is not
    // reached.
    if (!m_editFriend->GetText().IsEmpty() && m_bg->IsVisible()) m_bg->SetVisible(false);
    if (!IsConnected()) return ShowOfflineTip();
    StartFriendSearch(true);
  } else if (name == u"btn_friend_rec_change" || name == u"btn_return") {
    // Both buttons ask for the next page of recommendations, and its answer switches the view
    // back.
    RequestFriendRecommend(false);
  } else if (name == u"btn_search_group") {
    if (!IsConnected()) return ShowOfflineTip();
    SearchGroups(0);
    m_returnGrpRec->SetVisible(true);
    m_groups.clear();
  } else if (name == u"btn_group_prepage") {
    // Earlier pages are still held in m_groups, so going back needs no request.
    if (m_page > 0) {
      --m_page;
      ShowGroupResults();
    }
  } else if (name == u"btn_group_nextpage") {
    // A page already held is shown at once; otherwise the server is asked if it has more. If a
    // page held 6 groups, with 12 of 20 loaded, page 0 would move to page 1 directly, and page 1
    // would request page 2.
    if (static_cast<std::size_t>((m_page + 1) * kGroupsPerPage) < m_groups.size()) {
      ++m_page;
      ShowGroupResults();
    } else if (static_cast<int>(m_groups.size()) < m_total && m_groupQueries == 0) {
      // While a page is on its way a second ask would bring it twice and the one after it never.
      SearchGroups(m_page + 1);
    }
  } else if (name == u"btn_group_rec_change" || name == u"btn_returngrprec") {
    RequestGroupRecommend(false);
  } else {
    // Names and icons of the slots carry no code, so they are recognised by their pointers.
    for (int slot = 0; slot < kSlots; ++slot)
      if (msg.pSender == m_slots[slot].name || msg.pSender == m_slots[slot].icon) return OnGroupSlotClick(slot);
  }
}

// ---- IM events ----

void CSeekFriendGroupDlg::OnIMEvent(unsigned long event, unsigned int, long param2, const ProtoValue& data) {
  const ProtoValue& items = data[u"vctItm"];
  // A missing or non-array list counts as 0 items, which the search events below take as the end
  // of an answer.
  const unsigned count = items.isArray() ? items.size() : 0;
  switch (event) {
    case IMEVT_FRIEND_REMOVED:
    case IMEVT_USER_INFO_CHANGED:
      // For these two events param2 is the user's number. The card is rebuilt because its caption
      // depends on the friendship.
      RefreshCard(static_cast<std::uint32_t>(param2));
      break;
    case IMEVT_FIND_FRIENDS_RESULT:
      if (count) {
        // Users are only collected here; cards are built once, when the closing event arrives.
        // Each item is copied because the event data is read-only and ui8State is overwritten.
        for (unsigned i = 0; i < count; ++i) {
          ProtoValue user = items[i];
          user[u"ui8State"] = 1u;
          m_users.push_back(user);
        }
        break;
      }
      ShowFriendResults();
      // Ends the running search, so recommendation answers are accepted again.
      m_btnSearchFriend->SetEnabled(true);
      m_friendRet->SetVisible(true);
      break;
    case IMEVT_FRIEND_RECOMMEND_RESULT:
      // A late answer must not mix into the users of a search still arriving.
      if (!m_btnSearchFriend->IsEnabled()) break;
      ClearCards();
      for (unsigned i = 0; i < count; ++i) m_users.push_back(items[i]);
      ShowFriendRecommendations();
      break;
    case IMEVT_COMM_PLAYED_GAMES_RESULT:
      for (unsigned i = 0; i < count; ++i) {
        const std::uint32_t uid = Uid(items[i]);
        // Looked up by number, since m_users may have been replaced after the request was sent.
        // Users no longer held are skipped.
        auto it = std::find_if(m_users.begin(), m_users.end(), [uid](const ProtoValue& u) { return Uid(u) == uid; });
        if (it == m_users.end()) continue;
        (*it)[u"arrCommPlayedGames"] = items[i][u"arrCommPlayedGames"];
        RefreshCard(uid);
      }
      break;
    case IMEVT_GROUP_MEMBER_CHANGED:
    case IMEVT_GROUP_REMOVED:
    case IMEVT_GROUP_MEMBER_REMOVED:
      // These events name the group in their data. Joining or leaving changes which caption its
      // button needs.
      RefreshApplyButton(GroupId(data));
      break;
    case IMEVT_ONLINE_STATE_CHANGED:
      m_groupQueries = 0;  // the link took the answers still due
      break;
    case IMEVT_SEARCH_GROUP_RESULT:
      // The answer of a search asked before the latest one must not mix into its groups.
      if (m_groupQueries > 1) {
        // Only a closing event counts as an answer done. With two searches under way, the first
        // one's end lowers the count from 2 to 1, and the groups that follow belong to the latest
        // search.
        if (!count) --m_groupQueries;
        break;
      }
      if (count) {
        m_total = static_cast<int>(data[u"ui16Total"]);
        for (unsigned i = 0; i < count; ++i) m_groups.push_back(items[i]);
        break;
      }
      // A later page that brought nothing (a failed query) keeps the page
      // and the total shown, so "next" can ask again.
      if (m_askedPage == 0 || static_cast<std::size_t>(m_askedPage) * kGroupsPerPage < m_groups.size()) {
        m_total = static_cast<int>(data[u"ui16Total"]);
        m_page = m_askedPage;
      }
      m_groupQueries = 0;
      ++m_groupAnswers;
      ShowGroupResults();
      break;
    case IMEVT_GROUP_RECOMMEND_RESULT:
      // The list is replaced as a whole by this one event, so the view returns to its first page.
      m_page = 0;
      m_groups.clear();
      for (unsigned i = 0; i < count; ++i) m_groups.push_back(items[i]);
      ShowGroupRecommendMode();
      break;
    default:
      break;
  }
}
