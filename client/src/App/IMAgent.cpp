#include "App/IMAgent.h"

#include "App/MainApp.h"
#include "App/ParlixLog.h"
#include "App/Startup.h"
#include "UI/MainDlg.h"
#include "platform/Message.h"
#include "platform/Process.h"
#include "platform/Time.h"
#include "runtime/CodeConversion.h"
#include "utilon/WindowUtils.h"

CIMAgent::CIMAgent() : m_lastHeard(GetTickCount()) {}

CIMAgent::~CIMAgent() = default;

bool CIMAgent::Init() {
  if (parlix::DebugSwitch(u"MultiIM")) return true;
  const std::u16string centre = CodeConversion::utf82w(parlix::kCentreName);
  auto agent = std::make_unique<CShareAgent>(centre.c_str(), parlix::kOwnAgentName, this, GetCommandLineW());
  // 1: the running client has the name, was raised and got this line.
  if (agent->InitError() == 1) return false;
  if (agent->InitError() == 0) m_agent = std::move(agent);
  return true;
}

bool CIMAgent::PutTo(const char* agentName, const CShareMsg& msg) {
  if (!m_agent) return false;
  const HSHAREAGENT target = m_agent->FindAgent(agentName);
  if (!target) return false;
  return m_agent->PutMsg(target, msg);
}

bool CIMAgent::SendQuit() {
  CShareMsg msg;
  msg.SetType(TM_I2T_QUIT);
  return PutTo(parlix::kGameCentreAgentName, msg);
}

bool CIMAgent::ToggleLauncher() {
  const MainDlg* dlg = MainApp::Instance().mainDlg;
  if (!m_reported && (!dlg || dlg->IsLoginViewShown())) return false;
  CShareMsg msg;
  msg.SetType(TM_I2T_TOGGLE_LAUNCHER);
  return PutTo(parlix::kGameCentreAgentName, msg);
}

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
  return sender != 0 && m_agent && m_agent->FindAgent(owner) == sender;
}

void CIMAgent::OnShareAgentMsg(CShareMsg& msg, HSHAREAGENT sender, CShareMsg*) {
  const int type = msg.GetType();
  if (!SenderMayAct(type, sender)) {
    PLX_LOG(BaseLogger::kWarning, u"OnShareAgentMsg 0x%x refused: not from its sender", type);
    return;
  }
  // Only the game centre's own messages prove it is alive.
  if (sender != 0 && m_agent && m_agent->FindAgent(parlix::kGameCentreAgentName) == sender) {
    m_lastHeard = GetTickCount();
    m_overrunCount = 0;
  }
  if (type != TM_T2I_HEARTBEAT) PLX_LOG(BaseLogger::kInfo, u"OnShareAgentMsg 0x%x", type);

  MainDlg* dlg = MainApp::Instance().mainDlg;
  switch (type) {
    case TM_T2I_QUIT:
      if (!dlg) return;
      dlg->ShutDown();
      PostQuitMessage(0);
      break;
    default:
      // The other requests come with the login, settings and chat work.
      break;
  }
}

void CIMAgent::OnShareAgentDuplicate(const WCHAR* cmdLine) {
  const std::u16string line = cmdLine ? cmdLine : u"";
  PLX_LOG(BaseLogger::kInfo, u"OnShareAgentDuplicate %s", line.c_str());
  if (parlix::ParseStartLine(line).hide) return;
  MainDlg* dlg = MainApp::Instance().mainDlg;
  if (!dlg || !dlg->GetHWND()) return;
  WindowUtils::SetForegroundWindowEx(dlg->GetHWND(), false);
  if (dlg->IsLoginViewShown()) m_reported = false;
}
