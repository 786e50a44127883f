#include "UI/FriendList.h"

#include <cwctype>

#include "messra/IMDataMgr.h"
#include "runtime/BaseLogger.h"
#include "runtime/TraceLogger.h"
#include "uikit/PaintManagerUI.h"
#include "utilon/PinyinMap.h"

#include "UI/FriendElement.h"

using namespace DuiLib;

namespace {

// '#' goes after every letter.
int LetterRank(std::uint16_t letter) { return letter == u'#' ? 0x10000 : letter; }


}  // namespace

void CFriendList::UpdateFriend(std::uint32_t categoryId, std::uint32_t uid) {
  if (!m_list) return;
  CIMDataMgr& data = CIMDataMgr::Instance();
  if (data.IsSelf(uid)) {
    TraceLogger::Instance().Log(BaseLogger::kInfo, u"自身UID无需添加到好友列表 :%d", uid);
    return;
  }
  const user_info* user = data.GetUserInfo(uid);
  if (!user) return;

  auto [it, inserted] = m_friends.try_emplace(uid);
  FriendListItem& item = it->second;
  const std::uint8_t oldStar = item.starGroup;
  const std::uint16_t oldLetter = item.letter;
  item.kind = FriendListItem::kFriend;
  std::u16string name = user->GetShowName();
  if (inserted || name != item.name) item.sortKey = CPinyinMap::Instance().SortKey(name);
  item.name = std::move(name);
  item.categoryId = categoryId;
  item.uid = uid;
  item.headNumber = user->ui16IconId;
  item.customHead = user->strIconFile;
  item.presence = user->ui8State;
  item.device = user->ui8Device;
  // The IM library keeps the game played now in the extra value; without it the row keeps its own.
  if (user->objExtra.has_member(u"ui16OnlineGameId"))
    item.onlineGameId = static_cast<std::uint16_t>(user->objExtra[u"ui16OnlineGameId"]);
  item.signature = user->strSign;
  item.starGroup = user->HasFlag(user->ui16Flag) ? 0 : 1;

  EnsureStarHeader(item.starGroup);
  if (!inserted && oldStar != item.starGroup) DropStarHeaderIfUnused(oldStar);

  item.letter = 0;
  if (item.starGroup == 1) {
    char16_t letter = static_cast<char16_t>(std::towupper(CPinyinMap::Instance().GetFirstLetter(item.name)));
    if (letter < u'A' || letter > u'Z') letter = u'#';
    item.letter = letter;
    EnsureLetterHeader(letter);
  }
  if (!inserted && oldLetter != item.letter && oldLetter != 0) DropLetterHeaderIfUnused(oldLetter);

  if (inserted)
    CreateRow(item);
  else
    RefreshRow(&item, uid);
}

void CFriendList::AddCategory(std::uint32_t categoryId) {
  if (!m_list || m_categories.count(categoryId)) return;
  const friend_type_info* type = CIMDataMgr::Instance().GetFriendTypeInfo(categoryId);
  if (!type) return;
  FriendListItem& item = m_categories[categoryId];
  item.kind = FriendListItem::kCategory;
  item.categoryId = categoryId;
  item.name = type->strName;
}

void CFriendList::CreateRow(FriendListItem& item) {
  AddCategory(item.categoryId);
  if (!m_categories.count(item.categoryId)) return;
  auto* row = new CFriendElement(item.uid);
  row->SetContextMenuUsed(true);
  if (!m_list->AddNode(&item, nullptr, row)) {
    delete row;
    return;
  }
  item.element = row;
  RefreshRow(&item, item.uid);
}

void CFriendList::RemoveFriend(std::uint32_t uid) {
  if (!m_list) return;
  auto it = m_friends.find(uid);
  if (it == m_friends.end() || !it->second.element) return;
  FriendListItem& item = it->second;
  Recount(item, false);
  m_shaking.erase(uid);
  m_list->RemoveNode(item.element->GetNode());
  const std::uint8_t star = item.starGroup;
  const std::uint16_t letter = item.letter;
  m_friends.erase(it);
  StopTimerIfIdle();
  DropStarHeaderIfUnused(star);
  if (letter) DropLetterHeaderIfUnused(letter);
}

void CFriendList::RefreshRow(FriendListItem* item, std::uint32_t uid) {
  if (!m_list) return;
  if (!item) item = FindFriend(uid);
  if (!item || !item->element) return;
  auto* row = static_cast<CFriendElement*>(item->element);
  row->SetViewMode(m_viewFlags);
  row->SetNames(item->name, item->signature);
  row->SetPresence(item->presence);
  row->SetHead(item->headNumber, item->customHead);
  row->SetGameIcon(item->onlineGameId, item->device);
  row->SetHeadImages(0);
  const bool shown = !((m_viewFlags & kViewHideOffline) && CIMDataMgr::Instance().IsShownOffline(item->uid));
  row->SetVisible(shown);
  Recount(*item, shown);
}

void CFriendList::RefreshAll() {
  if (!m_list) return;
  for (auto& [uid, item] : m_friends)
    if (item.element) RefreshRow(&item, uid);
  // Letter headers follow the grouping switch even when no row moved.
  for (auto& [letter, header] : m_letterHeaders) UpdateLetterHeaderVisibility(letter, true);
}

void CFriendList::Recount(FriendListItem& item, bool shown) {
  const bool wasCounted = item.counted;
  const std::uint8_t oldStar = item.countedStar;
  const std::uint16_t oldLetter = item.countedLetter;
  if (wasCounted) {
    --m_visibleByStar[oldStar];
    if (oldLetter) --m_visibleByLetter[oldLetter];
  }
  item.counted = shown;
  item.countedStar = item.starGroup;
  item.countedLetter = item.letter;
  if (shown) {
    ++m_visibleByStar[item.starGroup];
    if (item.letter) ++m_visibleByLetter[item.letter];
  }
  if (wasCounted && oldStar != item.starGroup) UpdateStarHeaderVisibility(oldStar, true);
  if (wasCounted && oldLetter && oldLetter != item.letter) UpdateLetterHeaderVisibility(oldLetter, true);
  UpdateStarHeaderVisibility(item.starGroup, !shown);
  if (item.letter) UpdateLetterHeaderVisibility(item.letter, !((m_viewFlags & kViewLetters) && shown && item.starGroup == 1));
}

void CFriendList::UpdateStarHeaderVisibility(std::uint8_t group, bool rowHidden) {
  auto it = m_starHeaders.find(group);
  if (it == m_starHeaders.end() || !it->second.element) return;
  // The counts already hold this row, hidden or shown.
  (void)rowHidden;
  it->second.element->SetVisible(m_visibleByStar[group] > 0);
}

void CFriendList::UpdateLetterHeaderVisibility(std::uint16_t letter, bool hide) {
  auto it = m_letterHeaders.find(letter);
  if (it == m_letterHeaders.end() || !it->second.element) return;
  bool shown = !hide;
  if (hide && (m_viewFlags & kViewLetters)) shown = m_visibleByLetter[letter] > 0;
  it->second.element->SetVisible(shown);
}

void CFriendList::EnsureStarHeader(std::uint8_t group) {
  if (m_starHeaders.count(group)) return;
  FriendListItem& header = m_starHeaders[group];
  header.kind = FriendListItem::kStarHeader;
  header.sortKey = CPinyinMap::Instance().SortKey(header.name);
  header.starGroup = group;
  auto* row = new CFriendKindElement(group);
  if (!m_list->AddNode(&header, nullptr, row)) {
    delete row;
    m_starHeaders.erase(group);
    return;
  }
  header.element = row;
  row->SetVisible(m_visibleByStar[group] > 0);
}

void CFriendList::EnsureLetterHeader(std::uint16_t letter) {
  if (m_letterHeaders.count(letter)) return;
  FriendListItem& header = m_letterHeaders[letter];
  header.kind = FriendListItem::kLetterHeader;
  header.sortKey = CPinyinMap::Instance().SortKey(header.name);
  header.starGroup = 1;
  header.letter = letter;
  auto* row = new CLetterElement(static_cast<char16_t>(letter));
  if (!m_list->AddNode(&header, nullptr, row)) {
    delete row;
    m_letterHeaders.erase(letter);
    return;
  }
  header.element = row;
  row->SetVisible((m_viewFlags & kViewLetters) && m_visibleByLetter[letter] > 0);
}

void CFriendList::RemoveHeader(std::map<std::uint16_t, FriendListItem>::iterator it,
                               std::map<std::uint16_t, FriendListItem>& map) {
  if (it->second.element) m_list->RemoveNode(it->second.element->GetNode());
  map.erase(it);
}

void CFriendList::DropStarHeaderIfUnused(std::uint8_t group) {
  auto it = m_starHeaders.find(group);
  if (it == m_starHeaders.end()) return;
  for (const auto& [uid, item] : m_friends) {
    if (item.starGroup == group) {
      UpdateStarHeaderVisibility(group, true);
      return;
    }
  }
  m_visibleByStar.erase(group);
  RemoveHeader(it, m_starHeaders);
}

void CFriendList::DropLetterHeaderIfUnused(std::uint16_t letter) {
  auto it = m_letterHeaders.find(letter);
  if (it == m_letterHeaders.end()) return;
  for (const auto& [uid, item] : m_friends) {
    if (item.letter == letter) {
      UpdateLetterHeaderVisibility(letter, true);
      return;
    }
  }
  m_visibleByLetter.erase(letter);
  RemoveHeader(it, m_letterHeaders);
}

int CFriendList::Compare(const FriendListItem* a, const FriendListItem* b, UINT_PTR viewFlags, bool keyed) {
  if (a == b) return 0;
  if (!a) return -1;
  if (!b) return 1;
  if (int c = listcommon::Order(a->starGroup, b->starGroup)) return c;
  if (a->kind == FriendListItem::kStarHeader) return -1;
  if (b->kind == FriendListItem::kStarHeader) return 1;
  if (viewFlags & kViewLetters) {
    if (int c = listcommon::Order(LetterRank(a->letter), LetterRank(b->letter))) return c;
    if (a->kind == FriendListItem::kLetterHeader) return -1;
    if (b->kind == FriendListItem::kLetterHeader) return 1;
  }
  if (int c = listcommon::Order(a->categoryId, b->categoryId)) return c;
  if (keyed) {
    if (int c = listcommon::Order(a->sortOffline, b->sortOffline)) return c;
    // Keys order as CPinyinMap::compare does; equal keys, equal names.
    if (int c = a->sortKey.compare(b->sortKey)) return c < 0 ? -1 : 1;
  } else {
    CIMDataMgr& data = CIMDataMgr::Instance();
    if (int c = listcommon::Order(data.IsShownOffline(a->uid), data.IsShownOffline(b->uid))) return c;
    if (a->name != b->name) {
      if (int c = CPinyinMap::Instance().compare(a->name, b->name)) return c < 0 ? -1 : 1;
    }
  }
  if (int c = listcommon::Order(a->uid, b->uid)) return c;
  // Two header records of one kind and key cannot exist; keep the order total anyway.
  return listcommon::Order(a, b);
}

int CFriendList::CompareItems(UINT_PTR rowA, UINT_PTR rowB, UINT_PTR viewFlags) {
  return Compare(listcommon::NodeData<FriendListItem>(reinterpret_cast<CControlUI*>(rowA)),
                 listcommon::NodeData<FriendListItem>(reinterpret_cast<CControlUI*>(rowB)), viewFlags, false);
}

namespace {

// The tree list sorts its nodes and hands over each node's row, always a list
// element: no interface look-up per comparison.
const FriendListItem* SortedRecord(UINT_PTR row) {
  const CExpandNode* node = row ? reinterpret_cast<CListContainerElementUI*>(row)->GetNode() : nullptr;
  return node ? static_cast<const FriendListItem*>(node->GetData()) : nullptr;
}

}  // namespace

int CFriendList::CompareKeyed(UINT_PTR rowA, UINT_PTR rowB, UINT_PTR viewFlags) {
  return Compare(SortedRecord(rowA), SortedRecord(rowB), viewFlags, true);
}

void CFriendList::Sort() {
  if (!m_list) return;
  CIMDataMgr& data = CIMDataMgr::Instance();
  for (auto& [uid, item] : m_friends) item.sortOffline = data.IsShownOffline(uid);
  for (auto* headers : {&m_starHeaders, &m_letterHeaders})
    for (auto& [id, item] : *headers) item.sortOffline = data.IsShownOffline(item.uid);
  m_list->SortItems(&CFriendList::CompareKeyed, static_cast<UINT_PTR>(m_viewFlags));
}

void CFriendList::UpdateCounts() {
  if (!m_list) return;
  CIMDataMgr& data = CIMDataMgr::Instance();
  int closeTotal = 0, closeOnline = 0, otherTotal = 0, otherOnline = 0;
  for (const auto& [uid, user] : data.Users()) {
    if (!user || !data.IsFriend(uid)) continue;
    const bool online = !data.IsShownOffline(uid);
    if (user->HasFlag(1)) {
      ++closeTotal;
      closeOnline += online;
    } else {
      ++otherTotal;
      otherOnline += online;
    }
  }
  if (auto* header = static_cast<CFriendKindElement*>(StarHeader(0))) header->SetCounts(closeOnline, closeTotal);
  if (auto* header = static_cast<CFriendKindElement*>(StarHeader(1))) header->SetCounts(otherOnline, otherTotal);
}

void CFriendList::StartShake(std::uint32_t uid) {
  if (!m_list) return;
  m_shaking.insert(uid);
  m_shakeTimer.Start(m_list);
}

void CFriendList::StopShake(std::uint32_t uid) {
  if (!m_list) return;
  if (!m_shaking.erase(uid)) return;
  if (CFriendElement* row = FindRow(uid)) row->SetHeadImages(0);
  StopTimerIfIdle();
}

void CFriendList::StopAllShakes() {
  if (!m_list) return;
  for (std::uint32_t uid : m_shaking)
    if (CFriendElement* row = FindRow(uid)) row->SetHeadImages(0);
  m_shaking.clear();
  StopTimerIfIdle();
}

void CFriendList::StopTimerIfIdle() {
  if (m_shaking.empty()) m_shakeTimer.Stop(m_list);
}

void CFriendList::ClearAllUnread() {
  if (!m_list) return;
  for (auto& [uid, item] : m_friends)
    if (item.element) static_cast<CFriendElement*>(item.element)->SetUnread(0);
}

std::uint32_t CFriendList::GetItemUid(CControlUI* element) const {
  const FriendListItem* item = listcommon::NodeData<FriendListItem>(element);
  return item && item->kind == FriendListItem::kFriend ? item->uid : 0;
}

void CFriendList::Clear() {
  if (!m_list) return;
  m_list->RemoveAll();
  m_friends.clear();
  m_categories.clear();
  m_starHeaders.clear();
  m_letterHeaders.clear();
  m_visibleByStar.clear();
  m_visibleByLetter.clear();
  m_shaking.clear();
}

void CFriendList::Notify(TNotifyUI& msg) {
  if (m_shakeTimer.TakeTick(msg, m_list)) ShakeStep();
}

void CFriendList::OnWindowShown(bool shown) {
  if (m_shakeTimer.SetWindowShown(m_list, shown)) ShakeStep();
}

void CFriendList::ShakeStep() {
  for (std::uint32_t uid : m_shaking)
    if (CFriendElement* row = FindRow(uid)) row->ShakeHead(m_shakeTimer.phase.Current());
  m_shakeTimer.phase.Advance();
}

FriendListItem* CFriendList::FindFriend(std::uint32_t uid) {
  auto it = m_friends.find(uid);
  return it == m_friends.end() ? nullptr : &it->second;
}

CFriendElement* CFriendList::FindRow(std::uint32_t uid) {
  FriendListItem* item = FindFriend(uid);
  return item ? static_cast<CFriendElement*>(item->element) : nullptr;
}

CListContainerElementUI* CFriendList::StarHeader(std::uint8_t group) const {
  auto it = m_starHeaders.find(group);
  return it == m_starHeaders.end() ? nullptr : it->second.element;
}

CListContainerElementUI* CFriendList::LetterHeader(char16_t letter) const {
  auto it = m_letterHeaders.find(letter);
  return it == m_letterHeaders.end() ? nullptr : it->second.element;
}
