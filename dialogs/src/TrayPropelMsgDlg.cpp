/*
 * A notice popup that slides up from the bottom edge of the work area, holding either a text line
 * with a link or a web page. SetText shows it at once; ShowWeb starts a load and leaves the
 * showing to the handler's finished message. Both paths meet in ShowDlgAtTray, and OnTimer then
 * drives the rise, the rest and the closing. Pointer, menu and hide-timer state sit in m_hover,
 * which HandleMessage feeds before passing messages on to the base. InitIMWindow has to run first,
 * since it finds the controls and creates the web handler.
 */
#include "dialogs/TrayPropelMsgDlg.h"

#include <string_view>

#include "platform/Error.h"
#include "platform/Shell.h"
#include "runtime/FileLogger.h"
#include "runtime/TraceLogger.h"
#include "uikit/WebkitUI.h"
#include "uikit/WinCursor.h"
#include "uikit/WinUser.h"
#include "utilon/WindowUtils.h"

#include "TrayHover.h"
#include "dialogs/IMWindowMsg.h"

using namespace DuiLib;

namespace {

constexpr int kTypeLogo = 1;
// Added to the page size to get the window size: a 300 by 200 page gives a 322 by 240 window.
constexpr int kWebExtraWidth = 22;
constexpr int kWebExtraHeight = 40;

bool StartsWithNoCase(const std::u16string& text, std::u16string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char16_t c = text[i];
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

// Only web pages: the shell would also start programs and open documents.
bool IsWebAddress(const std::u16string& url) {
  return StartsWithNoCase(url, u"http://") || StartsWithNoCase(url, u"https://");
}

// Picks the nearest monitor even when the window lies outside every screen. A failed query gives
// an all-zero rectangle.
RECT NearestWorkArea(HWND hWnd) {
  MONITORINFO info{};
  // GetMonitorInfoW fails unless the structure size is filled in first.
  info.cbSize = sizeof(info);
  if (!GetMonitorInfoW(MonitorFromWindow(hWnd, MONITOR_DEFAULTTONEAREST), &info)) return RECT{0, 0, 0, 0};
  return info.rcWork;
}

}  // namespace

CTrayPropelMsgDlg::CTrayPropelMsgDlg() : m_hover(std::make_unique<TrayHover>(kHideTimer)) {}

CTrayPropelMsgDlg::~CTrayPropelMsgDlg() {
  // The view may still report into a handler that is going away.
  if (m_pWebkit) m_pWebkit->SetClientHandler(nullptr);
}

CDuiString CTrayPropelMsgDlg::GetSkinFile() { return u"xml\\TrayPropelMsgDlg.xml"; }

HWND CTrayPropelMsgDlg::Create(HWND hOwner) {
  return CIMWindowBase::Create(hOwner, u"Mivora消息", UI_WS_POPUP, UI_WS_EX_TOPMOST | UI_WS_EX_TOOLWINDOW);
}

void CTrayPropelMsgDlg::InitIMWindow() {
  m_pIcon = m_PaintManager.FindControl(u"lb_icon");
  m_pTitle = m_PaintManager.FindControl(u"lb_title");
  m_pTipLayout = m_PaintManager.FindControl(u"hlt_tip");
  m_pImage = m_PaintManager.FindControl(u"ctl_image");
  m_pTip = m_PaintManager.FindControl(u"lb_tip");
  CControlUI* view = m_PaintManager.FindControl(u"wk_tip");
  m_pWebkit = view ? static_cast<CWebkitUI*>(view->GetInterface(u"Webkit")) : nullptr;
  m_pBtnConfig = m_PaintManager.FindControl(u"btn_config");
  // The address of this handler also serves as its identity: WM_WEB_LOAD_FINISHED is matched
  // against it.
  m_pHandler = std::make_unique<CWebkitHandler>();
  m_pHandler->Init(m_hWnd, WM_WEB_LOAD_FINISHED);
  // The view gets a raw pointer while the dialog keeps ownership, hence the detaching in the
  // destructor.
  if (m_pWebkit) m_pWebkit->SetClientHandler(m_pHandler.get());
  Init();
}

void CTrayPropelMsgDlg::Init() {
  if (m_pImage) m_pImage->SetVisible(false);
  if (m_pWebkit) m_pWebkit->SetVisible(false);
  WindowUtils::DisableIME(m_hWnd);
}

// The mode is not stored: ShowWeb ends text mode by hiding m_pTip.
bool CTrayPropelMsgDlg::IsTextMode() const { return m_pTip && m_pTip->IsVisible(); }
bool CTrayPropelMsgDlg::IsPointerInside() const { return m_hover->IsPointerInside(); }
bool CTrayPropelMsgDlg::IsHidePending() const { return m_hover->IsHidePending(); }
bool CTrayPropelMsgDlg::IsMenuOpen() const { return m_hover->IsMenuOpen(); }

// Null arguments become empty strings. The address is just kept here; OpenLinkAt uses it on a
// press.
void CTrayPropelMsgDlg::SetText(LPCTSTR text, LPCTSTR url) {
  if (m_pTip) m_pTip->SetText(text ? text : u"");
  m_strUrl = url ? url : u"";
  ShowDlgAtTray();
}

// Leaves the window unshown until the page has loaded. A width or height of 0 keeps that side of
// the window as it is.
void CTrayPropelMsgDlg::ShowWeb(LPCTSTR url, int width, int height) {
  if (m_pImage) m_pImage->SetVisible(false);
  if (m_pTip) m_pTip->SetVisible(false);
  // An empty text row would still take half the body above the page.
  if (m_pTipLayout) m_pTipLayout->SetVisible(false);
  if (m_pWebkit) m_pWebkit->SetVisible(true);
  m_strUrl = url ? url : u"";
  if (m_pWebkit) m_pWebkit->LoadUrl(m_strUrl.c_str());
  // Limits the wait: unless a matching finished message stops this timer, OnTimer logs the timeout
  // and closes the window.
  SetTimer(m_hWnd, kLoadTimer, kLoadTimeoutMs, nullptr);
  if (width == 0 && height == 0) return;
  RECT rc{};
  ::GetWindowRect(m_hWnd, &rc);
  const int w = width != 0 ? width + kWebExtraWidth : rc.right - rc.left;
  const int h = height != 0 ? height + kWebExtraHeight : rc.bottom - rc.top;
  // Sets the size alone. ShowDlgAtTray works out the position from it later, so the resize has to
  // come before the showing.
  SetWindowPos(m_hWnd, nullptr, 0, 0, w, h, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CTrayPropelMsgDlg::SetType(int type) {
  if (type != kTypeLogo) return;
  if (m_pIcon) m_pIcon->SetBkImage(u"file='main/logo_2.png' dest='0,0,18,18'");
  if (m_pTitle) m_pTitle->SetText(u"新消息");
}

// Starts the window just below the work area and lets kRiseTimer lift it. With a work area ending
// at 1920, 1040 and a 300 by 200 window, it starts at y 1040 and aims for y 840, with x at 1620
// less kTrayGap.
void CTrayPropelMsgDlg::ShowDlgAtTray() {
  const RECT work = NearestWorkArea(m_hWnd);
  RECT rc{};
  ::GetWindowRect(m_hWnd, &rc);
  m_targetX = work.right - (rc.right - rc.left) - kTrayGap;
  m_targetY = work.bottom - (rc.bottom - rc.top);
  // Moved before it is shown, so it does not flash at its old place.
  SetWindowPos(m_hWnd, nullptr, m_targetX, work.bottom, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  ShowWindow(true, false);
  SetTimer(m_hWnd, kRiseTimer, kRiseMs, nullptr);
}

void CTrayPropelMsgDlg::OnTimer(UINT_PTR id) {
  switch (id) {
    case kRiseTimer: {
      RECT rc{};
      ::GetWindowRect(m_hWnd, &rc);
      int y = rc.top - kRiseStep;
      HWND after = HWND_TOP;
      // The last step may overshoot, so y is set to the target itself. The rest time starts here,
      // once the window is fully up.
      if (y <= m_targetY) {
        KillTimer(m_hWnd, kRiseTimer);
        y = m_targetY;
        after = HWND_TOPMOST;
        SetTimerHide(kRestMs);
      }
      SetWindowPos(m_hWnd, after, m_targetX, y, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
      break;
    }
    case kHideTimer:
      m_hover->OnHideTimer(m_hWnd);
      Close();
      break;
    case kLoadTimer:
      // A window timer repeats until killed, so it is stopped before the logging and closing.
      KillTimer(m_hWnd, kLoadTimer);
      TraceLogger::Instance().Log(BaseLogger::kError, u"托盘推送网页加载超时 %s", m_strUrl.c_str());
      FileLogger::Instance().Log(BaseLogger::kError, u"托盘推送网页加载超时 %s", m_strUrl.c_str());
      Close();
      break;
    default:
      break;
  }
}

void CTrayPropelMsgDlg::SetTimerHide(UINT ms) { m_hover->SetTimerHide(m_hWnd, ms); }
void CTrayPropelMsgDlg::KillTimerHide() { m_hover->KillTimerHide(m_hWnd); }

void CTrayPropelMsgDlg::Notify(TNotifyUI& msg) {
  if (msg.sType != u"click" || !msg.pSender) return;
  // pSender is non-null by now, so a config button missing from the skin cannot match by accident.
  if (msg.pSender->GetName() == u"btn_close") Close();
  else if (msg.pSender == m_pBtnConfig) m_hover->OpenMenu(m_hWnd, GetSkinFolder(), m_pBtnConfig);
}

bool CTrayPropelMsgDlg::IsOverTip(POINT ptScreen) {
  POINT pt = ptScreen;
  ScreenToClient(m_hWnd, &pt);
  CControlUI* at = m_PaintManager.FindControl(pt);
  return at && (at == m_pTipLayout || at == m_pImage || at == m_pTip);
}

// Returns true when the press was on the tip in text mode, even if the address was refused or
// failed to open; the window closes in each of these cases.
bool CTrayPropelMsgDlg::OpenLinkAt(POINT ptScreen) {
  if (!IsTextMode() || !IsOverTip(ptScreen)) return false;
  INT_PTR result = 0;
  if (IsWebAddress(m_strUrl)) {
    result = reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, u"open", m_strUrl.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  } else {
    // Gives the log below a definite error code, as ShellExecuteW was not called; result stays 0
    // and counts as a failure.
    SetLastError(ERROR_ACCESS_DENIED);
  }
  // ShellExecuteW reports success with a value above 32.
  if (result <= 32)
    FileLogger::Instance().Log(BaseLogger::kError, u"打开浏览器失败 url:%s err:%d", m_strUrl.c_str(),
                               static_cast<int>(GetLastError()));
  Close();
  return true;
}

LRESULT CTrayPropelMsgDlg::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  switch (uMsg) {
    case WM_MOUSEMOVE:
    case WM_NCMOUSEMOVE:
      m_hover->OnMouseMove(m_hWnd, uMsg == WM_NCMOUSEMOVE);
      // Non-client mouse messages carry screen coordinates, which is what IsOverTip expects.
      if (uMsg == WM_NCMOUSEMOVE && IsTextMode() && m_pTipLayout &&
          IsOverTip(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}))
        ::SetCursor(LoadCursorW(nullptr, IDC_HAND));
      break;
    case WM_NCLBUTTONDOWN:
      // Handled here: the press opens the link and must not start a drag.
      if (OpenLinkAt(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)})) return 0;
      break;
    case WM_LBUTTONDOWN:
      // Client-area messages carry client coordinates, so this hit test needs no conversion.
      if (m_pWebkit && m_pWebkit->IsVisible() &&
          m_PaintManager.FindControl(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}) == m_pWebkit) {
        // The click means the user is done with the notice; the pointer is
        // over it, so it would never count as gone once the window hides.
        m_hover->ForgetPointer();
        // The window is hidden now and closed when the hide timer fires, so the press can still
        // reach the base below.
        SetTimerHide(kLeaveMs);
        ShowWindow(false, false);
      }
      break;
    case WM_MOUSELEAVE:
    case WM_NCMOUSELEAVE:
      m_hover->OnMouseLeave(m_hWnd, kLeaveMs);
      break;
    case WM_TIMER:
      OnTimer(wParam);
      break;
    case WM_MSG_SETTING_MENU_CMD:
      m_hover->OnMenuReply();
      break;
    case WM_WEB_LOAD_FINISHED:
      // Only compared: the message may come from anywhere.
      if (lParam == 0 && m_pHandler && wParam == reinterpret_cast<WPARAM>(m_pHandler.get())) {
        ShowDlgAtTray();
        KillTimer(m_hWnd, kLoadTimer);
      }
      break;
    default:
      break;
  }
  return CIMWindowBase::HandleMessage(uMsg, wParam, lParam);
}

// Clearing bHandled lets the message go on to its normal handling after the command has run.
LRESULT CTrayPropelMsgDlg::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM, BOOL& bHandled) {
  if (uMsg == WM_MSG_SETTING_MENU_CMD) OnSettingsMenuCommand(wParam);
  bHandled = FALSE;
  return 0;
}

void CTrayPropelMsgDlg::OnFinalMessage(HWND hWnd) { EndFinalMessage(hWnd, nullptr); }
