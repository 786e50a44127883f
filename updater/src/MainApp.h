#pragma once
// The updater's application object: the command line, the log, the timers,
// the run's update module, the caller notification, stopping the suite's
// programs and restarting the launcher at the end.
//
// User-interface thread, except StopBinPrograms and NotifyDest, which the
// installation thread calls; that thread reads only mode_, path_ and
// window_, fixed after start-up.

#include <cstdint>
#include <string>

#include "platform/WinTypes.h"

class CMainDlg;
class CSelfUpdateModule;

class MainApp {
 public:
  static MainApp& Instance();

  enum { kOptionsOk = 0, kNoPath = 1, kNoMode = 2 };
  // Reads the options; kNoPath or kNoMode when -p or -m lacks a text
  // (the options before it are kept).
  int ParseCommandLine(int argc, const char16_t* const* argv);
  bool Init(CMainDlg* dlg);
  bool StartUpdate();
  bool Uninit();
  std::u16string ReadInstalledVersion() const;
  void RestartLauncher();
  // Mode 2: tells the caller, then waits for each program under bin to end,
  // terminating it when it does not; one that still runs then is left, and
  // the whole stop ends within a minute whatever the programs do.
  void StopBinPrograms();
  void OnTimer();
  void StripDebugOption();
  // Sends the report to the caller's window; waits 10 s at most for its
  // answer (serving sends to this thread meanwhile), then logs the outcome.
  void NotifyDest(int wParam, int lParam);
  // The window is going away: no listener calls may reach it any more.
  void OnWindowGone();

  CSelfUpdateModule* Module() const { return module_; }
  CMainDlg* Dialog() const { return dlg_; }

  std::u16string path_;
  HWND window_ = nullptr;
  bool hide_ = false;
  int mode_ = 0;
  std::u16string launcher_;
  std::u16string rely_;
  std::u16string latest_version_;
  std::u16string cmd_;
  std::u16string command_line_;
  bool debug_ = false;
  bool handed_over_ = false;
  bool restart_requested_ = false;

 private:
  MainApp() = default;

  CSelfUpdateModule* module_ = nullptr;
  CMainDlg* dlg_ = nullptr;
  UINT_PTR timer_id_ = 0;
  UINT_PTR http_timer_id_ = 0;
  bool http_started_ = false;
};

// The registered "RENOVO_EVENT_ID" message.
UINT RenovoEventId();
// The id of a running process whose executable path begins with path (case
// ignored), or 0.
DWORD FindProcessByPath(const std::u16string& path, bool includeSelf);
std::u16string FormatString(const char16_t* format, ...);
