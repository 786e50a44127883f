/*
 * Shows short tips in a single bubble window that is made on first use and then reused. The
 * ShowTips overloads set the text, move the window without activating it and post WM_BUBBLE_SHOW
 * to it. When the window ends, its final message clears the pointer, and the next tip makes a new
 * one.
 */
#include "dialogs/BubbleTip.h"

#include "uikit/WinUser.h"
#include "utilon/WindowUtils.h"

#include "dialogs/IMWindowMsg.h"

using namespace DuiLib;

template class CSingleton<CBubbleTip>;

CBubbleTipWnd::CBubbleTipWnd() : CBubbleTipWndT<CIMWindowBase>(WM_BUBBLE_SHOW) {}

CDuiString CBubbleTipWnd::GetSkinFile() { return CDuiString(u"xml\\BubbleTip.xml"); }

void CBubbleTipWnd::InitIMWindow() { FindTipsLabel(); }

void CBubbleTipWnd::OnFinalMessage(HWND hWnd) {
  EndFinalMessage(hWnd, [this] {
    // The comparison keeps an older window's end from clearing the pointer to a newer one.
    if (CBubbleTip::Instance().GetTipWnd() == this) CBubbleTip::Instance().Clear();
  });
}

void CBubbleTip::Create() {
  if (m_pWnd) return;
  auto* wnd = new CBubbleTipWnd;
  // Made hidden: a window made visible here is also activated, and the
  // bubble must never take the focus. No-activation is a window flag here.
  if (!wnd->CIMWindowBase::Create(nullptr, u"", UI_WS_POPUP,
                                  UI_WS_EX_TOPMOST | UI_WS_EX_TRANSPARENT | UI_WS_EX_TOOLWINDOW | UI_WS_EX_NOACTIVATE)) {
    return;  // a refused window has deleted itself
  }
  m_pWnd = wnd;
  m_pWnd->ShowWindow(false, true);
}

void CBubbleTip::ShowTips(int x, int y, LPCTSTR text) {
  Create();
  if (!m_pWnd) return;
  m_pWnd->SetTips(text, 0);
  SetWindowPos(m_pWnd->GetHWND(), nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  m_pWnd->PostMessage(WM_BUBBLE_SHOW);
}

void CBubbleTip::ShowTips(HWND hWnd, LPCTSTR text) {
  // A minimised or hidden window gets no tip; a null handle centres the tip on the monitor
  // instead.
  if (hWnd && (IsIconic(hWnd) || !IsWindowVisible(hWnd))) return;
  Create();
  if (!m_pWnd) return;
  RECT target{};
  if (hWnd)
    ::GetWindowRect(hWnd, &target);
  else
    target = WindowUtils::GetMonitorRect(m_pWnd->GetHWND());
  ShowCentred(target, text);
}

void CBubbleTip::ShowTips(const RECT& rc, LPCTSTR text) {
  Create();
  if (!m_pWnd) return;
  ShowCentred(rc, text);
}

void CBubbleTip::ShowCentred(const RECT& target, LPCTSTR text) {
  // The text is set before the bubble is measured, so a change of size it causes is counted. A
  // target from 100 to 500 and a bubble 120 wide give x = 240.
  m_pWnd->SetTips(text, 0);
  RECT bubble{};
  ::GetWindowRect(m_pWnd->GetHWND(), &bubble);
  const int x = target.left + ((target.right - target.left) - (bubble.right - bubble.left)) / 2;
  const int y = target.top + ((target.bottom - target.top) - (bubble.bottom - bubble.top)) / 2;
  SetWindowPos(m_pWnd->GetHWND(), nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  m_pWnd->PostMessage(WM_BUBBLE_SHOW);
}

void CBubbleTip::HideTips() {
  if (m_pWnd) m_pWnd->HideTips();
}

void CBubbleTip::Close() {
  // m_pWnd stays set until the window's final message calls Clear.
  if (m_pWnd) m_pWnd->Close();
}

void CBubbleTip::Clear() { m_pWnd = nullptr; }
