#pragma once
// CIMWindowBase: the base of every skinned window of the dialogs library and
// of the IM client's own windows. It fixes the one window class, the skin
// folder, the start-up order (icon, InitIMWindow, skin), the current skin with
// its background and the download of a skin not yet on disk, re-skinning on
// WM_SKIN_CHANGED, and the common menu of a window's rich edits.
//
// User-interface thread only. Windows are not copyable (a copy would share
// the handle and the controls). A window that a manager tracks ends its
// OnFinalMessage with EndFinalMessage: the kit's step, forget, delete.

#include <functional>

#include "uikit/WindowImplBase.h"

namespace DuiLib {
class CControlUI;
class CRichEditUI;
class CxImage;
}  // namespace DuiLib

class CIMWindowBase : public DuiLib::WindowImplBase {
 public:
  CIMWindowBase() = default;
  ~CIMWindowBase() override;

  // Create with the first nine arguments, then centre (when asked), then show
  // without taking the focus (when asked).
  HWND CreateEx(HWND hwndParent, LPCTSTR pstrName, DWORD dwStyle, DWORD dwExStyle, int x, int y, int cx, int cy,
                HMENU hMenu, bool bShow, bool bCenter);

  LPCTSTR GetWindowClassName() const override;
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  void InitWindow() override;
  DuiLib::CDuiString GetSkinFolder() override;
  // Pops the common menu for "menu" from an owned rich edit and ignores the
  // rest: windows handle their own notifications and pass on what they leave.
  // One that wants the kit's notify maps and OnClick calls
  // WindowImplBase::Notify itself.
  void Notify(DuiLib::TNotifyUI& msg) override;

  // Hook run by InitWindow before the skin: find controls, fill data.
  virtual void InitIMWindow();
  // Describes skin skinId for the paint manager; false leaves the skin as is.
  virtual bool GetSkinInfo(unsigned int skinId, DuiLib::DuiSkinInfo& info);
  // Whether a control gets the common rich-edit menu.
  virtual bool IsOwnedRichEdit(DuiLib::CControlUI* pControl);

  // Applies the skin of system setting 263, fetching it first when it is not
  // on disk (the window keeps its skin until WM_SKIN_CHANGED then).
  void ApplySkin();
  void PopupRichEditCommonMenu(DuiLib::CRichEditUI* pEdit, POINT ptScreen);
  void FireRichEditMenuEvent(DuiLib::CRichEditUI* pEdit, UINT nCommand);
  // The chat control's one selected picture, loaded into the image cache;
  // null for any other selection or edit.
  DuiLib::CxImage* LoadSelectedPicture(DuiLib::CRichEditUI* pEdit);

  int GetSkinId() const { return m_nSkinId; }

 protected:
  // GetSkinInfo with the background's left edge given: 364 for most windows,
  // 274 for the windows that show another user's skin.
  bool FillSkinInfo(unsigned int skinId, DuiLib::DuiSkinInfo& info, int nBkLeft);
  // The final-message order of a tracked window: the kit's final step, then
  // forget (tell the manager), then delete this. Nothing may touch the
  // window after this returns.
  void EndFinalMessage(HWND hWnd, const std::function<void()>& forget);

 private:
  // The control a menu reply names, when it is one of this window's own
  // controls; never dereferences anything else (replies may come from other
  // processes).
  DuiLib::CControlUI* FindOwnControl(LPARAM lParam) const;
  void StartSkinDownload(int skinId);

  int m_nSkinId = 1;  // the skin shown
};
