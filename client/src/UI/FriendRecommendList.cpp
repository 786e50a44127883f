/*
 * Shows recommended friends as list rows and keeps each record in step with its row and, on
 * request, with the contact database. AddRecommend reads the fields it finds in a record, stores
 * them in a map keyed by uid and has CreateRow build the row that RefreshRow fills; a uid already
 * in the map is updated in place. Record and row point at each other, the row through its tag, so
 * rows leave the list before their records are erased. Without a list control the records are
 * still kept, but have no row.
 */
#include "UI/FriendRecommendList.h"

#include <algorithm>

#include "messra/MessageDB.h"
#include "platform/Format.h"
#include "setvara/TVPathMgr.h"
#include "uikit/RenderEngine.h"
#include "utilon/GameInfoMgr.h"

#include "UI/ListCommon.h"
#include "UI/ListKinds.h"

using namespace DuiLib;

namespace {

constexpr int kKindRecommendRow = 8201;
constexpr int kKindRecommendAdd = 8202;
constexpr int kNameMax = 125;

}  // namespace

// The fixed height is the button's 51 pixels plus the 1-pixel line under the content.
CFriendRecommendElement::CFriendRecommendElement(std::uint32_t uid) : m_uid(uid) {
  SetKindCode(kKindRecommendRow);
  SetFixedHeight(52);
  auto* column = new CVerticalLayoutUI;
  auto* content = new CHorizontalLayoutUI;
  m_head = new CControlUI;
  m_head->SetFixedWidth(62);
  content->Add(m_head);
  m_name = new CLabelUI;
  m_name->SetFont(6);
  m_name->SetTextColor(0xFF333333);
  m_name->SetTextStyle(DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS);
  content->Add(m_name);
  auto* sexColumn = new CVerticalLayoutUI;
  sexColumn->SetFixedWidth(18);
  sexColumn->SetFixedHeight(32);
  sexColumn->SetPadding(RECT{0, 10, 0, 0});
  m_sex = new CLabelUI;
  m_sex->SetFixedWidth(18);
  m_sex->SetFixedHeight(30);
  sexColumn->Add(m_sex);
  content->Add(sexColumn);
  m_summary = new CLabelUI;
  m_summary->SetShowHtml(true);
  m_summary->SetTextColor(0xFF555555);
  m_summary->SetTextStyle(DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS);
  m_summary->SetPadding(RECT{6, 0, 4, 0});
  content->Add(m_summary);
  m_add = new CButtonUI;
  m_add->SetFixedWidth(30);
  m_add->SetFixedHeight(51);
  m_add->SetKindCode(kKindRecommendAdd);
  // Leads from the button back to its row, and so to the uid. The row's own tag is a different
  // thing: CreateRow points it at the RecommendItem.
  m_add->SetTag(reinterpret_cast<UINT_PTR>(this));
  m_add->SetNormalImage(u"file='main/add0.png' stretch='false' center='true'");
  m_add->SetHotImage(u"file='main/add1.png' stretch='false' center='true'");
  m_add->SetBkColor(0xFF9CDAFF);
  m_add->SetToolTip(u"加为好友");
  m_add->SetVisible(false);
  content->Add(m_add);
  column->Add(content);
  auto* line = new CControlUI;
  line->SetFixedHeight(1);
  line->SetBkColor(0xE5D7DEE5);
  column->Add(line);
  Add(column);
}

void CFriendRecommendElement::SetHead(int headNumber, const std::u16string& customHead) {
  const CTVPathMgr& paths = CTVPathMgr::Instance();
  std::u16string path = paths.GetUserHeadPath(headNumber, customHead, 40);
  if (!listcommon::IsSafeImagePath(path)) path = paths.GetUserHeadPath(headNumber, u"", 40);
  // The path goes between quotes in an image description, so one that fails the check twice gives
  // no image at all. The destination is 40 by 40 pixels (10 to 50, 6 to 46), the size asked for
  // above.
  m_head->SetBkImage(listcommon::IsSafeImagePath(path)
                         ? platform::FormatW(u"file='%s' dest='10,6,50,46' roundcorner='6,6'", path.c_str()).c_str()
                         : u"");
}

void CFriendRecommendElement::SetName(const std::u16string& name) {
  m_name->SetText(name.c_str());
  // Font 6 is the one the constructor gives the label; measuring with another would make the width
  // wrong. A name measured at 80 pixels gets 80, one at 200 gets 125 and ends in an ellipsis.
  m_name->SetFixedWidth(std::min(listcommon::TextWidth(this, 6, name + u" "), kNameMax));
}

void CFriendRecommendElement::SetSex(std::uint8_t sex) {
  if (sex == 1) m_sex->SetBkImage(u"file='editbase/man_head.png' stretch='false' center='true'");
  if (sex == 2) m_sex->SetBkImage(u"file='editbase/woman_head.png' stretch='false' center='true'");
}

// The label renders markup, so text from outside must be escaped before it gets here, as
// RefreshRow does.
void CFriendRecommendElement::SetSummary(const std::u16string& markup) { m_summary->SetText(markup.c_str()); }

void CFriendRecommendElement::ShowAddButton(bool show) { m_add->SetVisible(show); }

// Copies just the members the record has, so a partial record updates an existing item without
// wiping its other fields.
void CFriendRecommendList::TakeKeys(RecommendItem& item, const ProtoValue& record) {
  // A uid above the int range turns negative here and is restored by the cast back in CreateRow:
  // 3000000000 is held as -1294967296.
  if (record.has_member(u"ui32Uid")) item.uid = static_cast<int>(static_cast<unsigned int>(record[u"ui32Uid"]));
  if (record.has_member(u"ui16IconId")) item.headNumber = static_cast<std::uint16_t>(record[u"ui16IconId"]);
  if (record.has_member(u"strIconFile")) item.customHead = static_cast<const char16_t*>(record[u"strIconFile"]);
  if (record.has_member(u"strNick")) item.nick = static_cast<const char16_t*>(record[u"strNick"]);
  if (record.has_member(u"ui32GameId")) item.gameId = static_cast<int>(record[u"ui32GameId"]);
  if (record.has_member(u"strRoleName")) item.roleName = static_cast<const char16_t*>(record[u"strRoleName"]);
  if (record.has_member(u"ui8Sex")) item.sex = static_cast<std::uint8_t>(record[u"ui8Sex"]);
}

// The map and the database use the uid argument, while the row takes its uid from the record's
// ui32Uid, so the two must agree. An update leaves the row where it is and does not set m_hasNew.
void CFriendRecommendList::AddRecommend(const ProtoValue& record, std::uint32_t uid, bool save) {
  if (RecommendItem* item = FindRecommend(uid)) {
    TakeKeys(*item, record);
    if (save) CContactDB::Instance().UpdateGameFrinedRecommend(uid, record);
    RefreshRow(*item);
    return;
  }
  RecommendItem fresh;
  TakeKeys(fresh, record);
  if (save) {
    tb_gamefriendrecommend row;
    row.ui32Uid = uid;
    row.ui16IconId = static_cast<std::uint16_t>(fresh.headNumber);
    row.strIconFile = fresh.customHead;
    row.strNick = fresh.nick;
    row.ui32GameId = static_cast<std::uint32_t>(fresh.gameId);
    row.strRoleName = fresh.roleName;
    row.ui8Sex = fresh.sex;
    CContactDB::Instance().InsertGameFrinedRecommend(row);
    // Set for saved newcomers only: with save false nothing is written and no news is flagged.
    m_hasNew = true;
  }
  // Map nodes do not move when others are added or erased, so the item's address can serve as the
  // row's tag until the item itself is erased.
  RecommendItem& item = m_items.emplace(uid, std::move(fresh)).first->second;
  CreateRow(item);
}

void CFriendRecommendList::CreateRow(RecommendItem& item) {
  if (!m_list) return;
  auto* row = new CFriendRecommendElement(static_cast<std::uint32_t>(item.uid));
  row->SetContextMenuUsed(true);
  // The newest recommendation goes on top.
  if (!m_list->AddAt(row, 0)) {
    // The list did not take the row, so it is still ours to free; item.row stays null and later
    // refreshes skip the item.
    delete row;
    return;
  }
  // Must be set before RefreshRow, which returns at once for an item without a row.
  item.row = row;
  row->SetVisible(true);
  row->SetTag(reinterpret_cast<UINT_PTR>(&item));
  RefreshRow(item);
}

void CFriendRecommendList::RefreshRow(RecommendItem& item) {
  if (!m_list || !item.row) return;
  // Game and role names come from other players: escaped before they join the markup.
  const std::u16string game = GameInfoMgr::Instance().GetGameName(static_cast<std::uint16_t>(item.gameId));
  item.row->SetSummary(platform::FormatW(u"《%s》的好友{c #0089fe}%s{/c}", CRenderEngine::EscapeHtmlText(game.c_str()).GetData(),
                                         CRenderEngine::EscapeHtmlText(item.roleName.c_str()).GetData()));
  item.row->SetHead(item.headNumber, item.customHead);
  item.row->SetSex(item.sex);
  // The nick is not escaped because the name label, unlike the summary, is not switched to markup.
  // Without a nick the uid is shown as a number.
  item.row->SetName(item.nick.empty() ? platform::FormatW(u"%u", item.row->GetUid()) : item.nick);
}

// A uid that is not in the map returns early and leaves the database untouched. The news flag
// falls only with the last item.
void CFriendRecommendList::RemoveRecommend(std::uint32_t uid) {
  auto it = m_items.find(uid);
  if (it == m_items.end()) return;
  // The row's tag points into the map node, so the row has to go before the node does.
  if (it->second.row && m_list) m_list->Remove(it->second.row);
  m_items.erase(it);
  CContactDB::Instance().DeleteGameFrinedRecommend(uid);
  if (m_items.empty()) m_hasNew = false;
}

void CFriendRecommendList::ClearRecommends(bool fromDatabase) {
  // The map supplies the uids to delete, so this has to run before it is cleared.
  if (fromDatabase)
    for (const auto& [uid, item] : m_items) CContactDB::Instance().DeleteGameFrinedRecommend(uid);
  if (m_list) m_list->RemoveAll();
  m_items.clear();
  m_hasNew = false;
}

// Counts rows, not records: 0 without a list control even when items are stored.
int CFriendRecommendList::GetCount() const { return m_list ? m_list->GetCount() : 0; }

// The top row is the latest one added. Unlike the row's label, the result does not fall back to
// the uid, so it can be empty for an existing row.
std::u16string CFriendRecommendList::GetFirstNick() const {
  if (!m_list || m_list->GetCount() == 0) return {};
  auto* row = dynamic_cast<CFriendRecommendElement*>(m_list->GetItemAt(0));
  if (!row) return {};
  auto it = m_items.find(row->GetUid());
  return it == m_items.end() ? std::u16string() : it->second.nick;
}

// The pointer holds until that item is removed or the list is cleared.
RecommendItem* CFriendRecommendList::FindRecommend(std::uint32_t uid) {
  auto it = m_items.find(uid);
  return it == m_items.end() ? nullptr : &it->second;
}
