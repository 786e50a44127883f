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
  // The one-second application timer; its tick belongs to the updater and
  // re-login work, which is not here yet, so nothing is started.
  void StartTimer();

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
  bool watchdogArmed = true;

 private:
  MainApp();
  ~MainApp();
};
