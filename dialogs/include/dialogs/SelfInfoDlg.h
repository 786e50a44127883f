#pragma once
// CSelfInfoDlg: the signed-in user's own profile. It shows the profile like
// the other profile windows and switches in place to an edit view in which
// nickname, sex, age bucket, birthday, star sign, province, city and
// introduction are changed and saved in one request (only the fields that
// changed); the signature is edited and saved on its own.
//
// One per process (CCommonDlgMgr::ShowSelfInfoDlg); forgotten by the
// manager, then deleted, on its final message. User-interface thread only.

#include <cstdint>

#include "dialogs/UserInfoDlg.h"

namespace DuiLib {
class CComboUI;
class CRichEditUI;
}  // namespace DuiLib

class CSelfInfoDlg : public CUserInfoDlg {
 public:
  // The nickname rules, shown as a tooltip wherever a nickname is edited.
  static const char16_t* const kNickRules;

  CSelfInfoDlg();

  // Opens the edit view (the IM client's nickname command).
  void EditNickName();
  void InitEditInfo();

  void LoadControls() override;
  using CUserInfoDlg::InitData;
  void InitData() override;
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  void Notify(DuiLib::TNotifyUI& msg) override;
  void OnIMEvent(unsigned long event, unsigned int param1, long param2, const ProtoValue& data) override;
  DuiLib::CDuiString GetSkinFile() override;

  std::uint32_t GetEditedBirthday() const { return m_editBirthday; }
  bool IsEditing() const;

 protected:
  void ForgetWindow() override;
  void OnHeadClicked() override;

 private:
  void ShowEditView(bool edit);
  void OpenBirthdayPicker();
  void SaveEdit();
  void OnProvinceChosen();
  void FillCities(const std::u16string& provinceName);
  void EndSignEdit();
  // Selects the combo item showing this text; false when none does.
  static bool SelectByText(DuiLib::CComboUI* combo, const std::u16string& text);

  DuiLib::CControlUI* m_pScore = nullptr;          // "lb_title_score"
  DuiLib::CControlUI* m_pLevelBtn = nullptr;       // "btn_title_level"
  DuiLib::CControlUI* m_pLvBtn = nullptr;          // "btn_title_lv"
  DuiLib::CRichEditUI* m_pSignEdit = nullptr;      // "edit_sign"
  DuiLib::CControlUI* m_pNameTip = nullptr;        // "lb_modify_name_tip"
  DuiLib::CControlUI* m_pNameTip2 = nullptr;       // "lb_modify_name_tip2"
  DuiLib::CRichEditUI* m_pNameEdit = nullptr;      // "edit_user_name"
  DuiLib::CControlUI* m_pNameFixed = nullptr;      // "nedit_user_name"
  DuiLib::CControlUI* m_pId1 = nullptr;            // "lb_user_id1"
  DuiLib::CRichEditUI* m_pIntroEdit = nullptr;     // "edit_user_intro1"
  DuiLib::CControlUI* m_pBirthdayBtn = nullptr;    // "btn_user_birthday"
  DuiLib::CComboUI* m_pAgeCombo = nullptr;         // "comb_user_age"
  DuiLib::CComboUI* m_pSexCombo = nullptr;         // "comb_user_sex"
  DuiLib::CComboUI* m_pStarCombo = nullptr;        // "comb_user_star"
  DuiLib::CComboUI* m_pProvinceCombo = nullptr;    // "comb_province"
  DuiLib::CComboUI* m_pCityCombo = nullptr;        // "comb_city"
  DuiLib::CControlUI* m_pShowView = nullptr;       // "vlt_show_self_info"
  DuiLib::CControlUI* m_pEditView = nullptr;       // "vlt_edit_self_info"

  std::uint32_t m_editBirthday = 0;  // what a save sends
};
