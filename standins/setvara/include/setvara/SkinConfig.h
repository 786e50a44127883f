#pragma once
// CSkinConfig: the skin table. Skins 1 and 2 ship with the program; others
// arrive as archives at CTVPathMgr::GetSkinZipPath holding "skin.ini" and,
// for a skin with a background, "bk.png", and are unpacked beside the
// archive the first time they are asked for. The table file:
//   [Skin]
//   Background=1            (non-zero: the skin has bk.png)
//   Color=0xFF2E8BCF        (ARGB of the title area)
//   TextColor=0xFFFFFFFF    (ARGB of texts on it)
// User-interface thread.

#include <map>
#include <optional>

#include "platform/WinTypes.h"
#include "runtime/Singleton.h"

struct SkinInfo {
  int bkImage = 0;
  DWORD color = 0;
  DWORD textColor = 0;
};

#define WM_SKIN_CHANGED 1155

class CSkinConfig : public CSingleton<CSkinConfig> {
 public:
  // Null for a skin that is neither shipped nor downloaded whole.
  const SkinInfo* GetSkinInfo(int skinId);
  // Sends WM_SKIN_CHANGED to every kit window of this process of the class
  // "zevorovere", which runs its skin step again.
  void ApplySkin();

 private:
  friend class CSingleton<CSkinConfig>;
  CSkinConfig() = default;

  std::map<int, SkinInfo> m_skins;
};

extern template class CSingleton<CSkinConfig>;
