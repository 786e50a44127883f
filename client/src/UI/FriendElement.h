#pragma once
// Rows of the friend list: a friend (large and compact layouts, one shown at
// a time), a star-group header and a letter header. Built in code; the list
// control owns them once added. A friend row keeps what it is told and builds
// its parts (and looks its head up) only when it first comes into sight, is
// painted or is asked for a part. User-interface thread.

#include <cstdint>
#include <string>

#include "uikit/ButtonUI.h"
#include "uikit/ContainerUI.h"
#include "uikit/LabelUI.h"
#include "uikit/ListUI.h"

#include "UI/ListCommon.h"

class CFriendElement : public listcommon::LazyRow {
 public:
  explicit CFriendElement(std::uint32_t uid);

  std::uint32_t GetUid() const { return m_uid; }

  // Shows the count (capped at 99) unless it is below 1 or the row is hovered.
  void SetUnread(int count);
  int GetUnread() const { return m_unread; }
  // A hovered row trades its badge and game icon for the ignore button.
  void SetHover(bool hover);
  bool IsHover() const { return m_hover; }
  // Large rows for flags bits 0-3 or while selected, else compact rows.
  void SetViewMode(int flags);
  bool IsLargeShown() const;
  // Head and presence overlay for a shake state (0 rest, 1 and 2 the two offsets).
  void SetHeadImages(int state);
  // The shake timer's step: the head pictures resolved by the last
  // SetHeadImages, drawn at another offset (no file look-ups per tick).
  void ShakeHead(int state);
  void SetGameIcon(std::uint16_t gameId, std::uint8_t device);

  void SetNames(const std::u16string& name, const std::u16string& signature);
  void SetPresence(std::uint8_t presence) { m_presence = presence; }
  void SetHead(std::uint16_t headNumber, const std::u16string& customHead) {
    m_headNumber = headNumber;
    m_customHead = customHead;
    m_headPaths[0].clear();
  }

  bool Select(bool bSelect = true, bool bTriggerEvent = true) override;

  // The parts the main window and the tests look at; null until the row is
  // in a managed list.
  DuiLib::CControlUI* LargeLayout() { return Part(m_large); }
  DuiLib::CControlUI* CompactLayout() { return Part(m_compact); }
  DuiLib::CLabelUI* LargeName() { return Part(m_largeName); }
  DuiLib::CLabelUI* CompactName() { return Part(m_compactName); }
  DuiLib::CLabelUI* LargeSignature() { return Part(m_largeSign); }
  DuiLib::CLabelUI* CompactSignature() { return Part(m_compactSign); }
  DuiLib::CControlUI* LargeHead() { return Part(m_largeHead); }
  DuiLib::CControlUI* CompactHead() { return Part(m_compactHead); }
  DuiLib::CControlUI* LargeGameIcon() { return Part(m_largeGame); }
  DuiLib::CControlUI* CompactGameIcon() { return Part(m_compactGame); }
  DuiLib::CControlUI* LargeRightColumn() { return Part(m_largeRight); }
  DuiLib::CControlUI* LargeBadgeBox() { return Part(m_largeBadgeBox); }
  DuiLib::CControlUI* CompactBadgeBox() { return Part(m_compactBadgeBox); }
  DuiLib::CLabelUI* LargeBadge() { return Part(m_largeBadge); }
  DuiLib::CLabelUI* CompactBadge() { return Part(m_compactBadge); }
  DuiLib::CButtonUI* LargeIgnore() { return Part(m_largeIgnore); }
  DuiLib::CButtonUI* CompactIgnore() { return Part(m_compactIgnore); }

 private:
  void BuildParts() override;
  void BuildLarge();
  void BuildCompact();
  bool IsShownOffline() const;
  // Put what the row was told on its parts; built rows only.
  void ShowNames();
  void ShowUnread();
  void ShowHover();
  void ShowViewMode();
  void ShowHeadImages();
  void ShowGameIcon();

  std::uint32_t m_uid;
  std::uint8_t m_presence = 0;
  std::uint16_t m_headNumber = 0;
  std::u16string m_customHead;
  int m_viewFlags = 1;
  int m_unread = 0;
  bool m_hover = false;
  std::uint8_t m_device = 0;
  std::uint16_t m_gameId = 0;
  bool m_largeMode = true;
  std::u16string m_shownName;
  std::u16string m_signature;
  int m_headState = 0;
  // Large and compact head files; empty until resolved.
  std::u16string m_headPaths[2];
  // Which of the above were told, so a row built late shows what an early one would.
  bool m_namesSet = false;
  bool m_hoverSet = false;
  bool m_headSet = false;
  bool m_gameSet = false;

  // Children of this row; the row owns them.
  DuiLib::CHorizontalLayoutUI* m_large = nullptr;
  DuiLib::CHorizontalLayoutUI* m_compact = nullptr;
  DuiLib::CControlUI* m_largeHead = nullptr;
  DuiLib::CControlUI* m_compactHead = nullptr;
  DuiLib::CLabelUI* m_largeName = nullptr;
  DuiLib::CLabelUI* m_compactName = nullptr;
  DuiLib::CLabelUI* m_largeSign = nullptr;
  DuiLib::CLabelUI* m_compactSign = nullptr;
  DuiLib::CVerticalLayoutUI* m_largeRight = nullptr;
  DuiLib::CControlUI* m_largeGame = nullptr;
  DuiLib::CControlUI* m_compactGame = nullptr;
  DuiLib::CVerticalLayoutUI* m_largeBadgeBox = nullptr;
  DuiLib::CVerticalLayoutUI* m_compactBadgeBox = nullptr;
  DuiLib::CLabelUI* m_largeBadge = nullptr;
  DuiLib::CLabelUI* m_compactBadge = nullptr;
  DuiLib::CButtonUI* m_largeIgnore = nullptr;
  DuiLib::CButtonUI* m_compactIgnore = nullptr;
};

// Header of a star group: 0 close friends, 1 all other friends.
class CFriendKindElement : public DuiLib::CListContainerElementUI {
 public:
  explicit CFriendKindElement(std::uint8_t starGroup);
  void SetCounts(int online, int total);
  DuiLib::CLabelUI* Label() const { return m_label; }

 private:
  std::uint8_t m_starGroup;
  DuiLib::CLabelUI* m_label = nullptr;  // owned by the row
};

// Header of the friends whose names start with one letter ('A'-'Z' or '#').
class CLetterElement : public DuiLib::CListContainerElementUI {
 public:
  explicit CLetterElement(char16_t letter);
  DuiLib::CLabelUI* Label() const { return m_label; }

 private:
  DuiLib::CLabelUI* m_label = nullptr;  // owned by the row
};
