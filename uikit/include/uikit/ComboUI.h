#pragma once
// A drop-down choice: shows its current item and, when activated, sends
// "dropdown" and opens a pop-up list of its items below itself. Choosing an
// item there (or Up/Down on the combo) selects it and sends "itemselect"
// with sender the combo, wParam the new index and lParam the old one.
// Lives on the user-interface thread; owns its items and its pop-up.

#include <memory>

#include "uikit/ListUI.h"

namespace DuiLib {

class CComboWnd;

class CComboUI : public CContainerUI, public IListOwnerUI {
 public:
  CComboUI();
  ~CComboUI() override;

  LPCTSTR GetClass() const override;
  void* GetInterface(LPCTSTR pstrName) override;
  UINT GetControlFlags() const override;

  CDuiString GetText() const override;
  bool Add(CControlUI* pControl) override;
  bool AddAt(CControlUI* pControl, int iIndex) override;
  bool Remove(CControlUI* pControl) override;
  bool RemoveAt(int iIndex) override;
  void RemoveAll() override;

  TListInfoUI* GetListInfo() override { return &m_info; }
  int GetCurSel() const override { return m_iCurSel; }
  bool SelectItem(int iIndex, bool bTakeFocus = false, bool bTriggerEvent = true) override;

  // Sends "dropdown" and opens the pop-up; false when disabled.
  bool Activate() override;
  // The open pop-up's window, or null.
  HWND GetDropDownWindow() const;
  void CloseDropDown();
  // Size of the pop-up: width 0 takes the combo's width.
  SIZE GetDropBoxSize() const { return m_szDropBox; }
  void SetDropBoxSize(SIZE sz) { m_szDropBox = sz; }

  void SetNormalImage(LPCTSTR pstr) { m_sNormalImage = pstr; Invalidate(); }
  void SetHotImage(LPCTSTR pstr) { m_sHotImage = pstr; Invalidate(); }
  void SetPushedImage(LPCTSTR pstr) { m_sPushedImage = pstr; Invalidate(); }
  void SetDisabledImage(LPCTSTR pstr) { m_sDisabledImage = pstr; Invalidate(); }

  void DoEvent(TEventUI& event) override;
  void SetPos(RECT rc, bool bNeedInvalidate = true) override;
  void DoPaint(HDC hDC, const RECT& rcPaint) override;
  void PaintStatusImage(HDC hDC) override;
  void PaintText(HDC hDC) override;
  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;

 private:
  friend class CComboWnd;
  void Reindex(int iFrom);

  TListInfoUI m_info;
  int m_iCurSel = -1;
  RECT m_rcTextPadding{4, 0, 4, 0};
  SIZE m_szDropBox{0, 150};
  bool m_bHot = false;
  bool m_bPushed = false;
  CDuiString m_sNormalImage;
  CDuiString m_sHotImage;
  CDuiString m_sPushedImage;
  CDuiString m_sDisabledImage;
  CComboWnd* m_pWindow = nullptr;  // the open pop-up; it deletes itself and clears this
};

}  // namespace DuiLib
