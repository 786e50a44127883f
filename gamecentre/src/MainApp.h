#pragma once
// The game centre's application object: holds the main window, starts the
// IM client, runs the one-second application timer (heartbeat to the IM
// client, the IM watchdog, the end of the loading overlay, the relaunch
// path and the periodic update check of the installed games), and reads the
// suite's version and channel id. User-interface thread; created on first
// use, destroyed at exit.

#include <string>

#include "platform/WinTypes.h"
#include "runtime/Singleton.h"

class MainFrame;

class MainApp : public CSingleton<MainApp> {
 public:
  static constexpr UINT_PTR kTimerId = 523;
  static constexpr UINT kTimerPeriodMs = 1000;
  static constexpr DWORD kLoadingOverlayMs = 5000;

  ~MainApp();

  bool StartTimer();
  // Starts the IM client: false when it cannot be started.
  bool StartIM(int gameId, bool show, const std::u16string& cmd);
  // True at once while a started IM client has not yet logged in.
  bool StartIMOnce(int gameId, bool show, const std::u16string& cmd);
  void CheckIM();
  void CheckGameUpdate(bool force);
  DWORD StartLauncher();
  bool ShowFrame();
  bool ToggleFrame();
  std::u16string GetVersion() const;
  std::u16string GetSubVersion() const;
  int GetChannelId() const;
  // One tick of the application timer.
  void OnTick();

  // "<program folder>\<ImPath>\Parlix.exe".
  std::u16string ImProgramPath() const;
  // The IM client's command line; path and "cmd" text each stay one word.
  static std::u16string BuildIMCommandLine(const std::u16string& exe, int gameId, bool show, const std::u16string& cmd);
  // A period between the two bounds of the settings.
  static int DrawUpdatePeriod(int bottom, int top);

  MainFrame* mainFrame = nullptr;  // not owned; null once the window closes
  bool relaunch = false;
  bool hiddenAtExit = false;
  UINT_PTR timerId = 0;
  int updatePeriod = 10000;
  bool imStarted = false;
  // Started to be shown, and waiting for the IM client's login to show it: a
  // client that was already running (we restarted before it saw us go) only
  // re-sends its login, without the show a fresh login sends first.
  bool showAtLogin = false;
  int updateTick = 1;
  int closeDelay = 0;

 private:
  friend class CSingleton<MainApp>;
  MainApp();
  static void TimerProc(HWND, UINT, UINT_PTR, DWORD);
  // Moves the timer onto the phase of another timer of the thread (MainApp.cpp).
  void AlignTimer(ULONGLONG tickStart);

  ULONG_PTR m_gdiplusToken = 0;
};
