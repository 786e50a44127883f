#pragma once
// A blocking XMPP client on libstrophe for tools and tests that need plain protocol steps: in-band
// registration, seeding accounts, measuring a bare fetch. Not thread-safe; one connection at a time.
// The server is verified against the given CA file.

#include <strophe.h>

#include <memory>
#include <string>

namespace messra_xmpp {

// libstrophe's process-wide set-up, once.
void InitializeOnce();

struct StanzaRelease {
  void operator()(xmpp_stanza_t* s) const {
    if (s) xmpp_stanza_release(s);
  }
};
using StanzaPtr = std::unique_ptr<xmpp_stanza_t, StanzaRelease>;

struct SyncOptions {
  std::string host = "127.0.0.1";
  int port = 5222;
  std::string domain;
  std::string caFile;
  int timeoutMs = 20000;
};

class XmppSync {
 public:
  explicit XmppSync(SyncOptions options);
  XmppSync(const XmppSync&) = delete;
  XmppSync& operator=(const XmppSync&) = delete;
  ~XmppSync();

  // XEP-0077 on a connection of its own (after STARTTLS). True when created or when it already exists
  // with `alreadyOk`.
  bool Register(const std::string& node, const std::string& password, bool alreadyOk = true);
  bool Login(const std::string& node, const std::string& password, const std::string& resource = "seed");
  bool IsConnected() const { return m_connected; }
  // Sends an iq (XML text; its id is set here) and waits for the answer. Null on time-out or a lost
  // link; an error answer is returned as it is (type="error").
  StanzaPtr Iq(const std::string& xml);
  void Send(const std::string& xml);
  // Runs the loop for `ms` (lets pushes and presence arrive), and longer while what Send
  // queued has not gone out yet (20 s at most).
  void Pump(int ms);
  void Disconnect();
  xmpp_ctx_t* ctx() const { return m_ctx; }
  xmpp_conn_t* conn() const { return m_conn; }
  const std::string& error() const { return m_error; }
  const std::string& jid() const { return m_jid; }

 private:
  static void OnConn(xmpp_conn_t*, xmpp_conn_event_t, int, xmpp_stream_error_t*, void*);
  static void OnRawConn(xmpp_conn_t*, xmpp_conn_event_t, int, xmpp_stream_error_t*, void*);
  static int OnAnswer(xmpp_conn_t*, xmpp_stanza_t*, void*);
  static int OnFeatures(xmpp_conn_t*, xmpp_stanza_t*, void*);
  static int OnProceed(xmpp_conn_t*, xmpp_stanza_t*, void*);
  bool RunUntil(const bool& flag);
  void NewConn();

  SyncOptions m_options;
  xmpp_ctx_t* m_ctx = nullptr;
  xmpp_conn_t* m_conn = nullptr;
  bool m_connected = false;
  bool m_done = false;
  std::string m_error;
  std::string m_jid;
  // In-band registration state.
  std::string m_regNode, m_regPassword;
  int m_regResult = 0;  // 0 pending, 1 created, 2 exists, 3 failed
  StanzaPtr m_answer;
  std::string m_waitId;
  unsigned m_nextId = 1;
};

}  // namespace messra_xmpp
