// The main window's quick search of the own contacts: the index, the result
// list and what its notifications do.

#include <algorithm>

#include "App/MainApp.h"
#include "UI/FriendElement.h"
#include "UI/GroupElement.h"
#include "UI/ListKinds.h"
#include "UI/MainDlg.h"
#include "UI/SearchResultElement1.h"
#include "UI/SeekFriendGroupDlg.h"
#include "dialogs/CommonDlgMgr.h"
#include "messra/IMDataMgr.h"
#include "platform/Format.h"
#include "setvara/ConfigDB.h"
#include "uikit/ButtonUI.h"
#include "uikit/ContainerUI.h"
#include "uikit/ExpandListUI.h"
#include "uikit/LabelUI.h"
#include "uikit/ListUI.h"
#include "uikit/OptionUI.h"
#include "uikit/RichEditUI.h"
#include "uikit/WebkitUI.h"
#include "uikit/WinInput.h"
#include "uikit/WinUser.h"

using namespace DuiLib;

namespace {

// The opaque grey of the section headers and the no-result line. Read as alpha, red, green, blue,
// 0xff808080 is alpha 255 with 128 in each colour.
constexpr DWORD kGrey = 0xff808080;
constexpr int kHeaderHeight = 26;
constexpr int kNoResultHeight = 30;
constexpr int kMaxSuggestions = 5;
constexpr char16_t kHighlight[] = u"file='public_list_item_2.png'";
constexpr WPARAM kRichEditChange = 0x300;
// The two update texts must keep the same wording: OnSearchInputMessage swaps one for the other as
// the pointer enters or leaves the tip, and only the underline should change.
constexpr char16_t kUpdateTipText[] = u"重新启动Mivora，完成更新";
constexpr char16_t kUpdateTipLink[] = u"<u>重新启动Mivora，完成更新</u>";

struct Section {
  int kind;
  const char16_t* header;
};
// The order here is the order of the sections on screen, and the position is also the index into
// m_resultCounts and m_sectionRows. MoveSearchSelection names indexes 0 to 3 outright, so adding
// or removing a section means changing it too.
constexpr Section kSections[] = {
    {CONTACT_FRIEND, u"Mivora好友"},
    {CONTACT_GROUP, u"Mivora群"},
    {CONTACT_TMP_GROUP, u"讨论组"},
    {CONTACT_FACTION, u"帮派"},
};

// Returns a bare new label that belongs to the caller until it is added to a list. The left
// padding of 10 suits the headers; DoLocalSearch sets it back to 0 for its centred line.
CLabelUI* GreyLabel(const char16_t* text, int height) {
  auto* label = new CLabelUI;
  label->SetText(text);
  label->SetTextColor(kGrey);
  label->SetFixedHeight(height);
  label->SetTextPadding(RECT{10, 0, 0, 0});
  return label;
}

// A row filled from the IM library's record; false when the record is gone.
bool FillRow(CSearchResultElement1& row) {
  CIMDataMgr& data = CIMDataMgr::Instance();
  switch (row.GetContactKind()) {
    case CONTACT_FRIEND:
      if (const user_info* u = data.GetUserInfo(row.GetId())) {
        row.m_headNumber = u->ui16IconId;
        row.m_customHead = u->strIconFile;
        row.m_presence = u->ui8State;
        row.m_name = u->GetShowName();
        return true;
      }
      return false;
    case CONTACT_GROUP:
      if (const group_info* g = data.GetGroupInfo(row.GetId())) {
        row.m_name = g->strGrpName;
        row.m_headNumber = g->ui16IconId;
        row.m_customHead = g->strIconFile;
        return true;
      }
      return false;
    case CONTACT_TMP_GROUP:
      if (const tmp_group_info* t = data.GetTmpGroupInfo(row.GetId())) {
        row.m_name = t->strGrpName;
        return true;
      }
      return false;
    case CONTACT_FACTION:
      if (const fac_group_info* f = data.GetFacGroupInfo(row.GetId())) {
        row.m_name = f->strFacName;
        row.m_headNumber = f->ui16IconId;
        row.m_customHead = f->strIconFile;
        return true;
      }
      return false;
    default:
      return false;
  }
}

// The kind code alone justifies the static_cast, so kKindSearchRow must be set on nothing but
// CSearchResultElement1. Headers, the find button and null all come back as null, which lets
// callers pass in whatever the list returns.
CSearchResultElement1* AsResultRow(CControlUI* control) {
  return control && control->GetKindCode() == kKindSearchRow ? static_cast<CSearchResultElement1*>(control) : nullptr;
}

void Highlight(CSearchResultElement1* row) {
  if (!row || !row->ButtonBox()) return;
  row->ButtonBox()->SetBkImage(kHighlight);
  row->ButtonBox()->SetVisible(true);
}

void SetVisible(CControlUI* control, bool visible) {
  if (control) control->SetVisible(visible);
}

void Select(COptionUI* option, bool selected) {
  if (option) option->Selected(selected, false);
}

// An empty text counts as digits, because all_of is true for an empty range. Only ASCII 0 to 9
// pass: "10023" is digits, "10023a" is not.
bool OnlyDigits(const std::u16string& text) {
  return std::all_of(text.begin(), text.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; });
}

}  // namespace

// Groups are checked for membership before they go in; friends, temporary groups and faction
// groups are added as they come. This only adds, and runs both on a click in the search box and
// when the window regains focus with the box focused.
void MainDlg::BuildSearchIndex() {
  CIMDataMgr& data = CIMDataMgr::Instance();
  for (std::uint32_t uid : data.Friends()) m_searchTool.AddUser(uid, 0);
  for (const auto& [id, group] : data.Groups())
    if (data.IsGroupMember(id)) m_searchTool.AddGroup(id);
  for (const auto& [id, group] : data.TmpGroups()) m_searchTool.AddTmpGroup(id);
  for (const auto& [id, group] : data.FacGroups()) m_searchTool.AddFacGroup(id);
}

void MainDlg::ClearSearch() { m_searchTool.Clear(); }

// The result panel and the main list take turns: showing one must hide the other, and
// HideSearchPanel is the exact reverse.
void MainDlg::ShowSearchPanel() {
  if (m_ui.vltMainListDlg) m_ui.vltMainListDlg->SetVisible(false);
  if (m_ui.vltSearchResultDlg) m_ui.vltSearchResultDlg->SetVisible(true);
}

// Changes visibility only. The result rows, the typed text and the state flags stay, which is why
// OnSearchRowClick and OnSearchEnter can hide the panel first and still use their row afterwards.
void MainDlg::HideSearchPanel() {
  if (m_ui.vltSearchResultDlg) m_ui.vltSearchResultDlg->SetVisible(false);
  if (m_ui.vltMainListDlg) m_ui.vltMainListDlg->SetVisible(true);
}

// Rebuilds the list in one of three forms: suggestions for an empty box, sections of results, or a
// no-result line with a button to the find dialog. m_suggestionsShown and m_noResultShown record
// which form is up, and the Enter, arrow and focus handling depend on them.
void MainDlg::DoLocalSearch() {
  CListUI* list = m_ui.lstMainSearchResult;
  if (!list || !m_searchEdit) return;
  const std::u16string text = m_searchEdit->GetText().GetData();
  if (text.empty()) {
    m_searchTool.Reset();
    list->RemoveAll();
    ShowSearchSuggestions();
    return;
  }
  m_suggestionsShown = false;
  m_searchTool.Search(text);
  if (!m_searchTool.GetResults().empty()) {
    m_noResultShown = false;
    list->RemoveAll();
    FillSearchResults(m_searchTool.GetResults());
    return;
  }
  m_noResultShown = true;
  list->RemoveAll();
  CLabelUI* none = GreyLabel(u"无本地搜索结果...", kNoResultHeight);
  // Drops the left padding from GreyLabel, which would push the centred text off the middle.
  none->SetTextPadding(RECT{0, 0, 0, 0});
  none->SetAttribute(u"align", u"center");
  list->Add(none);
  auto* find = new CButtonUI;
  find->SetText(platform::FormatW(u"到查找界面找“%s”", text.c_str()).c_str());
  find->SetNormalImage(u"file='public_list_item_1.png'");
  find->SetTextColor(0xff6d99e9);
  find->SetAttribute(u"align", u"left");
  find->SetTextPadding(RECT{10, 0, 0, 0});
  find->SetFixedHeight(kNoResultHeight);
  // OnSearchNotify recognises this button by its kind code alone and hands the typed text to the
  // find dialog.
  find->SetKindCode(kKindSearchFindDialog);
  list->Add(find);
  m_findDialogRow = find;
}

// Expects an emptied list, since the stored row numbers count from its start. Each section goes
// over all results and picks out its own kind, so the results need no particular order.
void MainDlg::FillSearchResults(const std::vector<CContactSearchTool::SearchResult>& results) {
  CListUI* list = m_ui.lstMainSearchResult;
  m_resultCounts.fill(0);
  for (std::size_t s = 0; s < std::size(kSections); ++s) {
    const Section& section = kSections[s];
    CLabelUI* header = GreyLabel(section.header, kHeaderHeight);
    list->Add(header);
    // Taken right after the header went in, so it is the index of the section's first row. With
    // two friends and one group, the friend header is 0 and its rows 1 and 2; the group header is
    // 3 and its row 4, giving 1 and 4 here.
    m_sectionRows[s] = list->GetCount();
    for (const CContactSearchTool::SearchResult& r : results) {
      if (r.kind != section.kind) continue;
      auto* row = new CSearchResultElement1(r.kind, r.id);
      // A result whose record is gone still gets its (empty) row, uncounted.
      if (FillRow(*row)) ++m_resultCounts[s];
      list->Add(row);
      if (section.kind == CONTACT_FRIEND && list->GetCount() > 1) list->SelectItem(1, false);
    }
    // A section without results gives up its header, so the next section's header takes the same
    // index. With no friends and one group, sections 0 and 1 both store 1.
    if (m_resultCounts[s] == 0) list->Remove(header);
  }
  // Index 0 is a header, so the first selectable row is 1. Its id goes into m_highlightedResult so
  // that the row's info and locate buttons have a target before the pointer has hovered over
  // anything.
  if (list->GetCount() >= 2) {
    list->SelectItem(1, false);
    if (CSearchResultElement1* first = AsResultRow(list->GetItemAt(1))) {
      Highlight(first);
      m_highlightedResult = first->GetId();
    }
  }
}

// Adds a header and at most five recent contacts to a list the caller has already emptied. Having
// no contact to offer hides the panel, so a caller that shows the panel afterwards must check the
// list again.
void MainDlg::ShowSearchSuggestions() {
  CListUI* list = m_ui.lstMainSearchResult;
  m_suggestionsShown = true;
  m_noResultShown = false;
  list->Add(GreyLabel(u"你可能想找", kHeaderHeight));
  const std::vector<std::uint64_t> keys = m_recentContactList.GetOrderedKeys();
  int added = 0;
  // Walks the keys from the last to the first and stops after five accepted ones; skipped keys do
  // not use up a place.
  for (auto it = keys.rbegin(); it != keys.rend() && added < kMaxSuggestions; ++it) {
    // A key holds the contact kind in its upper 32 bits and the id in its lower 32. For example,
    // 0x0000000200000064 splits into kind 2 and id 100; the cast to 32 bits below drops the kind.
    const int kind = static_cast<int>(*it >> 32);
    if (kind < CONTACT_FRIEND || kind > CONTACT_FACTION || !m_recentContactList.FindEntry(*it)) continue;
    auto* row = new CSearchResultElement1(kind, static_cast<std::uint32_t>(*it));
    // The result is ignored on purpose of the count: a contact whose record is gone still gets a
    // row and takes one of the five places.
    FillRow(*row);
    list->Add(row);
    ++added;
  }
  if (added == 0) HideSearchPanel();
  if (list->GetCount() >= 2) {
    list->SelectItem(1, false);
    Highlight(AsResultRow(list->GetItemAt(1)));
  }
}

void MainDlg::OnSearchBoxClicked() {
  if (m_searchEdit) m_searchEdit->ShowHintOnFocus(false);
  BuildSearchIndex();
  DoLocalSearch();
  ShowSearchPanel();
  if (m_ui.btnSearchClose) m_ui.btnSearchClose->SetVisible(true);
  // ShowSearchPanel above undoes the hiding that DoLocalSearch does when it has no suggestions. A
  // list with one item holds just the header, so the panel is hidden again here.
  if (m_ui.lstMainSearchResult && m_ui.lstMainSearchResult->GetCount() <= 1) HideSearchPanel();
}

// The panel is shown before the search, the opposite of OnSearchBoxClicked, so that an emptied box
// without suggestions can hide it again from within DoLocalSearch.
void MainDlg::OnSearchTextChanged() {
  ShowSearchPanel();
  DoLocalSearch();
  if (m_ui.btnSearchClose && m_searchEdit) m_ui.btnSearchClose->SetVisible(!m_searchEdit->GetText().IsEmpty());
  if (m_ui.lstMainSearchResult) m_ui.lstMainSearchResult->SelectItem(1, false);
}

// A selected row whose buttons are visible keeps the panel open when the box loses focus. The
// no-result list stays open too, since its items are not result rows, so its find button can still
// be clicked.
void MainDlg::OnSearchKillFocus() {
  CListUI* list = m_ui.lstMainSearchResult;
  if (list) {
    const int cur = list->GetCurSel();
    CSearchResultElement1* selected = AsResultRow(list->GetItemAt(cur));
    // A row the mouse left has unselected itself and is no longer the list's
    // current row: it still counts as the selected row with hidden buttons.
    const bool left = cur < 0 && !m_noResultShown && list->GetCount() > 1;
    if (left || (selected && selected->ButtonBox() && !selected->ButtonBox()->IsVisible())) HideSearchPanel();
  }
  if (m_searchEdit && m_searchEdit->GetText().IsEmpty() && m_ui.btnSearchClose && m_ui.vltSearchResultDlg)
    m_ui.btnSearchClose->SetVisible(m_ui.vltSearchResultDlg->IsVisible());
}

void MainDlg::OnSearchRowHover(CControlUI* control) {
  CSearchResultElement1* row = AsResultRow(control);
  if (!row || !m_ui.lstMainSearchResult) return;
  // Read before SelectItem changes it, so this holds the row that was selected before the hovered
  // one. If row 1 was selected and the pointer enters row 3, it stores 1, and OnSearchRowLeave
  // then hides the buttons of both rows.
  m_hoveredIndex = m_ui.lstMainSearchResult->GetCurSel();
  m_ui.lstMainSearchResult->SelectItem(row->GetIndex(), false);
  Highlight(row);
  // The buttons inside a row carry only a kind code; OnSearchNotify takes the id for them from
  // here.
  m_highlightedResult = row->GetId();
}

void MainDlg::OnSearchRowLeave(CControlUI* control) {
  CSearchResultElement1* row = AsResultRow(control);
  if (!row || !m_ui.lstMainSearchResult) return;
  if (row->ButtonBox()) row->ButtonBox()->SetVisible(false);
  row->Select(false, false);
  if (CSearchResultElement1* hovered = AsResultRow(m_ui.lstMainSearchResult->GetItemAt(m_hoveredIndex)))
    if (hovered->ButtonBox()) hovered->ButtonBox()->SetVisible(false);
}

void MainDlg::OnSearchRowClick(CControlUI* control) {
  CSearchResultElement1* row = AsResultRow(control);
  if (!row) return;
  if (m_ui.vltSearchResultDlg && m_ui.vltSearchResultDlg->IsVisible()) {
    HideSearchPanel();
    if (m_searchEdit && m_searchEdit->GetText().IsEmpty() && m_ui.btnSearchClose)
      m_ui.btnSearchClose->SetVisible(false);
  }
  row->OpenChat();
}

// Digits go to the friend tab and any other text to the group tab. An empty text counts as digits
// and so goes to the friend tab. When CheckOnline fails, nothing changes and the panel stays open.
void MainDlg::HandOverSearchToFindDialog() {
  if (!CheckOnline()) return;
  const std::u16string text = m_searchEdit ? m_searchEdit->GetText().GetData() : u"";
  CSeekFriendGroupDlg* dlg = CSeekFriendGroupDlg::Open();
  if (OnlyDigits(text)) {
    dlg->ShowFriendTab();
    dlg->SearchFriendText(text);
  } else {
    dlg->ShowGroupTab(false);
    dlg->SearchGroupText(text);
  }
  HideSearchPanel();
}

// Rows of other classes in the list fail the cast and are skipped. The loop does not stop at a
// match, so if a uid has two rows, the later one is selected and scrolled to last.
void MainDlg::LocateFriend() {
  HideSearchPanel();
  CExpandListUI* list = m_ui.lstFriend;
  if (!list) return;
  for (int i = 0; i < list->GetCount(); ++i) {
    auto* row = dynamic_cast<CFriendElement*>(list->GetItemAt(i));
    if (row && row->GetUid() == m_highlightedResult) {
      list->SelectItem(i, false);
      list->EnsureVisible(i);
    }
  }
}

// Matches by id alone, without the group kind, so ShowInMainPanel must set the shown kind before
// calling this.
void MainDlg::LocateGroup() {
  HideSearchPanel();
  CExpandListUI* list = m_ui.lstGroup;
  if (!list) return;
  for (int i = 0; i < list->GetCount(); ++i) {
    auto* row = dynamic_cast<CGroupElement*>(list->GetItemAt(i));
    if (row && row->GetId() == m_highlightedResult) {
      list->SelectItem(i, false);
      list->EnsureVisible(i);
    }
  }
}

LRESULT MainDlg::OnSetFocus(UINT, WPARAM, LPARAM, BOOL&) {
  if (m_searchEdit && m_PaintManager.GetFocus() == m_searchEdit) BuildSearchIndex();
  return 0;
}

// Returns true for a notification it has consumed and false to leave it to other handlers. Buttons
// arrive as "click" and are told apart by kind code first, then by sender or name; result rows
// send their own item notifications.
bool MainDlg::OnSearchNotify(TNotifyUI& msg) {
  CControlUI* sender = msg.pSender;
  const CDuiString& type = msg.sType;
  const int kind = sender->GetKindCode();
  if (type == u"click") {
    const CDuiString& name = sender->GetName();
    CCommonDlgMgr& dialogs = CCommonDlgMgr::Instance();
    if (kind == kKindSearchUserInfo) {
      dialogs.ShowUserInfoDlg(m_highlightedResult, nullptr);
    } else if (kind == kKindSearchGroupInfo) {
      dialogs.ShowGroupInfoDlg(m_highlightedResult, nullptr);
    } else if (kind == kKindSearchFactionInfo) {
      // The range test relies on the locate codes for friend, group, faction and temporary group
      // being numbered without foreign codes between them.
      dialogs.ShowFacGroupInfoDlg(m_highlightedResult, nullptr);
    } else if (kind >= kKindSearchLocateFriend && kind <= kKindSearchLocateTmpGroup) {
      ShowInMainPanel(kind);
    } else if (kind == kKindSearchFindDialog) {
      HandOverSearchToFindDialog();
    } else if (sender == m_searchEdit) {
      OnSearchBoxClicked();
    } else if (name == u"btn_seek_group") {
      if (CheckOnline()) CSeekFriendGroupDlg::Open()->ShowGroupTab(true);
    } else if (name == u"btn_seek_friend_group") {
      if (CheckOnline()) CSeekFriendGroupDlg::Open();
    } else if (name == u"btn_start_update") {
      MainApp::Instance().CheckUpdate(2, true);
    } else if (sender == m_ui.updateTip) {
      MainApp::Instance().CheckUpdate(2, ::IsWindowVisible(m_hWnd) != FALSE);
    } else {
      return false;
    }
    return true;
  }
  if (kind == kKindSearchRow) {
    if (type == u"itemclick")
      OnSearchRowClick(sender);
    else if (type == u"itemhover")
      OnSearchRowHover(sender);
    else if (type == u"itemleave")
      OnSearchRowLeave(sender);
    else
      return false;
    return true;
  }
  if (!sender || sender != m_searchEdit) return false;
  // Other notifications from the edit control are consumed as well, but only a text change starts
  // a search.
  if (type == u"richeditnotify") {
    if (msg.wParam == kRichEditChange) OnSearchTextChanged();
    return true;
  }
  if (type == u"killfocus") {
    OnSearchKillFocus();
    return true;
  }
  return false;
}

// Leaves the search for the friend or group page and selects the contact there. The pages, tabs
// and group kind are set before the locate call at the end, which searches the list as it then
// stands.
void MainDlg::ShowInMainPanel(int kind) {
  const bool friends = kind == kKindSearchLocateFriend;
  ClearSearchBox();
  if (m_communityWeb && m_ui.hltMivoraquan) m_ui.hltMivoraquan->Remove(m_communityWeb);
  // Cleared along with the removal so that nothing goes on using the removed page.
  m_communityWeb = nullptr;
  SetVisible(m_ui.hltFriend, friends);
  SetVisible(m_ui.hltGroup, !friends);
  // The live page too: left visible it would share the panel with the list.
  for (CControlUI* page : {static_cast<CControlUI*>(m_ui.hltRecentContact), static_cast<CControlUI*>(m_ui.hltGame),
                           static_cast<CControlUI*>(m_ui.hltMivoraquan), static_cast<CControlUI*>(m_ui.hltLive)})
    SetVisible(page, false);
  SetVisible(m_ui.btnSearchClose, false);
  Select(m_ui.optFriend, friends);
  Select(m_ui.optGroup, !friends);
  Select(m_ui.optMivoraquan, false);
  Select(m_ui.optRecentContact, false);
  if (friends) {
    g_UserConfigDB.SetValue(u"Main", u"LastSelectedPage", 0);
    LocateFriend();
    return;
  }
  // Friends have returned already, so whatever is neither group nor faction is a temporary group.
  const int groupKind = kind == kKindSearchLocateGroup     ? CONTACT_GROUP
                        : kind == kKindSearchLocateFaction ? CONTACT_FACTION
                                                           : CONTACT_TMP_GROUP;
  Select(m_ui.optTypeGroup, groupKind == CONTACT_GROUP);
  Select(m_ui.optTypeFactionGroup, groupKind == CONTACT_FACTION);
  Select(m_ui.optTypeTemGroup, groupKind == CONTACT_TMP_GROUP);
  g_UserConfigDB.SetValue(u"Main", u"LastSelectedPage", 1);
  m_groupList.SetShownKind(groupKind);
  RefreshGroupGuide();
  LocateGroup();
}

// The point is meaningful for the mouse messages only; with a key message lParam holds key data,
// and that branch does not use it.
void MainDlg::OnSearchInputMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  const POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  if (uMsg == WM_MOUSEMOVE) {
    if (!m_ui.updateTip) return;
    const char16_t* text = m_PaintManager.FindControl(pt) == m_ui.updateTip ? kUpdateTipLink : kUpdateTipText;
    // Mouse moves come in a stream, so the text is set only when it differs.
    if (m_ui.updateTip->GetText() != text) m_ui.updateTip->SetText(text);
  } else if (uMsg == WM_LBUTTONDOWN) {
    CControlUI* close = m_ui.btnSearchClose;
    // A press on the tab strip is not taken as a press on the close button, even where the two
    // rectangles overlap.
    const bool onTabs = m_ui.hltOptItems && CDuiRect(m_ui.hltOptItems->GetPos()).Contains(pt);
    if (onTabs || !close || !close->IsVisible() || !CDuiRect(close->GetPos()).Contains(pt)) return;
    // Emptying the box shows the suggestions first: hide the panel after.
    if (m_searchEdit) m_searchEdit->SetText(u"");
    close->SetVisible(false);
    HideSearchPanel();
  } else if (uMsg == WM_KEYDOWN) {
    if (LOWORD(wParam) == VK_RETURN) OnSearchEnter();
    CListUI* list = m_ui.lstMainSearchResult;
    // A focused list handles the arrow keys itself; moving the selection here as well would go two
    // rows for one press.
    if ((wParam == VK_UP || wParam == VK_DOWN) && list && m_PaintManager.GetFocus() != list)
      MoveSearchSelection(wParam == VK_DOWN);
  }
}

void MainDlg::OnSearchEnter() {
  // The focused login button clicks itself on this key, which logs in; the
  // fields then see no Enter of their own, so one login runs.
  if (IsLoginViewShown() && m_ui.btnLogin) m_ui.btnLogin->SetFocus();
  if (!m_ui.vltSearchResultDlg || !m_ui.vltSearchResultDlg->IsVisible()) return;
  // Only the no-result line leads to the find dialog; a result or a
  // suggestion under the cursor opens its chat.
  if (m_noResultShown) {
    HandOverSearchToFindDialog();
    return;
  }
  CListUI* list = m_ui.lstMainSearchResult;
  CSearchResultElement1* row = list ? AsResultRow(list->GetItemAt(list->GetCurSel())) : nullptr;
  HideSearchPanel();
  if (m_searchEdit && m_searchEdit->GetText().IsEmpty()) SetVisible(m_ui.btnSearchClose, false);
  if (row) row->OpenChat();
}

// Steps over section headers, which sit directly before each section's first row. With rows 1 and
// 2, a header at 3 and a row at 4, Down from 2 sees that 4 starts a section and goes there, and Up
// from 4 goes back to 2. The caller checks that the list exists.
void MainDlg::MoveSearchSelection(bool down) {
  CListUI* list = m_ui.lstMainSearchResult;
  int cur = list->GetCurSel();
  if (CSearchResultElement1* row = AsResultRow(list->GetItemAt(cur)))
    SetVisible(row->ButtonBox(), false);
  const auto startsSection = [this](int index) {
    return index == m_sectionRows[1] || index == m_sectionRows[2] || index == m_sectionRows[3];
  };
  int next = cur;
  if (!down && cur > 1) {
    // Suggestions have a single header at 0, and m_sectionRows still holds the numbers of an
    // earlier search, so it must not be consulted for them.
    if (m_suggestionsShown)
      next = cur - 1;
    else if (startsSection(cur))
      next = cur - 2;
    else if (cur != m_sectionRows[0])
      next = cur - 1;
  } else if (down && cur < list->GetCount() - 1) {
    next = !m_suggestionsShown && startsSection(cur + 2) ? cur + 2 : cur + 1;
  }
  if (next != cur) {
    list->SelectItem(next, false, false);
    cur = list->GetCurSel();
  }
  // Runs even when the selection did not move, because the current row's buttons were hidden at
  // the start and have to come back at either end of the list.
  Highlight(AsResultRow(list->GetItemAt(cur)));
}
