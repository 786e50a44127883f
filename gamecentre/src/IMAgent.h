#pragma once
// The game centre's end of the agent link to the IM client: one agent
// "lq_tvlauncher_name_" in the centre "lq_center_name_" (the agent name is
// also the single-instance key), the IM user as the client last reported it,
// every message received from the client and every message sent to it.
//
// User-interface thread only: the messaging library delivers messages and
// hand-overs through its window on that thread. The process-wide object lives
// until exit; Leave() drops the agent earlier (shutdown, tests).

#include <memory>
#include <string>

#include "client/AgentMessages.h"
#include "platform/WinTypes.h"
#include "runtime/Singleton.h"
#include "sharemem/ShareAgent.h"

namespace ludorix {
inline constexpr char kCentreName[] = "lq_center_name_";
inline constexpr char kOwnAgentName[] = "lq_tvlauncher_name_";
inline constexpr char kImAgentName[] = "lq_im_name_";
inline constexpr char kLauncherWindowValue[] = "lq_tvlauncher_win_";
inline constexpr char kImSysConfigValue[] = "lq_im_sysconfig";
}  // namespace ludorix

struct IMUserInfo {
  unsigned int uid = 0;
  unsigned int status = 0;  // 0: offline
  std::u16string nick;
  std::u16string account;
  // Only for the game login token; never logged.
  std::u16string passwordDigest;
  std::u16string headPath;
  unsigned int onlineFriendCount = 0;
  unsigned int unreadCount = 0;
  // A serialised ProtoValue {game id: friends playing it}.
  std::string playedFriendNum;
};

class CIMAgent : public CShareAgentListener, public CSingleton<CIMAgent> {
 public:
  ~CIMAgent() override;

  // Joins the centre. False when another game centre holds the name (the
  // command line went to it) or the agent cannot be made; true otherwise,
  // also when joining failed (the link then stays silent).
  bool Init(const std::u16string& cmdLine);
  // Leaves the centre; every operation then does nothing.
  void Leave();
  bool HasAgent() const { return m_agent != nullptr; }

  bool SetLauncherWnd(HWND window);
  // kBusy: the section was held elsewhere past the lock time-out, so whether
  // the client published its settings is not known; a caller whose outcome
  // depends on them reads again later rather than act as if there were none.
  enum class SysCfgRead { kRead, kAbsent, kBusy };
  SysCfgRead ReadSYSCfgValue(std::string& bytes);
  bool GetSYSCfgValue(std::string& bytes) { return ReadSYSCfgValue(bytes) == SysCfgRead::kRead; }
  bool IsInternalAccount() const;

  void ChangeStatus(unsigned int status);
  // False when there is no IM client agent to ask.
  bool QuitIM();
  void Logout(unsigned int mode);
  void PopChat();
  void ModifySysCfg(const std::string& bytes);
  void SendHeartbeat();
  // Whether an IM client agent is in the centre, run by a live window.
  bool HasImClient();
  void ResendAll();
  void StopWatchdog();

  void OnShareAgentMsg(CShareMsg& msg, HSHAREAGENT sender, CShareMsg* reply) override;
  void OnShareAgentDuplicate(const WCHAR* cmdLine) override;

  IMUserInfo& User() { return *m_user; }
  // A third program (neither this game centre nor the IM client imPid) holds
  // the section past the lock time-out: the client cannot be heard
  // meanwhile, so its silence is excused (the time restarts) and the holder
  // logged once. False when nobody, or the client, holds it.
  bool ExcuseSilenceForThirdHolder(DWORD imPid);
  bool watching = false;
  DWORD lastHeard = 0;
  int overruns = 0;
  bool lastInternalAccount = false;

  static void SetInternalAccountFragmentForTesting(const std::u16string& fragment);
  // In-process tests use a centre of their own, so that other runs on the
  // machine cannot answer for the IM client; empty restores the real one.
  static void SetCentreNameForTesting(const std::string& centre);

 private:
  friend class CSingleton<CIMAgent>;
  CIMAgent();

  bool Put(const CShareMsg& msg);
  // Whether a message from sender is the IM client's: its agent now, or the
  // agent it had until it left, posting from the same process (id and start
  // time: the id may go to another program once it ended). The last
  // notices of a client that quit (its quit among them) are taken after it
  // left when this program was stopped or busy meanwhile.
  bool IsImClient(HSHAREAGENT sender);
  void NoteImClient(HSHAREAGENT im);
  void OnLoginCompleted(CShareMsg& msg);
  void OnOnlineFriendCount(CShareMsg& msg);
  void OnSelfInfo(CShareMsg& msg);
  void PostToMainWindow(UINT message, WPARAM wParam);

  std::unique_ptr<IMUserInfo> m_user;
  std::unique_ptr<CShareAgent> m_agent;  // null without a link
  DWORD m_excusedHolder = 0;             // the third program last logged as holding the section
  HSHAREAGENT m_imAgent = 0;             // the IM client's agent as last seen in the centre
  DWORD m_imPid = 0;                     // and the process that ran it,
  unsigned long long m_imStart = 0;      // named with its start time, as its id may go to another
};
