#pragma once
// NetLog: failure lines for the maker's log server. Lines are gathered from
// any thread and posted by HTTP from a worker thread of their own, so a slow
// or missing server never holds a caller up. A failed post is retried a few
// times, then dropped; what waits is bounded. Only the account name goes with
// the lines, never a password or its digest.
//
// Log lines go out as soon as the worker gets to them; AppendLog lines wait
// for SendAppendLog, which the game library calls now and then. A sender
// installed for tests takes the place of the server.

#include <condition_variable>
#include <cstdarg>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "runtime/Singleton.h"

class NetLog : public CSingleton<NetLog> {
 public:
  using Sender = std::function<void(const std::vector<std::u16string>& lines)>;

  // Starts posting to url; false, and lines are kept local only, unless it is
  // an http or https address. version, product and text go with every post.
  bool doInit(const std::u16string& url, const std::u16string& version, const std::u16string& product,
              const std::u16string& text);
  // The signed-in account; empty after a logout.
  void SetAccount(const std::u16string& account);
  // One line "type code message"; the message is formatted with the
  // platform's printf rules (%s is wide text).
  void Log(int type, int code, const char16_t* format, ...);
  // Posts what is pending, waits a few seconds at most for it to go, and stops
  // the worker. doInit may start it again.
  void doUnInit();

  void AppendLog(const std::u16string& line);
  // Hands what AppendLog gathered to the sender, or to the server when there
  // is none; returns the number of lines.
  int SendAppendLog();
  void SetSender(Sender sender);
  std::size_t PendingForTesting();

 private:
  friend class CSingleton<NetLog>;
  NetLog() = default;
  ~NetLog();

  struct Batch {
    std::vector<std::u16string> lines;
    int attempts = 0;
  };
  void Queue(std::vector<std::u16string> lines);
  void Work();
  bool Post(const Batch& batch);
  void StopWorker(bool flush);

  std::mutex m_lock;
  std::condition_variable m_wake;
  std::vector<std::u16string> m_pending;  // AppendLog lines, guarded by m_lock
  Sender m_sender;                        // guarded by m_lock
  std::string m_url;                      // guarded by m_lock; empty: not sending
  std::u16string m_version, m_product, m_text, m_account;  // guarded by m_lock
  std::deque<Batch> m_batches;            // guarded by m_lock
  bool m_stopping = false;                // guarded by m_lock
  bool m_posting = false;                 // guarded by m_lock: the worker is in a post
  std::thread m_worker;
};

extern template class CSingleton<NetLog>;
