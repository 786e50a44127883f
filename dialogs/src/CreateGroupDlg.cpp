/*
 * Shows the form for a new group and sends it as a creation request. InitIMWindow finds the
 * controls once, Notify maps the invite and OK buttons to SendCreate with different flags, and
 * SendCreate checks the texts, builds the request and closes the dialog.
 */
#include "dialogs/CreateGroupDlg.h"

#include "messra/IMMain.h"
#include "uikit/ComboUI.h"
#include "uikit/EditUI.h"
#include "uikit/OptionUI.h"
#include "uikit/RichEditUI.h"
#include "uikit/WinUser.h"
#include "utilon/WordFilter.h"

#include "dialogs/BubbleTip.h"
#include "dialogs/CommonDlgMgr.h"

using namespace DuiLib;

CDuiString CCreateGroupDlg::GetSkinFile() { return u"xml\\CreateGroupDlg.xml"; }

void CCreateGroupDlg::InitIMWindow() {
  m_pEditGroupName = static_cast<CEditUI*>(m_PaintManager.FindControl(u"edit_groupname"));
  m_pCombGroupType = static_cast<CComboUI*>(m_PaintManager.FindControl(u"comb_grouptype"));
  m_pEditGroupIntro = static_cast<CRichEditUI*>(m_PaintManager.FindControl(u"edit_group_intro"));
  m_pOptPublicGroup = static_cast<COptionUI*>(m_PaintManager.FindControl(u"opt_public_group"));
  m_pBtnInviteFriend = static_cast<CButtonUI*>(m_PaintManager.FindControl(u"btn_invite_friend"));
  m_pErrerTips = m_PaintManager.FindControl(u"errer_tips");
  // Gives the combo a selection from the start, without replacing one that is already there.
  if (m_pCombGroupType && m_pCombGroupType->GetCurSel() < 0) m_pCombGroupType->SelectItem(0, false, false);
}

void CCreateGroupDlg::Notify(TNotifyUI& msg) {
  if (msg.sType != u"click" || !msg.pSender) return;
  const CDuiString name = msg.pSender->GetName();
  if (name == u"btn_close") {
    Close(1);
  } else if (name == u"btn_min") {
    SendMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0);
  } else if (name == u"btn_invite_friend") {
    SendCreate(kFlagInvite);
  } else if (name == u"btn_ok") {
    SendCreate(kFlagCreate);
  }
}

// Needs the controls found by InitIMWindow. A rejected text or an empty name returns before
// anything is sent and leaves the dialog open for another try.
void CCreateGroupDlg::SendCreate(unsigned int flag) {
  const std::u16string intro(m_pEditGroupIntro->GetText());
  const std::u16string name(m_pEditGroupName->GetText());
  CWordFilter& filter = CWordFilter::Instance();
  if (filter.FilterWords(intro) || filter.FilterWords(name)) {
    CBubbleTip::Instance().ShowTips(m_hWnd, u"不适当的文字内容，请重新输入！");
    return;
  }
  // Blanks count: a name of one blank is a name.
  if (name.empty()) {
    m_pErrerTips->SetVisible(true);
    return;
  }
  m_pErrerTips->SetVisible(false);
  ProtoValue request(ProtoValue::ObjectType);
  request[u"ui32TempId"] = 0u;
  request[u"strGrpName"] = name;
  // A selection of -1 would become a huge unsigned type; max turns it into 0, the first item.
  request[u"ui8GrpType"] = static_cast<unsigned int>(std::max(0, m_pCombGroupType->GetCurSel()));
  request[u"strIntro"] = intro;
  request[u"ui8Verify"] = 1u;
  request[u"ui8PublicType"] = m_pOptPublicGroup->IsSelected() ? 1u : 0u;
  request[u"ui32Flag"] = flag;
  IMMain::Instance().CreateGroup(request);
  // Closes as soon as the request is handed over; its outcome is not awaited here.
  Close(1);
}

void CCreateGroupDlg::OnFinalMessage(HWND hWnd) {
  EndFinalMessage(hWnd, [] { CCommonDlgMgr::Instance().RemoveCreateGroupDlg(); });
}
