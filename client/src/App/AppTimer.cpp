// The application timer of MainApp: once a second the back-off re-login, the
// heartbeat to the game centre, the watchdog and the periodic update check.

#include <cstdint>
#include <cstdlib>
#include <ctime>

#include "App/IMAgent.h"
#include "App/MainApp.h"
#include "App/ParlixLog.h"
#include "App/Startup.h"
#include "UI/MainDlg.h"
#include "platform/FileSystem.h"
#include "platform/Format.h"
#include "platform/Message.h"
#include "platform/Process.h"
#include "platform/Time.h"
#include "runtime/CodeConversion.h"
#include "runtime/CommonUtils.h"
#include "setvara/AppConfig.h"
#include "uikit/WinUser.h"
#include "utilon/CommonUtilsEx.h"

namespace {

constexpr UINT kTickMs = 1000;
constexpr DWORD kUpdaterTerminateAndWait = 0x100001;  // PROCESS_TERMINATE | SYNCHRONIZE
constexpr char16_t kLauncherExe[] = u"Ludorix.exe";
constexpr char16_t kClientExe[] = u"Parlix.exe";
constexpr char16_t kRestartExe[] = u"Kindral.exe";

// The wait before the next re-login, drawn afresh at each tick. 64 bits: a
// server wait of seconds does not fit 32 bits of milliseconds.
std::uint64_t BackoffDelay(int mode, int attempts, unsigned serverWait) {
  // A wait named by the server, in seconds, goes before every mode. The product is formed in 64
  // bits: 5000000 s is 5000000000 ms, more than 32 bits hold.
  if (serverWait > 0) return std::uint64_t{serverWait} * 1000u;
  // From one minute to just under five. RandomInRange takes the upper bound first.
  if (mode == 2) return static_cast<DWORD>(RandomInRange(300000, 60000));
  if (mode != 1 || attempts < 0) return 5000;
  // The window moves up by ten seconds per attempt and stops at 31 to 60 s. As each tick draws
  // anew, the re-login comes at the first draw the elapsed time has reached: ten seconds into
  // attempt 0, a draw succeeds with a chance of about 9000 in 29000.
  switch (attempts) {
    case 0: return static_cast<DWORD>(RandomInRange(30000, 1000));
    case 1: return static_cast<DWORD>(RandomInRange(40000, 11000));
    case 2: return static_cast<DWORD>(RandomInRange(50000, 21000));
    default: return static_cast<DWORD>(RandomInRange(60000, 31000));
  }
}

// PostQuitMessage only asks the message loop to end, so callers still run on after this and can
// write their log line.
void ShutDownAndQuit() {
  if (MainDlg* dlg = MainApp::Instance().mainDlg) dlg->ShutDown();
  PostQuitMessage(0);
}

// A period of at least one tick: the counter is tested against it with %.
int DrawUpdatePeriod(int lower, int upper, bool withUtility) {
  // The two helpers take their bounds in opposite orders.
  const int period = withUtility ? CommonUtils::get_random_period(lower, upper) : RandomInRange(upper, lower);
  return period > 0 ? period : 1;
}

}  // namespace

// The upper bound is never returned: (30000, 1000) gives 1000 to 29999. An empty or reversed range
// gives the lower bound, which also keeps the modulo from dividing by zero. Each call reseeds rand
// for the whole process.
int RandomInRange(int upper, int lower) {
  if (upper <= lower) return lower;
  LARGE_INTEGER counter{};
  QueryPerformanceCounter(&counter);
  // The time alone would give the same seed to every call within one second; the fast counter
  // tells them apart.
  std::srand(static_cast<unsigned>(std::time(nullptr)) ^ static_cast<unsigned>(counter.QuadPart & 0xFFFFFFFF));
  return lower + std::rand() % (upper - lower);
}

std::u16string MainApp::ProgramFolder() const {
  return m_programFolderForTesting.empty() ? CommonUtils::GetAppPath() : m_programFolderForTesting;
}

std::u16string MainApp::InstallRoot() const { return CommonUtils::GetDirPath(ProgramFolder()); }

bool MainApp::StartTimer() {
  // The timer has no window, so TimerProc is called only while this thread's message loop
  // dispatches messages.
  timerId = SetTimer(nullptr, 0, kTickMs, &MainApp::TimerProc);
  const CAppConfig& config = CAppConfig::Instance();
  updatePeriod = DrawUpdatePeriod(config.m_nUpdatePeriodMin, config.m_nUpdatePeriodMax, true);
  return true;
}

void MainApp::StopTimer() {
  if (timerId) KillTimer(nullptr, timerId);
  // Zero marks that no timer runs, so a second call does nothing.
  timerId = 0;
}

void MainApp::TimerProc(HWND, UINT, UINT_PTR, DWORD dwTime) { Instance().OnTimer(dwTime); }

void MainApp::OnTimer(DWORD now) {
  // Zero means that no re-login is waiting. The unsigned difference stays right when the tick
  // count wraps: from 0xFFFFFF00 to 0x300 is 1024 ms.
  if (reconnectStart != 0 && now - reconnectStart >= 1000u) {
    const std::uint64_t delay = BackoffDelay(backoffMode, reconnectAttempts, serverWait);
    if (std::uint64_t{now - reconnectStart} >= delay) {
      if (reconnectKind == 1) {
        PLX_LOG(BaseLogger::kError, u"登录界面登录失败重连");
        if (mainDlg) mainDlg->ReLogin(false);
      } else if (reconnectKind == 2) {
        PLX_LOG(BaseLogger::kError, u"断线重连");
        if (mainDlg) mainDlg->ReLogin(true);
      }
      // Counted and restarted even when there was no window to log in with. Nothing here clears
      // reconnectStart, so the tries go on until other code does.
      ++reconnectAttempts;
      reconnectStart = now;
    }
  }

  // These three run at every tick, ahead of the update check, whose early return would otherwise
  // skip them.
  CIMAgent::Instance().RetryUnpublished();
  CIMAgent::Instance().SendHeartbeat();
  CheckLauncher();

  // The period is a divisor in the next test, so it must not be zero.
  if (updatePeriod <= 0) updatePeriod = 1;
  if (m_updateTick % static_cast<unsigned>(updatePeriod) != 0) {
    ++m_updateTick;
    return;
  }
  CheckUpdate(1, false);
  const CAppConfig& config = CAppConfig::Instance();
  updatePeriod = DrawUpdatePeriod(config.m_nUpdatePeriodMin, config.m_nUpdatePeriodMax, false);
  // The count goes on from 2, so with a period of 3600 the next check comes at the 3599th tick
  // from here.
  m_updateTick = 2;
}

unsigned int MainApp::LauncherPid() {
  // Asked every second: one look at the process found last, a scan of every
  // process only once it is gone.
  if (m_launcherPid != 0 && platform::RunningProcessStartTime(m_launcherPid) == m_launcherStart) return m_launcherPid;
  m_launcherPid = CommonUtils::GetProcessId(ProgramFolder() + u"\\" + kLauncherExe, true);
  // The start time is kept with the id, so that a later process given the same id is not taken for
  // the game centre.
  m_launcherStart = platform::RunningProcessStartTime(m_launcherPid);
  // No start time means the process has already gone; forgetting the id makes the next call scan
  // again.
  if (m_launcherStart == 0) m_launcherPid = 0;
  return m_launcherPid;
}

void MainApp::CheckLauncher() {
  // The watchdog is armed when the game centre asks for all data and disarmed on its request; see
  // CIMAgent::OnShareAgentMsg.
  if (parlix::DebugSwitch(u"DevMode") || !watchdogArmed) return;
  const unsigned pid = LauncherPid();
  CIMAgent& agent = CIMAgent::Instance();
  // Unread because another process holds the section past the time-out: judged
  // at a later tick.
  const HWND launcher = pid == 0 ? agent.GetLauncherWnd() : nullptr;
  if (pid == 0 && !launcher && agent.IsLinkStalled()) return;
  // The client ends only when both signs are missing: no process under the expected path and no
  // live window published by the game centre.
  if (pid == 0 && !IsWindow(launcher)) {
    ShutDownAndQuit();
    PLX_LOG(BaseLogger::kError, u"检测到Mivora进程退出");
    return;
  }
  // Only the process at fault is ended: a game centre holding the section is
  // judged silent below, a third program holding it is waited for.
  if (agent.ExcuseSilenceForThirdHolder(pid)) return;
  // Asked after the third-holder test, because each overrun it sees is counted towards the
  // verdict, and that test resets the count.
  if (agent.IsPeerAlive()) return;
  // Without an id only the window is known, so there is no process to end and the client just
  // quits.
  if (pid != 0) {
    if (HANDLE process = OpenProcess(PROCESS_ALL_ACCESS, FALSE, pid)) {
      TerminateProcess(process, 0);
      CloseHandle(process);
    }
  }
  ShutDownAndQuit();
  PLX_LOG(BaseLogger::kError, u"检测到Mivora失去响应");
}

std::u16string MainApp::UpdaterCommandLine(const std::u16string& updater, int mode, bool show) const {
  const std::u16string root = InstallRoot();
  const std::u16string program = ProgramFolder();
  const HWND window = mainDlg ? mainDlg->GetHWND() : nullptr;
  // The window handle is narrowed to int to fit %d.
  std::u16string cmd = platform::FormatW(u"\"%s\" -p \"%s\" -m %d -w %d", updater.c_str(), root.c_str(), mode,
                                         static_cast<int>(reinterpret_cast<std::uintptr_t>(window)));
  if (mode == 2) {
    cmd += platform::FormatW(u" -l \"%s\"", kRestartExe);
  } else {
    // With root C:\Suite and program C:\Suite\IM this gives IM; the + 1 skips the separator. A
    // program path no longer than the root gives an empty part instead of a substr past the end.
    const std::u16string relative = program.size() > root.size() ? program.substr(root.size() + 1) : u"";
    cmd += platform::FormatW(u" -r \"%s\\%s\"", relative.c_str(), kClientExe);
  }
  if (!show) cmd += u" -h";
  cmd += u" -c " + CodeConversion::_tencodeurl(u"-d", true);
  return cmd;
}

bool MainApp::CheckUpdate(int mode, bool show) {
  if (parlix::DebugSwitch(u"DevMode") || parlix::DebugSwitch(u"NoUpdate")) return false;
  // A check already started counts as success, so callers do not start a second updater.
  if (updatePending) return true;
  const std::u16string relative = GetUpdaterPath();
  if (relative.empty()) return false;
  // The copy beside the program is preferred; the one in the install root is the fallback.
  std::u16string updater = ProgramFolder() + u"\\" + relative;
  if (!PathFileExistsW(updater.c_str())) {
    updater = InstallRoot() + u"\\" + relative;
    if (!PathFileExistsW(updater.c_str())) return false;
  }
  if (const unsigned pid = CommonUtils::GetProcessId(updater, true)) {
    // The timer's check (mode 1) leaves a running updater alone, while mode 2 ends it and starts
    // its own.
    if (mode == 1) return false;
    if (mode == 2) {
      if (HANDLE process = OpenProcess(kUpdaterTerminateAndWait, FALSE, pid)) {
        TerminateProcess(process, 0);
        CloseHandle(process);
      }
    }
  }
  PROCESS_INFORMATION info{};
  const int ret = CommonUtils::RunProcess(updater, UpdaterCommandLine(updater, mode, show), &info, nullptr);
  PLX_LOG(BaseLogger::kInfo, u"检测更新，mode:%d ret:%d", mode, ret);
  if (ret != 0) return false;
  CloseHandle(info.hProcess);
  // The thread handle may be the same as the process handle, and must not be closed twice.
  if (info.hThread != info.hProcess) CloseHandle(info.hThread);
  m_updaterPath = updater;
  updatePending = true;
  return true;
}
