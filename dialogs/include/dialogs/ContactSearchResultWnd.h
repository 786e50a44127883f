#pragma once
// CContactSearchResultWnd: the popup list under a search box that shows the
// quick search's results, one row per contact with a small head and the
// name. A row picked with the mouse, or with the arrows and Enter forwarded
// by the owner, opens that contact's chat and tells the owner with
// WM_SEARCH_RESULT_CHOSEN (wParam 0); the close command only tells the owner
// (wParam 1), who hides or destroys the popup.
//
// It never takes the focus: the owner's search box keeps the keys. The owner
// creates it (with UI_WS_EX_NOACTIVATE) and places it; the window deletes
// itself on its final message. User-interface thread only.

#include <cstdint>
#include <string>
#include <vector>

#include "uikit/ListUI.h"

#include "dialogs/ContactSearchTool.h"
#include "dialogs/IMWindowBase.h"

namespace DuiLib {
class CHorizontalLayoutUI;
class CLabelUI;
class CVerticalLayoutUI;
}  // namespace DuiLib

// One result row: head and name of a user, group or discussion group; a
// faction row shows its name without a head.
class CSearchResultElement : public DuiLib::CListContainerElementUI {
 public:
  static constexpr int kRowKind = 100;

  CSearchResultElement(int kind, std::uint32_t id);

  void DoInit() override;

  int GetKind() const { return m_kind; }
  std::uint32_t GetId() const { return m_id; }
  const std::u16string& GetShowName() const { return m_name; }
  DuiLib::CControlUI* Head() const { return m_pHead; }
  DuiLib::CLabelUI* NameLabel() const { return m_pName; }

 private:
  friend class CContactSearchResultWnd;

  // Owned by the row's tree.
  DuiLib::CHorizontalLayoutUI* m_pLayout = nullptr;
  DuiLib::CVerticalLayoutUI* m_pHead = nullptr;
  DuiLib::CLabelUI* m_pName = nullptr;
  std::u16string m_name;
  int m_kind = 0;
  std::uint32_t m_id = 0;
  std::uint16_t m_iconId = 0;
  std::u16string m_headUrl;
};

class CContactSearchResultWnd : public CIMWindowBase {
 public:
  static constexpr int kHeight = 436;  // greatest height: more rows scroll

  CContactSearchResultWnd() = default;
  ~CContactSearchResultWnd() override = default;

  DuiLib::CDuiString GetSkinFile() override;
  void InitIMWindow() override;
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  LRESULT OnSetFocus(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
  void Notify(DuiLib::TNotifyUI& msg) override;
  void OnFinalMessage(HWND hWnd) override;

  // Keeps the owner and moves the popup without activating it.
  void SetWndPos(HWND hOwner, int x, int y, int width, int height);
  // One row per result in order, then the popup's fixed height.
  void Refresh(const std::vector<CContactSearchTool::SearchResult>& results);
  void RejustWndSize();
  void AddResult(int kind, std::uint32_t id);
  void ClearResult();
  // Opens the row's chat (none for a faction) and tells the owner.
  void EmlementSelected(CSearchResultElement* row);

  DuiLib::CListUI* GetList() const { return m_pList; }
  HWND GetOwner() const { return m_hOwner; }

 private:
  void MoveSelection(bool forward);

  HWND m_hOwner = nullptr;
  DuiLib::CListUI* m_pList = nullptr;  // "lst_search_result", owned by the tree
};
