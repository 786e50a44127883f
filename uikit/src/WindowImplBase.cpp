/*
 * Runs a window whose content is built from a skin file, and routes its messages. HandleMessage
 * offers each message to its On... handler, then to HandleCustomMessage, then to the paint
 * manager, and last to CWindowWnd, stopping at the first that takes it. WM_CREATE must come first,
 * since OnCreate ties the paint manager to the handle, builds the control tree and registers this
 * object as filter and notifier. OnFinalMessage takes those registrations back.
 */
#include "uikit/WindowImplBase.h"

#include <QWidget>
#include <cstdio>

#include "KitInternal.h"
#include "WinMsg.h"
#include "WindowHost.h"
#include "uikit/ContainerUI.h"
#include "uikit/DialogBuilder.h"

namespace DuiLib {
namespace {

// Controls that take clicks keep the caption from moving the window.
bool TakesClicks(CControlUI* c) {
  if (!c) return false;
  // Either sign is enough: a tab stop or cursor flag, or being a button. Null, where no control
  // lies, takes no clicks.
  return (c->GetControlFlags() & (UIFLAG_TABSTOP | UIFLAG_SETCURSOR)) != 0 || c->GetInterface(u"Button") != nullptr;
}
}  // namespace

WindowImplBase::WindowImplBase() = default;

WindowImplBase::~WindowImplBase() = default;

// Undoes what OnCreate registered, so the paint manager keeps no pointer to this object as filter
// or notifier and no timer goes on running.
void WindowImplBase::OnFinalMessage(HWND) {
  m_PaintManager.RemovePreMessageFilter(this);
  m_PaintManager.RemoveNotifier(this);
  m_PaintManager.RemoveAllTimers();
}

void WindowImplBase::InitWindow() {}
void WindowImplBase::OnClick(TNotifyUI&) {}

// TRUE means the key is used up. Escape closes the window; Enter is left for the controls.
LRESULT WindowImplBase::ResponseDefaultKeyEvent(WPARAM wParam) {
  if (wParam == VK_RETURN) return FALSE;
  if (wParam == VK_ESCAPE) {
    Close();
    return TRUE;
  }
  return FALSE;
}

UILIB_RESOURCETYPE WindowImplBase::GetResourceType() const { return UILIB_FILE; }
CDuiString WindowImplBase::GetZIPFileName() const { return CDuiString(); }
LPCTSTR WindowImplBase::GetResourceID() const { return u""; }

// Like most handlers here, it clears bHandled so that HandleMessage passes the message on. An
// override that leaves the flag alone ends the message with its own result.
LRESULT WindowImplBase::OnClose(UINT, WPARAM, LPARAM, BOOL& bHandled) {
  bHandled = FALSE;
  return 0;
}
LRESULT WindowImplBase::OnDestroy(UINT, WPARAM, LPARAM, BOOL& bHandled) {
  bHandled = FALSE;
  return 0;
}
LRESULT WindowImplBase::OnNcActivate(UINT, WPARAM, LPARAM, BOOL& bHandled) {
  bHandled = FALSE;
  return 0;
}
// This and OnNcPaint leave bHandled TRUE, so the message ends here with 0 and reaches neither the
// paint manager nor CWindowWnd.
LRESULT WindowImplBase::OnNcCalcSize(UINT, WPARAM, LPARAM, BOOL&) { return 0; }
LRESULT WindowImplBase::OnNcPaint(UINT, WPARAM, LPARAM, BOOL&) { return 0; }
LRESULT WindowImplBase::OnNcLButtonDown(UINT, WPARAM, LPARAM, BOOL& bHandled) {
  bHandled = FALSE;
  return 0;
}

LRESULT WindowImplBase::OnNcHitTest(UINT, WPARAM, LPARAM lParam, BOOL&) {
  // lParam holds screen coordinates; subtracting the window's corner makes them relative to the
  // window.
  RECT wr = GetWindowRect();
  POINT pt{GET_X_LPARAM(lParam) - wr.left, GET_Y_LPARAM(lParam) - wr.top};
  const int w = wr.right - wr.left, h = wr.bottom - wr.top;
  // A maximized window has no sizing border. Otherwise the size box gives the border widths: with
  // w 400 and box.right 5, x from 395 up is the right edge.
  if (!IsZoomed()) {
    RECT box = m_PaintManager.GetSizeBox();
    const bool left = pt.x < box.left, right = pt.x >= w - box.right;
    const bool top = pt.y < box.top, bottom = pt.y >= h - box.bottom;
    // Corners are tested before plain edges, because a corner point also satisfies both edge
    // tests.
    if (top && left) return HTTOPLEFT;
    if (top && right) return HTTOPRIGHT;
    if (bottom && left) return HTBOTTOMLEFT;
    if (bottom && right) return HTBOTTOMRIGHT;
    if (left) return HTLEFT;
    if (right) return HTRIGHT;
    if (top) return HTTOP;
    if (bottom) return HTBOTTOM;
  }
  // A caption rectangle's right and bottom count from the window's edges
  // when they are 0 or negative (caption="0,0,0,30" spans the width).
  RECT cap = m_PaintManager.GetCaptionRect();
  // In a window 400 wide, a right of 0 becomes 400 and -100 becomes 300, while a positive right is
  // taken as it is. The bottom is used as given.
  RECT capAbs{cap.left, cap.top, cap.right > 0 ? cap.right : w + cap.right, cap.bottom};
  if (CDuiRect(capAbs).Contains(pt) && CanHitCaption(pt)) return HTCAPTION;
  return HTCLIENT;
}

// Asked only for points inside the caption rectangle. A point over no control, or over one that
// takes no clicks, still moves the window.
bool WindowImplBase::CanHitCaption(POINT ptClient) { return !TakesClicks(m_PaintManager.FindControl(ptClient)); }

LRESULT WindowImplBase::OnGetMinMaxInfo(UINT, WPARAM, LPARAM, BOOL& bHandled) {
  bHandled = FALSE;
  return 0;
}
LRESULT WindowImplBase::OnMouseWheel(UINT, WPARAM, LPARAM, BOOL& bHandled) {
  bHandled = FALSE;
  return 0;
}
LRESULT WindowImplBase::OnMouseHover(UINT, WPARAM, LPARAM, BOOL& bHandled) {
  bHandled = FALSE;
  return 0;
}
LRESULT WindowImplBase::OnSize(UINT, WPARAM, LPARAM, BOOL& bHandled) {
  bHandled = FALSE;
  return 0;
}
LRESULT WindowImplBase::OnMove(UINT, WPARAM, LPARAM, BOOL& bHandled) {
  bHandled = FALSE;
  return 0;
}
LRESULT WindowImplBase::OnChar(UINT, WPARAM, LPARAM, BOOL& bHandled) {
  bHandled = FALSE;
  return 0;
}

// Goes straight to CWindowWnd and leaves bHandled TRUE, so HandleCustomMessage and the paint
// manager do not see WM_SYSCOMMAND.
LRESULT WindowImplBase::OnSysCommand(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL&) {
  return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
}

LRESULT WindowImplBase::OnCreate(UINT, WPARAM, LPARAM, BOOL&) {
  // The paint manager needs the handle before anything else is set up on it, and the skin folder
  // before the builder reads the skin file.
  m_PaintManager.Init(m_hWnd);
  m_PaintManager.AddPreMessageFilter(this);
  m_PaintManager.SetSkinFolder(GetSkinFolder());
  CDialogBuilder builder;
  CControlUI* root = builder.Create(GetSkinFile(), nullptr, this, &m_PaintManager);
  if (!root) {
    // A window without its layout still works (and shows empty).
    std::fprintf(stderr, "uikit: %s\n", builder.GetLastErrorMessage().ToUtf8().c_str());
    root = new CVerticalLayoutUI;
  }
  m_PaintManager.AttachDialog(root);
  m_PaintManager.AddNotifier(this);
  SIZE init = m_PaintManager.GetInitSize();
  // Both sizes must be positive; otherwise the window keeps the size it was created with.
  if (init.cx > 0 && init.cy > 0) ResizeClient(init.cx, init.cy);
  SIZE minInfo = m_PaintManager.GetMinInfo();
  m_PaintManager.SetMinInfo(minInfo.cx, minInfo.cy);
  // Comes last so that an override finds the controls attached and the initial size applied.
  InitWindow();
  return 0;
}

LRESULT WindowImplBase::OnKeyDown(UINT, WPARAM, LPARAM, BOOL& bHandled) {
  bHandled = FALSE;
  return 0;
}
LRESULT WindowImplBase::OnKillFocus(UINT, WPARAM, LPARAM, BOOL& bHandled) {
  bHandled = FALSE;
  return 0;
}
LRESULT WindowImplBase::OnSetFocus(UINT, WPARAM, LPARAM, BOOL& bHandled) {
  bHandled = FALSE;
  return 0;
}
LRESULT WindowImplBase::OnLButtonDown(UINT, WPARAM, LPARAM, BOOL& bHandled) {
  bHandled = FALSE;
  return 0;
}
LRESULT WindowImplBase::OnLButtonUp(UINT, WPARAM, LPARAM, BOOL& bHandled) {
  bHandled = FALSE;
  return 0;
}
LRESULT WindowImplBase::OnMouseMove(UINT, WPARAM, LPARAM, BOOL& bHandled) {
  bHandled = FALSE;
  return 0;
}
// Sees the messages that have no case in HandleMessage and also those whose handler cleared
// bHandled.
LRESULT WindowImplBase::HandleCustomMessage(UINT, WPARAM, LPARAM, BOOL& bHandled) {
  bHandled = FALSE;
  return 0;
}
LRESULT WindowImplBase::OnShowWindow(UINT, WPARAM, LPARAM, BOOL& bHandled) {
  bHandled = FALSE;
  return 0;
}
LONG WindowImplBase::GetStyle() { return static_cast<LONG>(m_dwStyle); }

LRESULT WindowImplBase::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  LRESULT lRes = 0;
  // Starts TRUE, so a handler must clear it to pass the message on; messages without a case clear
  // it themselves.
  BOOL bHandled = TRUE;
  switch (uMsg) {
    case WM_CREATE: lRes = OnCreate(uMsg, wParam, lParam, bHandled); break;
    case WM_CLOSE: lRes = OnClose(uMsg, wParam, lParam, bHandled); break;
    case WM_DESTROY: lRes = OnDestroy(uMsg, wParam, lParam, bHandled); break;
    case WM_NCACTIVATE: lRes = OnNcActivate(uMsg, wParam, lParam, bHandled); break;
    case WM_NCCALCSIZE: lRes = OnNcCalcSize(uMsg, wParam, lParam, bHandled); break;
    case WM_NCPAINT: lRes = OnNcPaint(uMsg, wParam, lParam, bHandled); break;
    case WM_NCLBUTTONDOWN: lRes = OnNcLButtonDown(uMsg, wParam, lParam, bHandled); break;
    case WM_NCHITTEST: lRes = OnNcHitTest(uMsg, wParam, lParam, bHandled); break;
    case WM_GETMINMAXINFO: lRes = OnGetMinMaxInfo(uMsg, wParam, lParam, bHandled); break;
    case WM_MOUSEWHEEL: lRes = OnMouseWheel(uMsg, wParam, lParam, bHandled); break;
    case WM_SIZE: lRes = OnSize(uMsg, wParam, lParam, bHandled); break;
    case WM_MOVE: lRes = OnMove(uMsg, wParam, lParam, bHandled); break;
    case WM_CHAR: lRes = OnChar(uMsg, wParam, lParam, bHandled); break;
    case WM_SYSCOMMAND: lRes = OnSysCommand(uMsg, wParam, lParam, bHandled); break;
    case WM_KEYDOWN: lRes = OnKeyDown(uMsg, wParam, lParam, bHandled); break;
    case WM_KILLFOCUS: lRes = OnKillFocus(uMsg, wParam, lParam, bHandled); break;
    case WM_SETFOCUS: lRes = OnSetFocus(uMsg, wParam, lParam, bHandled); break;
    case WM_LBUTTONUP: lRes = OnLButtonUp(uMsg, wParam, lParam, bHandled); break;
    case WM_LBUTTONDOWN: lRes = OnLButtonDown(uMsg, wParam, lParam, bHandled); break;
    case WM_MOUSEMOVE: lRes = OnMouseMove(uMsg, wParam, lParam, bHandled); break;
    case WM_MOUSEHOVER: lRes = OnMouseHover(uMsg, wParam, lParam, bHandled); break;
    case WM_SHOWWINDOW: lRes = OnShowWindow(uMsg, wParam, lParam, bHandled); break;
    default: bHandled = FALSE; break;
  }
  if (bHandled) return lRes;
  // The flag is FALSE on entry here, the reverse of the handlers above: an override has to set it
  // to TRUE to end the message.
  lRes = HandleCustomMessage(uMsg, wParam, lParam, bHandled);
  if (bHandled) return lRes;
  // Filters get their turn before the paint manager's own handling, so they can keep a key from
  // the controls.
  if (m_PaintManager.PreMessageHandler(uMsg, wParam, lParam, lRes)) return lRes;
  if (m_PaintManager.MessageHandler(uMsg, wParam, lParam, lRes)) return lRes;
  return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
}

void WindowImplBase::Notify(TNotifyUI& msg) {
  // NotifyPump goes first; a notification it takes never reaches OnClick.
  if (NotifyPump(msg)) return;
  if (msg.sType == u"click") OnClick(msg);
}

LRESULT WindowImplBase::MessageHandler(UINT uMsg, WPARAM wParam, LPARAM, bool& bHandled) {
  // This is the filter registered in OnCreate. Only Enter and Escape touch bHandled; for other
  // messages the caller's value stays. Escape sets it to true and ends the key press, while Enter
  // sets it to false and goes on, unless ResponseDefaultKeyEvent is changed.
  if (uMsg == WM_KEYDOWN && (wParam == VK_RETURN || wParam == VK_ESCAPE)) {
    bHandled = ResponseDefaultKeyEvent(wParam) != FALSE;
  }
  return 0;
}

// OnCreate hands this object to the builder as its callback; null means no control is supplied for
// the class name asked for.
CControlUI* WindowImplBase::CreateControl(LPCTSTR) { return nullptr; }

}  // namespace DuiLib
