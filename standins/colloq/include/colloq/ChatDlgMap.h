#pragma once
// CChatDlgMap: the open chat windows, one per (kind, id), and the chat side
// of the library bus and of the alert queue. Messages of a chat whose window
// is open show in it; the others become alerts, which opening the chat takes
// out and marks read. The IM client adds the map's IM listener at login.
//
// User-interface thread only. The windows delete themselves and tell the map
// when they go.

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "fundra/LibShareAgent.h"
#include "messra/IMDefine.h"
#include "platform/WinTypes.h"
#include "runtime/ProtoValue.h"
#include "runtime/Singleton.h"

class CChatDlg;
class CGroupChatDlg;
class CMsgMgrDlg;
struct CNotificationData;
struct im_message;

// Chat kinds: the alert types and message kinds of the four conversations.
enum ChatKind : int {
  CHAT_FRIEND = 1,
  CHAT_GROUP = 2,
  CHAT_TMP_GROUP = 3,
  CHAT_FACTION = 4,
};

// The "calltype" of chat pictures going up and coming down.
inline constexpr unsigned int kChatPictureCall = 1;
// Content JSON bigger than this is not read (peers send it).
inline constexpr std::size_t kMaxContentJson = 64 * 1024;

// The one-line form of a message's content: its text, "[图片]" for pictures,
// "[表情]" for emotions, "[语音]" for voice. Empty for unreadable JSON.
std::u16string GetContentSummary(const std::u16string& json);

class CChatDlgMap : public CSingleton<CChatDlgMap>, public IMEventListener, public ILibShareListener {
 public:
  CChatDlgMap(const CChatDlgMap&) = delete;
  CChatDlgMap& operator=(const CChatDlgMap&) = delete;

  // Show the chat (made when none is open), bring it to the front, take its
  // alert out and mark it read. Null for id 0 or a chat the user is not in.
  CChatDlg* OpenUserChatDlg(std::uint32_t uid);
  CGroupChatDlg* OpenGroupChatDlg(std::uint32_t groupId);
  CGroupChatDlg* OpenTmpGroupChatDlg(std::uint32_t tmpGroupId);
  CGroupChatDlg* OpenFacGroupChatDlg(std::uint32_t facGroupId);
  // The group's window, made hidden when none is open; the caller shows it.
  CGroupChatDlg* CreateGroupChatDlg(std::uint32_t groupId);

  void CloseGroupChatDlg(std::uint32_t groupId);
  void CloseTmpGroupChatDlg(std::uint32_t tmpGroupId);
  void CloseFacGroupChatDlg(std::uint32_t facGroupId);
  void CloseAllChatDlg();

  bool IsChatDlgOpen(int kind, std::uint32_t id) const;
  CChatDlg* GetChatDlg(int kind, std::uint32_t id) const;
  CGroupChatDlg* GetGroupChatDlg(std::uint32_t groupId) const;
  // Opens what the oldest alert of an unmuted sender belongs to: its chat,
  // or for requests and system messages their window. False when none.
  bool PopFrontDlg();
  // Focus to the chat window after the focused one (in opening order).
  void HotKeyChangeChatDlg();
  // The chat window that has the focus, or null.
  HWND GetFocusedChatDlg() const;
  // The message manager on a contact's history; (-1, -1) lists all.
  CMsgMgrDlg* ShowMsgMgrDlg(int kind, std::int64_t id, int unused);
  CMsgMgrDlg* GetMsgMgrDlg() const { return m_msgMgr; }

  void OnIMEvent(unsigned long event, unsigned int param1, long param2, const ProtoValue& data) override;
  // Codes 0 to 3 open the chat named in the request, 4 the alert "pData"
  // names (only while it is an entry of the queue).
  bool OnLibShareEvent(int code, const ProtoValue& request, ProtoValue& reply) override;

  // The alert record of a message: what the tray popup shows.
  static ProtoValue AlertRecord(const im_message& message);
  // Opens what an entry of the alert queue belongs to; the entry stays the
  // queue's until then.
  bool OpenAlert(const CNotificationData& entry);

  // The windows' side.
  void Forget(CChatDlg* dlg);
  void ForgetMsgMgr() { m_msgMgr = nullptr; }

 private:
  friend class CSingleton<CChatDlgMap>;
  CChatDlgMap() = default;
  ~CChatDlgMap() = default;

  CChatDlg* Open(int kind, std::uint32_t id, bool show);
  void Close(int kind, std::uint32_t id);
  void Receive(int kind, const im_message& message);

  std::map<std::pair<int, std::uint32_t>, CChatDlg*> m_dlgs;
  std::vector<CChatDlg*> m_order;  // opening order
  CMsgMgrDlg* m_msgMgr = nullptr;
};

extern template class CSingleton<CChatDlgMap>;
