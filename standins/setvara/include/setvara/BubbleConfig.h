#pragma once
// CBubbleConfig: the chat-bubble table. Shipped bubbles lie with the skin;
// others arrive as archives at CTVPathMgr::GetCommonBubbleImageZipPath
// holding "bubble.ini", "left.png" and "right.png", unpacked beside the
// archive the first time they are asked for. The table file:
//   [Bubble]
//   TextColor=0xFF333333   MinWidth=60
//   PaddingLeft=14         PaddingRight=14
//   CornerLeft=18  CornerTop=20  CornerRight=12  CornerBottom=12
// User-interface thread.

#include <map>

#include "platform/WinTypes.h"
#include "runtime/Singleton.h"

struct BubbleInfo {
  DWORD textColor = 0;
  int minWidth = 0;
  int paddingLeft = 0;
  int paddingRight = 0;
  int cornerLeft = 0;
  int cornerTop = 0;
  int cornerRight = 0;
  int cornerBottom = 0;
};

class CBubbleConfig : public CSingleton<CBubbleConfig> {
 public:
  // Null for a bubble that is neither shipped nor downloaded whole.
  const BubbleInfo* Load(int bubbleId);

 private:
  friend class CSingleton<CBubbleConfig>;
  CBubbleConfig() = default;

  std::map<int, BubbleInfo> m_bubbles;
};

extern template class CSingleton<CBubbleConfig>;
