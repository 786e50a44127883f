/*
 * Derives the install root from the launcher's own path and stores the dump path before the crash
 * filter is installed, then hands the arguments to Run, whose result is the exit code.
 */
#include <string>
#include <vector>

#include "launcher/CrashDumpFilter.h"
#include "launcher/Launcher.h"
#include "platform/FileSystem.h"
#include "platform/Module.h"
#include "platform/Process.h"

int main() {
  // The install root is the launcher's own folder.
  WCHAR module[512] = {};
  GetModuleFileNameW(nullptr, module, 512);
  PathRemoveFileSpecW(module);
  const std::u16string root = module;
  SetCrashDumpPath(root + u"\\LaucherCrashReport.dmp");
  SetUnhandledExceptionFilter(&CrashDumpFilter);

  int count = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::u16string> args;
  for (int i = 1; argv && i < count; ++i) args.emplace_back(argv[i]);
  LocalFree(argv);
  return launcher::Run(root, args);
}
