#pragma once
// Containers: a control that owns child controls, lays them out inside its
// inset and can scroll them vertically. CContainerUI stacks every child over
// its whole client area; the layouts below arrange them.

#include <utility>
#include <vector>

#include "uikit/ControlUI.h"

namespace DuiLib {

class IContainerUI {
 public:
  virtual CControlUI* GetItemAt(int iIndex) const = 0;
  virtual int GetItemIndex(CControlUI* pControl) const = 0;
  virtual bool SetItemIndex(CControlUI* pControl, int iIndex) = 0;
  virtual int GetCount() const = 0;
  virtual bool Add(CControlUI* pControl) = 0;
  virtual bool AddAt(CControlUI* pControl, int iIndex) = 0;
  virtual bool Remove(CControlUI* pControl) = 0;
  virtual bool RemoveAt(int iIndex) = 0;
  virtual void RemoveAll() = 0;

 protected:
  ~IContainerUI() = default;
};

class CContainerUI : public CControlUI, public IContainerUI {
 public:
  CContainerUI();
  ~CContainerUI() override;

  LPCTSTR GetClass() const override;
  void* GetInterface(LPCTSTR pstrName) override;

  CControlUI* GetItemAt(int iIndex) const override;
  int GetItemIndex(CControlUI* pControl) const override;
  bool SetItemIndex(CControlUI* pControl, int iIndex) override;
  int GetCount() const override;
  // Takes ownership; the child is deleted with the container or on Remove
  // (after the current notification when removed from inside one).
  bool Add(CControlUI* pControl) override;
  bool AddAt(CControlUI* pControl, int iIndex) override;
  bool Remove(CControlUI* pControl) override;
  bool RemoveAt(int iIndex) override;
  void RemoveAll() override;

  void DoEvent(TEventUI& event) override;
  void SetVisible(bool bVisible = true) override;
  void SetInternVisible(bool bVisible = true) override;
  void SetMouseEnabled(bool bEnable = true) override;

  virtual RECT GetInset() const;
  virtual void SetInset(RECT rcInset);
  virtual int GetChildPadding() const;
  virtual void SetChildPadding(int iPadding);
  virtual bool IsAutoDestroy() const;
  virtual void SetAutoDestroy(bool bAuto);
  virtual bool IsDelayedDestroy() const;
  virtual void SetDelayedDestroy(bool bDelayed);
  virtual bool IsMouseChildEnabled() const;
  virtual void SetMouseChildEnabled(bool bEnable = true);

  // Index of the next selectable (visible, enabled) child from iIndex on,
  // searching forward or backward; -1 when there is none.
  virtual int FindSelectable(int iIndex, bool bForward = true) const;

  void SetPos(RECT rc, bool bNeedInvalidate = true) override;
  void DoPaint(HDC hDC, const RECT& rcPaint) override;
  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
  void SetManager(CPaintManagerUI* pManager, CControlUI* pParent, bool bInit = true) override;
  CControlUI* FindControl(FINDCONTROLPROC Proc, void* pData, UINT uFlags) override;

  // Vertical scrolling. The range is what the content is taller than the
  // client area; the position is kept inside it.
  virtual SIZE GetScrollPos() const;
  virtual SIZE GetScrollRange() const;
  virtual void SetScrollPos(SIZE szPos);
  virtual void LineUp();
  virtual void LineDown();
  virtual void PageUp();
  virtual void PageDown();
  virtual void HomeUp();
  virtual void EndDown();
  virtual void EnableScrollBar(bool bEnableVertical = true, bool bEnableHorizontal = false);
  bool IsVScrollBarEnabled() const { return m_bVScrollEnabled; }
  // An enabled vertical bar that keeps its room and shows even when the
  // content fits ("alwaysvscroll"), so the content does not jump when it grows.
  virtual void SetVScrollBarAlwaysShown(bool bAlways);
  bool IsVScrollBarAlwaysShown() const { return m_bVScrollAlwaysShown; }
  // Scrolls so that a child is inside the client area.
  void EnsureChildVisible(CControlUI* pControl);

 protected:
  // Client area: the position less inset (and the scroll bar when shown).
  RECT GetClientRect() const;
  // Places floating children; returns true when the child was floating.
  bool SetFloatPos(int iIndex);
  // Called by layouts after placing children: records the content height.
  void ProcessScrollBar(RECT rc, int cyRequired);
  void PaintScrollBar(HDC hDC);
  // The children DoPaint looks at, [first, end): a layout that knows which
  // of its children lie in view may narrow it.
  virtual std::pair<size_t, size_t> ItemsToPaint() const { return {0, m_items.size()}; }
  // A container with many children that knows, without looking at each,
  // which may meet the paint rectangle puts those in `children` in child
  // order and answers true; false: DoPaint looks at ItemsToPaint.
  virtual bool ChildrenToPaint(const RECT&, std::vector<CControlUI*>&) { return false; }
  // Deletes (now or after the current notification) or forgets a removed child.
  void Dispose(CControlUI* pControl);

  std::vector<CControlUI*> m_items;  // owned when m_bAutoDestroy
  RECT m_rcInset{0, 0, 0, 0};
  int m_iChildPadding = 0;
  bool m_bAutoDestroy = true;
  bool m_bDelayedDestroy = true;
  bool m_bMouseChildEnabled = true;
  bool m_bVScrollEnabled = false;
  bool m_bVScrollAlwaysShown = false;
  int m_iScrollPos = 0;
  int m_iScrollRange = 0;
  int m_iScrollBarWidth = 8;  // default of the "vscrollbarwidth" attribute
  int m_iScrollLine = 20;     // default of the "scrollstep" attribute
  DWORD m_dwScrollThumbColor = 0x80808080;
};

class CVerticalLayoutUI : public CContainerUI {
 public:
  LPCTSTR GetClass() const override;
  void* GetInterface(LPCTSTR pstrName) override;
  void SetPos(RECT rc, bool bNeedInvalidate = true) override;
};

class CHorizontalLayoutUI : public CContainerUI {
 public:
  LPCTSTR GetClass() const override;
  void* GetInterface(LPCTSTR pstrName) override;
  void SetPos(RECT rc, bool bNeedInvalidate = true) override;
};

// Shows one child at a time ("selectedid" chooses the first one).
class CTabLayoutUI : public CContainerUI {
 public:
  LPCTSTR GetClass() const override;
  void* GetInterface(LPCTSTR pstrName) override;
  bool Add(CControlUI* pControl) override;
  bool AddAt(CControlUI* pControl, int iIndex) override;
  bool Remove(CControlUI* pControl) override;
  void RemoveAll() override;
  int GetCurSel() const;
  virtual bool SelectItem(int iIndex);
  bool SelectItem(CControlUI* pControl);
  void SetPos(RECT rc, bool bNeedInvalidate = true) override;
  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;

 protected:
  int m_iCurSel = -1;
  int m_iInitSel = -1;  // "selectedid" given before the pages were added
};

}  // namespace DuiLib
