#include "dialogs/MsgTrayTipDlg.h"

#include <algorithm>
#include <vector>

#include "messra/IMMain.h"
#include "runtime/CommonUtils.h"
#include "uikit/ButtonUI.h"
#include "uikit/ListUI.h"
#include "uikit/WinUser.h"
#include "utilon/WindowUtils.h"

#include "TrayHover.h"
#include "dialogs/IMWindowMsg.h"
#include "dialogs/PaneloraLibAgent.h"
#include "dialogs/TrayMsgElement.h"

using namespace DuiLib;

CMsgTrayTipDlg* CMsgTrayTipDlg::s_pDlg = nullptr;

CMsgTrayTipDlg* CMsgTrayTipDlg::ShowDlg() {
  if (!s_pDlg) {
    auto* dlg = new CMsgTrayTipDlg;
    s_pDlg = dlg;
    if (!dlg->Create(nullptr, u"", UI_WS_POPUP, UI_WS_EX_TOPMOST | UI_WS_EX_TOOLWINDOW)) {
      // A refused creation may have deleted the window already.
      s_pDlg = nullptr;
      return nullptr;
    }
  } else {
    s_pDlg->KillTimerHide();
  }
  s_pDlg->ShowWindow(true, false);
  return s_pDlg;
}

void CMsgTrayTipDlg::HideDlg() {
  if (s_pDlg) s_pDlg->SetTimerHide();
}

CMsgTrayTipDlg::CMsgTrayTipDlg() : m_hover(std::make_unique<TrayHover>(kHideTimer)) {}
CMsgTrayTipDlg::~CMsgTrayTipDlg() = default;

void CMsgTrayTipDlg::SetTimerHide() { m_hover->SetTimerHide(m_hWnd, kHideDelayMs); }
void CMsgTrayTipDlg::KillTimerHide() { m_hover->KillTimerHide(m_hWnd); }
bool CMsgTrayTipDlg::IsPointerInside() const { return m_hover->IsPointerInside(); }
bool CMsgTrayTipDlg::IsHidePending() const { return m_hover->IsHidePending(); }
bool CMsgTrayTipDlg::IsMenuOpen() const { return m_hover->IsMenuOpen(); }

CDuiString CMsgTrayTipDlg::GetSkinFile() { return u"xml\\MsgTrayTip.xml"; }

void CMsgTrayTipDlg::InitIMWindow() {
  m_pList = static_cast<CListUI*>(m_PaintManager.FindControl(u"lst_msgs"));
  m_pBtnOpen = static_cast<CButtonUI*>(m_PaintManager.FindControl(u"btn_open_tip"));
  m_pBtnCancel = static_cast<CButtonUI*>(m_PaintManager.FindControl(u"btn_cancel_tip"));
  m_pBtnConfig = static_cast<CButtonUI*>(m_PaintManager.FindControl(u"btn_config"));
  InitData();
  CNotificationAlert::Instance().AddAlertNotifier(this);
  WindowUtils::DisableIME(m_hWnd);
}

void CMsgTrayTipDlg::InitData() {
  m_total = 0;
  if (!m_pList) return;
  m_pList->RemoveAll();
  CNotificationAlert& alerts = CNotificationAlert::Instance();
  const CNotificationAlert::MsgList& list = alerts.GetMsgList();
  for (auto it = list.rbegin(); it != list.rend(); ++it) {
    const CNotificationData& entry = **it;
    m_total += entry.count;
    if (alerts.IsMsgIgnored(entry.type, entry.id)) continue;
    auto* row = new CTrayMsgElement(entry.type, entry.id);
    m_pList->Add(row);
    row->Fill(entry);
    if (m_pList->GetCount() >= kMaxRows) break;
  }
  ResizeWnd();
}

void CMsgTrayTipDlg::ResizeWnd() {
  const int rows = m_pList ? m_pList->GetCount() : 0;
  if (rows <= 0) {
    Close();
    return;
  }
  RECT rc{};
  ::GetWindowRect(m_hWnd, &rc);
  const int height = rows * CTrayMsgElement::kRowHeight + kFrameHeight;
  SetWindowPos(m_hWnd, nullptr, rc.left, rc.bottom - height, rc.right - rc.left, height,
               SWP_NOZORDER | SWP_NOACTIVATE);
}

void CMsgTrayTipDlg::OnMsgAlertNotify(int event, CNotificationData* pData) {
  // The clear event carries no entry but leaves rows of freed senders.
  if (pData || event == ALERT_EVENT_CLEARED) InitData();
}

CTrayMsgElement* CMsgTrayTipDlg::GetRow(int index) const {
  if (!m_pList || index < 0 || index >= m_pList->GetCount()) return nullptr;
  return dynamic_cast<CTrayMsgElement*>(m_pList->GetItemAt(index));
}

void CMsgTrayTipDlg::Notify(TNotifyUI& msg) {
  if (msg.sType == u"click") {
    HandleClick(msg);
  } else if (msg.sType == u"itemselect") {
    PostMessageW(m_hWnd, WM_LBUTTONUP, 0, 0);
    PostMessageW(m_hWnd, WM_TRAY_NOTIFY, msg.wParam, msg.lParam);
  } else if ((msg.sType == u"itemhover" || msg.sType == u"itemleave") && msg.pSender &&
             msg.pSender->GetKindCode() == CTrayMsgElement::kRowKind) {
    static_cast<CTrayMsgElement*>(msg.pSender)->SetHover(msg.sType == u"itemhover");
  }
}

void CMsgTrayTipDlg::HandleClick(TNotifyUI& msg) {
  CControlUI* sender = msg.pSender;
  if (!sender) return;
  if (sender->GetKindCode() == CTrayMsgElement::kIgnoreKind) {
    IgnoreRow(reinterpret_cast<CTrayMsgElement*>(sender->GetTag()));
    return;
  }
  const CDuiString name = sender->GetName();
  if (name == u"btn_close") {
    Close();
  } else if (name == u"btn_config") {
    m_hover->OpenMenu(m_hWnd, GetSkinFolder(), sender);
  } else if (name == u"btn_open_tip") {
    OpenAll();
  } else if (name == u"btn_cancel_tip") {
    MarkAllRead();
  }
}

void CMsgTrayTipDlg::OpenAll() {
  // The chat side may take entries out while it opens a chat: walk a copy
  // and skip what has left the queue meanwhile.
  CNotificationAlert& alerts = CNotificationAlert::Instance();
  const std::vector<CNotificationData*> entries(alerts.GetMsgList().begin(), alerts.GetMsgList().end());
  for (CNotificationData* entry : entries) {
    const auto& now = alerts.GetMsgList();
    if (std::find(now.begin(), now.end(), entry) == now.end()) continue;
    CPaneloraLibAgent::Instance().PopMsgDlg(entry);
  }
}

void CMsgTrayTipDlg::MarkAllRead() {
  CNotificationAlert& alerts = CNotificationAlert::Instance();
  for (const CNotificationData* entry : alerts.GetMsgList())
    IMMain::Instance().MarkMsgAsRead(entry->type, CommonUtils::LowIntOfBigInt(entry->id));
  alerts.Clear();
  Close();
}

void CMsgTrayTipDlg::IgnoreRow(CTrayMsgElement* row) {
  if (!row) return;
  // The queue's change rebuilds the rows: the row and its button go then.
  const int type = row->GetAlertType();
  const std::uint64_t id = row->GetAlertId();
  std::unique_ptr<CNotificationData> taken(CNotificationAlert::Instance().GetMsg(type, id, true));
  IMMain::Instance().MarkMsgAsRead(type, CommonUtils::LowIntOfBigInt(id));
}

void CMsgTrayTipDlg::PopRow(int index) {
  const CTrayMsgElement* row = GetRow(index);
  if (!row) return;
  if (CNotificationData* entry = CNotificationAlert::Instance().GetMsg(row->GetAlertType(), row->GetAlertId(), false))
    CPaneloraLibAgent::Instance().PopMsgDlg(entry);
}

LRESULT CMsgTrayTipDlg::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  switch (uMsg) {
    case WM_MOUSEMOVE:
    case WM_NCMOUSEMOVE:
      m_hover->OnMouseMove(m_hWnd, uMsg == WM_NCMOUSEMOVE);
      break;
    case WM_MOUSELEAVE:
    case WM_NCMOUSELEAVE:
      m_hover->OnMouseLeave(m_hWnd, kHideDelayMs);
      break;
    case WM_TIMER:
      if (wParam == kHideTimer) {
        m_hover->OnHideTimer(m_hWnd);
        Close();
      }
      break;
    case WM_TRAY_NOTIFY:
      PopRow(static_cast<int>(wParam));
      break;
    case WM_MSG_SETTING_MENU_CMD:
      m_hover->OnMenuReply();
      break;
    default:
      break;
  }
  return CIMWindowBase::HandleMessage(uMsg, wParam, lParam);
}

LRESULT CMsgTrayTipDlg::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM, BOOL& bHandled) {
  if (uMsg == WM_MSG_SETTING_MENU_CMD) OnSettingsMenuCommand(wParam);
  bHandled = FALSE;
  return 0;
}

void CMsgTrayTipDlg::OnFinalMessage(HWND hWnd) {
  CMsgTrayTipDlg* self = this;
  EndFinalMessage(hWnd, [self] {
    CNotificationAlert::Instance().RemoveAlertNotifier(self);
    if (s_pDlg == self) s_pDlg = nullptr;
  });
}
