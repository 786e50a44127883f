#pragma once
// CMsgTrayTipDlg: the popup above the notification-area icon that lists up
// to five senders with unread messages, newest first. A row's click opens
// that chat, a row's hover button marks that sender read, one button opens
// every chat, another marks everything read, and a settings button opens the
// message-settings menu. It follows the alert queue, rebuilding its rows on
// every change, and closes when no row is left or 300 ms after the pointer
// has gone (unless it comes back first).
//
// One at a time (s_pDlg). User-interface thread only; the window deletes
// itself on its final message.

#include <memory>

#include "dialogs/IMWindowBase.h"
#include "dialogs/NotificationAlert.h"

namespace DuiLib {
class CButtonUI;
class CListUI;
}  // namespace DuiLib

class CTrayMsgElement;
class TrayHover;

class CMsgTrayTipDlg : public CIMWindowBase, public IMsgAlertNotify {
 public:
  static constexpr UINT_PTR kHideTimer = 2;
  static constexpr UINT kHideDelayMs = 300;
  static constexpr int kMaxRows = 5;
  // Title and button bars around the rows.
  static constexpr int kFrameHeight = 71;

  // The open popup, or null.
  static CMsgTrayTipDlg* s_pDlg;

  // Creates the popup when there is none (a pending hide of an open one is
  // cancelled) and shows it without taking the focus. The caller places it
  // (WindowUtils::GetWindowTrayRect) and shows it only while the queue's
  // Count is above 0. Null when it could not be created.
  static CMsgTrayTipDlg* ShowDlg();
  // Arms the 300 ms hide unless the pointer is over the popup; nothing
  // without a popup.
  static void HideDlg();

  CMsgTrayTipDlg();
  ~CMsgTrayTipDlg() override;

  void SetTimerHide();
  void KillTimerHide();

  DuiLib::CDuiString GetSkinFile() override;
  void InitIMWindow() override;
  // Rebuilds the rows from the queue, then sizes the window to them.
  void InitData();
  // n rows: n × 40 + 71 high, left, bottom and width kept; no rows: closes.
  void ResizeWnd();

  void OnMsgAlertNotify(int event, CNotificationData* pData) override;
  void Notify(DuiLib::TNotifyUI& msg) override;
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
  void OnFinalMessage(HWND hWnd) override;

  // Sum of the counts of the entries the last rebuild visited.
  int GetTotal() const { return m_total; }
  bool IsPointerInside() const;
  bool IsHidePending() const;
  bool IsMenuOpen() const;
  DuiLib::CListUI* GetList() const { return m_pList; }
  // The row at an index, or null.
  CTrayMsgElement* GetRow(int index) const;

 private:
  void HandleClick(DuiLib::TNotifyUI& msg);
  void OpenAll();
  void MarkAllRead();
  void IgnoreRow(CTrayMsgElement* row);
  void PopRow(int index);

  DuiLib::CListUI* m_pList = nullptr;  // controls of the layout
  DuiLib::CButtonUI* m_pBtnOpen = nullptr;
  DuiLib::CButtonUI* m_pBtnCancel = nullptr;
  DuiLib::CButtonUI* m_pBtnConfig = nullptr;
  std::unique_ptr<TrayHover> m_hover;  // pointer, hide timer and settings menu
  int m_total = 0;
};
