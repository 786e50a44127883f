/*
 * A tray tip with a title, a text, an optional icon and up to two buttons, whose outcome is posted
 * to a callback window. The constructor keeps the texts and splits the flags; InitIMWindow finds
 * the controls, and Init fills them and calls SetWndSize to fit the icon and dock the window.
 * Clicks on the buttons arrive in Notify, presses on the text in HandleMessage, and both close the
 * tip and report through SendNotify.
 */
#include "dialogs/TrayTipCommonDlg.h"

#include <algorithm>
#include <utility>

#include "uikit/ButtonUI.h"
#include "uikit/ContainerUI.h"
#include "uikit/WinUser.h"
#include "utilon/WindowUtils.h"

#include "dialogs/TipTextSize.h"

using namespace DuiLib;

namespace {

// Title and button bars and the body's margins around the text.
constexpr int kChromeHeight = 76;
constexpr int kTextMargin = 20;
// The layout is made for one line of text this high.
constexpr int kOneLineHeight = 18;
constexpr int kIconInsetExtra = 6;

}  // namespace

// The low four bits of flags are the button count and the next four ask for the icon: 0x12 means
// two buttons and an icon.
CTrayTipCommonDlg::CTrayTipCommonDlg(std::u16string text, std::u16string title, UINT flags)
    : m_text(std::move(text)), m_title(std::move(title)), m_flags(flags), m_buttonCount(static_cast<int>(flags & 0xF)) {}

CDuiString CTrayTipCommonDlg::GetSkinFile() { return u"xml\\TrayTipCommonDlg.xml"; }

HWND CTrayTipCommonDlg::Create(HWND hOwner) {
  HWND hWnd = CIMWindowBase::Create(hOwner, m_title.c_str(), UI_WS_POPUP, UI_WS_EX_TOPMOST | UI_WS_EX_TOOLWINDOW);
  if (!hWnd) return nullptr;
  ShowWindow(true, true);
  return hWnd;
}

void CTrayTipCommonDlg::InitIMWindow() {
  m_pTitle = m_PaintManager.FindControl(u"lb_title");
  m_pIconLayout = static_cast<CContainerUI*>(m_PaintManager.FindControl(u"hly_tip_icon"));
  m_pIcon = m_PaintManager.FindControl(u"ctl_tip_icon");
  m_pText = m_PaintManager.FindControl(u"edit_text");
  m_pBtnLeft = static_cast<CButtonUI*>(m_PaintManager.FindControl(u"btn_left"));
  m_pBtnRight = static_cast<CButtonUI*>(m_PaintManager.FindControl(u"btn_right"));
  Init();
  WindowUtils::DisableIME(m_hWnd);
}

void CTrayTipCommonDlg::Init() {
  if (m_pText) m_pText->SetText(m_text.c_str());
  if (m_pTitle) m_pTitle->SetText(m_title.c_str());
  // A single button is the right one; the left one joins from a count of 2. Higher counts show the
  // same two.
  if (m_buttonCount >= 1 && m_pBtnRight) {
    m_pBtnRight->SetVisible(true);
    m_pBtnRight->SetText(u"查看");
  }
  if (m_buttonCount >= 2 && m_pBtnLeft) {
    m_pBtnLeft->SetVisible(true);
    m_pBtnLeft->SetText(u"设置");
  }
  // Must come before SetWndSize, which places the icon only if its layout is visible.
  if ((m_flags & 0xF0) && m_pIconLayout) m_pIconLayout->SetVisible(true);
  const SIZE min = m_PaintManager.GetMinInfo();
  SetWndSize(min.cx, min.cy);
}

SIZE CTrayTipCommonDlg::GetTextSize(LPCTSTR text, int width) {
  return panelora::MeasureTipTextInWidth(m_PaintManager, text, width);
}

// Example: with a height of 176, a text 60 high and an icon 32 high, h is min(60, 100) = 60 and
// the top inset is (60 - 32) / 2 + 6 = 20. Text of one line keeps the inset from the layout.
void CTrayTipCommonDlg::SetWndSize(int width, int height) {
  if (m_pIconLayout && m_pIconLayout->IsVisible() && m_pIcon) {
    const SIZE text = GetTextSize(m_text.c_str(), width - m_pIconLayout->GetFixedWidth() - kTextMargin);
    const int h = std::min<int>(text.cy, height - kChromeHeight);
    // Keeps the icon centred against the text's lines.
    if (h > kOneLineHeight) m_pIconLayout->SetInset(RECT{0, (h - m_pIcon->GetFixedHeight()) / 2 + kIconInsetExtra, 0, 0});
  }
  // The new size is applied before the tray rectangle is asked for; that rectangle then sets both
  // place and size.
  SetWindowPos(m_hWnd, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  const RECT tray = WindowUtils::GetWindowTrayRect(m_hWnd);
  SetWindowPos(m_hWnd, nullptr, tray.left, tray.top, tray.right - tray.left, tray.bottom - tray.top,
               SWP_NOZORDER | SWP_NOACTIVATE);
}

// Changes the control alone: m_text, which SetWndSize measures, and the window size stay as they
// were.
void CTrayTipCommonDlg::SetTipText(LPCTSTR text) {
  if (m_pText) m_pText->SetText(text);
}
void CTrayTipCommonDlg::SetLeftBtnText(LPCTSTR text) {
  if (m_pBtnLeft) m_pBtnLeft->SetText(text);
}
void CTrayTipCommonDlg::SetRightBtnText(LPCTSTR text) {
  if (m_pBtnRight) m_pBtnRight->SetText(text);
}

void CTrayTipCommonDlg::SetCallback(HWND hWnd, UINT uMsg) {
  m_hCallback = hWnd;
  m_uCallbackMsg = uMsg;
}

// Posted, so the tip does not wait for the receiver. The result travels in lParam, and without a
// callback window it is dropped.
void CTrayTipCommonDlg::SendNotify(int result) {
  if (m_hCallback) PostMessageW(m_hCallback, m_uCallbackMsg, 0, result);
}

void CTrayTipCommonDlg::Notify(TNotifyUI& msg) {
  if (msg.sType != u"click" || !msg.pSender) return;
  // Stands for a click on anything else, so the TRAYTIP_RET_ values used here must not be
  // negative.
  int result = -1;
  if (msg.pSender->GetName() == u"btn_close") result = TRAYTIP_RET_CLOSE;
  else if (msg.pSender == m_pBtnLeft) result = TRAYTIP_RET_LEFT;
  else if (msg.pSender == m_pBtnRight) result = TRAYTIP_RET_RIGHT;
  if (result < 0) return;
  Close();
  SendNotify(result);
}

LRESULT CTrayTipCommonDlg::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  // The text is not handled as a button, so a press on it is found by hit test. The message still
  // goes on to the base.
  if (uMsg == WM_LBUTTONDOWN && m_pText) {
    const POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    if (m_PaintManager.FindControl(pt) == m_pText) {
      SendNotify(TRAYTIP_RET_TEXT);
      Close();
    }
  }
  return CIMWindowBase::HandleMessage(uMsg, wParam, lParam);
}

void CTrayTipCommonDlg::OnFinalMessage(HWND hWnd) { EndFinalMessage(hWnd, nullptr); }
