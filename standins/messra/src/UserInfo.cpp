/*
 * Converts user and friend-category records to and from the keyed values used for requests and
 * events. One table pairs each key with a member of user_info, and both GenerateValue and CopyData
 * walk it, so a member added there is written and read alike. The online game is the exception:
 * SetOnlineGame keeps it in two places, the plain fields and objExtra.
 */
#include "messra/UserInfo.h"

#include <variant>

#include "messra/IMDefine.h"

namespace {

using Member = std::variant<std::uint8_t user_info::*, std::uint16_t user_info::*, std::uint32_t user_info::*,
                            std::u16string user_info::*, ProtoValue user_info::*>;
// The variant holds a member pointer of one of five types; std::visit picks the conversion that
// fits it.
struct Field {
  const char16_t* key;
  Member member;
};

const Field kFields[] = {
    {u"ui32Uid", &user_info::ui32Uid},
    {u"strAccount", &user_info::strAccount},
    {u"strNick", &user_info::strNick},
    {u"strSign", &user_info::strSign},
    {u"strIntro", &user_info::strIntro},
    {u"strRemark", &user_info::strRemark},
    {u"strIconFile", &user_info::strIconFile},
    {u"strLevelText", &user_info::strLevelText},
    {u"ui16IconId", &user_info::ui16IconId},
    {u"ui8Sex", &user_info::ui8Sex},
    {u"ui8Province", &user_info::ui8Province},
    {u"ui8City", &user_info::ui8City},
    {u"ui32Birthday", &user_info::ui32Birthday},
    {u"ui8StarSign", &user_info::ui8StarSign},
    {u"ui16Level", &user_info::ui16Level},
    {u"ui32Score", &user_info::ui32Score},
    {u"ui8NickModCount", &user_info::ui8NickModCount},
    {u"ui8NickModMax", &user_info::ui8NickModMax},
    {u"ui8State", &user_info::ui8State},
    {u"ui8Status", &user_info::ui8Status},
    {u"ui8Device", &user_info::ui8Device},
    {u"ui16Flag", &user_info::ui16Flag},
    {u"ui32FgId", &user_info::ui32FgId},
    {u"ui32FriTime", &user_info::ui32FriTime},
    {u"ui16SrcGameId", &user_info::ui16SrcGameId},
    {u"strSrcRole", &user_info::strSrcRole},
    {u"ui32Platform", &user_info::ui32Platform},
    {u"ui16OfflineDays", &user_info::ui16OfflineDays},
    {u"ui16OnlineGameId", &user_info::ui16OnlineGameId},
    {u"objOnlineGameRoles", &user_info::objOnlineGameRoles},
    {u"objZone", &user_info::objZone},
    {u"objExtra", &user_info::objExtra},
};

template <class T>
constexpr std::uint64_t MaxOf() {
  // For the narrow types ~T{} is computed as int and gives -1; the inner cast brings it back to
  // T's maximum, 255 for uint8_t, before widening.
  return static_cast<std::uint64_t>(static_cast<T>(~T{}));
}

}  // namespace

std::u16string user_info::GetShowName() const { return strRemark.empty() ? strNick : strRemark; }

bool user_info::IsShownOffline(std::uint8_t state) { return state == IMSTATE_OFFLINE || state == IMSTATE_INVISIBLE; }

void user_info::SetOnlineGame(std::uint16_t game, const ProtoValue& roles) {
  ui16OnlineGameId = game;
  objOnlineGameRoles = roles;
  // CopyData can put a value of another type into objExtra. Only then is it replaced; an existing
  // object keeps its other members.
  if (objExtra.type() != ProtoValue::ObjectType) objExtra = ProtoValue(ProtoValue::ObjectType);
  objExtra[u"ui16OnlineGameId"] = static_cast<unsigned int>(game);
  objExtra[u"objOnlineGameRoles"] = roles;
}

void user_info::GenerateValue(ProtoValue& value, bool all) const {
  if (value.type() != ProtoValue::ObjectType) value = ProtoValue(ProtoValue::ObjectType);
  for (const Field& f : kFields) {
    // Without `all` this only fills gaps: a strNick already in the value stays, while a missing
    // strSign is added.
    if (!all && value.has_member(f.key)) continue;
    std::visit(
        [&](auto member) {
          using T = std::remove_cvref_t<decltype(this->*member)>;
          if constexpr (std::is_integral_v<T>)
            value[f.key] = static_cast<unsigned int>(this->*member);
          else
            value[f.key] = this->*member;
        },
        f.member);
  }
}

// A partial update: absent keys leave their members as they are, and a value that is not an object
// changes nothing.
void user_info::CopyData(const ProtoValue& value) {
  if (value.type() != ProtoValue::ObjectType) return;
  for (const Field& f : kFields) {
    if (!value.has_member(f.key)) continue;
    const ProtoValue& v = value[f.key];
    std::visit(
        [&](auto member) {
          using T = std::remove_cvref_t<decltype(this->*member)>;
          // With a uint8_t member, 255 is stored and 256 leaves the old value in place.
          if constexpr (std::is_integral_v<T>) {
            // Out-of-range numbers are refused rather than cut.
            if (v.isInt() && v.integer() <= MaxOf<T>()) this->*member = static_cast<T>(v.integer());
          } else if constexpr (std::is_same_v<T, std::u16string>) {
            // A value of the wrong type is skipped, and the remaining fields are still copied.
            if (v.isString()) this->*member = v.string();
          } else {
            // ProtoValue members take a value of whatever type came, so readers must check the
            // type.
            this->*member = v;
          }
        },
        f.member);
  }
}

void friend_type_info::GenerateValue(ProtoValue& value) const {
  if (value.type() != ProtoValue::ObjectType) value = ProtoValue(ProtoValue::ObjectType);
  value[u"ui32FgId"] = static_cast<unsigned int>(ui32FgId);
  value[u"strName"] = strName;
  value[u"ui32Order"] = static_cast<unsigned int>(ui32Order);
}
