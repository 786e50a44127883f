// The main window's side of the updater: the check before a login, the
// updater's reports, the update mark and the restart countdown.

#include <filesystem>
#include <system_error>

#include "App/IMAgent.h"
#include "App/MainApp.h"
#include "App/ParlixLog.h"
#include "App/Startup.h"
#include "UI/MainDlg.h"
#include "dialogs/CommonDlgMgr.h"
#include "dialogs/TrayTipCommonDlg.h"
#include "platform/FileSystem.h"
#include "platform/Format.h"
#include "platform/Message.h"
#include "platform/Process.h"
#include "setvara/RenovoEvent.h"
#include "uikit/ButtonUI.h"
#include "uikit/ContainerUI.h"
#include "uikit/WinUser.h"

namespace {

constexpr UINT kUpdateCheckMs = 20000;
constexpr UINT kRestartStepMs = 1000;
constexpr int kResultNothingNewer = 1;
constexpr int kResultNewer = 2;
constexpr int kResultRestart = 3;
// Posted by this window itself when the check timer runs out. In the login view OnUpdateNotify
// handles it like kResultNothingNewer, so a silent updater doesn't block the login.
constexpr int kResultNoAnswer = 4;
constexpr UINT kTrayTipIconNoButtons = 16;

// Seconds left, shared by the tip text and the tick. It must be back at 5 before a new countdown
// starts, which the failure path of OnRestartCountdownTick sees to.
int g_restartCountdown = 5;

// Resolves links and relative parts so that two spellings of one file compare equal. If that
// fails, the path is returned as given, so the result can always be compared.
std::filesystem::path Canonical(const std::u16string& path) {
  std::error_code ec;
  const std::filesystem::path native(platform::NativePath(path));
  std::filesystem::path canonical = std::filesystem::weakly_canonical(native, ec);
  return ec ? native : canonical;
}

// Reports count from this process (the time-out) or from the updater that
// CheckUpdate started; any other sender could fake a restart or a quit.
bool IsTrustedReporter() {
  const DWORD sender = platform::CurrentMessageSenderProcessId();
  if (sender == GetCurrentProcessId()) return true;
  // With no updater started there is nothing to compare with, so every report from another process
  // is refused.
  const std::u16string& updater = MainApp::Instance().StartedUpdaterPath();
  if (updater.empty()) return false;
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, sender);
  if (!process) return false;
  char16_t exe[1024] = {};
  const DWORD n = GetModuleFileNameExW(process, nullptr, exe, 1024);
  CloseHandle(process);
  // A length of 0 means the sender's file name could not be read, which counts as no match.
  return n > 0 && Canonical(exe) == Canonical(updater);
}

}  // namespace

int MainDlg::RestartCountdown() { return g_restartCountdown; }

// Returns true only when a check is under way. The answer then arrives as WM_RENOVO_EVENT, or
// after 20 seconds through the timer.
bool MainDlg::StartStartupUpdateCheck() {
  if (parlix::DiscardFlag()) return false;
  if (!MainApp::Instance().CheckUpdate(0, false)) return false;
  ::SetTimer(m_hWnd, kTimerUpdateCheck, kUpdateCheckMs, nullptr);
  return true;
}

void MainDlg::StartManualUpdateCheck() {
  if (!MainApp::Instance().CheckUpdate(0, false)) return;
  // The page changes only after the check has started, so a failed start leaves the current page
  // in place. OnUpdateNotify switches back to the login form.
  ShowLoginStyle(kUpdateCheckPage);
  ::SetTimer(m_hWnd, kTimerUpdateCheck, kUpdateCheckMs, nullptr);
}

// True means the message is used up, which includes a report that was ignored. Timers with other
// ids return false and are left to the caller.
bool MainDlg::HandleUpdateMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  if (uMsg == WM_RENOVO_EVENT) {
    if (IsTrustedReporter()) {
      OnUpdateNotify(static_cast<int>(wParam), static_cast<int>(lParam));
    } else {
      PLX_LOG(BaseLogger::kWarning, u"OnUpdateNotify from process %u ignored",
              static_cast<unsigned>(platform::CurrentMessageSenderProcessId()));
    }
    return true;
  }
  if (uMsg != WM_TIMER) return false;
  if (wParam == kTimerUpdateCheck) {
    OnUpdateCheckTimeout();
    return true;
  }
  if (wParam == kTimerRestart) {
    OnRestartCountdownTick();
    return true;
  }
  return false;
}

// The mode picks the situation: 0 answers the check made before a login, 1 reports while the user
// is past the login view, and 2 ends the program.
void MainDlg::OnUpdateNotify(int mode, int result) {
  PLX_LOG(BaseLogger::kInfo, u"OnUpdateNotify mode:%d ret:%d", mode, result);
  MainApp& app = MainApp::Instance();
  app.updatePending = false;
  const bool loginView = IsLoginViewShown();
  switch (mode) {
    case 0: {
      // The waiting login is taken out before it is acted on, so a second report, such as a late
      // answer after the time-out, finds kLoginPendingNone and doesn't log in again.
      const int waiting = m_pendingLogin;
      m_pendingLogin = kLoginPendingNone;
      if ((result == kResultNothingNewer || result == kResultNoAnswer) && loginView) {
        if (m_ui.tbLoginStyle && m_ui.tbLoginStyle->GetCurSel() == kUpdateCheckPage) ShowLoginStyle(kLoginFormPage);
        if (waiting == kLoginPendingAuto) {
          Login(true);
        } else if (waiting == kLoginPendingOffline) {
          CIMAgent::Instance().SendLoginCompleted(1, 0, 0, true);
          ShowLoginStyle(kLoginFormPage);
        } else if (waiting == kLoginPendingManual && !m_account.empty() && !m_pswDigest.empty()) {
          // A manual login resumes only if both the account and the password digest are still
          // there; otherwise the user stays on the form.
          ReLogin(false);
        }
      } else if ((result == kResultNewer || result == kResultRestart) && loginView) {
        // Before a login, both results lead straight to CheckUpdate with mode 2, without a
        // countdown. The second argument passes on whether the window is visible now.
        app.CheckUpdate(2, ::IsWindowVisible(m_hWnd) != FALSE);
      }
      ::KillTimer(m_hWnd, kTimerUpdateCheck);
      break;
    }
    case 1:
      if (loginView) break;
      if (result == kResultNewer) {
        if (m_ui.updateTip) m_ui.updateTip->SetVisible(true);
      } else if (result == kResultRestart) {
        CTrayTipCommonDlg* tip = CCommonDlgMgr::Instance().ShowCommonTrayTip(
            platform::FormatW(u"Mivora将更新重启(%d)", g_restartCountdown).c_str(), u"Mivora提示",
            kTrayTipIconNoButtons);
        // Only the window handle is kept, because the tip can be closed during the countdown.
        // Without a tip the timer still runs and the restart goes ahead.
        m_restartTipWnd = tip ? tip->GetHWND() : nullptr;
        if (tip) tip->SetWndSize(200, 100);
        ::SetTimer(m_hWnd, kTimerRestart, kRestartStepMs, nullptr);
      }
      break;
    case 2:
      ShutDown();
      PostQuitMessage(0);
      break;
    default:
      break;
  }
}

void MainDlg::OnUpdateCheckTimeout() {
  ::KillTimer(m_hWnd, kTimerUpdateCheck);
  // Posting the result sends the time-out through the same path as a real answer, so the waiting
  // login is continued in one place only.
  PostMessageW(m_hWnd, WM_RENOVO_EVENT, 0, kResultNoAnswer);
}

// Looks the tip up again from its handle at each use. Null means there is no tip to update, and
// callers must test for it.
CTrayTipCommonDlg* MainDlg::RestartTip() const {
  return m_restartTipWnd ? dynamic_cast<CTrayTipCommonDlg*>(DuiLib::CWindowWnd::FromHandle(m_restartTipWnd)) : nullptr;
}

// Runs once a second. From 5, the ticks show 4, 3, 2, 1 and 0, and the fifth one goes on to the
// restart.
void MainDlg::OnRestartCountdownTick() {
  --g_restartCountdown;
  // The last step shows 0 before the restart.
  if (CTrayTipCommonDlg* tip = RestartTip())
    tip->SetTipText(platform::FormatW(u"Mivora将更新重启(%d)", g_restartCountdown).c_str());
  if (g_restartCountdown > 0) return;
  ::KillTimer(m_hWnd, kTimerRestart);
  // The program quits only once the updater has been started; otherwise nothing would bring it
  // back.
  if (MainApp::Instance().CheckUpdate(2, ::IsWindowVisible(m_hWnd) != FALSE)) {
    ShutDown();
    PostQuitMessage(0);
    return;
  }
  // The tip promised a restart, not an exit: keep running; the next periodic
  // check tries again and may count down anew.
  PLX_LOG(BaseLogger::kError, u"更新重启失败：无法启动更新程序");
  if (CTrayTipCommonDlg* tip = RestartTip()) tip->Close();
  m_restartTipWnd = nullptr;
  g_restartCountdown = 5;
}
