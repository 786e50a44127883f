/*
 * Keeps three things in step: a map of entries, the rows drawn from them and the records in the
 * contact database. Data comes in through UpdateContact, is merged by FillEntry, and reaches the
 * screen through CreateRow or RefreshRow. A row's tag holds the address of its entry, which is how
 * sorting and trimming get from a control back to its data. A new row stays where the list put it
 * until SortRows runs. Head shaking is a set of keys stepped by one shared timer.
 */
#include "UI/RecentContactList.h"

#include <algorithm>

#include "messra/IMDataMgr.h"
#include "messra/MessageDB.h"
#include "platform/Format.h"
#include "runtime/CommonUtils.h"

#include "UI/ListKinds.h"
#include "UI/RecentContactElement.h"

using namespace DuiLib;

namespace {

RecentEntry* EntryOf(CControlUI* control) {
  return control ? reinterpret_cast<RecentEntry*>(control->GetTag()) : nullptr;
}

}  // namespace

// The key is built from type and id, so a friend and a group with the same number stay separate.
// An unknown contact with create false is not stored at all, even when save is true.
int CRecentContactList::UpdateContact(std::uint32_t id, const ProtoValue& data, int type, bool save, bool create) {
  const std::uint64_t key = CommonUtils::MakeBigInt(static_cast<unsigned>(type), id);
  if (RecentEntry* entry = FindEntry(key)) {
    FillEntry(*entry, data);
    if (save) CContactDB::Instance().UpdateRecentContact(static_cast<std::uint8_t>(type), id, data);
    RefreshRow(*entry);
    return 0;
  }
  if (!create) return 0;
  // Never more than ten rows: the bottom row makes room, saved record and all.
  if (m_list && m_list->GetCount() >= kMaxRows) {
    if (RecentEntry* last = EntryOf(m_list->GetItemAt(m_list->GetCount() - 1)))
      DeleteContact(CommonUtils::MakeBigInt(static_cast<unsigned>(last->type), last->id));
  }
  RecentEntry fresh;
  fresh.type = type;
  fresh.id = id;
  FillEntry(fresh, data);
  if (save) {
    // The record is taken from the filled entry, so a time or text absent from the data is saved
    // as 0 or as an empty string.
    tb_recentcontact record;
    record.ui8Type = static_cast<std::uint8_t>(type);
    record.ui32Id = id;
    record.ui32MsgTime = fresh.lastMessageTime;
    record.strMsg = fresh.lastMessageText;
    CContactDB::Instance().InsertRecentContact(record);
  }
  // CreateRow must get the entry inside the map, not the local one, because it stores the entry's
  // address in the row.
  RecentEntry& entry = m_entries.emplace(key, std::move(fresh)).first->second;
  CreateRow(entry);
  return 0;
}

// Merges rather than replaces: time, text and pin time change only when the data has that member.
// SetPinned relies on this when it passes nothing but a pin time.
void CRecentContactList::FillEntry(RecentEntry& entry, const ProtoValue& data) {
  CIMDataMgr& im = CIMDataMgr::Instance();
  // A record the library no longer has keeps the name and status, not the head.
  entry.headNumber = 0;
  entry.customHead.clear();
  switch (entry.type) {
    case CONTACT_FRIEND:
      if (const user_info* user = im.GetUserInfo(entry.id)) {
        entry.headNumber = user->ui16IconId;
        entry.customHead = user->strIconFile;
        entry.name = user->GetShowName();
        entry.status = user->ui8State;
        entry.status2 = user->ui8Status;
      }
      break;
    case CONTACT_GROUP:
      if (const group_info* group = im.GetGroupInfo(entry.id)) {
        entry.headNumber = group->ui16IconId;
        entry.customHead = group->strIconFile;
        entry.name = group->strGrpName;
      }
      break;
    case CONTACT_TMP_GROUP:
      if (const tmp_group_info* group = im.GetTmpGroupInfo(entry.id)) entry.name = group->strGrpName;
      break;
    case CONTACT_FACTION:
      if (const fac_group_info* group = im.GetFacGroupInfo(entry.id)) {
        entry.headNumber = group->ui16IconId;
        entry.customHead = group->strIconFile;
        entry.name = group->strFacName;
      }
      break;
    case CONTACT_RECOMMEND:
      entry.name = u"好友推荐";
      // When the data also has ui32MsgTime, that value wins, as it is read after the switch.
      if (data.has_member(u"ui32UpdateTime")) entry.lastMessageTime = static_cast<unsigned int>(data[u"ui32UpdateTime"]);
      break;
    default:
      break;
  }
  if (data.has_member(u"ui32MsgTime")) entry.lastMessageTime = static_cast<unsigned int>(data[u"ui32MsgTime"]);
  if (data.has_member(u"strMsg")) entry.lastMessageText = static_cast<const char16_t*>(data[u"strMsg"]);
  if (data.has_member(u"ui32PinTime")) entry.pinTime = static_cast<unsigned int>(data[u"ui32PinTime"]);
}

void CRecentContactList::CreateRow(RecentEntry& entry) {
  if (!m_list) return;
  auto* row = new CRecentContactElement(entry.id, entry.type);
  row->SetContextMenuUsed(true);
  m_keyOrder.push_back(CommonUtils::MakeBigInt(static_cast<unsigned>(entry.type), entry.id));
  // A row the list refuses still belongs to this method, so it is deleted and its key taken back.
  // The entry then stays in the map with a null row.
  if (!m_list->Add(row)) {
    m_keyOrder.pop_back();
    delete row;
    return;
  }
  entry.row = row;
  // Faction rows show only while the library reports factions on.
  row->SetVisible(entry.type != CONTACT_FACTION || CIMDataMgr::Instance().m_ui8FactionSwitch == 1);
  // The address stays good while other contacts come and go, since a std::map does not move its
  // elements.
  row->SetTag(reinterpret_cast<UINT_PTR>(&entry));
  RefreshRow(entry);
}

void CRecentContactList::RefreshRow(RecentEntry& entry) {
  if (!m_list || !entry.row) return;
  CRecentContactElement* row = entry.row;
  // SetHead drops the resolved head path, so it has to run before SetHeadImages. An entry without
  // a name shows its number instead.
  row->SetHead(entry.headNumber, entry.customHead, entry.status, entry.status2);
  row->SetHeadImages(0);
  row->SetTexts(entry.name.empty() ? platform::FormatW(u"%u", entry.id) : entry.name, entry.lastMessageText,
                listcommon::FormatMessageTime(entry.lastMessageTime));
  row->SetPinned(entry.pinTime != 0);
}

void CRecentContactList::DeleteContact(std::uint64_t key) {
  auto it = m_entries.find(key);
  if (it == m_entries.end()) return;
  RecentEntry& entry = it->second;
  // The row goes while its entry still exists, because its tag points there. Type and id are
  // copied before the erase, as the database call needs them afterwards.
  if (entry.row && m_list) m_list->Remove(entry.row);
  const int type = entry.type;
  const std::uint32_t id = entry.id;
  m_entries.erase(it);
  m_keyOrder.erase(std::remove(m_keyOrder.begin(), m_keyOrder.end(), key), m_keyOrder.end());
  if (m_shaking.erase(key) && m_shaking.empty()) m_shakeTimer.Stop(m_list);
  CContactDB::Instance().DeleteRecentContact(static_cast<std::uint8_t>(type), id);
}

bool CRecentContactList::SetPinned(int type, std::uint32_t id, bool pinned) {
  ProtoValue data;
  // The pin time is also the sort value, so a later pin ranks higher and 0 means not pinned. The
  // database is updated even when no entry is loaded.
  data[u"ui32PinTime"] = pinned ? CIMDataMgr::Instance().GetServerTime() : 0u;
  if (RecentEntry* entry = FindEntry(CommonUtils::MakeBigInt(static_cast<unsigned>(type), id))) {
    FillEntry(*entry, data);
    RefreshRow(*entry);
  }
  CContactDB::Instance().UpdateRecentContact(static_cast<std::uint8_t>(type), id, data);
  if (m_list) SortRows();
  return true;
}

// Swapped arguments put larger values first. A row pinned at 50 with a message from 100 stands
// above an unpinned one from 900, since pin times are compared first.
int CRecentContactList::CompareRows(UINT_PTR rowA, UINT_PTR rowB, UINT_PTR) {
  const RecentEntry* a = EntryOf(reinterpret_cast<CControlUI*>(rowA));
  const RecentEntry* b = EntryOf(reinterpret_cast<CControlUI*>(rowB));
  if (a == b) return 0;
  if (!a) return -1;
  if (!b) return 1;
  if (int c = listcommon::Order(b->pinTime, a->pinTime)) return c;
  return listcommon::Order(b->lastMessageTime, a->lastMessageTime);
}

void CRecentContactList::SortRows() {
  if (!m_list) return;
  m_list->SortItems(&CRecentContactList::CompareRows, 0);
  SortKeyOrder();
}

void CRecentContactList::SortKeyOrder() {
  std::stable_sort(m_keyOrder.begin(), m_keyOrder.end(), [this](std::uint64_t a, std::uint64_t b) {
    // The lookup throws for a key without an entry, so m_keyOrder may hold only keys that are in
    // the map. Pins play no part here.
    return m_entries.at(a).lastMessageTime < m_entries.at(b).lastMessageTime;
  });
}

void CRecentContactList::RebuildKeyOrder() {
  if (!m_list) return;
  for (int i = 0; i < m_list->GetCount(); ++i)
    if (RecentEntry* entry = EntryOf(m_list->GetItemAt(i))) RefreshRow(*entry);
  SortKeyOrder();
}

RecentEntry* CRecentContactList::FindEntry(std::uint64_t key) {
  auto it = m_entries.find(key);
  return it == m_entries.end() ? nullptr : &it->second;
}

CRecentContactElement* CRecentContactList::FindRow(int type, std::uint32_t id) {
  RecentEntry* entry = FindEntry(CommonUtils::MakeBigInt(static_cast<unsigned>(type), id));
  return entry ? entry->row : nullptr;
}

void CRecentContactList::SetUnreadCount(std::uint32_t id, int type, int count) {
  if (CRecentContactElement* row = FindRow(type, id)) row->SetUnreadCount(count);
}

void CRecentContactList::ClearAllUnread() {
  if (!m_list) return;
  for (int i = 0; i < m_list->GetCount(); ++i)
    if (auto* row = dynamic_cast<CRecentContactElement*>(m_list->GetItemAt(i))) row->SetUnreadCount(0);
}

void CRecentContactList::StartShake(std::uint32_t id, int type) {
  if (!m_list) return;
  m_shaking.insert(CommonUtils::MakeBigInt(static_cast<unsigned>(type), id));
  m_shakeTimer.Start(m_list);
}

void CRecentContactList::StopShake(std::uint32_t id, int type) {
  m_shaking.erase(CommonUtils::MakeBigInt(static_cast<unsigned>(type), id));
  // Puts the head back in its resting state, or it would stay at the last shake offset. The timer
  // is shared and stops only with the last key.
  if (CRecentContactElement* row = FindRow(type, id)) row->SetHeadImages(0);
  if (m_shaking.empty()) m_shakeTimer.Stop(m_list);
}

void CRecentContactList::StopAllShakes() {
  for (std::uint64_t key : m_shaking)
    if (RecentEntry* entry = FindEntry(key); entry && entry->row) entry->row->SetHeadImages(0);
  m_shaking.clear();
  m_shakeTimer.Stop(m_list);
}

void CRecentContactList::Clear() {
  // Rows go before the entries their tags point to. The saved records are left alone.
  if (m_list) m_list->RemoveAll();
  m_entries.clear();
  m_keyOrder.clear();
  m_shaking.clear();
}

void CRecentContactList::Notify(TNotifyUI& msg) {
  if (m_shakeTimer.TakeTick(msg, m_list)) ShakeStep();
}

void CRecentContactList::OnWindowShown(bool shown) {
  if (m_shakeTimer.SetWindowShown(m_list, shown)) ShakeStep();
}

void CRecentContactList::ShakeStep() {
  // The rows share one phase, which advances once after the loop, so they shake together. Keys
  // without a row are skipped.
  for (std::uint64_t key : m_shaking)
    if (RecentEntry* entry = FindEntry(key); entry && entry->row) entry->row->ShakeHead(m_shakeTimer.phase.Current());
  m_shakeTimer.phase.Advance();
}
