#pragma once
// Rows of the group list: a hidden kind header and a group row with a large
// and a small layout (one shown at a time). Groups (2), discussion groups
// (3) and faction groups (4) share the row class; what a row holds depends
// on its kind. Built whole at construction, so a row can be filled before
// it joins a window; the list control owns them once added.
// User-interface thread.

#include <cstdint>
#include <string>

#include "uikit/ButtonUI.h"
#include "uikit/ContainerUI.h"
#include "uikit/LabelUI.h"
#include "uikit/ListUI.h"

class CGroupTypeElement : public DuiLib::CListContainerElementUI {
 public:
  explicit CGroupTypeElement(int kind);
  DuiLib::CLabelUI* Label() const { return m_label; }

 private:
  int m_kind;
  DuiLib::CLabelUI* m_label = nullptr;  // owned by the row
};

class CGroupElement : public DuiLib::CListContainerElementUI {
 public:
  CGroupElement(int kind, std::uint32_t id);

  int GetKind() const { return m_kind; }
  std::uint32_t GetId() const { return m_id; }

  void SetHead(int headNumber, const std::u16string& customHead) {
    m_headNumber = headNumber;
    m_customHead = customHead;
    m_headPaths[0].clear();
  }
  void SetName(const std::u16string& name);
  void SetLastMessage(const std::u16string& text);
  // "(%d人)"; a count of 0 hides the large one.
  void SetMemberCount(int count);
  // Large "server-role[等N个角色]", small "role[等N个角色]".
  void SetRoleTexts(const std::u16string& large, const std::u16string& small);
  // 0 hides the time.
  void SetMessageTime(std::uint32_t seconds);
  void SetGameIcon(std::uint32_t gameId);

  void SetHeadImages(int state);
  // The shake timer's step: the head files resolved by the last
  // SetHeadImages, drawn at another offset (no file look-ups per tick).
  void ShakeHead(int state);
  void ApplyViewFlags(int flags);
  bool IsLargeShown() const;
  void SetUnreadCount(int count);
  int GetUnreadCount() const { return m_unread; }
  void SetHover(bool hover);
  bool IsHover() const { return m_hover; }

  bool Select(bool bSelect = true, bool bTriggerEvent = true) override;

  DuiLib::CControlUI* LargeLayout() const { return m_large; }
  DuiLib::CControlUI* SmallLayout() const { return m_small; }
  DuiLib::CLabelUI* LargeName() const { return m_largeName; }
  DuiLib::CLabelUI* SmallName() const { return m_smallName; }
  DuiLib::CLabelUI* LargeCount() const { return m_largeCount; }
  DuiLib::CLabelUI* SmallCount() const { return m_smallCount; }
  DuiLib::CLabelUI* TimeLabel() const { return m_time; }
  DuiLib::CLabelUI* MessageLabel() const { return m_message; }
  DuiLib::CLabelUI* LargeRole() const { return m_largeRole; }
  DuiLib::CLabelUI* SmallRole() const { return m_smallRole; }
  DuiLib::CLabelUI* LargeGame() const { return m_largeGame; }
  DuiLib::CLabelUI* SmallGame() const { return m_smallGame; }
  DuiLib::CLabelUI* LargeBadge() const { return m_largeBadge; }
  DuiLib::CLabelUI* SmallBadge() const { return m_smallBadge; }
  DuiLib::CButtonUI* LargeIgnore() const { return m_largeIgnore; }
  DuiLib::CButtonUI* SmallIgnore() const { return m_smallIgnore; }

 private:
  void BuildLarge();
  void BuildSmall();
  std::u16string HeadPath(int size) const;

  int m_kind;
  std::uint32_t m_id;
  int m_headNumber = 0;
  std::u16string m_customHead;
  // Large and small head files; empty until resolved.
  std::u16string m_headPaths[2];
  int m_viewFlags = 1;
  int m_unread = 0;
  bool m_hover = false;

  // Children of this row (null where the kind has none); the row owns them.
  DuiLib::CHorizontalLayoutUI* m_large = nullptr;
  DuiLib::CHorizontalLayoutUI* m_small = nullptr;
  DuiLib::CLabelUI* m_largeName = nullptr;
  DuiLib::CLabelUI* m_smallName = nullptr;
  DuiLib::CLabelUI* m_largeCount = nullptr;
  DuiLib::CLabelUI* m_smallCount = nullptr;
  DuiLib::CLabelUI* m_time = nullptr;
  DuiLib::CLabelUI* m_message = nullptr;
  DuiLib::CLabelUI* m_largeRole = nullptr;
  DuiLib::CLabelUI* m_smallRole = nullptr;
  DuiLib::CLabelUI* m_largeGame = nullptr;
  DuiLib::CLabelUI* m_smallGame = nullptr;
  DuiLib::CLabelUI* m_largeBadge = nullptr;
  DuiLib::CLabelUI* m_smallBadge = nullptr;
  DuiLib::CButtonUI* m_largeIgnore = nullptr;
  DuiLib::CButtonUI* m_smallIgnore = nullptr;
};
