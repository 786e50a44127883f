/*
 * Keeps what the session knows about users, friend categories and friendships in maps keyed by id,
 * and answers lookups from them. The upsert, remove and set calls fill the maps; the record
 * getters hand out raw pointers into them, null when the id is unknown. Friendship is kept apart
 * from the user record, so a user can be known without being a friend. ClearAllData empties the
 * maps and resets the login state.
 */
#include "messra/IMDataMgr.h"

#include <ctime>

#include "messra/IMDefine.h"

template class CSingleton<CIMDataMgr>;

user_info* CIMDataMgr::GetUserInfo(std::uint32_t uid) {
  const auto it = m_users.find(uid);
  return it == m_users.end() ? nullptr : it->second.get();
}

friend_type_info* CIMDataMgr::GetFriendTypeInfo(std::uint32_t fgId) {
  const auto it = m_types.find(fgId);
  return it == m_types.end() ? nullptr : it->second.get();
}

// A friend whose category id has no entry, say after RemoveFriendType, falls under the default
// category. The result is null for a non-friend and for a friend without a user record.
friend_type_info* CIMDataMgr::FriendTypeWithIn(std::uint32_t uid) {
  if (!IsFriend(uid)) return nullptr;
  const user_info* u = GetUserInfo(uid);
  if (!u) return nullptr;
  if (friend_type_info* t = GetFriendTypeInfo(u->ui32FgId)) return t;
  return GetFriendTypeInfo(kDefaultFriendType);
}

std::u16string CIMDataMgr::GetUserNameW(std::uint32_t uid) {
  const user_info* u = GetUserInfo(uid);
  return u ? u->GetShowName() : std::u16string();
}

bool CIMDataMgr::IsFriend(std::uint32_t uid) const {
  const auto it = m_friends.find(uid);
  return it != m_friends.end() && it->second;
}

bool CIMDataMgr::IsShownOffline(std::uint32_t uid) {
  const user_info* u = GetUserInfo(uid);
  return !u || user_info::IsShownOffline(u->ui8State);
}

std::int64_t CIMDataMgr::GetUserIntConfig(std::uint32_t uid, unsigned int id, std::int64_t def) {
  if (id != SYSCFG_SKIN_ID) return def;
  // A stored 0 yields def at once; the user record is asked just when m_skins has no entry.
  if (const auto it = m_skins.find(uid); it != m_skins.end()) return it->second ? it->second : def;
  const user_info* u = GetUserInfo(uid);
  return u && u->ui32SkinId ? u->ui32SkinId : def;
}

std::uint32_t CIMDataMgr::GetServerTime() const {
  // The sum is made in 64 bits, so a negative offset does not wrap before the result is narrowed.
  return static_cast<std::uint32_t>(static_cast<std::int64_t>(std::time(nullptr)) + m_serverOffset);
}

std::vector<const friend_type_info*> CIMDataMgr::FriendTypes() const {
  std::vector<const friend_type_info*> out;
  for (const auto& [id, t] : m_types) out.push_back(t.get());
  return out;
}

std::vector<std::uint32_t> CIMDataMgr::Friends() const {
  std::vector<std::uint32_t> out;
  for (const auto& [uid, is] : m_friends)
    if (is) out.push_back(uid);
  return out;
}

void CIMDataMgr::ClearAllData() {
  m_users.clear();
  m_types.clear();
  m_friends.clear();
  m_skins.clear();
  ClearGroupData();
  m_ui32SelfUid = 0;
  m_bConnected = false;
  m_bOnline = false;
  m_ui8FactionSwitch = m_ui8MailSwitch = m_ui8CreateGroupRight = m_ui8CreateTmpGroupRight = 0;
}

user_info& CIMDataMgr::UpsertUser(std::uint32_t uid) {
  auto& slot = m_users[uid];
  // A new slot starts as a null pointer. The record lives on the heap, so references to it stay
  // valid while the map grows, until RemoveUser or ClearAllData.
  if (!slot) {
    slot = std::make_unique<user_info>();
    slot->ui32Uid = uid;
  }
  return *slot;
}

void CIMDataMgr::RemoveUser(std::uint32_t uid) {
  m_users.erase(uid);
  m_friends.erase(uid);
}

friend_type_info& CIMDataMgr::UpsertFriendType(std::uint32_t fgId) {
  auto& slot = m_types[fgId];
  if (!slot) {
    slot = std::make_unique<friend_type_info>();
    slot->ui32FgId = fgId;
  }
  return *slot;
}

void CIMDataMgr::RemoveFriendType(std::uint32_t fgId) { m_types.erase(fgId); }

void CIMDataMgr::SetFriend(std::uint32_t uid, bool isFriend) {
  if (isFriend)
    m_friends[uid] = true;
  else
    m_friends.erase(uid);
}
