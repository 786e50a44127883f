// The login request, the login result and the report that the client went
// offline: the per-user stores, the saved-account bookkeeping, voice, the
// game centre's notice and the switch to the main panel, or the failure's
// message, the offline panel and the arming of the automatic re-login.
#include <algorithm>

#include "App/IMAgent.h"
#include "App/JsFunc.h"
#include "App/MainApp.h"
#include "App/ParlixLog.h"
#include "App/Startup.h"
#include "UI/ListCommon.h"
#include "UI/MainDlg.h"
#include "UI/SystemTray.h"
#include "colloq/ChatDlgMap.h"
#include "dialogs/BubbleTip.h"
#include "dialogs/CommonDlgMgr.h"
#include "dialogs/IMMsgBoxDlg.h"
#include "fundra/Md5.h"
#include "messra/IMMain.h"
#include "platform/Format.h"
#include "platform/Time.h"
#include "runtime/CodeConversion.h"
#include "runtime/CommonUtils.h"
#include "setvara/AppConfig.h"
#include "setvara/AudioDB.h"
#include "setvara/CodeDict.h"
#include "setvara/ConfigDB.h"
#include "setvara/ImageDB.h"
#include "setvara/TVPathMgr.h"
#include "uikit/ButtonUI.h"
#include "uikit/OptionUI.h"
#include "uikit/EditUI.h"
#include "uikit/LabelUI.h"
#include "uikit/PictureUI.h"
#include "uikit/RichEditUI.h"
#include "utilon/KeyUidDB.h"
#include "utilon/NetLog.h"
#include "voxbridge/AudioMgr.h"

using namespace DuiLib;

namespace {

constexpr int kTextEmptyField = 101;
constexpr int kOfflineNickFont = 11;
constexpr int kOfflineNickMaxWidth = 160;

// The attempt count is left as it stands.
void ArmBackoff(int kind, int mode, unsigned int serverWait) {
  MainApp& app = MainApp::Instance();
  // Kind 1 marks a failed login, kind 2 a lost link. OnLoginFailed reads it back to decide whether
  // a later refusal deserves a prompt.
  app.reconnectKind = kind;
  app.backoffMode = mode;
  // The start tick doubles as the pending mark: OnLoginFailed takes a non-zero value to mean that
  // a re-login was under way.
  app.reconnectStart = GetTickCount();
  app.serverWait = serverWait;
}

// The back-off mode a failed login arms (0: the re-login stops).
int BackoffModeAfter(unsigned int category, int code) {
  // These two codes stop the re-login whatever the category. Otherwise a server refusal retries
  // only for 202 (mode 2) and 2004 (mode 1), so server code 8449 gives 0, while a failure of
  // another category gives 1.
  if (code == 2005 || code == 203) return 0;
  if (category == IMLOGIN_SERVER) return code == 202 ? 2 : code == 2004 ? 1 : 0;
  return 1;
}

// A null control is skipped, so callers can pass the m_ui fields unchecked.
void Show(CControlUI* control, bool visible) {
  if (control) control->SetVisible(visible);
}

bool IsOnline() { return CIMDataMgr::Instance().m_bOnline; }

std::u16string Trimmed(CDuiString text) {
  std::u16string s = text.Str();
  return CodeConversion::trim(s);
}

void Bubble(HWND window, const std::u16string& text) { CBubbleTip::Instance().ShowTips(window, text.c_str()); }

// The saved accounts with this one moved to the end.
void RememberAccount(const std::u16string& account) {
  std::vector<std::u16string> accounts = g_GlobalConfigDB.GetMultiValue(u"Login", u"AccountList", u";");
  // Erasing before appending keeps the account in the list once. With "a;b;c" stored, logging in
  // as b writes back "a;c;b"; a new account is just appended.
  accounts.erase(std::remove(accounts.begin(), accounts.end(), account), accounts.end());
  accounts.push_back(account);
  g_GlobalConfigDB.SetMultiValue(u"Login", u"AccountList", accounts, u";");
}

void OpenUserStores(std::uint32_t uid) {
  CTVPathMgr& paths = CTVPathMgr::Instance();
  // The uid goes in before any per-user path is asked for, and the data folder is created before
  // the stores are loaded. OnLoginSucceeded reads g_UserConfigDB right after this, so the load
  // can't be put off.
  paths.SetSelfUid(uid);
  CommonUtils::CreateDir(paths.GetUserDataPath());
  g_UserConfigDB.Load(paths.GetUserConfigDBPath());
  CImageDB::Instance().Load(paths.GetUserImageDBPath());
  CKeyUidDB::Instance().Load(paths.GetKeyUidDBPath());
  CAudioDB::Instance().Load(paths.GetUserAudioDBPath());
}

void StartVoice() {
  CTVPathMgr& paths = CTVPathMgr::Instance();
  CAppConfig& config = CAppConfig::Instance();
  std::vector<std::u16string> servers = IMLogin::Instance().GetAudioServers();
  const std::u16string debugServer = config.GetValue(u"Debug", u"AudioSvr", u"");
  // A configured debug server goes to the front of the list; the servers from the login stay
  // behind it.
  if (!debugServer.empty()) servers.insert(servers.begin(), debugServer);
  const std::u16string records = paths.GetUserAudioRecordPath();
  CAudioMgr::Instance().InitAudio(servers, records, records, paths.GetUserAudioLogPath());
  CAudioMgr::Instance().InitAudioRecognition(config.m_strAudioApiKey, config.m_strAudioSecretKey,
                                             paths.GetAudioToTextTokenPath());
}

}  // namespace

// Returns true when a request was sent or is parked behind the update check, and false when the
// account or the digest is missing or ReLogin refuses.
bool MainDlg::Login(bool automatic) {
  const std::u16string account = m_ui.editAccount ? Trimmed(m_ui.editAccount->GetText()) : std::u16string();
  if (account.empty()) {
    if (!automatic) Bubble(m_hWnd, CodeDict::GetClientString(kTextEmptyField));
    if (m_ui.editAccount) m_ui.editAccount->SetFocus();
    return false;
  }
  m_account = account;
  NetLog::Instance().SetAccount(account);
  if (automatic) {
    // OnLoginSucceeded stores this digest when automatic login is ticked and deletes it otherwise.
    // Without one the digest is empty and the attempt ends below without a bubble.
    m_pswDigest = g_GlobalConfigDB.GetStringValue(u"AccountPsw", account, u"");
  } else {
    // Cleared first so that an empty password box can't leave the digest of an earlier attempt in
    // place for ReLogin to send.
    m_pswDigest.clear();
    const std::u16string password = m_ui.editPsw ? Trimmed(m_ui.editPsw->GetText()) : std::u16string();
    if (!password.empty()) {
      // The digest of the password's multi-byte (GBK) form; the password itself is not kept.
      m_pswDigest = CMd5::_treporthash(CodeConversion::t2s(password));
    } else {
      Bubble(m_hWnd, CodeDict::GetClientString(kTextEmptyField));
      if (m_ui.editPsw) m_ui.editPsw->SetFocus();
    }
  }
  if (m_pswDigest.empty()) return false;
  // The status of the last logout applies until the user picks one, which clears m_useLastStatus.
  // An account without a record gets 1.
  if (m_useLastStatus)
    m_loginStatus = static_cast<std::uint8_t>(g_GlobalConfigDB.GetIntValue(u"LastLogoutStatus", account, 1));

  ShowLoginStyle(kLoggingInPage);
  if (m_ui.lbLoginAccount) m_ui.lbLoginAccount->SetText(account.c_str());
  if (m_ui.aniLoginLogo) m_ui.aniLoginLogo->PlayAnimation();
  CSystemTray::Instance().SetConnecting(true);

  // When the update check starts, the login is only noted in m_pendingLogin and not sent here. The
  // logging-in page is already up, so both paths look the same to the user.
  if (StartStartupUpdateCheck()) {
    m_pendingLogin = kLoginPendingManual;
    return true;
  }
  return ReLogin(false);
}

// Works from the stored account, digest and status and not from the edit boxes, because
// OnLoginResult empties the password box after each attempt.
bool MainDlg::ReLogin(bool reconnect) {
  if (m_account.empty() || m_pswDigest.empty() || IsOnline()) return false;
  IMLogin::Instance().SetReconnect(reconnect);
  CAppConfig& config = CAppConfig::Instance();
  std::u16string url = config.GetLSServerUrl();
  // The test server is used when the account contains the configured suffix, unless the debug
  // value is "1". The check for an empty suffix matters: find would match an empty string in any
  // account.
  if (config.GetValue(u"Debug", config.m_strTestDomainKey, u"") != u"1" && !config.m_strTestAccountSuffix.empty() &&
      m_account.find(config.m_strTestAccountSuffix) != std::u16string::npos)
    url = config.GetLsServerUrlTest();
  NetLog::Instance().SetAccount(m_account);
  // The uid saved by the last successful login of this account, or 0 when there is none.
  const auto uid = static_cast<std::uint32_t>(g_GlobalConfigDB.GetIntValue(u"AccountUid", m_account, 0));
  return IMMain::Instance().LoginMd5(url, m_loginStatus, m_account, m_pswDigest, uid, config.m_strTvAccount);
}

void MainDlg::OnLoginResult(unsigned int category, int code, const ProtoValue& data) {
  if (category == IMLOGIN_OK)
    OnLoginSucceeded(code);
  else
    OnLoginFailed(category, code, data);

  // The clean-up from here on is shared by success and failure and runs after the handler, which
  // has by then chosen the panel.
  if (m_ui.aniLoginLogo) m_ui.aniLoginLogo->StopAnimation();
  CSystemTray::Instance().SetConnecting(false);
  CSystemTray::Instance().Refresh();
  ShowLoginStyle(kLoginFormPage);
  if (m_ui.editPsw) {
    m_ui.editPsw->SetText(u"");
    // The login view is still up after a failure such as server code 8449; once the main panel has
    // replaced it, focus must not go to a hidden box.
    if (IsLoginViewShown()) m_ui.editPsw->SetFocus();
  }
  parlix::SetDiscardFlag(false);
}

void MainDlg::OnLoginSucceeded(int code) {
  MainApp::Instance().ClearBackoff();
  Show(m_ui.vltUnconnect, false);
  Show(m_ui.vltList, true);
  IMMain::Instance().AddListener(&CChatDlgMap::Instance());
  IMMain::Instance().StartHeartBit(ProtoValue(ProtoValue::ObjectType));

  const std::uint32_t uid = CIMDataMgr::Instance().m_ui32SelfUid;
  OpenUserStores(uid);
  // ReLogin passes this uid along with the next request for the same account.
  g_GlobalConfigDB.SetValue(u"AccountUid", m_account, static_cast<int>(uid));
  RememberAccount(m_account);
  const bool autoLogin = m_ui.chkAutoLogin && m_ui.chkAutoLogin->GetCheck();
  // Clearing the tick also removes a digest saved by an earlier login.
  if (autoLogin)
    g_GlobalConfigDB.SetValue(u"AccountPsw", m_account, m_pswDigest);
  else
    g_GlobalConfigDB.DelValue(u"AccountPsw", m_account);
  g_GlobalConfigDB.SetValue(u"Login", u"AutoLogin", autoLogin ? 1 : 0);
  StartVoice();

  // Taken before ShowMainPanel changes what is shown; the agent is told below which view the login
  // came from.
  const bool wasLoginView = IsLoginViewShown();
  ShowMainPanel();
  // Relies on OpenUserStores having loaded the user's own settings above; page 0 is the default.
  SelectMainPage(g_UserConfigDB.GetIntValue(u"Main", u"LastSelectedPage", 0));
  Show(m_ui.vltLstFriendRecommend, false);
  Show(m_ui.hltLstRecentContact, true);
  NetLog::Instance().SetAccount(m_account);
  CIMAgent::Instance().SendLoginCompleted(0, code, uid, wasLoginView);
  // From now on a lost link arms the automatic re-login in OnOnlineStateChanged.
  m_loggedIn = true;

  // The events that follow the login fill the lists again.
  m_friendList.Clear();
  m_groupList.Clear();
  m_recentContactList.Clear();
  m_friendRecommendList.ClearRecommends(false);
  BindScriptFunctions();
}

void MainDlg::OnLoginFailed(unsigned int category, int code, const ProtoValue& data) {
  NetLog::Instance().Log(static_cast<int>(category), code, u"登录失败");
  MainApp& app = MainApp::Instance();
  // Both values are copied before the back-off is cleared or armed below, since either step
  // overwrites them and the prompt decision for 8449 still needs them.
  const bool wasPending = app.reconnectStart != 0;
  const int previousKind = app.reconnectKind;

  const int mode = BackoffModeAfter(category, code);
  if (mode == 0) {
    app.ClearBackoff();
  } else if (IsLoginViewShown()) {
    // On the main panel the running re-login restamps itself after each attempt.
    const unsigned int wait =
        category == IMLOGIN_SERVER && code == 2004 ? static_cast<unsigned int>(data[u"ui32LimitedTime"]) : 0u;
    // Server code 2004 with a limited time of 60 arms mode 1 with a wait of 60; server code 202
    // arms mode 2 with no wait.
    ArmBackoff(1, mode, wait);
  }

  const std::u16string serverText = static_cast<const char16_t*>(data[u"strMsg"]);
  // This refusal keeps the login form open with a bubble. On the main panel it prompts only if a
  // re-login of kind 1 was pending.
  if (category == IMLOGIN_SERVER && code == 8449) {
    std::u16string text = u"登录失败";
    if (data.has_member(u"strMsg")) text += u"，" + serverText;
    if (IsLoginViewShown()) {
      Bubble(m_hWnd, text);
    } else if (wasPending && previousKind == 1) {
      // Opened after this handler returns: no nested loop inside an IM event.
      m_loginFailPrompt = text;
      PostMessageW(m_hWnd, kLoginFailPromptMessage, 0, 0);
    }
    return;
  }
  if (IsLoginViewShown()) ShowOfflinePanel();
  // Comes after the switch to the offline panel, so the bubble appears over the panel the user
  // ends up with.
  if (code == 8705) Bubble(m_hWnd, data.has_member(u"strMsg") ? serverText : u"登录失败");
}

void MainDlg::ShowOfflinePanel() {
  if (m_ui.labelNick) {
    const std::u16string nick = MaskAccount(m_account) + u" ";
    m_ui.labelNick->SetText(nick.c_str());
    // The label fits the text up to the limit: a measured width of 120 stays 120, while 200
    // becomes 160.
    m_ui.labelNick->SetFixedWidth(
        std::min(listcommon::TextWidth(m_ui.labelNick, kOfflineNickFont, nick), kOfflineNickMaxWidth));
  }
  Show(m_ui.btnLevel, false);
  Show(m_ui.btnLv, false);
  if (m_ui.editSign) m_ui.editSign->SetText(u"");
  Show(m_ui.vltUnconnect, true);
  Show(m_ui.vltList, false);
  // The first argument tells the outcomes apart: a successful login sends 0, offline mode chosen
  // from the login menu sends 1, and a failed login sends 2.
  CIMAgent::Instance().SendLoginCompleted(2, 0, 0, true);
  ShowMainPanel();
  UpdateSelfInfo();
}

void MainDlg::OnOnlineStateChanged(unsigned int reason, const ProtoValue& data) {
  // Has to come before the switch, because the link-lost case arms a new back-off that a later
  // clear would wipe out.
  MainApp::Instance().ClearBackoff();
  if (!IsOnline()) {
    switch (reason) {
      case IMOFFLINE_SIGNED_IN_ELSEWHERE: {
        m_loggedIn = false;
        const std::u16string text = static_cast<const char16_t*>(data[u"strMsg"]);
        m_loginFailPrompt = text;
        // Posted like the prompt in OnLoginFailed, so the modal box opens from the message queue
        // and not inside this handler.
        PostMessageW(m_hWnd, kLoginFailPromptMessage, 0, 0);
        break;
      }
      case IMOFFLINE_LINK_LOST:
        // Only a session that had completed its login is restored; the re-login starts with kind
        // 2, mode 1 and no server wait.
        if (m_loggedIn) ArmBackoff(2, 1, 0);
        break;
      case IMOFFLINE_LOGOUT:
        LogoutToLoginView();
        CIMAgent::Instance().SendLogout();
        break;
      default:
        CIMAgent::Instance().ShowIM();
        break;
    }
    UpdateSelfInfo();
    m_friendList.RefreshAll();
    m_recentContactList.RebuildKeyOrder();
  }
  CSystemTray::Instance().SetConnecting(false);
  CSystemTray::Instance().Refresh();
  // Cleared last because the link-lost case above still has to see the old value.
  m_loggedIn = false;
}

void MainDlg::OnLoginFailPrompt() {
  // Only the prompt this window queued; a 1154 from elsewhere carries nothing.
  if (!m_loginFailPrompt) return;
  const std::u16string text = *m_loginFailPrompt;
  // Emptied before the modal box runs its own message loop, so a second prompt message arriving
  // meanwhile finds nothing to show.
  m_loginFailPrompt.reset();
  CIMMsgBoxDlg* box = CCommonDlgMgr::Instance().ShowIMMsgBox(text.c_str(), u"Mivora提示", 18, m_hWnd);
  if (!box) return;
  box->SetButtonText(0, u"离线模式");
  box->SetButtonText(1, u"重新登录");
  const UINT result = box->ShowModal();
  if (result == 2) {
    CIMAgent::Instance().ShowIM();
  } else {
    LogoutToLoginView();
    CIMAgent::Instance().SendLogout();
  }
}
