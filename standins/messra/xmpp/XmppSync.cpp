/*
 * Gives libstrophe's event loop a blocking interface: a call starts something, then runs the loop
 * on the caller's thread until a callback stores a result in a member or the timeout passes.
 * Callbacks get the object itself as userdata. There is one connection at a time, and Login and
 * Register each drop the previous one. Register also closes its own, so Login must come before Iq
 * or Send. Registration passes from OnRawConn to OnFeatures, OnProceed and OnFeatures again, now
 * over TLS.
 */
#include "XmppSync.h"

#include <chrono>
#include <cstring>
#include <mutex>

#include "Xml.h"

namespace messra_xmpp {

void InitializeOnce() {
  // libstrophe's global set-up is not safe to run from several threads at once.
  static std::once_flag once;
  std::call_once(once, [] { xmpp_initialize(); });
}

XmppSync::XmppSync(SyncOptions options) : m_options(std::move(options)) {
  InitializeOnce();
  m_ctx = xmpp_ctx_new(nullptr, nullptr);
}

XmppSync::~XmppSync() {
  Disconnect();
  // The connection was made from this context, so it has to be released first.
  if (m_ctx) xmpp_ctx_free(m_ctx);
}

void XmppSync::NewConn() {
  if (m_conn) xmpp_conn_release(m_conn);
  m_conn = xmpp_conn_new(m_ctx);
  xmpp_conn_set_flags(m_conn, XMPP_CONN_FLAG_MANDATORY_TLS | XMPP_CONN_FLAG_DISABLE_SM);
  if (!m_options.caFile.empty()) xmpp_conn_set_cafile(m_conn, m_options.caFile.c_str());
  // Both flags start false, or a wait on m_done would end at once on the state of the previous
  // connection.
  m_connected = false;
  m_done = false;
}

// The flag is taken by reference because a callback changes it while the loop runs here; a copy
// would never change.
bool XmppSync::RunUntil(const bool& flag) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_options.timeoutMs);
  while (!flag && std::chrono::steady_clock::now() < deadline) xmpp_run_once(m_ctx, 20);
  return flag;
}

void XmppSync::OnConn(xmpp_conn_t*, xmpp_conn_event_t status, int error, xmpp_stream_error_t*, void* userdata) {
  auto* self = static_cast<XmppSync*>(userdata);
  self->m_connected = status == XMPP_CONN_CONNECT;
  // Keeps an earlier, more precise error in place of this general one.
  if (!self->m_connected && self->m_error.empty()) self->m_error = "disconnected (" + std::to_string(error) + ")";
  self->m_done = true;
}

bool XmppSync::Login(const std::string& node, const std::string& password, const std::string& resource) {
  Disconnect();
  NewConn();
  // Cleared after Disconnect, whose closing event may itself have written an error.
  m_error.clear();
  // The node is used as given, so an account name with characters such as a space must already
  // have gone through EscapeNode.
  m_jid = node + "@" + m_options.domain + "/" + resource;
  xmpp_conn_set_jid(m_conn, m_jid.c_str());
  xmpp_conn_set_pass(m_conn, password.c_str());
  if (xmpp_connect_client(m_conn, m_options.host.c_str(), static_cast<unsigned short>(m_options.port), OnConn,
                          this) != XMPP_EOK) {
    m_error = "cannot connect";
    return false;
  }
  RunUntil(m_done);
  return m_connected;
}

int XmppSync::OnAnswer(xmpp_conn_t*, xmpp_stanza_t* stanza, void* userdata) {
  auto* self = static_cast<XmppSync*>(userdata);
  // The stanza belongs to libstrophe and may be gone after the handler returns, so a reference is
  // kept. Returning 0 removes the handler after this one answer.
  self->m_answer.reset(xmpp_stanza_clone(stanza));
  return 0;
}

// Returns the answer even when it is of type error, so callers must check the type. Null means no
// connection, XML that does not parse, a timeout or a connection lost while waiting.
StanzaPtr XmppSync::Iq(const std::string& xml) {
  if (!m_connected) return nullptr;
  StanzaPtr iq(xmpp_stanza_new_from_string(m_ctx, xml.c_str()));
  if (!iq) return nullptr;
  m_waitId = "s" + std::to_string(m_nextId++);
  // Replaces any id in the caller's XML, so that each answer can be matched to its own request.
  xmpp_stanza_set_id(iq.get(), m_waitId.c_str());
  m_answer.reset();
  xmpp_id_handler_add(m_conn, OnAnswer, m_waitId.c_str(), this);
  xmpp_send(m_conn, iq.get());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_options.timeoutMs);
  while (!m_answer && m_connected && std::chrono::steady_clock::now() < deadline) xmpp_run_once(m_ctx, 20);
  // Without this, a late answer could arrive during the next Iq and be taken for that one's
  // answer.
  if (!m_answer) xmpp_id_handler_delete(m_conn, OnAnswer, m_waitId.c_str());
  return std::move(m_answer);
}

void XmppSync::Send(const std::string& xml) {
  if (!m_connected) return;
  StanzaPtr s(xmpp_stanza_new_from_string(m_ctx, xml.c_str()));
  if (s) xmpp_send(m_conn, s.get());
}

void XmppSync::Pump(int ms) {
  // At least `ms`, and on until what was queued went out: a long stanza takes several writes
  // when the server reads slowly, and nobody pumps this connection after this returns.
  const auto start = std::chrono::steady_clock::now();
  const auto deadline = start + std::chrono::milliseconds(ms);
  const auto limit = start + std::chrono::seconds(20);
  for (;;) {
    const auto now = std::chrono::steady_clock::now();
    const bool queued = m_conn && m_connected && xmpp_conn_send_queue_len(m_conn) > 0;
    // With an empty queue, Pump(100) ends after about 100 ms; with data still queued it goes on
    // for up to 20 seconds from the start. An `ms` above 20 seconds is still waited out in full.
    if (now >= deadline && (!queued || now >= limit)) break;
    xmpp_run_once(m_ctx, 10);
  }
}

void XmppSync::Disconnect() {
  if (!m_conn) return;
  if (m_connected) {
    // Still true from the connect event, so it is reset to wait for the disconnect event instead.
    m_done = false;
    xmpp_disconnect(m_conn);
    RunUntil(m_done);
  }
  xmpp_conn_release(m_conn);
  m_conn = nullptr;
  m_connected = false;
}

// In-band registration: raw stream, STARTTLS by hand, then the register query before any login.
void XmppSync::OnRawConn(xmpp_conn_t* conn, xmpp_conn_event_t status, int, xmpp_stream_error_t*, void* userdata) {
  auto* self = static_cast<XmppSync*>(userdata);
  if (status == XMPP_CONN_RAW_CONNECT) {
    self->m_connected = true;
    xmpp_handler_add(conn, OnFeatures, "http://etherx.jabber.org/streams", "features", nullptr, self);
    xmpp_conn_open_stream_default(conn);
  } else if (status == XMPP_CONN_DISCONNECT || status == XMPP_CONN_FAIL) {
    self->m_connected = false;
    self->m_done = true;
    // m_regResult is 0 while waiting, 1 for registered, 2 for a name already taken and 3 for
    // failure. A result already stored must survive the closing of the connection.
    if (!self->m_regResult) self->m_regResult = 3;
  }
}

int XmppSync::OnFeatures(xmpp_conn_t* conn, xmpp_stanza_t* features, void* userdata) {
  auto* self = static_cast<XmppSync*>(userdata);
  // Runs once per stream: the first time to ask for STARTTLS, the second time, on the secured
  // stream, to send the registration.
  if (!xmpp_conn_is_secured(conn)) {
    if (!Child(features, "starttls", "urn:ietf:params:xml:ns:xmpp-tls")) {
      self->m_regResult = 3;  // never register in the clear
      return 0;
    }
    // No element name is given, so a refusal in this namespace reaches OnProceed as well as
    // "proceed".
    xmpp_handler_add(conn, OnProceed, "urn:ietf:params:xml:ns:xmpp-tls", nullptr, nullptr, self);
    StanzaPtr st(xmpp_stanza_new_from_string(self->m_ctx, "<starttls xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>"));
    xmpp_send(conn, st.get());
    return 1;  // keep: the features come again after TLS
  }
  const std::string xml = "<iq type='set' id='reg1' to='" + Escape(self->m_options.domain) +
                          "'><query xmlns='jabber:iq:register'><username>" + Escape(self->m_regNode) +
                          "</username><password>" + Escape(self->m_regPassword) + "</password></query></iq>";
  // Added before the query is sent, and its id must equal the one written in the XML above.
  xmpp_id_handler_add(
      conn,
      [](xmpp_conn_t*, xmpp_stanza_t* answer, void* ud) -> int {
        auto* me = static_cast<XmppSync*>(ud);
        const std::string type = Attr(answer, "type");
        me->m_regResult = type == "result" ? 1 : (ErrorCondition(answer) == "conflict" ? 2 : 3);
        if (me->m_regResult == 3) me->m_error = "registration refused: " + ErrorCondition(answer);
        return 0;
      },
      "reg1", self);
  StanzaPtr st(xmpp_stanza_new_from_string(self->m_ctx, xml.c_str()));
  xmpp_send(conn, st.get());
  return 0;
}

int XmppSync::OnProceed(xmpp_conn_t* conn, xmpp_stanza_t* stanza, void* userdata) {
  auto* self = static_cast<XmppSync*>(userdata);
  if (std::strcmp(xmpp_stanza_get_name(stanza), "proceed") != 0 || xmpp_conn_tls_start(conn) != XMPP_EOK) {
    self->m_regResult = 3;
    self->m_error = "STARTTLS failed";
    return 0;
  }
  // TLS needs a fresh stream; the server then sends its features again, which brings control back
  // to OnFeatures.
  xmpp_conn_open_stream_default(conn);
  return 0;
}

bool XmppSync::Register(const std::string& node, const std::string& password, bool alreadyOk) {
  Disconnect();
  NewConn();
  m_error.clear();
  // Kept in members because OnFeatures builds the query later, from inside the loop.
  m_regNode = node;
  m_regPassword = password;
  m_regResult = 0;
  // There is no account to log in with yet, so the JID is the domain alone.
  xmpp_conn_set_jid(m_conn, m_options.domain.c_str());
  if (xmpp_connect_raw(m_conn, m_options.host.c_str(), static_cast<unsigned short>(m_options.port), OnRawConn,
                       this) != XMPP_EOK) {
    m_error = "cannot connect";
    return false;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_options.timeoutMs);
  while (!m_regResult && std::chrono::steady_clock::now() < deadline) xmpp_run_once(m_ctx, 20);
  // Read before Disconnect, whose closing event can turn a 0 left by a timeout into 3.
  const int result = m_regResult;
  Disconnect();
  // With alreadyOk a taken name counts as success, but the password of the existing account is
  // neither checked nor changed.
  return result == 1 || (result == 2 && alreadyOk);
}

}  // namespace messra_xmpp
