#include "dialogs/ModifyCommonDlg.h"

#include "messra/IMDataMgr.h"
#include "messra/IMMain.h"
#include "uikit/ButtonUI.h"
#include "uikit/EditUI.h"
#include "uikit/LabelUI.h"
#include "uikit/WinUser.h"
#include "utilon/WordFilter.h"

#include "dialogs/BubbleTip.h"

using namespace DuiLib;

namespace {

std::uint32_t U32(const ProtoValue& v, const char16_t* key) {
  const ProtoValue& n = v[key];
  return n.isInt() ? static_cast<std::uint32_t>(n.integer()) : 0;
}

}  // namespace

CModifyCommonDlg::CModifyCommonDlg(DLG_TYPE type) : m_type(type) {}

CDuiString CModifyCommonDlg::GetSkinFile() { return u"xml\\ModifyCommonDlg.xml"; }

void CModifyCommonDlg::LoadControls() {
  m_pEditNewData = static_cast<CEditUI*>(m_PaintManager.FindControl(u"edit_new_data"));
  m_pLbTitle = static_cast<CLabelUI*>(m_PaintManager.FindControl(u"lb_title"));
  m_pLbNote = static_cast<CLabelUI*>(m_PaintManager.FindControl(u"lb_note"));
  m_pBtnOk = static_cast<CButtonUI*>(m_PaintManager.FindControl(u"btn_ok"));
  m_pBtnCancel = static_cast<CButtonUI*>(m_PaintManager.FindControl(u"btn_cancel"));
}

void CModifyCommonDlg::InitIMWindow() { LoadControls(); }

void CModifyCommonDlg::InitData(const ProtoValue& data) {
  m_data = data;
  const char16_t* title = m_type == kRemark ? u"修改备注" : u"修改群昵称";
  if (m_pLbTitle) m_pLbTitle->SetText(title);
  if (m_pLbNote) m_pLbNote->SetText(title);
  SetWindowTextW(m_hWnd, title);
  CIMDataMgr& data_mgr = CIMDataMgr::Instance();
  const std::uint32_t uid = U32(m_data, u"m_ui32Uid");
  std::u16string text;
  if (m_type == kRemark) {
    if (const user_info* user = data_mgr.GetUserInfo(uid)) text = user->strRemark.empty() ? user->strNick : user->strRemark;
  } else if (const group_member_info* member = data_mgr.GetGroupMemberInfo(U32(m_data, u"m_ui32GrpId"), uid)) {
    text = member->strNick;
    if (text.empty()) {
      if (const user_info* user = data_mgr.GetUserInfo(uid)) text = user->strNick;
    }
  }
  if (m_pEditNewData) m_pEditNewData->SetText(text.c_str());
}

void CModifyCommonDlg::Notify(TNotifyUI& msg) {
  if (!msg.pSender) return;
  const CDuiString name = msg.pSender->GetName();
  if (msg.sType == u"click") {
    if (name == u"btn_close" || name == u"btn_cancel") {
      Close(1);
    } else if (name == u"edit_new_data") {
      m_pEditNewData->SetFocus();
      m_pEditNewData->SetSel(0, -1);
    } else if (name == u"btn_ok") {
      OnOk();
    }
  } else if (msg.sType == u"return" && name == u"edit_new_data") {
    OnOk();
  }
}

void CModifyCommonDlg::OnOk() {
  CIMDataMgr& data = CIMDataMgr::Instance();
  if (!data.m_bConnected) {
    CBubbleTip::Instance().ShowTips(m_hWnd, u"服务器连接已断开！");
    Close(1);
    return;
  }
  const std::u16string text = m_pEditNewData ? std::u16string(m_pEditNewData->GetText()) : std::u16string();
  if (CWordFilter::Instance().FilterWords(text)) {
    CBubbleTip::Instance().ShowTips(m_hWnd, u"不适当的文字内容，请重新输入！");
    return;
  }
  const std::uint32_t uid = U32(m_data, u"m_ui32Uid");
  if (m_type == kRemark) {
    const user_info* user = data.GetUserInfo(uid);
    if (user && user->strRemark != text) {
      ProtoValue request(ProtoValue::ObjectType);
      request[u"ui32Uid"] = user->ui32Uid;
      request[u"strRemark"] = text;
      IMMain::Instance().ModifyFriendRemark(request);
    }
  } else {
    const std::uint32_t groupId = U32(m_data, u"m_ui32GrpId");
    const group_member_info* member = data.GetGroupMemberInfo(groupId, uid);
    if (member && member->strNick != text) {
      ProtoValue request(ProtoValue::ObjectType);
      request[u"ui32GrpId"] = groupId;
      request[u"ui32Uid"] = uid;
      request[u"strNick"] = text;
      IMMain::Instance().ModifyGroupMemInfo(request);
    }
  }
  Close(1);
}

void CModifyCommonDlg::OnFinalMessage(HWND hWnd) { EndFinalMessage(hWnd, nullptr); }
