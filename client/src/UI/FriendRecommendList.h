#pragma once
// CFriendRecommendList drives the recent tab's list of game-friend
// recommendations ("lst_friend_recommend"): one row per recommended user,
// newest on top, kept in the IM library's contact database so that they
// survive a restart. The main window owns it and handles the rows' clicks.
// User-interface thread.

#include <cstdint>
#include <map>
#include <string>

#include "runtime/ProtoValue.h"
#include "uikit/ButtonUI.h"
#include "uikit/ContainerUI.h"
#include "uikit/LabelUI.h"
#include "uikit/ListUI.h"
#include "uikit/UIDefine.h"

class CFriendRecommendElement;

struct RecommendItem {
  int uid = 0;
  int headNumber = 0;
  std::u16string customHead;
  std::u16string nick;
  int gameId = 0;
  std::u16string roleName;
  std::uint8_t sex = 0;  // 1 male, 2 female
  CFriendRecommendElement* row = nullptr;  // owned by the list control
};

class CFriendRecommendElement : public DuiLib::CListContainerElementUI {
 public:
  explicit CFriendRecommendElement(std::uint32_t uid);
  std::uint32_t GetUid() const { return m_uid; }

  void SetHead(int headNumber, const std::u16string& customHead);
  // As wide as the name and a blank, at most 125 pixels.
  void SetName(const std::u16string& name);
  // 1 and 2 pick a mark; other values leave it.
  void SetSex(std::uint8_t sex);
  void SetSummary(const std::u16string& markup);
  // The add button shows while the pointer is over the row.
  void ShowAddButton(bool show);

  DuiLib::CControlUI* Head() const { return m_head; }
  DuiLib::CLabelUI* NameLabel() const { return m_name; }
  DuiLib::CLabelUI* SexMark() const { return m_sex; }
  DuiLib::CLabelUI* Summary() const { return m_summary; }
  DuiLib::CButtonUI* AddButton() const { return m_add; }

 private:
  std::uint32_t m_uid;
  // Children of this row; the row owns them.
  DuiLib::CControlUI* m_head = nullptr;
  DuiLib::CLabelUI* m_name = nullptr;
  DuiLib::CLabelUI* m_sex = nullptr;
  DuiLib::CLabelUI* m_summary = nullptr;
  DuiLib::CButtonUI* m_add = nullptr;
};

class CFriendRecommendList : public DuiLib::INotifyUI {
 public:
  CFriendRecommendList() = default;
  CFriendRecommendList(const CFriendRecommendList&) = delete;
  CFriendRecommendList& operator=(const CFriendRecommendList&) = delete;
  ~CFriendRecommendList() = default;

  void SetListControl(DuiLib::CListUI* list) { m_list = list; }
  DuiLib::CListUI* GetListControl() const { return m_list; }

  void AddRecommend(const ProtoValue& record, std::uint32_t uid, bool save);
  void RemoveRecommend(std::uint32_t uid);
  void ClearRecommends(bool fromDatabase);
  int GetCount() const;
  std::u16string GetFirstNick() const;
  RecommendItem* FindRecommend(std::uint32_t uid);

  // Set when a recommendation is saved as new; the main window marks the tab while it is set.
  bool HasNew() const { return m_hasNew; }
  void ClearNew() { m_hasNew = false; }

  // The main window handles the rows' clicks itself.
  void Notify(DuiLib::TNotifyUI&) override {}

 private:
  static void TakeKeys(RecommendItem& item, const ProtoValue& record);
  void CreateRow(RecommendItem& item);
  void RefreshRow(RecommendItem& item);

  DuiLib::CListUI* m_list = nullptr;  // the main window's control; outlives the calls
  std::map<std::uint32_t, RecommendItem> m_items;
  bool m_hasNew = false;
};
