#pragma once
// CResUtil: head pictures made into icons for the notification area, one per
// picture file and size class (up to 16 px, larger), cached for the life of
// the process. Icons belong to the cache: callers never destroy them.
// User-interface thread only.

#include <cstdint>
#include <string>

#include "platform/WinTypes.h"

class CResUtil {
 public:
  CResUtil() = delete;

  // Null when the contact has no record or its picture cannot be made.
  static HICON GenUserIcon(std::uint32_t uid);
  static HICON GenGroupIcon(std::uint32_t groupId);
  static HICON GenTmpGroupIcon(std::uint32_t tmpGroupId);
  static HICON GenFactionIcon(std::uint32_t facGroupId);
  static HICON GenSystemMsgIcon();

  // The picture at path as a size × size icon with transparency; null for an
  // empty path or a picture that cannot be read or scaled (not cached, so a
  // later call tries again).
  static HICON GenIcon(const std::u16string& path, int size);
};
