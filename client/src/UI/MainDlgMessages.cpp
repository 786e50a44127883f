// The main window's own messages ahead of the kit: the menu replies, the
// login form's keys, the hover card over heads, the chosen search result,
// the nickname request and the end of the reconnect wait.

#include "UI/MainDlg.h"

#include "UI/AccountListWnd.h"
#include "UI/ListKinds.h"
#include "dialogs/CommonDlgMgr.h"
#include "dialogs/FriendInfoTipDlg.h"
#include "dialogs/SelfInfoDlg.h"
#include "messra/IMMain.h"
#include "platform/Message.h"
#include "platform/Process.h"
#include "uikit/ButtonUI.h"
#include "uikit/ContainerUI.h"
#include "uikit/EditUI.h"
#include "uikit/RichEditUI.h"
#include "uikit/WinInput.h"

using namespace DuiLib;

namespace {

constexpr UINT kFirstMenuReply = 1126;
constexpr UINT kLastMenuReply = 1140;
constexpr UINT_PTR kRefreshTimer = 3;
constexpr UINT kSearchResultChosen = 1150;
constexpr UINT kEditNickname = 1161;

}  // namespace

void MainDlg::OpenAccountDropDown() { OpenAccountList(*this); }

// The paint manager's filter sees a key first: Tab cycles the two login
// fields and never reaches a control; Up goes to the account field; Down
// from it opens the saved accounts. Then the window's own handling: Caps Lock
// shows the warning under the password field, and other keys bring the
// focus back to a login field.
bool MainDlg::OnLoginKey(WPARAM key) {
  CControlUI* focus = m_PaintManager.GetFocus();
  CControlUI* account = m_ui.editAccount;
  CControlUI* password = m_ui.editPsw;
  if (key == VK_TAB) {
    if (!focus && account)
      account->SetFocus();
    else if (focus && focus == account && password)
      password->SetFocus();
    else if (focus && focus == password && account)
      account->SetFocus();
    return true;
  }
  if (IsLoginViewShown()) {
    if (key == VK_UP && account) {
      account->SetFocus();
    } else if (key == VK_DOWN && account && focus == account) {
      if (m_ui.vltAccAndPsw) m_ui.vltAccAndPsw->SetBkImage(u"file='logindlg/acc_and_psw0.png'");
      OpenAccountDropDown();
      return true;
    }
  }
  if (key == VK_CAPITAL && m_ui.lbLockTip)
    m_ui.lbLockTip->SetVisible(focus && focus == password && (GetKeyState(VK_CAPITAL) & 1));
  // Enter belongs to the login button the search keys focused: its login
  // puts the focus on the field that is missing.
  if (key != VK_UP && key != VK_DOWN && key != VK_RETURN) FocusLoginFieldForKey();
  return false;
}

void MainDlg::FocusLoginFieldForKey() {
  CControlUI* focus = m_PaintManager.GetFocus();
  CControlUI* account = m_ui.editAccount;
  CControlUI* password = m_ui.editPsw;
  if (account && account->IsVisible() && focus != password) {
    if (focus != account) account->SetFocus();
  } else if (password && password->IsVisible() && !(account && account->IsFloat())) {
    if (focus != password) password->SetFocus();
  }
}

void MainDlg::OnPointerMove(POINT pt) {
  CControlUI* control = m_PaintManager.FindControl(pt);
  const int kind = control ? control->GetKindCode() : kKindNone;
  if (kind == kKindFriendHead || kind == kKindRecentFriendHead) {
    const auto uid = static_cast<std::uint32_t>(control->GetTag());
    CFriendInfoTipDlg* card = CFriendInfoTipDlg::s_pDlg;
    if (!card || !IsWindowVisible(card->GetHWND()) || card->GetUserId() != uid) {
      card = CFriendInfoTipDlg::ShowDlg(uid, m_hWnd);
      if (card) card->InitData();
    }
    if (card) {
      POINT corner{control->GetX(), control->GetY()};
      ClientToScreen(m_hWnd, &corner);
      card->SetTipPos(corner, m_hWnd);
      card->KillTimerHide();
    }
  } else {
    CFriendInfoTipDlg::HideDlg();
  }
  // The library answers with the level's tooltip text, on every move.
  if (control && (control == m_ui.btnLevel || control == m_ui.btnLv)) IMMain::Instance().GetUserExpStr(false);
}

void MainDlg::OnSearchResultChosen(WPARAM chosen) {
  ClearSearch();
  if (!chosen) return;
  const struct {
    CControlUI* page;
    CControlUI* focus;
  } kPages[] = {{m_ui.hltFriend, m_ui.lstFriend},
                {m_ui.hltGroup, m_ui.lstGroup},
                {m_ui.hltRecentContact, m_ui.lstRecentContact}};
  for (const auto& p : kPages) {
    if (p.page && p.page->IsVisible()) {
      if (p.focus) p.focus->SetFocus();
      return;
    }
  }
  if (m_ui.hltGame) m_ui.hltGame->SetFocus();
}

void MainDlg::OnEditNicknameRequest(LPARAM what) {
  if (what != 2 && what != 10) return;
  if (CSelfInfoDlg* self = CCommonDlgMgr::Instance().ShowSelfInfoDlg(nullptr)) self->EditNickName();
}

bool MainDlg::HandleInputMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  result = 0;
  TrackWindowInput(uMsg, wParam, lParam);
  if (uMsg >= kFirstMenuReply && uMsg <= kLastMenuReply) {
    // A reply carries a pointer for submenus: only this process's menus count.
    if (platform::CurrentMessageSenderProcessId() != GetCurrentProcessId()) return false;
    return OnMenuCommand(uMsg, wParam, lParam);
  }
  if (uMsg == kSearchResultChosen || uMsg == kEditNickname) {
    // Private numbers: another program's use of them changes nothing.
    if (platform::CurrentMessageSenderProcessId() != GetCurrentProcessId()) return false;
    if (uMsg == kSearchResultChosen)
      OnSearchResultChosen(wParam);
    else
      OnEditNicknameRequest(lParam);
    return false;
  }
  if (uMsg == WM_MOUSEMOVE) {
    OnPointerMove(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
    return false;
  }
  if (uMsg == WM_KEYDOWN) return OnLoginKey(wParam);
  if (uMsg == WM_TIMER && wParam == kRefreshTimer) {
    KillTimer(m_hWnd, kRefreshTimer);
    if (m_ui.btnRefresh) {
      m_ui.btnRefresh->SetEnabled(true);
      m_ui.btnRefresh->SetText(u"刷新");
    }
    return true;
  }
  return false;
}
