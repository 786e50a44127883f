#pragma once
// The IM library's data on the user-interface thread: the own record, users, friends and their
// categories, the server clock and the feature switches. Only the session's answers change it, each
// followed by the event that announces the change.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "messra/GroupInfo.h"
#include "messra/UserInfo.h"
#include "runtime/Singleton.h"

class CMessageDB;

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

  // Groups, discussion groups and factions (null when absent; factions by their local id).
  group_info* GetGroupInfo(std::uint32_t grpId);
  tmp_group_info* GetTmpGroupInfo(std::uint32_t id);
  fac_group_info* GetFacGroupInfo(std::uint32_t localId);
  group_member_info* GetGroupMemberInfo(std::uint32_t grpId, std::uint32_t uid);
  fac_group_member_info* GetFacGroupMemberInfo(std::uint32_t localId, const std::u16string& memberKey);
  fac_group_member_info* GetFactionOwnerInfo(std::uint32_t localId);
  // Membership of the signed-in user, or of `uid`.
  bool IsGroupMember(std::uint32_t grpId) const { return IsGroupMemberByUid(grpId, m_ui32SelfUid); }
  bool IsGroupMemberByUid(std::uint32_t grpId, std::uint32_t uid) const;
  bool IsTmpGroupMember(std::uint32_t id) const { return IsTmpGroupMemberByUid(id, m_ui32SelfUid); }
  bool IsTmpGroupMemberByUid(std::uint32_t id, std::uint32_t uid) const;
  bool IsFactionMember(std::uint32_t localId) const;
  // The discussion group whose members are exactly the signed-in user and `uids`; 0 when none.
  std::uint32_t QueryTmpGroupExist(const std::vector<std::uint32_t>& uids) const;
  std::u16string GetGroupName(std::uint32_t grpId);
  std::u16string GetTmpGroupName(std::uint32_t id);
  // The card name in the group, else the user's show name; with `withNumber`, the number when
  // nothing else is known.
  std::u16string GetGroupUserName(std::uint32_t grpId, std::uint32_t uid, bool withNumber = true);
  std::u16string GetFactionRoleName(std::uint32_t localId, std::uint32_t roleId, bool withNumber = true);
  const std::map<std::uint32_t, std::unique_ptr<group_info>>& Groups() const { return m_groups; }
  const std::map<std::uint32_t, std::unique_ptr<tmp_group_info>>& TmpGroups() const { return m_tmpGroups; }
  const std::map<std::uint32_t, std::unique_ptr<fac_group_info>>& FacGroups() const { return m_facGroups; }
  // Friend and group requests as answered in the request windows, kept in the message store
  // ("bRecv", "bConfirmed", "bApply", ...). save = false keeps them for this run only.
  void AddFriendVerifyMessage(const ProtoValue& record, bool save, void* reserved = nullptr);
  void AddGroupVerifyMessage(const ProtoValue& record, bool save, void* reserved = nullptr);
  const std::vector<ProtoValue>& VerifyMessages() const { return m_verify; }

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
  group_info& UpsertGroup(std::uint32_t grpId);
  tmp_group_info& UpsertTmpGroup(std::uint32_t id);
  fac_group_info& UpsertFacGroup(std::uint32_t localId);
  void RemoveGroup(std::uint32_t grpId) { m_groups.erase(grpId); }
  void RemoveTmpGroup(std::uint32_t id) { m_tmpGroups.erase(id); }
  void RemoveFacGroup(std::uint32_t localId) { m_facGroups.erase(localId); }
  void ClearGroupData();
  // The store verify messages go to; null: CMessageDB::Instance().
  void SetMessageDB(CMessageDB* db) { m_messageDB = db; }

 private:
  std::map<std::uint32_t, std::unique_ptr<user_info>> m_users;
  std::map<std::uint32_t, std::unique_ptr<friend_type_info>> m_types;
  std::map<std::uint32_t, bool> m_friends;
  std::map<std::uint32_t, std::uint32_t> m_skins;  // published skins of any user
  std::int64_t m_serverOffset = 0;
  std::map<std::uint32_t, std::unique_ptr<group_info>> m_groups;
  std::map<std::uint32_t, std::unique_ptr<tmp_group_info>> m_tmpGroups;
  std::map<std::uint32_t, std::unique_ptr<fac_group_info>> m_facGroups;
  std::vector<ProtoValue> m_verify;
  CMessageDB* m_messageDB = nullptr;
};

extern template class CSingleton<CIMDataMgr>;
