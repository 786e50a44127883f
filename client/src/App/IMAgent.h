#pragma once
// The IM client's end of the agent link to the game centre: one agent
// "lq_im_name_" in the centre "lq_center_name_". The agent name is also the
// single-instance key: a second start hands its command line to the running
// client and ends.
//
// Messages act only from the agent they belong to (the game centre's, or the
// skin plug-in's); anyone else's are logged and dropped.
//
// User-interface thread only: the messaging library delivers messages and
// hand-overs through its window on that thread.

#include <cstdint>
#include <memory>
#include <string>

#include "runtime/Singleton.h"
#include "sharemem/ShareAgent.h"

// Received from the game centre and the skin plug-in.
enum : int {
  TM_T2I_CHANGE_STATUS = 0x303,
  TM_T2I_QUIT = 0x403,
  TM_T2I_LOGOUT = 0x407,
  TM_T2I_POP_CHAT = 0x501,
  TM_T2I_MODIFY_SYSCFG = 0x601,
  TM_X2I_GAME_LOGIN = 0x603,
  TM_T2I_HEARTBEAT = 0xF01,
  TM_T2I_RESEND_ALL = 0xF03,
  TM_T2I_STOP_WATCHDOG = 0xF05,
  TM_P2I_APPLY_SKIN = 0x1001,
  TM_P2I_APPLY_BUBBLE = 0x1003,
  TM_P2I_SET_FONT_SIZE = 0x1013,
  TM_P2I_SET_USE_SELF_SKIN = 0x1015,
};
// Sent to the game centre.
enum : int {
  TM_I2T_QUIT = 0x404,
  TM_I2T_TOGGLE_LAUNCHER = 0x701,
};

namespace parlix {
inline constexpr char kCentreName[] = "lq_center_name_";
inline constexpr char kOwnAgentName[] = "lq_im_name_";
inline constexpr char kGameCentreAgentName[] = "lq_tvlauncher_name_";
inline constexpr char kSkinPluginAgentName[] = "lq_plugin_skin_";
}  // namespace parlix

class CIMAgent : public CShareAgentListener, public CSingleton<CIMAgent> {
 public:
  CIMAgent();
  ~CIMAgent() override;

  // The single-instance check and the agent. False when another client owns
  // the agent name (it got this command line); true otherwise, also with
  // "MultiIM" (no agent) or when the agent could not be made (no link).
  bool Init();

  bool SendQuit();
  // Shows or hides the game centre; nothing while the login view shows and
  // no login was reported.
  bool ToggleLauncher();

  void OnShareAgentMsg(CShareMsg& msg, HSHAREAGENT sender, CShareMsg* reply) override;
  void OnShareAgentDuplicate(const WCHAR* cmdLine) override;

  // A login has been reported to the game centre.
  bool IsReported() const { return m_reported; }
  std::uint32_t LastHeard() const { return m_lastHeard; }
  int OverrunCount() const { return m_overrunCount; }

 private:
  // Whether the message may act, given who sent it.
  bool SenderMayAct(int type, HSHAREAGENT sender);
  bool PutTo(const char* agentName, const CShareMsg& msg);

  std::unique_ptr<CShareAgent> m_agent;
  bool m_reported = false;
  std::uint32_t m_lastHeard = 0;
  int m_overrunCount = 0;
};
