#pragma once
// CUserInfoDlg: the profile of a user who is neither the signed-in user nor a
// friend: head, names, number, level, signature, sex, age bucket, birthday,
// star sign, region, introduction and played games on one page, and on a
// second page the user's friends who are also the signed-in user's friends.
// It is the base of the friend profile (CUserInfoExDlg) and of the own
// profile editor (CSelfInfoDlg).
//
// The dialog manager makes one per user number (ShowUserInfoDlg) and files it
// under that number; the window forgets the number it was filed under when
// it is destroyed, then deletes itself. It listens to the IM library from
// InitIMWindow to OnFinalMessage. User-interface thread only.

#include <cstdint>
#include <string>
#include <vector>

#include "messra/IMDefine.h"
#include "runtime/ProtoValue.h"

#include "dialogs/IMWindowBase.h"

struct user_info;

namespace DuiLib {
class CButtonUI;
class CControlUI;
class CHorizontalLayoutUI;
class CListUI;
class CRichEditUI;
}  // namespace DuiLib

class CUserInfoDlg : public CIMWindowBase, public IMEventListener {
 public:
  // Kind mark of the rows of the friends page.
  static constexpr int kFriendRowKind = 0x70001;
  // Menu items of a row.
  static constexpr UINT kMenuViewProfile = 42;
  static constexpr UINT kMenuSendMessage = 43;

  CUserInfoDlg();  // the own profile's form: the number comes later
  explicit CUserInfoDlg(std::uint32_t uid);
  ~CUserInfoDlg() override;

  void SetOrigin(unsigned int origin) { m_origin = origin; }
  // Names the group the profile was opened from in the record an add-friend
  // request receives.
  void SetGroupInfo(unsigned int groupId);

  virtual void LoadControls();
  // A record handed over by a caller (search results, member lists): merged
  // into the data manager's record of its "ui32Uid" and shown.
  virtual void InitData(const ProtoValue& value);
  // Shows a record; nothing for null.
  virtual void InitData(const user_info* r);
  // Shows the data manager's record of the number, when it has one.
  virtual void InitData();
  virtual void ShowItsFriendLst();
  virtual void AddFriendItem(ProtoValue item);

  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  void OnFinalMessage(HWND hWnd) override;
  DuiLib::CDuiString GetSkinFile() override;
  bool GetSkinInfo(unsigned int skinId, DuiLib::DuiSkinInfo& info) override;
  void InitIMWindow() override;
  void Notify(DuiLib::TNotifyUI& msg) override;
  void OnIMEvent(unsigned long event, unsigned int param1, long param2, const ProtoValue& data) override;

  // A birthday is year * 10000 + month * 100 + day; the age counts from the
  // year of the IM server's time.
  static void SplitBirthday(std::uint32_t birthday, int& ageIndex, int& month, int& day);
  static std::uint32_t MakeBirthday(int ageIndex, int month, int day);
  // 0 to 11 in the star table's order; 0 also when no range matches.
  static int GetStarIndex(int month, int day);
  // Icons of "arrPlayedGames" of the extra value, each game once, by id.
  void ShowGameIcon(const ProtoValue& extra);

  std::uint32_t GetUid() const { return m_uid; }
  const ProtoValue& GetUserRecord() const { return m_user; }
  const std::vector<ProtoValue>& GetFriendItems() const { return m_friends; }
  unsigned int GetOrigin() const { return m_origin; }
  const std::u16string& GetHeadPath() const { return m_headPath; }

 protected:
  // What OnFinalMessage tells the manager; the profile forgets its number.
  virtual void ForgetWindow();
  // Opens the head picture (the own profile: the chooser).
  virtual void OnHeadClicked();
  // The displayed name of a listed user: a friend's own record, else "strNick".
  std::u16string FriendItemName(const ProtoValue& item) const;
  // Shows a title line: the name, its number and level, sized to the fonts.
  void ShowTitle(const std::u16string& name, DuiLib::CControlUI* pLevel, const std::u16string& level);
  // The birthday's bucket and day; badBecomes is what an impossible month or
  // day turns into (1 for others' profiles, 0 for the own one).
  void ShowBirthday(std::uint32_t birthday, int badBecomes);
  void ShowStar(int star);
  // "hlt_user_intro" sized to the text; emptyHeight when it has no line.
  void ShowIntro(const std::u16string& text, int minHeight);
  void ShowSex(int sex, int top);
  void ShowFriendsPage(bool show);
  void ShowRowMenu();
  void OnRowMenu(UINT item);
  void OpenAddFriend(std::uint32_t uid, const ProtoValue& record);

  DuiLib::CControlUI* m_pTitleName = nullptr;   // "redit_title_name"
  DuiLib::CControlUI* m_pTitleId = nullptr;     // "redit_title_id"
  DuiLib::CControlUI* m_pTitleLevel = nullptr;  // "lb_title_level"
  DuiLib::CControlUI* m_pSign = nullptr;        // "lb_sign"
  DuiLib::CButtonUI* m_pUserIcon = nullptr;     // "btn_user_icon"
  DuiLib::CControlUI* m_pUserId = nullptr;      // "redit_user_id"
  DuiLib::CControlUI* m_pUserName = nullptr;    // "redit_user_name"
  DuiLib::CControlUI* m_pSex = nullptr;         // "lb_user_sex"
  DuiLib::CControlUI* m_pAge = nullptr;         // "lb_user_age"
  DuiLib::CControlUI* m_pBirth = nullptr;       // "lb_user_birth"
  DuiLib::CControlUI* m_pStar = nullptr;        // "lb_user_star"
  DuiLib::CControlUI* m_pArea = nullptr;        // "redit_user_area"
  DuiLib::CRichEditUI* m_pIntro = nullptr;      // "redit_user_intro"
  DuiLib::CControlUI* m_pAddFriend = nullptr;   // "btn_add_friend"
  DuiLib::CControlUI* m_pOptInfo = nullptr;     // "opt_user_info"
  DuiLib::CControlUI* m_pOptFriends = nullptr;  // "opt_its_friend"
  DuiLib::CListUI* m_pFriendList = nullptr;     // "lst_its_friend"
  DuiLib::CControlUI* m_pInfoPage = nullptr;    // "vlt_user_info"
  DuiLib::CControlUI* m_pFriendsPage = nullptr; // "vlt_its_friend"
  DuiLib::CHorizontalLayoutUI* m_pGames = nullptr;      // "hlt_game"
  DuiLib::CControlUI* m_pIntroBox = nullptr;            // "hlt_user_intro"

  std::uint32_t m_uid = 0;
  ProtoValue m_user;                 // what an add-friend request receives
  std::vector<ProtoValue> m_friends; // friends of the user who are also ours
  unsigned int m_origin = 0;
  std::u16string m_headPath;
  std::uint32_t m_filedUid = 0;      // the number the manager keeps it under
};
