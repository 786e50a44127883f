// Renovo, the suite's updater: checks for, downloads and installs a newer
// version of the suite and tells the program that started it the outcome.

#include <QApplication>
#include <ctime>
#include <vector>

#include "MainApp.h"
#include "MainDlg.h"
#include "MessagePump.h"
#include "UpdaterLog.h"
#include "launcher/CrashDumpFilter.h"
#include "platform/Message.h"
#include "platform/Process.h"
#include "runtime/CommonUtils.h"
#include "uikit/PaintManagerUI.h"

namespace {

constexpr DWORD kWindowStyle = 0x80C80000;  // popup, caption, system menu

std::u16string LogFilePath(const std::u16string& folder, const std::u16string& version) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return FormatString(u"%s/Renovoer(V%s)%s.log", folder.c_str(), version.c_str(),
                      FormatString(u"%d-%02d-%02d %02d-%02d-%02d", local.tm_year + 1900, local.tm_mon + 1,
                                   local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec)
                          .c_str());
}

}  // namespace

int main(int argc, char** argv) {
  SetCrashDumpPath(CommonUtils::GetAppPath() + u"/RenovoCrashReport.dmp");
  SetUnhandledExceptionFilter(CrashDumpFilter);
  QApplication qtApp(argc, argv);
  RenovoEventId();

  TraceLogger::Instance().AttachLayout(new LogLayout(0xFFFFFFFFu, true));

  int count = 0;
  LPWSTR* words = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<const char16_t*> args;
  for (int i = 0; i < count; ++i) args.push_back(words[i]);
  MainApp& app = MainApp::Instance();
  const int parsed = app.ParseCommandLine(count, args.data());
  LocalFree(words);

  const std::u16string logFolder = CommonUtils::GetAppPath() + u"/UPLog";
  CommonUtils::CreateDir(logFolder);
  FileLogger::Instance().AttachLayout(new LogLayout(0xFFFFFFFFu, true));
  FileLogger::Instance().Open(LogFilePath(logFolder, app.ReadInstalledVersion()));
  UPD_LOG(kLogError, u"启动更新程序");
  if (parsed == MainApp::kNoPath) {
    UPD_LOG(kLogError, u"更新路径未指定");
    return 0;
  }
  if (parsed == MainApp::kNoMode) {
    UPD_LOG(kLogError, u"未指定更新模式");
    return 0;
  }

  DuiLib::CPaintManagerUI::SetInstance(nullptr);
  MessagePump pump;
  auto* dlg = new CMainDlg;
  app.Init(dlg);
  dlg->Create(nullptr, u"Mivora升级", kWindowStyle, 0, 0, 0, 0, 0);
  dlg->CenterWindow();
  if (!app.hide_) dlg->ShowWindow(true, true);
  if (!app.StartUpdate()) {
    // A run that cannot even start ends now, as a failure, rather than
    // leaving the window up until someone cancels it.
    if (CMainDlg* window = app.Dialog()) window->onUpdateWorkDone(3, -1);
  }

  const int exitCode = QApplication::exec();
  app.Uninit();
  return exitCode;
}
