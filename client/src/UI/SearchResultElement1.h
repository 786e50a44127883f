#pragma once
// One row of the main window's quick-search results: the contact's head, name
// and number, and two buttons (profile, show in the main panel) that appear
// while the row is highlighted. The owner fills name, head and presence
// before the row is added to its list. A key can find hundreds of contacts
// while a few rows show: the children are built when the row is first laid
// out in sight, painted or asked for its boxes.
//
// User-interface thread only; owned by the result list.

#include <cstdint>
#include <string>

#include "UI/ListCommon.h"

namespace DuiLib {
class CButtonUI;
class CLabelUI;
}  // namespace DuiLib

// Kind codes of the result rows and their buttons.
enum SearchKindCode : int {
  kKindSearchRow = 100,
  kKindSearchUserInfo = 101,
  kKindSearchGroupInfo = 102,
  kKindSearchFactionInfo = 103,
  kKindSearchLocateFriend = 104,
  kKindSearchLocateGroup = 105,
  kKindSearchLocateFaction = 106,
  kKindSearchLocateTmpGroup = 107,
  kKindSearchFindDialog = 108,
};

class CSearchResultElement1 : public listcommon::LazyRow {
 public:
  CSearchResultElement1(int kind, std::uint32_t id);
  ~CSearchResultElement1() override;

  void DoInit() override;
  // The chat window of the row's contact, through the dialogs library.
  void OpenChat();

  int GetContactKind() const { return m_kind; }
  std::uint32_t GetId() const { return m_id; }
  // Null until the row is in a managed list.
  DuiLib::CHorizontalLayoutUI* ButtonBox() { return Part(m_buttonBox); }
  DuiLib::CHorizontalLayoutUI* HeadBox() { return Part(m_headBox); }

  std::u16string m_name;
  std::uint16_t m_headNumber = 0;
  std::u16string m_customHead;
  std::uint8_t m_presence = 0;

 private:
  void BuildParts() override;

  DuiLib::CHorizontalLayoutUI* m_content = nullptr;  // children owned by the row's tree
  DuiLib::CHorizontalLayoutUI* m_headBox = nullptr;
  DuiLib::CHorizontalLayoutUI* m_buttonBox = nullptr;
  DuiLib::CHorizontalLayoutUI* m_textBox = nullptr;
  DuiLib::CHorizontalLayoutUI* m_spacer = nullptr;
  DuiLib::CLabelUI* m_nameLabel = nullptr;
  DuiLib::CLabelUI* m_idLabel = nullptr;
  DuiLib::CButtonUI* m_profileButton = nullptr;
  DuiLib::CButtonUI* m_panelButton = nullptr;
  int m_kind;
  std::uint32_t m_id;
};
