#pragma once
// Records of groups, discussion groups and faction groups, and the message record of the message
// events. Like user_info they live on the user-interface thread and stay valid until an event changes
// them; GenerateValue / CopyData use the keys the callers read ("ui32GrpId", "strGrpName", ...).

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "runtime/ProtoValue.h"

// Roles of a group member.
enum IMGroupRole : std::uint8_t {
  GROUP_ROLE_MEMBER = 0,
  GROUP_ROLE_OWNER = 1,
  GROUP_ROLE_ADMIN = 2,
};

// Receive modes of groups, discussion groups and factions.
enum IMRecvMode : std::uint8_t {
  RECV_MODE_NORMAL = 0,
  RECV_MODE_MUTED = 1,     // received, no alert
  RECV_MODE_REFUSED = 2,   // not received (the room is not joined)
};

struct group_member_info {
  std::uint32_t ui32Uid = 0;
  std::u16string strNick;    // card name in the group
  std::u16string strRemark;
  std::uint8_t ui8Type = GROUP_ROLE_MEMBER;
  std::uint32_t ui32JoinTime = 0;
  std::uint32_t ui32LastActiveTime = 0;
  std::uint8_t ui8RecvMode = RECV_MODE_NORMAL;  // meaningful for the own record

  void GenerateValue(ProtoValue& value, bool all = true) const;
  void CopyData(const ProtoValue& value);
};

struct group_info {
  std::uint32_t ui32GrpId = 0;
  std::u16string strGrpName;
  std::u16string strGrpNote;  // the room's subject
  std::u16string strIntro;
  std::uint16_t ui16IconId = 0;
  std::u16string strIconFile;
  std::uint8_t ui8GrpType = 0;
  std::uint8_t ui8PublicType = 0;  // 1 public
  std::uint8_t ui8Verify = 1;      // 0 anyone joins, 1 owners and admins approve
  std::uint8_t ui8ChatConfig = 0;  // 1 admins only, 2 no pictures, 4 no links
  std::uint16_t ui16MaxMemNum = 500;
  std::uint32_t ui32CreateTime = 0;
  std::map<std::uint32_t, group_member_info> mapMembers;

  std::uint32_t GetOwnerId() const;
  group_member_info* GetMemberInfo(std::uint32_t uid);
  const group_member_info* GetMemberInfo(std::uint32_t uid) const;
  // Writes the record; all = false fills only keys `value` lacks. Members go under "vctMember".
  void GenerateValue(ProtoValue& value, bool all = true) const;
  // Reads the keys `value` has ("vctMember" entries are merged into the members).
  void CopyData(const ProtoValue& value);
};

struct tmp_group_info {
  std::uint32_t ui32GrpId = 0;
  std::u16string strGrpName;
  std::uint32_t ui32CreatorId = 0;
  std::uint16_t ui16MemNum = 0;
  std::vector<std::uint32_t> vctMembers;
  std::uint8_t ui8RecvMode = RECV_MODE_NORMAL;

  bool HasMember(std::uint32_t uid) const;
  void GenerateValue(ProtoValue& value, bool all = true) const;
  void CopyData(const ProtoValue& value);
};

struct fac_group_member_info {
  std::uint32_t ui32Uid = 0;  // 0: a role no known user plays
  std::uint32_t ui32RoleId = 0;
  std::u16string strRoleName;
  std::u16string strTitle;  // guild title, may be empty
  std::uint32_t ui32GameId = 0;
  std::uint32_t ui32ServId = 0;
  std::uint32_t ui32FacId = 0;
  std::uint16_t ui16IconId = 0;
  std::uint32_t ui32LastActiveTime = 0;

  void GenerateValue(ProtoValue& value, bool all = true) const;
  void CopyData(const ProtoValue& value);
};

struct fac_group_info {
  std::uint32_t ui32LocalId = 0;  // the key-uid store's id of the faction
  std::uint32_t ui32GameId = 0;
  std::uint32_t ui32ServId = 0;
  std::uint32_t ui32FacId = 0;
  std::u16string strServName;
  std::u16string strFacName;
  std::uint16_t ui16IconId = 0;
  std::u16string strIconFile;
  std::u16string strPurpose;
  std::u16string strKey;  // the key faction messages carry
  std::map<std::u16string, fac_group_member_info> mapMembers;  // by member key
  std::vector<std::u16string> vctMyRoles;                      // member keys of the own roles
  std::u16string strCurRole;                                   // member key of the current role
  std::u16string strOwnerKey;                                  // member key of the leader
  std::uint8_t ui8RecvMode = RECV_MODE_NORMAL;

  fac_group_member_info* GetMemberInfo(const std::u16string& key);
  const fac_group_member_info* GetMemberInfo(const std::u16string& key) const;
  // The current role (the first own role when none was chosen); 0 / empty without roles.
  std::uint32_t GetCurrentRoleId() const;
  std::u16string GetCurrentRoleName() const;
  bool IsMyRoleId(std::uint32_t roleId) const;
  void GenerateValue(ProtoValue& value, bool all = true) const;
  void CopyData(const ProtoValue& value);
};

// Message kinds (the alert types of the client).
enum IMMsgKind : std::uint8_t {
  MSG_KIND_FRIEND = 1,
  MSG_KIND_GROUP = 2,
  MSG_KIND_TMP_GROUP = 3,
  MSG_KIND_FACTION = 4,
};

// The record of events 56 to 60 (param2 holds its address, valid during the call).
struct im_message {
  std::uint8_t ui8Kind = MSG_KIND_FRIEND;
  std::uint32_t ui32MsgTime = 0;   // seconds since 1970, server time
  std::u16string strContent;      // the plain text
  std::u16string strJson;         // the content list's sending form, empty when none came
  std::uint32_t ui32Uid = 0;       // friend messages: the peer; room messages: the sender
  std::uint32_t ui32GrpId = 0;     // group and discussion messages
  std::u16string strFactionKey;   // faction messages
  std::uint32_t ui32RoleId = 0;    // faction messages: the sender's role, when known
  bool bSelf = false;             // sent by the signed-in user (another session or the archive)
  std::string strMsgId;           // the archive's id
  std::string strLocalId;         // own messages: the id they were sent with

  void GenerateValue(ProtoValue& value) const;
};
