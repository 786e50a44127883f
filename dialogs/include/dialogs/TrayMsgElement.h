#pragma once
// CTrayMsgElement: one row of the unread-message tray popup, for one entry of
// the alert queue: head picture, name, last-message line, unread count, and
// an ignore button that replaces the count while the row is hovered. It
// builds its children when the list initialises it (DoInit) and is filled
// from the entry afterwards. Texts come from other users and show as plain
// text.
//
// The list owns the row once added. User-interface thread only.

#include <cstdint>
#include <string>

#include "uikit/ListUI.h"

namespace DuiLib {
class CButtonUI;
class CHorizontalLayoutUI;
class CLabelUI;
class CVerticalLayoutUI;
}  // namespace DuiLib

struct CNotificationData;

class CTrayMsgElement : public DuiLib::CListContainerElementUI {
 public:
  // Kind codes by which the popup's handlers know its rows and buttons.
  static constexpr int kRowKind = 0x70002;
  static constexpr int kIgnoreKind = 0x70003;
  static constexpr int kRowHeight = 40;
  static constexpr int kMaxShownCount = 99;

  CTrayMsgElement(int type, std::uint64_t id);
  ~CTrayMsgElement() override;

  void DoInit() override;
  // Head, name, line and count from the entry and the IM library's records;
  // a chat entry whose user or group the library does not know stays empty.
  void Fill(const CNotificationData& entry);
  // Hover shows the ignore button instead of the count.
  void SetHover(bool hover);

  int GetAlertType() const { return m_type; }
  std::uint64_t GetAlertId() const { return m_id; }

  DuiLib::CControlUI* HeadColumn() const { return m_head; }
  DuiLib::CLabelUI* NameLabel() const { return m_name; }
  DuiLib::CLabelUI* LineLabel() const { return m_line; }
  DuiLib::CLabelUI* CountLabel() const { return m_count; }
  DuiLib::CButtonUI* IgnoreButton() const { return m_ignore; }

 private:
  void SetHead(const std::u16string& path, bool gray);
  void SetTexts(const std::u16string& name, const std::u16string& line);

  int m_type;
  std::uint64_t m_id;
  // Children, owned through the row's tree; null until DoInit.
  DuiLib::CHorizontalLayoutUI* m_layout = nullptr;
  DuiLib::CVerticalLayoutUI* m_head = nullptr;
  DuiLib::CVerticalLayoutUI* m_text = nullptr;
  DuiLib::CHorizontalLayoutUI* m_top = nullptr;
  DuiLib::CHorizontalLayoutUI* m_bottom = nullptr;
  DuiLib::CLabelUI* m_name = nullptr;
  DuiLib::CLabelUI* m_line = nullptr;
  DuiLib::CLabelUI* m_count = nullptr;
  DuiLib::CButtonUI* m_ignore = nullptr;
};
