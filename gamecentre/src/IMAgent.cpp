/*
 * Links the game centre to the IM client through a shared-memory agent and acts on what the client
 * reports. Init creates the agent with this object as listener. Outgoing requests look the client
 * up by name each time, mostly through Put. Incoming messages pass IsImClient, refresh the silence
 * counters and are then dispatched by type, updating m_user before the main frame is told. A
 * second start of the program arrives in OnShareAgentDuplicate instead. The noted handle, process
 * id and start time let late messages from a departed client still be recognised.
 */
#include "IMAgent.h"

#include <vector>

#include "AppSettings.h"
#include "LudorixLog.h"
#include "MainApp.h"
#include "MainFrame.h"
#include "platform/Message.h"
#include "platform/Process.h"
#include "platform/Time.h"
#include "runtime/CodeConversion.h"
#include "runtime/CmdOptParser.h"
#include "utilon/NetLog.h"
#include "utilon/WindowUtils.h"

namespace {

// Built on first use and returned by reference, so a test can replace the text in place.
std::u16string& InternalFragment() {
  static std::u16string fragment = CodeConversion::utf82w(LUDORIX_INTERNAL_ACCOUNT_FRAGMENT);
  return fragment;
}

MainFrame* Frame() { return MainApp::Instance().mainFrame; }

std::string& TestCentre() {
  static std::string centre;
  return centre;
}

}  // namespace

// Starts at the present tick, so silence is measured from here and not from tick 0.
CIMAgent::CIMAgent() : lastHeard(GetTickCount()), m_user(std::make_unique<IMUserInfo>()) {}

CIMAgent::~CIMAgent() = default;

void CIMAgent::SetInternalAccountFragmentForTesting(const std::u16string& fragment) { InternalFragment() = fragment; }

void CIMAgent::SetCentreNameForTesting(const std::string& centre) { TestCentre() = centre; }

bool CIMAgent::Init(const std::u16string& cmdLine) {
  const std::u16string centre =
      CodeConversion::utf82w(TestCentre().empty() ? std::string(ludorix::kCentreName) : TestCentre());
  auto agent = std::make_unique<CShareAgent>(centre.c_str(), ludorix::kOwnAgentName, this, cmdLine.c_str());
  if (agent->InitError() == 1) {
    // The library has handed the line to the running game centre and raised
    // its window; this agent has no window of its own to report.
    LDX_FILE_LOG(ludorix::kLogInfo, u"a running game centre holds the link: start handed over to it");
    return false;
  }
  // An error other than 1 discards the new agent, yet the result is still true: the game centre
  // then runs without a link.
  if (agent->InitError() == 0) m_agent = std::move(agent);
  // What was noted about a client belongs to the earlier link, whose handles mean nothing in a new
  // one.
  m_imAgent = 0;
  m_imPid = 0;
  m_imStart = 0;
  return true;
}

void CIMAgent::Leave() {
  m_agent.reset();
  m_imAgent = 0;
  m_imPid = 0;
  m_imStart = 0;
}

// The client is looked up for each message because it can leave and return between two calls.
// False covers no link, no client and a failed put.
bool CIMAgent::Put(const CShareMsg& msg) {
  if (!m_agent) return false;
  const HSHAREAGENT im = m_agent->FindAgent(ludorix::kImAgentName);
  if (!im) return false;
  return m_agent->PutMsg(im, msg);
}

bool CIMAgent::SetLauncherWnd(HWND window) {
  if (!m_agent) return false;
  // Sign-extended, as the handle is stored as a 64-bit integer.
  CShareValue value(static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<int>(
      reinterpret_cast<std::uintptr_t>(window)))));
  return m_agent->SetValue(ludorix::kLauncherWindowValue, value);
}

CIMAgent::SysCfgRead CIMAgent::ReadSYSCfgValue(std::string& bytes) {
  if (!m_agent) return SysCfgRead::kAbsent;
  CShareValue value;
  // A read that did not get the section leaves the agent stalled; one that
  // got it and found nothing does not.
  if (!m_agent->GetValue(ludorix::kImSysConfigValue, value))
    return m_agent->IsLockStalled() ? SysCfgRead::kBusy : SysCfgRead::kAbsent;
  // A value that is present but cannot be read as a string counts as absent, not as busy.
  if (!value.GetStrAssign(bytes)) return SysCfgRead::kAbsent;
  LDX_TRACE(ludorix::kLogInfo, u"GetSYSCfgValue %s %d", CodeConversion::utf82w(bytes).c_str(),
            static_cast<int>(bytes.size()));
  return SysCfgRead::kRead;
}

bool CIMAgent::ExcuseSilenceForThirdHolder(DWORD imPid) {
  // Passing imPid keeps the client itself from counting as a third party. Without a link there is
  // no holder to ask about, and the silence is not excused.
  const DWORD holder = m_agent ? m_agent->GetThirdPartyHolder({imPid}) : 0;
  if (holder == 0) {
    if (m_excusedHolder != 0) LDX_LOG(ludorix::kLogInfo, u"共享区已由进程 %u 放开", m_excusedHolder);
    m_excusedHolder = 0;
    return false;
  }
  // The same reset an accepted message causes, so the count of silence begins anew while the
  // holder stays.
  lastHeard = GetTickCount();
  overruns = 0;
  // Repeated calls with the same holder log nothing more; a different holder, or the same one
  // after a release, is logged again.
  if (holder != m_excusedHolder) {
    m_excusedHolder = holder;
    LDX_LOG(ludorix::kLogWarning, u"共享区被另一进程占用，等待其放开，不判定IM失去响应：pid %u %s", holder,
            platform::ProcessProgramPath(holder).c_str());
  }
  return true;
}

bool CIMAgent::IsInternalAccount() const {
  // The empty fragment has to be ruled out, since find would locate it in any account and make
  // every online user internal.
  return m_user->status != 0 && !InternalFragment().empty() &&
         m_user->account.find(InternalFragment()) != std::u16string::npos;
}

void CIMAgent::ChangeStatus(unsigned int status) {
  if (!m_agent) return;
  // The local status changes even when no IM client is there to receive the message. Without an
  // agent it stays as it was.
  m_user->status = status;
  CShareMsg msg;
  msg.SetType(TM_T2I_CHANGE_STATUS);
  msg.WriteUint(m_user->uid);
  msg.WriteUint(0);
  msg.WriteUint(status);
  Put(msg);
}

// True means that the request was put to the client, not that the client has ended.
bool CIMAgent::QuitIM() {
  CShareMsg msg;
  msg.SetType(TM_T2I_QUIT);
  return Put(msg);
}

void CIMAgent::Logout(unsigned int mode) {
  CShareMsg msg;
  msg.SetType(TM_T2I_LOGOUT);
  msg.WriteUint(mode);
  Put(msg);
}

void CIMAgent::PopChat() {
  CShareMsg msg;
  msg.SetType(TM_T2I_POP_CHAT);
  msg.WriteUint(0);
  Put(msg);
}

void CIMAgent::ModifySysCfg(const std::string& bytes) {
  CShareMsg msg;
  msg.SetType(TM_T2I_MODIFY_SYSCFG);
  msg.WriteChars(bytes.data(), static_cast<unsigned int>(bytes.size()));
  // This lookup decides just whether to trace; Put makes its own and drops the message if the
  // client is gone.
  if (m_agent && m_agent->FindAgent(ludorix::kImAgentName))
    LDX_TRACE(ludorix::kLogInfo, u"TM_T2I_MODIFY_SYSCFG %s", CodeConversion::s2t(bytes).c_str());
  Put(msg);
}

namespace {
CShareMsg Bare(int type) {
  CShareMsg msg;
  msg.SetType(type);
  return msg;
}
}  // namespace

// Quiet: the IM client only restamps a time it judges every few seconds, so
// the heartbeat waits for its next wake-up instead of causing one.
void CIMAgent::SendHeartbeat() {
  if (!m_agent) return;
  if (const HSHAREAGENT im = m_agent->FindAgent(ludorix::kImAgentName)) {
    // Noting the client on each heartbeat records its process while it still runs. Once it has
    // ended, its start time can no longer be obtained for IsImClient.
    NoteImClient(im);
    m_agent->PutMsg(im, Bare(TM_T2I_HEARTBEAT), true);
  }
}

bool CIMAgent::HasImClient() {
  if (!m_agent) return false;
  const HSHAREAGENT im = m_agent->FindAgent(ludorix::kImAgentName);
  return im != 0 && m_agent->GetAgentProcessId(im) != 0;
}

void CIMAgent::NoteImClient(HSHAREAGENT im) {
  // The same handle with a known process needs no second query.
  if (im == m_imAgent && m_imPid != 0) return;
  // Unknown while the section is held elsewhere, or once the process ended: noted at a later look.
  const DWORD pid = m_agent->GetAgentProcessId(im);
  // The three fields change together or not at all. A failed query keeps the earlier client's
  // record, which its late messages may still need.
  if (const unsigned long long start = pid ? platform::RunningProcessStartTime(pid) : 0) {
    m_imAgent = im;
    m_imPid = pid;
    m_imStart = start;
  }
}

bool CIMAgent::IsImClient(HSHAREAGENT sender) {
  if (!m_agent || sender == 0) return false;
  const HSHAREAGENT live = m_agent->FindAgent(ludorix::kImAgentName);
  if (live == sender) {
    // A client first met through its own message is noted here, before any heartbeat has gone out.
    NoteImClient(live);
    return true;
  }
  // A handle is reused once its agent left, an id once its process ended:
  // only the process that ran it counts.
  return sender == m_imAgent && m_imPid != 0 && platform::CurrentMessageSenderProcessId() == m_imPid &&
         platform::CurrentMessageSenderStartTime() == m_imStart;
}
void CIMAgent::ResendAll() { Put(Bare(TM_T2I_RESEND_ALL)); }
void CIMAgent::StopWatchdog() { Put(Bare(TM_T2I_STOP_WATCHDOG)); }

void CIMAgent::PostToMainWindow(UINT message, WPARAM wParam) {
  // Posted, not called: the window handles it from its message loop after the library's callback
  // has returned. This matters for an exit, which would otherwise begin inside that callback.
  if (MainFrame* frame = Frame()) PostMessageW(frame->GetHWND(), message, wParam, 0);
}

void CIMAgent::OnShareAgentMsg(CShareMsg& msg, HSHAREAGENT sender, CShareMsg*) {
  const int type = msg.GetType();
  // Only the IM client speaks on this link; anyone else in the centre could
  // otherwise end the game centre or fake a login.
  if (!IsImClient(sender)) {
    LDX_LOG(ludorix::kLogWarning, u"OnShareAgentMsg 0x%X from another agent dropped", type);
    return;
  }
  // Any message accepted from the client proves it alive, even one of a type the switch does not
  // know.
  lastHeard = GetTickCount();
  overruns = 0;
  if (type != TM_I2T_HEARTBEAT) LDX_LOG(ludorix::kLogInfo, u"OnShareAgentMsg 0x%X", type);
  MainFrame* frame = Frame();
  switch (type) {
    case TM_I2T_IM_READY: {
      int value = 0;
      msg.ReadInt(value);
      LDX_TRACE(ludorix::kLogInfo, u"IM 准备就绪 %d", value);
      break;
    }
    case TM_I2T_LOGIN_COMPLETED:
      OnLoginCompleted(msg);
      break;
    case TM_I2T_PLAYED_FRIEND_NUM:
      // Cleared first, so a failed read leaves no friends listed instead of the old ones.
      m_user->playedFriendNum.clear();
      msg.ReadStrAssign(m_user->playedFriendNum);
      if (frame) frame->OnIMInfoChanged();
      break;
    case TM_I2T_ONLINE_FRIEND_COUNT:
      OnOnlineFriendCount(msg);
      break;
    case TM_I2T_SELF_INFO:
      OnSelfInfo(msg);
      break;
    case TM_I2T_SHOW_IM:
      if (frame) frame->ShowWindow(false, true);
      break;
    case TM_I2T_SHOW_LAUNCHER: {
      // Stays 0 if the message carries no id. The frame is shown first, then the game is selected.
      unsigned int gameId = 0;
      msg.ReadUint(gameId);
      MainApp::Instance().ShowFrame();
      LDX_FILE_LOG(ludorix::kLogInfo, u"");
      if (frame) frame->SelectGameById(static_cast<int>(gameId));
      break;
    }
    case TM_I2T_QUIT:
      PostToMainWindow(WM_LDX_EXIT, 0);
      break;
    case TM_I2T_OPEN_CONFIG:
      PostToMainWindow(WM_LDX_SETTINGS, 0);
      break;
    case TM_I2T_LOGOUT:
      NetLog::Instance().SetAccount(u"");
      if (frame) frame->ShowLoggedOutView();
      break;
    case TM_I2T_OPEN_HOTKEY_CONFIG:
      PostToMainWindow(WM_LDX_SETTINGS, 2);
      break;
    case TM_I2T_UNREAD_COUNT: {
      unsigned int count = 0;
      // A short message keeps the previous count, though the frame is refreshed all the same.
      if (msg.ReadUint(count)) m_user->unreadCount = count;
      if (frame) frame->OnIMInfoChanged();
      break;
    }
    case TM_I2T_SYSCFG_CHANGED: {
      unsigned int flag = 0;
      msg.ReadUint(flag);
      if (frame) frame->OnImGetMsgtCfg(flag != 0);
      break;
    }
    case TM_I2T_TOGGLE_LAUNCHER:
      MainApp::Instance().ToggleFrame();
      break;
    default:
      break;
  }
}

void CIMAgent::OnLoginCompleted(CShareMsg& msg) {
  // The chained reads stop at the first one that fails and the rest keep these defaults. A message
  // ending after uid thus stores an empty account and digest, while NetLog keeps the account it
  // had.
  unsigned int zero = 0, type = 0, uid = 0;
  int code = 0;
  std::u16string account, digest;
  (void)(msg.ReadUint(zero) && msg.ReadUint(type) && msg.ReadInt(code) && msg.ReadUint(uid) &&
         msg.ReadWStrAssign(account) && msg.ReadWStrAssign(digest));
  if (!account.empty()) NetLog::Instance().SetAccount(account);
  // Stored before the frame is called and whatever the code says, so the frame's handler already
  // finds the new user.
  m_user->uid = uid;
  m_user->account = account;
  m_user->passwordDigest = digest;
  if (MainFrame* frame = Frame()) {
    frame->GiveUpOwnTray();
    frame->OnLoginCompleted(code, static_cast<int>(type));
    MainApp& app = MainApp::Instance();
    // A one-time request: a successful login uses it up, even if the window is visible already,
    // while a failed login leaves it for the next.
    if (app.showAtLogin && code == 0) {
      app.showAtLogin = false;
      if (!IsWindowVisible(frame->GetHWND()) && app.ShowFrame())
        LDX_LOG(ludorix::kLogInfo, u"OnLoginCompleted shows the window the start asked for");
    }
  }
}

void CIMAgent::OnOnlineFriendCount(CShareMsg& msg) {
  unsigned int uid = 0, zero = 0, count = 0;
  int code = 0;
  bool ok = msg.ReadUint(uid) && msg.ReadUint(zero) && msg.ReadInt(code);
  // The count is read just when the code is 0, so a message that reports an error without one
  // still logs as ok.
  if (ok && code == 0) ok = msg.ReadUint(count);
  if (ok && code == 0) {
    m_user->onlineFriendCount = count;
    if (MainFrame* frame = Frame()) frame->OnIMInfoChanged();
  }
  LDX_LOG(ludorix::kLogInfo, u"在线好友个数改变 %d %d %d %d", ok ? 1 : 0, code, static_cast<int>(uid),
          static_cast<int>(count));
}

void CIMAgent::OnSelfInfo(CShareMsg& msg) {
  unsigned int uid = 0, zero = 0, status = 0;
  int code = 0;
  std::u16string nick, head;
  bool ok = msg.ReadUint(uid) && msg.ReadUint(zero) && msg.ReadInt(code);
  // The values go into locals first and reach m_user together, so a message cut short after the
  // nick changes nothing.
  if (ok && code == 0) ok = msg.ReadWStrAssign(nick) && msg.ReadUint(status) && msg.ReadWStrAssign(head);
  if (ok && code == 0) {
    m_user->nick = nick;
    m_user->headPath = head;
    m_user->status = status;
    if (MainFrame* frame = Frame()) frame->OnIMInfoChanged();
  }
  LDX_LOG(ludorix::kLogInfo, u"好友信息变更 %d %d %s %s", static_cast<int>(uid), static_cast<int>(status), nick.c_str(),
          head.c_str());
}

void CIMAgent::OnShareAgentDuplicate(const WCHAR* cmdLine) {
  int count = 0;
  LPWSTR* words = CommandLineToArgvW(cmdLine ? cmdLine : u"", &count);
  std::vector<const char16_t*> args;
  for (int i = 0; i < count; ++i) args.push_back(words[i]);
  // args points into the block behind words, so the parser is built before LocalFree releases it.
  CCmdOptParser options(count, args.data(), ludorix::kOptionTable, u'n', true);
  LocalFree(words);

  MainFrame* frame = Frame();
  std::u16string id, path;
  // Relocating needs both a non-empty id and path; an id alone just selects the game. The
  // relocation comes first, ahead of the selection.
  const bool hasId = options.GetFirtArgStr(u'i', id) && !id.empty();
  const bool hasPath = options.GetFirtArgStr(u'p', path) && !path.empty();
  int gameId = 0;
  if (hasId && hasPath && frame) frame->RelocateGameAt(CodeConversion::t2i(id), path);
  if (hasId) {
    gameId = CodeConversion::t2i(id);
    LDX_FILE_LOG(ludorix::kLogInfo, u"OnShareAgentDuplicate gameid:%d", gameId);
    if (frame) frame->SelectGameById(gameId);
  }
  MainApp& app = MainApp::Instance();
  // If the IM client was started from here, the new start is passed on to it; otherwise the game
  // centre's own window comes to the front.
  if (app.imStarted) {
    app.StartIM(0, true, u"");
    LDX_TRACE(ludorix::kLogInfo, u"重复事例，登录中，启动IM");
  } else {
    LDX_TRACE(ludorix::kLogInfo, u"重复事例，启动登录器");
    if (frame) {
      WindowUtils::SetForegroundWindowEx(frame->GetHWND(), false);
      frame->PositionTipWindows();
    }
  }
  app.CheckGameUpdate(true);
  // gameId is still 0 when no id was given, so the f option has no effect without a game to apply
  // it to.
  if (options.GetCmdOptItem(u'f') && gameId != 0 && frame) frame->SetForcedUpdateGame(gameId);
}
