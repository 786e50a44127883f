#include "CentrePeer.h"

#include <unistd.h>

#include "TestSupport.h"
#include "runtime/CodeConversion.h"

namespace ldxtest {

std::string PrivateCentre() { return "ldx_test_" + std::to_string(getpid()) + "_"; }

CentrePeer::CentrePeer(const char* name, const std::string& centre)
    : m_agent(std::make_unique<CShareAgent>(CodeConversion::utf82w(centre).c_str(), name, this, u"peer")) {}

CentrePeer::~CentrePeer() { m_agent.reset(); }

bool CentrePeer::PutTo(const char* agentName, const CShareMsg& msg) {
  const HSHAREAGENT target = m_agent->FindAgent(agentName);
  return target && m_agent->PutMsg(target, msg);
}

std::vector<ReceivedMessage> CentrePeer::Of(int type) const {
  std::vector<ReceivedMessage> found;
  for (const ReceivedMessage& m : m_received)
    if (m.type == type) found.push_back(m);
  return found;
}

bool CentrePeer::WaitForType(int type, size_t count, int timeoutMs) {
  return WaitFor([&] { return Of(type).size() >= count; }, timeoutMs);
}

std::string CentrePeer::Wire(const CShareMsg& msg) {
  std::string bytes(msg.BinRequire(), '\0');
  msg.BinWrite(bytes.data(), static_cast<unsigned int>(bytes.size()));
  return bytes;
}

void CentrePeer::OnShareAgentMsg(CShareMsg& msg, HSHAREAGENT, CShareMsg*) {
  m_received.push_back(ReceivedMessage{msg.GetType(), Wire(msg)});
}

}  // namespace ldxtest
