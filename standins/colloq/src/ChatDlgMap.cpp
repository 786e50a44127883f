/*
 * Keeps at most one window per pair of chat kind and id, and sends each incoming message either to
 * its open window or to the alert queue. Chat windows are created only in Open, which enters them
 * in two containers: m_dlgs finds a window by its key, m_order keeps the order of opening. Both
 * must hold the same pointers, so Forget removes a window from both. Messages arrive through
 * OnIMEvent and Receive; a queued alert later comes back through OpenAlert, which ends in Open or
 * in a request or message box.
 */
#include "colloq/ChatDlgMap.h"

#include <algorithm>
#include <memory>

#include "colloq/ChatDlg.h"
#include "colloq/GroupChatDlg.h"
#include "colloq/MsgMgrDlg.h"
#include "dialogs/ApplyCommonDlg.h"
#include "dialogs/CommonDlgMgr.h"
#include "dialogs/NotificationAlert.h"
#include "dialogs/PaneloraLibAgent.h"
#include "messra/GroupInfo.h"
#include "messra/IMDataMgr.h"
#include "messra/IMMain.h"
#include "richedit/ContentBase.h"
#include "uikit/WinInput.h"
#include "uikit/WinUser.h"

#include "ContentJson.h"

template class CSingleton<CChatDlgMap>;

namespace {

// Whether the user takes part in the chat.
bool IsMember(int kind, std::uint32_t id) {
  CIMDataMgr& data = CIMDataMgr::Instance();
  // A friend chat needs only a nonzero id that is not the user's own, so no friend list is
  // consulted. The group kinds need their record in the data manager, and an unknown kind is
  // refused.
  switch (kind) {
    case CHAT_FRIEND:
      return id != 0 && !data.IsSelf(id);
    case CHAT_GROUP:
      return data.GetGroupInfo(id) != nullptr;
    case CHAT_TMP_GROUP:
      return data.GetTmpGroupInfo(id) != nullptr;
    case CHAT_FACTION:
      return data.GetFacGroupInfo(id) != nullptr;
  }
  return false;
}

// A chat whose messages are received without alerts.
bool IsMuted(int kind, std::uint32_t id) {
  // A chat whose record is not found counts as not muted, so its alerts still come through. Friend
  // chats are never muted here.
  CIMDataMgr& data = CIMDataMgr::Instance();
  if (kind == CHAT_GROUP) {
    const group_member_info* self = data.GetGroupMemberInfo(id, data.m_ui32SelfUid);
    return self && self->ui8RecvMode != RECV_MODE_NORMAL;
  }
  if (kind == CHAT_TMP_GROUP) {
    const tmp_group_info* t = data.GetTmpGroupInfo(id);
    return t && t->ui8RecvMode != RECV_MODE_NORMAL;
  }
  if (kind == CHAT_FACTION) {
    const fac_group_info* f = data.GetFacGroupInfo(id);
    return f && f->ui8RecvMode != RECV_MODE_NORMAL;
  }
  return false;
}

void MarkRead(int kind, std::uint32_t id) {
  if (kind == CHAT_FRIEND)
    IMMain::Instance().MarkFriendMsgAsRead(id);
  else
    IMMain::Instance().MarkMsgAsRead(kind, id);
}

}  // namespace

ProtoValue CChatDlgMap::AlertRecord(const im_message& message) {
  ProtoValue record(ProtoValue::ObjectType);
  // The summary is empty when the JSON is empty or cannot be parsed; the plain text then stands in
  // for it.
  std::u16string summary = GetContentSummary(message.strJson);
  if (summary.empty()) summary = message.strContent;
  record[u"strMsg"] = summary;
  record[u"ui32Uid"] = message.ui32Uid;
  record[u"ui32MsgTime"] = message.ui32MsgTime;
  if (message.ui8Kind == CHAT_FACTION) record[u"ui32RoleId"] = message.ui32RoleId;
  if (message.ui8Kind != CHAT_FRIEND) record[u"ui32GrpId"] = message.ui32GrpId;
  // The members a room message names, when the user is one of them.
  ContentList items;
  colloq::ReadPeerContent(message.strJson, items);
  ProtoValue at(ProtoValue::ArrayType);
  bool mentionsSelf = false;
  // Every named user is collected, but the array is attached only if the user is among them. If
  // the user is 7, naming 5 and 7 stores [5, 7], while naming 5 alone stores nothing. The cast
  // relies on the type test before it.
  for (auto& item : items) {
    if (item->m_type != ContentBase::kAtUsers) continue;
    const std::uint32_t uid = static_cast<ContentAtUsers*>(item.get())->m_userId;
    if (CIMDataMgr::Instance().IsSelf(uid)) mentionsSelf = true;
    at.append(uid);
  }
  if (message.ui8Kind != CHAT_FRIEND && mentionsSelf) record[u"arrAt"] = at;
  return record;
}

CChatDlg* CChatDlgMap::GetChatDlg(int kind, std::uint32_t id) const {
  const auto it = m_dlgs.find({kind, id});
  return it == m_dlgs.end() ? nullptr : it->second;
}

bool CChatDlgMap::IsChatDlgOpen(int kind, std::uint32_t id) const { return GetChatDlg(kind, id) != nullptr; }

// The cast holds because Open builds a CGroupChatDlg for every kind except CHAT_FRIEND.
CGroupChatDlg* CChatDlgMap::GetGroupChatDlg(std::uint32_t groupId) const {
  return static_cast<CGroupChatDlg*>(GetChatDlg(CHAT_GROUP, groupId));
}

// Returns the existing window or a new one, and null if the user is not in the chat or the window
// cannot be created. With show false, the window stays as it is and waiting alerts and unread
// state are untouched.
CChatDlg* CChatDlgMap::Open(int kind, std::uint32_t id, bool show) {
  if (!IsMember(kind, id)) return nullptr;
  CChatDlg* dlg = GetChatDlg(kind, id);
  if (!dlg) {
    dlg = kind == CHAT_FRIEND ? new CChatDlg(kind, id) : new CGroupChatDlg(kind, id);
    // Registered before CreateEx, so a lookup made during window creation already finds the chat.
    // On failure Forget has to come before the delete, or both containers would keep a dangling
    // pointer.
    m_dlgs[{kind, id}] = dlg;
    m_order.push_back(dlg);
    if (!dlg->CreateEx(nullptr, u"", WS_OVERLAPPEDWINDOW, 0, 0, 0, 0, 0, nullptr, false, true)) {
      Forget(dlg);
      delete dlg;
      return nullptr;
    }
  }
  // SW_SHOW alone leaves a minimized window minimized, hence the restore first. The alert taken
  // from the queue belongs to this code, which deletes it.
  if (show) {
    if (IsIconic(dlg->GetHWND())) ShowWindow(dlg->GetHWND(), SW_RESTORE);
    ShowWindow(dlg->GetHWND(), SW_SHOW);
    SetForegroundWindow(dlg->GetHWND());
    // What was waiting is read now.
    if (CNotificationData* entry = CNotificationAlert::Instance().GetMsg(kind, id, true)) delete entry;
    MarkRead(kind, id);
  }
  return dlg;
}

CChatDlg* CChatDlgMap::OpenUserChatDlg(std::uint32_t uid) { return Open(CHAT_FRIEND, uid, true); }
CGroupChatDlg* CChatDlgMap::OpenGroupChatDlg(std::uint32_t id) {
  return static_cast<CGroupChatDlg*>(Open(CHAT_GROUP, id, true));
}
CGroupChatDlg* CChatDlgMap::OpenTmpGroupChatDlg(std::uint32_t id) {
  return static_cast<CGroupChatDlg*>(Open(CHAT_TMP_GROUP, id, true));
}
CGroupChatDlg* CChatDlgMap::OpenFacGroupChatDlg(std::uint32_t id) {
  return static_cast<CGroupChatDlg*>(Open(CHAT_FACTION, id, true));
}
CGroupChatDlg* CChatDlgMap::CreateGroupChatDlg(std::uint32_t id) {
  return static_cast<CGroupChatDlg*>(Open(CHAT_GROUP, id, false));
}

// Only destroys the window and leaves both containers alone; a chat that is not open is ignored.
void CChatDlgMap::Close(int kind, std::uint32_t id) {
  if (CChatDlg* dlg = GetChatDlg(kind, id)) DestroyWindow(dlg->GetHWND());
}

void CChatDlgMap::CloseGroupChatDlg(std::uint32_t id) { Close(CHAT_GROUP, id); }
void CChatDlgMap::CloseTmpGroupChatDlg(std::uint32_t id) { Close(CHAT_TMP_GROUP, id); }
void CChatDlgMap::CloseFacGroupChatDlg(std::uint32_t id) { Close(CHAT_FACTION, id); }

void CChatDlgMap::CloseAllChatDlg() {
  // Each window leaves the map as it goes.
  const std::vector<CChatDlg*> open = m_order;
  // The loop walks a copy because m_order shrinks meanwhile. The search skips a window that went
  // away along with an earlier one, so its pointer is not used.
  for (CChatDlg* dlg : open)
    if (std::find(m_order.begin(), m_order.end(), dlg) != m_order.end()) DestroyWindow(dlg->GetHWND());
  if (m_msgMgr) DestroyWindow(m_msgMgr->GetHWND());
}

// Searches by pointer rather than by key, so the dialog itself is not read. It does not delete the
// dialog.
void CChatDlgMap::Forget(CChatDlg* dlg) {
  for (auto it = m_dlgs.begin(); it != m_dlgs.end(); ++it)
    if (it->second == dlg) {
      m_dlgs.erase(it);
      break;
    }
  m_order.erase(std::remove(m_order.begin(), m_order.end(), dlg), m_order.end());
}

HWND CChatDlgMap::GetFocusedChatDlg() const {
  // The chat in front counts even when none of its controls has the keys:
  // activating a window gives it the focus on Windows, not in the kit.
  const HWND focus = GetFocus();
  const HWND active = GetActiveWindow();
  for (CChatDlg* dlg : m_order) {
    const HWND h = dlg->GetHWND();
    // Without the null test, a dialog with no window would match whenever nothing has the focus.
    if (h && (h == focus || h == active)) return h;
  }
  return nullptr;
}

void CChatDlgMap::HotKeyChangeChatDlg() {
  if (m_order.empty()) return;
  const HWND focused = GetFocusedChatDlg();
  // Steps through the chats in opening order and wraps around: with three chats and the third
  // focused, (2 + 1) % 3 gives 0, the first. If no chat is focused, it also starts at the first.
  std::size_t next = 0;
  for (std::size_t i = 0; i < m_order.size(); ++i)
    if (m_order[i]->GetHWND() == focused) next = (i + 1) % m_order.size();
  const HWND hWnd = m_order[next]->GetHWND();
  if (IsIconic(hWnd)) ShowWindow(hWnd, SW_RESTORE);
  ShowWindow(hWnd, SW_SHOW);
  SetForegroundWindow(hWnd);
  SetFocus(hWnd);
}

bool CChatDlgMap::OpenAlert(const CNotificationData& entry) {
  CNotificationAlert& alerts = CNotificationAlert::Instance();
  const int type = entry.type;
  const std::uint32_t id32 = static_cast<std::uint32_t>(entry.id);
  switch (type) {
    case ALERT_FRIEND_MSG:
    case ALERT_GROUP_MSG:
    case ALERT_TMP_GROUP_MSG:
    case ALERT_FACTION_MSG:
      // The alert type is passed on as the chat kind, so these ALERT_ values must equal the
      // matching CHAT_ values. Open also removes the alert from the queue.
      return Open(type, id32, true) != nullptr;
    case ALERT_FRIEND_APPLY:
    case ALERT_GROUP_APPLY: {
      // The request leaves the queue; its window gets the record.
      std::unique_ptr<CNotificationData> taken(alerts.GetMsg(type, entry.id, true));
      if (!taken) return false;
      CCommonDlgMgr& mgr = CCommonDlgMgr::Instance();
      // A reference into the taken entry, which lives until the end of this block and so outlasts
      // InitData.
      const ProtoValue& record = taken->lastMsg;
      CApplyCommonDlg* dlg = type == ALERT_FRIEND_APPLY
                                 ? mgr.ShowAddFriendReplyDlg(static_cast<unsigned int>(record[u"ui32Uid"]), nullptr)
                                 : mgr.ShowApplyGroupReplyDlg(static_cast<unsigned int>(record[u"ui32GrpId"]), nullptr);
      if (dlg) dlg->InitData(record);
      return dlg != nullptr;
    }
    case ALERT_SYSTEM_MSG: {
      std::unique_ptr<CNotificationData> taken(alerts.GetMsg(type, entry.id, true));
      if (!taken) return false;
      const std::u16string text = taken->lastMsg[u"strMsg"].isString() ? taken->lastMsg[u"strMsg"].string() : u"";
      return CCommonDlgMgr::Instance().ShowIMMsgBox(text.c_str(), u"系统消息", 17, nullptr) != nullptr;
    }
  }
  return false;
}

// Opens the first entry that is not ignored and returns that result; if it fails, later entries
// are not tried. Returning at once also matters because opening can change the list being walked.
bool CChatDlgMap::PopFrontDlg() {
  CNotificationAlert& alerts = CNotificationAlert::Instance();
  for (CNotificationData* entry : alerts.GetMsgList())
    if (!alerts.IsMsgIgnored(entry->type, entry->id)) {
      // Opening may free the entry: work on a copy.
      const CNotificationData copy = *entry;
      return OpenAlert(copy);
    }
  return false;
}

CMsgMgrDlg* CChatDlgMap::ShowMsgMgrDlg(int kind, std::int64_t id, int) {
  // The manager window is created on first use and then reused. A failed creation resets the
  // pointer, so the next call tries again.
  if (!m_msgMgr) {
    m_msgMgr = new CMsgMgrDlg;
    if (!m_msgMgr->CreateEx(nullptr, u"消息管理器", WS_OVERLAPPEDWINDOW, 0, 0, 0, 0, 0, nullptr, false, true)) {
      delete m_msgMgr;
      m_msgMgr = nullptr;
      return nullptr;
    }
  }
  m_msgMgr->ShowContact(kind, id);
  ShowWindow(m_msgMgr->GetHWND(), SW_SHOW);
  SetForegroundWindow(m_msgMgr->GetHWND());
  return m_msgMgr;
}

void CChatDlgMap::Receive(int kind, const im_message& message) {
  const std::uint32_t id = kind == CHAT_FRIEND ? message.ui32Uid : message.ui32GrpId;
  if (!id) return;
  // An open window gets the message even if the chat is muted or the window is hidden or
  // minimized, and no alert is queued. The user's own messages are shown but do not mark the chat
  // as read.
  if (CChatDlg* dlg = GetChatDlg(kind, id)) {
    dlg->ShowMessage(message);
    if (!message.bSelf) MarkRead(kind, id);
    return;
  }
  if (message.bSelf || IsMuted(kind, id)) return;
  CNotificationAlert::Instance().AddMsgAlert(kind, id, AlertRecord(message));
}

void CChatDlgMap::OnIMEvent(unsigned long event, unsigned int, long param2, const ProtoValue&) {
  int kind = 0;
  switch (event) {
    case IMEVT_FRIEND_MSG:
    case IMEVT_FRIEND_OFFLINE_MSG:
      kind = CHAT_FRIEND;
      break;
    case IMEVT_GROUP_MSG:
      kind = CHAT_GROUP;
      break;
    case IMEVT_TMP_GROUP_MSG:
      kind = CHAT_TMP_GROUP;
      break;
    case IMEVT_FACTION_MSG:
      kind = CHAT_FACTION;
      break;
    default:
      return;
  }
  // param2 holds the address of an im_message only for the events listed above, so other events
  // must return before this cast.
  const auto* message = reinterpret_cast<const im_message*>(param2);
  if (message) Receive(kind, *message);
}

// True means the code was recognized, not that a chat opened: a refused id still gives true.
bool CChatDlgMap::OnLibShareEvent(int code, const ProtoValue& request, ProtoValue&) {
  auto number = [&request](const char16_t* key) -> std::uint32_t {
    const ProtoValue& v = request[key];
    // A missing or non-integer field becomes 0, which IsMember refuses for a friend chat.
    return v.isInt() ? static_cast<std::uint32_t>(v.integer()) : 0;
  };
  switch (code) {
    case LIBSHARE_OPEN_USER_CHAT:
      OpenUserChatDlg(number(u"ui32Uid"));
      return true;
    case LIBSHARE_OPEN_GROUP_CHAT:
      OpenGroupChatDlg(number(u"ui32GrpId"));
      return true;
    case LIBSHARE_OPEN_TMP_GROUP_CHAT:
      OpenTmpGroupChatDlg(number(u"ui32TmpGrpId"));
      return true;
    case LIBSHARE_OPEN_FAC_GROUP_CHAT:
      OpenFacGroupChatDlg(number(u"ui32FacGrpId"));
      return true;
    case LIBSHARE_POP_MSG_DLG: {
      const ProtoValue& v = request[u"pData"];
      if (!v.isInt()) return true;
      const std::uint64_t address = v.integer();
      // Only an entry the queue holds now is read; any other number is ignored.
      for (CNotificationData* entry : CNotificationAlert::Instance().GetMsgList())
        if (reinterpret_cast<std::uintptr_t>(entry) == address) {
          const CNotificationData copy = *entry;
          OpenAlert(copy);
          // The loop has to stop here, since OpenAlert may have removed the entry it stands on.
          break;
        }
      return true;
    }
  }
  return false;
}
