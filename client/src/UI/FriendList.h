#pragma once
// CFriendList drives the main panel's friend list ("lst_friend"): one record
// per friend, one row per friend under two star-group headers (close friends
// first) and, with letter grouping, letter headers inside the second group;
// sorting, hide-offline, presence, game and device, unread badges, the
// shaking head of friends with new messages and the online/total captions.
// It keeps nothing the IM library does not report; the main window fills
// and drives it and registers it as a notifier of its paint manager (the
// shake timer). User-interface thread; the main window owns it and outlives
// nothing: the list control must outlive it or be reset first.

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "uikit/ExpandListUI.h"
#include "uikit/UIDefine.h"

#include "UI/ListCommon.h"

class CFriendElement;

// One record type for friends, categories and both kinds of header; the
// list control's node data points to it.
struct FriendListItem {
  enum Kind : std::uint8_t { kFriend = 0, kCategory = 1, kStarHeader = 2, kLetterHeader = 3 };
  std::uint8_t kind = kFriend;
  std::uint32_t categoryId = 0;
  std::uint8_t starGroup = 1;  // 0 close friend (star mark), 1 other friend
  std::uint16_t letter = 0;    // 0, 'A'-'Z' or '#'
  std::uint32_t uid = 0;
  std::uint16_t headNumber = 0;
  std::u16string customHead;
  std::u16string name;
  std::uint8_t presence = 0;
  std::uint8_t device = 0;
  std::uint16_t onlineGameId = 0;
  std::u16string signature;
  DuiLib::CListContainerElementUI* element = nullptr;  // owned by the list control
  // The name's place in the order (CPinyinMap::SortKey), made when the name is set.
  std::u32string sortKey;
  // Shown offline when the last sort began: a sort looks every friend up once.
  bool sortOffline = false;
  // What this friend's row adds to the headers' visible-row counts.
  bool counted = false;
  std::uint8_t countedStar = 0;
  std::uint16_t countedLetter = 0;
};

class CFriendList : public DuiLib::INotifyUI {
 public:
  // View flags: bits 0-3 large rows, bit 4 letter grouping, bit 8 hide offline.
  static constexpr int kViewLargeMask = 0x0F;
  static constexpr int kViewLetters = 0x10;
  static constexpr int kViewHideOffline = 0x100;

  CFriendList() = default;
  CFriendList(const CFriendList&) = delete;
  CFriendList& operator=(const CFriendList&) = delete;
  ~CFriendList() = default;

  void SetListControl(DuiLib::CExpandListUI* list) { m_list = list; }
  DuiLib::CExpandListUI* GetListControl() const { return m_list; }
  int GetViewFlags() const { return m_viewFlags; }
  void SetViewFlags(int flags) { m_viewFlags = flags; }

  void UpdateFriend(std::uint32_t categoryId, std::uint32_t uid);
  void AddCategory(std::uint32_t categoryId);
  void RemoveFriend(std::uint32_t uid);
  void RefreshRow(FriendListItem* item, std::uint32_t uid);
  void RefreshAll();
  // The control's SortItems in CompareItems' order, from keys taken once per
  // record instead of on every comparison.
  void Sort();
  void UpdateCounts();
  void StartShake(std::uint32_t uid);
  void StopShake(std::uint32_t uid);
  void StopAllShakes();
  void ClearAllUnread();
  std::uint32_t GetItemUid(DuiLib::CControlUI* element) const;
  void Clear();

  // The row order: the control's SortItems comparison, view flags as param.
  static int CompareItems(UINT_PTR rowA, UINT_PTR rowB, UINT_PTR viewFlags);

  void Notify(DuiLib::TNotifyUI& msg) override;
  // The main window was hidden or shown: the shake sleeps while hidden.
  void OnWindowShown(bool shown);
  bool IsShakeAwakeForTesting() const { return m_shakeTimer.IsAwake(); }

  // Lookups for the main window and the tests; null when absent.
  FriendListItem* FindFriend(std::uint32_t uid);
  CFriendElement* FindRow(std::uint32_t uid);
  DuiLib::CListContainerElementUI* StarHeader(std::uint8_t group) const;
  DuiLib::CListContainerElementUI* LetterHeader(char16_t letter) const;
  bool HasCategory(std::uint32_t categoryId) const { return m_categories.count(categoryId) != 0; }
  bool IsShaking(std::uint32_t uid) const { return m_shaking.count(uid) != 0; }
  int ShakeStateForTesting() const { return m_shakeTimer.phase.Current(); }

 private:
  // CompareItems' order; `keyed`: from the keys the last Sort took.
  static int Compare(const FriendListItem* a, const FriendListItem* b, UINT_PTR viewFlags, bool keyed);
  static int CompareKeyed(UINT_PTR rowA, UINT_PTR rowB, UINT_PTR viewFlags);
  // One shake step: the shaking rows take the phase's state, which then moves on.
  void ShakeStep();
  void CreateRow(FriendListItem& item);
  void EnsureStarHeader(std::uint8_t group);
  void EnsureLetterHeader(std::uint16_t letter);
  void DropStarHeaderIfUnused(std::uint8_t group);
  void DropLetterHeaderIfUnused(std::uint16_t letter);
  void UpdateStarHeaderVisibility(std::uint8_t group, bool rowHidden);
  void UpdateLetterHeaderVisibility(std::uint16_t letter, bool hide);
  // Moves the friend's contribution to the header counts to its current
  // group and letter, then re-applies the headers it left and joined.
  void Recount(FriendListItem& item, bool shown);
  void RemoveHeader(std::map<std::uint16_t, FriendListItem>::iterator it, std::map<std::uint16_t, FriendListItem>& map);
  void StopTimerIfIdle();

  DuiLib::CExpandListUI* m_list = nullptr;  // the main window's control; outlives the calls
  int m_viewFlags = 1;
  std::map<std::uint32_t, FriendListItem> m_friends;
  std::map<std::uint32_t, FriendListItem> m_categories;
  std::map<std::uint16_t, FriendListItem> m_starHeaders;
  std::map<std::uint16_t, FriendListItem> m_letterHeaders;
  // Visible friend rows per star group and per letter, so a header's
  // visibility never rescans every friend.
  std::map<std::uint16_t, int> m_visibleByStar;
  std::map<std::uint16_t, int> m_visibleByLetter;
  std::set<std::uint32_t> m_shaking;
  listcommon::ShakeTimer m_shakeTimer;
};
