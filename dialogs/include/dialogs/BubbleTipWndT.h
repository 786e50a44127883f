#pragma once
// The bubble tip window's sizing and fade, over any kit window base. The
// library builds its bubble over CIMWindowBase; the game centre builds its own
// copy over WindowImplBase from this header alone (it does not link the
// library), with its own show message, layout and window class.
//
// A text fades in (timer 1, 30 ms steps of 30 levels up to 100 or more), is
// held (timer 2, the hold time), fades out (timer 3) and the window hides.
// Opacity is min(level, 100) * 230 / 100: full is 230 of 255. A new text
// restarts the cycle from level 0. User-interface thread only.

#include <algorithm>

#include "platform/Message.h"
#include "uikit/ControlUI.h"
#include "uikit/WinUser.h"
#include "uikit/WindowImplBase.h"

#include "dialogs/TipTextSize.h"

template <class Base>
class CBubbleTipWndT : public Base {
 public:
  enum : UINT_PTR { kTimerFadeIn = 1, kTimerHold = 2, kTimerFadeOut = 3 };
  static constexpr UINT kFadeStepMs = 30;
  static constexpr int kDefaultHoldMs = 2500;
  static constexpr int kLevelStep = 30;
  static constexpr int kLevelFull = 100;
  static constexpr int kAlphaFull = 230;
  static constexpr int kTextMargin = 20;  // around the text, both ways

  // showMsg: the message that shows the window without activating it.
  explicit CBubbleTipWndT(UINT showMsg) : m_showMsg(showMsg) {}

  // Shows text (sized to it) and restarts the fade; holdMs 0 holds 2500 ms.
  void SetTips(LPCTSTR text, int holdMs) {
    m_holdMs = holdMs != 0 ? holdMs : kDefaultHoldMs;
    if (m_pTips) m_pTips->SetText(text);
    const SIZE tw = panelora::MeasureTipText(this->m_PaintManager, text);
    const SIZE min = this->m_PaintManager.GetMinInfo();
    const int width = std::max<int>(tw.cx + kTextMargin, min.cx);
    const int height = std::max<int>(tw.cy + kTextMargin, min.cy);
    if (m_pTips) m_pTips->SetFixedWidth(tw.cx);
    SetWindowPos(this->m_hWnd, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    m_level = 0;
    // The previous text must not show at its old opacity before the first step.
    ApplyLevel();
    ::SetTimer(this->m_hWnd, kTimerFadeIn, kFadeStepMs, nullptr);
    ::KillTimer(this->m_hWnd, kTimerHold);
    ::KillTimer(this->m_hWnd, kTimerFadeOut);
  }

  // Hides the window and stops the fade-in and the hold.
  void HideTips() {
    this->ShowWindow(false, true);
    ::KillTimer(this->m_hWnd, kTimerFadeIn);
    ::KillTimer(this->m_hWnd, kTimerHold);
  }

  void OnTimer(UINT_PTR id) {
    switch (id) {
      case kTimerFadeIn:
        if (m_level >= kLevelFull) {
          ::KillTimer(this->m_hWnd, kTimerFadeIn);
          ::SetTimer(this->m_hWnd, kTimerHold, static_cast<UINT>(m_holdMs), nullptr);
          return;
        }
        m_level += kLevelStep;
        break;
      case kTimerHold:
        ::KillTimer(this->m_hWnd, kTimerHold);
        ::SetTimer(this->m_hWnd, kTimerFadeOut, kFadeStepMs, nullptr);
        return;
      case kTimerFadeOut:
        if (m_level <= 0) {
          ::KillTimer(this->m_hWnd, kTimerFadeOut);
          HideTips();
          return;
        }
        m_level -= kLevelStep;
        break;
      default:
        return;
    }
    ApplyLevel();
  }

  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override {
    if (uMsg == WM_TIMER) {
      OnTimer(static_cast<UINT_PTR>(wParam));
    } else if (uMsg == m_showMsg) {
      SetWindowPos(this->m_hWnd, nullptr, 0, 0, 0, 0, SWP_SHOWWINDOW | SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE);
    }
    return Base::HandleMessage(uMsg, wParam, lParam);
  }

  int GetLevel() const { return m_level; }
  int GetHoldTime() const { return m_holdMs; }
  static int AlphaOf(int level) { return std::min(level, kLevelFull) * kAlphaFull / kLevelFull; }

 protected:
  // Called from the window's start-up.
  void FindTipsLabel() { m_pTips = this->m_PaintManager.FindControl(u"tips"); }

 private:
  void ApplyLevel() { this->m_PaintManager.SetTransparent(AlphaOf(m_level)); }

  DuiLib::CControlUI* m_pTips = nullptr;  // "tips", owned by the layout
  int m_level = 0;                        // fade step
  int m_holdMs = 0;
  UINT m_showMsg;
};
