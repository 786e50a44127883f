// The main window's own messages ahead of the kit: the menu replies, the
// Down key that opens the saved accounts, and the end of the reconnect wait.

#include "UI/MainDlg.h"

#include "UI/AccountListWnd.h"
#include "platform/Message.h"
#include "platform/Process.h"
#include "uikit/ButtonUI.h"
#include "uikit/ContainerUI.h"
#include "uikit/EditUI.h"
#include "uikit/RichEditUI.h"
#include "uikit/WinInput.h"

using namespace DuiLib;

namespace {

constexpr UINT kFirstMenuReply = 1126;
constexpr UINT kLastMenuReply = 1140;
constexpr UINT_PTR kRefreshTimer = 3;

}  // namespace

void MainDlg::OpenAccountDropDown() { OpenAccountList(*this); }

// Tab cycles the two login fields and never reaches a control; Up goes to
// the account field; Down from it opens the saved accounts; Caps Lock shows
// the warning under the password field.
bool MainDlg::OnLoginKey(WPARAM key) {
  CControlUI* focus = m_PaintManager.GetFocus();
  CControlUI* account = m_ui.editAccount;
  CControlUI* password = m_ui.editPsw;
  if (key == VK_CAPITAL) {
    if (m_ui.lbLockTip) m_ui.lbLockTip->SetVisible(focus && focus == password && (GetKeyState(VK_CAPITAL) & 1));
    return false;
  }
  if (key == VK_TAB) {
    if (!focus && account)
      account->SetFocus();
    else if (focus && focus == account && password)
      password->SetFocus();
    else if (focus && focus == password && account)
      account->SetFocus();
    return true;
  }
  if (!IsLoginViewShown()) return false;
  if (key == VK_UP && account) {
    account->SetFocus();
  } else if (key == VK_DOWN && account && focus == account) {
    if (m_ui.vltAccAndPsw) m_ui.vltAccAndPsw->SetBkImage(u"file='logindlg/acc_and_psw0.png'");
    OpenAccountDropDown();
    return true;
  }
  return false;
}

bool MainDlg::HandleInputMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  result = 0;
  TrackWindowInput(uMsg, wParam, lParam);
  if (uMsg >= kFirstMenuReply && uMsg <= kLastMenuReply) {
    // A reply carries a pointer for submenus: only this process's menus count.
    if (platform::CurrentMessageSenderProcessId() != GetCurrentProcessId()) return false;
    return OnMenuCommand(uMsg, wParam, lParam);
  }
  if (uMsg == WM_KEYDOWN) return OnLoginKey(wParam);
  if (uMsg == WM_TIMER && wParam == kRefreshTimer) {
    KillTimer(m_hWnd, kRefreshTimer);
    if (m_ui.btnRefresh) {
      m_ui.btnRefresh->SetEnabled(true);
      m_ui.btnRefresh->SetText(u"刷新");
    }
    return true;
  }
  return false;
}
