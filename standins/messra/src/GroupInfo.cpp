/*
 * Turns groups, discussion groups, factions and their members into ProtoValue objects and back.
 * Tables of key and member pointer drive Write and Read for the plain fields, while GenerateValue
 * and CopyData of each record add the lists and computed values. With `all` false, writing only
 * fills in keys the value lacks. Reading takes only keys that are present with a fitting type, so
 * a partial update leaves the other fields alone. Messages are only written here, always in full.
 */
#include "messra/GroupInfo.h"

#include <algorithm>
#include <variant>

namespace {

// One table of (key, member) per record drives both directions of the value form.
template <class R>
using Member = std::variant<std::uint8_t R::*, std::uint16_t R::*, std::uint32_t R::*, std::u16string R::*>;

// Holds just a pointer to the key, which must therefore live as long as the table, as a literal
// does.
template <class R>
struct Field {
  const char16_t* key;
  Member<R> member;
};

template <class T>
constexpr std::uint64_t MaxOf() {
  // ~ works on a promoted int, so the cast back to T is what gives 255 for 8 bits and 65535 for
  // 16.
  return static_cast<std::uint64_t>(static_cast<T>(~T{}));
}

template <class R, std::size_t N>
void Write(const R& r, const Field<R> (&fields)[N], ProtoValue& value, bool all) {
  // A value of another type is replaced by an empty object, and what it held is lost.
  if (value.type() != ProtoValue::ObjectType) value = ProtoValue(ProtoValue::ObjectType);
  for (const Field<R>& f : fields) {
    // Keeps what the caller has already put under this key.
    if (!all && value.has_member(f.key)) continue;
    std::visit(
        [&](auto m) {
          using T = std::remove_cvref_t<decltype(r.*m)>;
          if constexpr (std::is_same_v<T, std::u16string>)
            value[f.key] = r.*m;
          else
            value[f.key] = static_cast<unsigned int>(r.*m);
        },
        f.member);
  }
}

// Applies the listed fields found in `value`. A wrong type or a number too large for the field is
// skipped, not cut down: 300 for an 8-bit field leaves the old value, where a cast would store 44.
template <class R, std::size_t N>
void Read(R& r, const Field<R> (&fields)[N], const ProtoValue& value) {
  if (value.type() != ProtoValue::ObjectType) return;
  for (const Field<R>& f : fields) {
    if (!value.has_member(f.key)) continue;
    const ProtoValue& v = value[f.key];
    std::visit(
        [&](auto m) {
          using T = std::remove_cvref_t<decltype(r.*m)>;
          if constexpr (std::is_same_v<T, std::u16string>) {
            if (v.isString()) r.*m = v.string();
          } else if (v.isInt() && v.integer() <= MaxOf<T>()) {
            r.*m = static_cast<T>(v.integer());
          }
        },
        f.member);
  }
}

// A field travels in either direction only if it is listed in its record's table.
const Field<group_member_info> kMemberFields[] = {
    {u"ui32Uid", &group_member_info::ui32Uid},
    {u"strNick", &group_member_info::strNick},
    {u"strRemark", &group_member_info::strRemark},
    {u"ui8Type", &group_member_info::ui8Type},
    {u"ui32JoinTime", &group_member_info::ui32JoinTime},
    {u"ui32LastActiveTime", &group_member_info::ui32LastActiveTime},
    {u"ui8RecvMode", &group_member_info::ui8RecvMode},
};

// The member count and the owner are left out because GenerateValue works them out from the
// members, so CopyData ignores them.
const Field<group_info> kGroupFields[] = {
    {u"ui32GrpId", &group_info::ui32GrpId},
    {u"strGrpName", &group_info::strGrpName},
    {u"strGrpNote", &group_info::strGrpNote},
    {u"strIntro", &group_info::strIntro},
    {u"ui16IconId", &group_info::ui16IconId},
    {u"strIconFile", &group_info::strIconFile},
    {u"ui8GrpType", &group_info::ui8GrpType},
    {u"ui8PublicType", &group_info::ui8PublicType},
    {u"ui8Verify", &group_info::ui8Verify},
    {u"ui8ChatConfig", &group_info::ui8ChatConfig},
    {u"ui16MaxMemNum", &group_info::ui16MaxMemNum},
    {u"ui32CreateTime", &group_info::ui32CreateTime},
};

const Field<tmp_group_info> kTmpFields[] = {
    {u"ui32GrpId", &tmp_group_info::ui32GrpId},
    {u"strGrpName", &tmp_group_info::strGrpName},
    {u"ui32CreatorId", &tmp_group_info::ui32CreatorId},
    {u"ui16MemNum", &tmp_group_info::ui16MemNum},
    {u"ui8RecvMode", &tmp_group_info::ui8RecvMode},
};

// The member's key is not a field of the record but its key in the faction's map, so the faction's
// methods handle it.
const Field<fac_group_member_info> kFacMemberFields[] = {
    {u"ui32Uid", &fac_group_member_info::ui32Uid},
    {u"ui32RoleId", &fac_group_member_info::ui32RoleId},
    {u"strRoleName", &fac_group_member_info::strRoleName},
    {u"strTitle", &fac_group_member_info::strTitle},
    {u"ui32GameId", &fac_group_member_info::ui32GameId},
    {u"ui32ServId", &fac_group_member_info::ui32ServId},
    {u"ui32FacId", &fac_group_member_info::ui32FacId},
    {u"ui16IconId", &fac_group_member_info::ui16IconId},
    {u"ui32LastActiveTime", &fac_group_member_info::ui32LastActiveTime},
};

const Field<fac_group_info> kFacFields[] = {
    {u"ui32GrpId", &fac_group_info::ui32LocalId},
    {u"ui32GameId", &fac_group_info::ui32GameId},
    {u"ui32ServId", &fac_group_info::ui32ServId},
    {u"ui32FacId", &fac_group_info::ui32FacId},
    {u"strServName", &fac_group_info::strServName},
    {u"strFacName", &fac_group_info::strFacName},
    {u"ui16IconId", &fac_group_info::ui16IconId},
    {u"strIconFile", &fac_group_info::strIconFile},
    {u"strPurpose", &fac_group_info::strPurpose},
    {u"strKey", &fac_group_info::strKey},
    {u"strCurRole", &fac_group_info::strCurRole},
    {u"strOwnerKey", &fac_group_info::strOwnerKey},
    {u"ui8RecvMode", &fac_group_info::ui8RecvMode},
};

}  // namespace

// ---- group members and groups ----

void group_member_info::GenerateValue(ProtoValue& value, bool all) const { Write(*this, kMemberFields, value, all); }
void group_member_info::CopyData(const ProtoValue& value) { Read(*this, kMemberFields, value); }

// Derived from the members' roles on each call, so it follows any change to them. Returns 0 when
// no member is marked as owner.
std::uint32_t group_info::GetOwnerId() const {
  for (const auto& [uid, m] : mapMembers)
    if (m.ui8Type == GROUP_ROLE_OWNER) return uid;
  return 0;
}

group_member_info* group_info::GetMemberInfo(std::uint32_t uid) {
  const auto it = mapMembers.find(uid);
  return it == mapMembers.end() ? nullptr : &it->second;
}

const group_member_info* group_info::GetMemberInfo(std::uint32_t uid) const {
  const auto it = mapMembers.find(uid);
  return it == mapMembers.end() ? nullptr : &it->second;
}

void group_info::GenerateValue(ProtoValue& value, bool all) const {
  Write(*this, kGroupFields, value, all);
  // Counted from the members held here, which can be fewer than the group has if not all were
  // loaded.
  if (all || !value.has_member(u"ui16MemNum")) value[u"ui16MemNum"] = static_cast<unsigned int>(mapMembers.size());
  if (all || !value.has_member(u"ui32OwnerId")) value[u"ui32OwnerId"] = static_cast<unsigned int>(GetOwnerId());
  if (all || !value.has_member(u"vctMember")) {
    ProtoValue members(ProtoValue::ArrayType);
    for (const auto& [uid, m] : mapMembers) {
      ProtoValue v;
      m.GenerateValue(v);
      members.append(v);
    }
    value[u"vctMember"] = members;
  }
}

// Merges: listed members are added or updated, and those not listed stay. An entry with just uid 5
// and a nickname changes the nickname of member 5 and keeps the role.
void group_info::CopyData(const ProtoValue& value) {
  Read(*this, kGroupFields, value);
  const ProtoValue& members = value[u"vctMember"];
  for (unsigned int i = 0; members.isArray() && i < members.size(); ++i) {
    // Read into a temporary first, because the uid inside decides where the entry belongs. Without
    // a uid it can't be stored.
    group_member_info m;
    m.CopyData(members[i]);
    if (!m.ui32Uid) continue;
    auto it = mapMembers.find(m.ui32Uid);
    if (it == mapMembers.end())
      mapMembers[m.ui32Uid] = m;
    else
      it->second.CopyData(members[i]);
  }
}

// ---- discussion groups ----

bool tmp_group_info::HasMember(std::uint32_t uid) const {
  return std::find(vctMembers.begin(), vctMembers.end(), uid) != vctMembers.end();
}

void tmp_group_info::GenerateValue(ProtoValue& value, bool all) const {
  Write(*this, kTmpFields, value, all);
  if (all || !value.has_member(u"vctItm")) {
    ProtoValue members(ProtoValue::ArrayType);
    for (std::uint32_t uid : vctMembers) members.append(static_cast<unsigned int>(uid));
    value[u"vctItm"] = members;
  }
}

// Unlike a group's members, a list that is present replaces the old one whole, so people who left
// disappear. Without a list the members stay as they are.
void tmp_group_info::CopyData(const ProtoValue& value) {
  Read(*this, kTmpFields, value);
  const ProtoValue& members = value[u"vctItm"];
  if (!members.isArray()) return;
  vctMembers.clear();
  // Drops entries that are not integers, are 0 or do not fit 32 bits.
  for (unsigned int i = 0; i < members.size(); ++i)
    if (members[i].isInt() && members[i].integer() && members[i].integer() <= 0xFFFFFFFFu)
      vctMembers.push_back(static_cast<std::uint32_t>(members[i].integer()));
  // The list overrides the count read above: a stated count of 9 with three valid uids ends as 3.
  // It is capped at 65535 so that it can't wrap.
  ui16MemNum = static_cast<std::uint16_t>(std::min<std::size_t>(vctMembers.size(), 0xFFFF));
}

// ---- factions ----

void fac_group_member_info::GenerateValue(ProtoValue& value, bool all) const {
  Write(*this, kFacMemberFields, value, all);
}
void fac_group_member_info::CopyData(const ProtoValue& value) { Read(*this, kFacMemberFields, value); }

fac_group_member_info* fac_group_info::GetMemberInfo(const std::u16string& key) {
  const auto it = mapMembers.find(key);
  return it == mapMembers.end() ? nullptr : &it->second;
}

const fac_group_member_info* fac_group_info::GetMemberInfo(const std::u16string& key) const {
  const auto it = mapMembers.find(key);
  return it == mapMembers.end() ? nullptr : &it->second;
}

// Uses the chosen role if it is still one of the user's own, otherwise the first of those. Returns
// 0 when the user has no role here or the role's member record is not loaded.
std::uint32_t fac_group_info::GetCurrentRoleId() const {
  const std::u16string key =
      std::find(vctMyRoles.begin(), vctMyRoles.end(), strCurRole) != vctMyRoles.end() ? strCurRole
      : vctMyRoles.empty()                                                             ? std::u16string()
                                                                                       : vctMyRoles.front();
  const fac_group_member_info* m = GetMemberInfo(key);
  return m ? m->ui32RoleId : 0;
}

std::u16string fac_group_info::GetCurrentRoleName() const {
  const std::uint32_t id = GetCurrentRoleId();
  for (const auto& [key, m] : mapMembers)
    if (id && m.ui32RoleId == id) return m.strRoleName;
  return {};
}

// Resolves each of the user's role keys through the member map, so a role whose member is not
// loaded does not count.
bool fac_group_info::IsMyRoleId(std::uint32_t roleId) const {
  for (const std::u16string& key : vctMyRoles)
    if (const fac_group_member_info* m = GetMemberInfo(key); m && roleId && m->ui32RoleId == roleId) return true;
  return false;
}

void fac_group_info::GenerateValue(ProtoValue& value, bool all) const {
  Write(*this, kFacFields, value, all);
  // Computed, so it can name the fallback role even when strCurRole holds a stale key.
  if (all || !value.has_member(u"ui32CurRoleId")) value[u"ui32CurRoleId"] = static_cast<unsigned int>(GetCurrentRoleId());
  if (all || !value.has_member(u"vctMyRoles")) {
    ProtoValue roles(ProtoValue::ArrayType);
    for (const std::u16string& key : vctMyRoles) roles.append(key);
    value[u"vctMyRoles"] = roles;
  }
  if (all || !value.has_member(u"vctMember")) {
    ProtoValue members(ProtoValue::ArrayType);
    for (const auto& [key, m] : mapMembers) {
      ProtoValue v;
      m.GenerateValue(v);
      // Added by hand, since CopyData needs the key to find the member again and skips entries
      // without one.
      v[u"strMemKey"] = key;
      members.append(v);
    }
    value[u"vctMember"] = members;
  }
}

void fac_group_info::CopyData(const ProtoValue& value) {
  Read(*this, kFacFields, value);
  const ProtoValue& members = value[u"vctMember"];
  for (unsigned int i = 0; members.isArray() && i < members.size(); ++i) {
    const ProtoValue& v = members[i];
    if (!v[u"strMemKey"].isString() || v[u"strMemKey"].string().empty()) continue;
    // Creates the member if the key is new, otherwise updates only the fields given. Members not
    // listed stay.
    mapMembers[v[u"strMemKey"].string()].CopyData(v);
  }
  const ProtoValue& roles = value[u"vctMyRoles"];
  if (roles.isArray()) {
    // The user's own roles are replaced as a whole, so one that is gone from the list is dropped.
    // If the list is missing, the old roles stay.
    vctMyRoles.clear();
    for (unsigned int i = 0; i < roles.size(); ++i)
      if (roles[i].isString()) vctMyRoles.push_back(roles[i].string());
  }
}

// ---- messages ----

void im_message::GenerateValue(ProtoValue& value) const {
  // Starts afresh, so whatever the caller had in `value` is dropped, unlike in the records above.
  value = ProtoValue(ProtoValue::ObjectType);
  value[u"ui8Kind"] = static_cast<unsigned int>(ui8Kind);
  value[u"ui32MsgTime"] = static_cast<unsigned int>(ui32MsgTime);
  value[u"strMsg"] = strContent;
  value[u"strJson"] = strJson;
  value[u"ui32Uid"] = static_cast<unsigned int>(ui32Uid);
  value[u"ui32GrpId"] = static_cast<unsigned int>(ui32GrpId);
  value[u"strFactionKey"] = strFactionKey;
  value[u"ui32RoleId"] = static_cast<unsigned int>(ui32RoleId);
  // Written as the integer 1 or 0, not as a boolean.
  value[u"bSelf"] = static_cast<unsigned int>(bSelf ? 1 : 0);
}
