/*
 * Lets the user pick friends for a new temporary group or for an existing group of either kind.
 * InitIMWindow gathers the friends, UpdateFriendList filters, groups and sorts them by letter, and
 * AddFriendListItem builds their check boxes. Ticking a box reaches Notify, which calls
 * ChooseFriend or UnChooseFriend to keep the box, the row in the chosen list and m_chosen in step.
 * Boxes and rows are found again by names built from the uid. OnBtnOK turns m_chosen into a
 * request suited to m_type, tells the owner and closes.
 */
#include "dialogs/InviteDlg.h"

#include <algorithm>

#include "messra/IMDataMgr.h"
#include "messra/IMMain.h"
#include "platform/Format.h"
#include "platform/Message.h"
#include "runtime/CodeConversion.h"
#include "setvara/TVPathMgr.h"
#include "uikit/ButtonUI.h"
#include "uikit/ContainerUI.h"
#include "uikit/EditUI.h"
#include "uikit/LabelUI.h"
#include "uikit/ListUI.h"
#include "uikit/OptionUI.h"
#include "uikit/WinUser.h"
#include "utilon/PinyinMap.h"

#include "ProfileText.h"
#include "dialogs/IMWindowMsg.h"
#include "dialogs/PaneloraLibAgent.h"

using namespace DuiLib;

namespace {

constexpr int kBoxWidth = 150;
constexpr int kChosenHeight = 38;
constexpr int kHeaderHeight = 22;
constexpr int kHeadSize = 60;
constexpr int kNameFont = 1;
constexpr int kHeaderFont = 5;
constexpr int kTooltipWidth = 80;
constexpr DWORD kLineColor = 0xFFE1E3E9;
constexpr DWORD kHeaderBkColor = 0xFFEAECF2;
constexpr DWORD kHeaderTextColor = 0x228DFF;
constexpr DWORD kNameColor = 0x333333;
constexpr std::uint16_t kStarFlag = 1;

// Each of these strings paints two pictures, the tick mark on the left and the head in a 30 by 30
// square beside it. The %s takes the path from QuotableHead, and the offline forms add gray.
constexpr const char16_t* kBoxImage =
    u"file='creategroupimage/opt_many0.png' dest='10,18,24,32' file='%s' dest='30,10,60,40' roundcorner='4,4'";
constexpr const char16_t* kBoxImageOffline =
    u"file='creategroupimage/opt_many0.png' dest='10,18,24,32'  file='%s' gray='true' dest='30,10,60,40' "
    u"roundcorner='4,4'";
constexpr const char16_t* kBoxSelected =
    u"file='creategroupimage/opt_many2.png' dest='10,18,24,32' file='%s' dest='30,10,60,40' roundcorner='4,4'";
constexpr const char16_t* kBoxSelectedOffline =
    u"file='creategroupimage/opt_many2.png' dest='10,18,24,32' file='%s' gray='true' dest='30,10,60,40' "
    u"roundcorner='4,4'";
constexpr const char16_t* kBoxMember =
    u"file='creategroupimage/opt_many3.png' dest='10,18,24,32' file='%s' dest='30,10,60,40' roundcorner='4,4'";

// The text padding places a name's top left beside its head: a button's
// centring would push it down and to the right.
UINT NameBesideHead(UINT style) {
  // DT_LEFT and DT_TOP are 0, so it is the clearing of the other flags that moves the text;
  // setting these two only names the intent.
  return (style & ~(DT_CENTER | DT_RIGHT | DT_VCENTER | DT_BOTTOM)) | DT_LEFT | DT_TOP | DT_END_ELLIPSIS;
}

// A path goes into an image attribute between quotes; one holding a quote
// would end it early, so it shows no head.
std::u16string QuotableHead(const user_info& user) {
  const std::u16string path = CTVPathMgr::Instance().GetUserHeadPath(user.ui16IconId, user.strIconFile, kHeadSize);
  return path.find(u'\'') == std::u16string::npos ? path : std::u16string();
}

// Gives "*", A to Z, then "#", the order of the blocks on screen. It has to contain each key
// LetterOf can return, or friends under a missing key would not be shown.
std::u16string Letters() {
  std::u16string order = u"*";
  for (char16_t c = u'A'; c <= u'Z'; ++c) order += c;
  return order + u"#";
}

CControlUI* Line() {
  auto* line = new CControlUI;
  line->SetFixedHeight(1);
  line->SetBkColor(kLineColor);
  return line;
}

}  // namespace

// For an invitation to an existing group the record must already carry ui32GrpId, which
// IsAlreadyMember reads. OnBtnOK later adds the chosen people to the same record.
CInviteDlg::CInviteDlg(INVITE_TYPE type, const ProtoValue& record, HWND hOwner)
    : m_type(type), m_hOwner(hOwner), m_record(record) {}

CInviteDlg::~CInviteDlg() = default;

CDuiString CInviteDlg::GetSkinFile() { return u"xml\\InviteDlg.xml"; }

void CInviteDlg::LoadControls() {
  m_pTitle = static_cast<CLabelUI*>(m_PaintManager.FindControl(u"lb_title"));
  m_pAllFriend = m_PaintManager.FindControl(u"lst_allfriend");
  m_pFriendBlocks = panelora::FindAs<CContainerUI>(m_PaintManager, u"vlt_all_friend", u"Container");
  m_pChosenList = panelora::FindAs<CListUI>(m_PaintManager, u"lst_choosenfriend", u"List");
  m_pChosenCount = static_cast<CLabelUI*>(m_PaintManager.FindControl(u"lb_choosen_count"));
  m_pSearch = static_cast<CEditUI*>(m_PaintManager.FindControl(u"edit_search"));
  m_pSearchClose = m_PaintManager.FindControl(u"btn_search_close");
}

void CInviteDlg::InitIMWindow() {
  LoadControls();
  CIMDataMgr& data = CIMDataMgr::Instance();
  for (const auto& [uid, user] : data.Users()) {
    // The user's own entry and users who are not friends are left out of the list, the search and
    // the total alike.
    if (data.IsSelf(uid) || !data.IsFriend(uid)) continue;
    m_friends.insert(uid);
    m_search.AddUser(uid, 0);
    // The total includes friends who are already in the group, though their boxes are disabled.
    ++m_friendCount;
  }
  m_filterWords.clear();
  UpdateFriendList();
}

// A star outranks the name, so a starred friend appears under "*" only. Small letters are raised
// by 32, so 'b' (98) becomes 'B' (66); a digit or anything else outside A to Z goes under "#".
std::u16string CInviteDlg::LetterOf(const user_info& user) {
  if (user.HasFlag(kStarFlag)) return u"*";
  char16_t c = CPinyinMap::Instance().GetFirstLetter(user.GetShowName());
  if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
  return c >= u'A' && c <= u'Z' ? std::u16string(1, c) : u"#";
}

// Rebuilds the whole friend side on each call. Choices survive because they live in m_chosen, from
// which MakeFriendBox ticks the new boxes, even for friends a filter had hidden for a while.
void CInviteDlg::UpdateFriendList() {
  CIMDataMgr& data = CIMDataMgr::Instance();
  std::vector<std::uint32_t> shown;
  if (!m_filterWords.empty()) {
    m_search.Search(m_filterWords);
    for (const CContactSearchTool::SearchResult& r : m_search.GetResults()) {
      // Search results can be of other kinds, or name users the data manager does not know;
      // neither gets a box.
      if (r.kind == SEARCH_KIND_USER && data.GetUserInfo(r.id)) shown.push_back(r.id);
    }
  } else {
    shown.assign(m_friends.begin(), m_friends.end());
  }
  LetterMap letters;
  for (std::uint32_t uid : shown) {
    if (const user_info* user = data.GetUserInfo(uid)) letters[LetterOf(*user)].push_back(uid);
  }
  const CPinyinMap& pinyin = CPinyinMap::Instance();
  // The stable sort keeps friends whose names compare equal in the order they came in.
  for (auto& [letter, uids] : letters) {
    // CompareFriendsByName: display names in the pinyin order.
    std::stable_sort(uids.begin(), uids.end(), [&](std::uint32_t a, std::uint32_t b) {
      const user_info* ua = data.GetUserInfo(a);
      const user_info* ub = data.GetUserInfo(b);
      return ua && ub && pinyin.compare(ua->GetShowName(), ub->GetShowName()) < 0;
    });
  }
  AddFriendListItem(letters);
}

// m_type decides where the group id is looked up. A new temporary group has no members yet, so
// nobody is locked out.
bool CInviteDlg::IsAlreadyMember(std::uint32_t uid) const {
  const std::uint32_t target = static_cast<unsigned>(m_record[u"ui32GrpId"]);
  const CIMDataMgr& data = CIMDataMgr::Instance();
  if (m_type == INVITE_TO_GROUP) return data.IsGroupMemberByUid(target, uid);
  if (m_type == INVITE_TO_TMP_GROUP) return data.IsTmpGroupMemberByUid(target, uid);
  return false;
}

// The uid goes into the box twice: in its name, by which ChooseFriend and UnChooseFriend find it,
// and in its tag, which Notify reads. The name format has to stay the same in all three methods.
CCheckBoxUI* CInviteDlg::MakeFriendBox(std::uint32_t uid, const user_info& user) {
  CIMDataMgr& data = CIMDataMgr::Instance();
  auto* box = new CCheckBoxUI;
  box->SetName(platform::FormatW(u"ChkFriend%d", uid).c_str());
  box->SetFixedHeight(kRowHeight);
  box->SetFixedWidth(kBoxWidth);
  // This refers into m_buildHeads, so the map must not be cleared before the box is finished.
  const std::u16string& head = BuildHead(user);
  const bool offline = data.IsShownOffline(uid);
  const std::u16string normal = platform::FormatW(offline ? kBoxImageOffline : kBoxImage, head.c_str());
  box->SetNormalImage(normal.c_str());
  box->SetHotImage(normal.c_str());
  box->SetSelectedImage(platform::FormatW(offline ? kBoxSelectedOffline : kBoxSelected, head.c_str()).c_str());
  if (IsAlreadyMember(uid)) {
    // Not in the tree yet: selecting sends no "selectchanged", so it is not chosen.
    box->Selected(true);
    // A disabled, ticked box shows its own mark, which sets existing members apart from friends
    // chosen just now.
    box->SetSelectedDisabledImage(platform::FormatW(kBoxMember, head.c_str()).c_str());
    box->SetEnabled(false);
  }
  const std::u16string name = user.GetShowName();
  box->SetTextPadding(RECT{70, 18, 0, 0});
  box->SetText(name.c_str());
  // Names are shown literally, so markup typed into one is not interpreted.
  box->SetShowHtml(false);
  // The text starts 70 into a box 150 wide, which leaves 80; only a name wider than that gets a
  // tooltip.
  box->SetToolTip(panelora::TextWidth(m_PaintManager, name, kNameFont) > kTooltipWidth ? name.c_str() : u"");
  box->SetTextStyle(NameBesideHead(box->GetTextStyle()));
  box->SetFont(kNameFont);
  box->SetTextColor(kNameColor);
  box->SetKindCode(kFriendBoxKind);
  box->SetTag(uid);
  // Puts the tick back after a rebuild, and the false keeps this from counting as a new choice.
  if (std::find(m_chosen.begin(), m_chosen.end(), uid) != m_chosen.end()) box->Selected(true, false);
  return box;
}

// Works out each head path once per build for all users with the same icon id and file. A refused
// path is kept as an empty string, so it is not looked up again either.
const std::u16string& CInviteDlg::BuildHead(const user_info& user) {
  auto [it, added] = m_buildHeads.try_emplace({user.ui16IconId, user.strIconFile});
  if (added) it->second = QuotableHead(user);
  return it->second;
}

void CInviteDlg::AddFriendListItem(const LetterMap& letters) {
  if (!m_pFriendBlocks) return;
  // Destroys the previous boxes, so no pointer to one may be kept across a rebuild.
  m_pFriendBlocks->RemoveAll();
  m_buildHeads.clear();
  CIMDataMgr& data = CIMDataMgr::Instance();
  for (char16_t c : Letters()) {
    const auto it = letters.find(std::u16string(1, c));
    if (it == letters.end() || it->second.empty()) continue;
    const std::vector<std::uint32_t>& uids = it->second;
    // Rounds up so that a part-filled row counts: at 3 per row, 7 friends need (7 + 2) / 3 = 3
    // rows.
    const int rows = static_cast<int>((uids.size() + kPerRow - 1) / kPerRow);
    auto* block = new CHorizontalLayoutUI;
    // The height is worked out by hand from the rows and a head part that holds two lines of 1 and
    // a header of 22. A change to the header's height has to be matched in kBlockHead.
    block->SetFixedHeight(kRowHeight * rows + kBlockHead);
    auto* column = new CVerticalLayoutUI;
    column->SetInset(RECT{1, 0, 0, 0});
    auto* header = new CLabelUI;
    header->SetFixedHeight(kHeaderHeight);
    header->SetBkColor(kHeaderBkColor);
    header->SetFont(kHeaderFont);
    header->SetTextColor(kHeaderTextColor);
    header->SetTextPadding(RECT{5, 0, 0, 0});
    // The starred block has a picture in its header instead of a letter.
    if (c == u'*') {
      header->SetBkImage(u"file='main/star_letter.png' dest='5,2,21,18'");
    } else {
      header->SetText(std::u16string(1, c).c_str());
    }
    column->Add(Line());
    column->Add(header);
    column->Add(Line());
    std::size_t next = 0;
    for (int r = 0; r < rows; ++r) {
      auto* row = new CHorizontalLayoutUI;
      row->SetFixedHeight(kRowHeight);
      for (int k = 0; k < kPerRow && next < uids.size(); ++k, ++next) {
        const user_info* user = data.GetUserInfo(uids[next]);
        if (!user) {
          // The row ends early at a user the data manager no longer holds.
          next += kPerRow - k;
          // Leaving here skips the loop's own ++next, so next already stands at the start of the
          // following row: at 3 per row, a gap at index 4 (k = 1) moves it to 4 + 2 = 6.
          break;
        }
        row->Add(MakeFriendBox(uids[next], *user));
      }
      column->Add(row);
    }
    block->Add(column);
    m_pFriendBlocks->Add(block);
  }
  // A head may appear or change before the next build.
  m_buildHeads.clear();
}

void CInviteDlg::UpdateChosenCount() {
  if (!m_pChosenCount) return;
  m_pChosenCount->SetText(
      platform::FormatW(u"已选择%d/%d人：", static_cast<int>(m_chosen.size()), m_friendCount).c_str());
}

// The box may be absent while a filter hides the friend; the choice is recorded all the same.
void CInviteDlg::ChooseFriend(std::uint32_t uid) {
  if (auto* box = static_cast<CCheckBoxUI*>(m_PaintManager.FindControl(platform::FormatW(u"ChkFriend%d", uid).c_str())))
    box->SetCheck(true);
  // An existing row means the friend is already chosen. This keeps the uid from entering m_chosen
  // twice, also if ticking the box above has led back here through Notify.
  if (m_PaintManager.FindControl(platform::FormatW(u"pElement%d", uid).c_str())) return;
  if (!CIMDataMgr::Instance().GetUserInfo(uid)) return;
  AddChooseListItem(uid);
  m_chosen.push_back(uid);
  UpdateChosenCount();
}

// Builds row, layout, then label and delete button, in that order. Notify depends on this nesting:
// it takes the layout as item 0 and the button as item 1, and gets from the button to the uid
// through two parents.
void CInviteDlg::AddChooseListItem(std::uint32_t uid) {
  CIMDataMgr& data = CIMDataMgr::Instance();
  const user_info* user = data.GetUserInfo(uid);
  if (!user || !m_pChosenList) return;
  auto* element = new CListContainerElementUI;
  element->SetFixedHeight(kChosenHeight);
  element->SetName(platform::FormatW(u"pElement%d", uid).c_str());
  element->SetTag(uid);
  element->SetKindCode(kChosenRowKind);
  auto* layout = new CHorizontalLayoutUI;
  auto* label = new CLabelUI;
  const std::u16string head = QuotableHead(*user);
  label->SetBkImage(platform::FormatW(data.IsShownOffline(uid)
                                          ? u"file='%s' dest='10,4,40,34' gray='true' roundcorner='4,4'"
                                          : u"file='%s' dest='10,4,40,34' roundcorner='4,4'",
                                      head.c_str())
                        .c_str());
  label->SetTextPadding(RECT{50, 13, 0, 0});
  label->SetShowHtml(false);
  label->SetText(user->GetShowName().c_str());
  label->SetFont(kNameFont);
  label->SetTextStyle(NameBesideHead(label->GetTextStyle()));
  label->SetTextColor(kNameColor);
  auto* del = new CButtonUI;
  del->SetFixedWidth(kChosenHeight);
  del->SetFixedHeight(kChosenHeight);
  del->SetNormalImage(u"file='creategroupimage/delete_0.png'");
  del->SetHotImage(u"file='creategroupimage/delete_0.png'");
  del->SetPushedImage(u"file='creategroupimage/delete_2.png'");
  // Hidden until the mouse is over the row; Notify switches it.
  del->SetVisible(false);
  del->SetKindCode(kDeleteKind);
  layout->Add(label);
  layout->Add(del);
  element->Add(layout);
  m_pChosenList->Add(element);
}

// Undoes a choice whether it starts from the box or from the row's delete button. Each step copes
// with finding nothing, so a second pass for the same uid changes nothing.
void CInviteDlg::UnChooseFriend(std::uint32_t uid) {
  if (auto* box = static_cast<CCheckBoxUI*>(m_PaintManager.FindControl(platform::FormatW(u"ChkFriend%d", uid).c_str())))
    box->SetCheck(false);
  if (CControlUI* row = m_PaintManager.FindControl(platform::FormatW(u"pElement%d", uid).c_str())) {
    if (m_pChosenList) m_pChosenList->Remove(row);
  }
  m_chosen.erase(std::remove(m_chosen.begin(), m_chosen.end(), uid), m_chosen.end());
  UpdateChosenCount();
}

// Only stores the words; UpdateFriendList has to follow for the list to change.
void CInviteDlg::SetFilterWords(const std::u16string& words) { m_filterWords = words; }

// Joins the user's own nickname and the chosen names with "、", then cuts the result to
// kMaxNameBytes as counted in GBK.
std::u16string CInviteDlg::NewTmpGroupName() const {
  CIMDataMgr& data = CIMDataMgr::Instance();
  const user_info* self = data.GetSelfInfo();
  std::u16string name = self ? self->strNick : std::u16string();
  for (std::uint32_t uid : m_chosen) name += u"、" + data.GetUserNameW(uid);
  name = CodeConversion::CutByGbkLen(name, kMaxNameBytes);
  // The cut can fall just after a separator: "A、B、C" takes 7 bytes in GBK, so a limit of 6 would
  // leave "A、B、", which becomes "A、B".
  if (!name.empty() && name.back() == u'、') name.pop_back();
  return name;
}

void CInviteDlg::OnBtnOK() {
  // With nobody chosen, OK acts like cancel: nothing is requested and the owner gets no message.
  if (m_chosen.empty()) {
    Close();
    return;
  }
  CIMDataMgr& data = CIMDataMgr::Instance();
  ProtoValue items(ProtoValue::ArrayType);
  switch (m_type) {
    case INVITE_NEW_TMP_GROUP: {
      // A non-zero id means these people already share a temporary group. Its chat is opened
      // instead of creating another, and the owner gets no WM_INVITE_RESULT.
      if (const std::uint32_t existing = data.QueryTmpGroupExist(m_chosen)) {
        CPaneloraLibAgent::Instance().OpenTmpGroupChatDlg(existing);
        Close();
        return;
      }
      for (std::uint32_t uid : m_chosen) items.append(uid);
      m_record[u"vctItm"] = items;
      m_record[u"strGrpName"] = NewTmpGroupName();
      IMMain::Instance().CreateTmpGroup(m_record);
      break;
    }
    case INVITE_TO_TMP_GROUP:
      // Temporary groups take a plain array of uids, while the group case below needs an object
      // with uid and type for each person.
      for (std::uint32_t uid : m_chosen) items.append(uid);
      m_record[u"vctItm"] = items;
      IMMain::Instance().InviteMemJoinTmpGroup(m_record);
      break;
    case INVITE_TO_GROUP:
      for (std::uint32_t uid : m_chosen) {
        ProtoValue item(ProtoValue::ObjectType);
        item[u"ui32Uid"] = uid;
        item[u"ui8Type"] = 0u;
        items.append(item);
      }
      m_record[u"vctItm"] = items;
      IMMain::Instance().InviteMemJoinGroup(m_record);
      break;
  }
  const HWND owner = m_hOwner ? m_hOwner : ::GetParent(m_hWnd);
  // The message carries a pointer to m_chosen, so it must be sent and not posted: the owner has to
  // read the list before this returns, as the dialog deletes itself after closing. An owner that
  // needs the uids later must copy them.
  if (owner) {
    ::SendMessageW(owner, WM_INVITE_RESULT, static_cast<WPARAM>(m_type), reinterpret_cast<LPARAM>(&m_chosen));
  }
  Close();
}

void CInviteDlg::Notify(TNotifyUI& msg) {
  CControlUI* sender = msg.pSender;
  if (sender && msg.sType == u"click") {
    const CDuiString& name = sender->GetName();
    if (name == u"btn_close" || name == u"btn_cancel") {
      Close();
    } else if (name == u"btn_min") {
      SendMessageW(m_hWnd, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    } else if (name == u"btn_ok") {
      OnBtnOK();
      return;
    } else if (name == u"btn_search_close") {
      if (m_pSearch) m_pSearch->SetText(u"");
    } else if (sender->GetKindCode() == kDeleteKind && sender->GetParent() && sender->GetParent()->GetParent()) {
      // The button's parent is the layout and its grandparent the row, whose tag is the uid. The
      // row is removed together with the button that sent the message, so the handler returns here
      // instead of passing the message on.
      UnChooseFriend(static_cast<std::uint32_t>(sender->GetParent()->GetParent()->GetTag()));
      return;
    }
  } else if (sender && msg.sType == u"selectchanged" && sender->GetKindCode() == kFriendBoxKind) {
    const auto uid = static_cast<std::uint32_t>(sender->GetTag());
    if (static_cast<COptionUI*>(sender)->IsSelected()) {
      ChooseFriend(uid);
    } else {
      UnChooseFriend(uid);
    }
  } else if (sender && sender->GetKindCode() == kChosenRowKind &&
             (msg.sType == u"itemhover" || msg.sType == u"itemleave")) {
    const bool hover = msg.sType == u"itemhover";
    auto* row = static_cast<CListContainerElementUI*>(sender);
    // Items 0 and 1 are the positions AddChooseListItem gave the layout and the delete button.
    if (auto* layout = static_cast<CContainerUI*>(row->GetItemAt(0))) {
      if (CControlUI* del = layout->GetItemAt(1)) del->SetVisible(hover);
    }
    // Drops the selection when the mouse leaves, so a clicked row does not stay highlighted.
    if (!hover) row->Select(false);
  } else if (sender && sender == m_pSearch && msg.sType == u"textchanged") {
    const std::u16string text(m_pSearch->GetText().GetData());
    if (m_pSearchClose) m_pSearchClose->SetVisible(!text.empty());
    // The words must be stored before the rebuild, which reads them. Empty text brings all friends
    // back and hides the clear button.
    SetFilterWords(text);
    UpdateFriendList();
  }
  CIMWindowBase::Notify(msg);
}

void CInviteDlg::OnFinalMessage(HWND hWnd) {
  // Nothing needs forgetting, but the call still deletes the dialog, and m_chosen with it.
  EndFinalMessage(hWnd, [] {});
}
