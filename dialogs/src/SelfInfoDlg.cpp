/*
 * Shows the user's own profile and lets it be edited, building on CUserInfoDlg. InitData fills the
 * display from the stored record and InitEditInfo the edit view; SaveEdit compares the edit
 * controls with the record and sends only the fields that differ. The signature is edited in place
 * and sent by itself when its box loses the focus. m_editBirthday gathers the birthday from the
 * age list and the date picker until it is saved. The record is not written here: the controls
 * follow when the change comes back as an event.
 */
#include "dialogs/SelfInfoDlg.h"

#include <algorithm>

#include "messra/IMDataMgr.h"
#include "messra/IMMain.h"
#include "messra/UserInfo.h"
#include "platform/Format.h"
#include "runtime/CodeConversion.h"
#include "setvara/TVPathMgr.h"
#include "uikit/ButtonUI.h"
#include "uikit/ComboUI.h"
#include "uikit/ListUI.h"
#include "uikit/RichEditUI.h"
#include "uikit/WinUser.h"
#include "utilon/Geography.h"
#include "utilon/WordFilter.h"

#include "ProfileText.h"
#include "dialogs/BubbleTip.h"
#include "dialogs/ChooseUserHeadDlg.h"
#include "dialogs/CommonDlgMgr.h"
#include "dialogs/IMWindowMsg.h"
#include "dialogs/OptBirthDayDlg.h"

using namespace DuiLib;
using panelora::FindAs;

namespace {

constexpr int kIntroMaxReturns = 20;
constexpr int kIntroMinHeight = 30;
constexpr int kPickerBelowButton = 5;
constexpr DWORD kPickerStyle = WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;

std::u16string Trimmed(std::u16string text) { return CodeConversion::trimEx(text, u" \t\r\n"); }

void AddComboItem(CComboUI* combo, const std::u16string& text) {
  auto* item = new CListLabelElementUI;
  item->SetText(text.c_str());
  combo->Add(item);
}

}  // namespace

const char16_t* const CSelfInfoDlg::kNickRules =
    u"Mivora昵称限制：\n    6-14字符\n    汉字、英文、数字、半角符号\n    不能以※开头\n    不能全数字\n"
    u"    不能全符号\n    不能有敏感词和屏蔽句\n    自动去除首尾的空格";

CSelfInfoDlg::CSelfInfoDlg() { m_uid = CIMDataMgr::Instance().m_ui32SelfUid; }

CDuiString CSelfInfoDlg::GetSkinFile() { return CDuiString(u"xml\\SelfInfoDlg.xml"); }

// The edit view's visibility is the editing state itself; no separate flag has to be kept in step
// with it.
bool CSelfInfoDlg::IsEditing() const { return m_pEditView && m_pEditView->IsVisible(); }

// The controls found here may be null when the skin lacks them or has another kind, hence the
// tests before they are used.
void CSelfInfoDlg::LoadControls() {
  CUserInfoDlg::LoadControls();
  CPaintManagerUI& pm = m_PaintManager;
  m_pScore = pm.FindControl(u"lb_title_score");
  m_pLevelBtn = pm.FindControl(u"btn_title_level");
  m_pLvBtn = pm.FindControl(u"btn_title_lv");
  m_pSignEdit = FindAs<CRichEditUI>(pm, u"edit_sign", u"RichEdit");
  m_pNameTip = pm.FindControl(u"lb_modify_name_tip");
  m_pNameTip2 = pm.FindControl(u"lb_modify_name_tip2");
  m_pNameEdit = FindAs<CRichEditUI>(pm, u"edit_user_name", u"RichEdit");
  m_pNameFixed = pm.FindControl(u"nedit_user_name");
  m_pId1 = pm.FindControl(u"lb_user_id1");
  m_pIntroEdit = FindAs<CRichEditUI>(pm, u"edit_user_intro1", u"RichEdit");
  m_pBirthdayBtn = pm.FindControl(u"btn_user_birthday");
  m_pAgeCombo = FindAs<CComboUI>(pm, u"comb_user_age", u"Combo");
  m_pSexCombo = FindAs<CComboUI>(pm, u"comb_user_sex", u"Combo");
  m_pStarCombo = FindAs<CComboUI>(pm, u"comb_user_star", u"Combo");
  m_pProvinceCombo = FindAs<CComboUI>(pm, u"comb_province", u"Combo");
  m_pCityCombo = FindAs<CComboUI>(pm, u"comb_city", u"Combo");
  m_pShowView = pm.FindControl(u"vlt_show_self_info");
  m_pEditView = pm.FindControl(u"vlt_edit_self_info");
  if (m_pNameTip2) m_pNameTip2->SetToolTip(kNickRules);
  if (m_pIntroEdit) m_pIntroEdit->SetMaxReturn(kIntroMaxReturns);
}

void CSelfInfoDlg::InitData() {
  CIMDataMgr& data = CIMDataMgr::Instance();
  const user_info* self = data.GetSelfInfo();
  // Without a record the controls keep what they show; a later event runs this again.
  if (!self) return;
  m_uid = self->ui32Uid;
  const std::u16string level = platform::FormatW(u"%u ", static_cast<unsigned>(self->ui16Level));
  ShowTitle(self->strNick + u" ", m_pLevelBtn, level);
  if (m_pLvBtn) m_pLvBtn->SetToolTip(self->strLevelText.c_str());
  if (m_pLevelBtn) m_pLevelBtn->SetToolTip(self->strLevelText.c_str());
  if (m_pScore) m_pScore->SetText(platform::FormatW(u"  %u", self->ui32Score).c_str());
  if (m_pSignEdit) {
    m_pSignEdit->SetText(self->strSign.c_str());
    m_pSignEdit->SetToolTip(self->strSign.c_str());
  }

  m_headPath = CTVPathMgr::Instance().GetUserHeadPath(self->ui16IconId, self->strIconFile, 60);
  if (m_pUserIcon) {
    // The head is drawn gray while offline, which is why a change of the online state leads here
    // too.
    const bool online = data.m_bConnected;
    const char16_t* normal = online ? u"file='big_head_0.png' file='%s' dest='4,4,64,64' roundcorner='8,8'"
                                    : u"file='big_head_0.png' file='%s' gray='true'  dest='4,4,64,64' roundcorner='8,8'";
    const char16_t* hot = online ? u"file='big_head_1.png' file='%s' dest='4,4,64,64' roundcorner='8,8'"
                                 : u"file='big_head_1.png' file='%s' gray='true'  dest='4,4,64,64' roundcorner='8,8'";
    m_pUserIcon->SetNormalImage(platform::FormatW(normal, m_headPath.c_str()).c_str());
    m_pUserIcon->SetHotImage(platform::FormatW(hot, m_headPath.c_str()).c_str());
    m_pUserIcon->SetPushedImage(platform::FormatW(hot, m_headPath.c_str()).c_str());
  }
  if (m_pUserId) m_pUserId->SetText(platform::FormatW(u"%u", m_uid).c_str());
  if (m_pUserName) m_pUserName->SetText(self->strNick.c_str());
  ShowSex(self->ui8Sex, 12);
  // An impossible month or day shows no birthday at all here.
  ShowBirthday(self->ui32Birthday, 0);
  ShowStar(self->ui8StarSign);
  if (m_pArea) m_pArea->SetText(panelora::RegionText(self->ui8Province, self->ui8City).c_str());
  ShowIntro(panelora::CleanMultiline(self->strIntro, false), kIntroMinHeight);
  ShowGameIcon(self->objExtra);
  // An open edit view is filled again as well, so values typed there give way to the stored ones.
  if (IsEditing()) InitEditInfo();
}

// The rows hold names and no ids, so the match is by exact text. Without a match the selection
// stays as it was.
bool CSelfInfoDlg::SelectByText(CComboUI* combo, const std::u16string& text) {
  if (!combo) return false;
  for (int i = 0; i < combo->GetCount(); ++i) {
    if (std::u16string(combo->GetItemAt(i)->GetText()) == text) {
      combo->SelectItem(i, false, false);
      return true;
    }
  }
  return false;
}

void CSelfInfoDlg::FillCities(const std::u16string& provinceName) {
  if (!m_pCityCombo) return;
  m_pCityCombo->SetVisible(true);
  const CGeoState* state = CGeography::Instance().GetChinaData()->FindState(provinceName);
  if (!state) return;
  m_pCityCombo->RemoveAll();
  // A province without cities offers its own name as the one row. SaveEdit finds no such city and
  // sends 0.
  if (state->GetCities().empty()) {
    AddComboItem(m_pCityCombo, state->GetName());
  } else {
    for (const CGeoCity& city : state->GetCities()) AddComboItem(m_pCityCombo, city.GetName());
  }
  // Starts at the first city; InitEditInfo selects the stored one afterwards.
  m_pCityCombo->SelectItem(0, false, false);
}

void CSelfInfoDlg::InitEditInfo() {
  const user_info* self = CIMDataMgr::Instance().GetSelfInfo();
  if (!self) return;
  if (m_pId1) m_pId1->SetText(platform::FormatW(u"%u", m_uid).c_str());
  // With one change used of one allowed, 1 < 1 fails and the fixed name takes the place of the
  // edit box. SaveEdit later reads the box's visibility to know whether a new name is possible.
  const bool canRename = self->ui8NickModCount < self->ui8NickModMax;
  if (m_pNameEdit) {
    m_pNameEdit->SetVisible(canRename);
    if (canRename) m_pNameEdit->SetText(self->strNick.c_str());
  }
  if (m_pNameTip) m_pNameTip->SetVisible(canRename);
  if (m_pNameTip2) m_pNameTip2->SetVisible(canRename);
  if (m_pNameFixed) {
    m_pNameFixed->SetVisible(!canRename);
    if (!canRename) m_pNameFixed->SetText(self->strNick.c_str());
  }
  // The stored number is the row index, so the rows must keep the order of these numbers.
  if (m_pSexCombo) m_pSexCombo->SelectItem(self->ui8Sex, false, false);

  if (self->ui32Birthday != 0) {
    m_editBirthday = self->ui32Birthday;
    int ageIndex = 0, month = 0, day = 0;
    SplitBirthday(m_editBirthday, ageIndex, month, day);
    if (m_pAgeCombo) m_pAgeCombo->SelectItem(ageIndex, false, false);
    // A month or day out of range leaves the button's text alone, though the age has been selected
    // by then.
    if (month >= 1 && month <= 12 && day >= 1 && day <= 31) {
      if (m_pBirthdayBtn) m_pBirthdayBtn->SetText(platform::FormatW(u"%d月%d日", month, day).c_str());
      // The date suggests a star sign only when none is stored; a stored one is selected below.
      if (self->ui8StarSign == 0 && m_pStarCombo) m_pStarCombo->SelectItem(GetStarIndex(month, day), false, false);
    }
  }
  // The record counts from 1 and the rows from 0: stored sign 5 selects row 4. 0 and values above
  // 12 select nothing here.
  if (self->ui8StarSign >= 1 && self->ui8StarSign <= panelora::kStarCount && m_pStarCombo)
    m_pStarCombo->SelectItem(self->ui8StarSign - 1, false, false);

  const CGeoCountry* country = CGeography::Instance().GetChinaData();
  if (m_pProvinceCombo) {
    // This runs on every refresh of the edit view, so without emptying the list the provinces
    // would double.
    m_pProvinceCombo->RemoveAll();
    for (const CGeoState& state : country->GetStates()) AddComboItem(m_pProvinceCombo, state.GetName());
  }
  // Hidden until a known province is selected; FillCities shows it again.
  if (m_pCityCombo) m_pCityCombo->SetVisible(false);
  if (const CGeoState* state = country->FindState(self->ui8Province)) {
    // The order matters: the city can be found in the list only after FillCities has put this
    // province's cities there.
    if (SelectByText(m_pProvinceCombo, state->GetName())) FillCities(state->GetName());
    if (const CGeoCity* city = state->FindCity(self->ui8City)) SelectByText(m_pCityCombo, city->GetName());
  }
  if (m_pIntroEdit) {
    m_pIntroEdit->DefaultWordBreak(true);
    m_pIntroEdit->SetText(self->strIntro.c_str());
  }
}

void CSelfInfoDlg::ShowEditView(bool edit) {
  if (m_pShowView) m_pShowView->SetVisible(!edit);
  if (m_pEditView) m_pEditView->SetVisible(edit);
}

void CSelfInfoDlg::EditNickName() {
  ShowEditView(true);
  InitEditInfo();
  // A lost connection is only announced here and the view opens all the same; SaveEdit is what
  // declines to send.
  if (!CIMDataMgr::Instance().m_bConnected) CBubbleTip::Instance().ShowTips(m_hWnd, u"服务器连接已断开！");
}

void CSelfInfoDlg::OpenBirthdayPicker() {
  if (!m_pBirthdayBtn) return;
  auto* picker = new COptBirthDayDlg(m_hWnd);
  if (!picker->Create(m_hWnd, u"", kPickerStyle, 0)) return;
  // The last two digits are the day and the two before them the month: 19900315 / 100 % 100 gives
  // 3 and 19900315 % 100 gives 15. With no birthday set both are 0.
  picker->InitDate(static_cast<int>(m_editBirthday / 100 % 100), static_cast<int>(m_editBirthday % 100));
  const RECT rc = m_pBirthdayBtn->GetPos();
  POINT at{rc.left, rc.bottom + kPickerBelowButton};
  // The button's position is relative to this window, but a popup is placed in screen coordinates.
  ClientToScreen(m_hWnd, &at);
  SetWindowPos(picker->GetHWND(), nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CSelfInfoDlg::SaveEdit() {
  CWordFilter& filter = CWordFilter::Instance();
  const std::u16string intro = m_pIntroEdit ? std::u16string(m_pIntroEdit->GetText()) : std::u16string();
  // A hidden box means that no rename is left: its text is then neither filtered nor sent.
  const bool renaming = m_pNameEdit && m_pNameEdit->IsVisible();
  const std::u16string nick = renaming ? Trimmed(std::u16string(m_pNameEdit->GetText())) : std::u16string();
  // Tested before the view switches, so a refused text stays in the open edit view for correction.
  if (filter.FilterWords(intro) || (renaming && filter.FilterWords(nick))) {
    CBubbleTip::Instance().ShowTips(m_hWnd, u"不适当的文字内容，请重新输入！");
    return;
  }
  // The edit view closes before the connection is tested: a save while offline ends with the
  // message and sends nothing.
  ShowEditView(false);
  CIMDataMgr& data = CIMDataMgr::Instance();
  if (!data.m_bConnected) {
    CBubbleTip::Instance().ShowTips(m_hWnd, u"服务器连接已断开！");
    return;
  }
  const user_info* self = data.GetSelfInfo();
  if (!self) return;
  ProtoValue changes(ProtoValue::ObjectType);
  if (renaming && nick != self->strNick) changes[u"strNick"] = nick;
  // -1 means that nothing is selected and must not be sent as a value.
  if (m_pSexCombo && m_pSexCombo->GetCurSel() >= 0 && m_pSexCombo->GetCurSel() != self->ui8Sex)
    changes[u"ui8Sex"] = static_cast<unsigned>(m_pSexCombo->GetCurSel());
  // Row 4 against stored sign 5 is no change; row 0 is sent as 1. The test for >= 0 comes first
  // because -1 + 1 would otherwise pass for sign 0.
  if (m_pStarCombo && m_pStarCombo->GetCurSel() >= 0 && m_pStarCombo->GetCurSel() + 1 != self->ui8StarSign)
    changes[u"ui8StarSign"] = static_cast<unsigned>(m_pStarCombo->GetCurSel() + 1);
  if (m_editBirthday != self->ui32Birthday) changes[u"ui32Birthday"] = m_editBirthday;

  // Names the geography does not know are sent as 0.
  unsigned int province = 0, city = 0;
  if (m_pProvinceCombo && m_pProvinceCombo->GetCurSel() >= 0) {
    // Ids are looked up again from the names shown, and the city only within the chosen province.
    if (const CGeoState* state = CGeography::Instance().GetChinaData()->FindState(
            std::u16string(m_pProvinceCombo->GetText()))) {
      province = state->GetId();
      if (m_pCityCombo && m_pCityCombo->GetCurSel() >= 0) {
        if (const CGeoCity* c = state->FindCity(std::u16string(m_pCityCombo->GetText()))) city = c->GetId();
      }
    }
  }
  if (province != self->ui8Province) changes[u"ui8Province"] = province;
  if (city != self->ui8City) changes[u"ui8City"] = city;
  // Stored "a\r\nb" and edited "a\rb" count as equal, so saving without a real change does not
  // send the text. A changed text goes out with the stored kind of line break.
  if (!panelora::SameLines(intro, self->strIntro))
    changes[u"strIntro"] = panelora::WithLineBreaksOf(intro, self->strIntro);
  // With no difference found, no request is sent.
  if (changes.size() > 0) IMMain::Instance().ModifySelfInfo(changes);
}

void CSelfInfoDlg::EndSignEdit() {
  if (!m_pSignEdit) return;
  const user_info* self = CIMDataMgr::Instance().GetSelfInfo();
  // Without a record the stored signature counts as empty, so any text differs from it.
  const std::u16string stored = self ? self->strSign : u"";
  const std::u16string text(m_pSignEdit->GetText());
  if (CWordFilter::Instance().FilterWords(text)) {
    CBubbleTip::Instance().ShowTips(m_hWnd, u"不适当的文字内容，请重新输入！");
    // The box goes back to the stored signature, whereas SaveEdit leaves a refused text in place.
    m_pSignEdit->SetText(stored.c_str());
    return;
  }
  // Focus also leaves the box without an edit, and that needs no request.
  if (text == stored) return;
  ProtoValue changes(ProtoValue::ObjectType);
  changes[u"strSign"] = text;
  IMMain::Instance().ModifySelfInfo(changes);
}

void CSelfInfoDlg::OnHeadClicked() {
  CCommonDlgMgr::Instance().ShowChooseUserHeadDlg(CChooseUserHeadDlg::kSelf, 0, m_hWnd);
}

void CSelfInfoDlg::Notify(TNotifyUI& msg) {
  const CDuiString name = msg.pSender ? msg.pSender->GetName() : CDuiString();
  if (msg.sType == u"click") {
    if (name == u"btn_close") {
      Close(1);
    } else if (name == u"btn_min") {
      SendMessageW(m_hWnd, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    } else if (name == u"btn_user_icon") {
      OnHeadClicked();
    } else if (name == u"btn_edit_info") {
      EditNickName();
    } else if (name == u"btn_cancel_edit") {
      ShowEditView(false);
    } else if (name == u"btn_user_birthday") {
      OpenBirthdayPicker();
    } else if (name == u"btn_save_edit") {
      SaveEdit();
    }
    // Clicks go straight to CIMWindowBase, so CUserInfoDlg's own handling of them does not run on
    // top of the branches above.
    CIMWindowBase::Notify(msg);
    return;
  }
  if (msg.sType == u"itemselect" && name == u"comb_user_age") {
    // The age list changes only the year: month and day are taken out of the packed value and put
    // back in.
    m_editBirthday = MakeBirthday(static_cast<int>(msg.wParam), static_cast<int>(m_editBirthday / 100 % 100),
                                  static_cast<int>(m_editBirthday % 100));
    return;
  }
  if (msg.sType == u"itemselect" && name == u"comb_province") {
    // The cities belong to the province, so the list is built anew and starts at its first row.
    if (m_pProvinceCombo) FillCities(std::u16string(m_pProvinceCombo->GetText()));
    return;
  }
  if (name == u"edit_sign" && msg.sType == u"return") {
    // Return only gives up the focus; the signature is saved in the killfocus branch, so both ways
    // of leaving the box share one path.
    m_PaintManager.SetFocus(nullptr);
    return;
  }
  if (name == u"edit_sign" && msg.sType == u"killfocus") {
    EndSignEdit();
    return;
  }
  CUserInfoDlg::Notify(msg);
}

LRESULT CSelfInfoDlg::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  if (uMsg == WM_MOUSEMOVE) {
    CControlUI* over = m_PaintManager.FindControl(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
    // The mouse message still goes on to the base class below, unlike a picked birthday, which
    // ends here.
    if (over && (over == m_pLevelBtn || over == m_pLvBtn)) IMMain::Instance().GetUserExpStr(false);
  } else if (uMsg == WM_BIRTHDAY_PICKED) {
    const int month = static_cast<int>(LOWORD(lParam));
    const int day = static_cast<int>(HIWORD(lParam));
    // Any window may send it: a date no picker offers would spill into the packed year.
    if (day < 1 || day > COptBirthDayDlg::DaysInMonth(month)) return 0;
    int ageIndex = 0, oldMonth = 0, oldDay = 0;
    SplitBirthday(m_editBirthday, ageIndex, oldMonth, oldDay);
    // A row selected in the age list comes before the age in the packed birthday. The old month
    // and day are split off only to be replaced.
    if (m_pAgeCombo && m_pAgeCombo->GetCurSel() >= 0) ageIndex = m_pAgeCombo->GetCurSel();
    m_editBirthday = MakeBirthday(ageIndex, month, day);
    if (m_pBirthdayBtn) m_pBirthdayBtn->SetText(platform::FormatW(u"%d月%d日", month, day).c_str());
    if (m_pStarCombo) {
      m_pStarCombo->SetVisible(true);
      // A newly picked date sets the star sign even over one chosen by hand, while InitEditInfo
      // lets a stored sign win.
      m_pStarCombo->SelectItem(GetStarIndex(month, day), false, false);
    }
    return 0;
  }
  return CUserInfoDlg::HandleMessage(uMsg, wParam, lParam);
}

void CSelfInfoDlg::OnIMEvent(unsigned long event, unsigned int param1, long param2, const ProtoValue& data) {
  CUserInfoDlg::OnIMEvent(event, param1, param2, data);
  // Saved changes come back through this event, and the base class has handled it first.
  if (event == IMEVT_SELF_INFO_CHANGED || event == IMEVT_ONLINE_STATE_CHANGED) InitData();
}

void CSelfInfoDlg::ForgetWindow() { CCommonDlgMgr::Instance().RemoveSelfInfoDlg(); }
