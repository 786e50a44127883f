#pragma once
// Shared pieces of the IM library's tests: one private server per suite, seeded accounts, and a
// client that records every event and serves the user-interface queue while it waits.

#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "World.h"
#include "XmppSync.h"
#include "messra/IMMain.h"
#include "messra_server/MessraServer.h"
#include "platform/Message.h"
#include "runtime/CodeConversion.h"
#include "runtime/MainThread.h"

namespace messratest {

inline std::u16string W(const std::string& s) { return CodeConversion::utf82w(s); }

// A bound for what the private server answers: it ends a failing wait, never a passing one, and a
// machine running tens of jobs with the sanitizers on takes many times as long as a quiet one.
inline constexpr int kServerWaitMs = 60000;

// Serves the calling thread's queue (where the library's answers run) until `done` holds.
inline bool WaitUntil(const std::function<bool()>& done, int ms = kServerWaitMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    platform::DispatchPendingMessages();
    if (done()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    pollfd p{platform::MessageWakeFd(), POLLIN, 0};
    ::poll(&p, 1, 20);
  }
}

struct Event {
  unsigned long id;
  unsigned int p1;
  long p2;
  ProtoValue data;
  bool onUiThread;
};

class Client : public IMEventListener {
 public:
  // `url`: where the session connects when not the server's own address (a relay in between).
  explicit Client(const messra_server::MessraServer& server, const std::string& resource = "pc",
                  const std::string& url = {})
      : m_url(url.empty() ? server.url() : url) {
    MessraSession::Options o;
    o.caFile = server.caFile();
    o.resource = resource;
    // MESSRA_DEBUG=1 prints every session's stream (for a failing test).
    if (std::getenv("MESSRA_DEBUG")) {
      o.debugSink = [resource](const std::string& line) { std::fprintf(stderr, "[%s] %s\n", resource.c_str(), line.c_str()); };
    }
    m_session = std::make_unique<MessraSession>(o);
    if (std::getenv("MESSRA_DEBUG")) m_session->Main().SetServerDebugByIMMain(true);
    m_session->Main().AddListener(this);
  }
  ~Client() override {
    // What the test's hook fills may be gone already, while the log-out below still raises events.
    m_onEvent = nullptr;
    if (m_session->Data().m_bConnected) {
      m_session->Main().Logout(3);
      WaitFor(IMEVT_ONLINE_STATE_CHANGED, 5000);
    }
  }

  void OnIMEvent(unsigned long event, unsigned int p1, long p2, const ProtoValue& data) override {
    m_events.push_back({event, p1, p2, data, std::this_thread::get_id() == m_uiThread});
    if (m_onEvent) m_onEvent(m_events.back());
  }

  bool Login(const std::string& account, const std::string& password, std::uint8_t status = 1) {
    return m_session->Main().LoginMd5(W(m_url), status, W(account),
                                       W(messra_server::World::Digest(password)), 0, u"");
  }
  // Logs in and waits for the end of the login events (2).
  bool LoginAndWait(const std::string& account, const std::string& password, std::uint8_t status = 1) {
    const std::size_t from = m_events.size();
    if (!Login(account, password, status)) return false;
    if (!WaitUntil([&] {
          for (std::size_t i = from; i < m_events.size(); ++i)
            if (m_events[i].id == IMEVT_SELF_INFO_CHANGED || (m_events[i].id == IMEVT_LOGIN_RESULT && m_events[i].p1))
              return true;
          return false;
        }))
      return false;
    return m_session->Data().m_bOnline;
  }

  // The first event `id` (after index `from`) that `match` accepts; null after the wait.
  const Event* WaitFor(unsigned long id, int ms = kServerWaitMs, std::size_t from = 0,
                       const std::function<bool(const Event&)>& match = nullptr) {
    const Event* found = nullptr;
    WaitUntil(
        [&] {
          for (std::size_t i = from; i < m_events.size(); ++i)
            if (m_events[i].id == id && (!match || match(m_events[i]))) {
              found = &m_events[i];
              return true;
            }
          return false;
        },
        ms);
    return found;
  }
  std::size_t Mark() const { return m_events.size(); }

  MessraSession& session() { return *m_session; }
  IMMain& main() { return m_session->Main(); }
  CIMDataMgr& data() { return m_session->Data(); }
  CIMSysCfgMgr& settings() { return m_session->Settings(); }
  std::vector<Event>& events() { return m_events; }
  std::function<void(const Event&)> m_onEvent;

 private:
  const std::string m_url;
  std::unique_ptr<MessraSession> m_session;
  std::vector<Event> m_events;
  std::thread::id m_uiThread = std::this_thread::get_id();
};

// The lines a session's stream log hands its debug sink: written on the session's network thread,
// read by the test while the session runs. Declare it before the client, which writes until its end.
class StreamLog {
 public:
  std::function<void(const std::string&)> Sink() {
    return [this](const std::string& line) {
      std::lock_guard<std::mutex> hold(m_lock);
      m_lines.push_back(line);
    };
  }
  std::vector<std::string> Lines() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_lines;
  }
  void Clear() {
    std::lock_guard<std::mutex> hold(m_lock);
    m_lines.clear();
  }

 private:
  mutable std::mutex m_lock;
  std::vector<std::string> m_lines;  // under m_lock
};

// Hooks a client's events while it lives: another session's log-out still delivers them.
class EventHook {
 public:
  EventHook(Client& c, std::function<void(const Event&)> fn) : m_client(c) { c.m_onEvent = std::move(fn); }
  ~EventHook() { m_client.m_onEvent = nullptr; }
  EventHook(const EventHook&) = delete;
  EventHook& operator=(const EventHook&) = delete;

 private:
  Client& m_client;
};

// A ModifyState request for the gaming state: `game` played with one role.
inline ProtoValue Gaming(unsigned int game, unsigned int roleId, const std::u16string& role, unsigned int level,
                         const std::u16string& server) {
  ProtoValue r(ProtoValue::ObjectType);
  r[u"ui32RoleId"] = roleId;
  r[u"strRole"] = role;
  r[u"ui16Level"] = level;
  r[u"strServer"] = server;
  ProtoValue gaming(ProtoValue::ObjectType);
  gaming[u"ui8State"] = static_cast<unsigned int>(IMSTATE_GAMING);
  gaming[u"ui16OnlineGameId"] = game;
  gaming[u"objOnlineGameRoles"][W(std::to_string(game))].append(r);
  return gaming;
}

// Deletes, and so stops, a server a test program keeps for all its tests, once they have run (failed
// or not). Register it at static initialisation: AddGlobalTestEnvironment(new StopServerAtEnd(s)).
class StopServerAtEnd : public ::testing::Environment {
 public:
  explicit StopServerAtEnd(messra_server::MessraServer*& server) : m_server(server) {}
  void TearDown() override {
    delete m_server;
    m_server = nullptr;
  }

 private:
  messra_server::MessraServer*& m_server;
};

// Options of a plain protocol session on `server` (for steps the library does not offer).
inline messra_xmpp::SyncOptions PlainOptions(const messra_server::MessraServer& server) {
  messra_xmpp::SyncOptions o;
  o.port = server.port();
  o.domain = server.domain();
  o.caFile = server.caFile();
  return o;
}

// Starts `server` with the world in `json` seeded; a gtest failure says why when it cannot.
inline void StartWorld(messra_server::MessraServer& server, const char* json) {
  Json::Value w;
  Json::CharReaderBuilder b;
  std::string errors;
  std::istringstream in(json);
  ASSERT_TRUE(Json::parseFromStream(b, in, &w, &errors)) << errors;
  ASSERT_TRUE(messra_server::World::StartSeeded(server, w, &errors)) << errors;
}

// A suite's server with a small world: alice and bob are friends (bob in alice's "Team" category), so
// are erin and frank, judy and ken, leo and mia, rita and sam (rita has a "Crew" category); carol,
// grace, heidi, ivan, pia and quinn know nobody; dave refuses every request; the operator has disabled
// nora and put otto under a login limit. Each test keeps to accounts no other test changes.
class ServerSuite : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    initializeMainThread();
    messra_server::ServerOptions options;
    options.disabledAccounts = {"nora"};
    options.limitedAccounts = {"otto"};
    s_server = new messra_server::MessraServer(options);
    StartWorld(*s_server, R"({
      "accounts": [
        {"account": "alice", "password": "alice-pw", "uid": 10001, "nick": "Alice", "sign": "hello",
         "level": 3, "games": [1, 2], "categories": [{"id": 102, "name": "Team"}],
         "account_data": {"faction": 1, "mail": 0}, "settings": {"263": 4, "264": "a;b;c"}},
        {"account": "bob", "password": "bob-pw", "uid": 10002, "nick": "Bob", "games": [2, 3]},
        {"account": "carol smith", "password": "carol-pw", "uid": 10003, "nick": "Carol", "games": [2]},
        {"account": "dave", "password": "dave-pw", "uid": 10004, "nick": "Dave", "settings": {"258": 1}},
        {"account": "erin", "password": "erin-pw", "uid": 10005, "nick": "Erin"},
        {"account": "frank", "password": "frank-pw", "uid": 10006, "nick": "Frank"},
        {"account": "grace", "password": "grace-pw", "uid": 10007, "nick": "Grace", "games": [3],
         "categories": [{"id": 105, "name": "Guild"}]},
        {"account": "heidi", "password": "heidi-pw", "uid": 10008, "nick": "Heidi"},
        {"account": "ivan", "password": "ivan-pw", "uid": 10009, "nick": "Ivan Searchable"},
        {"account": "judy", "password": "judy-pw", "uid": 10010, "nick": "Judy"},
        {"account": "ken", "password": "ken-pw", "uid": 10011, "nick": "Ken"},
        {"account": "leo", "password": "leo-pw", "uid": 10012, "nick": "Leo"},
        {"account": "mia", "password": "mia-pw", "uid": 10013, "nick": "Mia"},
        {"account": "nora", "password": "nora-pw", "uid": 10014, "nick": "Nora"},
        {"account": "otto", "password": "otto-pw", "uid": 10015, "nick": "Otto"},
        {"account": "pia", "password": "pia-pw", "uid": 10016, "nick": "Pia", "level": 4},
        {"account": "quinn", "password": "quinn-pw", "uid": 10017, "nick": "Quinn"},
        {"account": "rita", "password": "rita-pw", "uid": 10018, "nick": "Rita",
         "categories": [{"id": 103, "name": "Crew"}]},
        {"account": "sam", "password": "sam-pw", "uid": 10019, "nick": "Sam"}
      ],
      "friends": [{"a": "alice", "b": "bob", "a_category": 102}, {"a": "erin", "b": "frank"},
                  {"a": "judy", "b": "ken"}, {"a": "leo", "b": "mia"}, {"a": "rita", "b": "sam"}]
    })");
  }
  static void TearDownTestSuite() {
    delete s_server;
    s_server = nullptr;
  }

 protected:
  static messra_server::MessraServer& server() { return *s_server; }
  static inline messra_server::MessraServer* s_server = nullptr;
};

}  // namespace messratest
