/*
 * Takes a new nickname from the user and hands it to IMMain. A click on the OK button or Enter in
 * the edit box leads to Submit, which checks the text step by step and passes on the change. The
 * window then stays open until IMMain reports the result as an event, so it has to be registered
 * as a listener from its start to its final message.
 */
#include "dialogs/SetNickNameDlg.h"

#include "messra/IMDataMgr.h"
#include "messra/IMMain.h"
#include "runtime/CodeConversion.h"
#include "uikit/RichEditUI.h"
#include "utilon/WordFilter.h"

#include "ProfileText.h"
#include "dialogs/BubbleTip.h"
#include "dialogs/SelfInfoDlg.h"

using namespace DuiLib;

CSetNickNameDlg::CSetNickNameDlg(std::uint32_t uid) : m_uid(uid) {}

CDuiString CSetNickNameDlg::GetSkinFile() { return CDuiString(u"xml\\SetNickNameDlg.xml"); }

void CSetNickNameDlg::LoadControls() {
  m_pOk = m_PaintManager.FindControl(u"btn_ok");
  m_pEdit = panelora::FindAs<CRichEditUI>(m_PaintManager, u"edit_nick", u"RichEdit");
  m_pTip = m_PaintManager.FindControl(u"lb_modify_tip");
  if (m_pTip) m_pTip->SetToolTip(CSelfInfoDlg::kNickRules);
}

void CSetNickNameDlg::InitIMWindow() {
  LoadControls();
  IMMain::Instance().AddListener(this);
}

void CSetNickNameDlg::Submit() {
  CIMDataMgr& data = CIMDataMgr::Instance();
  if (!data.m_bConnected) {
    CBubbleTip::Instance().ShowTips(m_hWnd, u"服务器连接已断开！");
    Close(1);
    return;
  }
  std::u16string text = m_pEdit ? std::u16string(m_pEdit->GetText()) : std::u16string();
  if (CWordFilter::Instance().FilterWords(text)) {
    CBubbleTip::Instance().ShowTips(m_hWnd, u"不适当的文字内容，请重新输入！");
    return;
  }
  // Trimmed before counting, so outer blanks can't make up the length; inner ones still count: "ab
  // 张三" is 2 + 1 + 4 = 7.
  CodeConversion::trimEx(text, u" \t\r\n");
  // Counted in the narrow form: a Chinese character takes two.
  const std::size_t narrow = CodeConversion::w2s(text).size();
  if (narrow < kMinNarrow || narrow > kMaxNarrow) {
    CBubbleTip::Instance().ShowTips(m_hWnd, u"必须是6-14个字符");
    return;
  }
  const user_info* r = data.GetUserInfo(m_uid);
  // Nothing is sent for an unknown user or an unchanged nickname, and the window stays open.
  if (!r || r->strNick == text) return;
  ProtoValue changes(ProtoValue::ObjectType);
  changes[u"ui32Uid"] = r->ui32Uid;
  changes[u"strNick"] = text;
  IMMain::Instance().ModifySelfInfo(changes);
}

void CSetNickNameDlg::Notify(TNotifyUI& msg) {
  const CDuiString name = msg.pSender ? msg.pSender->GetName() : CDuiString();
  if ((msg.sType == u"click" && name == u"btn_ok") || (msg.sType == u"return" && name == u"edit_nick")) {
    Submit();
    return;
  }
  if (msg.sType == u"click" && name == u"btn_close") {
    Close(1);
    return;
  }
  CIMWindowBase::Notify(msg);
}

void CSetNickNameDlg::OnIMEvent(unsigned long event, unsigned int, long, const ProtoValue&) {
  // The result's details aren't looked at: the window closes whatever they hold.
  if (event == IMEVT_MODIFY_SELF_INFO_RESULT) Close(1);
}

void CSetNickNameDlg::OnFinalMessage(HWND hWnd) {
  // Undoes the AddListener of InitIMWindow, so that IMMain keeps no pointer to a window that is
  // gone.
  EndFinalMessage(hWnd, [this] { IMMain::Instance().RemoveListener(this); });
}
