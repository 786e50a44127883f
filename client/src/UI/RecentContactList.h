#pragma once
// CRecentContactList drives the recent tab's list: one entry per recent
// friend, group, discussion group, faction and the recommendations entry,
// at most ten rows, pinned entries first (latest pin on top), then newest
// message first. Every change of an entry is saved in the IM library's
// contact database. The main window owns it, feeds it and registers it as
// a notifier of its paint manager (the head shake). User-interface thread.

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "runtime/ProtoValue.h"
#include "uikit/ListUI.h"
#include "uikit/UIDefine.h"

#include "UI/ListCommon.h"

class CRecentContactElement;

struct RecentEntry {
  int type = 0;
  std::uint32_t id = 0;
  int headNumber = 0;
  std::u16string customHead;
  std::u16string name;
  std::uint32_t lastMessageTime = 0;
  std::u16string lastMessageText;
  std::uint32_t pinTime = 0;
  std::uint8_t status = 0;
  std::uint8_t status2 = 0;
  CRecentContactElement* row = nullptr;  // owned by the list control
};

class CRecentContactList : public DuiLib::INotifyUI {
 public:
  static constexpr int kMaxRows = 10;

  CRecentContactList() = default;
  CRecentContactList(const CRecentContactList&) = delete;
  CRecentContactList& operator=(const CRecentContactList&) = delete;
  ~CRecentContactList() = default;

  void SetListControl(DuiLib::CListUI* list) { m_list = list; }
  DuiLib::CListUI* GetListControl() const { return m_list; }

  int UpdateContact(std::uint32_t id, const ProtoValue& data, int type, bool save, bool create);
  void DeleteContact(std::uint64_t key);
  bool SetPinned(int type, std::uint32_t id, bool pinned);
  void SortRows();
  RecentEntry* FindEntry(std::uint64_t key);
  // The keys by last message time, oldest first.
  std::vector<std::uint64_t> GetOrderedKeys() const { return m_keyOrder; }
  void RebuildKeyOrder();
  void SetUnreadCount(std::uint32_t id, int type, int count);
  void ClearAllUnread();
  void StartShake(std::uint32_t id, int type);
  void StopShake(std::uint32_t id, int type);
  void StopAllShakes();
  void Clear();

  static int CompareRows(UINT_PTR rowA, UINT_PTR rowB, UINT_PTR unused);

  void Notify(DuiLib::TNotifyUI& msg) override;
  // The main window was hidden or shown: the shake sleeps while hidden.
  void OnWindowShown(bool shown);
  bool IsShakeAwakeForTesting() const { return m_shakeTimer.IsAwake(); }

  CRecentContactElement* FindRow(int type, std::uint32_t id);
  int ShakeStateForTesting() const { return m_shakeTimer.phase.Current(); }

 private:
  // One shake step: the shaking rows take the phase's state, which then moves on.
  void ShakeStep();
  void FillEntry(RecentEntry& entry, const ProtoValue& data);
  void CreateRow(RecentEntry& entry);
  void RefreshRow(RecentEntry& entry);
  // Oldest message first, a stable sort so equal times keep their order.
  void SortKeyOrder();

  DuiLib::CListUI* m_list = nullptr;  // the main window's control; outlives the calls
  std::map<std::uint64_t, RecentEntry> m_entries;
  std::vector<std::uint64_t> m_keyOrder;
  std::set<std::uint64_t> m_shaking;
  listcommon::ShakeTimer m_shakeTimer;
};
