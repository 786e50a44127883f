#pragma once
// The IM client's process-wide application object: the main and hot-key
// windows of the running message loop, GDI+ and the application timer's
// state. Created on first use, destroyed at process exit.
//
// User-interface thread only.

#include <cstdint>
#include <string>

#include "platform/Startup.h"
#include "platform/WinTypes.h"

class MainDlg;
class CHotKeyWnd;

class MainApp {
 public:
  static MainApp& Instance();
  MainApp(const MainApp&) = delete;
  MainApp& operator=(const MainApp&) = delete;

  // The suite's version from the install root's update settings; empty when unknown.
  std::u16string GetVersion() const;
  std::u16string GetSubVersion() const;
  // "UpdaterPath" of the install root's update settings (relative to the
  // program folder, else to the install root); read anew at each call.
  std::u16string GetUpdaterPath() const;

  // ---- Application timer (AppTimer.cpp).
  // The one-second thread timer: back-off re-login, heartbeat, watchdog and
  // the periodic update check, in that order. Always true.
  bool StartTimer();
  void StopTimer();
  static void TimerProc(HWND hWnd, UINT uMsg, UINT_PTR idEvent, DWORD dwTime);
  // One tick at `now` (GetTickCount of the timer message).
  void OnTimer(DWORD now);
  // Quits when the game centre is gone, or silent for a second time-out.
  void CheckLauncher();
  // The game centre's process as CheckLauncher knows it: the one found last
  // while it still runs with the same start time, else one found afresh; 0
  // when none runs.
  unsigned int LauncherPid();
  void SetKnownLauncherForTesting(unsigned int pid, unsigned long long startTime) {
    m_launcherPid = pid;
    m_launcherStart = startTime;
  }
  // Starts the updater: mode 0 check, 1 background update, 2 apply now;
  // true when it was started (or a run is still pending).
  bool CheckUpdate(int mode, bool show);
  // The command line CheckUpdate gives the updater at `updater`.
  std::u16string UpdaterCommandLine(const std::u16string& updater, int mode, bool show) const;

  // The program folder (the running program's) and the install root above it.
  std::u16string ProgramFolder() const;
  std::u16string InstallRoot() const;
  void SetProgramFolderForTesting(const std::u16string& folder) {
    m_programFolderForTesting = folder;
    m_launcherPid = 0;
  }
  unsigned int UpdateTickForTesting() const { return m_updateTick; }
  void SetUpdateTickForTesting(unsigned int tick) { m_updateTick = tick; }
  // The updater program the last CheckUpdate started; only it (or this
  // process) may report a run's result.
  const std::u16string& StartedUpdaterPath() const { return m_updaterPath; }

  // Locals of the entry: valid only while the message loop runs.
  MainDlg* mainDlg = nullptr;
  CHotKeyWnd* hotKeyWnd = nullptr;
  Gdiplus::GdiplusStartupInput gdiplusInput;
  ULONG_PTR gdiplusToken = 0;
  UINT_PTR timerId = 0;
  int updatePeriod = 0;
  bool updatePending = false;
  std::uint32_t reconnectStart = 0;
  int reconnectKind = 0;
  int reconnectAttempts = 0;
  int backoffMode = 0;
  unsigned int serverWait = 0;
  // Forgets the re-login back-off: no attempt pending, none counted.
  void ClearBackoff();
  bool watchdogArmed = true;

 private:
  MainApp();
  ~MainApp();

  unsigned int m_updateTick = 1;            // ticks towards the next update check
  std::u16string m_programFolderForTesting;  // empty: the running program's folder
  std::u16string m_updaterPath;              // set when CheckUpdate started the updater
  unsigned int m_launcherPid = 0;            // the game centre found last, 0 when none
  unsigned long long m_launcherStart = 0;    // its start time: an id handed out again has another
};

// A whole number n with lower <= n < upper, drawn afresh at each call; lower
// when upper <= lower.
int RandomInRange(int upper, int lower);
