#pragma once
// The small windows over the main window: the bubble tip (the dialogs
// library's sizing and fade, built here over the plain window base), the
// feature tip that announces a feature once and fades out, the game tip
// beside a more-games entry, and the placement of message boxes beside the
// cursor. User-interface thread only.

#include <string>

#include "dialogs/BubbleTipWndT.h"
#include "uikit/WindowImplBase.h"

namespace DuiLib {
class CButtonUI;
class CControlUI;
}  // namespace DuiLib

// Every game-centre window reads its layouts from the skin folder of app.ini.
DuiLib::CDuiString LudorixSkinFolder();

// One per process, created hidden on the first bubble.
class CBubbleTipWnd : public CBubbleTipWndT<DuiLib::WindowImplBase> {
 public:
  CBubbleTipWnd();
  LPCTSTR GetWindowClassName() const override;
  DuiLib::CDuiString GetSkinFolder() override;
  DuiLib::CDuiString GetSkinFile() override { return u"BubbleTip.xml"; }
  void InitWindow() override { FindTipsLabel(); }
  void OnFinalMessage(HWND hWnd) override;

  // The process's bubble, or null before the first one.
  static CBubbleTipWnd* Instance();
  static CBubbleTipWnd* CreateInstance();
};

// Centred over owner (over the bubble's monitor without one); nothing over a
// hidden or minimised owner. A type or code is appended: "%s,code:%d,type:%d".
void ShowBubbleTip(HWND owner, const std::u16string& text, int displayMs, int errorType, int errorCode);

// A picture with a close button (kind 1 adds an action button that turns the
// IM client's automatic game login on). A click, or the owner, arms the fade:
// after the countdown it fades in ten 50 ms steps and closes itself.
class CCfgTipWnd : public DuiLib::WindowImplBase {
 public:
  CCfgTipWnd(const std::u16string& background, int closeX, int closeY, int kind);
  LPCTSTR GetWindowClassName() const override;
  DuiLib::CDuiString GetSkinFolder() override;
  DuiLib::CDuiString GetSkinFile() override { return u"CfgTip.xml"; }
  void Notify(DuiLib::TNotifyUI& msg) override;
  void OnFinalMessage(HWND hWnd) override;
  LRESULT OnKillFocus(UINT, WPARAM, LPARAM, BOOL& bHandled) override;
  void OnTimer(UINT_PTR id);

  int kind() const { return m_kind; }
  int countdown = 0;  // milliseconds before the fade starts
  bool fading = false;

 private:
  void ArmFade();
  void SetFadedImages(int alpha);

  std::u16string m_background;
  int m_closeX, m_closeY, m_kind;
  DuiLib::CControlUI* m_root = nullptr;
  DuiLib::CButtonUI* m_close = nullptr;
  DuiLib::CButtonUI* m_action = nullptr;
};

// A game's tip picture, shown while the pointer rests on its more-games entry.
class CGameTipDlg : public DuiLib::WindowImplBase {
 public:
  LPCTSTR GetWindowClassName() const override;
  DuiLib::CDuiString GetSkinFolder() override;
  DuiLib::CDuiString GetSkinFile() override { return u"gametip.xml"; }
  void InitWindow() override;
  void Notify(DuiLib::TNotifyUI& msg) override;
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  void OnFinalMessage(HWND hWnd) override;

  void SetGame(int gameId);
  void PlaceAt(int x, int y);
  int game() const { return m_gameId; }

 private:
  int m_gameId = -1;
  DuiLib::CControlUI* m_bg = nullptr;
};

// Where the game tip goes for the point: left of it, or right of the owner
// when that leaves the monitor; kept inside the monitor vertically.
POINT GameTipPosition(const RECT& monitor, const RECT& owner, SIZE size, int x, int y);
// Where a feature tip goes when asked for `at`: moved only as far as it takes
// to keep it inside the frame window and the monitor (the monitor wins).
POINT FeatureTipPosition(const RECT& frame, const RECT& monitor, SIZE size, POINT at);
// Where a box goes for the cursor point: its bottom-right corner left of it,
// kept on the monitor.
POINT BoxPositionAtPoint(const RECT& monitor, SIZE size, int x, int y);
