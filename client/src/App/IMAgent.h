#pragma once
// The IM client's end of the agent link to the game centre: one agent
// "lq_im_name_" in the centre "lq_center_name_". The agent name is also the
// single-instance key: a second start hands its command line to the running
// client and ends.
//
// Messages act only from the agent they belong to (the game centre's, or the
// skin plug-in's); anyone else's are logged and dropped. Only the game
// centre's own messages count as a sign of life for the watchdog.
//
// The link is bound to one run of the game centre: the process that held its
// agent name when the client first found it, and then the one whose messages
// come. The quit goes only to that process, so a client that shuts down after
// its game centre ended never ends a new game centre that has taken the name.
//
// The login message carries the password digest and the game-login answer a
// game password: both go to the game centre's agent only and are never logged.
//
// User-interface thread only: the messaging library delivers messages and
// hand-overs through its window on that thread.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "client/AgentMessages.h"
#include "runtime/ProtoValue.h"
#include "runtime/Singleton.h"
#include "sharemem/ShareAgent.h"

namespace parlix {
inline constexpr char kCentreName[] = "lq_center_name_";
inline constexpr char kOwnAgentName[] = "lq_im_name_";
inline constexpr char kGameCentreAgentName[] = "lq_tvlauncher_name_";
inline constexpr char kSkinPluginAgentName[] = "lq_plugin_skin_";
// Shared values: the game centre's window, and what the client publishes.
inline constexpr char kLauncherWindowValue[] = "lq_tvlauncher_win_";
inline constexpr char kLevelValue[] = "lq_im_level";
inline constexpr char kFontSizeValue[] = "lq_im_font_size";
inline constexpr char kUseSelfSkinValue[] = "lq_im_use_self_skin";
inline constexpr char kSkinIdValue[] = "lq_im_use_skin_id";
inline constexpr char kBubbleIdValue[] = "lq_im_use_bubble_id";
inline constexpr char kSysConfigValue[] = "lq_im_sysconfig";
}  // namespace parlix

class CIMAgent : public CShareAgentListener, public CSingleton<CIMAgent> {
 public:
  CIMAgent();
  ~CIMAgent() override;

  // The single-instance check and the agent. False when another client owns
  // the agent name (it got this command line); true otherwise, also with
  // "MultiIM" (no agent) or when the agent could not be made (no link).
  bool Init();
  // Leaves the centre; every send then returns false (tests).
  void Leave();
  bool HasAgent() const { return m_agent != nullptr; }
  // In-process tests join a centre of their own, so that other runs on the
  // machine cannot answer for the game centre; empty restores the real one.
  static void SetCentreNameForTesting(const std::string& centre);

  // Sends to the game centre. Each returns false, sending nothing, without an
  // agent or without the game centre's agent.
  // Login type 0 signed in, 2 not signed in but still watched, else not signed
  // in. With show, the game centre comes forward and the main window hides.
  bool SendLoginCompleted(int loginType, int code, unsigned int uid, bool show);
  void SendLogout();
  bool SendSelfInfo();
  bool SendOnlineFriendCount();
  bool SendUnreadCount(int count);
  bool SendSysConfigChanged(bool changed);
  // The settings as the shared value, then the notice of them. When the
  // section is held elsewhere past the lock time-out, both are kept and
  // done again by RetryUnpublished: the game centre must not read stale
  // settings, or none (a game would start signed out).
  void PublishSysConfig(const ProtoValue& settings, bool changed);
  // Once a tick of the application timer.
  void RetryUnpublished();
  // From the IM library's game-login answer ("ui8Result", "ui16GameId",
  // "strPassword", "strLoginSign").
  bool SendGameLoginResult(const ProtoValue& record);
  void SendHeartbeat();
  // Nothing while the login view shows before the game centre has been told
  // of a login.
  bool ShowTVLauncher(int gameId);
  // Shows or hides the game centre, under the same rule.
  bool ToggleLauncher();
  // Only to the game centre the link is bound to (see above); false when that
  // one no longer runs or another process holds its agent name.
  bool SendQuit();
  bool OpenLauncherConfig();
  bool OpenLauncherHotKeyConfig();
  // The client's window comes forward on its login view; the game centre is
  // told (a logout first when it was told of a login). Always true.
  bool ShowIM();
  // How many friends have played each game, as one serialised object.
  bool SetGamePlayedFriendNum();
  // Everything the game centre keeps of the client, again; false and nothing
  // sent while signed out.
  bool ReSendAllData();

  // Answers to the skin plug-in (result 0 applied, 1 failed).
  void AnswerSkin(int skinId, int result);
  void AnswerBubble(int bubbleId, int result);

  // Shared values for the game centre and the skin plug-in; false without an agent.
  bool SetLevel(int level);
  bool SetFontSize(int size);
  bool SetUseSelfSkin(int flag);
  bool SetSkinId(int skinId);
  bool SetBubbleId(int bubbleId);
  // The settings object in its byte form; false also when it cannot be serialised.
  bool SetSysConfig(const ProtoValue& settings);
  // The game centre's published main window, or null.
  HWND GetLauncherWnd();

  void OnShareAgentMsg(CShareMsg& msg, HSHAREAGENT sender, CShareMsg* reply) override;
  void OnShareAgentDuplicate(const WCHAR* cmdLine) override;

  // The watchdog's test: false once the game centre has stayed silent for two
  // peer time-outs in a row (the first only restamps); any message of the
  // game centre starts the count again.
  bool IsPeerAlive();

  // The section is held elsewhere past the lock time-out: what the agent
  // reads now (the game centre's window) is not known.
  bool IsLinkStalled() const { return m_agent && m_agent->IsLockStalled(); }
  // A third program (neither this client nor the game centre gameCentrePid)
  // holds the section past the lock time-out: the game centre cannot be
  // heard meanwhile, so its silence is excused (the time restarts) and the
  // holder logged once. False when nobody, or the game centre, holds it.
  bool ExcuseSilenceForThirdHolder(DWORD gameCentrePid);
  // The process of the game centre the link is bound to; 0 before any.
  DWORD LinkedGameCentre() const { return m_linkedPid; }

  // A login has been reported to the game centre.
  bool IsReported() const { return m_reported; }
  std::uint32_t LastHeard() const { return m_lastHeard; }
  int OverrunCount() const { return m_overrunCount; }

 private:
  // Whether the message may act, given who sent it.
  bool SenderMayAct(int type, HSHAREAGENT sender);
  bool PutTo(const char* agentName, const CShareMsg& msg);
  bool PutToGameCentre(const CShareMsg& msg);
  // The game centre's agent; binds the link to its process when unbound.
  HSHAREAGENT FindGameCentre();
  void BindLink(DWORD pid);
  // Whether the message being handled comes from the run the link is bound to.
  bool FromLinkedRun() const;
  bool SetIntValue(const char* name, int value);

  void OnChangeStatus(CShareMsg& msg);
  void OnLogoutRequest(CShareMsg& msg);
  void OnModifySysConfig(CShareMsg& msg);
  void OnGameLogin(CShareMsg& msg);
  void OnApplySkin(CShareMsg& msg);
  void OnApplyBubble(CShareMsg& msg);
  void OnSetSetting(CShareMsg& msg, unsigned int settingId);

  std::unique_ptr<CShareAgent> m_agent;
  bool m_reported = false;
  std::uint32_t m_lastHeard = 0;
  int m_overrunCount = 0;
  DWORD m_excusedHolder = 0;  // the third program last logged as holding the section
  struct UnpublishedSysConfig {
    ProtoValue settings;
    bool changed;
  };
  std::optional<UnpublishedSysConfig> m_unpublished;  // settings not yet published for a busy section
  // The game centre's run the link is bound to: its process and start time.
  DWORD m_linkedPid = 0;
  unsigned long long m_linkedStart = 0;
  // Its agent as last heard: its last messages (its quit among them) are
  // taken after it left when this program was stopped or busy meanwhile.
  HSHAREAGENT m_linkedAgent = 0;
};
