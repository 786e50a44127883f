#include "dialogs/ResUtil.h"

#include <map>

#include "messra/IMDataMgr.h"
#include "setvara/TVPathMgr.h"
#include "uikit/WinUser.h"
#include "uikit/XImage.h"
#include "utilon/CommonUtilsEx.h"

using DuiLib::CxImage;

namespace {

// Head pictures as the path manager sizes them for the notification area.
constexpr int kUserHeadSize = 20;
constexpr int kOtherHeadSize = 16;
constexpr int kSmallIconMax = 16;  // sizes up to this share the small cache
constexpr int kResampleBilinear = 1;

// The icons live as long as the process: the tray may show any of them at
// any time, so the caches go at exit without destroying one.
std::map<std::u16string, HICON>& Cache(int size) {
  static std::map<std::u16string, HICON> small;
  static std::map<std::u16string, HICON> large;
  return size <= kSmallIconMax ? small : large;
}

DWORD ImageTypeOf(const std::u16string& path) {
  std::u16string ext = CommonUtils::GetPathExt(path, u".");
  for (char16_t& c : ext)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  if (ext == u".png") return DuiLib::CXIMAGE_FORMAT_PNG;
  if (ext == u".gif") return DuiLib::CXIMAGE_FORMAT_GIF;
  return DuiLib::CXIMAGE_FORMAT_UNKNOWN;
}

}  // namespace

HICON CResUtil::GenIcon(const std::u16string& path, int size) {
  if (path.empty() || size <= 0) return nullptr;
  auto& cache = Cache(size);
  auto it = cache.find(path);
  if (it != cache.end()) return it->second;
  CxImage image;
  if (!image.Load(path.c_str(), ImageTypeOf(path))) return nullptr;
  if (!image.Resample(size, size, kResampleBilinear)) return nullptr;
  HICON icon = image.MakeIcon(nullptr, true);
  if (!icon) return nullptr;
  cache.emplace(path, icon);
  return icon;
}

HICON CResUtil::GenUserIcon(std::uint32_t uid) {
  const user_info* user = CIMDataMgr::Instance().GetUserInfo(uid);
  if (!user) return nullptr;
  return GenIcon(CTVPathMgr::Instance().GetUserHeadPath(user->ui16IconId, user->strIconFile, kUserHeadSize),
                 GetSystemMetrics(SM_CXSMICON));
}

HICON CResUtil::GenGroupIcon(std::uint32_t groupId) {
  const group_info* group = CIMDataMgr::Instance().GetGroupInfo(groupId);
  if (!group) return nullptr;
  return GenIcon(CTVPathMgr::Instance().GetGroupHeadPath(group->ui16IconId, group->strIconFile, kOtherHeadSize),
                 GetSystemMetrics(SM_CXICON));
}

HICON CResUtil::GenTmpGroupIcon(std::uint32_t) {
  // Every discussion group shows the same picture.
  return GenIcon(CTVPathMgr::Instance().GetCommonTmpGroupHeadPath(kOtherHeadSize), GetSystemMetrics(SM_CXICON));
}

HICON CResUtil::GenFactionIcon(std::uint32_t facGroupId) {
  const fac_group_info* faction = CIMDataMgr::Instance().GetFacGroupInfo(facGroupId);
  if (!faction) return nullptr;
  return GenIcon(CTVPathMgr::Instance().GetFactionHeadPath(faction->ui16IconId, faction->strIconFile,
                                                           kOtherHeadSize, facGroupId),
                 GetSystemMetrics(SM_CXICON));
}

HICON CResUtil::GenSystemMsgIcon() {
  return GenIcon(CTVPathMgr::Instance().GetSystemMsgImagePath(kOtherHeadSize), GetSystemMetrics(SM_CXICON));
}
