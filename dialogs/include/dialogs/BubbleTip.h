#pragma once
// The one fading text bubble of the process ("服务器连接已断开！" and the like),
// shown over a window, the screen, a rectangle or at a point, without taking
// the focus or catching the mouse. CBubbleTip is the facade the library and
// the IM client call; CBubbleTipWnd is the window behind it, made on first
// use and kept hidden between texts. A new text replaces the one shown.
//
// User-interface thread only. The window deletes itself when it is closed
// (Close, or with the process's windows) and the facade forgets it; the next
// text makes a new one.

#include "dialogs/BubbleTipWndT.h"
#include "dialogs/IMWindowBase.h"
#include "runtime/Singleton.h"

class CBubbleTipWnd : public CBubbleTipWndT<CIMWindowBase> {
 public:
  CBubbleTipWnd();

  DuiLib::CDuiString GetSkinFile() override;
  void InitIMWindow() override;
  void OnFinalMessage(HWND hWnd) override;
};

class CBubbleTip : public CSingleton<CBubbleTip> {
 public:
  CBubbleTip(const CBubbleTip&) = delete;
  CBubbleTip& operator=(const CBubbleTip&) = delete;

  // Makes the (hidden) window when there is none.
  void Create();
  // Top-left corner at the point.
  void ShowTips(int x, int y, LPCTSTR text);
  // Centred over the window, or over the bubble's monitor for none; nothing
  // when the window is minimised or hidden.
  void ShowTips(HWND hWnd, LPCTSTR text);
  // Centred over the rectangle.
  void ShowTips(const RECT& rc, LPCTSTR text);
  void HideTips();
  // Closes the window when there is one.
  void Close();
  // Forgets the window (its final message calls this).
  void Clear();

  // The window, or null.
  CBubbleTipWnd* GetTipWnd() const { return m_pWnd; }

 private:
  friend class CSingleton<CBubbleTip>;
  CBubbleTip() = default;
  ~CBubbleTip() = default;

  // SetTips, then centre on target without sizing or activation, then show.
  void ShowCentred(const RECT& target, LPCTSTR text);

  CBubbleTipWnd* m_pWnd = nullptr;  // deletes itself; cleared on its final message
};

extern template class CSingleton<CBubbleTip>;
