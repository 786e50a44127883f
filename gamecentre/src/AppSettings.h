#pragma once
// The game centre's application settings ("app.ini" in the program folder),
// the program-folder helpers every settings file builds on, the command-line
// option table, the registered window messages and the start-up window
// rectangle. User-interface thread.

#include <string>

#include "platform/WinTypes.h"
#include "runtime/CmdOptParser.h"
#include "runtime/Singleton.h"

namespace ludorix {

// The folder of the running program without a trailing separator (the
// runtime's GetAppPath); tests point it at a temporary folder.
const std::u16string& ProgramFolder();
void SetProgramFolderForTesting(const std::u16string& folder);
// "<folder>/<name>" as the system names it ("/" throughout, a drive letter
// as its folder): the game centre keeps, logs and hands on paths that way.
// `name` may hold further parts; an empty folder gives the name alone.
std::u16string JoinPath(const std::u16string& folder, const std::u16string& name);
// "<program folder>/<name>".
std::u16string ProgramFile(const std::u16string& name);
// A file of the install root: "<program folder>/../<name>".
std::u16string InstallRootFile(const std::u16string& name);
// "<program folder cut at its last separator>/Kindral.exe".
std::u16string LauncherPath();

// Rows of the command line; bare words go to 'n'.
extern const OPT_DES kOptionTable[];

// The four registered messages, registered on first use (main does it first).
struct RegisteredMessages {
  UINT refreshGamePage;
  UINT taskbarCreated;
  UINT webkitLoadUrlFinished;
  UINT renovoMsg;
};
const RegisteredMessages& Messages();

// Fits a window rectangle into a screen of the given size; x and y both
// -999999 centre it.
void FitWindowToScreen(int& x, int& y, int& width, int& height, int screenWidth, int screenHeight);
// The same against the full-screen work size.
void FitWindowToScreen(int& x, int& y, int& width, int& height);
// Local time as "2026-12-15 01-02-03".
std::u16string FormatStartTime();

}  // namespace ludorix

class AppSettings : public CSingleton<AppSettings> {
 public:
  // Reads "app.ini" once; later calls return at once. Always true.
  bool Load();
  void ResetForTesting() { *this = AppSettings(); }
  // The expected digest of the intranet marker (a build setting).
  static void SetIntranetDigestForTesting(const std::string& digest);

  std::u16string skinPath;
  std::u16string statisticUrl;
  std::u16string netLogUrl;
  std::u16string gameListUrl;
  std::u16string helpUrl;
  int topPeriod = 0;
  int bottomPeriod = 0;
  DWORD processTickTimeout = 30000;
  std::u16string imPath;
  bool consoleLog = false;
  bool fileLog = false;
  bool intranet = false;
  bool loaded = false;

  AppSettings() = default;

 private:
  friend class CSingleton<AppSettings>;
};
