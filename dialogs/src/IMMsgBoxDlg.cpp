/*
 * Shows a message box with a text, a title and a number of buttons, sized to fit its text. Create
 * shows it and returns at once, while DoModal blocks and returns the code the box was closed with.
 * InitIMWindow binds the skin's controls, hides spare buttons and sets the size, which centring
 * relies on. Button i closes with i + 1, while the close button and Escape close with 0.
 */
#include "dialogs/IMMsgBoxDlg.h"

#include <algorithm>
#include <utility>

#include "platform/Format.h"
#include "uikit/ButtonUI.h"
#include "uikit/ContainerUI.h"
#include "uikit/WinUser.h"
#include "utilon/WindowUtils.h"

#include "dialogs/TipTextSize.h"

using namespace DuiLib;

namespace {

// The layout's minimum size is made for one line of text this large.
constexpr int kLayoutTextWidth = 205;
constexpr int kLayoutTextHeight = 18;
constexpr int kIconInsetExtra = 5;
constexpr int kPosGap = 10;  // between the box and the point it is shown at

// Indexed as normal, hot and pushed, the order in which SetButtonStyle hands them out.
constexpr LPCTSTR kPrimaryImages[3] = {
    u"file='commonbtn/public_btn_000.png' corner='3,3,3,3'",
    u"file='commonbtn/public_btn_001.png' corner='3,3,3,3'",
    u"file='commonbtn/public_btn_002.png' corner='3,3,3,3'",
};
constexpr LPCTSTR kSecondaryImages[3] = {
    u"file='commonbtn/public_btn1_000.png' corner='3,3,3,3'",
    u"file='commonbtn/public_btn1_001.png' corner='3,3,3,3'",
    u"file='commonbtn/public_btn1_002.png' corner='3,3,3,3'",
};

}  // namespace

// The low four bits of flags are the button count: 0x12 gives 2 buttons. The whole value stays in
// m_flags.
CIMMsgBoxDlg::CIMMsgBoxDlg(std::u16string text, std::u16string title, UINT flags)
    : m_text(std::move(text)), m_title(std::move(title)), m_flags(flags), m_buttonCount(static_cast<int>(flags & 0xF)) {}

CDuiString CIMMsgBoxDlg::GetSkinFile() { return CDuiString(u"xml\\IMMsgBox.xml"); }

// The object deletes itself in OnFinalMessage, so it has to come from new. The zero size is a
// placeholder until InitIMWindow sets the real one.
HWND CIMMsgBoxDlg::Create(HWND hOwner, bool bCenter) {
  HWND hWnd = CIMWindowBase::Create(hOwner, m_title.c_str(), UI_WS_POPUP, 0, 0, 0, 0, 0);
  // A refused creation may have deleted this already.
  if (!hWnd) return nullptr;
  if (bCenter) CenterWindow();
  ShowWindow(true, true);
  WindowUtils::SetForegroundWindowEx(hWnd, false);
  return hWnd;
}

// A result of 0 means the box was dismissed or could not be created; 1 and up name the button.
UINT CIMMsgBoxDlg::DoModal(HWND hOwner) {
  if (!CIMWindowBase::Create(hOwner, m_title.c_str(), UI_WS_POPUP, 0, 0, 0, 0, 0)) return 0;
  CenterWindow();
  // ShowModal shows it with the focus; shown earlier, the owner would stay usable.
  return ShowModal();
}

void CIMMsgBoxDlg::LoadControls() {
  for (int i = 0; i < kButtonCount; ++i) {
    const std::u16string name = platform::FormatW(u"btn_%d", i);
    m_buttons[i] = static_cast<CButtonUI*>(m_PaintManager.FindControl(name.c_str()));
  }
  // A control the skin lacks stays null, which is why later uses check first.
  m_pText = m_PaintManager.FindControl(u"edit_text");
  m_pTitle = m_PaintManager.FindControl(u"lb_title");
  m_pTipIcon = m_PaintManager.FindControl(u"ctl_tip_icon");
  m_pTipIconLayout = static_cast<CHorizontalLayoutUI*>(m_PaintManager.FindControl(u"hly_tip_icon"));
}

void CIMMsgBoxDlg::InitIMWindow() {
  LoadControls();
  if (m_pText) m_pText->SetText(m_text.c_str());
  if (m_pTitle) m_pTitle->SetText(m_title.c_str());
  for (int i = 0; i < kButtonCount; ++i) {
    // With a count of 2, btn_0 and btn_1 stay and the rest are hidden; a count of 0 hides them
    // all.
    if (m_buttons[i] && i >= m_buttonCount) m_buttons[i]->SetVisible(false);
  }
  if (m_buttonCount == 1) {
    SetButtonStyle(0, 0);
    SetButtonText(0, u"确定");
  }

  const SIZE text = GetTextSize(m_text.c_str());
  const SIZE min = m_PaintManager.GetMinInfo();
  if (text.cy > kLayoutTextHeight && m_pTipIconLayout && m_pTipIcon) {
    // Keeps the icon centred against the text's lines.
    m_pTipIconLayout->SetInset(RECT{0, (text.cy - m_pTipIcon->GetFixedHeight()) / 2 + kIconInsetExtra, 0, 0});
  }
  // Only text beyond the one line allowed for widens the box: with a minimum of 300, text 265 wide
  // gives 300 + 265 - 205 = 360, while text 100 wide stays at 300.
  const int width = std::max<int>(min.cx, min.cx + text.cx - kLayoutTextWidth);
  const int height = std::max<int>(min.cy, min.cy + text.cy - kLayoutTextHeight);
  SetWindowPos(m_hWnd, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  WindowUtils::DisableIME(m_hWnd);
}

SIZE CIMMsgBoxDlg::GetTextSize(LPCTSTR text) { return panelora::MeasureTipText(m_PaintManager, text); }

CButtonUI* CIMMsgBoxDlg::GetButton(int index) const {
  if (index < 0 || index >= kButtonCount) return nullptr;
  return m_buttons[index];
}

void CIMMsgBoxDlg::SetButtonText(int index, LPCTSTR text) {
  if (CButtonUI* button = GetButton(index)) button->SetText(text);
}

// Style 1 picks the secondary pictures; every other value gets the primary ones.
void CIMMsgBoxDlg::SetButtonStyle(int index, int style) {
  CButtonUI* button = GetButton(index);
  if (!button) return;
  const LPCTSTR* images = style == 1 ? kSecondaryImages : kPrimaryImages;
  button->SetNormalImage(images[0]);
  button->SetHotImage(images[1]);
  button->SetPushedImage(images[2]);
}

// Puts the box's bottom right corner kPosGap to the left of pt: for pt 500,400 and a box of 300 by
// 150 that is x = 190, y = 250. Needs a created window, since both rectangles come from m_hWnd.
void CIMMsgBoxDlg::SetIMMsgBoxPos(POINT pt) {
  const RECT monitor = WindowUtils::GetMonitorRect(m_hWnd);
  RECT rc{};
  ::GetWindowRect(m_hWnd, &rc);
  const int w = rc.right - rc.left, h = rc.bottom - rc.top;
  int x = pt.x - w - kPosGap;
  // pt.x - kPosGap is the box's right edge, so the two tests cover the left and right sides of the
  // monitor.
  if (x < monitor.left)
    x = monitor.left + kPosGap;
  else if (pt.x - kPosGap > monitor.right)
    x = monitor.right - w - kPosGap;
  int y = pt.y - h;
  if (y < monitor.top)
    y = monitor.top;
  else if (pt.y > monitor.bottom)
    y = monitor.bottom - h;
  SetWindowPos(m_hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CIMMsgBoxDlg::Notify(TNotifyUI& msg) {
  if (msg.sType == u"click") {
    if (msg.pSender && msg.pSender->GetName() == u"btn_close") {
      Close(0);
      return;
    }
    for (int i = 0; i < kButtonCount; ++i) {
      // Without the null test on the sender, a message with no sender would match the empty slot
      // of a button the skin lacks.
      if (msg.pSender && msg.pSender == m_buttons[i]) {
        Close(static_cast<UINT>(i + 1));
        return;
      }
    }
  }
  CIMWindowBase::Notify(msg);
}

LRESULT CIMMsgBoxDlg::ResponseDefaultKeyEvent(WPARAM wParam) {
  // The kit's Escape would close with 1, which reads as the first button.
  if (wParam == VK_ESCAPE) {
    Close(0);
    return TRUE;
  }
  return CIMWindowBase::ResponseDefaultKeyEvent(wParam);
}

// With no callback to run, this only finishes the window and deletes the object; no member may be
// used afterwards.
void CIMMsgBoxDlg::OnFinalMessage(HWND hWnd) { EndFinalMessage(hWnd, nullptr); }
