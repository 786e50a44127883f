/*
 * Runs the main window, one window with two faces: a login view of set size and a resizable
 * contact panel, switched by ShowMainPanel and LogoutToLoginView. LoadControls resolves the skin's
 * controls into m_ui, where a missing one stays null, so later code tests them before use.
 * Position and size travel as packed 32-bit numbers between the window, PlacePanel and the user
 * settings. The contact lists get their controls here and are told when the window is hidden or
 * shown. Leaving goes through ShutDown, which saves state, signs out and closes the stores, once.
 */
#include "UI/MainDlg.h"

#include <algorithm>

#include "App/IMAgent.h"
#include "App/MainApp.h"
#include "App/ParlixLog.h"
#include "colloq/ChatDlgMap.h"
#include "dialogs/CommonDlgMgr.h"
#include "dialogs/IMMsgBoxDlg.h"
#include "fundra/VKMap.h"
#include "messra/IMMain.h"
#include "messra/IMSysCfgMgr.h"
#include "messra/MessageDB.h"
#include "platform/Format.h"
#include "platform/Message.h"
#include "platform/Process.h"
#include "platform/Window.h"
#include "richedit/ReadFileMgr.h"
#include "runtime/CodeConversion.h"
#include "runtime/MainThread.h"
#include "setvara/AppConfig.h"
#include "setvara/AudioDB.h"
#include "setvara/ConfigDB.h"
#include "setvara/ImageDB.h"
#include "setvara/SkinConfig.h"
#include "setvara/TVPathMgr.h"
#include "uikit/ButtonUI.h"
#include "uikit/ContainerUI.h"
#include "uikit/EditUI.h"
#include "uikit/ExpandListUI.h"
#include "uikit/LabelUI.h"
#include "uikit/ListUI.h"
#include "uikit/OptionUI.h"
#include "uikit/PictureUI.h"
#include "uikit/RichEditUI.h"
#include "uikit/WinInput.h"
#include "uikit/WinUser.h"
#include "uikit/WinUserCodes.h"
#include "utilon/GameInfoMgr.h"
#include "utilon/WindowUtils.h"

#include "UI/ListCommon.h"
#include "UI/ListKinds.h"

using namespace DuiLib;

namespace {

constexpr unsigned int kSysCfgViewFlags = 265;
constexpr unsigned int kSysCfgGamesHotKey = 769;
constexpr DWORD kResizeBorder = WS_THICKFRAME;
constexpr int kNickMaxWidth = 125;
constexpr int kNickFont = 11;
constexpr int kLevelFont = 3;
// Option bits of the background reader for the emotion files.
constexpr int kReadUnzipEmotions = 4;
constexpr int kReadOldEmotions = 16;

std::uint16_t Low16(std::uint32_t v) { return static_cast<std::uint16_t>(v & 0xFFFF); }
std::uint16_t High16(std::uint32_t v) { return static_cast<std::uint16_t>(v >> 16); }

// Our own pop-ups (menus, tips, dialogs) close with the main window. The kit
// draws no shadow windows, so there is none to spare.
BOOL CloseOwnPopups(HWND window, LPARAM lParam) {
  // The pair holds this process's id and the main window. It lives on the caller's stack, which is
  // enough because EnumWindows returns only after the last callback.
  const auto* ids = reinterpret_cast<const std::pair<DWORD, HWND>*>(lParam);
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  if (pid != ids->first || window == ids->second) return TRUE;
  // WS_POPUP is the top bit of the style, so a pop-up's style is negative as a signed LONG. The
  // close is posted, not sent, so no window is destroyed by it in the middle of this callback.
  if (static_cast<LONG>(GetWindowLongW(window, GWL_STYLE)) < 0) PostMessageW(window, WM_CLOSE, 0, 0);
  return TRUE;
}

void CloseOwnPopupsOf(HWND mainWindow) {
  const std::pair<DWORD, HWND> ids{GetCurrentProcessId(), mainWindow};
  EnumWindows(&CloseOwnPopups, reinterpret_cast<LPARAM>(&ids));
}

void SetVisible(CControlUI* control, bool visible) {
  if (control) control->SetVisible(visible);
}

}  // namespace

namespace maindlg {

// Packs y into the high word and x into the low one. A monitor with top 0 and right 1920 gives y
// 100 and x 1440, that is 6555040.
std::uint32_t DefaultPanelPos(const RECT& monitor) {
  return (static_cast<std::uint32_t>(Low16(static_cast<std::uint32_t>(monitor.top + 100))) << 16) |
         Low16(static_cast<std::uint32_t>(monitor.right - 480));
}

// Shifts the stored rectangle towards the monitor and keeps its size. On a monitor 1920 wide, x
// 1800 with width 300 would end at 2100, so x becomes 1620; an x left of the monitor becomes its
// left edge plus 1.
RECT PlacePanel(const RECT& monitor, std::uint32_t storedPos, std::uint32_t storedSize) {
  int x = Low16(storedPos);
  int y = High16(storedPos);
  const int w = Low16(storedSize);
  const int h = High16(storedSize);
  if (x < monitor.left)
    x = monitor.left + 1;
  else if (x + w > monitor.right)
    x = monitor.right - w;
  if (y < monitor.top)
    y = monitor.top;
  else if (y + h > monitor.bottom)
    y = monitor.bottom - h;
  return RECT{x, y, x + w, y + h};
}

// Negative coordinates become 0, because PlacePanel reads the words as unsigned and would take -8
// for 65528. A window at (-8, 50) of 300 by 600 packs to position 3276800 and size 39321900.
std::pair<std::uint32_t, std::uint32_t> PackPanelRect(const RECT& window) {
  const std::uint32_t left = Low16(static_cast<std::uint32_t>(std::max<LONG>(window.left, 0)));
  const std::uint32_t top = Low16(static_cast<std::uint32_t>(std::max<LONG>(window.top, 0)));
  const std::uint32_t width = Low16(static_cast<std::uint32_t>(window.right - window.left));
  const std::uint32_t height = Low16(static_cast<std::uint32_t>(window.bottom - window.top));
  return {(top << 16) | left, (height << 16) | width};
}

// The two row styles exclude each other, so they clear the mask first; the other two items flip
// their own bit, so choosing one twice restores the flags. An unknown item changes nothing.
int ApplyViewItem(int viewFlags, int item) {
  switch (item) {
    case kViewNormal: return (viewFlags & ~kViewRowsMask) | 1;
    case kViewCompact: return viewFlags & ~kViewRowsMask;
    case kViewByLetter: return viewFlags ^ kViewLetters;
    case kViewHideOfflineItem: return viewFlags ^ kViewHideOffline;
    default: return viewFlags;
  }
}

}  // namespace maindlg

// Keeps three characters and puts one to three stars before the @: four characters ahead of it
// give one star, eight give three. With three or fewer, or no @ at all, the account comes back
// unchanged.
std::u16string MaskAccount(const std::u16string& account) {
  const std::size_t at = account.find(u'@');
  if (at == std::u16string::npos || at < 4) return account;
  const std::size_t stars = std::min<std::size_t>(at - 3, 3);
  return account.substr(0, 3) + std::u16string(stars, u'*') + account.substr(at);
}

MainDlg::MainDlg() = default;

MainDlg::~MainDlg() {
  // ShutDown normally removed these; a window that never ran it must not stay
  // registered after it is gone.
  IMMain::Instance().RemoveListener(this);
  CNotificationAlert::Instance().RemoveAlertNotifier(this);
}

CDuiString MainDlg::GetSkinFile() { return u"xml\\MainDlg.xml"; }

LRESULT MainDlg::ResponseDefaultKeyEvent(WPARAM wParam) { return wParam == VK_ESCAPE ? TRUE : FALSE; }

CControlUI* MainDlg::CreateControl(LPCTSTR) { return nullptr; }

LRESULT MainDlg::OnSysCommand(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
  // Read before the base class acts, so the two buttons are swapped only when the command really
  // changed the maximised state.
  const bool wasZoomed = ::IsZoomed(m_hWnd);
  CIMWindowBase::OnSysCommand(uMsg, wParam, lParam, bHandled);
  const bool zoomed = ::IsZoomed(m_hWnd);
  if (zoomed != wasZoomed) {
    SetVisible(m_ui.btnRestore, zoomed);
    SetVisible(m_ui.btnMax, !zoomed);
  }
  return 0;
}

LRESULT MainDlg::OnKillFocus(UINT, WPARAM, LPARAM, BOOL&) {
  m_searchTool.Clear();
  return 0;
}

void MainDlg::InitIMWindow() {
  IMMain::Instance().AddListener(this);
  CNotificationAlert::Instance().AddAlertNotifier(this);
  // Must precede everything below, which works on the controls it finds.
  LoadControls();

  const std::pair<COptionUI*, const char16_t*> tips[] = {
      {m_ui.optFriend, u"Mivora好友"},  {m_ui.optGroup, u"多人聊天"},          {m_ui.optRecentContact, u"会话"},
      {m_ui.optGame, u"游戏好友"},      {m_ui.optMivoraquan, u"Mivora圈"}, {m_ui.optLive, u"Mivora直播"},
  };
  for (const auto& [option, tip] : tips)
    if (option) option->SetToolTip(tip);

  CreateTrayIcon();
  if (m_ui.tbMain) m_ui.tbMain->SelectItem(kLoginViewPage);
  if (m_ui.btnSearchClose) {
    m_ui.btnSearchClose->SetToolTip(u"清除");
    m_ui.btnSearchClose->SetVisible(false);
  }

  const std::vector<std::u16string> accounts = g_GlobalConfigDB.GetMultiValue(u"Login", u"AccountList", u";");
  if (!accounts.empty() && m_ui.editAccount) {
    m_ui.editAccount->SetText(accounts.front().c_str());
    m_ui.editAccount->SetSel(-1, -1);
  }
  // The focus goes to the first field still to be filled: the account when none was remembered,
  // else the password.
  if (m_ui.editAccount && m_ui.editAccount->GetText().IsEmpty()) {
    m_ui.editAccount->SetFocus();
  } else if (m_ui.editPsw) {
    m_ui.editPsw->SetFocus();
  }

  if (m_ui.aniLoginLogo) {
    m_ui.aniLoginLogo->StopAnimation();
    m_ui.aniLoginLogo->ShowFrame(0);
  }
  const bool autoLogin = g_GlobalConfigDB.GetBoolValue(u"Login", u"AutoLogin", false);
  if (m_ui.chkAutoLogin) m_ui.chkAutoLogin->SetCheck(autoLogin);

  // While the start-up update check runs, automatic sign-in is only noted in m_pendingLogin;
  // without a check it starts at once.
  if (StartStartupUpdateCheck()) {
    ShowLoginStyle(kUpdateCheckPage);
    if (autoLogin) m_pendingLogin = kLoginPendingAuto;
  } else if (autoLogin) {
    Login(true);
  }
}

void MainDlg::LoadControls() {
  CPaintManagerUI& pm = m_PaintManager;
  Controls& c = m_ui;
  m_missingControls.clear();
  // A control of the wrong type fails the dynamic_cast and counts as missing too: its slot is
  // null, its name is recorded and logged, and loading goes on.
  auto find = [this, &pm]<class T>(T*& slot, const char16_t* name) {
    slot = dynamic_cast<T*>(pm.FindControl(name));
    if (!slot) {
      m_missingControls.emplace_back(name);
      PLX_LOG(BaseLogger::kWarning, u"MainDlg.xml lacks %s", name);
    }
  };
  find(c.tbMain, u"tb_main");
  find(c.tbLoginStyle, u"tb_login_style");
  find(c.labelLoginTitle, u"label_login_title");
  find(c.hltAccBorder, u"hlt_acc_border");
  find(c.vltAccAndPsw, u"vlt_acc_and_psw");
  find(c.vltLoginFrameBk, u"vlt_login_frame_bk");
  find(c.editAccount, u"edit_account");
  find(c.editPsw, u"edit_psw");
  find(c.chkAutoLogin, u"chk_auto_login");
  find(c.lbLockTip, u"lb_locktip");
  find(c.aniLoginLogo, u"ani_Login_Logo");
  find(c.btnLogin, u"btn_login");
  find(c.btnLoginDropTriangle, u"btn_login_drop_triangle");
  find(c.btnCancelLogin, u"btn_cancel_login");
  find(c.btnLoginStatus, u"btn_login_status");
  find(c.btnAccDropdown, u"btn_acc_dropdown");
  find(c.btnRegisterAcc, u"btn_register_acc");
  find(c.btnSeekPassword, u"btn_seek_password");
  find(c.lbLoginAccount, u"lb_login_account");
  find(c.fbtnLogo, u"fbtn_logo");
  find(c.labelTitle, u"label_title");
  find(c.labelNick, u"label_nick");
  find(c.btnLevel, u"btn_level");
  find(c.btnLv, u"btn_lv");
  find(c.editSign, u"edit_sign");
  find(c.btnHead, u"btn_head");
  find(c.updateTip, u"update_tip");
  find(c.btnMax, u"btn_max");
  find(c.btnRestore, u"btn_restore");
  find(c.btnBbs, u"btn_bbs_tarvello");
  find(c.btnMivoraq, u"btn_mivoraq_tarvello");
  find(c.btnMail, u"btn_mail_tarvello");
  find(c.btnMainConfig, u"btn_main_config");
  find(c.btnStatusConfig, u"btn_status_config");
  find(c.btnCreateGroup, u"btn_create_group");
  find(c.btnGameCenter, u"btn_game_center");
  find(c.btnSeekFriendGroup, u"btn_seek_friend_group");
  find(c.hltOptItems, u"hlt_opt_items");
  find(c.optFriend, u"opt_friend");
  find(c.optGroup, u"opt_group");
  find(c.optRecentContact, u"opt_recent_contact");
  find(c.optGame, u"opt_game");
  find(c.optMivoraquan, u"opt_mivoraquan_tarvello");
  find(c.optLive, u"opt_live");
  find(c.optTypeGroup, u"opt_type_group");
  find(c.optTypeTemGroup, u"opt_type_tem_group");
  find(c.optTypeFactionGroup, u"opt_type_faction_group");
  find(c.vltMainListDlg, u"vlt_main_list_dlg");
  find(c.vltList, u"vlt_list");
  find(c.vltUnconnect, u"vlt_unconnect");
  find(c.btnRefresh, u"btn_refresh");
  find(c.hltFriend, u"hlt_friend");
  find(c.hltGroup, u"hlt_group");
  find(c.hltRecentContact, u"hlt_recent_contact");
  find(c.hltGame, u"hlt_game");
  find(c.hltMivoraquan, u"hlt_mivoraquan");
  find(c.hltLive, u"hlt_live");
  find(c.hltLiveWeb, u"hlt_live_web");
  find(c.hltLiveTip, u"hlt_live_tip");
  find(c.labelPlayTitle, u"label_play_title");
  find(c.btnPlayQuit, u"btn_play_quit");
  find(c.lstFriend, u"lst_friend");
  find(c.lstGroup, u"lst_group");
  find(c.lstRecentContact, u"lst_recent_contact");
  find(c.lstFriendRecommend, u"lst_friend_recommend");
  find(c.hltLstRecentContact, u"hlt_lst_recent_contact");
  find(c.vltLstFriendRecommend, u"vlt_lst_friendrecommend");
  find(c.btnBack, u"btn_back");
  find(c.btnClear, u"btn_clear");
  find(c.hltGuide, u"hlt_guide");
  find(c.lbGuideGroup, u"lb_guide_group");
  find(c.btnAddGroup, u"btn_add_group");
  find(c.btnSeekGroup, u"btn_seek_group");
  find(c.lbGuideTemGroup, u"lb_guide_tem_group");
  find(c.btnAddTemGroup, u"btn_add_tem_group");
  find(c.lbGuideFactionGroup, u"lb_guide_faction_group");
  find(c.btnQv, u"btn_qv");
  find(c.btnZk, u"btn_zk");
  find(c.btnZk2, u"btn_zk2");
  find(c.hltSearch, u"hlt_search");
  find(c.vltSearchEdit, u"vlt_search_edit");
  find(c.vltSearchOperator, u"vlt_search_operator");
  find(c.btnSearchClose, u"btn_search_close");
  find(c.vltSearchResultDlg, u"vlt_search_result_dlg");
  find(c.lstMainSearchResult, u"lst_main_search_result");
  find(m_searchEdit, u"edit_search");

  if (c.editAccount) {
    // ENM_CHANGE is added to the mask already set; a rich edit reports text changes only when it
    // is present.
    c.editAccount->SetEventMask(c.editAccount->GetEventMask() | ENM_CHANGE);
    c.editAccount->DefaultWordBreak();
  }
  m_communityWeb = nullptr;
  m_liveWeb = nullptr;
  if (m_searchEdit) {
    m_searchEdit->SetEventMask(m_searchEdit->GetEventMask() | ENM_CHANGE);
    m_searchEdit->ShowHintOnFocus(false);
  }
  for (COptionUI* option : {c.optFriend, c.optGroup, c.optRecentContact, c.optMivoraquan, c.optGame})
    if (option) option->SetSelectOnButtonDown(true);
  if (c.btnGameCenter) {
    const int hotKey = CIMSysCfgMgr::Instance().GetIntValue(kSysCfgGamesHotKey, 0);
    // The key's name is fixed into the text here; a later change of setting 769 does not reach the
    // tip through this call.
    c.btnGameCenter->SetToolTip(
        platform::FormatW(u"打开Mivora游戏：快捷键 %s", CVKMap::HotKeyString(static_cast<unsigned int>(hotKey)).c_str())
            .c_str());
  }

  m_hoveredIndex = 0;
  if (c.lstFriend) {
    m_friendList.SetListControl(c.lstFriend);
    pm.AddNotifier(&m_friendList);
    c.lstFriend->SetDisabledItemBkColor(0xffffff);
  }
  if (c.lstGroup) {
    m_groupList.SetListControl(c.lstGroup);
    // As a notifier the list receives the timer messages its shake runs on.
    pm.AddNotifier(&m_groupList);
    c.lstGroup->SetDisabledItemBkColor(0xffffff);
  }
  if (c.lstRecentContact) {
    m_recentContactList.SetListControl(c.lstRecentContact);
    pm.AddNotifier(&m_recentContactList);
  }
  if (c.lstFriendRecommend) m_friendRecommendList.SetListControl(c.lstFriendRecommend);
  // Made hidden: no show or hide message comes until it is first shown.
  SetListsShown(IsWindowVisible(m_hWnd) != FALSE);

  const CAppConfig& config = CAppConfig::Instance();
  if (config.m_strWebCommunityUrl.empty()) {
    SetVisible(c.btnMivoraq, false);
    SetVisible(pm.FindControl(u"vlt_opt_mivoraquan"), false);
  }
  SetVisible(pm.FindControl(u"vlt_opt_live"), false);
  if (!config.GuiFaction()) SetVisible(c.optTypeFactionGroup, false);

  CTVPathMgr& paths = CTVPathMgr::Instance();
  CReadFileMgr& reader = CReadFileMgr::Instance();
  reader.UnZipFile(this, paths.GetSystemEmotionZipPath(), kReadUnzipEmotions, u"");
  reader.ReadFile(nullptr, paths.GetSystemEmotionOldCfgPath(), kReadOldEmotions, u"");
  reader.ReadFile(nullptr, paths.GetSystemEmotionOldImagePath(), kReadOldEmotions, u"");
}

// Brings the window, the tray and the game centre in line with the own record. Name, level and
// signature are written only while online, so offline this leaves their last text in place; the
// head turns grey.
void MainDlg::UpdateSelfInfo() {
  // Signed out there is no own record: the offline face with the default
  // head, and the game centre still learns of it (the masked account).
  static const user_info kSignedOut{};
  const user_info* self = CIMDataMgr::Instance().GetSelfInfo();
  if (!self) self = &kSignedOut;
  const std::u16string head = CTVPathMgr::Instance().GetUserHeadPath(self->ui16IconId, self->strIconFile, 60);
  const char16_t* h = head.c_str();
  const bool online = self->ui8State != 0;
  if (online) {
    if (m_ui.labelNick) {
      const std::u16string nick = self->strNick + u" ";
      m_ui.labelNick->SetText(nick.c_str());
      // The width follows the text, trailing space included, up to 125: a text of 90 gives 90, one
      // of 200 gives 125.
      m_ui.labelNick->SetFixedWidth(std::min(listcommon::TextWidth(m_ui.labelNick, kNickFont, nick), kNickMaxWidth));
    }
    CIMAgent::Instance().SetLevel(self->ui16Level);
    const std::u16string level = platform::FormatW(u"%d", static_cast<int>(self->ui16Level));
    if (m_ui.btnLevel) {
      m_ui.btnLevel->SetVisible(true);
      m_ui.btnLevel->SetText(level.c_str());
      m_ui.btnLevel->SetFixedWidth(listcommon::TextWidth(m_ui.btnLevel, kLevelFont, level) + 6);
      m_ui.btnLevel->SetToolTip(self->strLevelText.c_str());
    }
    if (m_ui.btnLv) {
      m_ui.btnLv->SetVisible(true);
      m_ui.btnLv->SetToolTip(self->strLevelText.c_str());
    }
    if (m_ui.editSign) {
      m_ui.editSign->SetText(self->strSign.c_str());
      m_ui.editSign->SetToolTip(self->strSign.c_str());
    }
    if (m_ui.btnHead) {
      m_ui.btnHead->SetNormalImage(
          platform::FormatW(u"file='big_head_0.png' file='%s' dest='4,4,64,64' roundcorner='8,8'", h).c_str());
      const std::u16string hot =
          platform::FormatW(u"file='big_head_1.png' file='%s' dest='4,4,64,64' roundcorner='8,8'", h);
      m_ui.btnHead->SetHotImage(hot.c_str());
      m_ui.btnHead->SetPushedImage(hot.c_str());
    }
  } else if (m_ui.btnHead) {
    m_ui.btnHead->SetNormalImage(
        platform::FormatW(u"file='big_head_0.png' file='%s' gray='true' dest='4,4,64,64' roundcorner='8,8'", h)
            .c_str());
    m_ui.btnHead->SetHotImage(
        platform::FormatW(u"file='big_head_1.png' file='%s'  gray='true' dest='4,4,64,64 ' roundcorner='8,8'", h)
            .c_str());
    m_ui.btnHead->SetPushedImage(
        platform::FormatW(u"file='big_head_1.png' file='%s' gray='true' dest='4,4,64,64' roundcorner='8,8'", h)
            .c_str());
  }
  RefreshTrayStatus();
  SetStatusImage(self->ui8State);
  // Only an online state is stored, so signing out does not overwrite the account's last status
  // with 0.
  if (online) {
    g_GlobalConfigDB.SetValue(u"LastLogoutStatus", m_account, static_cast<int>(self->ui8State));
    g_GlobalConfigDB.SetValue(u"UserIconId", m_account, static_cast<int>(self->ui16IconId));
  }
  CIMAgent::Instance().SendSelfInfo();
}

bool MainDlg::IsLoginViewShown() const { return m_ui.tbMain && m_ui.tbMain->GetCurSel() == kLoginViewPage; }

void MainDlg::ShowLoginStyle(LoginStylePage page) {
  if (m_ui.tbLoginStyle) m_ui.tbLoginStyle->SelectItem(page);
}

void MainDlg::SetTitle(const char16_t* title) { SetWindowTextW(m_hWnd, title); }

// Returns the window to the login view and wipes what belonged to the account. If the login view
// is already up, only the backoff is cleared and the form page chosen.
void MainDlg::LogoutToLoginView() {
  MainApp::Instance().ClearBackoff();
  ShowLoginStyle(kLoginFormPage);
  if (IsLoginViewShown()) return;

  m_useLastStatus = true;
  // Has to come before the page switch: SaveWindowPos does nothing once the login view is
  // selected.
  SaveWindowPos();
  // Remembered because closing windows and hiding this one below can move the focus.
  HWND focused = GetFocus();
  if (m_ui.tbMain) m_ui.tbMain->SelectItem(kLoginViewPage);
  SetTitle(u"Mivora");
  CChatDlgMap::Instance().CloseAllChatDlg();
  CloseOwnPopupsOf(m_hWnd);
  WindowUtils::ModifyWndStyle(m_hWnd, kResizeBorder, 0, 0);
  // The login size becomes the minimum before the resize, so the panel's own minimum no longer
  // limits it.
  m_PaintManager.SetMinInfo(maindlg::kLoginWidth, maindlg::kLoginHeight);
  ShowWindow(true, false);
  SetWindowPos(m_hWnd, nullptr, 0, 0, maindlg::kLoginWidth, maindlg::kLoginHeight, SWP_NOMOVE | SWP_NOACTIVATE);
  CenterWindow();
  ShowWindow(false, true);
  SetFocus(focused);

  if (m_ui.editPsw) m_ui.editPsw->SetText(u"");
  if (m_ui.chkAutoLogin) m_ui.chkAutoLogin->SetCheck(g_GlobalConfigDB.GetBoolValue(u"Login", u"AutoLogin", false));
  // Forgets the account's stored password and the digest in memory, along with the typed one
  // above.
  g_GlobalConfigDB.DelValue(u"AccountPsw", m_account);
  m_pswDigest.clear();

  // The lists go before the IM data, so no row is left to look up a group whose record is gone.
  m_friendList.Clear();
  m_groupList.Clear();
  m_recentContactList.Clear();
  m_friendRecommendList.ClearRecommends(false);
  CIMDataMgr::Instance().ClearAllData();
  CIMSysCfgMgr::Instance().Clear();
  CNotificationAlert::Instance().Clear();

  // With the own record cleared, this draws the offline face.
  UpdateSelfInfo();
  CSkinConfig::Instance().ApplySkin();
  m_PaintManager.SetNeedUpdateShadowWin(true);
}

// The reverse of LogoutToLoginView; it does nothing when the panel is already shown.
void MainDlg::ShowMainPanel() {
  if (!IsLoginViewShown()) return;
  const bool wasVisible = IsWindowVisible(m_hWnd);
  // A visible window is hidden while its frame, size and page change, then shown again; one that
  // was hidden stays hidden.
  if (wasVisible) ShowWindow(false, true);
  WindowUtils::ModifyWndStyle(m_hWnd, 0, kResizeBorder, 0);
  m_PaintManager.SetMinInfo(maindlg::kPanelMinWidth, maindlg::kPanelMinHeight);
  RestoreWindowPos();
  if (m_ui.tbMain) m_ui.tbMain->SelectItem(kMainPanelPage);
  SetTitle(u"好友列表");
  if (wasVisible) ShowWindow(true, true);
  m_PaintManager.SetNeedUpdateShadowWin(true);
  const CAppConfig& config = CAppConfig::Instance();
  SetVisible(m_ui.btnMail, config.MailMode() != 0 && CodeConversion::ParseAccount(m_account) == 1);
}

// Picks the request from the old and new state: 1 to 3 sends ModifyState, 1 to 0 signs out, and 0
// to 3 signs in again with 3 as the wanted status. Without an own record the old state counts as
// 0.
void MainDlg::ChangeStatus(std::uint8_t status) {
  user_info* self = CIMDataMgr::Instance().GetSelfInfo();
  const std::uint8_t own = self ? self->ui8State : 0;
  if (status == own) return;
  if (status == 0) {
    IMMain::Instance().Logout(3);
    // Drops a waiting sign-in as well, so that it does not undo the sign-out.
    m_pendingLogin = kLoginPendingNone;
  } else if (own != 0) {
    ProtoValue request;
    request[u"ui8State"] = static_cast<unsigned int>(status);
    IMMain::Instance().ModifyState(request);
  } else {
    m_loginStatus = status;
    ReLogin(false);
  }
}

void MainDlg::RequestLogout(int reason) {
  IMMain::Instance().Logout(reason);
  m_pendingLogin = kLoginPendingNone;
}

void MainDlg::SetStatusImage(std::uint8_t status) {
  if (!m_ui.btnStatusConfig) return;
  // Also stands for state 0 and for values without a case below, such as 2 or 4.
  const char16_t* file = u"status_offline";
  switch (status) {
    case 1: file = u"status_online"; break;
    case 3: file = u"status_busy"; break;
    case 5: file = u"status_hide"; break;
    case 6: file = u"status_gaming"; break;
    default: break;
  }
  m_ui.btnStatusConfig->SetForeImage(
      platform::FormatW(u"file='loginstatusimage/%s.png' stretch='false' center='true'", file).c_str());
}

void MainDlg::SaveWindowPos() {
  // The login view's size must not replace the panel's remembered one.
  if (IsLoginViewShown()) return;
  const auto [pos, size] = maindlg::PackPanelRect(WindowUtils::GetWindowRect(m_hWnd));
  g_UserConfigDB.SetValue(u"Windows", u"LastWndPos", static_cast<int>(pos));
  g_UserConfigDB.SetValue(u"Windows", u"LastWndSize", static_cast<int>(size));
}

void MainDlg::RestoreWindowPos() {
  const RECT monitor = WindowUtils::GetMonitorRect(m_hWnd);
  // The packed value is kept as a signed integer; casting back restores the same 32 bits. Without
  // a stored position the default depends on the monitor the window is on.
  const auto pos = static_cast<std::uint32_t>(
      g_UserConfigDB.GetIntValue(u"Windows", u"LastWndPos", static_cast<int>(maindlg::DefaultPanelPos(monitor))));
  const auto size = static_cast<std::uint32_t>(
      g_UserConfigDB.GetIntValue(u"Windows", u"LastWndSize", maindlg::kDefaultPanelSize));
  const RECT rc = maindlg::PlacePanel(monitor, pos, size);
  SetWindowPos(m_hWnd, HWND_TOP, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top, SWP_NOACTIVATE);
}

void MainDlg::SetLoginBackground(int gameId) {
  if (!m_ui.vltLoginFrameBk) return;
  // Anything but a known PC game uses picture 0; a PC game with id 7 would use
  // login_frame_bk7.png.
  const int shown = GameInfoMgr::Instance().IsPcGame(static_cast<unsigned int>(gameId)) ? gameId : 0;
  m_ui.vltLoginFrameBk->SetBkImage(platform::FormatW(u"logindlg/login_frame_bk%d.png", shown).c_str());
}

void MainDlg::SelectMainPage(int page) {
  COptionUI* const plain[] = {m_ui.optFriend, m_ui.optGroup, m_ui.optRecentContact};
  // These load their content on selection, so the notification must fire.
  COptionUI* const reloaded[] = {m_ui.optMivoraquan, m_ui.optGame, m_ui.optLive};
  // Pages 0 to 2 index plain, and 3 to 5 index reloaded after subtracting 3, so page 4 is optGame.
  // Other numbers are ignored.
  if (page >= 0 && page <= 2) {
    if (plain[page]) plain[page]->Selected(true);
  } else if (page >= 3 && page <= 5) {
    if (COptionUI* option = reloaded[page - 3]) {
      // An option that is already selected is deselected first, since otherwise selecting it would
      // be no change.
      option->Selected(false);
      option->Selected(true);
    }
  }
}

// A control named only in shown is not touched, so all has to include every candidate.
void MainDlg::ShowOnly(std::initializer_list<CControlUI*> shown, std::initializer_list<CControlUI*> all) {
  for (CControlUI* control : all)
    SetVisible(control, std::find(shown.begin(), shown.end(), control) != shown.end());
}

// Shows either the group list or the hints for an empty kind, depending on how many records the
// selected kind has. With no type option selected, nothing changes.
void MainDlg::RefreshGroupGuide() {
  int kind = 0;
  if (m_ui.optTypeGroup && m_ui.optTypeGroup->IsSelected())
    kind = CONTACT_GROUP;
  else if (m_ui.optTypeTemGroup && m_ui.optTypeTemGroup->IsSelected())
    kind = CONTACT_TMP_GROUP;
  else if (m_ui.optTypeFactionGroup && m_ui.optTypeFactionGroup->IsSelected())
    kind = CONTACT_FACTION;
  else
    return;
  if (m_groupList.CountOfKind(kind) > 0) {
    SetVisible(m_ui.lstGroup, true);
    SetVisible(m_ui.hltGuide, false);
    return;
  }
  SetVisible(m_ui.lstGroup, false);
  SetVisible(m_ui.hltGuide, true);
  const std::initializer_list<CControlUI*> guides = {m_ui.lbGuideGroup, m_ui.btnAddGroup,  m_ui.btnSeekGroup,
                                                     m_ui.lbGuideTemGroup, m_ui.btnAddTemGroup,
                                                     m_ui.lbGuideFactionGroup, m_ui.btnQv, m_ui.btnZk, m_ui.btnZk2};
  if (kind == CONTACT_GROUP)
    ShowOnly({m_ui.lbGuideGroup, m_ui.btnAddGroup, m_ui.btnSeekGroup}, guides);
  else if (kind == CONTACT_TMP_GROUP)
    ShowOnly({m_ui.lbGuideTemGroup, m_ui.btnAddTemGroup}, guides);
  else
    ShowOnly({m_ui.lbGuideFactionGroup, m_ui.btnQv, m_ui.btnZk, m_ui.btnZk2}, guides);
}

void MainDlg::ChangeViewSetting(int item) {
  CIMSysCfgMgr& config = CIMSysCfgMgr::Instance();
  // The new flags are worked out from the stored ones, applied to both lists, and only afterwards
  // saved and sent to the server.
  const int flags = maindlg::ApplyViewItem(config.GetIntValue(kSysCfgViewFlags, 0), item);
  m_friendList.SetViewFlags(flags);
  m_friendList.RefreshAll();
  // The friend list is sorted again except when offline friends are merely hidden or shown. The
  // group list needs no sort, as CompareRows looks at kind and id, not at the flags.
  if (item != maindlg::kViewHideOfflineItem && m_ui.lstFriend) m_friendList.Sort();
  m_groupList.SetViewFlags(flags);
  m_groupList.RefreshAllRows();
  config.SetValue(kSysCfgViewFlags, ProtoValue(flags), true);
  config.UpdateServer();
}

void MainDlg::ShutDown() {
  // ExitWithConfirm runs this, and a closing window may run it again through OnClose; the second
  // pass must not touch stores already closed.
  if (m_shutDown) return;
  m_shutDown = true;
  // This and the next settings write have to come before their databases close further down.
  SaveWindowPos();
  g_GlobalConfigDB.SetValue(u"Login", u"AutoLogin", m_ui.chkAutoLogin && m_ui.chkAutoLogin->GetCheck() ? 1 : 0);
  // The window stops listening before DoUnInit, so signing out no longer calls back into it.
  IMMain::Instance().RemoveListener(this);
  CNotificationAlert::Instance().RemoveAlertNotifier(this);
  // Signs out before the stores close: what the server sent before it closed the stream is stored
  // (the library bounds the wait). The uninit after the loop then has nothing left to do.
  IMMain::Instance().DoUnInit();
  CMessageDB::Instance().Close();
  CContactDB::Instance().Close();
  CImageDB::Instance().Close();
  CAudioDB::Instance().Close();
  CReadFileMgr::Instance().Close();
  g_GlobalConfigDB.Close();
  g_UserConfigDB.Close();
  CIMAgent::Instance().SendQuit();
  // Functions still queued for the main thread are dropped, so none of them runs against the
  // closed stores.
  clearMainThreadFunctionQueue();
  DeleteTrayIcon();
  CChatDlgMap::Instance().CloseAllChatDlg();
  CloseOwnPopupsOf(m_hWnd);
}

void MainDlg::ExitWithConfirm(bool ask) {
  if (!ask) {
    ShutDown();
    PostQuitMessage(0);
    return;
  }
  // A second request while the question is open brings that box forward instead of opening
  // another.
  if (m_exitBox) {
    WindowUtils::SetForegroundWindowEx(m_exitBox->GetHWND(), true);
    return;
  }
  CIMMsgBoxDlg* box = CCommonDlgMgr::Instance().ShowIMMsgBox(u"确定要退出Mivora？", u"退出", 18, m_hWnd);
  if (!box) return;
  // Set before ShowModal, whose message loop keeps handling messages, so a repeated exit request
  // finds the box; cleared as soon as it returns.
  m_exitBox = box;
  POINT cursor{};
  GetCursorPos(&cursor);
  box->SetIMMsgBoxPos(cursor);
  box->SetButtonText(1, u"退出");
  SetWindowPos(box->GetHWND(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  const UINT result = box->ShowModal();
  m_exitBox = nullptr;
  // Only result 2 quits; any other leaves the program running.
  if (result != 2) return;
  ShutDown();
  PostQuitMessage(0);
}

// bHandled FALSE passes the message on, so that default handling can go on to close the window.
LRESULT MainDlg::OnClose(UINT, WPARAM, LPARAM, BOOL& bHandled) {
  ShutDown();
  bHandled = FALSE;
  return 0;
}

// Offers a message to the update, search and input handlers in turn before the base class sees it.
// The update handler can end it with 0 and the input handler with a result of its own, while the
// search handler cannot stop it.
LRESULT MainDlg::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  if (uMsg == WM_SHOWWINDOW) SetListsShown(wParam != 0);
  if (HandleUpdateMessage(uMsg, wParam, lParam)) return 0;
  OnSearchInputMessage(uMsg, wParam, lParam);
  if (LRESULT result = 0; HandleInputMessage(uMsg, wParam, lParam, result)) return result;
  // An ordinary WM_CLOSE just hides the window and the program keeps running; one with
  // kMainDlgRealClose in either parameter goes on to be closed.
  if (uMsg == WM_CLOSE && wParam != kMainDlgRealClose && lParam != static_cast<LPARAM>(kMainDlgRealClose)) {
    ShowWindow(false, true);
    return 0;
  }
  return CIMWindowBase::HandleMessage(uMsg, wParam, lParam);
}

// For the group list this puts the shake timer to sleep or wakes it, and on waking the phase
// catches up on the steps missed in between.
void MainDlg::SetListsShown(bool shown) {
  m_friendList.OnWindowShown(shown);
  m_groupList.OnWindowShown(shown);
  m_recentContactList.OnWindowShown(shown);
}

// The window is gone at this point, so the message loop is told to end; no member is used after
// the base call.
void MainDlg::OnFinalMessage(HWND hWnd) {
  CIMWindowBase::OnFinalMessage(hWnd);
  PostQuitMessage(0);
}
