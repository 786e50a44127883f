#pragma once
// CGroupList drives the group tab's tree list: one record per group,
// discussion group and faction group, each row under the hidden header of
// its kind; one kind is shown at a time. It orders the rows, marks unread
// ones with a badge and a shaking head and tells the main window which
// group a row stands for. It reads the IM library's data and never writes
// it; the main window owns it, feeds it and registers it as a notifier of
// its paint manager. User-interface thread.

#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "runtime/ProtoValue.h"
#include "uikit/ExpandListUI.h"
#include "uikit/UIDefine.h"

#include "UI/ListCommon.h"

class CGroupElement;

struct GroupItem {
  bool isHeader = false;
  int kind = -1;
  std::uint32_t id = 0;
  std::u16string name;
  int headNumber = 0;
  std::u16string customHead;
  std::uint32_t lastMessageTime = 0;
  std::u16string lastMessageText;
  int memberCount = 0;
  DuiLib::CListContainerElementUI* row = nullptr;  // owned by the list control
};

class CGroupList : public DuiLib::INotifyUI {
 public:
  CGroupList() = default;
  CGroupList(const CGroupList&) = delete;
  CGroupList& operator=(const CGroupList&) = delete;
  ~CGroupList() = default;

  void SetListControl(DuiLib::CExpandListUI* list) { m_list = list; }
  DuiLib::CExpandListUI* GetListControl() const { return m_list; }
  void SetViewFlags(int flags) { m_viewFlags = flags; }
  int GetShownKind() const { return m_shownKind; }

  // -1 without a control or IM record, 0 refreshed, 1 created. Never sorts.
  int UpdateGroup(int kind, std::uint32_t id, const ProtoValue& data);
  void SortRows();
  void RemoveGroup(std::uint32_t id, int kind);
  void SetShownKind(int kind);
  void RefreshAllRows();
  void RefreshRow(GroupItem* item);
  void RefreshRow(std::uint32_t id, int kind);
  GroupItem* FindItem(int kind, std::uint32_t id);
  // Groups of one kind (CONTACT_GROUP, CONTACT_TMP_GROUP, CONTACT_FACTION); 0 for other kinds.
  int CountOfKind(int kind);
  std::uint32_t GetItemId(DuiLib::CControlUI* row) const;
  void StartShake(std::uint32_t id, int kind);
  void StopShake(std::uint32_t id, int kind);
  void StopAllShakes();
  void ClearAllUnread();
  void Clear();

  static int CompareRows(UINT_PTR rowA, UINT_PTR rowB, UINT_PTR unused);

  void Notify(DuiLib::TNotifyUI& msg) override;
  // The main window was hidden or shown: the shake sleeps while hidden.
  void OnWindowShown(bool shown);
  bool IsShakeAwakeForTesting() const { return m_shakeTimer.IsAwake(); }

  CGroupElement* FindRow(int kind, std::uint32_t id);
  DuiLib::CListContainerElementUI* KindHeader(int kind) const;
  int ShakeStateForTesting() const { return m_shakeTimer.phase.Current(); }

 private:
  // One shake step: the shaking rows take the phase's state, which then moves on.
  void ShakeStep();
  std::map<std::uint32_t, GroupItem>* MapOf(int kind);
  void CreateRow(int kind, std::uint32_t id, GroupItem& item);
  void EnsureKindHeader(int kind);
  void FillFactionRoles(GroupItem& item, CGroupElement& row);

  DuiLib::CExpandListUI* m_list = nullptr;  // the main window's control; outlives the calls
  int m_shownKind = 2;
  int m_viewFlags = 1;
  std::map<int, GroupItem> m_headers;
  std::map<std::uint32_t, GroupItem> m_groups;
  std::map<std::uint32_t, GroupItem> m_tmpGroups;
  std::map<std::uint32_t, GroupItem> m_factions;
  std::set<std::uint64_t> m_shaking;  // (kind << 32) | id
  listcommon::ShakeTimer m_shakeTimer;
};
