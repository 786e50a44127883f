#pragma once
// CTrayPropelMsgDlg: a notice the server pushes, shown at the bottom right of
// the screen. In text mode it shows a text whose click opens the notice's web
// address (http and https only); in web mode it shows a page and appears only
// once the page has loaded (15 s without that closes it). It rises 30 px
// every 20 ms into place and closes 8 s after arriving, or 1 s after the
// pointer leaves, unless the pointer is over it.
//
// Not tracked by the dialog manager. User-interface thread only; the window
// deletes itself on its final message.

#include <memory>
#include <string>

#include "dialogs/IMWindowBase.h"

namespace DuiLib {
class CControlUI;
class CWebkitHandler;
class CWebkitUI;
}  // namespace DuiLib

class TrayHover;

class CTrayPropelMsgDlg : public CIMWindowBase {
 public:
  static constexpr UINT_PTR kRiseTimer = 1;
  static constexpr UINT_PTR kHideTimer = 2;
  static constexpr UINT_PTR kLoadTimer = 3;
  static constexpr UINT kRiseMs = 20;
  static constexpr int kRiseStep = 30;
  static constexpr UINT kRestMs = 8000;
  static constexpr UINT kLeaveMs = 1000;
  static constexpr UINT kLoadTimeoutMs = 15000;
  static constexpr int kTrayGap = 10;  // from the work area's right edge

  CTrayPropelMsgDlg();
  ~CTrayPropelMsgDlg() override;

  using CIMWindowBase::Create;
  // Hidden popup tool window, topmost, "Mivora消息" as window text.
  HWND Create(HWND hOwner);

  DuiLib::CDuiString GetSkinFile() override;
  void InitIMWindow() override;
  void Init();

  // Text mode: shows the text, keeps the address and rises into view.
  void SetText(LPCTSTR text, LPCTSTR url);
  // Web mode: loads the page; a width or height that is not 0 sets the page
  // area's size (the window adds 22 × 40 around it).
  void ShowWeb(LPCTSTR url, int width, int height);
  // Type 1: the logo and "新消息" in the title.
  void SetType(int type);

  // Below the work area's bottom, then rising to 10 px left of its right
  // edge and onto its bottom.
  void ShowDlgAtTray();
  void OnTimer(UINT_PTR id);
  void SetTimerHide(UINT ms);
  void KillTimerHide();

  void Notify(DuiLib::TNotifyUI& msg) override;
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
  void OnFinalMessage(HWND hWnd) override;

  const std::u16string& GetUrl() const { return m_strUrl; }
  POINT GetTarget() const { return POINT{m_targetX, m_targetY}; }
  bool IsTextMode() const;
  bool IsPointerInside() const;
  bool IsHidePending() const;
  bool IsMenuOpen() const;
  DuiLib::CWebkitUI* GetWebkit() const { return m_pWebkit; }

 private:
  // A press on the text opens the address; true when the press was that.
  bool OpenLinkAt(POINT ptScreen);
  bool IsOverTip(POINT ptScreen);

  DuiLib::CControlUI* m_pIcon = nullptr;  // controls of the layout
  DuiLib::CControlUI* m_pTitle = nullptr;
  DuiLib::CControlUI* m_pTipLayout = nullptr;
  DuiLib::CControlUI* m_pImage = nullptr;
  DuiLib::CControlUI* m_pTip = nullptr;
  DuiLib::CWebkitUI* m_pWebkit = nullptr;
  std::unique_ptr<DuiLib::CWebkitHandler> m_pHandler;
  DuiLib::CControlUI* m_pBtnConfig = nullptr;
  std::u16string m_strUrl;
  int m_targetX = 0;
  int m_targetY = 0;
  std::unique_ptr<TrayHover> m_hover;  // pointer, hide timer and settings menu
};
