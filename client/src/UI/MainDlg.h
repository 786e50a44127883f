#pragma once
// The IM client's one main window, built from "xml\MainDlg.xml": its main tab
// shows the login view or the main panel. Created by the start-up code before
// the message loop and destroyed by it afterwards. A WM_CLOSE without the
// 4399 mark only hides it; every quit path runs ShutDown (once) and posts
// the quit message.
//
// User-interface thread only.

#include <cstdint>

#include "dialogs/IMWindowBase.h"
#include "runtime/ProtoValue.h"
#include "runtime/RefPtr.h"

// The WM_CLOSE parameter that really closes the main window.
inline constexpr WPARAM kMainDlgRealClose = 4399;

class MainDlg : public CIMWindowBase {
 public:
  MainDlg();
  ~MainDlg() override;

  // The clean-up before the program quits: stores, agent notice, queued
  // tasks, chat windows and the process's own pop-ups. Later calls return at
  // once (the updater reports its install result twice).
  void ShutDown();
  bool HasShutDown() const { return m_shutDown; }

  bool IsLoginViewShown() const;
  // The login view's background for a game started from the game centre.
  void ShowGameBackground(int gameId);

  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  void OnFinalMessage(HWND hWnd) override;
  DuiLib::CDuiString GetSkinFile() override;
  LRESULT ResponseDefaultKeyEvent(WPARAM wParam) override;
  LRESULT OnClose(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;

  // --- Login, IM events, head pictures (MainDlgLogin.cpp, MainDlgIMEvent.cpp, MainDlgHead.cpp) ---
  // Download the custom head picture when the local copy is missing or has
  // the wrong size.
  void FetchUserHead(std::uint32_t uid);
  void FetchGroupHead(std::uint32_t id);
  void FetchFactionHead(std::uint32_t id);
  // The background reader's result: images into this window's cache,
  // emotion packs into the path manager's table.
  void OnReadFileResult(const CRefPtr<ProtoValueCount>& result);
  // --- end of login, IM events, head pictures ---

 private:
  bool m_shutDown = false;
  int m_gameId = 0;
};

// The hash of a downloaded head picture (status 0: "base64" and "userdata"
// with "calltype" and "strUrl"): the file takes its digest name, is recorded
// in the image store, and the views are told to redraw.
void OnHeadPictureHashed(int status, const std::u16string& path, const ProtoValue& result);
