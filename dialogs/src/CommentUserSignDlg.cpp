/*
 * Runs one shared popup that shows a user's signature beside an owner window. ShowDlg and HideDlg
 * neither show nor close anything themselves: each starts its own timer if it is not yet running
 * and cancels the other's, and HandleMessage acts when one fires. Showing the window also requests
 * the user's data, and the change event leads through OnIMEvent to UpdateData, which fills and
 * resizes the popup. s_pDlg is set only after a successful Create and cleared in OnFinalMessage,
 * so the next ShowDlg makes a new window.
 */
#include "dialogs/CommentUserSignDlg.h"

#include <algorithm>

#include "messra/IMDataMgr.h"
#include "messra/IMMain.h"
#include "uikit/ControlUI.h"
#include "uikit/RichEditUI.h"
#include "uikit/WinUser.h"
#include "utilon/WindowUtils.h"

#include "ProfileText.h"

using namespace DuiLib;

namespace {

// The signature box of the layout: the popup's width less its borders and
// margins, so the text wraps here as it does in the box.
constexpr int kTextMaxWidth = 171;
// Added once for each wrapped line: two lines measuring 32 high together give 32 + 2 * 4 = 40.
constexpr int kLineExtra = 4;
constexpr int kBottomGap = 10;
constexpr int kOwnerGap = 10;

}  // namespace

CCommentUserSignDlg* CCommentUserSignDlg::s_pDlg = nullptr;
HWND CCommentUserSignDlg::s_hOwner = nullptr;
std::uint32_t CCommentUserSignDlg::s_ui32Uid = 0;

CDuiString CCommentUserSignDlg::GetSkinFile() { return CDuiString(u"xml\\CommentUserSignDlg.xml"); }

// Returns null only when the window cannot be created; s_pDlg then stays null and the next call
// tries again.
CCommentUserSignDlg* CCommentUserSignDlg::ShowDlg(std::uint32_t uid, HWND hOwner) {
  s_hOwner = hOwner;
  s_ui32Uid = uid;
  if (!s_pDlg) {
    auto* dlg = new CCommentUserSignDlg;
    dlg->m_uid = uid;
    if (!dlg->Create(nullptr, u"", WS_POPUP, WS_EX_TOOLWINDOW)) return nullptr;
    s_pDlg = dlg;
  }
  s_pDlg->m_uid = uid;
  // A pending show timer is left alone, because setting it again would restart the delay and
  // repeated calls could put the popup off for as long as they went on.
  if (!IsWindowVisible(s_pDlg->GetHWND()) && !s_pDlg->m_bShowTimer) s_pDlg->SetTimerShow();
  // Cancels a hide still pending from the last target, so moving straight to another user keeps
  // the window.
  s_pDlg->KillTimerHide();
  return s_pDlg;
}

void CCommentUserSignDlg::HideDlg() {
  if (!s_pDlg) return;
  // A hide already counting down is not restarted, so repeated calls do not prolong the popup's
  // life.
  if (!s_pDlg->m_bHideTimer) s_pDlg->SetTimerHide();
  // A pointer that leaves before the delay has run out never brings the popup up.
  s_pDlg->KillTimerShow();
}

void CCommentUserSignDlg::CloseDlg() {
  if (s_pDlg) s_pDlg->Close(1);
}

void CCommentUserSignDlg::SetTimerShow() {
  // A window timer repeats until it is killed, so the WM_TIMER handler has to kill it to act once.
  // The flag mirrors the timer and must change together with it.
  SetTimer(m_hWnd, kTimerShow, kTimerDelay, nullptr);
  m_bShowTimer = true;
}
void CCommentUserSignDlg::SetTimerHide() {
  SetTimer(m_hWnd, kTimerHide, kTimerDelay, nullptr);
  m_bHideTimer = true;
}
void CCommentUserSignDlg::KillTimerShow() {
  KillTimer(m_hWnd, kTimerShow);
  m_bShowTimer = false;
}
void CCommentUserSignDlg::KillTimerHide() {
  KillTimer(m_hWnd, kTimerHide);
  m_bHideTimer = false;
}

void CCommentUserSignDlg::InitIMWindow() {
  m_pComment = m_PaintManager.FindControl(u"btn_comment");
  m_pSign = panelora::FindAs<CRichEditUI>(m_PaintManager, u"edit_user_sign", u"RichEdit");
  // Paired with RemoveListener in OnFinalMessage; without that the notifier would keep a pointer
  // to a window that has gone.
  IMMain::Instance().AddListener(this);
}

SIZE CCommentUserSignDlg::GetTextSize(const std::u16string& text) {
  const panelora::Wrapped size = panelora::WrapText(m_PaintManager, text, 0, kTextMaxWidth);
  return SIZE{size.width, size.height + size.lines * kLineExtra};
}

// Does nothing while the user's record is not there yet; the change event calls it again later.
void CCommentUserSignDlg::UpdateData() {
  const user_info* r = CIMDataMgr::Instance().GetUserInfo(m_uid);
  if (!r) return;
  const std::u16string text = u"个性签名更新：" + r->strSign;
  const SIZE size = GetTextSize(text);
  if (m_pSign) m_pSign->SetText(text.c_str());
  const int buttonHeight = m_pComment ? m_pComment->GetFixedHeight() : 0;
  // The height follows the wrapped text: text of 40 and a button of 24 give 40 + 24 + 10 = 74.
  // SWP_NOMOVE makes the two zero coordinates count for nothing.
  SetWindowPos(m_hWnd, nullptr, 0, 0, kWidth, size.cy + buttonHeight + kBottomGap,
               SWP_NOMOVE | SWP_NOACTIVATE | SWP_NOZORDER);
  WindowUtils::DisableIME(m_hWnd);
}

void CCommentUserSignDlg::SetTipPos(POINT pt, HWND) {
  SetWindowPos(m_hWnd, nullptr, pt.x, pt.y, 0, 0, SWP_NOACTIVATE | SWP_NOSIZE | SWP_NOZORDER);
}

// Puts the popup beside the owner window, on the side nearer to pt.x, and takes its top from
// pt2.y. The popup's current size enters the sum, so a later resize is not allowed for until the
// next call.
void CCommentUserSignDlg::SetTipPosByOriPt(POINT pt, POINT pt2) {
  RECT self{}, owner{};
  ::GetWindowRect(m_hWnd, &self);
  ::GetWindowRect(s_hOwner, &owner);
  const int w = self.right - self.left, h = self.bottom - self.top;
  MONITORINFO info{};
  info.cbSize = sizeof(info);
  GetMonitorInfoW(MonitorFromWindow(m_hWnd, MONITOR_DEFAULTTONEAREST), &info);
  const RECT work = info.rcWork;
  const int leftX = owner.left - w - kOwnerGap;
  const int rightX = owner.right + kOwnerGap;
  const bool nearerLeft = std::abs(pt.x - owner.left) < std::abs(pt.x - owner.right);
  int x = nearerLeft ? leftX : rightX;
  // The other side is taken when the preferred one runs off the work area. With an owner from 100
  // to 300, a popup 200 wide and pt.x at 120, leftX is 100 - 200 - 10 = -110, so on a work area
  // starting at 0 the popup goes to 310.
  if (x >= work.left) {
    if (x + w > work.right) x = leftX;
  } else {
    x = rightX;
  }
  // The popup is pushed back inside the work area: at y 900 with a height of 200 and a bottom of
  // 1040, it moves up to 840.
  int y = pt2.y;
  if (y < work.top)
    y = work.top;
  else if (y + h > work.bottom)
    y = work.bottom - h;
  // Spares a window move when repeated calls work out the same place.
  if (x == m_lastPos.x && y == m_lastPos.y) return;
  m_lastPos = POINT{x, y};
  SetWindowPos(m_hWnd, nullptr, x, y, 0, 0, SWP_NOACTIVATE | SWP_NOSIZE | SWP_NOZORDER);
}

LRESULT CCommentUserSignDlg::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  if (uMsg == WM_TIMER && wParam == kTimerShow) {
    // Shown without taking the focus, so the window the user is working in stays active.
    ShowWindow(true, false);
    KillTimerShow();
    IMMain::Instance().GetUserInfoEx(m_uid, false);
    IMMain::Instance().GetUserOnlineRole(m_uid, false);
    return 0;
  }
  if (uMsg == WM_TIMER && wParam == kTimerHide) {
    KillTimerHide();
    Close(1);
    return 0;
  }
  // TrackMouseEvent delivers one WM_MOUSELEAVE and then stops, so tracking is asked for anew on
  // each entry. m_bMouseIn keeps it from being asked for on every move in between.
  if (uMsg == WM_MOUSEMOVE && !m_bMouseIn) {
    TRACKMOUSEEVENT track{};
    track.cbSize = sizeof(track);
    track.dwFlags = TME_LEAVE;
    track.hwndTrack = m_hWnd;
    if (TrackMouseEvent(&track)) {
      m_bMouseIn = true;
      // The popup stays open while the pointer is on it; leaving starts the hide delay again.
      KillTimerHide();
    }
  } else if (uMsg == WM_MOUSELEAVE) {
    m_bMouseIn = false;
    SetTimerHide();
  }
  return CIMWindowBase::HandleMessage(uMsg, wParam, lParam);
}

void CCommentUserSignDlg::Notify(TNotifyUI& msg) {
  if (msg.sType == u"click" && msg.pSender && msg.pSender->GetName() == u"btn_comment") {
    ProtoValue request(ProtoValue::ObjectType);
    request[u"ui32FriId"] = s_ui32Uid;
    IMMisc::Instance().ZoneSigComment(request);
    Close(1);
    KillTimerHide();
    return;
  }
  CIMWindowBase::Notify(msg);
}

void CCommentUserSignDlg::OnIMEvent(unsigned long event, unsigned int, long param2, const ProtoValue&) {
  // The event carries the user's id in param2; changes to other users are ignored.
  if (event == IMEVT_USER_INFO_CHANGED && static_cast<std::uint32_t>(param2) == m_uid) UpdateData();
}

void CCommentUserSignDlg::OnFinalMessage(HWND hWnd) {
  EndFinalMessage(hWnd, [this] {
    IMMain::Instance().RemoveListener(this);
    // Cleared only if it still names this window, so that a newer popup is not forgotten.
    if (s_pDlg == this) s_pDlg = nullptr;
  });
}
