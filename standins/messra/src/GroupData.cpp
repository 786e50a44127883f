// The data manager's groups, discussion groups and factions, and the request history.

#include <algorithm>
#include <set>

#include "messra/IMDataMgr.h"
#include "messra/MessageDB.h"

namespace {

// Unlike operator[], adds nothing for an unknown id and returns null. The map keeps ownership, so
// the pointer is good only while the entry stays.
template <class M>
auto* Find(M& map, std::uint32_t id) {
  const auto it = map.find(id);
  return it == map.end() ? nullptr : it->second.get();
}

// `T` has to be named by the caller, as it can't be deduced. The object sits behind a unique_ptr,
// so the reference survives growth of the map. A new record's own id field is not set from `id`
// here.
template <class T, class M>
T& Upsert(M& map, std::uint32_t id) {
  auto& slot = map[id];
  if (!slot) slot = std::make_unique<T>();
  return *slot;
}

}  // namespace

group_info* CIMDataMgr::GetGroupInfo(std::uint32_t grpId) { return Find(m_groups, grpId); }
tmp_group_info* CIMDataMgr::GetTmpGroupInfo(std::uint32_t id) { return Find(m_tmpGroups, id); }
fac_group_info* CIMDataMgr::GetFacGroupInfo(std::uint32_t localId) { return Find(m_facGroups, localId); }

group_member_info* CIMDataMgr::GetGroupMemberInfo(std::uint32_t grpId, std::uint32_t uid) {
  group_info* g = GetGroupInfo(grpId);
  return g ? g->GetMemberInfo(uid) : nullptr;
}

fac_group_member_info* CIMDataMgr::GetFacGroupMemberInfo(std::uint32_t localId, const std::u16string& memberKey) {
  fac_group_info* f = GetFacGroupInfo(localId);
  return f ? f->GetMemberInfo(memberKey) : nullptr;
}

// An empty owner key means no known owner, and gives null like an unknown faction.
fac_group_member_info* CIMDataMgr::GetFactionOwnerInfo(std::uint32_t localId) {
  fac_group_info* f = GetFacGroupInfo(localId);
  return f && !f->strOwnerKey.empty() ? f->GetMemberInfo(f->strOwnerKey) : nullptr;
}

// Uid 0 stands for nobody and never counts as a member.
bool CIMDataMgr::IsGroupMemberByUid(std::uint32_t grpId, std::uint32_t uid) const {
  const auto it = m_groups.find(grpId);
  return uid && it != m_groups.end() && it->second->GetMemberInfo(uid) != nullptr;
}

bool CIMDataMgr::IsTmpGroupMemberByUid(std::uint32_t id, std::uint32_t uid) const {
  const auto it = m_tmpGroups.find(id);
  return uid && it != m_tmpGroups.end() && it->second->HasMember(uid);
}

// Knowing the faction is not enough: one of the user's own roles must be in it.
bool CIMDataMgr::IsFactionMember(std::uint32_t localId) const {
  const auto it = m_facGroups.find(localId);
  return it != m_facGroups.end() && !it->second->vctMyRoles.empty();
}

// Finds the discussion group with exactly these people plus the user, whatever the order or
// repeats. For user 7, {3, 5, 3} matches a group of 5, 7, 3 but not one that also has 9. Returns 0
// when there is none.
std::uint32_t CIMDataMgr::QueryTmpGroupExist(const std::vector<std::uint32_t>& uids) const {
  std::set<std::uint32_t> wanted(uids.begin(), uids.end());
  wanted.insert(m_ui32SelfUid);
  for (const auto& [id, t] : m_tmpGroups) {
    const std::set<std::uint32_t> members(t->vctMembers.begin(), t->vctMembers.end());
    if (members == wanted) return id;
  }
  return 0;
}

std::u16string CIMDataMgr::GetGroupName(std::uint32_t grpId) {
  const group_info* g = GetGroupInfo(grpId);
  return g ? g->strGrpName : std::u16string();
}

std::u16string CIMDataMgr::GetTmpGroupName(std::uint32_t id) {
  const tmp_group_info* t = GetTmpGroupInfo(id);
  return t ? t->strGrpName : std::u16string();
}

// Prefers the nickname in the group, then the user's general name, then, if asked for, the uid in
// digits.
std::u16string CIMDataMgr::GetGroupUserName(std::uint32_t grpId, std::uint32_t uid, bool withNumber) {
  if (const group_member_info* m = GetGroupMemberInfo(grpId, uid); m && !m->strNick.empty()) return m->strNick;
  std::u16string name = GetUserNameW(uid);
  if (name.empty() && withNumber && uid) {
    // to_string gives plain ASCII digits, so widening each char is exact.
    for (char c : std::to_string(uid)) name += static_cast<char16_t>(c);
  }
  return name;
}

std::u16string CIMDataMgr::GetFactionRoleName(std::uint32_t localId, std::uint32_t roleId, bool withNumber) {
  // Members are keyed by their member key, not by role id, hence the search. Role id 0 matches
  // none, and a member without a name is passed over.
  if (const fac_group_info* f = GetFacGroupInfo(localId))
    for (const auto& [key, m] : f->mapMembers)
      if (roleId && m.ui32RoleId == roleId && !m.strRoleName.empty()) return m.strRoleName;
  std::u16string name;
  if (withNumber && roleId)
    for (char c : std::to_string(roleId)) name += static_cast<char16_t>(c);
  return name;
}

void CIMDataMgr::AddFriendVerifyMessage(const ProtoValue& record, bool save, void*) {
  m_verify.push_back(record);
  // Only the copy in memory gets the kind, 1 here and 2 for groups. The database receives the
  // record as it came, with the kind as a separate argument.
  m_verify.back()[u"ui8VerifyKind"] = 1u;
  // The manager's own database if one is set, otherwise the shared one.
  CMessageDB& db = m_messageDB ? *m_messageDB : CMessageDB::Instance();
  if (save && db.IsOpen()) db.SaveVerifyMessage(1, record);
}

void CIMDataMgr::AddGroupVerifyMessage(const ProtoValue& record, bool save, void*) {
  m_verify.push_back(record);
  m_verify.back()[u"ui8VerifyKind"] = 2u;
  CMessageDB& db = m_messageDB ? *m_messageDB : CMessageDB::Instance();
  if (save && db.IsOpen()) db.SaveVerifyMessage(2, record);
}

group_info& CIMDataMgr::UpsertGroup(std::uint32_t grpId) { return Upsert<group_info>(m_groups, grpId); }
tmp_group_info& CIMDataMgr::UpsertTmpGroup(std::uint32_t id) { return Upsert<tmp_group_info>(m_tmpGroups, id); }
fac_group_info& CIMDataMgr::UpsertFacGroup(std::uint32_t localId) {
  return Upsert<fac_group_info>(m_facGroups, localId);
}

// Destroys the records, so pointers and references handed out by the getters and Upsert methods
// must not be used afterwards. Requests already saved stay in the database.
void CIMDataMgr::ClearGroupData() {
  m_groups.clear();
  m_tmpGroups.clear();
  m_facGroups.clear();
  m_verify.clear();
}
