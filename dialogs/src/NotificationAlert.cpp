#include "dialogs/NotificationAlert.h"

#include <algorithm>

#include "messra/IMSysCfgMgr.h"
#include "utilon/WindowUtils.h"

template class CSingleton<CNotificationAlert>;

namespace {

constexpr unsigned int kSysCfgAlertSound = 513;  // SYSCFG_ALERT_SOUND

}  // namespace

CNotificationAlert::~CNotificationAlert() { Clear(); }

bool CNotificationAlert::AddAlertNotifier(IMsgAlertNotify* pNotify) {
  if (std::find(m_observers.begin(), m_observers.end(), pNotify) != m_observers.end()) return false;
  m_observers.push_back(pNotify);
  return true;
}

bool CNotificationAlert::RemoveAlertNotifier(IMsgAlertNotify* pNotify) {
  std::erase(m_observers, pNotify);
  return true;
}

void CNotificationAlert::MsgAlertNotify(int event, CNotificationData* pData) {
  // A copy: an observer may add or remove observers while it is told.
  const std::vector<IMsgAlertNotify*> observers = m_observers;
  for (IMsgAlertNotify* observer : observers) {
    if (std::find(m_observers.begin(), m_observers.end(), observer) == m_observers.end()) continue;
    observer->OnMsgAlertNotify(event, pData);
  }
}

bool CNotificationAlert::AddMsgAlert(int type, std::uint64_t id, const ProtoValue& msg) {
  if (CIMSysCfgMgr::Instance().GetBoolValue(kSysCfgAlertSound, false) && !IsMsgIgnored(type, id) &&
      !m_soundFile.empty())
    PlayAlertSound();
  CNotificationData* entry = nullptr;
  auto it = Find(type, id);
  if (it != m_alerts.end()) {
    entry = *it;
    ++entry->count;
    entry->lastMsg = msg;
    m_alerts.splice(m_alerts.end(), m_alerts, it);
  } else {
    entry = new CNotificationData{type, id, 1, msg};
    m_alerts.push_back(entry);
  }
  MsgAlertNotify(ALERT_EVENT_ADDED, entry);
  return true;
}

bool CNotificationAlert::AddFriendMsgAlert(std::uint32_t uid, const ProtoValue& msg) {
  return AddMsgAlert(ALERT_FRIEND_MSG, uid, msg);
}
bool CNotificationAlert::AddGroupMsgAlert(std::uint32_t groupId, const ProtoValue& msg) {
  return AddMsgAlert(ALERT_GROUP_MSG, groupId, msg);
}
bool CNotificationAlert::AddTmpGroupMsgAlert(std::uint32_t tmpGroupId, const ProtoValue& msg) {
  return AddMsgAlert(ALERT_TMP_GROUP_MSG, tmpGroupId, msg);
}
bool CNotificationAlert::AddFactionMsgAlert(std::uint32_t facGroupId, const ProtoValue& msg) {
  return AddMsgAlert(ALERT_FACTION_MSG, facGroupId, msg);
}

bool CNotificationAlert::RemoveMsgAlert(int type, std::uint64_t id) {
  auto it = Find(type, id);
  if (it != m_alerts.end()) EraseAndFree(it);
  return true;
}

bool CNotificationAlert::RemoveFriendMsgAlert(std::uint32_t uid) { return RemoveMsgAlert(ALERT_FRIEND_MSG, uid); }
bool CNotificationAlert::RemoveGroupMsgAlert(std::uint32_t groupId) {
  return RemoveMsgAlert(ALERT_GROUP_MSG, groupId);
}
bool CNotificationAlert::RemoveTmpGroupMsgAlert(std::uint32_t tmpGroupId) {
  return RemoveMsgAlert(ALERT_TMP_GROUP_MSG, tmpGroupId);
}
bool CNotificationAlert::RemoveFactionMsgAlert(std::uint32_t facGroupId) {
  return RemoveMsgAlert(ALERT_FACTION_MSG, facGroupId);
}

bool CNotificationAlert::RemoveAllMsgAlert(int type, std::uint64_t id) {
  if (type < ALERT_FRIEND_MSG || type > ALERT_FACTION_MSG) return true;
  for (int t : {type, int{ALERT_FRIEND_APPLY}, int{ALERT_GROUP_APPLY}, int{ALERT_SYSTEM_MSG}}) RemoveMsgAlert(t, id);
  return true;
}

CNotificationData* CNotificationAlert::GetMsg(int type, std::uint64_t id, bool bRemove) {
  auto it = Find(type, id);
  if (it == m_alerts.end()) return nullptr;
  CNotificationData* entry = *it;
  if (bRemove) {
    m_alerts.erase(it);
    MsgAlertNotify(ALERT_EVENT_REMOVED, entry);
  }
  return entry;
}

CNotificationData* CNotificationAlert::PopMsg() {
  auto it = std::find_if(m_alerts.rbegin(), m_alerts.rend(), [&](const CNotificationData* d) { return !IsMuted(d); });
  if (it == m_alerts.rend()) return nullptr;
  CNotificationData* entry = *it;
  m_alerts.erase(std::next(it).base());
  MsgAlertNotify(ALERT_EVENT_REMOVED, entry);
  return entry;
}

CNotificationData* CNotificationAlert::BackMsg() {
  auto it = std::find_if(m_alerts.rbegin(), m_alerts.rend(), [&](const CNotificationData* d) { return !IsMuted(d); });
  return it == m_alerts.rend() ? nullptr : *it;
}

int CNotificationAlert::Count() const {
  return static_cast<int>(
      std::count_if(m_alerts.begin(), m_alerts.end(), [&](const CNotificationData* d) { return !IsMuted(d); }));
}

int CNotificationAlert::CountMsg() const {
  int sum = 0;
  for (const CNotificationData* d : m_alerts) {
    if (!IsMuted(d)) sum += d->count;
  }
  return sum;
}

int CNotificationAlert::GetMsgCount(int type) const {
  int sum = 0;
  for (const CNotificationData* d : m_alerts) {
    if (d->type == type && !IsMuted(d)) sum += d->count;
  }
  return sum;
}

int CNotificationAlert::GetMsgCount(int type, std::uint64_t id) const {
  auto it = Find(type, id);
  return it == m_alerts.end() ? 0 : (*it)->count;
}

bool CNotificationAlert::IsMsgIgnored(int type, std::uint64_t id) const { return m_muted.count(Key{type, id}) != 0; }

bool CNotificationAlert::SetMsgIgnored(int type, std::uint64_t id, bool bIgnored) {
  if (IsMsgIgnored(type, id) == bIgnored) return false;
  if (bIgnored) m_muted.insert(Key{type, id});
  else m_muted.erase(Key{type, id});
  auto it = Find(type, id);
  MsgAlertNotify(bIgnored ? ALERT_EVENT_REMOVED : ALERT_EVENT_ADDED, it == m_alerts.end() ? nullptr : *it);
  return true;
}

void CNotificationAlert::Clear() {
  for (CNotificationData* d : m_alerts) delete d;
  m_alerts.clear();
  MsgAlertNotify(ALERT_EVENT_CLEARED, nullptr);
}

void CNotificationAlert::SetAlertSoundFile(const std::u16string& path) { m_soundFile = path; }

void CNotificationAlert::PlayAlertSound() {
  if (!m_soundFile.empty()) WindowUtils::PlayWaveSound(m_soundFile);
}

CNotificationAlert::MsgList::iterator CNotificationAlert::Find(int type, std::uint64_t id) {
  return std::find_if(m_alerts.begin(), m_alerts.end(),
                      [&](const CNotificationData* d) { return d->id == id && d->type == type; });
}

CNotificationAlert::MsgList::const_iterator CNotificationAlert::Find(int type, std::uint64_t id) const {
  return std::find_if(m_alerts.begin(), m_alerts.end(),
                      [&](const CNotificationData* d) { return d->id == id && d->type == type; });
}

bool CNotificationAlert::IsMuted(const CNotificationData* pData) const { return IsMsgIgnored(pData->type, pData->id); }

void CNotificationAlert::EraseAndFree(MsgList::iterator it) {
  CNotificationData* entry = *it;
  m_alerts.erase(it);
  MsgAlertNotify(ALERT_EVENT_REMOVED, entry);
  delete entry;
}
