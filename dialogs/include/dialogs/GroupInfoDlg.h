#pragma once
// CGroupInfoDlg: the public profile of a group (head, name and number,
// owner, type, note and introduction), from which a non-member asks to join.
// The member view derives from it. Also here, shared with the member view
// and the faction window: the background rule of group windows, the member
// row CGroupMemInfoElement with the routine that fills it, and the text of a
// member's last activity.
//
// The dialog manager makes one per group number (ShowGroupInfoDlg) and files
// it under that number; the window forgets the number it was filed under
// when it is destroyed, then deletes itself. It listens to the IM library
// from InitIMWindow to OnFinalMessage. User-interface thread only.

#include <cstdint>
#include <string>

#include "messra/IMDefine.h"
#include "runtime/ProtoValue.h"
#include "uikit/ListUI.h"

#include "dialogs/IMWindowBase.h"

struct group_info;
struct group_member_info;
struct user_info;

namespace DuiLib {
class CButtonUI;
class CControlUI;
class CLabelUI;
class CRichEditUI;
}  // namespace DuiLib

// A member row of the group windows: role icon, head, nickname, card name
// (with an editor laid over it), last activity and the card button.
class CGroupMemInfoElement : public DuiLib::CListContainerElementUI {
 public:
  static constexpr int kRowKind = 1;
  static constexpr int kHeadKind = 2;
  static constexpr int kCardButtonKind = 16;
  static constexpr int kCardEditKind = 256;

  void DoInit() override;

  DuiLib::CControlUI* RoleIcon() const { return m_pRoleIcon; }
  DuiLib::CControlUI* Head() const { return m_pHead; }
  DuiLib::CLabelUI* NickName() const { return m_pNickName; }
  DuiLib::CLabelUI* CardName() const { return m_pCardName; }
  DuiLib::CLabelUI* LastActive() const { return m_pLastActive; }
  DuiLib::CRichEditUI* CardEdit() const { return m_pCardEdit; }
  DuiLib::CButtonUI* CardButton() const { return m_pCardButton; }

 private:
  // Owned by the row's tree.
  DuiLib::CControlUI* m_pRoleIcon = nullptr;
  DuiLib::CControlUI* m_pHead = nullptr;
  DuiLib::CLabelUI* m_pNickName = nullptr;
  DuiLib::CLabelUI* m_pCardName = nullptr;
  DuiLib::CLabelUI* m_pLastActive = nullptr;
  DuiLib::CRichEditUI* m_pCardEdit = nullptr;
  DuiLib::CButtonUI* m_pCardButton = nullptr;
};

class CGroupInfoDlg : public CIMWindowBase, public IMEventListener {
 public:
  explicit CGroupInfoDlg(std::uint32_t groupId);
  ~CGroupInfoDlg() override;

  std::uint32_t GetGroupId() const { return m_groupId; }

  virtual void LoadControls();
  // A group record handed over by a caller: merged into the data manager's
  // record of its "ui32GrpId" and shown.
  virtual void InitData(const ProtoValue& value);
  // Shows a record; nothing for null.
  virtual void InitData(const group_info* r);
  virtual void InitData();

  DuiLib::CDuiString GetSkinFile() override;
  // The group windows' background rule (the profile's form of the skin).
  bool GetSkinInfo(unsigned int skinId, DuiLib::DuiSkinInfo& info) override;
  void InitIMWindow() override;
  void OnFinalMessage(HWND hWnd) override;
  void Notify(DuiLib::TNotifyUI& msg) override;
  void OnIMEvent(unsigned long event, unsigned int param1, long param2, const ProtoValue& data) override;

  // "今天" ... "三个月前" (then the date), "-" before 2014; days are counted
  // between calendar dates in local time against the IM server's clock.
  static std::u16string FormatLastActiveTime(std::uint32_t seconds);
  // Nothing unless both records are given.
  static void FillGroupMemberRow(const user_info* user, const group_member_info* member, CGroupMemInfoElement* row);

  const ProtoValue& GetGroupRecord() const { return m_group; }
  const std::u16string& GetHeadPath() const { return m_headPath; }

 protected:
  // What OnFinalMessage tells the manager.
  virtual void ForgetWindow();
  // Owners and managers change the head picture; others view it.
  void OnHeadClicked();
  // Note or introduction into its editor; its container sized to the text.
  void ShowMultiline(DuiLib::CRichEditUI* edit, DuiLib::CControlUI* box, const std::u16string& text);
  void ShowOwner(const group_info& r);

  DuiLib::CButtonUI* m_pIcon = nullptr;        // "btn_group_icon"
  DuiLib::CControlUI* m_pTitleName = nullptr;  // "redit_title_name"
  DuiLib::CControlUI* m_pTitleId = nullptr;    // "redit_title_id"
  DuiLib::CControlUI* m_pSign = nullptr;       // "redit_sign"
  DuiLib::CControlUI* m_pOwner = nullptr;      // "redit_group_owner"
  DuiLib::CControlUI* m_pId = nullptr;         // "redit_group_id"
  DuiLib::CControlUI* m_pName = nullptr;       // "redit_group_name"
  DuiLib::CControlUI* m_pType = nullptr;       // "redit_group_type"
  DuiLib::CRichEditUI* m_pNote = nullptr;      // "edit_group_note"
  DuiLib::CRichEditUI* m_pIntro = nullptr;     // "edit_group_intro"
  DuiLib::CControlUI* m_pNoteBox = nullptr;    // "hlt_group_note"
  DuiLib::CControlUI* m_pIntroBox = nullptr;   // "hlt_group_intro"

  std::uint32_t m_groupId = 0;
  std::u16string m_headPath;
  ProtoValue m_group;  // what a join request receives; the owner line falls back on it
  std::uint32_t m_filedGroupId = 0;  // the number the manager keeps it under
};
