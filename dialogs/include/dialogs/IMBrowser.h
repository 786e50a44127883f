#pragma once
// CIMBrowser: the general web window, a page under a title bar. The dialog
// manager opens one per title and forgets it on the final message. The page's
// load report hides the waiting picture and shows the page area (or leaves it
// hidden when the load failed). Tab goes to the control with the focus, so a
// page gets it instead of the window moving the focus between controls.
//
// User-interface thread only; deletes itself on its final message.

#include <memory>
#include <string>

#include "dialogs/IMWindowBase.h"

namespace DuiLib {
class CContainerUI;
class CLabelUI;
class CWebkitHandler;
class CWebkitUI;
}  // namespace DuiLib

class CIMBrowser : public CIMWindowBase {
 public:
  CIMBrowser(LPCTSTR pstrUrl, LPCTSTR pstrTitle);
  ~CIMBrowser() override;

  DuiLib::CDuiString GetSkinFile() override;
  void InitIMWindow() override;
  virtual void LoadControls();
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  LRESULT MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) override;
  LRESULT OnSysCommand(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
  void Notify(DuiLib::TNotifyUI& msg) override;
  void OnFinalMessage(HWND hWnd) override;

  const std::u16string& GetUrl() const { return m_strUrl; }
  const std::u16string& GetTitle() const { return m_strTitle; }
  DuiLib::CWebkitUI* GetWebkit() const { return m_pWebkit; }
  DuiLib::CWebkitHandler* GetHandler() const { return m_pHandler.get(); }

  // "btn_close" closes, "btn_min" minimises; the skin window shares it.
  static bool HandleTitleButtons(DuiLib::WindowImplBase& wnd, DuiLib::TNotifyUI& msg);

 private:
  DuiLib::CLabelUI* m_pLbTitle = nullptr;
  DuiLib::CWebkitUI* m_pWebkit = nullptr;  // owned by the layout
  std::unique_ptr<DuiLib::CWebkitHandler> m_pHandler;
  DuiLib::CContainerUI* m_pHltWebkit = nullptr;
  DuiLib::CContainerUI* m_pHltWaiting = nullptr;
  std::u16string m_strUrl;
  std::u16string m_strTitle;
};
