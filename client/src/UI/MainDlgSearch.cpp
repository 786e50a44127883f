// The main window's quick search of the own contacts: the index, the result
// list and what its notifications do.

#include <algorithm>

#include "UI/FriendElement.h"
#include "UI/GroupElement.h"
#include "UI/ListKinds.h"
#include "UI/MainDlg.h"
#include "UI/SearchResultElement1.h"
#include "UI/SeekFriendGroupDlg.h"
#include "dialogs/BubbleTip.h"
#include "messra/IMDataMgr.h"
#include "platform/Format.h"
#include "uikit/ButtonUI.h"
#include "uikit/ContainerUI.h"
#include "uikit/ExpandListUI.h"
#include "uikit/LabelUI.h"
#include "uikit/ListUI.h"
#include "uikit/RichEditUI.h"

using namespace DuiLib;

namespace {

constexpr DWORD kGrey = 0xff808080;
constexpr int kHeaderHeight = 26;
constexpr int kNoResultHeight = 30;
constexpr int kMaxSuggestions = 5;
constexpr char16_t kHighlight[] = u"file='public_list_item_2.png'";

struct Section {
  int kind;
  const char16_t* header;
};
constexpr Section kSections[] = {
    {CONTACT_FRIEND, u"Mivora好友"},
    {CONTACT_GROUP, u"Mivora群"},
    {CONTACT_TMP_GROUP, u"讨论组"},
    {CONTACT_FACTION, u"帮派"},
};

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

CSearchResultElement1* AsResultRow(CControlUI* control) {
  return control && control->GetKindCode() == kKindSearchRow ? static_cast<CSearchResultElement1*>(control) : nullptr;
}

void Highlight(CSearchResultElement1* row) {
  if (!row || !row->ButtonBox()) return;
  row->ButtonBox()->SetBkImage(kHighlight);
  row->ButtonBox()->SetVisible(true);
}

bool OnlyDigits(const std::u16string& text) {
  return std::all_of(text.begin(), text.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; });
}

}  // namespace

void MainDlg::BuildSearchIndex() {
  CIMDataMgr& data = CIMDataMgr::Instance();
  for (std::uint32_t uid : data.Friends()) m_searchTool.AddUser(uid, 0);
  for (const auto& [id, group] : data.Groups())
    if (data.IsGroupMember(id)) m_searchTool.AddGroup(id);
  for (const auto& [id, group] : data.TmpGroups()) m_searchTool.AddTmpGroup(id);
  for (const auto& [id, group] : data.FacGroups()) m_searchTool.AddFacGroup(id);
}

void MainDlg::ClearSearch() { m_searchTool.Clear(); }

void MainDlg::ShowSearchPanel() {
  if (m_ui.vltMainListDlg) m_ui.vltMainListDlg->SetVisible(false);
  if (m_ui.vltSearchResultDlg) m_ui.vltSearchResultDlg->SetVisible(true);
}

void MainDlg::HideSearchPanel() {
  if (m_ui.vltSearchResultDlg) m_ui.vltSearchResultDlg->SetVisible(false);
  if (m_ui.vltMainListDlg) m_ui.vltMainListDlg->SetVisible(true);
}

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
  find->SetKindCode(kKindSearchFindDialog);
  list->Add(find);
  m_findDialogRow = find;
}

void MainDlg::FillSearchResults(const std::vector<CContactSearchTool::SearchResult>& results) {
  CListUI* list = m_ui.lstMainSearchResult;
  m_resultCounts.fill(0);
  for (std::size_t s = 0; s < std::size(kSections); ++s) {
    const Section& section = kSections[s];
    CLabelUI* header = GreyLabel(section.header, kHeaderHeight);
    list->Add(header);
    m_sectionRows[s] = list->GetCount();
    for (const CContactSearchTool::SearchResult& r : results) {
      if (r.kind != section.kind) continue;
      auto* row = new CSearchResultElement1(r.kind, r.id);
      // A result whose record is gone still gets its (empty) row, uncounted.
      if (FillRow(*row)) ++m_resultCounts[s];
      list->Add(row);
      if (section.kind == CONTACT_FRIEND && list->GetCount() > 1) list->SelectItem(1, false);
    }
    if (m_resultCounts[s] == 0) list->Remove(header);
  }
  if (list->GetCount() >= 2) {
    list->SelectItem(1, false);
    if (CSearchResultElement1* first = AsResultRow(list->GetItemAt(1))) {
      Highlight(first);
      m_highlightedResult = first->GetId();
    }
  }
}

void MainDlg::ShowSearchSuggestions() {
  CListUI* list = m_ui.lstMainSearchResult;
  m_suggestionsShown = true;
  m_noResultShown = false;
  list->Add(GreyLabel(u"你可能想找", kHeaderHeight));
  const std::vector<std::uint64_t> keys = m_recentContactList.GetOrderedKeys();
  int added = 0;
  for (auto it = keys.rbegin(); it != keys.rend() && added < kMaxSuggestions; ++it) {
    const int kind = static_cast<int>(*it >> 32);
    if (kind < CONTACT_FRIEND || kind > CONTACT_FACTION || !m_recentContactList.FindEntry(*it)) continue;
    auto* row = new CSearchResultElement1(kind, static_cast<std::uint32_t>(*it));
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
  if (m_ui.lstMainSearchResult && m_ui.lstMainSearchResult->GetCount() <= 1) HideSearchPanel();
}

void MainDlg::OnSearchTextChanged() {
  ShowSearchPanel();
  DoLocalSearch();
  if (m_ui.btnSearchClose && m_searchEdit) m_ui.btnSearchClose->SetVisible(!m_searchEdit->GetText().IsEmpty());
  if (m_ui.lstMainSearchResult) m_ui.lstMainSearchResult->SelectItem(1, false);
}

void MainDlg::OnSearchKillFocus() {
  CListUI* list = m_ui.lstMainSearchResult;
  if (list) {
    CSearchResultElement1* selected = AsResultRow(list->GetItemAt(list->GetCurSel()));
    if (selected && selected->ButtonBox() && !selected->ButtonBox()->IsVisible()) HideSearchPanel();
  }
  if (m_searchEdit && m_searchEdit->GetText().IsEmpty() && m_ui.btnSearchClose && m_ui.vltSearchResultDlg)
    m_ui.btnSearchClose->SetVisible(m_ui.vltSearchResultDlg->IsVisible());
}

void MainDlg::OnSearchRowHover(CControlUI* control) {
  CSearchResultElement1* row = AsResultRow(control);
  if (!row || !m_ui.lstMainSearchResult) return;
  m_hoveredIndex = m_ui.lstMainSearchResult->GetCurSel();
  m_ui.lstMainSearchResult->SelectItem(row->GetIndex(), false);
  Highlight(row);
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

void MainDlg::HandOverSearchToFindDialog() {
  if (!CIMDataMgr::Instance().m_bConnected) {
    CBubbleTip::Instance().ShowTips(m_hWnd, u"服务器连接已断开！");
    return;
  }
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
