/*
 * Shows one web page in a skinned window. InitIMWindow finds the controls, sets the title, starts
 * the load and then attaches a handler that is given this window and a message number for its
 * reports. HandleMessage takes that report, drops the waiting panel and shows or hides the page
 * panel. Clicks on the title buttons come in through Notify, and OnFinalMessage takes the window
 * out of the dialog manager.
 */
#include "dialogs/IMBrowser.h"

#include "platform/Time.h"
#include "uikit/ContainerUI.h"
#include "uikit/LabelUI.h"
#include "uikit/WebkitUI.h"
#include "uikit/WinUser.h"

#include "dialogs/CommonDlgMgr.h"
#include "dialogs/IMWindowMsg.h"

using namespace DuiLib;

CIMBrowser::CIMBrowser(LPCTSTR pstrUrl, LPCTSTR pstrTitle)
    : m_strUrl(pstrUrl ? pstrUrl : u""), m_strTitle(pstrTitle ? pstrTitle : u"") {}

CIMBrowser::~CIMBrowser() {
  // The view may still report into a handler that is going away.
  if (m_pWebkit) m_pWebkit->SetClientHandler(nullptr);
}

CDuiString CIMBrowser::GetSkinFile() { return u"xml\\IMBrowser.xml"; }

void CIMBrowser::LoadControls() {
  m_pLbTitle = static_cast<CLabelUI*>(m_PaintManager.FindControl(u"lb_title"));
  m_pHltWebkit = static_cast<CContainerUI*>(m_PaintManager.FindControl(u"hlt_webkit"));
  m_pHltWaiting = static_cast<CContainerUI*>(m_PaintManager.FindControl(u"hlt_waiting"));
  CControlUI* view = m_PaintManager.FindControl(u"webkit_common");
  // Asks the control for its interface instead of casting it directly. Null here makes
  // InitIMWindow stop after the titles, so no load starts.
  m_pWebkit = view ? static_cast<CWebkitUI*>(view->GetInterface(u"Webkit")) : nullptr;
}

void CIMBrowser::InitIMWindow() {
  LoadControls();
  SetWindowTextW(m_hWnd, m_strTitle.c_str());
  if (m_pLbTitle) m_pLbTitle->SetText(m_strTitle.c_str());
  if (!m_pWebkit) return;
  m_pWebkit->LoadUrl(m_strUrl.c_str());
  // Set after LoadUrl: the first report of this view is this load's.
  m_pHandler = std::make_unique<CWebkitHandler>();
  m_pHandler->Init(m_hWnd, ::WebkitLoadUrlFinished);
  m_pWebkit->SetClientHandler(m_pHandler.get());
}

LRESULT CIMBrowser::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  if (uMsg == ::WebkitLoadUrlFinished) {
    // Ends here, so an ignored load neither hides the waiting panel nor reaches the base class.
    if (lParam == CWebkitHandler::kLoadIgnored) return 0;
    // Only compared: the message may come from anywhere.
    if (m_pHandler && wParam == reinterpret_cast<WPARAM>(m_pHandler.get())) {
      // Zero shows the page and any other value hides it, while the waiting panel goes in both
      // cases.
      if (m_pHltWebkit) m_pHltWebkit->SetVisible(lParam == 0);
      if (m_pHltWaiting) m_pHltWaiting->SetVisible(false);
    }
  }
  return CIMWindowBase::HandleMessage(uMsg, wParam, lParam);
}

LRESULT CIMBrowser::MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) {
  // Tab is turned into a kit event and given to the focused control; without a focus it is only
  // marked as handled.
  if ((uMsg == WM_KEYDOWN || uMsg == WM_KEYUP || uMsg == WM_CHAR) && wParam == VK_TAB) {
    if (CControlUI* focus = m_PaintManager.GetFocus()) {
      TEventUI event;
      event.Type = uMsg == WM_KEYDOWN ? UIEVENT_KEYDOWN : uMsg == WM_KEYUP ? UIEVENT_KEYUP : UIEVENT_CHAR;
      // The key as the kit's own key events carry it, in both fields.
      event.chKey = VK_TAB;
      event.wParam = VK_TAB;
      event.dwTimestamp = GetTickCount();
      event.lParam = lParam;
      event.pSender = focus;
      focus->Event(event);
    }
    bHandled = true;
  }
  return WindowImplBase::MessageHandler(uMsg, wParam, lParam, bHandled);
}

LRESULT CIMBrowser::OnSysCommand(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL&) {
  CWindowWnd::HandleMessage(uMsg, wParam, lParam);
  return 0;
}

// Works on the window passed in, not on members, and returns true only when it has acted on a
// close or minimize click.
bool CIMBrowser::HandleTitleButtons(WindowImplBase& wnd, TNotifyUI& msg) {
  if (msg.sType != u"click" || !msg.pSender) return false;
  const CDuiString name = msg.pSender->GetName();
  if (name == u"btn_close") {
    wnd.Close();
    return true;
  }
  if (name == u"btn_min") {
    wnd.SendMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0);
    return true;
  }
  return false;
}

void CIMBrowser::Notify(TNotifyUI& msg) { HandleTitleButtons(*this, msg); }

void CIMBrowser::OnFinalMessage(HWND hWnd) {
  const CIMBrowser* self = this;
  EndFinalMessage(hWnd, [self] { CCommonDlgMgr::Instance().RemoveWebDlg(self); });
}
