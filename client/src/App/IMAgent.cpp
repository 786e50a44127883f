/*
 * Runs the client's end of the shared-memory link to the game centre and the skin plug-in. Init
 * joins the link and ties it to one game centre process by id and start time; Leave drops both.
 * Messages to the game centre go out through FindGameCentre, which also ties a link still unbound.
 * Incoming ones must pass SenderMayAct before OnShareAgentMsg hands them to a handler, and those
 * of the game centre renew the time by which MainApp's watchdog judges it. A settings publish
 * refused by a stalled link is kept for the timer to repeat.
 */
#include "App/IMAgent.h"

#include "App/MainApp.h"
#include "App/ParlixLog.h"
#include "App/Startup.h"
#include "UI/MainDlg.h"
#include "colloq/ChatDlgMap.h"
#include "dialogs/NotificationAlert.h"
#include "messra/IMMain.h"
#include "platform/Message.h"
#include "platform/Process.h"
#include "platform/Time.h"
#include "runtime/CodeConversion.h"
#include "setvara/AppConfig.h"
#include "setvara/BubbleConfig.h"
#include "setvara/SkinConfig.h"
#include "setvara/TVPathMgr.h"
#include "uikit/WinUser.h"
#include "utilon/WindowUtils.h"

namespace {

// System settings the link writes.
constexpr unsigned int kSettingBubbleId = 262;
constexpr unsigned int kSettingSkinId = 263;
constexpr unsigned int kSettingUseSelfSkin = 273;
constexpr unsigned int kSettingFontSize = 274;
// IMMain::DownloadFile's kind for a chat-bubble package.
constexpr unsigned int kDownloadBubble = 7;

// Empty stands for the usual centre name. Init reads it, so a test has to set it before that.
std::string& TestCentre() {
  static std::string centre;
  return centre;
}

MainDlg* Dlg() { return MainApp::Instance().mainDlg; }

bool LoginViewShown() {
  MainDlg* dlg = Dlg();
  return dlg && dlg->IsLoginViewShown();
}

CShareMsg Bare(int type) {
  CShareMsg msg;
  msg.SetType(type);
  return msg;
}

// An absent member reads as 0, so the message keeps its fixed row of fields.
int IntMember(const ProtoValue& record, const char16_t* key) {
  return record.has_member(key) ? static_cast<int>(record[key]) : 0;
}

std::u16string TextMember(const ProtoValue& record, const char16_t* key) {
  return record[key].isString() ? record[key].string() : std::u16string();
}

// The value is stored first, as UpdateServer takes no argument and can only send what the settings
// already hold.
void WriteSetting(unsigned int id, const ProtoValue& value) {
  CIMSysCfgMgr& settings = CIMSysCfgMgr::Instance();
  settings.SetValue(id, value, true);
  settings.UpdateServer();
}

}  // namespace

// Starts the silence clock now; from zero, the first check could take the machine's whole uptime
// for silence.
CIMAgent::CIMAgent() : m_lastHeard(GetTickCount()) {}

CIMAgent::~CIMAgent() = default;

void CIMAgent::SetCentreNameForTesting(const std::string& centre) { TestCentre() = centre; }

// False only when another client already runs and this one should end. If the link fails for
// another reason the result is still true: m_agent stays unset and the sends return false.
bool CIMAgent::Init() {
  if (parlix::DebugSwitch(u"MultiIM")) return true;
  // The game centre is judged from the start of the link.
  m_lastHeard = GetTickCount();
  m_overrunCount = 0;
  const std::u16string centre =
      CodeConversion::utf82w(TestCentre().empty() ? std::string(parlix::kCentreName) : TestCentre());
  // The command line goes along so that a client already running can act on it in
  // OnShareAgentDuplicate.
  auto agent = std::make_unique<CShareAgent>(centre.c_str(), parlix::kOwnAgentName, this, GetCommandLineW());
  // 1: the running client has the name, was raised and got this line.
  if (agent->InitError() == 1) return false;
  if (agent->InitError() == 0) m_agent = std::move(agent);
  // Cleared before the search below, because FindGameCentre binds only while no process id is set.
  m_linkedPid = 0;
  m_linkedStart = 0;
  m_linkedAgent = 0;
  FindGameCentre();  // the game centre that started us
  return true;
}

void CIMAgent::Leave() {
  m_agent.reset();
  // A new link starts as not reported, so the launcher calls are refused again at the login view
  // until a login is sent.
  m_reported = false;
  m_linkedPid = 0;
  m_linkedStart = 0;
  m_linkedAgent = 0;
}

bool CIMAgent::PutTo(const char* agentName, const CShareMsg& msg) {
  if (!m_agent) return false;
  // Looked up for each message, as the plug-in may come, go or return under another handle.
  const HSHAREAGENT target = m_agent->FindAgent(agentName);
  if (!target) return false;
  return m_agent->PutMsg(target, msg);
}

bool CIMAgent::PutToGameCentre(const CShareMsg& msg) {
  const HSHAREAGENT centre = FindGameCentre();
  // FindGameCentre gives 0 when there is no agent, so the test on the left also guards the use of
  // m_agent.
  return centre && m_agent->PutMsg(centre, msg);
}

HSHAREAGENT CIMAgent::FindGameCentre() {
  if (!m_agent) return 0;
  const HSHAREAGENT centre = m_agent->FindAgent(parlix::kGameCentreAgentName);
  // Binds only an unbound link. A game centre started later takes the link over through its first
  // message, in OnShareAgentMsg, and not by merely being found here.
  if (centre && m_linkedPid == 0) BindLink(m_agent->GetAgentProcessId(centre));
  return centre;
}

void CIMAgent::BindLink(DWORD pid) {
  // An id of 0 means the process could not be told; the present binding is better kept than
  // overwritten with it.
  if (pid == 0) return;
  // With the start time, a later process that gets the same id is not taken for it.
  const unsigned long long start = platform::RunningProcessStartTime(pid);
  if (pid == m_linkedPid && start == m_linkedStart) return;
  m_linkedPid = pid;
  m_linkedStart = start;
  PLX_FILE_LOG(BaseLogger::kInfo, u"link bound to the game centre process %d", static_cast<int>(pid));
}

bool CIMAgent::FromLinkedRun() const {
  // Has a meaning only while a message is being handled, since it asks for the sender of the
  // current one. Id and start time must both match.
  return m_linkedPid != 0 && platform::CurrentMessageSenderProcessId() == m_linkedPid &&
         platform::CurrentMessageSenderStartTime() == m_linkedStart;
}

// ---- sends to the game centre ----

bool CIMAgent::SendLoginCompleted(int loginType, int code, unsigned int uid, bool show) {
  // Left before m_reported is touched: with nobody to tell, the login must not count as reported.
  if (!FindGameCentre()) return false;
  CShareMsg msg = Bare(TM_I2T_LOGIN_COMPLETED);
  msg.WriteInt(0);
  msg.WriteInt(loginType);
  msg.WriteInt(code);
  msg.WriteUint(uid);
  msg.WriteWStr(IMMain::Instance().GetAccount());
  msg.WriteWStr(IMMain::Instance().GetPswMd5());
  // Set ahead of ShowTVLauncher below, which refuses while the login view is shown and no login
  // has been reported.
  m_reported = true;
  if (show) {
    // The game centre takes the front before it hears of the login.
    if (MainDlg* dlg = Dlg()) {
      if (IsWindowVisible(dlg->GetHWND())) ShowTVLauncher(0);
      dlg->ShowWindow(false, true);
    }
  }
  return PutToGameCentre(msg);
}

void CIMAgent::SendLogout() { PutToGameCentre(Bare(TM_I2T_LOGOUT)); }

bool CIMAgent::SendSelfInfo() {
  CIMDataMgr& data = CIMDataMgr::Instance();
  const std::uint32_t uid = data.m_ui32SelfUid;
  // self is null before sign-in and when the own record is missing; the state, icon and picture
  // then fall back to 0 and an empty name.
  const user_info* self = uid != 0 ? data.GetSelfInfo() : nullptr;
  CShareMsg msg = Bare(TM_I2T_SELF_INFO);
  msg.WriteUint(uid);
  msg.WriteInt(0);
  msg.WriteInt(0);
  // Before sign-in only the typed account is known; the game centre shows it masked.
  msg.WriteWStr(uid != 0 ? (self ? self->strNick : std::u16string()) : MaskAccount(IMMain::Instance().GetAccount()));
  msg.WriteUint(self ? self->ui8State : 0);
  msg.WriteWStr(CTVPathMgr::Instance().GetUserHeadPath(self ? self->ui16IconId : 0,
                                                      self ? self->strIconFile : std::u16string(), 60));
  return PutToGameCentre(msg);
}

bool CIMAgent::SendOnlineFriendCount() {
  CIMDataMgr& data = CIMDataMgr::Instance();
  unsigned int count = 0;
  for (const auto& [uid, user] : data.Users())
    if (data.IsFriend(uid) && !data.IsShownOffline(uid)) ++count;
  CShareMsg msg = Bare(TM_I2T_ONLINE_FRIEND_COUNT);
  msg.WriteUint(data.m_ui32SelfUid);
  msg.WriteInt(0);
  msg.WriteInt(0);
  msg.WriteUint(count);
  return PutToGameCentre(msg);
}

bool CIMAgent::SendUnreadCount(int count) {
  CShareMsg msg = Bare(TM_I2T_UNREAD_COUNT);
  msg.WriteInt(count);
  return PutToGameCentre(msg);
}

bool CIMAgent::SendSysConfigChanged(bool changed) {
  CShareMsg msg = Bare(TM_I2T_SYSCFG_CHANGED);
  msg.WriteInt(changed ? 1 : 0);
  return PutToGameCentre(msg);
}

void CIMAgent::PublishSysConfig(const ProtoValue& settings, bool changed) {
  // A "changed" not yet told stays told.
  const bool retry = m_unpublished.has_value();
  if (retry) changed = changed || m_unpublished->changed;
  // Emptied first and filled again only on a stall, so RetryUnpublished can tell from it whether
  // the publish is still waiting.
  m_unpublished.reset();
  // The value is written before the message, so that a game centre woken by it reads the new
  // settings. If the write fails, no change is announced.
  if (SetSysConfig(settings) && SendSysConfigChanged(changed)) return;
  // Only a stalled link is worth another try. Any other failure, such as no game centre running,
  // is dropped: ReSendAllData announces the settings again when one asks.
  if (!IsLinkStalled()) return;
  if (!retry) PLX_LOG(BaseLogger::kWarning, u"共享区被占用，系统设置稍后再发布给Mivora");
  m_unpublished = UnpublishedSysConfig{settings, changed};
}

void CIMAgent::RetryUnpublished() {
  if (!m_unpublished) return;
  // A copy, because PublishSysConfig empties m_unpublished while it still uses the settings passed
  // by reference.
  const UnpublishedSysConfig unpublished = *m_unpublished;
  PublishSysConfig(unpublished.settings, unpublished.changed);
  if (!m_unpublished) PLX_LOG(BaseLogger::kInfo, u"系统设置在共享区放开后已发布给Mivora");
}

bool CIMAgent::SendGameLoginResult(const ProtoValue& record) {
  CShareMsg msg = Bare(TM_I2T_GAME_LOGIN_RESULT);
  msg.WriteInt(IntMember(record, u"ui8Result"));
  msg.WriteInt(IntMember(record, u"ui16GameId"));
  msg.WriteWStr(TextMember(record, u"strPassword"));
  msg.WriteWStr(TextMember(record, u"strLoginSign"));
  msg.WriteWStr(IMMain::Instance().GetAccount());
  return PutToGameCentre(msg);
}

// Quiet: the game centre only restamps a time it judges every few seconds, so
// the heartbeat waits for its next wake-up instead of causing one.
void CIMAgent::SendHeartbeat() {
  if (const HSHAREAGENT centre = FindGameCentre()) m_agent->PutMsg(centre, Bare(TM_I2T_HEARTBEAT), true);
}

bool CIMAgent::ShowTVLauncher(int gameId) {
  PLX_FILE_LOG(BaseLogger::kInfo, u"ShowTVLauncher %d", gameId);
  // At the login view the launcher is not brought up unless a login was reported, so a signed-out
  // client does not open it.
  if (!m_reported && LoginViewShown()) return false;
  CShareMsg msg = Bare(TM_I2T_SHOW_LAUNCHER);
  msg.WriteInt(gameId);
  return PutToGameCentre(msg);
}

bool CIMAgent::ToggleLauncher() {
  if (!m_reported && LoginViewShown()) return false;
  return PutToGameCentre(Bare(TM_I2T_TOGGLE_LAUNCHER));
}

bool CIMAgent::SendQuit() {
  const HSHAREAGENT centre = FindGameCentre();
  if (!centre) return false;
  // A quit meant for an ended game centre would end the one that took its name.
  const bool linkedRuns = platform::RunningProcessStartTime(m_linkedPid) == m_linkedStart && m_linkedStart != 0;
  // Addressed to the process and not just to the name, which another game centre could take over
  // between the test and the send.
  if (linkedRuns && m_agent->PutMsgToProcess(centre, m_linkedPid, Bare(TM_I2T_QUIT))) return true;
  // Silent when the linked process still runs and holds the name: then the send itself failed, and
  // the warning would be untrue.
  if (!linkedRuns || m_agent->GetAgentProcessId(centre) != m_linkedPid)
    PLX_LOG(BaseLogger::kWarning, u"SendQuit: the game centre %d of the link has ended; the one now running is not told",
            static_cast<int>(m_linkedPid));
  return false;
}

bool CIMAgent::OpenLauncherConfig() { return PutToGameCentre(Bare(TM_I2T_OPEN_CONFIG)); }

bool CIMAgent::OpenLauncherHotKeyConfig() { return PutToGameCentre(Bare(TM_I2T_OPEN_HOTKEY_CONFIG)); }

bool CIMAgent::ShowIM() {
  // The logout goes out before the request to show the client, so the game centre hears of the
  // sign-out first.
  if (m_reported) SendLogout();
  PutToGameCentre(Bare(TM_I2T_SHOW_IM));
  if (MainDlg* dlg = Dlg()) {
    dlg->LogoutToLoginView();
    if (dlg->GetHWND()) WindowUtils::SetForegroundWindowEx(dlg->GetHWND(), false);
  }
  // Cleared after the return to the login view, so that ShowTVLauncher and ToggleLauncher are
  // refused until the next login is reported.
  m_reported = false;
  return true;
}

bool CIMAgent::SetGamePlayedFriendNum() {
  CIMDataMgr& data = CIMDataMgr::Instance();
  ProtoValue counts(ProtoValue::ObjectType);
  for (const auto& [uid, user] : data.Users()) {
    // Friends without a list of played games are passed over; they add nothing to any count.
    if (!data.IsFriend(uid) || !user->objExtra.has_member(u"arrPlayedGames")) continue;
    const ProtoValue& games = user->objExtra[u"arrPlayedGames"];
    for (unsigned int i = 0; i < games.size(); ++i) {
      const std::u16string key = CodeConversion::i2t(static_cast<int>(games[i]));
      ProtoValue& count = counts[key];
      // A key seen for the first time holds no integer yet and starts at 1. Two friends with games
      // 3, 5 and 3 give "3": 2 and "5": 1.
      count = count.isInt() ? static_cast<unsigned int>(count) + 1 : 1u;
    }
  }
  for (auto it = counts.begin(); it != counts.end(); ++it)
    PLX_LOG(BaseLogger::kInfo, u"SetGamePlayedFriendNum %s %d", it.key().c_str(), static_cast<int>(*it));
  std::string bytes;
  if (!ProtoValue::Serialize(bytes, counts)) return false;
  CShareMsg msg = Bare(TM_I2T_PLAYED_FRIEND_NUM);
  msg.WriteStr(bytes);
  return PutToGameCentre(msg);
}

bool CIMAgent::ReSendAllData() {
  const std::uint32_t uid = CIMDataMgr::Instance().m_ui32SelfUid;
  // Without a signed-in user there is nothing to repeat.
  if (uid == 0) return false;
  PLX_FILE_LOG(BaseLogger::kInfo, u"ReSendAllData");
  // The login goes first, as the figures after it belong to that user. Passing false for show
  // leaves the windows as they are. The results of these sends are not looked at.
  SendLoginCompleted(0, 0, uid, false);
  SendSelfInfo();
  SendOnlineFriendCount();
  SendUnreadCount(CNotificationAlert::Instance().CountMsg());
  SendSysConfigChanged(true);
  SetGamePlayedFriendNum();
  return true;
}

// Tells whether a process other than the game centre holds the shared section, in which case
// silence proves nothing. Both the id found by the watchdog and the linked one count as the game
// centre.
bool CIMAgent::ExcuseSilenceForThirdHolder(DWORD gameCentrePid) {
  const DWORD holder = m_agent ? m_agent->GetThirdPartyHolder({gameCentrePid, m_linkedPid}) : 0;
  if (holder == 0) {
    if (m_excusedHolder != 0) PLX_LOG(BaseLogger::kInfo, u"共享区已由进程 %u 放开", m_excusedHolder);
    m_excusedHolder = 0;
    return false;
  }
  // Renewed at every call while the section is held, so the game centre gets a full time-out after
  // it is released.
  m_lastHeard = GetTickCount();
  m_overrunCount = 0;
  // Logged once per holder and not at every tick of the wait.
  if (holder != m_excusedHolder) {
    m_excusedHolder = holder;
    PLX_LOG(BaseLogger::kWarning, u"共享区被另一进程占用，等待其放开，不判定Mivora失去响应：pid %u %s", holder,
            platform::ProcessProgramPath(holder).c_str());
  }
  return true;
}

// One overrun is forgiven: the first restarts the clock, the second in a row gives false. With a
// time-out of 10000 ms, a game centre silent from the start is given up after a little over 20 s.
// Any message from it sets the count back to 0.
bool CIMAgent::IsPeerAlive() {
  const auto timeout = static_cast<std::uint32_t>(CAppConfig::Instance().m_nPeerTimeout);
  if (GetTickCount() - m_lastHeard <= timeout) return true;
  if (++m_overrunCount >= 2) return false;
  m_lastHeard = GetTickCount();
  return true;
}

// ---- skin plug-in ----

void CIMAgent::AnswerSkin(int skinId, int result) {
  CShareMsg msg = Bare(TM_I2P_SKIN_RESULT);
  msg.WriteInt(skinId);
  msg.WriteInt(result);
  PutTo(parlix::kSkinPluginAgentName, msg);
}

void CIMAgent::AnswerBubble(int bubbleId, int result) {
  CShareMsg msg = Bare(TM_I2P_BUBBLE_RESULT);
  msg.WriteInt(bubbleId);
  msg.WriteInt(result);
  PutTo(parlix::kSkinPluginAgentName, msg);
}

// ---- shared values ----

bool CIMAgent::SetIntValue(const char* name, int value) {
  if (!m_agent) return false;
  CShareValue shared;
  shared.SetInt(value);
  return m_agent->SetValue(name, shared);
}

bool CIMAgent::SetLevel(int level) { return SetIntValue(parlix::kLevelValue, level); }
bool CIMAgent::SetFontSize(int size) { return SetIntValue(parlix::kFontSizeValue, size); }
bool CIMAgent::SetUseSelfSkin(int flag) { return SetIntValue(parlix::kUseSelfSkinValue, flag); }
bool CIMAgent::SetSkinId(int skinId) { return SetIntValue(parlix::kSkinIdValue, skinId); }
bool CIMAgent::SetBubbleId(int bubbleId) { return SetIntValue(parlix::kBubbleIdValue, bubbleId); }

bool CIMAgent::SetSysConfig(const ProtoValue& settings) {
  if (!m_agent) return false;
  std::string bytes;
  if (!ProtoValue::Serialize(bytes, settings)) return false;
  CShareValue shared;
  // Passed with its length, as the serialized bytes need not be free of zeros.
  shared.SetBytes(bytes.data(), static_cast<unsigned int>(bytes.size()));
  return m_agent->SetValue(parlix::kSysConfigValue, shared);
}

HWND CIMAgent::GetLauncherWnd() {
  if (!m_agent) return nullptr;
  CShareValue value;
  // A value of another type is treated like a missing one, so no foreign number is taken for a
  // window.
  if (!m_agent->GetValue(parlix::kLauncherWindowValue, value) || value.Type() != SHARE_VALUE_INT64) return nullptr;
  // Only the low 32 bits of a window handle carry meaning, even in a 64-bit process.
  const auto low = static_cast<std::uint32_t>(value.GetUInt64());
  return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(low));
}

// ---- incoming ----

bool CIMAgent::SenderMayAct(int type, HSHAREAGENT sender) {
  const char* owner = nullptr;
  switch (type) {
    case TM_T2I_CHANGE_STATUS:
    case TM_T2I_QUIT:
    case TM_T2I_LOGOUT:
    case TM_T2I_POP_CHAT:
    case TM_T2I_MODIFY_SYSCFG:
    case TM_T2I_HEARTBEAT:
    case TM_T2I_RESEND_ALL:
    case TM_T2I_STOP_WATCHDOG:
      owner = parlix::kGameCentreAgentName;
      break;
    case TM_P2I_APPLY_SKIN:
    case TM_P2I_APPLY_BUBBLE:
      owner = parlix::kSkinPluginAgentName;
      break;
    default:
      return true;  // open to programs outside the suite
  }
  if (sender == 0 || !m_agent) return false;
  // The usual case: the sender holds the owner's name right now.
  if (m_agent->FindAgent(owner) == sender) return true;
  // A handle is reused once its agent left, an id once its process ended:
  // only the linked run's own process counts.
  return owner == parlix::kGameCentreAgentName && sender == m_linkedAgent && FromLinkedRun();
}

void CIMAgent::OnShareAgentMsg(CShareMsg& msg, HSHAREAGENT sender, CShareMsg*) {
  const int type = msg.GetType();
  if (!SenderMayAct(type, sender)) {
    PLX_LOG(BaseLogger::kWarning, u"OnShareAgentMsg 0x%x refused: not from its sender", type);
    return;
  }
  // Only the game centre's own messages prove it is alive, and bind the link to its run.
  if (sender != 0 && m_agent && m_agent->FindAgent(parlix::kGameCentreAgentName) == sender) {
    m_lastHeard = GetTickCount();
    m_overrunCount = 0;
    // A new run under the same name takes the link over here. The test is repeated on the next
    // line because BindLink may have been unable to tell the process, and the handle is kept only
    // for a sender that is truly bound.
    if (!FromLinkedRun()) BindLink(m_agent->GetAgentProcessId(sender));
    if (FromLinkedRun()) m_linkedAgent = sender;
  }
  if (type != TM_T2I_HEARTBEAT) PLX_LOG(BaseLogger::kInfo, u"OnShareAgentMsg 0x%x", type);

  switch (type) {
    case TM_T2I_CHANGE_STATUS:
      OnChangeStatus(msg);
      break;
    case TM_T2I_QUIT:
      if (MainDlg* dlg = Dlg()) {
        dlg->ShutDown();
        PostQuitMessage(0);
      }
      break;
    case TM_T2I_LOGOUT:
      OnLogoutRequest(msg);
      break;
    case TM_T2I_POP_CHAT:
      CChatDlgMap::Instance().PopFrontDlg();
      break;
    case TM_T2I_MODIFY_SYSCFG:
      OnModifySysConfig(msg);
      break;
    case TM_X2I_GAME_LOGIN:
      OnGameLogin(msg);
      break;
    case TM_T2I_RESEND_ALL:
      // From here on the timer judges the game centre. Its silence has no effect before it has
      // asked for the data once.
      MainApp::Instance().watchdogArmed = true;
      ReSendAllData();
      break;
    case TM_T2I_STOP_WATCHDOG:
      MainApp::Instance().watchdogArmed = false;
      break;
    case TM_P2I_APPLY_SKIN:
      OnApplySkin(msg);
      break;
    case TM_P2I_APPLY_BUBBLE:
      OnApplyBubble(msg);
      break;
    case TM_P2I_SET_FONT_SIZE:
      OnSetSetting(msg, kSettingFontSize);
      break;
    case TM_P2I_SET_USE_SELF_SKIN:
      OnSetSetting(msg, kSettingUseSelfSkin);
      break;
    default:
      break;  // the heartbeat only restamps
  }
}

void CIMAgent::OnChangeStatus(CShareMsg& msg) {
  int uid = 0, zero = 0, status = 0;
  // The fields are read in the order they were written, and the first failed read stops the rest,
  // so a short message changes no status.
  const bool read = msg.ReadInt(uid) && msg.ReadInt(zero) && msg.ReadInt(status);
  if (read) {
    if (MainDlg* dlg = Dlg()) dlg->ChangeStatus(static_cast<std::uint8_t>(status));
  }
  PLX_TRACE(BaseLogger::kInfo, u"状态改变请求：%d %d %d", read ? 1 : 0, uid, status);
}

void CIMAgent::OnLogoutRequest(CShareMsg& msg) {
  int selector = -1;
  if (!msg.ReadInt(selector)) return;
  // Selector 0 becomes reason 3 and selector 1 becomes reason 4; any other gives 0 and is ignored.
  const int reason = selector == 0 ? 3 : selector == 1 ? 4 : 0;
  if (reason == 0) return;
  if (MainDlg* dlg = Dlg()) dlg->RequestLogout(reason);
}

void CIMAgent::OnModifySysConfig(CShareMsg& msg) {
  std::string bytes;
  ProtoValue settings;
  // Bytes that cannot be read or parsed leave the settings as they were.
  if (!msg.ReadStrAssign(bytes) || !ProtoValue::Deserialize(settings, bytes)) return;
  CIMSysCfgMgr::Instance().SetValue(settings, true);
  CIMSysCfgMgr::Instance().UpdateServer();
}

void CIMAgent::OnGameLogin(CShareMsg& msg) {
  // Stays -1 when the read fails, so a message without a number and an explicit -1 are both
  // ignored.
  int gameId = -1;
  msg.ReadInt(gameId);
  if (gameId == -1) return;
  ProtoValue request(ProtoValue::ObjectType);
  request[u"ui32ClientSeq"] = 0u;
  request[u"ui16GameId"] = static_cast<unsigned int>(gameId);
  IMMain::Instance().GameLogin(request);
}

void CIMAgent::OnApplySkin(CShareMsg& msg) {
  int skinId = 0;
  if (!msg.ReadInt(skinId)) return;
  // An installed skin is answered with 0 at once. Id 0 without an entry is answered with 1 and
  // changes nothing. Any other unknown id gets no answer here, but is still written as the
  // setting.
  if (CSkinConfig::Instance().GetSkinInfo(skinId)) {
    AnswerSkin(skinId, 0);
  } else if (skinId == 0) {
    AnswerSkin(0, 1);
    return;
  }
  // A skin not installed yet is still taken: the theme window fetches it.
  WriteSetting(kSettingSkinId, ProtoValue(static_cast<std::int64_t>(skinId)));
  // Takes no id, so the setting has to be written before this call.
  CSkinConfig::Instance().ApplySkin();
}

void CIMAgent::OnApplyBubble(CShareMsg& msg) {
  int bubbleId = 0;
  if (!msg.ReadInt(bubbleId)) return;
  if (CBubbleConfig::Instance().Load(bubbleId)) {
    AnswerBubble(bubbleId, 0);
  } else if (bubbleId == 0) {
    AnswerBubble(0, 1);
    return;
  } else {
    // Travels with the download, so that whoever handles its end can tell which bubble it was for.
    ProtoValue userData(ProtoValue::ObjectType);
    userData[u"id"] = bubbleId;
    userData[u"callProgress"] = 1;
    CTVPathMgr& paths = CTVPathMgr::Instance();
    IMMain::Instance().DownloadFile(paths.GetCommonBubbleUrl(bubbleId), paths.GetCommonBubbleImageZipPath(bubbleId),
                                    0, kDownloadBubble, userData);
  }
  // Reached for a bubble already loaded and for one still downloading, so the choice is kept
  // without waiting for the package.
  WriteSetting(kSettingBubbleId, ProtoValue(bubbleId));
}

void CIMAgent::OnSetSetting(CShareMsg& msg, unsigned int settingId) {
  int value = 0;
  if (!msg.ReadInt(value)) return;
  WriteSetting(settingId, ProtoValue(value));
}

void CIMAgent::OnShareAgentDuplicate(const WCHAR* cmdLine) {
  const std::u16string line = cmdLine ? cmdLine : u"";
  PLX_LOG(BaseLogger::kInfo, u"OnShareAgentDuplicate %s", line.c_str());
  // A start line that asks to stay hidden must not bring the running window to the front.
  if (parlix::ParseStartLine(line).hide) return;
  MainDlg* dlg = Dlg();
  if (!dlg || !dlg->GetHWND()) return;
  WindowUtils::SetForegroundWindowEx(dlg->GetHWND(), false);
  // Back at the login view, a login reported earlier no longer counts, and the launcher calls are
  // refused until the next one.
  if (dlg->IsLoginViewShown()) m_reported = false;
}
