/*
 * Turns the command line into start options and carries the client through one run. RunParlix
 * loads the settings first, since logging and the debug switches depend on them, then gives way to
 * a client that is already running, moves old user data, opens the global store, and only then
 * creates the windows and enters the message loop. When the loop ends, services and windows are
 * torn down before it returns. The discard flag is shared state that a start sets here and the
 * accessors expose.
 */
#include "App/Startup.h"

#include <algorithm>
#include <ctime>
#include <memory>

#include "App/IMAgent.h"
#include "App/MainApp.h"
#include "App/ParlixLog.h"
#include "UI/HotKeyWnd.h"
#include "UI/MainDlg.h"
#include "UI/SystemTray.h"
#include "dialogs/NotificationAlert.h"
#include "launcher/CrashReportFilter.h"
#include "messra/IMMain.h"
#include "client/MessageLoop.h"
#include "platform/FileSystem.h"
#include "platform/Format.h"
#include "platform/Message.h"
#include "platform/Process.h"
#include "platform/Shell.h"
#include "platform/Startup.h"
#include "platform/Time.h"
#include "richedit/ReadFileMgr.h"
#include "runtime/CodeConversion.h"
#include "runtime/CommonUtils.h"
#include "runtime/ConsoleLogger.h"
#include "runtime/MainThread.h"
#include "runtime/WebLogger.h"
#include "setvara/AppConfig.h"
#include "setvara/ConfigDB.h"
#include "setvara/TVPathMgr.h"
#include "uikit/PaintManagerUI.h"
#include "uikit/WinCursor.h"
#include "utilon/FileBase.h"
#include "utilon/Geography.h"
#include "utilon/NetLog.h"
#include "utilon/PinyinMap.h"
#include "utilon/WordFilter.h"
#include "voxbridge/AudioMgr.h"

namespace parlix {

const CCmdOptParser::OPT_DES kOptionTable[] = {
    {u'n', u"none", 0, 1}, {u'a', u"auto", 0, 0}, {u'c', u"cmd", 1, 1},     {u'g', u"gameid", 1, 1},
    {u'h', u"hide", 0, 0}, {u'd', u"discard", 0, 0}, {0, nullptr, 0, 0},
};

namespace {

constexpr DWORD kMainWindowStyle = 0x800a0000;
constexpr UINT kIconProgram = 101;
bool g_discard = false;

// Returns no words when the split fails. CommandLineToArgvW hands back one block, so a single
// LocalFree releases it once the words have been copied.
std::vector<std::u16string> SplitLine(const std::u16string& line) {
  std::vector<std::u16string> words;
  int count = 0;
  LPWSTR* argv = CommandLineToArgvW(line.c_str(), &count);
  if (!argv) return words;
  for (int i = 0; i < count; ++i) words.emplace_back(argv[i]);
  LocalFree(argv);
  return words;
}

std::unique_ptr<CCmdOptParser> Parse(const std::vector<std::u16string>& args) {
  std::vector<const char16_t*> argv;
  for (const std::u16string& a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  return std::make_unique<CCmdOptParser>(static_cast<int>(args.size()), argv.data(), kOptionTable, u'n', true);
}

// The console and file loggers get their layout before they open. Without file logging the
// function stops early, so neither the log folder nor the web log is created.
void OpenLogs(const CAppConfig& config, const std::u16string& version) {
  TraceLogger::Instance().AttachLayout(new LogLayout(0xFFFFFFFFu, true));
  if (config.m_bConsoleLog) {
    ConsoleLogger::Instance().AttachLayout(new LogLayout(0xFFFFFFFFu, true));
    ConsoleLogger::Instance().Init();
  }
  if (!config.m_bFileLog) return;
  const std::u16string folder = CommonUtils::GetAppPath() + u"\\UPLog";
  SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
  FileLogger::Instance().AttachLayout(new LogLayout(0xFFFFFFFFu, true));
  const std::u16string imLog =
      platform::FormatW(u"%s\\IM(V%s)%s.log", folder.c_str(), version.c_str(), FormatLogTime().c_str());
  // The crash report learns the log's path only when that file really opened.
  if (FileLogger::Instance().Open(imLog)) SetCrashReportLog(imLog);
  WebLogger::Instance().Open(
      platform::FormatW(u"%s\\WEB(V%s)%s.log", folder.c_str(), version.c_str(), FormatLogTime().c_str()));
}

// Copies old to new; keeps whichever side is whole.
void MoveOver(const std::u16string& oldPath, const std::u16string& newPath) {
  // Deleting a half-made copy matters for the next start: MigrateUserData moves data only while
  // the new path does not exist, so leftovers would block another try.
  if (CFileBase::ShellCopy(oldPath, newPath, true))
    CFileBase::ShellDelete(oldPath, false, true);
  else
    CFileBase::ShellDelete(newPath, false, true);
}

}  // namespace

StartOptions ParseStartOptions(const std::vector<std::u16string>& args) {
  StartOptions options;
  const std::unique_ptr<CCmdOptParser> parsed = Parse(args);
  options.hide = parsed->GetCmdOptItem(u'h') != nullptr;
  std::u16string id;
  // hasGameId tells an id of 0 apart from no id at all.
  if (parsed->GetFirtArgStr(u'g', id)) {
    options.hasGameId = true;
    options.gameId = CodeConversion::t2i(id);
  }
  std::u16string nested;
  // The nested line is URL-decoded and split again: "%2Dd" becomes "x -d", then the words "x" and
  // "-d". The leading x fills the slot of the program name, with which a command line starts.
  if (parsed->GetFirtArgStr(u'c', nested)) {
    // Only "discard" counts inside the nested line; a bare "-d" outside it is
    // just an option with no effect.
    std::vector<std::u16string> words = SplitLine(u"x " + CodeConversion::_tdecodeurl(nested));
    options.discard = Parse(words)->GetCmdOptItem(u'd') != nullptr;
  }
  return options;
}

StartOptions ParseStartLine(const std::u16string& commandLine) { return ParseStartOptions(SplitLine(commandLine)); }

bool DiscardFlag() { return g_discard; }
void SetDiscardFlag(bool on) { g_discard = on; }

bool DebugSwitch(const char16_t* key) { return CAppConfig::Instance().GetValue(u"Debug", key, u"") == u"1"; }

// Local time with dashes in place of colons, which Windows file names cannot hold: 9:07:02 ends up
// as "09-07-02".
std::u16string FormatLogTime() {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  return platform::FormatW(u"%d-%02d-%02d %02d-%02d-%02d", now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute,
                           now.wSecond);
}

void RegisterProgramIcons(const std::u16string& skinFolder) {
  // With slashes unified and trailing ones removed, "skin\" and "skin" both give
  // "skin/img/IM.png".
  std::u16string folder = skinFolder;
  std::replace(folder.begin(), folder.end(), u'\\', u'/');
  while (!folder.empty() && folder.back() == u'/') folder.pop_back();
  DuiLib::SetIconResourceFile(kIconProgram, (folder + u"/img/IM.png").c_str());
  CSystemTray::RegisterIconFiles(folder);
}

// Moves the users folder and the global store independently, each only when the new place has none
// and the old one exists. Data already at the new place is therefore not overwritten, and a start
// after a successful move finds nothing to do. The target folders are created first so that the
// copy has somewhere to land.
void MigrateUserData() {
  CTVPathMgr& paths = CTVPathMgr::Instance();
  const std::u16string data = paths.GetCommonAppDataPath();
  CommonUtils::CreateDir(data);
  const std::u16string newUsers = data + u"/users";
  const std::u16string oldUsers = paths.GetAppPath() + u"/users";
  if (!PathFileExistsW(newUsers.c_str()) && PathFileExistsW(oldUsers.c_str())) MoveOver(oldUsers, newUsers);

  const std::u16string config = paths.GetConfigUsrDirPath();
  CommonUtils::CreateDir(config);
  const std::u16string newStore = config + u"/global.db";
  const std::u16string oldStore = paths.GetConfigDirPath() + u"/global.db";
  if (!PathFileExistsW(newStore.c_str()) && PathFileExistsW(oldStore.c_str())) MoveOver(oldStore, newStore);
}

void RunMessageLoop() { suite::RunMessageLoop(); }

int RunParlix(const std::vector<std::u16string>& args) {
  // Set up ahead of the other steps so that a crash during start-up is caught too.
  SetCrashReportDump(CommonUtils::GetAppPath(), u"IM_CrashReport(V%s).dmp", MainApp::Instance().GetVersion());
  SetUnhandledExceptionFilter(&CrashReportFilter);
  INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
  TraceLogger::Instance().AttachLayout(new LogLayout(0xFFFFFFFFu, true));

  CAppConfig& config = CAppConfig::Instance();
  if (!config.Load()) return 0;
  IMMain::Instance().SetServerDebugByIMMain(DebugSwitch(u"DevMode"));
  OpenLogs(config, MainApp::Instance().GetVersion());
  // This warning has to wait until OpenLogs has run, or the file logger would have no file to
  // write it to.
  if (!config.DamagedFile().empty())
    PLX_FILE_LOG(BaseLogger::kWarning, u"damaged application settings %s: defaults used", config.DamagedFile().c_str());

  auto options = std::make_unique<StartOptions>(ParseStartOptions(args));
  if (options->discard) SetDiscardFlag(true);

  // With MultiIM on, Init is not called at all, so this start does not yield to a running client.
  // Otherwise a failed Init ends it before user data is moved or the store opened.
  if (!DebugSwitch(u"MultiIM") && !CIMAgent::Instance().Init()) {
    PLX_FILE_LOG(BaseLogger::kInfo, u"a running client holds the link: start handed over to it");
    return 0;
  }

  initializeMainThread();
  DuiLib::CPaintManagerUI::SetInstance(nullptr);
  RegisterProgramIcons(CommonUtils::GetAppPath() + u"/" + config.m_strSkinFolder);
  // Must run before the store is loaded: a global.db already present at the new place makes the
  // migration leave the old one behind.
  MigrateUserData();
  CTVPathMgr& paths = CTVPathMgr::Instance();
  if (!CommonUtils::CreateDir(paths.GetConfigUsrDirPath())) return 0;
  if (!g_GlobalConfigDB.Load(paths.GetGlobalConfigDBPath())) return 0;
  g_GlobalConfigDB.SetDefValue(u"Login", u"AutoLogin", true);

  CoInitialize(nullptr);
  OleInitialize(nullptr);
  if (CoInitialize(nullptr) < 0) return 0;

  CPinyinMap::Instance().LoadU8(paths.GetPinyinPath());
  CGeography::Instance().LoadU8(paths.GetGeographyPath());
  CWordFilter::Instance().LoadU8(paths.GetWordFilterPath());

  MainApp& app = MainApp::Instance();
  // A thread timer's ticks arrive as messages, so they are handled only while messages are being
  // dispatched.
  app.StartTimer();
  IMMain::Instance().DoInit();
  IMMain::Instance().SetCurrentVersion(app.GetVersion(), app.GetSubVersion());
  NetLog::Instance().doInit(config.m_strNetLogUrl, app.GetVersion(), u"IM", u"");
  CNotificationAlert::Instance().SetAlertSoundFile(paths.GetAlertSoundPath());
  CReadFileMgr::Instance().Start();

  auto mainDlg = std::make_unique<MainDlg>();
  // app only borrows the dialog. The unique_ptr here owns it, and app's pointer is cleared below
  // before the dialog is destroyed.
  app.mainDlg = mainDlg.get();
  mainDlg->Create(nullptr, u"Mivora", kMainWindowStyle, 0, 0, 0, 0, 0);
  mainDlg->CenterWindow();
  // Never shown: it only owns the hot-key registrations.
  auto hotKeyWnd = std::make_unique<CHotKeyWnd>();
  hotKeyWnd->Create(nullptr, u"Mivora", 0, 0);
  app.hotKeyWnd = hotKeyWnd.get();
  if (!options->hide) mainDlg->ShowWindow(true, true);
  if (options->hasGameId) mainDlg->SetLoginBackground(options->gameId);

  RunMessageLoop();

  NetLog::Instance().doUnInit();
  // Functions still queued for this thread are dropped before the messaging services shut down.
  clearMainThreadFunctionQueue();
  IMMain::Instance().DoUnInit();
  if (app.timerId != 0) KillTimer(nullptr, app.timerId);
  CAudioMgr::Instance().UnInitAudio();
  PLX_FILE_LOG(BaseLogger::kInfo, u"Mivora退出中....");
  DuiLib::CPaintManagerUI::Term();
  OleUninitialize();
  app.mainDlg = nullptr;
  mainDlg.reset();
  // The window must go before its object, which handles the window's messages. It may already have
  // been destroyed, hence the IsWindow check.
  if (IsWindow(hotKeyWnd->GetHWND())) DestroyWindow(hotKeyWnd->GetHWND());
  app.hotKeyWnd = nullptr;
  hotKeyWnd.reset();
  options.reset();
  return 0;
}

}  // namespace parlix
