// The facade's process watch and network probes.
#include <cstdint>

#include "GameLog.h"
#include "games/GameCenter.h"
#include "games/GameSearchStrategy.h"
#include "games/UpdateCore.h"
#include "runtime/CommonUtils.h"
#include "runtime/http/HttpCommand.h"
#include "utilon/CommonUtilsEx.h"
#include "GamePath.h"

namespace {
constexpr int kProbeConnectTimeout = 3;
}

int CGameCenter::GetProcessCount(const std::u16string& dir, const std::u16string& processName, int gameId, int tag) {
  if (dir.empty() || processName.empty() || gameId < 0) {
    GAMES_LOG(2, u"GetProcessCount 参数错误 processdir len:%d processname len:%d gameid:%d ",
              static_cast<int>(dir.size()), static_cast<int>(processName.size()), gameId);
    return 0;
  }
  int count = 0;
  if (!GameSearchStrategy::CountInProcessList(processName, &count)) count = CommonUtils::GameRunningCount(processName);
  // A watched game keeps the count it was last reported with: overwriting it
  // here would swallow the change, e.g. an exit first seen by a detection
  // would never reach the listener.
  for (GameProcessEntry& entry : m_processes) {
    if (entry.gameId != gameId) continue;
    entry.tag = tag;
    return count;
  }
  AddRunningProcess(dir, processName, gameId, count, tag);
  return count;
}

int CGameCenter::StartProcess(const std::u16string& dir, const std::u16string& processName, int gameId, int count,
                              int tag, const std::u16string& commandLine) {
  if (dir.empty() || processName.empty() || gameId < 0) {
    GAMES_LOG(2, u"StartProcess 参数错误 processdir len:%d processname len:%d gameid:%d ",
              static_cast<int>(dir.size()), static_cast<int>(processName.size()), gameId);
    return 1;
  }
  const std::u16string program = gamepath::Join(dir, processName);
  // The command line carries the player's login token: the start routine
  // logs only the program and the error.
  const std::uint64_t result = RunProcess(program, commandLine, dir);
  if (result != 0) {
    GAMES_LOG(2, u"RunProg  errtype:%d errcode:%d", static_cast<int>(CommonUtils::HighIntOfBigInt(result)),
              static_cast<int>(CommonUtils::LowIntOfBigInt(result)));
    return static_cast<int>(CommonUtils::LowIntOfBigInt(result));
  }
  AddRunningProcess(dir, processName, gameId, count + 1, tag);
  return 0;
}

void CGameCenter::AddRunningProcess(const std::u16string& dir, const std::u16string& processName, int gameId,
                                    int count, int tag) {
  for (GameProcessEntry& entry : m_processes) {
    if (entry.gameId != gameId) continue;
    entry.runningCount = count;
    entry.tag = tag;
    return;
  }
  m_processes.push_back(GameProcessEntry{dir, processName, gameId, tag, count});
}

void CGameCenter::CheckProcess() {
  for (auto it = m_processes.begin(); it != m_processes.end();) {
    const int n = CommonUtils::GameRunningCount(it->programName);
    if (n == it->runningCount) {
      ++it;
      continue;
    }
    const int gameId = it->gameId;
    if (n == 0) {
      it = m_processes.erase(it);
    } else {
      it->runningCount = n;
      ++it;
    }
    // The entry is settled first: the listener may start or look up games.
    if (m_GameListener) m_GameListener->onGameProcessChanged(0, gameId, n);
  }
}

bool CGameCenter::AddPingUrl(int gameId, const std::u16string& url) {
  if (m_probes.count(gameId)) return true;
  auto* probe = new CHttpCommand;
  probe->m_retryLimit = 0;
  probe->m_connectTimeout = kProbeConnectTimeout;
  m_probes[gameId] = probe;
  probe->HttpGet(url, &CGameCenter::OnProbeDone, reinterpret_cast<void*>(static_cast<std::intptr_t>(gameId)));
  return true;
}

void CGameCenter::OnProbeDone(void* user, const std::string&, int errorType, int) {
  // An HTTP error status is an answer too: the network is back.
  if (errorType != 0 && errorType != CHttpBase::kErrorHttp) return;
  const int gameId = static_cast<int>(reinterpret_cast<std::intptr_t>(user));
  CGameCenter& self = Instance();
  self.DeletePingUrl(gameId);
  ProtoValue record(ProtoValue::ObjectType);
  record[u"game_id"] = gameId;
  self.OnGameEvent(kEventNetworkRecovered, record);
}

bool CGameCenter::DeletePingUrl(int gameId) {
  auto it = m_probes.find(gameId);
  if (it == m_probes.end()) return true;
  delete it->second;
  m_probes.erase(it);
  return true;
}

void CGameCenter::CheckPingUrl() {
  for (auto& [id, probe] : m_probes)
    if (!probe->IsRunning()) probe->AddToMgr();
}

bool CGameCenter::ClearUrlPingMap() {
  for (auto& [id, probe] : m_probes) delete probe;
  m_probes.clear();
  return true;
}
