#include "MemberCard.h"

#include "uikit/WinUser.h"

#include "dialogs/FriendInfoTipDlg.h"

namespace panelora {

void ShowMemberCard(HWND hWnd, std::uint32_t uid, POINT client, const RECT& rowPos) {
  CFriendInfoTipDlg* card = CFriendInfoTipDlg::s_pDlg;
  if (!card || !::IsWindowVisible(card->GetHWND()) || CFriendInfoTipDlg::s_ui32Uid != uid) {
    card = CFriendInfoTipDlg::ShowDlg(uid, hWnd);
    if (!card) return;
    card->InitData();
  }
  POINT cursor = client;
  ::ClientToScreen(hWnd, &cursor);
  POINT corner{rowPos.left, rowPos.top};
  ::ClientToScreen(hWnd, &corner);
  card->SetTipPosByOriPt(cursor, corner);
  card->KillTimerHide();
}

}  // namespace panelora
