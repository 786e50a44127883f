#include "uikit/WindowWnd.h"

#include <QEventLoop>
#include <QGuiApplication>
#include <QPointer>
#include <algorithm>
#include <memory>
#include <unordered_map>
#include <vector>

#include "HandleBridge.h"
#include "InputState.h"
#include "KitInternal.h"
#include "WinMsg.h"
#include "WindowHost.h"
#include "WindowFrame.h"
#include "WindowWidget.h"
#include "platform/Process.h"
#include "uikit/Imm.h"
#include "uikit/WinCursor.h"
#include "uikit/WinUser.h"

namespace DuiLib {
namespace {

struct ModalState {
  UINT result = 0;
  QEventLoop loop;
};

// Modal loops running, by window (UI thread only).
std::unordered_map<HWND, std::shared_ptr<ModalState>>& Modals() {
  static std::unordered_map<HWND, std::shared_ptr<ModalState>> m;
  return m;
}

// The owner of each window, for centring and the modal loop.
std::unordered_map<HWND, HWND>& Owners() {
  static std::unordered_map<HWND, HWND> o;
  return o;
}

kit::WindowWidget* WidgetFor(HWND hWnd) { return static_cast<kit::WindowWidget*>(kit::WidgetOf(hWnd)); }

// Tears a window down: WM_DESTROY, WM_NCDESTROY (then OnFinalMessage).
void DestroyKitWindow(HWND hWnd) {
  if (kit::WindowWidget* w = WidgetFor(hWnd)) w->hide();
  ::DestroyWindow(hWnd);  // may delete the window object
}

// Widgets of ended windows whose final message waits (UI thread only).
std::unordered_map<HWND, QPointer<kit::WindowWidget>>& PendingWidgets() {
  static std::unordered_map<HWND, QPointer<kit::WindowWidget>> w;
  return w;
}

std::vector<CWindowWatch*>& Watches() {
  static std::vector<CWindowWatch*> w;  // UI thread only
  return w;
}

}  // namespace

CWindowWatch::CWindowWatch(HWND hWnd) : m_hWnd(hWnd) {
  if (hWnd) Watches().push_back(this);
}

CWindowWatch::~CWindowWatch() { std::erase(Watches(), this); }

void CWindowWatch::NoteWindowEnd(HWND hWnd) {
  if (!hWnd) return;
  // A watch's OnGone may end other watches (and windows): pick one at a time.
  for (;;) {
    auto& all = Watches();
    auto it = std::find_if(all.begin(), all.end(), [&](CWindowWatch* w) { return w->m_hWnd == hWnd; });
    if (it == all.end()) return;
    CWindowWatch* w = *it;
    all.erase(it);
    w->m_gone = true;
    w->OnGone();
  }
}

CWindowWnd::CWindowWnd() = default;

CWindowWnd::~CWindowWnd() {
  m_alive.reset();
  if (m_endedHandle) {
    // Deleted by others while its final message waited.
    if (auto it = PendingWidgets().find(m_endedHandle); it != PendingWidgets().end()) {
      if (it->second) it->second->deleteLater();
      PendingWidgets().erase(it);
    }
  }
  // Deleted while its window still exists: drop the window without the
  // final message (the object is going away anyway).
  if (!m_hWnd) return;
  HWND h = m_hWnd;
  m_hWnd = nullptr;
  if (kit::WindowWidget* w = WidgetFor(h)) {
    w->Detach();
    w->deleteLater();
  }
  kit::ForgetWindowInput(h);
  kit::UnregisterWidget(h);
  kit::ForgetHandle(h);
  Owners().erase(h);
  if (auto it = Modals().find(h); it != Modals().end()) it->second->loop.quit();
  CWindowWatch::NoteWindowEnd(h);
  ::DestroyWindow(h);
}

CWindowWnd* CWindowWnd::FromHandle(HWND hWnd) { return static_cast<CWindowWnd*>(kit::OwnerOf(hWnd)); }

LPCTSTR CWindowWnd::GetSuperClassName() const { return nullptr; }
UINT CWindowWnd::GetClassStyle() const { return 0; }

HWND CWindowWnd::Create(HWND hwndParent, LPCTSTR pstrName, DWORD dwStyle, DWORD dwExStyle, const RECT rc,
                        HMENU hMenu) {
  return Create(hwndParent, pstrName, dwStyle, dwExStyle, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top,
                hMenu);
}

HWND CWindowWnd::Create(HWND hwndParent, LPCTSTR pstrName, DWORD dwStyle, DWORD dwExStyle, int x, int y, int cx,
                        int cy, HMENU) {
  if (m_hWnd) return m_hWnd;
  m_dwStyle = dwStyle;
  m_dwExStyle = dwExStyle;
  Qt::WindowFlags flags = Qt::Window | Qt::FramelessWindowHint;
  if (dwExStyle & UI_WS_EX_TOOLWINDOW) flags |= Qt::Tool;
  if (dwExStyle & UI_WS_EX_TOPMOST) flags |= Qt::WindowStaysOnTopHint;
  if (dwExStyle & UI_WS_EX_TRANSPARENT) flags |= Qt::WindowTransparentForInput;
  if (dwExStyle & UI_WS_EX_NOACTIVATE) flags |= Qt::WindowDoesNotAcceptFocus;
  QPointer<kit::WindowWidget> widget = new kit::WindowWidget(nullptr, kit::WidgetOf(hwndParent), flags);
  widget->setWindowTitle(kit::ToQ(pstrName));
  // A window made disabled takes no input until EnableWindow.
  if (dwStyle & WS_DISABLED) widget->setEnabled(false);
  if (cx != UI_CW_USEDEFAULT && cy != UI_CW_USEDEFAULT && cx > 0 && cy > 0) widget->resize(cx, cy);
  if (x != UI_CW_USEDEFAULT && y != UI_CW_USEDEFAULT) widget->move(x, y);
  // The handle and its widget are bound before WM_CREATE arrives.
  HWND h = kit::CreateHandle(GetWindowClassName(), dwStyle & ~UI_WS_VISIBLE, dwExStyle, hwndParent,
                            &CWindowWnd::__WndProc, this,
                            [&](HWND handle) {
    m_hWnd = handle;
    m_alive = std::make_shared<char>();
    widget->Attach(handle);
    kit::RegisterWidget(handle, widget);
    if (hwndParent) Owners()[handle] = hwndParent;
  });
  if (!h) {
    // Creation failed or WM_CREATE refused: the widget goes too. The handle's end already
    // cleared m_hWnd, and its final message may have deleted this object: touch no member.
    if (widget) widget->deleteLater();
    return nullptr;
  }
  if (dwStyle & UI_WS_VISIBLE) ShowWindow(true, true);
  return m_hWnd;
}

void CWindowWnd::ShowWindow(bool bShow, bool bTakeFocus) {
  kit::WindowWidget* w = WidgetFor(m_hWnd);
  if (!w) return;
  if (!bShow) {
    w->hide();
    return;
  }
  w->setAttribute(Qt::WA_ShowWithoutActivating, !bTakeFocus);
  if (w->isMinimized())
    w->showNormal();
  else
    w->show();
  if (bTakeFocus) {
    w->raise();
    w->activateWindow();
    w->setFocus();
  }
}

void CWindowWnd::CenterWindow() {
  kit::WindowWidget* w = WidgetFor(m_hWnd);
  if (!w) return;
  QRect area;
  auto owner = Owners().find(m_hWnd);
  QWidget* ow = owner != Owners().end() ? kit::WidgetOf(owner->second) : nullptr;
  if (ow && ow->isVisible() && !ow->isMinimized()) {
    area = ow->frameGeometry();
  } else {
    MONITORINFO info{};
    info.cbSize = sizeof info;
    area = GetMonitorInfoW(MonitorFromWindow(m_hWnd, MONITOR_DEFAULTTOPRIMARY), &info) ? kit::ToQRect(info.rcWork)
                                                                                     : QRect(0, 0, 1024, 768);
  }
  QPoint topLeft(area.left() + (area.width() - w->width()) / 2, area.top() + (area.height() - w->height()) / 2);
  w->move(topLeft);
  kit::KeepHiddenGeometry(w);
}

UINT CWindowWnd::ShowModal() {
  const HWND h = m_hWnd;
  if (!h) return 0;
  auto state = std::make_shared<ModalState>();
  Modals()[h] = state;
  QPointer<QWidget> owner;
  if (auto it = Owners().find(h); it != Owners().end()) owner = kit::WidgetOf(it->second);
  // The owner takes no input while the loop runs.
  if (QWidget* w = kit::WidgetOf(h); w && owner && !w->isVisible()) w->setWindowModality(Qt::WindowModal);
  ShowWindow(true, true);
  // `this` may be deleted from here on: only locals are used.
  if (kit::OwnerOf(h)) {
    kit::ScopedQueueDispatch dispatch;
    state->loop.exec();
  }
  Modals().erase(h);
  if (owner) owner->activateWindow();
  return state->result;
}

void CWindowWnd::Close(UINT nRet) {
  if (m_hWnd) kit::PostToHandle(m_hWnd, WM_CLOSE, nRet, 0);
}

void CWindowWnd::SetIcon(UINT nRes) {
  m_nIcon = nRes;
  if (!m_hWnd) return;
  HICON icon = LoadIconW(nullptr, MAKEINTRESOURCEW(nRes));
  SendMessage(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
  SendMessage(WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
}

LRESULT CWindowWnd::SendMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  return kit::SendToHandle(m_hWnd, uMsg, wParam, lParam);
}

LRESULT CWindowWnd::PostMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  return kit::PostToHandle(m_hWnd, uMsg, wParam, lParam) ? 1 : 0;
}

void CWindowWnd::ResizeClient(int cx, int cy) {
  kit::WindowWidget* w = WidgetFor(m_hWnd);
  if (!w) return;
  w->resize(cx < 0 ? w->width() : cx, cy < 0 ? w->height() : cy);
  kit::KeepHiddenGeometry(w);
}

void CWindowWnd::SetExStyle(DWORD dwExStyle) {
  if (dwExStyle == m_dwExStyle) return;
  if (m_hWnd) SetWindowLongW(m_hWnd, GWL_EXSTYLE, static_cast<LONG>(dwExStyle));
  // The handle may have held that value already: no change message came.
  if (m_dwExStyle != dwExStyle) ApplyStyleChange(GWL_EXSTYLE, dwExStyle);
}

void CWindowWnd::ApplyStyleChange(int index, DWORD newStyle) {
  if (index == GWL_STYLE) {
    m_dwStyle = newStyle;  // the frame's defaults read it (resize edges, maximise)
    return;
  }
  if (index != GWL_EXSTYLE) return;
  const DWORD changed = newStyle ^ m_dwExStyle;
  m_dwExStyle = newStyle;
  kit::WindowWidget* w = WidgetFor(m_hWnd);
  if (!w || !changed) return;
  const bool visible = w->isVisible();
  if (changed & UI_WS_EX_TOPMOST) w->setWindowFlag(Qt::WindowStaysOnTopHint, newStyle & UI_WS_EX_TOPMOST);
  if (changed & UI_WS_EX_TOOLWINDOW) w->setWindowFlag(Qt::Tool, newStyle & UI_WS_EX_TOOLWINDOW);
  if (changed & UI_WS_EX_TRANSPARENT)
    w->setWindowFlag(Qt::WindowTransparentForInput, newStyle & UI_WS_EX_TRANSPARENT);
  if (changed & UI_WS_EX_NOACTIVATE)
    w->setWindowFlag(Qt::WindowDoesNotAcceptFocus, newStyle & UI_WS_EX_NOACTIVATE);
  // Without the layered style the window's alpha no longer applies.
  if ((changed & UI_WS_EX_LAYERED) && !(newStyle & UI_WS_EX_LAYERED)) w->setWindowOpacity(1.0);
  if (visible && !w->isVisible()) w->show();  // changing flags hides a widget
}

void CWindowWnd::SetTopMost(bool bTopMost) {
  SetExStyle(bTopMost ? (m_dwExStyle | UI_WS_EX_TOPMOST) : (m_dwExStyle & ~UI_WS_EX_TOPMOST));
}

void CWindowWnd::SetTransparent(int nAlpha) {
  kit::SetWindowOpacity(m_hWnd, std::clamp(nAlpha, 0, 255));
}

void CWindowWnd::Minimize() {
  if (kit::WindowWidget* w = WidgetFor(m_hWnd)) w->showMinimized();
}
bool CWindowWnd::IsIconic() const {
  kit::WindowWidget* w = WidgetFor(m_hWnd);
  return w && w->isMinimized();
}
bool CWindowWnd::IsZoomed() const {
  kit::WindowWidget* w = WidgetFor(m_hWnd);
  return w && w->isMaximized();
}
bool CWindowWnd::IsVisible() const {
  kit::WindowWidget* w = WidgetFor(m_hWnd);
  return w && w->isVisible();
}
RECT CWindowWnd::GetWindowRect() const {
  kit::WindowWidget* w = WidgetFor(m_hWnd);
  if (!w) return RECT{0, 0, 0, 0};
  QPoint p = w->mapToGlobal(QPoint(0, 0));
  return RECT{p.x(), p.y(), p.x() + w->width(), p.y() + w->height()};
}
RECT CWindowWnd::GetClientRect() const {
  kit::WindowWidget* w = WidgetFor(m_hWnd);
  return w ? RECT{0, 0, w->width(), w->height()} : RECT{0, 0, 0, 0};
}
void CWindowWnd::MoveWindow(int x, int y, int cx, int cy) {
  kit::WindowWidget* w = WidgetFor(m_hWnd);
  if (!w) return;
  w->move(x, y);
  if (cx > 0 && cy > 0) w->resize(cx, cy);
  kit::KeepHiddenGeometry(w);
}
void CWindowWnd::BringToTop() {
  if (kit::WindowWidget* w = WidgetFor(m_hWnd)) w->raise();
}
void CWindowWnd::DisableIME() { ImmAssociateContext(m_hWnd, nullptr); }

LRESULT CWindowWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  return DefaultHandling(uMsg, wParam, lParam);
}

LRESULT CWindowWnd::DefaultHandling(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  if (uMsg == WM_CLOSE) {
    if (auto it = Modals().find(m_hWnd); it != Modals().end()) it->second->result = static_cast<UINT>(wParam);
    DestroyWindow();
    return 0;
  }
  if (LRESULT r = 0; kit::DefaultFrameMessage(m_hWnd, m_dwStyle, uMsg, wParam, lParam, r)) return r;
  return DefWindowProcW(m_hWnd, uMsg, wParam, lParam);
}

void CWindowWnd::DestroyWindow() {
  if (m_hWnd) DestroyKitWindow(m_hWnd);
}

void CWindowWnd::OnFinalMessage(HWND) {}

LRESULT CWindowWnd::__WndProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  auto* self = static_cast<CWindowWnd*>(kit::OwnerOf(hWnd));
  if (!self) return 0;
  // Only this process makes and ends its windows: another program sending
  // their life messages would tear a live window down.
  if ((uMsg == WM_NCCREATE || uMsg == WM_CREATE || uMsg == WM_DESTROY || uMsg == WM_NCDESTROY) &&
      platform::CurrentMessageSenderProcessId() != GetCurrentProcessId())
    return 0;
  if (uMsg == WM_STYLECHANGED && lParam)
    self->ApplyStyleChange(static_cast<int>(wParam), reinterpret_cast<const STYLESTRUCT*>(lParam)->styleNew);
  ++self->m_dispatchDepth;
  LRESULT r = self->HandleMessage(uMsg, wParam, lParam);
  if (uMsg == WM_NCDESTROY) {
    // The handle is gone before the final message, which may delete self.
    if (kit::WindowWidget* w = WidgetFor(hWnd)) {
      w->Detach();
      w->hide();
      PendingWidgets()[hWnd] = w;
    }
    kit::ForgetWindowInput(hWnd);
    LRESULT ignored = 0;
    kit::DefaultFrameMessage(hWnd, 0, WM_NCDESTROY, 0, 0, ignored);  // forgets the icons
    kit::UnregisterWidget(hWnd);
    kit::ForgetHandle(hWnd);
    Owners().erase(hWnd);
    self->m_hWnd = nullptr;
    self->m_alive.reset();
    self->m_endedHandle = hWnd;
    if (auto it = Modals().find(hWnd); it != Modals().end()) it->second->loop.quit();
    CWindowWatch::NoteWindowEnd(hWnd);
  }
  // Ended inside a nested loop run by one of its own messages: the handlers
  // of that message are still on the stack and use the object, its controls
  // and its widget, so all of them stay until it returns.
  if (--self->m_dispatchDepth == 0 && self->m_endedHandle) self->Finish(self->m_endedHandle);
  return r;
}

void CWindowWnd::Finish(HWND hWnd) {
  m_endedHandle = nullptr;
  if (auto it = PendingWidgets().find(hWnd); it != PendingWidgets().end()) {
    if (it->second) it->second->deleteLater();
    PendingWidgets().erase(it);
  }
  OnFinalMessage(hWnd);
}

}  // namespace DuiLib
