#pragma once
// CFacGroupInfoDlg: the window of a faction group (a game guild's chat
// group): its profile on one page, its members ordered by guild title on the
// other. Members open in a hover card, a profile or a chat, or can be asked
// to become friends; a role without an IM user cannot be opened.
//
// One per local faction id, filed by the dialog manager; the window forgets
// the id it was filed under when destroyed (loading data may change its
// local id), then deletes itself. Listens to the IM library from
// InitIMWindow to OnFinalMessage. User-interface thread only.

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "runtime/ProtoValue.h"
#include "uikit/ListUI.h"

#include "dialogs/IMWindowBase.h"
#include "messra/IMDefine.h"

struct fac_group_info;
struct fac_group_member_info;

namespace DuiLib {
class CButtonUI;
class CLabelUI;
class CRichEditUI;
}  // namespace DuiLib

// A member row: spare control, head, role name, title and last activity.
class CFacMemInfoElement : public DuiLib::CListContainerElementUI {
 public:
  static constexpr int kRowKind = 1;
  static constexpr int kHeadKind = 2;

  void DoInit() override;

  DuiLib::CControlUI* Head() const { return m_pHead; }
  DuiLib::CLabelUI* RoleName() const { return m_pRoleName; }
  DuiLib::CLabelUI* Title() const { return m_pTitle; }
  DuiLib::CLabelUI* LastActive() const { return m_pLastActive; }

 private:
  // Owned by the row's tree.
  DuiLib::CControlUI* m_pSpare = nullptr;
  DuiLib::CControlUI* m_pHead = nullptr;
  DuiLib::CLabelUI* m_pRoleName = nullptr;
  DuiLib::CLabelUI* m_pTitle = nullptr;
  DuiLib::CLabelUI* m_pLastActive = nullptr;
};

class CFacGroupInfoDlg : public CIMWindowBase, public IMEventListener {
 public:
  struct MemberListData {
    std::u16string strKey;
    CFacMemInfoElement* pElement = nullptr;  // owned by the list
  };

  explicit CFacGroupInfoDlg(std::uint32_t localFacId);
  ~CFacGroupInfoDlg() override;

  std::uint32_t GetFacLocFid() const { return m_localFacId; }

  virtual void LoadControls();
  virtual void InitData(const ProtoValue& value);
  // Nothing for null.
  virtual void InitData(const fac_group_info* r);
  virtual void InitData();

  DuiLib::CDuiString GetSkinFile() override;
  bool GetSkinInfo(unsigned int skinId, DuiLib::DuiSkinInfo& info) override;
  void InitIMWindow() override;
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  void OnFinalMessage(HWND hWnd) override;
  void Notify(DuiLib::TNotifyUI& msg) override;
  void OnIMEvent(unsigned long event, unsigned int param1, long param2, const ProtoValue& data) override;

  // "帮众" for an empty title.
  static void FillFacMemberRow(const fac_group_member_info* member, CFacMemInfoElement* row);
  static int CompareFacMembers(UINT_PTR a, UINT_PTR b, UINT_PTR dlg);
  // The member menu's items for the current row (89 or 96, then 95).
  std::vector<unsigned int> MemberMenuItems() const;
  DuiLib::CListUI* GetMemberList() const { return m_pMemberList; }
  const ProtoValue& GetFactionRecord() const { return m_faction; }

 protected:
  void Sort();
  void ShowFacMemberLst();
  void UpdateFacMemberLst();
  void UpdateFacMember(const std::u16string& key, const fac_group_member_info* member);

 private:
  const fac_group_member_info* CurrentMember() const;
  void OnIconClicked();
  void PopupMemberMenu();
  void OnMemberMenu(unsigned int item);
  void OnHover(POINT client);
  void ShowPage(bool info);

  // Owned by the window's tree.
  DuiLib::CButtonUI* m_pIcon = nullptr;          // "btn_fac_icon"
  DuiLib::CControlUI* m_pTitle = nullptr;        // "redit_title"
  DuiLib::CControlUI* m_pGameRole = nullptr;     // "btn_game_role"
  DuiLib::CControlUI* m_pSign = nullptr;         // "redit_sign"
  DuiLib::CControlUI* m_pServName = nullptr;     // "redit_facp_servname"
  DuiLib::CControlUI* m_pOwner = nullptr;        // "redit_fac_owner"
  DuiLib::CControlUI* m_pFacId = nullptr;        // "redit_fac_id"
  DuiLib::CControlUI* m_pFacName = nullptr;      // "redit_fac_name"
  DuiLib::CRichEditUI* m_pPurpose = nullptr;     // "redit_fac_purpose"
  DuiLib::CControlUI* m_pPurposeBox = nullptr;   // "hlt_fac_purpose"
  DuiLib::CControlUI* m_pMaxMemNum = nullptr;    // "redit_fac_max_mem_num"
  DuiLib::CControlUI* m_pMemberNum = nullptr;    // "lb_member_num"
  DuiLib::CListUI* m_pMemberList = nullptr;      // "lst_member"

  std::uint32_t m_localFacId = 0;
  std::u16string m_headPath;
  ProtoValue m_faction;
  std::map<std::u16string, std::unique_ptr<MemberListData>> m_members;
  std::uint32_t m_filedId = 0;  // the id the manager keeps it under
};
