#pragma once
// A row of the recent-contact list: head with a presence or mute mark, name,
// last message, its time, an unread badge and the ignore button shown on
// hover. Its background paint step paints nothing; a pinned row is coloured
// on its content layout instead. The list control owns it once added.
// User-interface thread.

#include <cstdint>
#include <optional>
#include <string>

#include "uikit/ButtonUI.h"
#include "uikit/ContainerUI.h"
#include "uikit/LabelUI.h"
#include "uikit/ListUI.h"

class CRecentContactElement : public DuiLib::CListContainerElementUI {
 public:
  CRecentContactElement(std::uint32_t id, int type);

  std::uint64_t GetKey() const { return m_key; }
  int GetType() const;
  std::uint32_t GetId() const;

  void SetHead(int headNumber, const std::u16string& customHead, std::uint8_t status, std::uint8_t status2) {
    m_headNumber = headNumber;
    m_customHead = customHead;
    m_status = status;
    m_status2 = status2;
    m_headPath.reset();
  }
  void SetHeadImages(int state);
  // The shake timer's step: the head file resolved by the last
  // SetHeadImages, drawn at another offset (no file look-ups per tick).
  void ShakeHead(int state);
  void SetTexts(const std::u16string& name, const std::u16string& message, const std::u16string& time);
  // Pinned rows get their own background and separator colours.
  void SetPinned(bool pinned);
  void SetUnreadCount(int count);
  int GetUnreadCount() const { return m_unread; }
  // The main window's hover: the ignore button replaces the time and the badge.
  void SetHover(bool hover);
  bool IsHover() const { return m_hover; }

  void PaintBkColor(HDC hDC) override;

  DuiLib::CControlUI* Head() const { return m_head; }
  DuiLib::CControlUI* Content() const { return m_content; }
  DuiLib::CControlUI* Separator() const { return m_separator; }
  DuiLib::CLabelUI* NameLabel() const { return m_name; }
  DuiLib::CLabelUI* MessageLabel() const { return m_message; }
  DuiLib::CLabelUI* TimeLabel() const { return m_time; }
  DuiLib::CLabelUI* Badge() const { return m_badge; }
  DuiLib::CButtonUI* Ignore() const { return m_ignore; }

 private:
  std::u16string HeadPath() const;

  std::uint64_t m_key;
  int m_headNumber = 0;
  std::u16string m_customHead;
  std::optional<std::u16string> m_headPath;  // resolved; may be empty
  std::uint8_t m_status = 0;
  std::uint8_t m_status2 = 0;  // kept for the row's owner; not shown
  int m_unread = 0;
  bool m_hover = false;

  // Children of this row; the row owns them.
  DuiLib::CHorizontalLayoutUI* m_content = nullptr;
  DuiLib::CControlUI* m_head = nullptr;
  DuiLib::CLabelUI* m_name = nullptr;
  DuiLib::CLabelUI* m_message = nullptr;
  DuiLib::CLabelUI* m_time = nullptr;
  DuiLib::CLabelUI* m_badge = nullptr;
  DuiLib::CButtonUI* m_ignore = nullptr;
  DuiLib::CControlUI* m_separator = nullptr;
};
