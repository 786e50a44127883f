// The main window's side of the tray icon and the messages that come back to
// it: the icon's callback, the shell's restart, the login-failure prompt and
// the message boxes that IM events ask for once their handler has returned.
#include "UI/MainDlg.h"
#include "UI/SystemTray.h"
#include "platform/Message.h"
#include "platform/Time.h"
#include "uikit/WinCursor.h"

namespace {

// Registered when the program loads, as the shell announces itself by name.
const UINT g_taskbarCreated = RegisterWindowMessageW(u"TaskbarCreated");

}  // namespace

void MainDlg::CreateTrayIcon() {
  CSystemTray::RegisterIconFiles(m_PaintManager.ResolvePath(u"tray").Str());
  CSystemTray::Instance().Create(m_hWnd, LoadIconW(nullptr, MAKEINTRESOURCEW(CSystemTray::kIconOffline)));
}

void MainDlg::DeleteTrayIcon() { CSystemTray::Instance().DeleteIcon(); }

void MainDlg::RefreshTrayStatus() {
  CSystemTray::Instance().UpdateTip();
  CSystemTray::Instance().Refresh();
}

LRESULT MainDlg::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
  bHandled = HandleTrayAndLoginMessage(uMsg, wParam, lParam) ? TRUE : FALSE;
  return 0;
}

bool MainDlg::HandleTrayAndLoginMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  if (uMsg == g_taskbarCreated && g_taskbarCreated != 0) {
    CSystemTray::Instance().AddIcon();
    return true;
  }
  if (uMsg == CSystemTray::kCallbackMessage) {
    // The icon is this process's own: another program cannot click it.
    if (platform::CurrentMessageSenderProcessId() != GetCurrentProcessId()) return false;
    CSystemTray::Instance().OnTrayNotify(static_cast<UINT>(wParam), static_cast<UINT>(lParam));
    return true;
  }
  // Both are this window's own: one from elsewhere changes nothing.
  if (uMsg == kLoginFailPromptMessage || uMsg == kDeferredMsgBoxMessage) {
    if (platform::CurrentMessageSenderProcessId() != GetCurrentProcessId()) return false;
    if (uMsg == kLoginFailPromptMessage)
      OnLoginFailPrompt();
    else
      ShowQueuedMsgBox();
    return false;
  }
  return false;
}
