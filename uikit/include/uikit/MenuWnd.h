#pragma once
// Pop-up menus: a skinned window built from a menu layout (by default
// "xml/MenuCommon.xml" in the skin folder), filled with items and shown at a
// screen point. Choosing an item posts the reply message to the owner window
// (wParam = item id, lParam = the item's user data) and closes the menu and
// the menus it was opened from. Opening a submenu item sends the reply with
// wParam = 0x10000 + id and lParam = the item, so the owner can fill a new
// CMenuWnd for it.
//
// A menu window deletes itself when it closes. The layout names the item
// container "menu_list" (else the root holds the items) and may give default
// attribute lists "MenuElement" and "MenuSeparator".

#include "uikit/ButtonUI.h"
#include "uikit/WindowImplBase.h"

namespace DuiLib {

class CContainerUI;
class CMenuWnd;

class CMenuElementUI : public CButtonUI {
 public:
  CMenuElementUI();
  LPCTSTR GetClass() const override;
  void* GetInterface(LPCTSTR pstrName) override;

  UINT GetItemId() const { return m_uId; }
  void SetItemId(UINT id) { m_uId = id; }
  UINT_PTR GetItemData() const { return m_uData; }
  void SetItemData(UINT_PTR data) { m_uData = data; }
  bool HasSubMenu() const { return m_bSubMenu; }
  void SetSubMenu(bool bHas, LPCTSTR pstrArrowImage = nullptr);
  void SetIcon(LPCTSTR pstrImage);
  LPCTSTR GetIcon() const { return m_sIcon; }
  bool IsSeparator() const { return m_uId == 0 && m_sText.IsEmpty(); }
  void SetIconWidth(int cx) { m_iIconWidth = cx; }
  // The menu window this item belongs to.
  CMenuWnd* GetMenuWnd() const { return m_pMenu; }
  void SetMenuWnd(CMenuWnd* pMenu) { m_pMenu = pMenu; }
  // Width the item needs for its icon, text and arrow.
  int MeasureWidth();

  bool Activate() override;
  void DoEvent(TEventUI& event) override;
  void PaintStatusImage(HDC hDC) override;
  void PaintText(HDC hDC) override;

 private:
  RECT IconRect(int w, int h) const;

  UINT m_uId = 0;
  UINT_PTR m_uData = 0;
  bool m_bSubMenu = false;
  int m_iIconWidth = 0;
  CDuiString m_sIcon;
  CDuiString m_sArrow;
  CMenuWnd* m_pMenu = nullptr;  // borrowed: the window owns the item
};

class CMenuWnd : public WindowImplBase {
 public:
  // hParent: the window that receives the replies (for a submenu, the
  // window of the menu it opens from; replies still go to the first owner).
  explicit CMenuWnd(HWND hParent = nullptr);

  // Creates the (hidden) menu window; pOwner is the submenu item it opens
  // from, or null. xml defaults to "xml/MenuCommon.xml".
  void Init(CMenuElementUI* pOwner, LPCTSTR pstrSkinFolder, LPCTSTR pstrXml, UINT uReplyMsg);
  CMenuElementUI* AddMenuItem(UINT id, LPCTSTR pstrText, LPCTSTR pstrIcon = nullptr, UINT_PTR data = 0,
                              bool bHasSubMenu = false, LPCTSTR pstrArrowImage = nullptr);
  void SetItemImageWidth(int cx) { m_iItemImageWidth = cx; }
  int GetItemImageWidth() const { return m_iItemImageWidth; }
  int GetItemCount() const;
  CMenuElementUI* GetItemAt(int index) const;
  // Shows the menu with its top-left corner at a screen point, kept on the
  // screen.
  void ShowMenu(POINT ptScreen);
  // Shows a submenu beside the item it opens from.
  void ShowMenu(CMenuElementUI* pItem);
  // Set while the owner fills a submenu: the menu stays open meanwhile.
  void SetSubMenuCreating(bool bCreating) { m_bCreatingSubMenu = bCreating; }
  bool IsSubMenuCreating() const { return m_bCreatingSubMenu; }

  // Chooses an item as a click would.
  void SelectItem(CMenuElementUI* pItem);
  // Closes this menu, its submenus and the menus it opened from.
  void CloseAll();

  LPCTSTR GetWindowClassName() const override;
  CDuiString GetSkinFolder() override;
  CDuiString GetSkinFile() override;
  void InitWindow() override;
  void Notify(TNotifyUI& msg) override;
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  LRESULT ResponseDefaultKeyEvent(WPARAM wParam) override;
  void OnFinalMessage(HWND hWnd) override;

  // The window that gets the replies (the first owner in a submenu chain).
  HWND GetReplyWindow() const;

 private:
  void FitToItems();

  HWND m_hParent;
  CMenuElementUI* m_pOwner = nullptr;  // the submenu item, in the parent menu
  CMenuWnd* m_pParentMenu = nullptr;
  CMenuWnd* m_pSubMenu = nullptr;
  CDuiString m_sSkinFolder;
  CDuiString m_sXml;
  UINT m_uReplyMsg = 0;
  int m_iItemImageWidth = 0;
  bool m_bCreatingSubMenu = false;
  bool m_bClosing = false;
  CContainerUI* m_pList = nullptr;
};

}  // namespace DuiLib
