/*
 * Reads a bubble's drawing values from its table file on first request and keeps them in a map
 * that answers later requests.
 */
#include "setvara/BubbleConfig.h"

#include "SkinTable.h"
#include "platform/Profile.h"
#include "setvara/TVPathMgr.h"

template class CSingleton<CBubbleConfig>;

const BubbleInfo* CBubbleConfig::Load(int bubbleId) {
  if (bubbleId <= 0) return nullptr;
  auto it = m_bubbles.find(bubbleId);
  if (it != m_bubbles.end()) return &it->second;
  CTVPathMgr& paths = CTVPathMgr::Instance();
  const std::u16string table =
      setvara::FindTable(paths.GetCommonBubbleDirPath(bubbleId), "bubble.ini",
                         paths.GetCommonBubbleImageZipPath(bubbleId), {"bubble.ini", "left.png", "right.png"});
  // A miss is not remembered, so a later call for the same id looks for the table again.
  if (table.empty()) return nullptr;
  auto value = [&table](const char16_t* key) {
    return static_cast<int>(GetPrivateProfileIntW(u"Bubble", key, 0, table.c_str()));
  };
  BubbleInfo info;
  // The trip through int keeps the bits: 0xFFFFFFFF becomes -1 and then 0xFFFFFFFF again.
  info.textColor = static_cast<DWORD>(value(u"TextColor"));
  info.minWidth = value(u"MinWidth");
  info.paddingLeft = value(u"PaddingLeft");
  info.paddingRight = value(u"PaddingRight");
  info.cornerLeft = value(u"CornerLeft");
  info.cornerTop = value(u"CornerTop");
  info.cornerRight = value(u"CornerRight");
  info.cornerBottom = value(u"CornerBottom");
  // Map entries do not move, so pointers returned earlier stay valid when others are added.
  return &m_bubbles.emplace(bubbleId, info).first->second;
}
