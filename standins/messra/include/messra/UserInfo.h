#pragma once
// Records of the IM data manager. They live on the user-interface thread and stay valid until an
// event changes them. As values they use the keys the callers read ("ui32Uid", "strNick", ...).

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/ProtoValue.h"

struct user_info {
  std::uint32_t ui32Uid = 0;
  std::u16string strAccount;
  std::u16string strNick;
  std::u16string strSign;
  std::u16string strIntro;
  std::u16string strRemark;
  std::u16string strIconFile;  // custom head picture URL
  std::u16string strIconHash;  // its hash as presence announces it
  std::u16string strLevelText;
  std::uint16_t ui16IconId = 0;
  std::uint8_t ui8Sex = 0;
  std::uint8_t ui8Province = 0;
  std::uint8_t ui8City = 0;
  std::uint32_t ui32Birthday = 0;  // year * 10000 + month * 100 + day
  std::uint8_t ui8StarSign = 0;
  std::uint16_t ui16Level = 0;
  std::uint32_t ui32Score = 0;
  std::uint8_t ui8NickModCount = 0;
  std::uint8_t ui8NickModMax = 0;
  std::uint8_t ui8State = 0;   // IMUserState
  std::uint8_t ui8Status = 0;  // second status byte
  std::uint8_t ui8Device = 0;
  std::uint16_t ui16Flag = 0;  // 1: star mark
  std::uint32_t ui32FgId = 0;  // friend category
  std::uint32_t ui32FriTime = 0;  // friendship start, seconds since 1970
  std::uint16_t ui16SrcGameId = 0;
  std::u16string strSrcRole;
  std::uint32_t ui32Platform = 0;
  std::uint16_t ui16OfflineDays = 0;
  std::uint16_t ui16OnlineGameId = 0;
  ProtoValue objOnlineGameRoles;
  ProtoValue objZone;   // zone value
  ProtoValue objExtra;  // "arrPlayedGames" and other extras
  std::uint32_t ui32SkinId = 0;  // the user's public skin setting (263)

  // The remark, else the nickname.
  std::u16string GetShowName() const;
  bool HasFlag(std::uint16_t flag) const { return (ui16Flag & flag) == flag && flag != 0; }
  // The game played now and its roles: the fields, and the extra value's "ui16OnlineGameId" and
  // "objOnlineGameRoles", which is where the windows read them.
  void SetOnlineGame(std::uint16_t game, const ProtoValue& roles);
  // Writes the record into `value` (made an object). all = false fills only keys `value` lacks.
  void GenerateValue(ProtoValue& value, bool all = true) const;
  // Reads the keys `value` has; keys it lacks keep their current contents. Wrong kinds are ignored.
  void CopyData(const ProtoValue& value);
  // Offline and invisible users are shown offline.
  static bool IsShownOffline(std::uint8_t state);
};

// A friend category (a roster group).
struct friend_type_info {
  std::uint32_t ui32FgId = 0;
  std::u16string strName;
  std::uint32_t ui32Order = 0;

  void GenerateValue(ProtoValue& value) const;
};
