/*
 * Takes the game centre from process start to exit code. RunGameCentre first sets up crash
 * reporting, options, settings and logging, then the agent, whose Init can end the run at once.
 * Only after that are COM, the icon and the main window made, and the options decide whether the
 * window is shown and which game is selected. The message loop then runs until it returns, and the
 * shutdown steps follow. The order matters: settings choose the loggers, and the agent is given
 * the window handle only once the window exists.
 */
#include "Startup.h"

#include <memory>

#include "AppSettings.h"
#include "IMAgent.h"
#include "LudorixLog.h"
#include "MainApp.h"
#include "MainFrame.h"
#include "PreferenceSettings.h"
#include "TVMsgBoxDlg.h"
#include "ToolTipWnd.h"
#include "launcher/CrashReportFilter.h"
#include "client/MessageLoop.h"
#include "platform/FileSystem.h"
#include "platform/Format.h"
#include "platform/Message.h"
#include "platform/Process.h"
#include "platform/Profile.h"
#include "platform/Shell.h"
#include "platform/Startup.h"
#include "platform/Text.h"
#include "runtime/CodeConversion.h"
#include "runtime/CommonUtils.h"
#include "runtime/ConsoleLogger.h"
#include "runtime/MainThread.h"
#include "uikit/PaintManagerUI.h"
#include "uikit/WinCursor.h"
#include "uikit/WinUser.h"
#include "utilon/WindowUtils.h"

namespace ludorix {
namespace {

constexpr DWORD kMainWindowStyle = 0x80CE0000;  // popup, caption, system menu, thick frame, minimise box
constexpr int kProgramIcon = 134;

void BringBoxForward(HWND window) { WindowUtils::SetForegroundWindowEx(window, false); }

// "<stem>.log", or "<stem>(n).log" when a start in the same second already
// made that: opening the log empties it, and the other run still writes there.
std::u16string NewLogPath(const std::u16string& stem) {
  // CREATE_NEW tests and claims a name in one step, so two starts cannot both get it. The names
  // tried are "x.log", "x(2).log" and so on up to "x(99).log"; an empty result means no log file.
  for (int n = 1; n < 100; ++n) {
    const std::u16string path = n == 1 ? stem + u".log" : platform::FormatW(u"%s(%d).log", stem.c_str(), n);
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_NEW,
                              0, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      CloseHandle(file);
      return path;
    }
    // Creation failed although nothing has that name, so the cause is something else, such as an
    // unwritable folder, and further numbers would fail as well.
    if (!PathFileExistsW(path.c_str())) return {};
  }
  return {};
}

void OpenLoggers(const AppSettings& settings, const std::u16string& version) {
  TraceLogger::Instance().AttachLayout(new LogLayout);
  if (settings.consoleLog) {
    ConsoleLogger::Instance().AttachLayout(new LogLayout);
    ConsoleLogger::Instance().Init();
  }
  if (settings.fileLog) {
    const std::u16string folder = ProgramFile(u"UPLog");
    CommonUtils::CreateDir(folder);
    FileLogger::Instance().AttachLayout(new LogLayout);
    const std::u16string path = NewLogPath(
        JoinPath(folder, CodeConversion::_tformatstr(u"LDX(V%s)%s", version.c_str(), FormatStartTime().c_str())));
    // The crash report is told of the log only once it is open, so it is not pointed at a file
    // that could not be used.
    if (!path.empty() && FileLogger::Instance().Open(path)) SetCrashReportLog(path);
  }
}

void RefreshShortcutsOnce() {
  PreferenceSettings& preferences = PreferenceSettings::Instance();
  if (!preferences.NeedFreshIcon1) return;
  const std::u16string helper = ProgramFile(u"Tendrix.exe");
  HINSTANCE result = ShellExecuteW(nullptr, u"open", helper.c_str(), u"--move", nullptr, SW_HIDE);
  // ShellExecuteW reports success with a value above 32. On failure the flag stays set, so the
  // next start tries again; it is cleared and saved only after the helper has started.
  if (reinterpret_cast<std::intptr_t>(result) <= 32) {
    const DWORD error = GetLastError();  // before the logger can touch it
    LDX_FILE_LOG(kLogError, u" %s启动helper失败 err:%d", helper.c_str(), static_cast<int>(error));
    return;
  }
  preferences.NeedFreshIcon1 = 0;
  preferences.Save();
}

void WriteLauncherRecord() {
  char16_t folder[1024] = {};
  if (!SHGetSpecialFolderPathW(nullptr, folder, CSIDL_COMMON_APPDATA, TRUE)) return;
  std::u16string ini = folder;
  ini += u"/TarvelloLaucher.ini";
  WritePrivateProfileStringW(u"Ludorix-Launcher", u"InstallPath", LauncherPath().c_str(), ini.c_str());
}

}  // namespace

int RunMessageLoop() { return suite::RunMessageLoop(); }

int RunGameCentre() {
  Messages();
  MainApp& app = MainApp::Instance();
  // The dump's folder and name are set before the filter is installed, so a crash from then on
  // finds them ready.
  SetCrashReportDump(ProgramFolder(), u"LDX_CrashReport(V%s).dmp", app.GetVersion());
  SetUnhandledExceptionFilter(&CrashReportFilter);
  INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);

  const std::u16string commandLine = GetCommandLineW();
  int count = 0;
  LPWSTR* words = CommandLineToArgvW(commandLine.c_str(), &count);
  std::vector<const char16_t*> args;
  for (int i = 0; i < count; ++i) args.push_back(words[i]);
  // args holds pointers into the block from CommandLineToArgvW, so the parser must be built before
  // LocalFree releases it.
  auto options = std::make_unique<CCmdOptParser>(count, args.data(), kOptionTable, u'n', true);
  LocalFree(words);

  AppSettings& settings = AppSettings::Instance();
  // Must come before OpenLoggers, which reads consoleLog and fileLog.
  settings.Load();
  OpenLoggers(settings, app.GetVersion());
  PreferenceSettings::Instance().Load();

  CIMAgent& agent = CIMAgent::Instance();
  // A refusal ends the run with 0 before any window is made or the launcher record written.
  if (!agent.Init(commandLine)) return 0;
  agent.ResendAll();
  RefreshShortcutsOnce();
  LDX_FILE_LOG(kLogInfo, u"Mivora启动中....%p", static_cast<void*>(nullptr));
  initializeMainThread();
  WriteLauncherRecord();

  DuiLib::CPaintManagerUI::SetInstance(nullptr);
  CoInitialize(nullptr);
  OleInitialize(nullptr);
  if (CoInitialize(nullptr) < 0) return 0;
  // The program icon, as its resource would hold it; also the tray's.
  // The skin path is written the Windows way in the settings.
  const std::u16string icon = JoinPath(ProgramFile(settings.skinPath), u"logo.png");
  DuiLib::SetIconResourceFile(kProgramIcon, icon.c_str());
  CTVMsgBoxDlg::ConfigureForProgram(settings.skinPath, &BringBoxForward);

  int x = 0, y = 0, height = 0;
  // Starting values for the saved position to be read over; the result is then fitted to the
  // screen, as the screen may have changed since.
  int width = GetSystemMetrics(SM_CXFULLSCREEN);
  PreferenceSettings::Instance().LoadWindowPos(x, width, y, height);
  FitWindowToScreen(x, y, width, height);

  auto frame = std::make_unique<MainFrame>();
  // Published before Create, so code that runs during window creation can already reach the frame
  // through the app.
  app.mainFrame = frame.get();
  // Option a hides the window only if MinStartup is also set, while h hides it regardless.
  const bool hidden = (options->GetCmdOptItem(u'a') && PreferenceSettings::Instance().MinStartup) ||
                      options->GetCmdOptItem(u'h');
  std::u16string cmd, id, path;
  options->GetFirtArgStr(u'c', cmd);
  int gameId = 0;
  // Without option i, or with an empty value, gameId stays 0, which the steps below treat as no
  // game.
  if (options->GetFirtArgStr(u'i', id) && !id.empty()) gameId = CodeConversion::t2i(id);

  frame->Create(nullptr, u"Mivora游戏", kMainWindowStyle, 0, x, y, width, height);
  agent.SetLauncherWnd(frame->GetHWND());
  // Option s shows the window without starting the IM. Otherwise the IM is tried, and the window
  // is shown at once if that fails; if it succeeds, showing waits for the login unless the start
  // is hidden.
  if (options->GetCmdOptItem(u's')) {
    frame->ShowWindow(true, true);
  } else if (!app.StartIMOnce(gameId, !hidden, cmd)) {
    frame->ShowWindow(true, true);
  } else {
    app.showAtLogin = !hidden;
  }
  app.StartTimer();
  // A path is useful only with a game to apply it to, so p is ignored without i.
  if (options->GetFirtArgStr(u'p', path) && !path.empty() && !id.empty()) frame->RelocateGameAt(gameId, path);
  if (gameId != 0) frame->SelectGameById(gameId);
  if (options->GetCmdOptItem(u'f')) frame->SetForcedUpdateGame(gameId);

  const int exitCode = RunMessageLoop();

  LDX_FILE_LOG(kLogInfo, u"Mivora退出中....");
  OleUninitialize();
  app.StartLauncher();
  // Destroys the main window while the agent is still there; the agent leaves last.
  frame.reset();
  options.reset();
  ReleaseTipPair();
  agent.Leave();
  return exitCode;
}

}  // namespace ludorix
