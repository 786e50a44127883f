#pragma once
// NetLog: failure lines of game work gathered for the maker's log server.
// Lines are appended from any thread; SendAppendLog hands what has gathered to
// the installed sender (none: the lines are dropped) and returns their count.

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "runtime/Singleton.h"

class NetLog : public CSingleton<NetLog> {
 public:
  using Sender = std::function<void(const std::vector<std::u16string>& lines)>;

  void AppendLog(const std::u16string& line);
  int SendAppendLog();
  void SetSender(Sender sender);
  std::size_t PendingForTesting();

 private:
  friend class CSingleton<NetLog>;
  NetLog() = default;

  std::mutex m_lock;
  std::vector<std::u16string> m_pending;  // guarded by m_lock
  Sender m_sender;                        // guarded by m_lock
};

extern template class CSingleton<NetLog>;
