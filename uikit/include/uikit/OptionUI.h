#pragma once
// A button that stays selected. Options of one group are exclusive; each
// change of the selection sends "selectchanged". A check box is an option
// without a group that toggles.

#include "uikit/ButtonUI.h"

namespace DuiLib {

class COptionUI : public CButtonUI {
 public:
  COptionUI();
  ~COptionUI() override;
  LPCTSTR GetClass() const override;
  void* GetInterface(LPCTSTR pstrName) override;

  void SetManager(CPaintManagerUI* pManager, CControlUI* pParent, bool bInit = true) override;
  bool Activate() override;
  void SetEnabled(bool bEnable = true) override;
  void DoEvent(TEventUI& event) override;

  LPCTSTR GetSelectedImage() const { return m_sSelectedImage; }
  void SetSelectedImage(LPCTSTR pStrImage);
  LPCTSTR GetSelectedHotImage() const { return m_sSelectedHotImage; }
  void SetSelectedHotImage(LPCTSTR pStrImage);
  // Shown while the option is selected and disabled (a choice that cannot be undone).
  LPCTSTR GetSelectedDisabledImage() const { return m_sSelectedDisabledImage; }
  void SetSelectedDisabledImage(LPCTSTR pStrImage);
  void SetSelectedTextColor(DWORD dwTextColor);
  DWORD GetSelectedTextColor() const { return m_dwSelectedTextColor; }
  void SetSelectedBkColor(DWORD dwBkColor);
  DWORD GetSelectBkColor() const { return m_dwSelectedBkColor; }
  LPCTSTR GetForeImage() const { return ForeImage().GetData(); }

  CDuiString GetGroup() const { return m_sGroupName; }
  void SetGroup(LPCTSTR pStrGroupName = nullptr);
  bool IsSelected() const { return m_bSelected; }
  // Selects or unselects; sends "selectchanged" when the state changes and
  // bTriggerEvent is set.
  virtual void Selected(bool bSelected, bool bTriggerEvent = true);
  // Selecting on button down instead of on release ("selectonbuttondown").
  bool IsSelectOnButtonDown() const { return m_bSelectOnButtonDown; }
  void SetSelectOnButtonDown(bool b) { m_bSelectOnButtonDown = b; }

  // Index of the selected option of this option's group (the order in which
  // the options joined it), -1 when none; SetCurSel selects by that index.
  int GetCurSel() const;
  bool SetCurSel(int iIndex, bool bTriggerEvent = true);

  SIZE EstimateSize(SIZE szAvailable) override;
  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
  void PaintBkColor(HDC hDC) override;
  void PaintStatusImage(HDC hDC) override;

 protected:
  DWORD CurrentTextColor() const override;

  bool m_bSelected = false;
  bool m_bSelectOnButtonDown = false;
  CDuiString m_sGroupName;
  DWORD m_dwSelectedBkColor = 0;
  DWORD m_dwSelectedTextColor = 0;
  CDuiString m_sSelectedImage;
  CDuiString m_sSelectedHotImage;
  CDuiString m_sSelectedDisabledImage;
  CDuiString m_sSelectedForeImage;
};

class CCheckBoxUI : public COptionUI {
 public:
  LPCTSTR GetClass() const override;
  void* GetInterface(LPCTSTR pstrName) override;
  void SetCheck(bool bCheck) { Selected(bCheck); }
  bool GetCheck() const { return IsSelected(); }
};

}  // namespace DuiLib
