#pragma once
// CNotificationAlert: the process-wide queue of unread-message alerts, one
// entry per sender with unread messages (friend, group, discussion group,
// faction group, request or system source). Muted ("ignored") senders keep
// their entry but are left out of the counts, the newest-entry queries and
// the sound. Observers hear of every change, synchronously, after the list
// changed.
//
// User-interface thread only. The queue owns its entries; GetMsg with the
// remove flag and PopMsg hand one to the caller, who deletes it.

#include <cstdint>
#include <list>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "runtime/ProtoValue.h"
#include "runtime/Singleton.h"

enum AlertType : int {
  ALERT_FRIEND_MSG = 1,
  ALERT_GROUP_MSG = 2,
  ALERT_TMP_GROUP_MSG = 3,
  ALERT_FACTION_MSG = 4,
  ALERT_FRIEND_APPLY = 5,
  ALERT_SYSTEM_MSG = 6,
  ALERT_GROUP_APPLY = 7,
};

// What observers are told.
enum AlertEvent : int {
  ALERT_EVENT_ADDED = 1,    // added or bumped, or its sender unmuted
  ALERT_EVENT_REMOVED = 2,  // left the queue, or its sender muted
  ALERT_EVENT_CLEARED = 3,  // the queue was cleared (no entry)
};

struct CNotificationData {
  int type = 0;
  std::uint64_t id = 0;  // sender; for types 1 to 4 the 32-bit number
  int count = 1;         // unread messages since the entry was made
  ProtoValue lastMsg;    // the last message as the adder gave it
};

class IMsgAlertNotify {
 public:
  virtual void OnMsgAlertNotify(int event, CNotificationData* pData) = 0;

 protected:
  ~IMsgAlertNotify() = default;
};

class CNotificationAlert : public CSingleton<CNotificationAlert> {
 public:
  using MsgList = std::list<CNotificationData*>;

  CNotificationAlert(const CNotificationAlert&) = delete;
  CNotificationAlert& operator=(const CNotificationAlert&) = delete;

  // False when already registered.
  bool AddAlertNotifier(IMsgAlertNotify* pNotify);
  bool RemoveAlertNotifier(IMsgAlertNotify* pNotify);
  // Calls every observer in registration order; one removed during the call
  // is not called after that.
  void MsgAlertNotify(int event, CNotificationData* pData);

  // Plays the alert sound (setting 513 on, sender not muted, a file set),
  // then bumps the sender's entry to the newest place or appends a new one.
  bool AddMsgAlert(int type, std::uint64_t id, const ProtoValue& msg);
  bool AddFriendMsgAlert(std::uint32_t uid, const ProtoValue& msg);
  bool AddGroupMsgAlert(std::uint32_t groupId, const ProtoValue& msg);
  bool AddTmpGroupMsgAlert(std::uint32_t tmpGroupId, const ProtoValue& msg);
  bool AddFactionMsgAlert(std::uint32_t facGroupId, const ProtoValue& msg);

  bool RemoveMsgAlert(int type, std::uint64_t id);
  bool RemoveFriendMsgAlert(std::uint32_t uid);
  bool RemoveGroupMsgAlert(std::uint32_t groupId);
  bool RemoveTmpGroupMsgAlert(std::uint32_t tmpGroupId);
  bool RemoveFactionMsgAlert(std::uint32_t facGroupId);
  // For a chat type (1 to 4): (type, id), then the request and system
  // entries of the same id, (5, id), (7, id), (6, id). Other types: nothing.
  bool RemoveAllMsgAlert(int type, std::uint64_t id);

  // The first entry of (type, id), muted or not; with bRemove it leaves the
  // queue and the caller owns it.
  CNotificationData* GetMsg(int type, std::uint64_t id, bool bRemove);
  // The newest entry of an unmuted sender leaves the queue; the caller owns it.
  CNotificationData* PopMsg();
  // The newest entry of an unmuted sender; it stays.
  CNotificationData* BackMsg();

  // Entries / unread messages of unmuted senders.
  int Count() const;
  int CountMsg() const;
  int GetMsgCount(int type) const;
  // That entry's count, muted or not; 0 when there is none.
  int GetMsgCount(int type, std::uint64_t id) const;

  bool IsMsgIgnored(int type, std::uint64_t id) const;
  // False when the sender already is in that state.
  bool SetMsgIgnored(int type, std::uint64_t id, bool bIgnored);

  // Frees every entry; the muted senders stay muted.
  void Clear();
  // Oldest first.
  const MsgList& GetMsgList() const { return m_alerts; }

  void SetAlertSoundFile(const std::u16string& path);
  void PlayAlertSound();

 private:
  friend class CSingleton<CNotificationAlert>;
  CNotificationAlert() = default;
  ~CNotificationAlert();

  using Key = std::pair<int, std::uint64_t>;

  MsgList::iterator Find(int type, std::uint64_t id);
  MsgList::const_iterator Find(int type, std::uint64_t id) const;
  bool IsMuted(const CNotificationData* pData) const;
  // Unlinks the entry, tells the observers, then frees it.
  void EraseAndFree(MsgList::iterator it);

  std::vector<IMsgAlertNotify*> m_observers;  // borrowed, registration order
  MsgList m_alerts;                           // owned, oldest first
  std::set<Key> m_muted;                      // by type, then id
  std::u16string m_soundFile;
};

extern template class CSingleton<CNotificationAlert>;
