#include "MainApp.h"

#include <cstdio>
#include <cstdlib>

#include "AppSettings.h"
#include "IMAgent.h"
#include "LudorixLog.h"
#include "MainFrame.h"
#include "games/GameCenter.h"
#include "platform/FileSystem.h"
#include "platform/Format.h"
#include "platform/Message.h"
#include "platform/Process.h"
#include "platform/Profile.h"
#include "platform/Shell.h"
#include "platform/Startup.h"
#include "platform/Time.h"
#include "runtime/http/HttpCommand.h"
#include "runtime/http/HttpDownloadFile.h"
#include "uikit/WinUser.h"
#include "uikit/WinUserCodes.h"
#include "utilon/CommonUtilsEx.h"
#include "utilon/WindowUtils.h"

namespace {

// Session 3: the periodic update check.
constexpr std::intptr_t kPeriodicCheckSession = 3;

std::u16string ReadUpdateSetting(const char16_t* key) {
  if (ludorix::ProgramFolder().empty()) return {};
  char16_t buffer[256] = {};
  GetPrivateProfileStringW(u"Setting", key, u"", buffer, 256, ludorix::InstallRootFile(u"mivoraupdate.ini").c_str());
  return buffer;
}

int g_channelId = 0;  // kept from the last successful read

// The application timer shares its wake-ups with the games library's timer,
// which ticks once a second when idle at a phase of its own. Timers of a
// thread share a wake-up only when they fall due within a tenth of their
// period (at most 100 ms) of each other, so the application timer moves onto
// the other's phase: once one of its ticks finds another timer due between
// it and its next tick, it runs once after that gap, then every second again.
constexpr int kShareSlackMs = 100;
// A tick checks the phase only every few ticks, so a short-lived timer
// (an animation) can move the application timer at most that often.
constexpr int kAlignEveryTicks = 5;
int g_ticksSinceAlign = kAlignEveryTicks;
bool g_aligning = false;  // the next tick is the one after the gap

// The gap after which to run once, 0 to stay; tickStart is when this tick
// began (its own next one is due a period after it).
int AlignmentGap(ULONGLONG tickStart) {
  const int gap = platform::MillisecondsToNextTimer();
  // Another timer due at once or about to be: it shares this wake-up.
  if (gap <= kShareSlackMs) return 0;
  const int period = static_cast<int>(MainApp::kTimerPeriodMs);
  const auto offset = static_cast<int>(GetTickCount64() - tickStart) + gap;
  // Within the slack of this timer's next tick: sharing it already.
  if (offset >= period - kShareSlackMs) return 0;
  // With a retry waiting, the games library ticks every half second: its
  // tick half a second on then comes with this timer's next one as well.
  const bool halfSecondTicks = CHttpCommand::HasDelayedRetry() || CHttpDownloadFile::HasDelayedRetry();
  if (halfSecondTicks && std::abs(offset - period / 2) <= kShareSlackMs) return 0;
  return gap;
}

struct FindFirstWindow {
  DWORD processId;
  DWORD threadId;
  HWND found;
};

BOOL CALLBACK MatchNewProcessWindow(HWND window, LPARAM param) {
  auto* search = reinterpret_cast<FindFirstWindow*>(param);
  DWORD pid = 0;
  const DWORD tid = GetWindowThreadProcessId(window, &pid);
  if (pid == search->processId && tid == search->threadId) {
    search->found = window;
    return FALSE;
  }
  return TRUE;
}

}  // namespace

MainApp::MainApp() {
  Gdiplus::GdiplusStartupInput input;
  Gdiplus::GdiplusStartup(&m_gdiplusToken, &input, nullptr);
}

MainApp::~MainApp() { Gdiplus::GdiplusShutdown(m_gdiplusToken); }

int MainApp::DrawUpdatePeriod(int bottom, int top) {
  static const bool seeded = [] {
    LARGE_INTEGER counter{};
    QueryPerformanceCounter(&counter);
    std::srand(static_cast<unsigned>(_time64(nullptr)) ^ static_cast<unsigned>(counter.QuadPart));
    return true;
  }();
  (void)seeded;
  const int range = top - bottom;
  return range > 0 ? bottom + std::rand() % range : bottom;
}

bool MainApp::StartTimer() {
  const AppSettings& settings = AppSettings::Instance();
  updatePeriod = DrawUpdatePeriod(settings.bottomPeriod, settings.topPeriod);
  timerId = SetTimer(nullptr, kTimerId, kTimerPeriodMs, &MainApp::TimerProc);
  g_ticksSinceAlign = kAlignEveryTicks;
  g_aligning = false;
  AlignTimer(GetTickCount64());
  return true;
}

void MainApp::TimerProc(HWND, UINT, UINT_PTR, DWORD) {
  const ULONGLONG start = GetTickCount64();
  MainApp& app = Instance();
  if (g_aligning) {
    g_aligning = false;
    app.timerId = SetTimer(nullptr, app.timerId, kTimerPeriodMs, &MainApp::TimerProc);
  }
  app.OnTick();
  app.AlignTimer(start);
}

void MainApp::AlignTimer(ULONGLONG tickStart) {
  if (!timerId || g_aligning || ++g_ticksSinceAlign < kAlignEveryTicks) return;
  g_ticksSinceAlign = 0;
  if (const int gap = AlignmentGap(tickStart)) {
    timerId = SetTimer(nullptr, timerId, static_cast<UINT>(gap), &MainApp::TimerProc);
    g_aligning = true;
  }
}

void MainApp::OnTick() {
  CIMAgent::Instance().SendHeartbeat();
  CheckIM();
  if (mainFrame && mainFrame->IsListLoading() && mainFrame->LoadingStart() != 0 &&
      GetTickCount() - mainFrame->LoadingStart() > kLoadingOverlayMs)
    mainFrame->EndLoadingOverlay();
  if (relaunch) {
    ++closeDelay;
    if (closeDelay > 2 && mainFrame) {
      hiddenAtExit = !IsWindowVisible(mainFrame->GetHWND());
      PostMessageW(mainFrame->GetHWND(), WM_LDX_EXIT, 0, 0);
    }
  }
  CheckGameUpdate(false);
}

void MainApp::CheckGameUpdate(bool force) {
  // Settings never loaded draw a zero period.
  if (updatePeriod <= 0) updatePeriod = 1;
  if (!force && updateTick % updatePeriod != 0) {
    ++updateTick;
    return;
  }
  if (mainFrame) {
    for (const auto& game : mainFrame->OnlineGames()) {
      if (!game->installed || game->latestVersion.empty() || game->waitingForNetwork) continue;
      if (game->status == 1 || game->status == 2) continue;
      CGameCenter::Instance().DoGetLatestVersion(game->installPath, game->id,
                                                 reinterpret_cast<void*>(kPeriodicCheckSession));
    }
  }
  const AppSettings& settings = AppSettings::Instance();
  updatePeriod = DrawUpdatePeriod(settings.bottomPeriod, settings.topPeriod);
  LDX_TRACE(ludorix::kLogInfo, u"[MainApp CheckGameUpdate] period:%d", updatePeriod);
  updateTick = 2;
}

std::u16string MainApp::ImProgramPath() const {
  return ludorix::JoinPath(ludorix::ProgramFile(AppSettings::Instance().imPath), u"Parlix.exe");
}

void MainApp::CheckIM() {
  CIMAgent& agent = CIMAgent::Instance();
  const unsigned int pid = CommonUtils::GetProcessId(ImProgramPath(), true);
  bool offline = false;
  if (pid == 0) {
    offline = true;
    agent.User().status = 0;
    agent.watching = false;
    if (mainFrame) mainFrame->OnIMInfoChanged();
  } else if (agent.watching && !agent.ExcuseSilenceForThirdHolder(pid)) {
    // Only the process at fault is ended: a client holding the section is
    // judged silent here, a third program holding it is waited for.
    const DWORD elapsed = GetTickCount() - agent.lastHeard;
    if (elapsed > AppSettings::Instance().processTickTimeout) {
      ++agent.overruns;
      if (agent.overruns > 1) {
        if (HANDLE process = OpenProcess(PROCESS_ALL_ACCESS, FALSE, pid)) {
          TerminateProcess(process, 0);
          CloseHandle(process);
        }
        offline = true;
        agent.User().status = 0;
        agent.watching = false;
        if (mainFrame) mainFrame->OnIMInfoChanged();
        LDX_LOG(ludorix::kLogWarning, u"检测到IM失去响应");
      } else {
        agent.lastHeard = GetTickCount();
      }
    }
  }
  if (mainFrame) mainFrame->ShowTrayIcon(offline);
}

std::u16string MainApp::BuildIMCommandLine(const std::u16string& exe, int gameId, bool show,
                                           const std::u16string& cmd) {
  std::u16string line = platform::QuoteArgument(exe, true);
  if (!show) line += u" --hide";
  if (gameId > 0) line += platform::FormatW(u" --gameid %d", gameId);
  if (!cmd.empty()) line += u" -c " + platform::QuoteArgument(cmd, true);
  return line;
}

bool MainApp::StartIM(int gameId, bool show, const std::u16string& cmd) {
  const std::u16string exe = ImProgramPath();
  std::u16string line = BuildIMCommandLine(exe, gameId, show, cmd);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
    return false;
  CloseHandle(info.hProcess);
  CloseHandle(info.hThread);
  if (show) {
    FindFirstWindow search{info.dwProcessId, info.dwThreadId, nullptr};
    EnumWindows(&MatchNewProcessWindow, reinterpret_cast<LPARAM>(&search));
    if (search.found) SetForegroundWindow(search.found);
  }
  return true;
}

bool MainApp::StartIMOnce(int gameId, bool show, const std::u16string& cmd) {
  if (imStarted) return true;
  imStarted = StartIM(gameId, show, cmd);
  return imStarted;
}

DWORD MainApp::StartLauncher() {
  if (!relaunch) return 0;
  const std::u16string path = ludorix::InstallRootFile(u"Kindral.exe");
  HINSTANCE result = ShellExecuteW(nullptr, u"open", path.c_str(), hiddenAtExit ? u"--hide" : nullptr, nullptr, SW_HIDE);
  if (reinterpret_cast<std::intptr_t>(result) > 32) return 0;
  const DWORD error = GetLastError();
  LDX_FILE_LOG(ludorix::kLogWarning, u" %s启动失败 err:%d", path.c_str(), static_cast<int>(error));
  return error;
}

bool MainApp::ShowFrame() {
  if (!mainFrame) return false;
  WindowUtils::SetForegroundWindowEx(mainFrame->GetHWND(), false);
  mainFrame->PositionTipWindows();
  return true;
}

bool MainApp::ToggleFrame() {
  if (!mainFrame) return false;
  if (GetForegroundWindow() == mainFrame->GetHWND())
    SendMessageW(mainFrame->GetHWND(), WM_SYSCOMMAND, SC_MINIMIZE, 0);
  else
    WindowUtils::SetForegroundWindowEx(mainFrame->GetHWND(), false);
  return true;
}

std::u16string MainApp::GetVersion() const { return ReadUpdateSetting(u"Version"); }
std::u16string MainApp::GetSubVersion() const { return ReadUpdateSetting(u"SubVersion"); }

int MainApp::GetChannelId() const {
  if (ludorix::ProgramFolder().empty()) return 0;
  const std::u16string path = ludorix::InstallRootFile(u"tv.id");
  if (std::FILE* file = std::fopen(platform::NativePath(path).c_str(), "r")) {
    int value = 0;
    if (std::fscanf(file, "%d", &value) == 1) g_channelId = value;
    fclose(file);
  }
  return g_channelId;
}
