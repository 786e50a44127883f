#include "setvara/SkinConfig.h"

#include "SkinTable.h"
#include "platform/FileSystem.h"
#include "platform/Profile.h"
#include "setvara/TVPathMgr.h"
#include "uikit/WinUser.h"

template class CSingleton<CSkinConfig>;

const SkinInfo* CSkinConfig::GetSkinInfo(int skinId) {
  if (skinId <= 0) return nullptr;
  auto it = m_skins.find(skinId);
  if (it != m_skins.end()) return &it->second;
  CTVPathMgr& paths = CTVPathMgr::Instance();
  const bool shipped = skinId == 1 || skinId == 2;
  const std::u16string table = setvara::FindTable(paths.GetSkinDirPath(skinId), "skin.ini",
                                                  shipped ? u"" : paths.GetSkinZipPath(skinId), {"skin.ini"});
  if (table.empty()) return nullptr;
  SkinInfo info;
  info.bkImage = static_cast<int>(GetPrivateProfileIntW(u"Skin", u"Background", 0, table.c_str()));
  info.color = GetPrivateProfileIntW(u"Skin", u"Color", 0, table.c_str());
  info.textColor = GetPrivateProfileIntW(u"Skin", u"TextColor", 0, table.c_str());
  // A background the table promises but the archive lacks would paint nothing.
  if (info.bkImage && !PathFileExistsW(paths.GetSkinBkImagePath(skinId).c_str())) info.bkImage = 0;
  return &m_skins.emplace(skinId, info).first->second;
}
