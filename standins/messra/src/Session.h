#pragma once
// Inside of a MessraSession: the user-interface side (listeners, events, the data it changes) and
// the network thread that owns libstrophe. Requests cross to the network thread as closures; answers
// come back as main-thread tasks that change the records and then raise the event, so records change
// only on the user-interface thread.

#include <strophe.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "messra/IMMain.h"
#include "runtime/RefBase.h"
#include "runtime/RefPtr.h"

namespace messra {

class Net;
struct TalkUi;

// A closure on its way to the user-interface thread; dropped when its session is gone. It runs once,
// from the thread's task queue or from a quit that reads a closing stream to its end.
struct UiTask : CRefThreadSafeBase<UiTask> {
  virtual ~UiTask() = default;
  std::shared_ptr<bool> alive;
  MessraSession* session = nullptr;
  std::function<void(MessraSession&)> fn;
  bool ran = false;  // user-interface thread
};

// What a login asks for, in the network thread's terms.
struct LoginRequest {
  std::string host;
  int port = 0;
  std::string domain;
  std::string node;  // escaped account
  std::string account;
  std::string digest;
  std::uint32_t uid = 0;
  std::uint8_t status = 1;
  bool reconnect = false;
  std::string caFile;  // empty: the system's store
};

}  // namespace messra

class MessraSession::Impl {
 public:
  explicit Impl(MessraSession& owner);
  ~Impl();

  MessraSession& owner() { return m_owner; }

  // User-interface thread.
  void AddListener(IMEventListener* listener);
  void RemoveListener(IMEventListener* listener);
  // Queues the event behind those already queued.
  void QueueEvent(unsigned long event, unsigned int param1, long param2, const ProtoValue& data);
  // Raises now (inside a main-thread task).
  void Raise(unsigned long event, unsigned int param1, long param2, const ProtoValue& data = ProtoValue::null);
  bool SendSettings(const ProtoValue& all, const ProtoValue& changes);
  // Any thread: one line of the stream log (only while debugging is on).
  void DebugLine(const std::string& line);

  // Any thread: runs `fn` on the network thread / the user-interface thread, in order.
  void OnNet(std::function<void(messra::Net&)> fn);
  void OnUi(std::function<void(MessraSession&)> fn);
  // User-interface thread: runs what OnUi queued and has not run, in order, up to `last` (null: all
  // queued now). Tasks the thread's queue dropped at its clearing run here too.
  void RunUiTasks(const messra::UiTask* last);
  // User-interface thread, after a log-out: runs this session's tasks as they come until the link is
  // down (the server closed its side, or libstrophe gave up on it), at most `ms`. False on the bound.
  bool WaitUntilSignedOut(int ms);

  // Login details kept for GetAccount / GetPswMd5 and the reconnect flag (user-interface thread).
  std::u16string m_account;
  std::u16string m_digest;
  bool m_reconnect = false;
  bool m_debug = false;
  std::vector<std::u16string> m_audioServers;
  std::string m_version = "1.0";
  bool m_loggingIn = false;
  // DoUnInit signed out: one again (the client's after its loop) neither signs out nor waits once more.
  // A login clears it.
  bool m_unInit = false;
  // Stores and state of groups and messages (see TalkUi.h); made on first use.
  std::shared_ptr<messra::TalkUi> m_talkUi;

 private:
  void NetLoop();
  // Ends the network thread's wait; called with m_mutex held.
  void WakeNet();

  MessraSession& m_owner;
  std::vector<IMEventListener*> m_listeners;
  std::shared_ptr<bool> m_alive;

  std::mutex m_uiMutex;
  std::condition_variable m_uiQueued;             // a task was queued
  std::deque<CRefPtr<messra::UiTask>> m_uiTasks;  // guarded by m_uiMutex; not run yet, in order

  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::deque<std::function<void(messra::Net&)>> m_requests;  // guarded by m_mutex
  bool m_stop = false;                                         // guarded by m_mutex
  // While set, the network thread waits on its connection and m_wakeFd, which a request then makes readable.
  bool m_netWaiting = false;                                   // guarded by m_mutex
  int m_wakeFd = -1;                                           // an eventfd; -1: the thread takes short turns
  std::unique_ptr<messra::Net> m_net;
  std::thread m_thread;
};

namespace messra {

// Hands a request to the test hook of IMMain, when one is set.
void RecordRequest(const char* name, const ProtoValue& request);
void RecordRequest(const char* name, std::uint32_t uid);

}  // namespace messra
