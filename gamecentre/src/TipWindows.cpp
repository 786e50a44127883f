/*
 * Shows the program's small tip windows and works out where they and the message boxes go. One
 * shared bubble serves short messages and is reused until its window is destroyed. The feature tip
 * is a picture that fades out through a timer and tells the main frame when it is gone; the game
 * tip takes its picture and size from the game it is set to. The position functions work on plain
 * rectangles and pixels, and thin callers measure the windows and move them. These windows delete
 * themselves in OnFinalMessage, so no one may keep a plain pointer to them past that.
 */
#include "TipWindows.h"

#include "AppSettings.h"
#include "GameFiles.h"
#include "IMAgent.h"
#include "MainApp.h"
#include "MainFrame.h"
#include "ReadProcessor.h"
#include "platform/Format.h"
#include "runtime/ProtoValue.h"
#include "uikit/ButtonUI.h"
#include "uikit/ContainerUI.h"
#include "uikit/WinInput.h"
#include "uikit/WinUserCodes.h"
#include "utilon/WindowUtils.h"

using namespace DuiLib;

namespace {

// The one bubble, null while none exists. CreateInstance sets it after the window is made, and
// OnFinalMessage clears it before the object is deleted.
CBubbleTipWnd* g_bubble = nullptr;

constexpr UINT kFeatureTipTimer = 1;
constexpr int kFeatureTipTickMs = 50;
constexpr int kFeatureTipFadeMs = 500;
constexpr int kSettingAutoGameLogin = 515;

void MoveWithoutSizing(HWND window, POINT at) {
  SetWindowPos(window, nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOZORDER);
}

SIZE WindowSize(HWND window) {
  const RECT rc = WindowUtils::GetWindowRect(window);
  return SIZE{rc.right - rc.left, rc.bottom - rc.top};
}

// A floating child keeps its place through later layouts.
void PlaceFloating(CControlUI* control, RECT rc) {
  // Takes a rectangle by its edges: left and top become the position, the differences the size.
  control->SetFloat(true);
  control->SetFixedXY(SIZE{rc.left, rc.top});
  control->SetFixedWidth(rc.right - rc.left);
  control->SetFixedHeight(rc.bottom - rc.top);
}

RECT FullMonitorRect(HWND window) {
  MONITORINFO info{};
  // Windows checks this size, so it must be set before the call. rcMonitor is the whole screen,
  // taskbar included.
  info.cbSize = sizeof info;
  GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &info);
  return info.rcMonitor;
}

}  // namespace

CDuiString LudorixSkinFolder() { return AppSettings::Instance().skinPath.c_str(); }

// ---- bubble tip ------------------------------------------------------------------

CBubbleTipWnd::CBubbleTipWnd() : CBubbleTipWndT<WindowImplBase>(WM_LDX_BUBBLE_SHOW) {}

LPCTSTR CBubbleTipWnd::GetWindowClassName() const { return kLudorixWindowClass; }

CDuiString CBubbleTipWnd::GetSkinFolder() { return LudorixSkinFolder(); }

void CBubbleTipWnd::OnFinalMessage(HWND hWnd) {
  if (g_bubble == this) g_bubble = nullptr;
  WindowImplBase::OnFinalMessage(hWnd);
  delete this;
}

CBubbleTipWnd* CBubbleTipWnd::Instance() { return g_bubble; }

CBubbleTipWnd* CBubbleTipWnd::CreateInstance() {
  if (g_bubble) return g_bubble;
  auto* bubble = new CBubbleTipWnd;
  if (!bubble->Create(nullptr, u"", WS_POPUP | WS_VISIBLE, WS_EX_TOPMOST | WS_EX_TOOLWINDOW)) {
    delete bubble;
    return nullptr;
  }
  g_bubble = bubble;
  bubble->ShowWindow(false, true);
  return bubble;
}

void ShowBubbleTip(HWND owner, const std::u16string& text, int displayMs, int errorType, int errorCode) {
  // A tip for a minimised or hidden owner is dropped, not delayed. A null owner is allowed and
  // centres the tip on the monitor.
  if (owner && (IsIconic(owner) || !IsWindowVisible(owner))) return;
  CBubbleTipWnd* bubble = CBubbleTipWnd::CreateInstance();
  if (!bubble) return;
  // Codes are added if either is non-zero: "text" with error code 5 and type 2 reads
  // "text,code:5,type:2".
  const std::u16string shown = errorType != 0 || errorCode != 0
                                   ? platform::FormatW(u"%s,code:%d,type:%d", text.c_str(), errorCode, errorType)
                                   : text;
  // The text goes in before the window is measured, so the centring uses the size it has with this
  // text. An owner from 100 to 900 and a bubble 200 wide give a left edge of 100 + (800 - 200) / 2
  // = 400.
  bubble->SetTips(shown.c_str(), displayMs);
  const RECT b = WindowUtils::GetWindowRect(bubble->GetHWND());
  const RECT r = owner ? WindowUtils::GetWindowRect(owner) : WindowUtils::GetMonitorRect(bubble->GetHWND());
  MoveWithoutSizing(bubble->GetHWND(), POINT{r.left + ((r.right - r.left) - (b.right - b.left)) / 2,
                                             r.top + ((r.bottom - r.top) - (b.bottom - b.top)) / 2});
  PostMessageW(bubble->GetHWND(), WM_LDX_BUBBLE_SHOW, 0, 0);
}

// ---- feature tip -----------------------------------------------------------------

CCfgTipWnd::CCfgTipWnd(const std::u16string& background, int closeX, int closeY, int kind)
    : m_background(background), m_closeX(closeX), m_closeY(closeY), m_kind(kind) {}

LPCTSTR CCfgTipWnd::GetWindowClassName() const { return kLudorixWindowClass; }

CDuiString CCfgTipWnd::GetSkinFolder() { return LudorixSkinFolder(); }

LRESULT CCfgTipWnd::OnKillFocus(UINT, WPARAM, LPARAM, BOOL& bHandled) {
  // Losing the focus does not close the tip; the message is passed on as unhandled.
  bHandled = FALSE;
  return 0;
}

void CCfgTipWnd::Notify(TNotifyUI& msg) {
  if (msg.sType == u"windowinit") {
    m_close = static_cast<CButtonUI*>(m_PaintManager.FindControl(u"btn_close"));
    m_root = m_PaintManager.FindControl(u"vl_root");
    if (m_root) m_root->SetBkImage(m_background.c_str());
    // The window takes the size of its picture.
    if (const TImageInfo* image = m_PaintManager.GetImageEx(m_background.c_str()))
      SetWindowPos(m_hWnd, nullptr, 0, 0, image->nX, image->nY, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    if (m_close) {
      m_close->SetNormalImage(u"cfgtip/close_000.png");
      m_close->SetHotImage(u"cfgtip/close_001.png");
      m_close->SetPushedImage(u"cfgtip/close_002.png");
    }
    // Only kind 1 gets the action button, 50 by 20. For other kinds m_action stays null, which the
    // click and fade code test for.
    if (m_kind == 1 && m_root) {
      m_action = new CButtonUI;
      static_cast<CContainerUI*>(m_root)->Add(m_action);
      PlaceFloating(m_action, RECT{60, 34, 110, 54});
      m_action->SetNormalImage(u"cfgtip/btn_000.png");
      m_action->SetHotImage(u"cfgtip/btn_001.png");
      m_action->SetPushedImage(u"cfgtip/btn_002.png");
    }
    if (m_close) {
      PlaceFloating(m_close, RECT{m_closeX, m_closeY, m_closeX + 16, m_closeY + 16});
      // The timer runs from the start, but OnTimer ignores its ticks until fading is set.
      m_PaintManager.SetTimer(m_close, kFeatureTipTimer, kFeatureTipTickMs);
    }
  } else if (msg.sType == u"timer") {
    OnTimer(static_cast<UINT_PTR>(msg.wParam));
  } else if (msg.sType == u"click") {
    if (m_close && msg.pSender == m_close) {
      ArmFade();
    } else if (m_action && msg.pSender == m_action) {
      ProtoValue settings;
      settings[platform::FormatW(u"%d", kSettingAutoGameLogin)] = 1;
      std::string bytes;
      // Sends setting 515 with the value 1 to the agent. The tip fades whether or not the setting
      // could be serialised.
      if (ProtoValue::Serialize(bytes, settings)) CIMAgent::Instance().ModifySysCfg(bytes);
      ArmFade();
    }
  }
}

void CCfgTipWnd::ArmFade() {
  fading = true;
  // A positive countdown is a delay before the fade, and a click skips it. A negative one means
  // the fade is already under way, so a second click does not restart it.
  if (countdown > 0) countdown = 0;
}

void CCfgTipWnd::OnTimer(UINT_PTR id) {
  if (id != kFeatureTipTimer || !fading) return;
  // From 0, the first tick gives -50 and a fade value of 450 * 256 / 500 = 230. The tenth gives
  // -500 and 0, and the eleventh, at -550, closes the window. A countdown of 100 first spends two
  // ticks reaching 0 without any change. Since this point is reached only below 0, the value stays
  // under 256.
  countdown -= kFeatureTipTickMs;
  if (countdown >= 0) return;
  if (countdown < -kFeatureTipFadeMs) {
    Close(1);
    return;
  }
  SetFadedImages(((countdown + kFeatureTipFadeMs) * 256) / kFeatureTipFadeMs);
}

void CCfgTipWnd::SetFadedImages(int alpha) {
  // The hot and pushed pictures get the same fade as the normal ones, so a button does not turn
  // solid again when the mouse moves over it.
  auto faded = [alpha](const char16_t* image) {
    return platform::FormatW(u"file='%s' fade='%d'", image, alpha);
  };
  if (m_root) m_root->SetBkImage(faded(m_background.c_str()).c_str());
  if (m_close) {
    m_close->SetNormalImage(faded(u"cfgtip/close_000.png").c_str());
    m_close->SetHotImage(faded(u"cfgtip/close_001.png").c_str());
    m_close->SetPushedImage(faded(u"cfgtip/close_002.png").c_str());
  }
  if (m_action) {
    m_action->SetNormalImage(faded(u"cfgtip/btn_000.png").c_str());
    m_action->SetHotImage(faded(u"cfgtip/btn_001.png").c_str());
    m_action->SetPushedImage(faded(u"cfgtip/btn_002.png").c_str());
  }
}

void CCfgTipWnd::OnFinalMessage(HWND hWnd) {
  WindowImplBase::OnFinalMessage(hWnd);
  // Told before the delete, as m_kind belongs to this object. The frame may be absent, hence the
  // test.
  if (MainFrame* frame = MainApp::Instance().mainFrame) frame->OnFeatureTipClosed(m_kind);
  delete this;
}

namespace {

int KeptWithin(int at, int extent, int low, int high) {
  // The low edge is applied last and wins when the tip does not fit: an extent of 300 within 0 to
  // 200 gives -100, then 0.
  if (at + extent > high) at = high - extent;
  return at < low ? low : at;
}

}  // namespace

POINT FeatureTipPosition(const RECT& frame, const RECT& monitor, SIZE size, POINT at) {
  // The frame is applied first and the monitor second, so staying on the screen wins. A tip 200
  // wide at 900 in a frame ending at 1000 moves to 800, and a monitor ending at 960 moves it on to
  // 760.
  at.x = KeptWithin(at.x, size.cx, frame.left, frame.right);
  at.y = KeptWithin(at.y, size.cy, frame.top, frame.bottom);
  at.x = KeptWithin(at.x, size.cx, monitor.left, monitor.right);
  at.y = KeptWithin(at.y, size.cy, monitor.top, monitor.bottom);
  return at;
}

// ---- game tip --------------------------------------------------------------------

LPCTSTR CGameTipDlg::GetWindowClassName() const { return kLudorixWindowClass; }

CDuiString CGameTipDlg::GetSkinFolder() { return LudorixSkinFolder(); }

void CGameTipDlg::InitWindow() { m_bg = m_PaintManager.FindControl(u"bg"); }

void CGameTipDlg::SetGame(int gameId) {
  if (gameId == m_gameId) return;
  // Stored before the picture is loaded, so a failed load is not tried again for the same game;
  // the window then keeps its former size.
  m_gameId = gameId;
  const std::u16string key = GameTipImage(gameId);
  if (m_bg) m_bg->SetBkImage(platform::FormatW(u"file='%s'", key.c_str()).c_str());
  if (!ludorix::LoadSkinImage(m_PaintManager, key)) return;
  const TImageInfo* image = m_PaintManager.GetImage(key.c_str());
  if (!image) return;
  SetWindowPos(m_hWnd, nullptr, 0, 0, image->nX, image->nY, SWP_NOMOVE | SWP_NOACTIVATE | SWP_NOZORDER);
}

POINT GameTipPosition(const RECT& m, const RECT& owner, SIZE size, int x, int y) {
  // Normally the tip ends 10 pixels left of x: for x = 500 and a width of 200 it starts at 290. If
  // that is off the monitor's left side, it goes to the right of the owner instead. If x lies
  // beyond the right side, it is held 10 pixels inside. Vertically it starts at y and is moved up
  // when its bottom would not fit.
  POINT at{x - size.cx - 10, y};
  if (at.x < m.left)
    at.x = owner.right + 10;
  else if (m.right < x - 10)
    at.x = m.right - size.cx - 10;
  if (y < m.top)
    at.y = m.top;
  else if (m.bottom < y + size.cy)
    at.y = m.bottom - size.cy;
  return at;
}

void CGameTipDlg::PlaceAt(int x, int y) {
  // Uses the window's present size, so SetGame, which may resize it, belongs before this call.
  MoveWithoutSizing(m_hWnd, GameTipPosition(WindowUtils::GetMonitorRect(m_hWnd), WindowUtils::GetOwnerRect(m_hWnd),
                                            WindowSize(m_hWnd), x, y));
}

void CGameTipDlg::Notify(TNotifyUI& msg) {
  if (msg.sType == u"click" && msg.pSender && msg.pSender->GetName() == u"btn_close") Close(1);
}

LRESULT CGameTipDlg::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  if (uMsg == WM_MOUSEWHEEL) {
    // This wheel turn is swallowed, and the owner takes the focus so that later ones can scroll
    // it.
    if (HWND owner = GetWindow(m_hWnd, GW_OWNER)) SetFocus(owner);
    return 0;
  }
  return WindowImplBase::HandleMessage(uMsg, wParam, lParam);
}

void CGameTipDlg::OnFinalMessage(HWND hWnd) {
  WindowImplBase::OnFinalMessage(hWnd);
  delete this;
}

// ---- message boxes beside the cursor ----------------------------------------------

POINT BoxPositionAtPoint(const RECT& m, SIZE size, int x, int y) {
  // The box sits above and to the left of the point: at (500, 400), a box of 200 by 100 starts at
  // (290, 300). Past the left side it is placed 10 pixels inside the monitor, and past the top at
  // the edge itself. The right and bottom tests look at the point, since the box lies before it.
  POINT at{x - size.cx - 10, y - size.cy};
  if (at.x < m.left)
    at.x = m.left + 10;
  else if (m.right < x - 10)
    at.x = m.right - size.cx - 10;
  if (at.y < m.top)
    at.y = m.top;
  else if (m.bottom < y)
    at.y = m.bottom - size.cy;
  return at;
}

void PlaceWindowAtPoint(HWND window, int x, int y) {
  // Measures against the whole monitor nearest to the window, so the window must already exist
  // with its final size.
  MoveWithoutSizing(window, BoxPositionAtPoint(FullMonitorRect(window), WindowSize(window), x, y));
}
