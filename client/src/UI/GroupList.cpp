/*
 * Keeps one record per group in a map chosen by kind and mirrors the records as rows of a tree
 * list. UpdateGroup copies the IM library's data into the record, then makes the row or refreshes
 * it; RefreshRow is where a record gets drawn. The list nodes point straight at the map's records,
 * so a node has to go before its record does. Shaking groups are kept apart as a set of keys:
 * timer ticks reach Notify, and ShakeStep draws the shared phase on the rows behind those keys.
 */
#include "UI/GroupList.h"

#include "dialogs/NotificationAlert.h"
#include "messra/IMDataMgr.h"
#include "platform/Format.h"
#include "runtime/CommonUtils.h"

#include "UI/GroupElement.h"
#include "UI/ListKinds.h"

using namespace DuiLib;

int CGroupList::CountOfKind(int kind) {
  const std::map<std::uint32_t, GroupItem>* map = MapOf(kind);
  return map ? static_cast<int>(map->size()) : 0;
}

std::map<std::uint32_t, GroupItem>* CGroupList::MapOf(int kind) {
  switch (kind) {
    case CONTACT_GROUP:
      return &m_groups;
    case CONTACT_TMP_GROUP:
      return &m_tmpGroups;
    case CONTACT_FACTION:
      return &m_factions;
    default:
      return nullptr;
  }
}

// The IM record is looked up before the map is touched, so an id the library does not know returns
// -1 and leaves no empty entry behind. An existing entry keeps its last message unless data
// carries strMsg or ui32MsgTime, which lets SetShownKind pass an empty value just to refresh.
int CGroupList::UpdateGroup(int kind, std::uint32_t id, const ProtoValue& data) {
  if (!m_list) return -1;
  std::map<std::uint32_t, GroupItem>* map = MapOf(kind);
  if (!map) return -1;
  const bool existed = map->count(id) != 0;
  CIMDataMgr& im = CIMDataMgr::Instance();
  std::u16string name;
  int headNumber = 0;
  std::u16string customHead;
  int members = 0;
  if (kind == CONTACT_GROUP) {
    const group_info* group = im.GetGroupInfo(id);
    if (!group) return -1;
    name = group->strGrpName;
    headNumber = group->ui16IconId;
    customHead = group->strIconFile;
  } else if (kind == CONTACT_TMP_GROUP) {
    const tmp_group_info* group = im.GetTmpGroupInfo(id);
    if (!group) return -1;
    name = group->strGrpName;
    members = group->ui16MemNum;
  } else {
    const fac_group_info* group = im.GetFacGroupInfo(id);
    if (!group) return -1;
    name = group->strFacName;
    headNumber = group->ui16IconId;
    customHead = group->strIconFile;
  }
  // Inserts a default record on first sight; existed had to be read before this line, since
  // afterwards the id is in the map either way.
  GroupItem& item = (*map)[id];
  item.isHeader = false;
  item.kind = kind;
  item.id = id;
  item.name = name;
  if (kind == CONTACT_TMP_GROUP) {
    item.memberCount = members;
    if (data.has_member(u"strMsg")) item.lastMessageText = static_cast<const char16_t*>(data[u"strMsg"]);
    if (data.has_member(u"ui32MsgTime")) item.lastMessageTime = static_cast<unsigned int>(data[u"ui32MsgTime"]);
  } else {
    item.headNumber = headNumber;
    item.customHead = customHead;
  }
  if (existed) {
    RefreshRow(&item);
    return 0;
  }
  CreateRow(kind, id, item);
  return 1;
}

void CGroupList::EnsureKindHeader(int kind) {
  if (m_headers.count(kind)) return;
  GroupItem& header = m_headers[kind];
  header.isHeader = true;
  header.kind = kind;
  auto* row = new CGroupTypeElement(kind);
  row->SetEnabled(false);
  // The node keeps the address of the map entry, which std::map leaves in place when other entries
  // come and go. On failure both row and entry are dropped, so the next CreateRow tries again.
  if (!m_list->AddNode(&header, nullptr, row)) {
    delete row;
    m_headers.erase(kind);
    return;
  }
  header.row = row;
  row->SetEnabled(false);
}

// The row hangs under its kind's header node, so the header is made first. item.row is set only
// once the list has taken the row; until then RefreshRow skips the item.
void CGroupList::CreateRow(int kind, std::uint32_t id, GroupItem& item) {
  if (!m_list) return;
  EnsureKindHeader(kind);
  auto header = m_headers.find(kind);
  if (header == m_headers.end() || !header->second.row) return;
  auto* row = new CGroupElement(kind, id);
  if (!m_list->AddNode(&item, header->second.row->GetNode(), row)) {
    delete row;
    return;
  }
  item.row = row;
  RefreshRow(&item);
}

void CGroupList::RefreshRow(std::uint32_t id, int kind) {
  if (GroupItem* item = FindItem(kind, id)) RefreshRow(item);
}

void CGroupList::RefreshRow(GroupItem* item) {
  // Headers are left out because their row is a CGroupTypeElement, which the cast below would
  // misread.
  if (!m_list || !item || !item->row || item->isHeader) return;
  auto* row = static_cast<CGroupElement*>(item->row);
  row->SetName(item->name.empty() ? platform::FormatW(u"%u", item->id) : item->name);
  row->SetHead(item->headNumber, item->customHead);
  row->SetHeadImages(0);
  row->ApplyViewFlags(m_viewFlags);
  if (item->kind == CONTACT_TMP_GROUP) {
    row->SetLastMessage(item->lastMessageText);
    row->SetMemberCount(item->memberCount);
    row->SetMessageTime(item->lastMessageTime);
  } else if (item->kind == CONTACT_FACTION) {
    FillFactionRoles(*item, *row);
  }
  row->SetVisible(item->kind == m_shownKind);
}

void CGroupList::FillFactionRoles(GroupItem& item, CGroupElement& row) {
  const fac_group_info* faction = CIMDataMgr::Instance().GetFacGroupInfo(item.id);
  if (!faction) return;
  row.SetGameIcon(faction->ui32GameId);
  const int roles = static_cast<int>(faction->vctMyRoles.size());
  if (roles == 0) return;
  // The current role, else the first own role.
  const std::u16string& key = faction->strCurRole.empty() ? faction->vctMyRoles.front() : faction->strCurRole;
  const fac_group_member_info* role = faction->GetMemberInfo(key);
  if (!role) return;
  const char16_t* server = faction->strServName.c_str();
  const char16_t* name = role->strRoleName.c_str();
  // With server S and role A, one role gives "S-A" and "A"; three roles give "S-A等3个角色" and
  // "A等3个角色".
  if (roles == 1)
    row.SetRoleTexts(platform::FormatW(u"%s-%s", server, name), name);
  else
    row.SetRoleTexts(platform::FormatW(u"%s-%s等%d个角色", server, name, roles),
                     platform::FormatW(u"%s等%d个角色", name, roles));
}

void CGroupList::SortRows() {
  if (!m_list) return;
  m_list->SortItems(&CGroupList::CompareRows, 0);
}

// Orders by kind, then the header ahead of its groups, then by id: header 2, group 2/100, group
// 2/205, header 3. Rows without a record sort first, and two of them compare equal.
int CGroupList::CompareRows(UINT_PTR rowA, UINT_PTR rowB, UINT_PTR) {
  const GroupItem* a = listcommon::NodeData<GroupItem>(reinterpret_cast<CControlUI*>(rowA));
  const GroupItem* b = listcommon::NodeData<GroupItem>(reinterpret_cast<CControlUI*>(rowB));
  if (a == b) return 0;
  if (!a) return -1;
  if (!b) return 1;
  if (int c = listcommon::Order(a->kind, b->kind)) return c;
  if (a->isHeader != b->isHeader) return a->isHeader ? -1 : 1;
  return listcommon::Order(a->id, b->id);
}

void CGroupList::RemoveGroup(std::uint32_t id, int kind) {
  if (!m_list) return;
  std::map<std::uint32_t, GroupItem>* map = MapOf(kind);
  if (!map) return;
  auto it = map->find(id);
  if (it == map->end() || !it->second.row) return;
  // RemoveNode needs the row held in the record, so the erase follows it; the shake key below is
  // built from the arguments, not from the erased record.
  m_list->RemoveNode(it->second.row->GetNode());
  map->erase(it);
  m_shaking.erase(CommonUtils::MakeBigInt(kind, id));
  if (m_shaking.empty()) m_shakeTimer.Stop(m_list);
  CNotificationAlert::Instance().RemoveAllMsgAlert(kind, id);
}

void CGroupList::SetShownKind(int kind) {
  // Set before the loop, since RefreshRow compares each record's kind with it; without a control
  // the choice is still remembered.
  m_shownKind = kind;
  if (!m_list) return;
  for (auto* map : {&m_groups, &m_tmpGroups, &m_factions}) {
    for (auto& [id, item] : *map) {
      UpdateGroup(item.kind, id, ProtoValue());
      // A group the IM library no longer knows keeps its row, shown by its kind all the same.
      if (item.row) item.row->SetVisible(item.kind == m_shownKind);
    }
  }
}

void CGroupList::RefreshAllRows() {
  if (!m_list) return;
  for (int i = 0; i < m_list->GetCount(); ++i) {
    GroupItem* item = listcommon::NodeData<GroupItem>(m_list->GetItemAt(i));
    if (item && !item->isHeader) RefreshRow(item);
  }
}

GroupItem* CGroupList::FindItem(int kind, std::uint32_t id) {
  // Unlike MapOf, a kind that is neither of the first two is looked up among the factions.
  std::map<std::uint32_t, GroupItem>& map =
      kind == CONTACT_GROUP ? m_groups : (kind == CONTACT_TMP_GROUP ? m_tmpGroups : m_factions);
  auto it = map.find(id);
  return it == map.end() ? nullptr : &it->second;
}

CGroupElement* CGroupList::FindRow(int kind, std::uint32_t id) {
  GroupItem* item = FindItem(kind, id);
  return item ? static_cast<CGroupElement*>(item->row) : nullptr;
}

CListContainerElementUI* CGroupList::KindHeader(int kind) const {
  auto it = m_headers.find(kind);
  return it == m_headers.end() ? nullptr : it->second.row;
}

// A header's record keeps id 0, so a header row yields 0 just like a control without a record.
std::uint32_t CGroupList::GetItemId(CControlUI* row) const {
  const GroupItem* item = listcommon::NodeData<GroupItem>(row);
  return item ? item->id : 0;
}

void CGroupList::StartShake(std::uint32_t id, int kind) {
  if (!m_list) return;
  // Kind 2 with id 5 becomes key 8589934597 (2 * 2^32 + 5), so equal ids of different kinds stay
  // apart. A group already in the set is not added twice, and Start does nothing while the timer
  // runs.
  m_shaking.insert(CommonUtils::MakeBigInt(kind, id));
  m_shakeTimer.Start(m_list);
}

void CGroupList::StopShake(std::uint32_t id, int kind) {
  if (!m_list) return;
  m_shaking.erase(CommonUtils::MakeBigInt(kind, id));
  // Puts the head back to its resting state, as no later step will draw this row.
  if (CGroupElement* row = FindRow(kind, id)) row->SetHeadImages(0);
  if (m_shaking.empty()) m_shakeTimer.Stop(m_list);
}

void CGroupList::StopAllShakes() {
  // Heads are reset while the keys still tell which rows were shaking.
  for (std::uint64_t key : m_shaking) {
    const int kind = static_cast<int>(CommonUtils::HighIntOfBigInt(key));
    if (CGroupElement* row = FindRow(kind, CommonUtils::LowIntOfBigInt(key))) row->SetHeadImages(0);
  }
  m_shaking.clear();
  m_shakeTimer.Stop(m_list);
}

void CGroupList::ClearAllUnread() {
  for (auto* map : {&m_groups, &m_tmpGroups, &m_factions})
    for (auto& [id, item] : *map)
      if (item.row) static_cast<CGroupElement*>(item.row)->SetUnreadCount(0);
}

void CGroupList::Clear() {
  if (!m_list) return;
  m_list->RemoveAll();
  m_groups.clear();
  m_tmpGroups.clear();
  m_factions.clear();
  m_headers.clear();
  m_shaking.clear();
}

void CGroupList::Notify(TNotifyUI& msg) {
  if (m_shakeTimer.TakeTick(msg, m_list)) ShakeStep();
}

void CGroupList::OnWindowShown(bool shown) {
  if (m_shakeTimer.SetWindowShown(m_list, shown)) ShakeStep();
}

// The shaking heads all take the same state, and the phase moves once per step after the loop, so
// they move together. A key whose row is gone is skipped.
void CGroupList::ShakeStep() {
  for (std::uint64_t key : m_shaking) {
    const int kind = static_cast<int>(CommonUtils::HighIntOfBigInt(key));
    if (CGroupElement* row = FindRow(kind, CommonUtils::LowIntOfBigInt(key)))
      row->ShakeHead(m_shakeTimer.phase.Current());
  }
  m_shakeTimer.phase.Advance();
}
