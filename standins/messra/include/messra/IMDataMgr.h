#pragma once
// The IM library's data on the user-interface thread: the own record, users, friends and their
// categories, the server clock and the feature switches. Only the session's answers change it, each
// followed by the event that announces the change.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "messra/UserInfo.h"
#include "runtime/Singleton.h"

class CIMDataMgr : public CSingleton<CIMDataMgr> {
 public:
  CIMDataMgr() = default;
  CIMDataMgr(const CIMDataMgr&) = delete;
  CIMDataMgr& operator=(const CIMDataMgr&) = delete;

  // Null when absent.
  user_info* GetUserInfo(std::uint32_t uid);
  user_info* GetSelfInfo() { return GetUserInfo(m_ui32SelfUid); }
  friend_type_info* GetFriendTypeInfo(std::uint32_t fgId);
  // The category the friend is in; null for non-friends.
  friend_type_info* FriendTypeWithIn(std::uint32_t uid);
  std::u16string GetUserNameW(std::uint32_t uid);

  bool IsSelf(std::uint32_t uid) const { return uid != 0 && uid == m_ui32SelfUid; }
  bool IsFriend(std::uint32_t uid) const;
  bool IsShownOffline(std::uint32_t uid);
  // A user's public setting (263 skin id); `def` when unknown.
  std::int64_t GetUserIntConfig(std::uint32_t uid, unsigned int id, std::int64_t def = 0);
  // Seconds since 1970 on the server's clock (the local clock corrected by the last answer).
  std::uint32_t GetServerTime() const;

  // The user table (uid -> record) and the categories in their order.
  const std::map<std::uint32_t, std::unique_ptr<user_info>>& Users() const { return m_users; }
  std::vector<const friend_type_info*> FriendTypes() const;
  std::vector<std::uint32_t> Friends() const;

  // Forgets everything (log-out).
  void ClearAllData();

  // Read as members by the callers.
  std::uint32_t m_ui32SelfUid = 0;
  bool m_bConnected = false;  // the link to the server is up
  bool m_bOnline = false;     // signed in and not logged out
  std::uint8_t m_ui8FactionSwitch = 0;
  std::uint8_t m_ui8MailSwitch = 0;
  std::uint8_t m_ui8CreateGroupRight = 0;
  std::uint8_t m_ui8CreateTmpGroupRight = 0;

  // Writers used by the session.
  user_info& UpsertUser(std::uint32_t uid);
  void RemoveUser(std::uint32_t uid);
  friend_type_info& UpsertFriendType(std::uint32_t fgId);
  void RemoveFriendType(std::uint32_t fgId);
  void SetFriend(std::uint32_t uid, bool isFriend);
  void SetServerTimeOffset(std::int64_t seconds) { m_serverOffset = seconds; }
  void SetUserSkin(std::uint32_t uid, std::uint32_t skin) { m_skins[uid] = skin; }

 private:
  std::map<std::uint32_t, std::unique_ptr<user_info>> m_users;
  std::map<std::uint32_t, std::unique_ptr<friend_type_info>> m_types;
  std::map<std::uint32_t, bool> m_friends;
  std::map<std::uint32_t, std::uint32_t> m_skins;  // published skins of any user
  std::int64_t m_serverOffset = 0;
};

extern template class CSingleton<CIMDataMgr>;
