#include "utilon/NetLog.h"

#include <utility>

template class CSingleton<NetLog>;

void NetLog::AppendLog(const std::u16string& line) {
  std::lock_guard<std::mutex> hold(m_lock);
  // Bounded: an unreachable log server must not grow the process.
  if (m_pending.size() >= 1000) m_pending.erase(m_pending.begin());
  m_pending.push_back(line);
}

int NetLog::SendAppendLog() {
  std::vector<std::u16string> lines;
  Sender sender;
  {
    std::lock_guard<std::mutex> hold(m_lock);
    lines.swap(m_pending);
    sender = m_sender;
  }
  if (sender && !lines.empty()) sender(lines);
  return static_cast<int>(lines.size());
}

void NetLog::SetSender(Sender sender) {
  std::lock_guard<std::mutex> hold(m_lock);
  m_sender = std::move(sender);
}

std::size_t NetLog::PendingForTesting() {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_pending.size();
}
