/*
 * Shows stored conversations: contacts on one side, the chosen contact's messages on the other.
 * FillContacts asks for one message per known contact and adds a row as each non-empty answer
 * arrives, so rows appear in answer order. ShowContact and list clicks lead to Select, which
 * queries the history and hands it to ShowHistory. m_selected ties these together, since answers
 * may arrive after the choice has changed or the window has gone.
 */
#include "colloq/MsgMgrDlg.h"

#include "colloq/ChatDlgMap.h"
#include "messra/GroupInfo.h"
#include "messra/IMDataMgr.h"
#include "messra/IMMain.h"
#include "richedit/ContentList.h"
#include "richedit/UIRichEditEx.h"
#include "runtime/CodeConversion.h"
#include "uikit/ListUI.h"

#include "ContentJson.h"

using namespace DuiLib;

CDuiString CMsgMgrDlg::GetSkinFile() { return CDuiString(u"xml\\MsgMgrDlg.xml"); }

CControlUI* CMsgMgrDlg::CreateControl(LPCTSTR pstrClass) {
  if (CDuiString(pstrClass) == u"RichEditEx") return new CRichEditExUI;
  return nullptr;
}

void CMsgMgrDlg::InitIMWindow() {
  m_pContacts = static_cast<CListUI*>(m_PaintManager.FindControl(u"lst_contacts"));
  m_pHistory = static_cast<CRichEditExUI*>(m_PaintManager.FindControl(u"re_history"));
  if (m_pHistory) m_pHistory->SetReadOnly(true);
  FillContacts();
}

void CMsgMgrDlg::FillContacts() {
  CIMDataMgr& data = CIMDataMgr::Instance();
  std::vector<std::pair<int, std::uint32_t>> all;
  for (std::uint32_t uid : data.Friends()) all.emplace_back(CHAT_FRIEND, uid);
  for (const auto& [id, g] : data.Groups()) all.emplace_back(CHAT_GROUP, id);
  for (const auto& [id, t] : data.TmpGroups()) all.emplace_back(CHAT_TMP_GROUP, id);
  for (const auto& [id, f] : data.FacGroups()) all.emplace_back(CHAT_FACTION, id);
  // Only contacts with history take a row: each is asked for its newest message.
  std::weak_ptr<bool> alive = m_alive;
  for (const auto& contact : all) {
    IMMain::Instance().QueryChatHistory(
        static_cast<std::uint8_t>(contact.first), contact.second, 0, 1,
        [this, alive, contact](const std::vector<im_message>& messages) {
          // The alive check must come first: once the window is gone, reading m_pContacts through
          // this would touch freed memory.
          if (alive.expired() || messages.empty() || !m_pContacts) return;
          CIMDataMgr& d = CIMDataMgr::Instance();
          std::u16string name;
          switch (contact.first) {
            case CHAT_FRIEND: name = d.GetUserNameW(contact.second); break;
            case CHAT_GROUP: name = d.GetGroupName(contact.second); break;
            case CHAT_TMP_GROUP: name = d.GetTmpGroupName(contact.second); break;
            default:
              if (const fac_group_info* f = d.GetFacGroupInfo(contact.second)) name = f->strFacName;
          }
          auto* row = new CListLabelElementUI;
          row->SetText(colloq::PlainName(name).c_str());
          row->SetFixedHeight(28);
          m_pContacts->Add(row);
          // The row and its contact are added together, so that row i of the list stays
          // m_contacts[i], which Select depends on.
          m_contacts.push_back(contact);
          // ShowContact may have named this contact before its row existed; the selection is made
          // up for here.
          if (contact == m_selected) Select(static_cast<int>(m_contacts.size()) - 1);
        });
  }
}

// A negative kind stores {-1, 0}, which equals no contact. Nothing is then selected, and a history
// answer still on its way is dropped.
void CMsgMgrDlg::ShowContact(int kind, std::int64_t id) {
  m_selected = kind < 0 ? std::pair<int, std::uint32_t>{-1, 0}
                        : std::pair<int, std::uint32_t>{kind, static_cast<std::uint32_t>(id)};
  for (std::size_t i = 0; i < m_contacts.size(); ++i)
    if (m_contacts[i] == m_selected) Select(static_cast<int>(i));
}

void CMsgMgrDlg::Select(int index) {
  // Also catches the -1 a list reports when no row is selected.
  if (index < 0 || index >= static_cast<int>(m_contacts.size())) return;
  m_selected = m_contacts[index];
  // When the call comes from the list's own itemselect, the row is already current and is not
  // selected again.
  if (m_pContacts && m_pContacts->GetCurSel() != index) m_pContacts->SelectItem(index, false, false);
  std::weak_ptr<bool> alive = m_alive;
  const auto chosen = m_selected;
  IMMain::Instance().QueryChatHistory(static_cast<std::uint8_t>(chosen.first), chosen.second, 0, 100,
                                      [this, alive, chosen](const std::vector<im_message>& messages) {
                                        // If the user picks A and then B, A's late answer finds
                                        // m_selected at B and is ignored, so it cannot replace B's
                                        // history.
                                        if (!alive.expired() && chosen == m_selected) ShowHistory(messages);
                                      });
}

void CMsgMgrDlg::ShowHistory(const std::vector<im_message>& messages) {
  if (!m_pHistory) return;
  m_pHistory->Clear();
  // The paragraph entries hold text positions, so they must go together with the text they point
  // into.
  m_pHistory->GetParaList().clear();
  CIMDataMgr& data = CIMDataMgr::Instance();
  for (const im_message& m : messages) {
    const std::time_t t = m.ui32MsgTime;
    std::tm tm{};
    localtime_r(&t, &tm);
    char when[40];
    std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &tm);
    // An own message takes the user's id, because ui32Uid may hold the other side of the
    // conversation.
    const std::uint32_t sender = m.bSelf ? data.m_ui32SelfUid : m.ui32Uid;
    ContentList items{new ContentString(data.GetUserNameW(sender) + u"  " + CodeConversion::utf82w(when) + u"\n")};
    ParaInfo head;
    head.kind = -1;
    head.textColor = m.bSelf ? 0x8A6A2E : 0x2E8A3C;
    head.spaceBefore = 6;
    head.firstPos = m_pHistory->GetTextLength();
    // An empty selection at the end makes ReplaceContent append and leave the earlier messages
    // alone.
    m_pHistory->SetSel(head.firstPos, head.firstPos);
    m_pHistory->ReplaceContent(items);
    // Positions are inclusive: if the text grows from 100 to 130, the paragraph runs from 100 to
    // 129.
    head.lastPos = m_pHistory->GetTextLength() - 1;
    m_pHistory->GetParaList().push_back(head);

    ContentList body;
    colloq::ReadPeerContent(m.strJson, body);
    // Plain messages have no JSON, and JSON that yields no items is treated alike: the text body
    // is shown instead.
    if (body.empty()) body.push_back(new ContentString(m.strContent));
    // The break ends the body's paragraph, so the next heading starts on its own line.
    body.push_back(new ContentString(u"\n"));
    ParaInfo para;
    para.kind = -1;
    para.leftIndent = 12;
    para.firstPos = m_pHistory->GetTextLength();
    m_pHistory->SetSel(para.firstPos, para.firstPos);
    m_pHistory->ReplaceContent(body);
    para.lastPos = m_pHistory->GetTextLength() - 1;
    m_pHistory->GetParaList().push_back(para);
  }
  // Layout runs once, after all text and paragraph entries are in place.
  m_pHistory->UpdateLayout();
  m_pHistory->Invalidate();
}

std::u16string CMsgMgrDlg::HistoryText() const {
  return m_pHistory ? std::u16string(m_pHistory->GetText()) : std::u16string();
}

void CMsgMgrDlg::Notify(TNotifyUI& msg) {
  if (msg.sType == u"itemselect" && msg.pSender == m_pContacts) return Select(m_pContacts->GetCurSel());
  if (msg.sType == u"click" && msg.pSender && msg.pSender->GetName() == u"btn_close") return Close(1);
  CIMWindowBase::Notify(msg);
}

// The callback makes CChatDlgMap forget this window, so that a later request does not get a closed
// one.
void CMsgMgrDlg::OnFinalMessage(HWND hWnd) {
  EndFinalMessage(hWnd, [] { CChatDlgMap::Instance().ForgetMsgMgr(); });
}
