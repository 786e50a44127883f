#pragma once
// Lists: a header over a scrolling body of rows. Rows are list items
// (CListContainerElementUI for rows that hold controls, CListLabelElementUI
// for rows of text); the list keeps one current selection and tells its
// notifiers:
//   "itemselect"   sender the list,  wParam the new index, lParam the old one
//   "itemclick"    sender the row,   on a button press over it
//   "itemdbclick"  sender the row,   on a double-click
//   "itemactivate" sender the row,   on Return over the selected row
//   "itemhover"    sender the row,   when the pointer enters it
//   "itemleave"    sender the row,   when the pointer leaves it
// Lives on the user-interface thread; its parent or the paint manager owns
// it and it owns its rows.

#include "uikit/ContainerUI.h"

namespace DuiLib {

class CListHeaderUI;
class CListBodyUI;
class CExpandNode;

// Colours and text style shared by every row of a list (the list's
// "itemxxx" attributes).
struct TListInfoUI {
  int nFont = -1;
  UINT uTextStyle = DT_VCENTER | DT_SINGLELINE;
  RECT rcTextPadding{0, 0, 0, 0};
  DWORD dwTextColor = 0xFF000000;
  DWORD dwBkColor = 0;
  DWORD dwSelectedTextColor = 0xFF000000;
  DWORD dwSelectedBkColor = 0xFFC1E3FF;
  DWORD dwHotTextColor = 0xFF000000;
  DWORD dwHotBkColor = 0xFFE9F5FF;
  DWORD dwDisabledTextColor = 0xFFCCCCCC;
  DWORD dwDisabledBkColor = 0xFFFFFFFF;
  DWORD dwLineColor = 0;
  CDuiString sBkImage;
  CDuiString sSelectedImage;
  CDuiString sHotImage;
  bool bShowHtml = false;
};

class IListOwnerUI {
 public:
  virtual TListInfoUI* GetListInfo() = 0;
  virtual int GetCurSel() const = 0;
  virtual bool SelectItem(int iIndex, bool bTakeFocus = false, bool bTriggerEvent = true) = 0;
  virtual void DoEvent(TEventUI& event) = 0;

 protected:
  ~IListOwnerUI() = default;
};

class IListItemUI {
 public:
  virtual int GetIndex() const = 0;
  virtual void SetIndex(int iIndex) = 0;
  virtual IListOwnerUI* GetOwner() = 0;
  virtual void SetOwner(CControlUI* pOwner) = 0;
  virtual bool IsSelected() const = 0;
  virtual bool Select(bool bSelect = true, bool bTriggerEvent = true) = 0;
  virtual bool IsExpanded() const = 0;
  virtual bool Expand(bool bExpand = true) = 0;
  virtual void DrawItemText(HDC hDC, const RECT& rcItem) = 0;

 protected:
  ~IListItemUI() = default;
};

// Compares two rows (passed as their control pointers) for SortItems:
// negative, zero or positive; dwData is the caller's parameter.
using PULVCompareFunc = int (*)(UINT_PTR, UINT_PTR, UINT_PTR);

class CListUI : public CVerticalLayoutUI, public IListOwnerUI {
 public:
  CListUI();
  ~CListUI() override;

  LPCTSTR GetClass() const override;
  void* GetInterface(LPCTSTR pstrName) override;
  UINT GetControlFlags() const override;

  CListHeaderUI* GetHeader() const { return m_pHeader; }
  CListBodyUI* GetList() const { return m_pList; }

  // Rows. A CListHeaderItemUI given to Add goes to the header instead.
  CControlUI* GetItemAt(int iIndex) const override;
  int GetItemIndex(CControlUI* pControl) const override;
  bool SetItemIndex(CControlUI* pControl, int iIndex) override;
  int GetCount() const override;
  bool Add(CControlUI* pControl) override;
  bool AddAt(CControlUI* pControl, int iIndex) override;
  bool Remove(CControlUI* pControl) override;
  bool RemoveAt(int iIndex) override;
  void RemoveAll() override;
  int FindSelectable(int iIndex, bool bForward = true) const override;

  TListInfoUI* GetListInfo() override { return &m_info; }
  int GetCurSel() const override { return m_iCurSel; }
  // Selects a row (-1 clears the selection) and sends "itemselect" when the
  // selection changed and bTriggerEvent is set; false for a row that is not
  // there, not a list item, or hidden or disabled.
  bool SelectItem(int iIndex, bool bTakeFocus = false, bool bTriggerEvent = true) override;

  // Scrolls so that the row is inside the visible part of the body.
  void EnsureVisible(int iIndex);
  // Sorts the rows with the caller's comparison; equal rows keep their order
  // and the selected row stays selected.
  bool SortItems(PULVCompareFunc pfnCompare, UINT_PTR dwData);

  // Scrolling is the body's.
  SIZE GetScrollPos() const override;
  SIZE GetScrollRange() const override;
  void SetScrollPos(SIZE szPos) override;
  void LineUp() override;
  void LineDown() override;
  void PageUp() override;
  void PageDown() override;
  void HomeUp() override;
  void EndDown() override;
  void EnableScrollBar(bool bEnableVertical = true, bool bEnableHorizontal = false) override;
  void SetVScrollBarAlwaysShown(bool bAlways) override;
  // Thickness of the vertical and the horizontal bar.
  int GetVScrollBarWidth() const;
  int GetHScrollBarHeight() const;

  // Row look ("item..." attributes).
  void SetItemFont(int index);
  void SetItemTextStyle(UINT uStyle);
  void SetItemTextPadding(RECT rc);
  void SetItemTextColor(DWORD dwTextColor);
  void SetItemBkColor(DWORD dwBkColor);
  void SetSelectedItemTextColor(DWORD dwTextColor);
  void SetSelectedItemBkColor(DWORD dwBkColor);
  void SetHotItemTextColor(DWORD dwTextColor);
  void SetHotItemBkColor(DWORD dwBkColor);
  void SetDisabledItemTextColor(DWORD dwTextColor);
  void SetDisabledItemBkColor(DWORD dwBkColor);
  void SetItemLineColor(DWORD dwLineColor);
  DWORD GetSelectedItemBkColor() const { return m_info.dwSelectedBkColor; }
  DWORD GetHotItemBkColor() const { return m_info.dwHotBkColor; }
  DWORD GetDisabledItemBkColor() const { return m_info.dwDisabledBkColor; }

  void DoEvent(TEventUI& event) override;
  void SetPos(RECT rc, bool bNeedInvalidate = true) override;
  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;

 protected:
  // Keeps the rows' indexes and the selection right after rows moved.
  void Reindex(int iFrom);
  // The row's offset from the top of the body's content.
  int RowTop(int iIndex) const;

  CListHeaderUI* m_pHeader = nullptr;  // owned as child 0
  CListBodyUI* m_pList = nullptr;      // owned as child 1
  TListInfoUI m_info;
  int m_iCurSel = -1;
};

// The scrolling part of a list that holds the rows. Scrolls vertically and,
// when enabled, horizontally over rows wider than the view (a zoomed picture).
class CListBodyUI : public CVerticalLayoutUI {
 public:
  explicit CListBodyUI(CListUI* pOwner);
  LPCTSTR GetClass() const override;
  void DoEvent(TEventUI& event) override;
  // Stacks the rows. Rows in view are placed with their children; a row
  // outside it keeps a rectangle outside the view, exact as of the last time
  // it moved out. When no row changed since the last layout, only the rows
  // entering or leaving the view are placed again. Rows of fixed size report
  // every change to the body (NeedParentUpdate), so after a mere scroll step
  // they are not even measured again: the step costs the visible rows.
  void SetPos(RECT rc, bool bNeedInvalidate = true) override;
  // Changes made while the body is hidden are not reported to it.
  void SetVisible(bool bVisible = true) override;
  void SetInternVisible(bool bVisible = true) override;
  void DoPaint(HDC hDC, const RECT& rcPaint) override;
  // Keeps the scroll position an owner set before the first layout.
  void SetScrollPosDirect(int pos);
  // Reorders the rows (used by sorting); the list reindexes them.
  std::vector<CControlUI*>& Items() { return m_items; }

  SIZE GetScrollPos() const override;
  SIZE GetScrollRange() const override;
  void SetScrollPos(SIZE szPos) override;
  // Line and page steps move vertically and keep the horizontal position.
  void LineUp() override;
  void LineDown() override;
  void PageUp() override;
  void PageDown() override;
  void HomeUp() override;
  void EndDown() override;
  void EnableScrollBar(bool bEnableVertical = true, bool bEnableHorizontal = false) override;
  bool IsHScrollBarEnabled() const { return m_bHScrollEnabled; }
  // Thickness of either bar.
  int GetScrollBarWidth() const { return m_iScrollBarWidth; }

 private:
  void SetVerticalPos(int pos);

  // One row as the last layout measured it.
  struct RowSlot {
    CControlUI* control = nullptr;
    bool shown = false;  // visible; hidden rows take no room
    int top = 0;         // content offset of the row's slot (before its padding)
    int height = 0;
    int width = 0;       // estimated width with padding, for the horizontal range
    RECT pad{0, 0, 0, 0};
    bool SameSize(const RowSlot& o) const {
      return control == o.control && shown == o.shown && height == o.height && width == o.width &&
             pad.left == o.pad.left && pad.top == o.pad.top && pad.right == o.pad.right && pad.bottom == o.pad.bottom;
    }
  };
  // Measures every row into m_rows; false when a row needs the general layout.
  bool MeasureRows(int width, bool* unchanged);
  void PlaceRow(size_t i, const RECT& client, int x, int rowSpace);
  std::pair<size_t, size_t> RowsInView(const RECT& client) const;
  std::pair<size_t, size_t> ItemsToPaint() const override;

  CListUI* m_pOwner;  // borrowed: the list owns this body
  std::vector<RowSlot> m_rows;
  bool m_bRowsLaid = false;  // m_rows and m_shown describe the current rows
  bool m_bRowsFixed = false;  // every shown row's size is its fixed size
  // Scrolling moves rows without changing them: it asks for a layout
  // without marking the body as changed.
  void ScrollMoved();
  RECT m_rcLaid{0, 0, 0, 0};
  RECT m_rcClientLaid{0, 0, 0, 0};
  int m_iChildPaddingLaid = 0;
  int m_iNeeded = 0;
  int m_iWidest = 0;
  std::pair<size_t, size_t> m_shown{0, 0};  // rows placed in view, [first, end)
  bool m_bHScrollEnabled = false;
  int m_iHScrollPos = 0;
  int m_iHScrollRange = 0;
  RECT m_rcHBar{0, 0, 0, 0};  // where the horizontal bar is drawn; empty without one
};

class CListHeaderUI : public CHorizontalLayoutUI {
 public:
  LPCTSTR GetClass() const override;
  void* GetInterface(LPCTSTR pstrName) override;
  SIZE EstimateSize(SIZE szAvailable) override;
};

// One column title of a list header.
class CListHeaderItemUI : public CControlUI {
 public:
  LPCTSTR GetClass() const override;
  void* GetInterface(LPCTSTR pstrName) override;
  void DoEvent(TEventUI& event) override;
  void PaintText(HDC hDC) override;
  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;

 private:
  DWORD m_dwTextColor = 0;
  int m_iFont = -1;
  UINT m_uTextStyle = DT_CENTER | DT_VCENTER | DT_SINGLELINE;
};

// What every row has: an owner, an index, selection and hot state, and the
// row events turned into list notifications.
class CListElementUI : public CControlUI, public IListItemUI {
 public:
  LPCTSTR GetClass() const override;
  void* GetInterface(LPCTSTR pstrName) override;
  UINT GetControlFlags() const override;

  int GetIndex() const override { return m_iIndex; }
  void SetIndex(int iIndex) override { m_iIndex = iIndex; }
  IListOwnerUI* GetOwner() override { return m_pOwner; }
  void SetOwner(CControlUI* pOwner) override;
  bool IsSelected() const override { return m_bSelected; }
  bool Select(bool bSelect = true, bool bTriggerEvent = true) override;
  bool IsExpanded() const override { return false; }
  bool Expand(bool = true) override { return false; }
  bool Activate() override;
  void SetVisible(bool bVisible = true) override;
  void SetEnabled(bool bEnable = true) override;

  void DoEvent(TEventUI& event) override;
  void DrawItemText(HDC, const RECT&) override {}
  virtual void DrawItemBk(HDC hDC, const RECT& rcItem);

 protected:
  int m_iIndex = -1;
  bool m_bSelected = false;
  bool m_bHot = false;
  IListOwnerUI* m_pOwner = nullptr;  // borrowed: the list owns this row
};

// A row of text (the rows of a combo).
class CListLabelElementUI : public CListElementUI {
 public:
  LPCTSTR GetClass() const override;
  void* GetInterface(LPCTSTR pstrName) override;
  SIZE EstimateSize(SIZE szAvailable) override;
  void DoPaint(HDC hDC, const RECT& rcPaint) override;
  void DrawItemText(HDC hDC, const RECT& rcItem) override;
};

// A row that holds controls; rows made in code derive from it and build
// their children in DoInit.
class CListContainerElementUI : public CContainerUI, public IListItemUI {
 public:
  LPCTSTR GetClass() const override;
  void* GetInterface(LPCTSTR pstrName) override;
  UINT GetControlFlags() const override;

  int GetIndex() const override { return m_iIndex; }
  void SetIndex(int iIndex) override { m_iIndex = iIndex; }
  IListOwnerUI* GetOwner() override { return m_pOwner; }
  void SetOwner(CControlUI* pOwner) override;
  bool IsSelected() const override { return m_bSelected; }
  bool Select(bool bSelect = true, bool bTriggerEvent = true) override;
  bool IsExpanded() const override { return m_bExpanded; }
  bool Expand(bool bExpand = true) override;
  bool Activate() override;
  void SetVisible(bool bVisible = true) override;
  void SetEnabled(bool bEnable = true) override;
  bool IsHot() const { return m_bHot; }

  // The tree node of this row in an expandable list; null elsewhere.
  CExpandNode* GetNode() const { return m_pNode; }
  void SetNode(CExpandNode* pNode) { m_pNode = pNode; }

  void DoEvent(TEventUI& event) override;
  void DoPaint(HDC hDC, const RECT& rcPaint) override;
  void DrawItemText(HDC, const RECT&) override {}
  virtual void DrawItemBk(HDC hDC, const RECT& rcItem);

 protected:
  int m_iIndex = -1;
  bool m_bSelected = false;
  bool m_bHot = false;
  bool m_bExpanded = true;
  IListOwnerUI* m_pOwner = nullptr;  // borrowed: the list owns this row
  CExpandNode* m_pNode = nullptr;    // borrowed: the expandable list owns nodes
};

}  // namespace DuiLib
