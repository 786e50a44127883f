/*
 * Reads a skin's colours and background from its skin.ini, keeps them by skin number, and tells
 * the open windows when the skin changes. GetSkinInfo asks FindTable for the file, which may
 * unpack a downloaded archive first; ApplySkin gathers the windows of one class and sends them
 * WM_SKIN_CHANGED.
 */
#include "setvara/SkinConfig.h"

#include <vector>

#include "SkinTable.h"
#include "platform/FileSystem.h"
#include "platform/Message.h"
#include "platform/Window.h"
#include "platform/Profile.h"
#include "platform/Text.h"
#include "setvara/TVPathMgr.h"
#include "uikit/WinUser.h"

template class CSingleton<CSkinConfig>;

const SkinInfo* CSkinConfig::GetSkinInfo(int skinId) {
  if (skinId <= 0) return nullptr;
  auto it = m_skins.find(skinId);
  if (it != m_skins.end()) return &it->second;
  CTVPathMgr& paths = CTVPathMgr::Instance();
  // Skins 1 and 2 lie in the resource folder, so they pass no archive and FindTable just looks in
  // the folder.
  const bool shipped = skinId == 1 || skinId == 2;
  const std::u16string table = setvara::FindTable(paths.GetSkinDirPath(skinId), "skin.ini",
                                                  shipped ? u"" : paths.GetSkinZipPath(skinId), {"skin.ini"});
  // A miss is not cached, so a later call looks again, for instance once the archive has arrived.
  if (table.empty()) return nullptr;
  SkinInfo info;
  info.bkImage = static_cast<int>(GetPrivateProfileIntW(u"Skin", u"Background", 0, table.c_str()));
  info.color = GetPrivateProfileIntW(u"Skin", u"Color", 0, table.c_str());
  info.textColor = GetPrivateProfileIntW(u"Skin", u"TextColor", 0, table.c_str());
  // A background the table promises but the archive lacks would paint nothing.
  if (info.bkImage && !PathFileExistsW(paths.GetSkinBkImagePath(skinId).c_str())) info.bkImage = 0;
  return &m_skins.emplace(skinId, info).first->second;
}

namespace {

// The windows first, then the messages: a window's skin step may open or
// close windows.
BOOL CollectSkinnedWindow(HWND hwnd, LPARAM list) {
  char16_t name[64] = {};
  if (GetClassNameW(hwnd, name, 64) > 0 && platform::CompareNoCase(name, u"zevorovere") == 0)
    reinterpret_cast<std::vector<HWND>*>(list)->push_back(hwnd);
  return TRUE;
}

}  // namespace

void CSkinConfig::ApplySkin() {
  std::vector<HWND> windows;
  EnumWindows(CollectSkinnedWindow, reinterpret_cast<LPARAM>(&windows));
  for (HWND hwnd : windows) {
    // An earlier window's handler may have destroyed this one since the list was made.
    if (IsWindow(hwnd)) SendMessageW(hwnd, WM_SKIN_CHANGED, 0, 0);
  }
}
