/*
 * Runs the XMPP link on libstrophe: it logs in, keeps the roster, categories, profiles, presence
 * and settings, and posts what changes to the session as closures and events. RunOnce drives one
 * turn at a time, and stanza handlers and Iq answers run inside it. Login leads through Connected,
 * SyncStep1 and SyncStep2 to FinishLogin, which fills the client's tables in one go; later pushes
 * and notices change them piecemeal. Requests go through Iq, whose callback gets the answer, or
 * null when there is no link to send on. Closures passed to Post carry copies, because they run
 * later.
 */
#include "Net.h"

#include <linux/sockios.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <sstream>
#include <utility>

#include "../xmpp/Xml.h"
#include "../xmpp/XmppSync.h"
#include "Talk.h"
#include "messra/IMDefine.h"
#include "runtime/CodeConversion.h"
#include "runtime/TraceLogger.h"

namespace messra {
namespace {

using messra_xmpp::Attr;
using messra_xmpp::Child;
using messra_xmpp::ChildText;
using messra_xmpp::Escape;
using messra_xmpp::kNs;
using messra_xmpp::kNsSettings;
using messra_xmpp::kNsUidNode;
using messra_xmpp::ParseNumber;
using messra_xmpp::Text;

constexpr char kNsPubsub[] = "http://jabber.org/protocol/pubsub";
constexpr char kNsRoster[] = "jabber:iq:roster";
constexpr char kStarGroup[] = "messra:star";
constexpr char kNodeFriends[] = "urn:tarvello:messra:friends";
constexpr char kNodeSkin[] = "urn:tarvello:messra:skin";
constexpr char kNodeGaming[] = "urn:xmpp:gaming:0";
// What this client answers to service discovery; the server sends friends' game notices (XEP-0196 over
// PEP) to clients whose capabilities ask for them.
constexpr char kCapsNode[] = "urn:tarvello:messra";
// Hashed into the capabilities version together with Features(). The disco#info answer in OnIq
// spells out the same identity and features, and peers check one against the other, so a change
// here needs the same change there.
constexpr char kIdentity[] = "client/pc//Messra";
const std::vector<std::string>& Features() {
  static const std::vector<std::string> features = {"http://jabber.org/protocol/caps",
                                                    "http://jabber.org/protocol/disco#info", "jabber:iq:version",
                                                    "urn:xmpp:ping", std::string(kNodeGaming) + "+notify"};
  return features;
}
// Computed once and kept, which works because neither the identity nor the feature list changes
// while the program runs.
const std::string& CapsVer() {
  static const std::string ver = messra_xmpp::CapsVer(kIdentity, Features());
  return ver;
}

// Caps on what a peer can make us hold.
constexpr std::size_t kMaxText = 4096;
// Bounds both the roster map and the stored friend extras; entries beyond it are dropped while
// those already held can still be updated.
constexpr std::size_t kMaxRoster = 5000;
constexpr int kVCardBatch = 50;

// The cap counts UTF-8 bytes, not characters, and is applied before the conversion.
std::u16string W(const std::string& s) { return CodeConversion::utf82w(s.size() > kMaxText ? s.substr(0, kMaxText) : s); }
std::string U8(const std::u16string& s) { return CodeConversion::w2utf8(s); }

// A game notice or item: the game id and the roles object the records carry ({"<game>": [role]}).
std::uint16_t ParseGame(xmpp_stanza_t* game, ProtoValue& roles) {
  roles = ProtoValue(ProtoValue::ObjectType);
  const auto id = static_cast<std::uint16_t>(ParseNumber(ChildText(game, "name"), 0xFFFF));
  if (!id || ChildText(game, "character_name").empty()) return id;
  ProtoValue role(ProtoValue::ObjectType);
  role[u"ui32RoleId"] =
      static_cast<unsigned int>(ParseNumber(Attr(Child(game, "role", kNs), "id"), 0xFFFFFFFFu));
  role[u"strRole"] = W(ChildText(game, "character_name"));
  role[u"ui16Level"] = static_cast<unsigned int>(ParseNumber(ChildText(game, "level"), 0xFFFF));
  role[u"strServer"] = W(ChildText(game, "server_name"));
  ProtoValue list(ProtoValue::ArrayType);
  list.append(role);
  roles[CodeConversion::utf82w(std::to_string(id))] = list;
  return id;
}

// Taken from the steady clock, so a change of the wall clock neither fires nor delays the ping.
// The value is good for differences only.
std::uint64_t NowMs() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

// Builds the body of a pubsub publish. Node and item id are escaped here, but payload and access
// go in as they are, so callers must pass finished XML. Publishing again under the same item id
// replaces the item, which is why callers use the fixed id "current". The publish-options ask the
// server to store the item and set who may read the node.
std::string PubsubPublish(const std::string& node, const std::string& itemId, const std::string& payload,
                          const std::string& access) {
  return "<pubsub xmlns='http://jabber.org/protocol/pubsub'><publish node='" + Escape(node) + "'><item id='" +
         Escape(itemId) + "'>" + payload +
         "</item></publish><publish-options><x xmlns='jabber:x:data' type='submit'>"
         "<field var='FORM_TYPE' type='hidden'><value>http://jabber.org/protocol/pubsub#publish-options</value></field>"
         "<field var='pubsub#persist_items'><value>true</value></field>"
         "<field var='pubsub#access_model'><value>" +
         access + "</value></field></x></publish-options></pubsub>";
}

// A null answer counts as no result, so a caller that must tell a lost link from a refusal has to
// test for null first.
bool IsResult(xmpp_stanza_t* answer) { return answer && Attr(answer, "type") == "result"; }

// The certificate hook has no user data; each network thread serves one Net.
thread_local Net* t_net = nullptr;

}  // namespace

// The log handler must be set up before the context is made, since the context keeps a pointer to
// m_log. The object must therefore stay at its address for as long as the context lives.
Net::Net(MessraSession::Impl& session) : m_session(session) {
  messra_xmpp::InitializeOnce();
  m_log.handler = &Net::OnLog;
  m_log.userdata = this;
  m_ctx = xmpp_ctx_new(nullptr, &m_log);
  m_talk = std::make_unique<Talk>(*this);
}

// The order matters: the connection belongs to the context and goes first, then Talk with its
// stanzas, and the context last.
Net::~Net() {
  if (m_conn) {
    xmpp_conn_release(m_conn);
    m_conn = nullptr;
  }
  m_talk.reset();  // holds stanzas of the context
  xmpp_ctx_free(m_ctx);
}

// libstrophe reads at most 4096 bytes a turn, and its wait leaves out what TLS already holds decrypted:
// after a turn took a record (at most 16 KiB) from the socket, up to three more turns may have data to
// read without the socket showing it, and must not wait. One more writes what they queued.
constexpr int kDrainTurns = 4;
// While connecting or negotiating, and while closing, libstrophe's own time-outs (the connect, missing
// answers, the closing stream) are judged only at turns, and it queues what it sends itself.
constexpr int kBusyWaitMs = 1000;
// Without a measure of the socket, the longest wait: what TLS holds is served after it at the latest.
constexpr int kBlindWaitMs = 1000;
// While the socket holds data the server has not acknowledged, libstrophe may hold the rest of a write
// the socket could not take; it writes it at its next turn.
constexpr int kSendingWaitMs = 20;
// libstrophe's timers this side does not know of still run within this.
constexpr int kLongestWaitMs = 60'000;

// Runs one turn of the loop and then sleeps until something can happen. It returns false only when
// there is no connection. A negative maxWaitMs sets no limit of the caller's own, and wakeFd lets
// another thread end the sleep early.
bool Net::RunOnce(int wakeFd, int maxWaitMs) {
  if (!m_conn) return false;
  t_net = this;
  // Comes before the turn so that a ping queued here is written by this same turn instead of after
  // the next wait.
  ServePing();
  const std::optional<std::uint64_t> before = SocketTaken();
  // It first writes what is queued, then reads what has come and fires the timers that are due.
  xmpp_run_once(m_ctx, 0);
  if (!m_conn) return true;
  const std::optional<std::uint64_t> after = SocketTaken();
  // A turn that took bytes sets the count to 4; with nothing more coming, the next three turns
  // bring it to 3, 2 and 1 and return without waiting, and the fourth reaches 0 and goes on to the
  // wait. New bytes on the way start it again.
  if (before && after && *after != *before)
    m_drainTurns = kDrainTurns;
  else if (m_drainTurns > 0)
    --m_drainTurns;
  if (m_drainTurns > 0) return true;

  // The shortest applicable limit wins. Online, with a ping due in 5000 ms and nothing else
  // pending, the wait is 5000; if bytes are still unacknowledged it falls to 20; a maxWaitMs of 0
  // skips the wait altogether.
  int waitMs = kLongestWaitMs;
  if (!m_online || m_closing || Connecting()) waitMs = kBusyWaitMs;
  if (!before || !after) waitMs = std::min(waitMs, kBlindWaitMs);
  if (m_pingArmed && m_online) waitMs = std::min(waitMs, PingDueInMs());
  if (SocketUnacked()) waitMs = std::min(waitMs, kSendingWaitMs);
  if (maxWaitMs >= 0) waitMs = std::min(waitMs, maxWaitMs);
  if (waitMs > 0) Wait(wakeFd, waitMs);
  // What the wait ended for is served by the next turn, and what that turn queues written by the one after.
  m_drainTurns = 2;
  return true;
}

// Sleeps until the socket or wakeFd is ready or the time is up. With neither descriptor given,
// poll gets an empty set and is a plain sleep.
void Net::Wait(int wakeFd, int timeoutMs) {
  pollfd fds[2]{};
  nfds_t n = 0;
  // A connecting socket reports the end of the attempt by becoming writable. Once connected it is
  // writable nearly all the time, so asking for POLLOUT then would turn the wait into a busy loop.
  if (m_sock >= 0) fds[n++] = {m_sock, static_cast<short>(Connecting() ? POLLOUT : POLLIN), 0};
  const nfds_t wake = n;
  if (wakeFd >= 0) fds[n++] = {wakeFd, POLLIN, 0};
  if (poll(fds, n, timeoutMs) > 0 && wakeFd >= 0 && (fds[wake].revents & POLLIN)) {
    // The read takes the eight-byte counter off the descriptor. Left there, it would keep wakeFd
    // readable and end each later wait at once.
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t got = read(wakeFd, &count, sizeof count);
  }
}

bool Net::SocketUnacked() const {
  int queued = 0;
  return m_sock >= 0 && !Connecting() && ioctl(m_sock, SIOCOUTQ, &queued) == 0 && queued > 0;
}

// libstrophe passes a pointer to the new socket and no user data, so the descriptor reaches this
// object through t_net. It is kept for polling and measuring only; libstrophe owns and closes it.
int Net::OnSocket(xmpp_conn_t*, void* sock) {
  if (t_net) t_net->m_sock = *static_cast<int*>(sock);
  return 0;
}

// Gives the total of bytes read from the socket so far, so two calls around a turn tell whether
// the turn read anything. No value means it cannot be measured, and RunOnce then limits its wait
// to kBlindWaitMs.
std::optional<std::uint64_t> Net::SocketTaken() const {
  if (m_sock < 0) return std::nullopt;
  // Received minus still unread: what has been read. A segment that comes between the two reads shows
  // in the count received; read again until it holds still.
  for (int attempt = 0; attempt < 4; ++attempt) {
    tcp_info first{}, second{};
    socklen_t len = sizeof first;
    // The kernel writes back how much of tcp_info it filled. If that ends before
    // tcpi_bytes_received, the field would still hold the zero it started with, so the measure is
    // given up.
    if (getsockopt(m_sock, IPPROTO_TCP, TCP_INFO, &first, &len) != 0 ||
        len < offsetof(tcp_info, tcpi_bytes_received) + sizeof first.tcpi_bytes_received)
      return std::nullopt;
    // With 10000 bytes received and 1200 still unread, 8800 have been taken. If the received count
    // moved between the two reads of tcp_info, unread may belong to either one and the attempt is
    // thrown away.
    int unread = 0;
    if (ioctl(m_sock, SIOCINQ, &unread) != 0) return std::nullopt;
    len = sizeof second;
    if (getsockopt(m_sock, IPPROTO_TCP, TCP_INFO, &second, &len) != 0) return std::nullopt;
    if (first.tcpi_bytes_received == second.tcpi_bytes_received)
      return first.tcpi_bytes_received - static_cast<std::uint64_t>(unread);
  }
  return std::nullopt;
}

// The way out to the client's data. The closure runs later, outside the current handler, so it
// must capture copies and no references to members or stanzas.
void Net::Post(std::function<void(MessraSession&)> fn) { m_session.OnUi(std::move(fn)); }

// Callers pass a user number in p2 through a signed 32-bit cast, so numbers from 0x80000000 up
// arrive negative: 4294967295 becomes -1. A receiver has to cast back to 32 bits unsigned to get
// the number.
void Net::PostEvent(unsigned long event, unsigned int p1, long p2, const ProtoValue& data) {
  Post([=](MessraSession& s) { s.impl().Raise(event, p1, p2, data); });
}

void Net::Failed(const std::string& message) {
  ProtoValue data(ProtoValue::ObjectType);
  data[u"strMsg"] = W(message);
  PostEvent(IMEVT_OPERATION_FAILED, 1, 0, data);
}

// Answers with a stanza of the same kind and type error. The id is repeated when there was one, so
// that the sender can match the error to its request.
void Net::RefuseUnnumbered(const char* stanza, const std::string& to, const std::string& id) {
  TraceLogger::Instance().Log(BaseLogger::kWarning, u"%s from %s refused: the account has no number",
                              W(stanza).c_str(), W(to).c_str());
  Send(std::string("<") + stanza + " type='error' to='" + Escape(to) + "'" +
       (id.empty() ? std::string() : " id='" + Escape(id) + "'") +
       "><error type='cancel'><service-unavailable xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error></" + stanza +
       ">");
}

// ---- plumbing ----

void Net::OnLog(void* userdata, xmpp_log_level_t, const char* area, const char* msg) {
  // The SASL condition is picked out of the log text and kept for Disconnected, which chooses the
  // login error by it. This must happen before the m_debug test, or login errors would depend on
  // whether debug output is on.
  auto* self = static_cast<Net*>(userdata);
  if (!msg) return;
  const bool sasl = std::strstr(msg, "xmpp-sasl") != nullptr;
  if (sasl && std::strncmp(msg, "RECV: <failure", 14) == 0) {
    // The search starts behind "RECV: <failure", so the next '<' opens the condition element: from
    // "<failure xmlns='...'><not-authorized/>" the loop copies "not-authorized" and stops at the
    // slash.
    const char* cond = std::strchr(msg + 14, '<');
    if (cond) {
      std::string name;
      for (const char* p = cond + 1; *p && *p != ' ' && *p != '/' && *p != '>'; ++p) name += *p;
      self->m_saslFailure = name;
    }
  }
  if (!self->m_debug) return;
  // Neither the digest nor any SASL exchange may reach a log.
  std::string line = sasl ? std::string(msg, std::min<std::size_t>(5, std::strlen(msg))) + " [SASL exchange]" : msg;
  self->m_session.DebugLine(std::string(area) + ": " + line);
}

// Sends a request under an id of its own, replacing whatever id the XML had. With no connection or
// unparsable XML, done is called with null before this returns, so callers must have their state
// ready before the call. When the link drops, Disconnected clears m_pending and waiting callbacks
// are destroyed without being called.
void Net::Iq(const std::string& xml, IqDone done) {
  if (!m_conn) {
    if (done) done(nullptr);
    return;
  }
  xmpp_stanza_t* iq = xmpp_stanza_new_from_string(m_ctx, xml.c_str());
  if (!iq) {
    if (done) done(nullptr);
    return;
  }
  const std::string id = "m" + std::to_string(m_nextId++);
  xmpp_stanza_set_id(iq, id.c_str());
  if (done) {
    // Callback and handler are in place before the stanza is queued, so the answer finds both.
    m_pending[id] = std::move(done);
    xmpp_id_handler_add(m_conn, &Net::OnIqAnswer, id.c_str(), this);
  }
  xmpp_send(m_conn, iq);
  // xmpp_send leaves our reference with us, so it is released here in either case.
  xmpp_stanza_release(iq);
}

int Net::OnIqAnswer(xmpp_conn_t*, xmpp_stanza_t* stanza, void* userdata) {
  auto* self = static_cast<Net*>(userdata);
  const std::string type = Attr(stanza, "type");
  if (type != "result" && type != "error") return 1;  // a request that reuses the id: not ours
  const auto it = self->m_pending.find(Attr(stanza, "id"));
  if (it == self->m_pending.end()) return 0;
  // The callback is moved out and its entry erased before it runs, because it may send further
  // requests and so change m_pending. Returning 0 afterwards removes the id handler, which has
  // done its work.
  IqDone done = std::move(it->second);
  self->m_pending.erase(it);
  done(stanza);
  return 0;
}

void Net::Send(const std::string& xml) {
  if (!m_conn) return;
  if (xmpp_stanza_t* s = xmpp_stanza_new_from_string(m_ctx, xml.c_str())) {
    xmpp_send(m_conn, s);
    xmpp_stanza_release(s);
  }
}

// Returning 0 tells libstrophe to end the connection. The flag lets Disconnected report a TLS
// failure instead of a general network one.
int Net::OnCertFail(const xmpp_tlscert_t* cert, const char*) {
  // Never accept a certificate the CA file does not vouch for; remember why the link failed.
  (void)cert;
  if (t_net) t_net->m_tlsFailed = true;
  return 0;
}

// ---- connection ----

void Net::Login(const LoginRequest& request) {
  // A connection left from an earlier login is released first. Its delayed release, if one is
  // still queued by Disconnected, then finds another serial number and does nothing.
  if (m_conn) {
    xmpp_conn_release(m_conn);
    m_conn = nullptr;
  }
  // What belongs to one link is reset from here on. m_users and the number maps are not cleared,
  // so a profile fetched earlier can still be looked up after a reconnect.
  m_req = request;
  m_online = false;
  m_logoutReason = 0;
  m_tlsFailed = false;
  m_saslFailure.clear();
  m_pending.clear();
  m_categories.clear();
  m_friendExtra.clear();
  m_presence.clear();
  m_photoHash.clear();  // the vCards are fetched again with the roster
  m_features.clear();
  m_components.clear();
  m_talk->Reset();
  m_pingArmed = false;
  m_pingWaiting = false;
  m_state = request.status;
  m_ownJid = request.node + "@" + request.domain;
  // A reconnect keeps the roster (asked again by version) and the requests already shown, which the
  // server delivers again at every login.
  m_answeredAway.clear();
  // Compares with the previous owner, so it must run before m_rosterOwner is set below. Another
  // account, or a fresh login, starts with an empty roster and an empty version, which makes the
  // server send the whole list.
  if (!request.reconnect || m_rosterOwner != m_ownJid) {
    m_roster.clear();
    m_rosterVer.clear();
    m_incomingApplies.clear();
  }
  m_rosterEdits.clear();  // their answers went with the old link
  m_rosterOwner = m_ownJid;
  m_conn = xmpp_conn_new(m_ctx);
  // Tells this connection from earlier ones when a release queued by Disconnected finally runs.
  ++m_connSerial;
  m_sock = -1;
  m_drainTurns = 0;
  m_closing = false;
  // The socket and certificate callbacks find this object through t_net, and they can run before
  // RunOnce sets it again.
  t_net = this;
  xmpp_conn_set_sockopt_callback(m_conn, &Net::OnSocket);
  // Without TLS the connection must fail rather than go on in the clear. Stream management is off,
  // so each link starts a new session and the login pipeline runs in full.
  xmpp_conn_set_flags(m_conn, XMPP_CONN_FLAG_MANDATORY_TLS | XMPP_CONN_FLAG_DISABLE_SM);
  if (!request.caFile.empty()) xmpp_conn_set_cafile(m_conn, request.caFile.c_str());
  xmpp_conn_set_certfail_handler(m_conn, &Net::OnCertFail);
  const std::string full = m_ownJid + "/" + m_session.owner().options().resource;
  xmpp_conn_set_jid(m_conn, full.c_str());
  xmpp_conn_set_pass(m_conn, request.digest.c_str());
  // Covers only a connect that cannot even start, for which no event follows; the failure is
  // therefore posted here. Later failures arrive through OnConn.
  if (xmpp_connect_client(m_conn, request.host.c_str(), static_cast<unsigned short>(request.port), &Net::OnConn,
                          this) != XMPP_EOK) {
    xmpp_conn_release(m_conn);
    m_conn = nullptr;
    Post([](MessraSession& s) {
      s.impl().m_loggingIn = false;
      s.impl().Raise(IMEVT_LOGIN_RESULT, IMLOGIN_NETWORK, IMLOGIN_CODE_BAD_ADDRESS);
    });
  }
}

// Only starts the closing; the events are raised by Disconnected when libstrophe reports the end.
// The reason must be stored before that, since it decides what is reported.
void Net::Logout(int reason) {
  if (!m_conn) return;
  m_logoutReason = reason;
  m_closing = true;
  // Taken out before it is called, so the hook runs once.
  if (const std::function<void()> hook = std::exchange(m_beforeCloseForTesting, nullptr)) hook();
  xmpp_disconnect(m_conn);
}

// Closes without setting a reason, so for a link that was online Disconnected reports it as lost
// unless the server names a conflict.
void Net::Drop() {
  if (!m_conn) return;
  m_closing = true;
  xmpp_disconnect(m_conn);
}

void Net::OnConn(xmpp_conn_t*, xmpp_conn_event_t status, int error, xmpp_stream_error_t* streamError,
                 void* userdata) {
  auto* self = static_cast<Net*>(userdata);
  if (status == XMPP_CONN_CONNECT)
    self->Connected();
  else if (status == XMPP_CONN_DISCONNECT || status == XMPP_CONN_FAIL)
    self->Disconnected(error, streamError);
}

// Runs once the stream is authenticated. The three handlers stay for the life of the connection
// because each returns 1, and they are added before the first request so that nothing sent in
// between is missed.
void Net::Connected() {
  xmpp_handler_add(m_conn, &Net::OnPresence, nullptr, "presence", nullptr, this);
  xmpp_handler_add(m_conn, &Net::OnIq, nullptr, "iq", nullptr, this);
  xmpp_handler_add(m_conn, &Net::OnMessage, nullptr, "message", nullptr, this);
  SyncStep1();
}

// Handles the end of a link in three cases: one that was online, a log-out before the login
// finished, and a failed login. Each ends in one event. The online state is noted first, because
// the lines below reset it.
void Net::Disconnected(int error, xmpp_stream_error_t* streamError) {
  const bool wasOnline = m_online;
  m_online = false;
  m_sock = -1;  // closed by libstrophe
  // Destroys the waiting callbacks without calling them, and with them the fetch state they hold.
  m_pending.clear();
  m_talk->Reset();
  m_pingArmed = false;
  const xmpp_error_type_t streamType = streamError ? streamError->type : XMPP_SE_UNDEFINED_CONDITION;
  // The stream error belongs to libstrophe, so its type and text are copied out and only the
  // copies are used below.
  const bool hasStreamError = streamError != nullptr;
  std::string streamText = streamError && streamError->text ? streamError->text : "";
  // The connection object is released on the next turn of the loop, not inside its own handler. A login
  // queued before that turn has made a connection of its own by then, which must be left alone.
  m_session.OnNet([dropped = m_connSerial](Net& net) {
    if (net.m_conn && net.m_connSerial == dropped) {
      xmpp_conn_release(net.m_conn);
      net.m_conn = nullptr;
    }
  });
  if (wasOnline) {
    unsigned int reason = IMOFFLINE_LINK_LOST;
    ProtoValue data(ProtoValue::ObjectType);
    // Only these two log-out reasons are passed on as they are. With another one, the stream error
    // decides, and without a conflict the link counts as lost.
    if (m_logoutReason == 3 || m_logoutReason == 4) {
      reason = static_cast<unsigned int>(m_logoutReason);
    } else if (hasStreamError && streamType == XMPP_SE_CONFLICT) {
      reason = IMOFFLINE_SIGNED_IN_ELSEWHERE;
      data[u"strMsg"] = u"您的帐号已在其他地方登录。";
    }
    Post([reason, data](MessraSession& s) {
      CIMDataMgr& d = s.Data();
      d.m_bConnected = false;
      d.m_bOnline = false;
      // No presence arrives on a dead link, so the users in the table are set offline here before
      // the event is raised.
      for (const auto& [uid, u] : d.Users()) u->ui8State = IMSTATE_OFFLINE;
      s.impl().Raise(IMEVT_ONLINE_STATE_CHANGED, reason, 0, data);
    });
    return;
  }
  if (m_logoutReason) {  // a log-out before the login finished: report it as such
    const unsigned int reason = static_cast<unsigned int>(m_logoutReason);
    Post([reason](MessraSession& s) {
      s.impl().m_loggingIn = false;
      s.impl().Raise(IMEVT_ONLINE_STATE_CHANGED, reason, 0, ProtoValue(ProtoValue::ObjectType));
    });
    return;
  }
  unsigned int category = IMLOGIN_NETWORK;
  long code = error ? error : IMLOGIN_CODE_STREAM;
  ProtoValue data(ProtoValue::ObjectType);
  // The order decides which cause is reported when several are recorded. A refused certificate
  // comes first, then the SASL condition, then the stream error; with none of them, the code is
  // libstrophe's error number or the general stream code.
  if (m_tlsFailed) {
    code = IMLOGIN_CODE_TLS;
  } else if (m_saslFailure == "not-authorized" || m_saslFailure == "credentials-expired") {
    category = IMLOGIN_SERVER;
    code = IMLOGIN_CODE_BAD_PASSWORD;
  } else if (m_saslFailure == "account-disabled") {
    category = IMLOGIN_SERVER;
    code = IMLOGIN_CODE_DISABLED;
  } else if (hasStreamError && (streamType == XMPP_SE_POLICY_VIOLATION || streamType == XMPP_SE_RESOURCE_CONSTRAINT)) {
    category = IMLOGIN_SERVER;
    code = IMLOGIN_CODE_LIMITED;
    data[u"ui32LimitedTime"] = 60u;
    if (!streamText.empty()) data[u"strMsg"] = W(streamText);
  } else if (!m_saslFailure.empty()) {
    code = IMLOGIN_CODE_STREAM;
  }
  Post([category, code, data](MessraSession& s) {
    s.impl().m_loggingIn = false;
    s.Data().m_bConnected = false;
    s.impl().Raise(IMEVT_LOGIN_RESULT, category, code, data);
  });
}

// ---- login pipeline ----

void Net::SyncStep1() {
  // Everything the first events need, asked at once.
  m_syncOutstanding = 8;
  // The eight are the own vCard, the roster, three private stores, the settings, the server time
  // and the voice services. An error answer counts too, so a server that lacks one of them does
  // not stall the login. A null answer does not count, as there is no link left to go on with. A
  // request added or removed here must change the count.
  auto step = [this] {
    if (--m_syncOutstanding == 0) SyncStep2();
  };
  Iq("<iq type='get'><vCard xmlns='vcard-temp'/></iq>", [this, step](xmpp_stanza_t* a) {
    if (!a) return;
    m_self = IsResult(a) ? ParseVCard(Child(a, "vCard", "vcard-temp"), m_ownJid) : user_info{};
    m_selfRev = static_cast<std::uint32_t>(
        ParseNumber(Attr(Child(Child(a, "vCard", "vcard-temp"), "x", kNs), "rev"), 0xFFFFFFFFu));
    // A missing vCard, or one without a number or account, is filled from the login request, so
    // the rest of the client has an identity to work with.
    if (m_self.ui32Uid == 0) m_self.ui32Uid = m_req.uid;
    if (m_self.strAccount.empty()) m_self.strAccount = W(m_req.account);
    step();
  });
  // An empty version asks for a versioned roster; a server without versioning ignores it and sends the
  // whole roster, as it does when ours is too old.
  Iq("<iq type='get'><query xmlns='jabber:iq:roster' ver='" + Escape(m_rosterVer) + "'/></iq>",
     [this, step](xmpp_stanza_t* a) {
       if (!a) return;
       // A result without a query: ours is current, and pushes bring what changes from here on.
       if (xmpp_stanza_t* q = Child(a, "query", kNsRoster); q || !IsResult(a)) {
         // Reached with a full list or an error. In both cases the held roster goes, so friends
         // removed meanwhile do not linger; after an error it stays empty.
         m_roster.clear();
         m_rosterVer = Attr(q, "ver").substr(0, kMaxText);
         for (xmpp_stanza_t* c = q ? xmpp_stanza_get_children(q) : nullptr; c; c = xmpp_stanza_get_next(c))
           if (xmpp_stanza_is_tag(c) && std::strcmp(xmpp_stanza_get_name(c), "item") == 0) ParseRosterItem(c);
       }
       // Requests shown before the link dropped that another own session answered meanwhile.
       for (auto it = m_incomingApplies.begin(); it != m_incomingApplies.end();) {
         // Needs the roster just read: a subscription of "from" or "both" means the request was
         // granted elsewhere. Such a request leaves the list of shown ones and is reported by
         // FinishLogin.
         const auto r = m_roster.find(*it);
         if (r != m_roster.end() && (r->second.subscription == "from" || r->second.subscription == "both")) {
           m_answeredAway.push_back(*it);
           it = m_incomingApplies.erase(it);
         } else {
           ++it;
         }
       }
       step();
     });
  // Private storage is asked for one element at a time. The three answers share ParseFriendStore,
  // which handles whichever element it finds.
  for (const char* what : {"categories", "friends", "account"}) {
    Iq(std::string("<iq type='get'><query xmlns='jabber:iq:private'><") + what + " xmlns='" + kNs + "'/></query></iq>",
       [this, step](xmpp_stanza_t* a) {
         if (!a) return;
         if (IsResult(a)) ParseFriendStore(Child(a, "query", "jabber:iq:private"));
         step();
       });
  }
  Iq(std::string("<iq type='get'><pubsub xmlns='") + kNsPubsub + "'><items node='" + kNsSettings +
         "'/></pubsub></iq>",
     [this, step](xmpp_stanza_t* a) {
       if (!a) return;
       // A refused request, such as for an account that has not stored settings yet, gives an
       // empty object.
       m_settings = IsResult(a) ? ParseSettings(Child(Child(a, "pubsub", kNsPubsub), "items"))
                                : ProtoValue(ProtoValue::ObjectType);
       step();
     });
  Iq("<iq type='get' to='" + Escape(m_req.domain) + "'><time xmlns='urn:xmpp:time'/></iq>",
     [this, step](xmpp_stanza_t* a) {
       if (!a) return;
       // The first 19 characters hold the time down to the second; a fraction or zone letter after
       // them is ignored. The offset is server minus local: with the server at 12:00:10 and this
       // machine at 12:00:00 it is 10. It keeps its old value when the answer cannot be read.
       const std::string utc = ChildText(Child(a, "time", "urn:xmpp:time"), "utc");
       std::tm tm{};
       if (utc.size() >= 19 && strptime(utc.c_str(), "%Y-%m-%dT%H:%M:%S", &tm))
         m_timeOffset = static_cast<std::int64_t>(timegm(&tm)) - static_cast<std::int64_t>(std::time(nullptr));
       step();
     });
  Iq("<iq type='get' to='" + Escape(m_req.domain) + "'><services xmlns='urn:xmpp:extdisco:2'/></iq>",
     [this, step](xmpp_stanza_t* a) {
       if (!a) return;
       m_voice.clear();
       xmpp_stanza_t* s = Child(a, "services", "urn:xmpp:extdisco:2");
       for (xmpp_stanza_t* c = s ? xmpp_stanza_get_children(s) : nullptr; c; c = xmpp_stanza_get_next(c)) {
         if (!xmpp_stanza_is_tag(c) || m_voice.size() >= 16) continue;
         // An entry needs both a host and a port other than 0. It is kept as "host:port", and at
         // most 16 are taken.
         const std::uint64_t port = ParseNumber(Attr(c, "port"), 65535);
         if (!Attr(c, "host").empty() && port) m_voice.push_back(W(Attr(c, "host") + ":" + std::to_string(port)));
       }
       step();
     });
}

// Starts only after the roster has arrived, because the vCards to fetch are those of its entries.
// The two parts run side by side, and the later one to end calls FinishLogin.
void Net::SyncStep2() {
  // Service discovery of the server and its components, then the friends' vCards.
  m_syncOutstanding = 2;
  auto step = [this] {
    if (--m_syncOutstanding == 0) FinishLogin();
  };
  Iq("<iq type='get' to='" + Escape(m_req.domain) + "'><query xmlns='http://jabber.org/protocol/disco#items'/></iq>",
     [this, step](xmpp_stanza_t* a) {
       if (!a) return;
       xmpp_stanza_t* q = Child(a, "query");
       std::vector<std::string> hosts;
       for (xmpp_stanza_t* c = q ? xmpp_stanza_get_children(q) : nullptr; c; c = xmpp_stanza_get_next(c))
         if (xmpp_stanza_is_tag(c) && !Attr(c, "jid").empty() && hosts.size() < 32) hosts.push_back(Attr(c, "jid"));
       // Adding the server itself last keeps the list from being empty, so at least one answer
       // arrives to call step. With the limit above, at most 33 hosts are asked.
       hosts.push_back(m_req.domain);
       // Shared by the callbacks of this round, which outlive this block. The host whose answer
       // comes last brings it to 0.
       auto left = std::make_shared<int>(static_cast<int>(hosts.size()));
       for (const std::string& host : hosts) {
         Iq("<iq type='get' to='" + Escape(host) + "'><query xmlns='http://jabber.org/protocol/disco#info'/></iq>",
            [this, host, left, step](xmpp_stanza_t* info) {
              if (!info) return;
              xmpp_stanza_t* q2 = Child(info, "query");
              for (xmpp_stanza_t* c = q2 ? xmpp_stanza_get_children(q2) : nullptr; c; c = xmpp_stanza_get_next(c)) {
                if (!xmpp_stanza_is_tag(c)) continue;
                // The server's own features are kept bare, those of a component with its host in
                // front, as in "search.example#jabber:iq:search". Find looks the search service up
                // in that form.
                if (std::strcmp(xmpp_stanza_get_name(c), "feature") == 0)
                  m_features.insert(host == m_req.domain ? Attr(c, "var") : host + "#" + Attr(c, "var"));
                if (std::strcmp(xmpp_stanza_get_name(c), "identity") == 0 && host != m_req.domain)
                  m_components.insert(Attr(c, "category") + "/" + Attr(c, "type") + "=" + host);
              }
              if (--*left == 0) step();
            });
       }
     });
  // Copies the keys, so a roster push that arrives during the fetch cannot disturb the list. An
  // empty roster calls step at once.
  std::vector<std::string> jids;
  for (const auto& [jid, item] : m_roster) jids.push_back(jid);
  FetchVCards(jids, step);
}

// Turns the collected state into the client's tables and the first events. The closure posted
// below works on copies taken here, so changes on this side afterwards do not reach it and come as
// events of their own.
void Net::FinishLogin() {
  // Set before the own presence goes out, because the server answers that with the friends'
  // presence and OnPresence drops it while this is false.
  m_online = true;
  m_uidByJid[m_ownJid] = m_self.ui32Uid;
  m_jidByUid[m_self.ui32Uid] = m_ownJid;
  SendPresence();
  SubscribeSettings();
  if (m_settings[u"259"].isInt() && m_settings[u"259"].integer()) PublishFriendList();

  // The default category is added to this copy only. It does not enter m_categories, so it is not
  // written to the server's store with the others.
  std::vector<Category> categories = m_categories;
  if (std::none_of(categories.begin(), categories.end(), [](const Category& c) { return c.id == kDefaultFriendType; }))
    categories.insert(categories.begin(), Category{kDefaultFriendType, "我的好友", 0});
  std::vector<user_info> friends;
  // Needs both a mutual subscription and a known number, as the client's table is keyed by number.
  // A contact whose vCard gave none is left out.
  for (const auto& [jid, item] : m_roster)
    if (item.subscription == "both" && m_uidByJid.count(jid)) friends.push_back(FriendRecord(jid));
  // The own record carries the presence the login asked for.
  m_self.ui8State = m_state;
  const user_info self = m_self;
  const ProtoValue settings = m_settings;
  const ProtoValue account = m_accountData;
  const std::vector<std::u16string> voice = m_voice;
  const std::int64_t offset = m_timeOffset;
  Post([=](MessraSession& s) {
    MessraSession::Impl& impl = s.impl();
    CIMDataMgr& d = s.Data();
    // Clears first, since after a reconnect the tables still hold the earlier session. They are
    // filled completely before the first event below, so a handler that reads them sees the
    // finished state.
    d.ClearAllData();
    impl.m_loggingIn = false;
    impl.m_audioServers = voice;
    d.m_ui32SelfUid = self.ui32Uid;
    d.UpsertUser(self.ui32Uid) = self;
    d.m_bConnected = true;
    d.m_bOnline = true;
    d.SetServerTimeOffset(offset);
    d.m_ui8FactionSwitch = static_cast<std::uint8_t>(account[u"faction"].integer() ? 1 : 0);
    d.m_ui8MailSwitch = static_cast<std::uint8_t>(account[u"mail"].integer() ? 1 : 0);
    d.m_ui8CreateGroupRight = static_cast<std::uint8_t>(account[u"group"].integer() ? 1 : 0);
    d.m_ui8CreateTmpGroupRight = static_cast<std::uint8_t>(account[u"tmpgroup"].integer() ? 1 : 0);
    s.Settings().ReplaceAll(settings);
    for (const Category& c : categories) {
      friend_type_info& t = d.UpsertFriendType(c.id);
      t.strName = W(c.name);
      t.ui32Order = c.order;
    }
    for (const user_info& f : friends) {
      d.UpsertUser(f.ui32Uid) = f;
      d.SetFriend(f.ui32Uid, true);
    }
    impl.Raise(IMEVT_LOGIN_RESULT, IMLOGIN_OK, 0);
    impl.Raise(IMEVT_USER_DATA_READY, 0, 0);
    // Each category is announced before its friends, so a list has the group in place when they
    // are added.
    for (const Category& c : categories) {
      impl.Raise(IMEVT_FRIEND_TYPE_CHANGED, 0, static_cast<long>(c.id));
      for (const user_info& f : friends)
        if (f.ui32FgId == c.id) impl.Raise(IMEVT_USER_INFO_CHANGED, 0, static_cast<long>(static_cast<std::int32_t>(f.ui32Uid)));
    }
    impl.Raise(IMEVT_FRIEND_LIST_LOADED, 0, 0);
    impl.Raise(IMEVT_CONTACT_DB_READY, 0, 0);
    impl.Raise(IMEVT_SYS_CONFIG_LOADED, 0, 0, settings);
    impl.Raise(IMEVT_FEATURE_SWITCHES, 0, 0);
    impl.Raise(IMEVT_SELF_INFO_CHANGED, 0, 0);
  });
  // Posted after the closure above, so these events reach the client behind the login events and
  // the filled tables. A contact without a known number cannot be named and is skipped.
  for (const std::string& jid : m_answeredAway) {
    const auto uid = m_uidByJid.find(jid);
    if (uid == m_uidByJid.end()) continue;
    ProtoValue data(ProtoValue::ObjectType);
    data[u"ui32Uid"] = static_cast<unsigned int>(uid->second);
    PostEvent(IMEVT_FRIEND_APPLY_DONE, 0, static_cast<long>(static_cast<std::int32_t>(uid->second)), data);
  }
  m_answeredAway.clear();
  m_talk->Start();
}

// Builds available presence, sent to one address when given and otherwise to all subscribers. It
// reads m_state, m_self and m_selfRev, so these must be up to date before the call.
std::string Net::PresenceXml(const std::string& to) const {
  std::string xml = "<presence";
  if (!to.empty()) xml += " to='" + Escape(to) + "'";
  xml += ">";
  // Only away and busy have a standard form. A gaming user looks plainly online to other clients,
  // and ours read the exact state from the extension element below.
  if (m_state == IMSTATE_AWAY) xml += "<show>away</show>";
  if (m_state == IMSTATE_BUSY) xml += "<show>dnd</show>";
  if (!m_self.strSign.empty()) xml += "<status>" + Escape(U8(m_self.strSign)) + "</status>";
  xml += std::string("<x xmlns='") + kNs + "' state='" + std::to_string(m_state) + "' device='1' rev='" +
         std::to_string(m_selfRev) + "'/>";
  // The hash is of the picture's name, not of its bytes. OnPresence computes the same value from a
  // held vCard, so the two must stay alike. An empty element says there is no picture.
  xml += "<x xmlns='vcard-temp:x:update'><photo>" +
         (m_self.strIconFile.empty() ? std::string() : messra_xmpp::Md5Hex(U8(m_self.strIconFile))) + "</photo></x>";
  xml += std::string("<c xmlns='http://jabber.org/protocol/caps' hash='sha-1' node='") + kCapsNode + "' ver='" +
         CapsVer() + "'/>";
  return xml + "</presence>";
}

// Sends the own presence for m_state, including the privacy list that makes invisibility work, and
// then the game notice.
void Net::SendPresence() {
  if (!m_conn) return;
  if (m_state == IMSTATE_INVISIBLE) {
    // XEP-0126: say goodbye, then block outgoing presence and come back (seen by nobody).
    Send("<presence type='unavailable'/>");
    Iq("<iq type='set'><query xmlns='jabber:iq:privacy'><list name='invisible'><item action='deny' order='1'>"
       "<presence-out/></item></list></query></iq>",
       nullptr);
    Iq("<iq type='set'><query xmlns='jabber:iq:privacy'><active name='invisible'/></query></iq>", nullptr);
    m_invisibleList = true;
  } else if (m_invisibleList) {
    // Lifts the block before the presence below is sent; the other way round, the friends would
    // not receive it.
    Iq("<iq type='set'><query xmlns='jabber:iq:privacy'><active/></query></iq>", nullptr);
    m_invisibleList = false;
  }
  Send(PresenceXml());
  PublishGaming();
}

// Stores the state and the game before anything is sent, because both PresenceXml and
// PublishGaming read them from the members. Without a ready link the new values are only stored,
// and no event is raised.
void Net::SetState(std::uint8_t state, std::uint16_t game, const ProtoValue& roles) {
  m_state = state;
  // Only the gaming state names a game.
  m_self.ui16OnlineGameId = state == IMSTATE_GAMING ? game : 0;
  m_self.objOnlineGameRoles = state == IMSTATE_GAMING ? roles : ProtoValue(ProtoValue::ObjectType);
  if (!Ready()) return;
  SendPresence();
  // Copies for the closure, taken after the rule that a state other than gaming has no game.
  const std::uint16_t shown = m_self.ui16OnlineGameId;
  const ProtoValue shownRoles = m_self.objOnlineGameRoles;
  Post([state, shown, shownRoles](MessraSession& s) {
    if (user_info* self = s.Data().GetSelfInfo()) {
      self->ui8State = state;
      self->SetOnlineGame(shown, shownRoles);
    }
    s.impl().Raise(IMEVT_SELF_INFO_CHANGED, 0, 0);
  });
}

// Arms the ping once; a second call while it is armed changes nothing. Both times are at least 100
// ms, so a zero or negative value cannot make the loop spin.
void Net::StartPing(int intervalMs, int timeoutMs) {
  if (!m_conn || m_pingArmed) return;
  m_pingIntervalMs = std::max(intervalMs, 100);
  m_pingTimeoutMs = std::max(timeoutMs, 100);
  m_pingArmed = true;
  // Counts as the time of a last ping, so the first real one goes out a full interval from now.
  m_pingSentAt = NowMs();
}

// The ping keeps its own times, so the thread wakes only when it sends one or its answer is overdue.
std::uint64_t Net::PingDueAt() const {
  // Both times count from the sending of the last ping. With an interval of 30000 and a time-out
  // of 10000, a ping sent at 0 and answered at 200 is followed by the next at 30000; without an
  // answer the link is given up at 10001.
  return m_pingSentAt + static_cast<std::uint64_t>(m_pingWaiting ? m_pingTimeoutMs + 1 : m_pingIntervalMs);
}

int Net::PingDueInMs() const {
  const std::uint64_t due = PingDueAt(), now = NowMs();
  // Compares before subtracting, since the values are unsigned and an overdue time would wrap to a
  // huge wait. Overdue gives 0, and the upper limit keeps the result within an int.
  return due > now ? static_cast<int>(std::min<std::uint64_t>(due - now, kLongestWaitMs)) : 0;
}

// Called at the start of each turn. When the time is up there are two cases: no answer was
// outstanding, so a ping is sent, or one was, so the link is closed.
void Net::ServePing() {
  if (!m_pingArmed || !m_online || NowMs() < PingDueAt()) return;
  if (m_pingWaiting) {
    // Disarmed first, so the turns that still run while the stream closes do not try to drop it
    // again.
    m_pingArmed = false;
    Drop();  // a missed answer: the link is gone
    return;
  }
  m_pingWaiting = true;
  m_pingSentAt = NowMs();
  Iq("<iq type='get' to='" + Escape(m_req.domain) + "'><ping xmlns='urn:xmpp:ping'/></iq>",
     [this](xmpp_stanza_t* a) {
       // An error answer counts as well: it proves that the server is still there.
       if (a) m_pingWaiting = false;
     });
}

// ---- incoming stanzas ----

int Net::OnIq(xmpp_conn_t*, xmpp_stanza_t* iq, void* userdata) {
  auto* self = static_cast<Net*>(userdata);
  // Results and errors are left to OnIqAnswer. For "get" and "set" each path below sends one
  // answer, as XMPP demands. Returning 1 keeps the handler installed.
  const std::string type = Attr(iq, "type");
  if (type != "get" && type != "set") return 1;
  const std::string from = Attr(iq, "from");
  const std::string id = Escape(Attr(iq, "id"));
  const std::string to = from.empty() ? std::string() : " to='" + Escape(from) + "'";
  xmpp_stanza_t* roster = Child(iq, "query", kNsRoster);
  // Roster pushes are trusted only from our own account; others get an error like any unknown request.
  const bool ownPush = from.empty() || messra_xmpp::BareJid(from) == self->m_ownJid || from == self->m_req.domain;
  if (roster && type == "set" && ownPush) {
    // The push is applied before it is acknowledged. One from a stranger falls through to the
    // error at the end.
    self->HandleRosterPush(roster);
    self->Send("<iq type='result' id='" + id + "'" + to + "/>");
  } else if (Child(iq, "ping", "urn:xmpp:ping")) {
    self->Send("<iq type='result' id='" + id + "'" + to + "/>");
  } else if (xmpp_stanza_t* disco = Child(iq, "query", "http://jabber.org/protocol/disco#info"); disco && type == "get") {
    const std::string node = Attr(disco, "node");
    std::string answer = "<iq type='result' id='" + id + "'" + to + "><query xmlns='http://jabber.org/protocol/disco#info'" +
                         (node.empty() ? "" : " node='" + Escape(node) + "'") +
                         "><identity category='client' type='pc' name='Messra'/>";
    // Must list exactly what CapsVer() was computed from, or peers that verify the hash will not
    // accept the capabilities.
    for (const std::string& f : Features()) answer += "<feature var='" + f + "'/>";
    self->Send(answer + "</query></iq>");
  } else if (Child(iq, "query", "jabber:iq:version") && type == "get") {
    self->Send("<iq type='result' id='" + id + "'" + to + "><query xmlns='jabber:iq:version'><name>Messra</name><version>" +
               Escape(self->m_version) + "</version></query></iq>");
  } else {
    self->Send("<iq type='error' id='" + id + "'" + to +
               "><error type='cancel'><service-unavailable xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error></iq>");
  }
  return 1;
}

int Net::OnMessage(xmpp_conn_t*, xmpp_stanza_t* message, void* userdata) {
  auto* self = static_cast<Net*>(userdata);
  // Talk sees each message first once the login is finished, and what it takes goes no further.
  // Before that, only the pubsub notices below are handled.
  if (self->m_online && self->m_talk->HandleMessage(message)) return 1;
  xmpp_stanza_t* event = Child(message, "event", "http://jabber.org/protocol/pubsub#event");
  const std::string from = Attr(message, "from");
  // Notices of our own settings node come from our own account only.
  xmpp_stanza_t* items = Child(event, "items");
  // Game notices come from contacts, so the sender is passed along and checked against the roster
  // in HandleGameNotice.
  if (items && Attr(items, "node") == kNodeGaming && !from.empty()) {
    self->HandleGameNotice(messra_xmpp::BareJid(from), items);
    return 1;
  }
  if (event && (from.empty() || messra_xmpp::BareJid(from) == self->m_ownJid)) self->HandleSettingsNotice(event);
  return 1;
}

// Sorts presence by type: friend requests and the answers to them first, then plain availability.
// Own presence and anything before the login is finished is ignored, and Talk gets its share
// before the friend logic.
int Net::OnPresence(xmpp_conn_t*, xmpp_stanza_t* presence, void* userdata) {
  auto* self = static_cast<Net*>(userdata);
  const std::string from = messra_xmpp::BareJid(Attr(presence, "from"));
  const std::string type = Attr(presence, "type");
  if (from.empty() || from == self->m_ownJid || !self->m_online) return 1;
  if (self->m_talk->HandlePresence(presence)) return 1;
  if (type == "subscribe") {
    // A friend request. Our setting 258 refuses every request at once.
    const bool refuseAll = self->m_settings[u"258"].isInt() && self->m_settings[u"258"].integer() != 0;
    // The refusal carries code 4, which reaches the asking client as ui8Code through the
    // "unsubscribed" branch below. Nothing is shown to the user here.
    if (refuseAll) {
      self->Send("<presence type='unsubscribed' to='" + Escape(from) + "'><x xmlns='" + std::string(kNs) +
                 "' code='4'/></presence>");
      return 1;
    }
    // Two cases need no question to the user: we already granted this contact, or we asked first
    // and this is the return request. Only what remains is shown as a new request.
    const auto it = self->m_roster.find(from);
    if (it != self->m_roster.end() && (it->second.subscription == "from" || it->second.subscription == "both"))
      return 1;  // already granted; the server answers by itself
    if (it != self->m_roster.end() && (it->second.ask || it->second.subscription == "to")) {
      // The answer to our own request (they accepted while we were away): grant theirs.
      self->Send("<presence type='subscribed' to='" + Escape(from) + "'/>");
      return 1;
    }
    // Read out now, because the stanza is gone by the time the vCard arrives. Missing fields
    // become empty texts or 0.
    xmpp_stanza_t* x = Child(presence, "x", kNs);
    ProtoValue data(ProtoValue::ObjectType);
    data[u"strApplyInfo"] = W(ChildText(presence, "status"));
    data[u"ui32FgId"] = static_cast<unsigned int>(ParseNumber(Attr(x, "fg"), 0xFFFFFFFFu));
    data[u"ui32GameId"] = static_cast<unsigned int>(ParseNumber(Attr(x, "game"), 0xFFFFFFFFu));
    data[u"strRole"] = W(Attr(x, "role"));
    // Shown once: the server hands a pending request over again at every login.
    if (!self->m_incomingApplies.insert(from).second) return 1;
    const std::string requestId = Attr(presence, "id").substr(0, 128);
    // The event needs a number, nickname and picture, which only the vCard has, so it waits for
    // that. An account without a number cannot be shown, and the sender gets an error instead.
    self->FetchVCards({from}, [self, from, requestId, data]() mutable {
      const auto u = self->m_users.find(from);
      if (u == self->m_users.end() || u->second.ui32Uid == 0) return self->RefuseUnnumbered("presence", from, requestId);
      u->second.GenerateValue(data, false);
      const std::uint32_t uid = u->second.ui32Uid;
      data[u"ui32Uid"] = static_cast<unsigned int>(uid);
      self->PostUser(u->second, false);
      self->PostEvent(IMEVT_FRIEND_APPLY_RECEIVED, 0, static_cast<long>(static_cast<std::int32_t>(uid)), data);
    });
    return 1;
  }
  if (type == "unsubscribe") {  // a request withdrawn: a new one is shown again
    self->m_incomingApplies.erase(from);
    return 1;
  }
  if (type == "subscribed" || type == "unsubscribed") {
    // The number is 0 when the contact's vCard is not known.
    const auto uidIt = self->m_uidByJid.find(from);
    const std::uint32_t uid = uidIt == self->m_uidByJid.end() ? 0 : uidIt->second;
    // 0 stands for accepted and 1 for refused. Our own clients put a finer code on a refusal,
    // which replaces the 1: Reply sends 1, the refuse-all setting 4.
    std::uint8_t code = type == "subscribed" ? 0 : 1;
    if (xmpp_stanza_t* x = Child(presence, "x", kNs); x && type == "unsubscribed")
      code = static_cast<std::uint8_t>(ParseNumber(Attr(x, "code"), 6, 1));
    ProtoValue data(ProtoValue::ObjectType);
    data[u"ui8Code"] = static_cast<unsigned int>(code);
    data[u"ui32Uid"] = static_cast<unsigned int>(uid);
    self->PostEvent(IMEVT_FRIEND_APPLY_RESULT, 0, static_cast<long>(static_cast<std::int32_t>(uid)), data);
    return 1;
  }
  if (type == "error") {
    const auto uidIt = self->m_uidByJid.find(from);
    ProtoValue data(ProtoValue::ObjectType);
    // The request could not be delivered. Here the number is found only in the record; the event's
    // second parameter stays 0.
    data[u"ui8Code"] = 6u;
    data[u"ui32Uid"] = static_cast<unsigned int>(uidIt == self->m_uidByJid.end() ? 0 : uidIt->second);
    self->PostEvent(IMEVT_FRIEND_APPLY_RESULT, 0, 0, data);
    return 1;
  }
  if (type != "" && type != "unavailable") return 1;
  // An "unavailable" presence leaves this at its defaults, so going offline also clears sign,
  // device and picture hash.
  PresenceState p;
  if (type.empty()) {
    const std::string show = ChildText(presence, "show");
    // Standard clients are understood through show alone; "xa" counts as away, and a missing or
    // unknown value as online.
    p.state = show == "away" || show == "xa" ? IMSTATE_AWAY : show == "dnd" ? IMSTATE_BUSY : IMSTATE_ONLINE;
    if (xmpp_stanza_t* x = Child(presence, "x", kNs)) {
      // Our clients give the exact state, which overrides show. Only these four are accepted, so a
      // contact that claims another state keeps the one derived from show.
      const std::uint64_t state = ParseNumber(Attr(x, "state"), 255, p.state);
      if (state == IMSTATE_ONLINE || state == IMSTATE_AWAY || state == IMSTATE_BUSY || state == IMSTATE_GAMING)
        p.state = static_cast<std::uint8_t>(state);
      p.device = static_cast<std::uint8_t>(ParseNumber(Attr(x, "device"), 255));
      p.status2 = static_cast<std::uint8_t>(ParseNumber(Attr(x, "status2"), 255));
    }
    p.sign = ChildText(presence, "status").substr(0, kMaxText);
    p.rev = static_cast<std::uint32_t>(ParseNumber(Attr(Child(presence, "x", kNs), "rev"), 0xFFFFFFFFu));
    xmpp_stanza_t* update = Child(presence, "x", "vcard:x:update") ? Child(presence, "x", "vcard:x:update")
                                                                    : Child(presence, "x", "vcard-temp:x:update");
    p.photo = Child(update, "photo") != nullptr;
    p.photoHash = ChildText(update, "photo").substr(0, 128);
  }
  // The first presence of a contact is compared with a default entry. The new one is stored before
  // the tests below, so FriendRecord already reads it even where no event follows.
  const PresenceState old = self->m_presence[from];
  self->m_presence[from] = p;
  // Servers repeat presence (probe answers, priority changes): only a change is news.
  if (old.state == p.state && old.sign == p.sign && old.status2 == p.status2 && old.device == p.device &&
      old.photoHash == p.photoHash && old.rev == p.rev)
    return 1;
  // Without a vCard there is no number to report under. The stored presence is not lost, as
  // FriendRecord merges it in once the vCard is there.
  const auto u = self->m_users.find(from);
  if (u == self->m_users.end()) return 1;
  // Either signal asks for the vCard again: a photo hash the held one was not fetched for (XEP-0153,
  // what other clients announce) or a higher revision of ours. Before any hash, the held vCard answers
  // to the one our clients announce (the digest of the picture's name).
  bool newPicture = false;
  if (p.photo) {
    // The expected hash is the last announced one. If none was, it is the digest of the held
    // picture name, or empty for a contact without a picture, so the first presence after a login
    // does not cause a needless fetch.
    const std::string file = U8(u->second.strIconFile);
    const auto held = self->m_photoHash.find(from);
    newPicture = p.photoHash != (held != self->m_photoHash.end() ? held->second
                                 : file.empty()                   ? std::string()
                                                                  : messra_xmpp::Md5Hex(file));
    self->m_photoHash[from] = p.photoHash;
  }
  // With revision 7 held, a presence with 8 fetches the vCard and one with 7 does not. The fetch
  // stores the revision found in the vCard, so the same presence does not ask twice.
  if (newPicture || p.rev > self->m_rev[from]) {
    // A new picture or profile: fetch the vCard again; its record raises the event.
    self->FetchVCards({from}, [self, from] {
      if (self->m_roster.count(from) && self->m_roster[from].subscription == "both")
        self->PostUser(self->FriendRecord(from), true);
    });
    return 1;
  }
  if (self->m_roster.count(from) && self->m_roster[from].subscription == "both")
    self->PostUser(self->FriendRecord(from), true);
  return 1;
}

// ---- roster and categories ----

void Net::ParseRosterItem(xmpp_stanza_t* item) {
  // Keyed by the bare address, so that presence and messages from any of a contact's devices find
  // the entry.
  const std::string jid = messra_xmpp::BareJid(Attr(item, "jid"));
  // A full roster refuses new contacts but still updates those it holds.
  if (jid.empty() || (m_roster.size() >= kMaxRoster && !m_roster.count(jid))) return;
  RosterItem r;
  r.name = Attr(item, "name").substr(0, kMaxText);
  r.subscription = Attr(item, "subscription");
  if (r.subscription.empty()) r.subscription = "none";
  r.ask = Attr(item, "ask") == "subscribe";
  // At most eight groups are kept. The star and the category are both groups, told apart by
  // CategoryOf.
  for (xmpp_stanza_t* g = xmpp_stanza_get_children(item); g; g = xmpp_stanza_get_next(g))
    if (xmpp_stanza_is_tag(g) && std::strcmp(xmpp_stanza_get_name(g), "group") == 0 && r.groups.size() < 8)
      r.groups.push_back(Text(g).substr(0, 256));
  m_roster[jid] = r;
}

// The first group that names a known category wins; the star group is passed over. With groups
// "messra:star" and "Work" the result is the id of "Work". A contact in no known group belongs to
// the default category.
std::uint32_t Net::CategoryOf(const RosterItem& item) const {
  for (const std::string& g : item.groups) {
    if (g == kStarGroup) continue;
    for (const Category& c : m_categories)
      if (c.name == g) return c.id;
  }
  return kDefaultFriendType;
}

std::string Net::CategoryName(std::uint32_t id) const {
  for (const Category& c : m_categories)
    if (c.id == id) return c.name;
  return {};
}

// Merges four sources into one record: the vCard as the base, then name and groups from the
// roster, then presence, then the friend store. Later ones overwrite earlier ones, and a missing
// source leaves its fields alone, except that missing presence means offline.
user_info Net::FriendRecord(const std::string& jid) const {
  user_info u;
  if (const auto it = m_users.find(jid); it != m_users.end()) u = it->second;
  if (const auto it = m_roster.find(jid); it != m_roster.end()) {
    u.strRemark = W(it->second.name);
    u.ui32FgId = CategoryOf(it->second);
    const bool star = std::find(it->second.groups.begin(), it->second.groups.end(), kStarGroup) != it->second.groups.end();
    // Bit 1 is the star and the other bits are kept: a flag of 4 becomes 5 with the star, and 5
    // becomes 4 without it.
    u.ui16Flag = static_cast<std::uint16_t>(star ? (u.ui16Flag | 1) : (u.ui16Flag & ~1));
  }
  if (const auto it = m_presence.find(jid); it != m_presence.end()) {
    u.ui8State = it->second.state;
    u.ui8Status = it->second.status2;
    u.ui8Device = it->second.device;
    // The sign in presence is the newer one, but an offline contact has none, so the one from the
    // vCard stays.
    if (it->second.state != IMSTATE_OFFLINE) u.strSign = W(it->second.sign);
  } else {
    u.ui8State = IMSTATE_OFFLINE;
  }
  if (const auto it = m_friendExtra.find(jid); it != m_friendExtra.end()) {
    u.ui32FriTime = it->second.since;
    u.ui16SrcGameId = it->second.game;
    u.strSrcRole = W(it->second.role);
  }
  return u;
}

// Applies the changes the server reports, including those this client asked for: edits and
// deletions reach the client's friend table through here. The version is kept for the next login's
// request.
void Net::HandleRosterPush(xmpp_stanza_t* query) {
  if (const std::string ver = Attr(query, "ver"); !ver.empty()) m_rosterVer = ver.substr(0, kMaxText);
  for (xmpp_stanza_t* c = xmpp_stanza_get_children(query); c; c = xmpp_stanza_get_next(c)) {
    if (!xmpp_stanza_is_tag(c) || std::strcmp(xmpp_stanza_get_name(c), "item") != 0) continue;
    const std::string jid = messra_xmpp::BareJid(Attr(c, "jid"));
    // Both are read before the entry is replaced, because the comparison of old and new decides
    // whether a friend was gained or lost.
    const bool wasFriend = m_roster.count(jid) && m_roster[jid].subscription == "both";
    const std::uint32_t oldUid = m_uidByJid.count(jid) ? m_uidByJid[jid] : 0;
    if (Attr(c, "subscription") == "remove") {
      m_roster.erase(jid);
      m_friendExtra.erase(jid);
      if (wasFriend && oldUid)
        Post([oldUid](MessraSession& s) {
          s.Data().SetFriend(oldUid, false);
          s.impl().Raise(IMEVT_FRIEND_REMOVED, 0, static_cast<long>(static_cast<std::int32_t>(oldUid)));
        });
      continue;
    }
    ParseRosterItem(c);
    const RosterItem& item = m_roster[jid];
    // Another own session answered a request we were showing.
    if (m_incomingApplies.count(jid) && (item.subscription == "from" || item.subscription == "both")) {
      m_incomingApplies.erase(jid);
      // The erase tells whether this session gave the answer itself. If not, the event lets the
      // client take the request off its list.
      if (!m_answeredHere.erase(jid) && oldUid) {
        ProtoValue data(ProtoValue::ObjectType);
        data[u"ui32Uid"] = static_cast<unsigned int>(oldUid);
        PostEvent(IMEVT_FRIEND_APPLY_DONE, 0, static_cast<long>(static_cast<std::int32_t>(oldUid)), data);
      }
    }
    if (item.subscription != "both") {
      // Losing the mutual subscription ends the friendship even though the contact stays in the
      // roster, for example when the other side removed us.
      if (wasFriend && oldUid)
        Post([oldUid](MessraSession& s) {
          s.Data().SetFriend(oldUid, false);
          s.impl().Raise(IMEVT_FRIEND_REMOVED, 0, static_cast<long>(static_cast<std::int32_t>(oldUid)));
        });
      continue;
    }
    // A contact that has just become a friend gets the present time as the start of the
    // friendship, saved on the server for other sessions. An existing entry keeps its time.
    if (!wasFriend && !m_friendExtra.count(jid)) {
      m_friendExtra[jid].since = static_cast<std::uint32_t>(std::time(nullptr));
      SaveFriendStore();
    }
    // A group we do not know yet was made by another session: reload the categories first.
    bool unknown = false;
    for (const std::string& g : item.groups)
      if (g != kStarGroup && CategoryOf(RosterItem{"", {g}}) == kDefaultFriendType) unknown = true;
    // Fetches the vCard before the friend enters the client's table, since the record is keyed by
    // its number. Captures the address by value because it runs after the loop has moved on.
    auto publish = [this, jid] {
      FetchVCards({jid}, [this, jid] {
        if (!m_uidByJid.count(jid)) return;
        const user_info u = FriendRecord(jid);
        Post([u](MessraSession& s) {
          s.Data().UpsertUser(u.ui32Uid) = u;
          s.Data().SetFriend(u.ui32Uid, true);
          s.impl().Raise(IMEVT_USER_INFO_CHANGED, 0, static_cast<long>(static_cast<std::int32_t>(u.ui32Uid)));
        });
      });
    };
    if (unknown) {
      // Publishing before the reload would put the friend into the default category, as CategoryOf
      // does not know the group yet.
      Iq(std::string("<iq type='get'><query xmlns='jabber:iq:private'><categories xmlns='") + kNs + "'/></query></iq>",
         [this, publish](xmpp_stanza_t* a) {
           if (!a) return;
           if (IsResult(a)) ParseFriendStore(Child(a, "query", "jabber:iq:private"));
           publish();
         });
    } else {
      publish();
    }
  }
}

// Takes any of the three stores from an answer. What the answer does not contain is left
// untouched, so reloading the categories does not clear the friend extras.
void Net::ParseFriendStore(xmpp_stanza_t* query) {
  if (xmpp_stanza_t* cats = Child(query, "categories", kNs)) {
    std::vector<Category> previous = m_categories;
    m_categories.clear();
    for (xmpp_stanza_t* c = xmpp_stanza_get_children(cats); c; c = xmpp_stanza_get_next(c)) {
      if (!xmpp_stanza_is_tag(c) || m_categories.size() >= 256) continue;
      Category cat;
      cat.id = static_cast<std::uint32_t>(ParseNumber(Attr(c, "id"), 0xFFFFFFFFu));
      cat.name = Attr(c, "name").substr(0, 256);
      cat.order = static_cast<std::uint32_t>(ParseNumber(Attr(c, "order"), 0xFFFFFFFFu));
      // An id of 0 marks a missing or unreadable one, and such an entry is dropped.
      if (cat.id) m_categories.push_back(cat);
    }
    // During login nothing is posted from here, because FinishLogin hands over the complete list.
    // Later, a category is announced only if its id, name or order differs from what was held.
    if (m_online) {
      // Categories another session made or renamed.
      for (const Category& c : m_categories) {
        const auto same = std::find_if(previous.begin(), previous.end(), [&](const Category& p) {
          return p.id == c.id && p.name == c.name && p.order == c.order;
        });
        if (same != previous.end()) continue;
        // The closure runs later, when m_categories may have changed, so it gets its own copy.
        const Category copy = c;
        Post([copy](MessraSession& s) {
          friend_type_info& t = s.Data().UpsertFriendType(copy.id);
          t.strName = W(copy.name);
          t.ui32Order = copy.order;
          s.impl().Raise(IMEVT_FRIEND_TYPE_CHANGED, 0, static_cast<long>(copy.id));
        });
      }
    }
  }
  if (xmpp_stanza_t* friends = Child(query, "friends", kNs)) {
    m_friendExtra.clear();
    for (xmpp_stanza_t* c = xmpp_stanza_get_children(friends); c; c = xmpp_stanza_get_next(c)) {
      if (!xmpp_stanza_is_tag(c) || m_friendExtra.size() >= kMaxRoster) continue;
      FriendExtra& e = m_friendExtra[messra_xmpp::BareJid(Attr(c, "jid"))];
      e.since = static_cast<std::uint32_t>(ParseNumber(Attr(c, "since"), 0xFFFFFFFFu));
      e.game = static_cast<std::uint16_t>(ParseNumber(Attr(c, "game"), 0xFFFF));
      e.role = Attr(c, "role").substr(0, 256);
    }
  }
  // Private storage drops empty elements, so the switches sit in a child.
  if (xmpp_stanza_t* account = Child(Child(query, "account", kNs), "switches")) {
    m_accountData = ProtoValue(ProtoValue::ObjectType);
    for (const char* key : {"faction", "mail", "group", "tmpgroup"})
      m_accountData[W(key)] = static_cast<unsigned int>(ParseNumber(Attr(account, key), 1));
  }
}

// Writes the complete list each time, because setting an element in private storage replaces the
// old one whole.
void Net::SaveFriendStore() {
  std::string xml = std::string("<iq type='set'><query xmlns='jabber:iq:private'><friends xmlns='") + kNs + "'>";
  for (const auto& [jid, e] : m_friendExtra)
    xml += "<f jid='" + Escape(jid) + "' since='" + std::to_string(e.since) + "' game='" + std::to_string(e.game) +
           "' role='" + Escape(e.role) + "'/>";
  Iq(xml + "</friends></query></iq>", nullptr);
}

// A roster set replaces name and groups together. The item must therefore carry the full wanted
// state, or what it leaves out is lost on the server. A refusal raises the failure event before
// done is called; a null answer only reaches done.
void Net::SetRosterItem(const std::string& jid, const RosterItem& item, IqDone done) {
  std::string xml = "<iq type='set'><query xmlns='jabber:iq:roster'><item jid='" + Escape(jid) + "'";
  if (!item.name.empty()) xml += " name='" + Escape(item.name) + "'";
  xml += ">";
  for (const std::string& g : item.groups) xml += "<group>" + Escape(g) + "</group>";
  Iq(xml + "</item></query></iq>", [this, done](xmpp_stanza_t* a) {
    if (a && !IsResult(a)) Failed("好友信息修改失败");
    if (done) done(a);
  });
}

// Edits are kept as functions and applied to the newest item just before sending, with one request
// per contact on its way. If a star and a remark are set in quick succession, the remark waits and
// then starts from the item with the star; built from the old item, it would have removed the star
// again.
void Net::EditRosterItem(const std::string& jid, RosterEdit edit) {
  RosterEdits& edits = m_rosterEdits[jid];
  edits.queued.push_back(std::move(edit));
  if (!edits.inFlight) SendRosterEdits(jid);
}

void Net::SendRosterEdits(const std::string& jid) {
  const auto edits = m_rosterEdits.find(jid);
  if (edits == m_rosterEdits.end()) return;
  const auto held = m_roster.find(jid);
  // Two ways to stop: nothing is left to send, or the contact has gone. Only the second one, with
  // edits still waiting, is a failure to report.
  if (edits->second.queued.empty() || held == m_roster.end()) {
    const bool removed = !edits->second.queued.empty();
    m_rosterEdits.erase(edits);
    if (removed) Failed("没有这个好友");  // removed while an earlier edit was on its way
    return;
  }
  RosterItem item = held->second;
  // Edits that piled up are applied in the order they were made and go out in one request.
  for (const RosterEdit& edit : edits->second.queued) edit(item);
  edits->second.queued.clear();
  edits->second.inFlight = true;
  SetRosterItem(jid, item, [this, jid, item](xmpp_stanza_t* a) {
    if (!a) {  // the link went down: the next login reads the roster again
      m_rosterEdits.erase(jid);
      return;
    }
    // The server holds our item from now on, though its push may still be on the way: the next edit
    // starts from it. A refused one leaves what the server holds.
    if (const auto stored = m_roster.find(jid); stored != m_roster.end() && IsResult(a)) {
      stored->second.name = item.name;
      stored->second.groups = item.groups;
    }
    // Calls itself for what was queued meanwhile; with an empty queue that call removes the entry.
    // A refused edit does not hold up the later ones.
    m_rosterEdits[jid].inFlight = false;
    SendRosterEdits(jid);
  });
}

// An empty remark is allowed: SetRosterItem then leaves the name out, and the server clears it.
void Net::SetRemark(std::uint32_t uid, const std::string& remark) {
  const auto it = m_jidByUid.find(uid);
  if (!Ready() || it == m_jidByUid.end() || !m_roster.count(it->second)) return Failed("没有这个好友");
  EditRosterItem(it->second, [name = remark.substr(0, 256)](RosterItem& item) { item.name = name; });
}

void Net::SetStar(std::uint32_t uid, bool star) {
  const auto it = m_jidByUid.find(uid);
  if (!Ready() || it == m_jidByUid.end() || !m_roster.count(it->second)) return Failed("没有这个好友");
  // The star is removed first in either case, so setting it twice does not leave the group in the
  // list twice.
  EditRosterItem(it->second, [star](RosterItem& item) {
    item.groups.erase(std::remove(item.groups.begin(), item.groups.end(), kStarGroup), item.groups.end());
    if (star) item.groups.push_back(kStarGroup);
  });
}

void Net::MoveFriend(std::uint32_t uid, std::uint32_t fgId) {
  const auto it = m_jidByUid.find(uid);
  if (!Ready() || it == m_jidByUid.end() || !m_roster.count(it->second)) return Failed("没有这个好友");
  // The default category has no stored name, so it must be let through before the name is tested.
  // Moving there means having no category group at all.
  if (fgId != kDefaultFriendType && CategoryName(fgId).empty()) return Failed("没有这个分组");
  const std::string category = fgId == kDefaultFriendType ? std::string() : CategoryName(fgId);
  EditRosterItem(it->second, [category](RosterItem& item) {
    // The star is noted before the groups are cleared and put back afterwards: "Work" and
    // "messra:star" moved to "Family" becomes "Family" and "messra:star".
    const bool star = std::find(item.groups.begin(), item.groups.end(), kStarGroup) != item.groups.end();
    item.groups.clear();
    if (!category.empty()) item.groups.push_back(category);
    if (star) item.groups.push_back(kStarGroup);
  });
}

// Changes nothing on this side. The server answers with a roster push marked "remove", and
// HandleRosterPush then updates the roster and the client's table.
void Net::DeleteFriend(std::uint32_t uid) {
  const auto it = m_jidByUid.find(uid);
  if (!Ready() || it == m_jidByUid.end() || !m_roster.count(it->second)) return Failed("没有这个好友");
  Iq("<iq type='set'><query xmlns='jabber:iq:roster'><item jid='" + Escape(it->second) +
         "' subscription='remove'/></query></iq>",
     [this](xmpp_stanza_t* a) {
       if (a && !IsResult(a)) Failed("删除好友失败");
     });
}

namespace {
// Writes the whole list, since private storage replaces the element as one. The attribute names
// must match those read in ParseFriendStore.
std::string CategoriesXml(const std::vector<Category>& categories) {
  std::string xml = std::string("<iq type='set'><query xmlns='jabber:iq:private'><categories xmlns='") + kNs + "'>";
  for (const Category& c : categories)
    xml += "<c id='" + std::to_string(c.id) + "' order='" + std::to_string(c.order) + "' name='" + Escape(c.name) +
           "'/>";
  return xml + "</categories></query></iq>";
}
}  // namespace

// The star group's name is refused because a category of that name could not be told from the star
// in the roster.
void Net::AddCategory(const std::string& name) {
  if (!Ready() || name.empty() || name == kStarGroup) return Failed("分组名称无效");
  // The new id and order are one above the highest in use, and the id starts right after the
  // default category's. With orders 1 and 4 the new one is 5; gaps are not filled.
  std::uint32_t id = kDefaultFriendType + 1, order = 1;
  for (const Category& c : m_categories) {
    if (c.name == name) return Failed("分组已存在");
    id = std::max(id, c.id + 1);
    order = std::max(order, c.order + 1);
  }
  m_categories.push_back(Category{id, name.substr(0, 256), order});
  const Category added = m_categories.back();
  Iq(CategoriesXml(m_categories), [this, added](xmpp_stanza_t* a) {
    if (!a) return;
    if (!IsResult(a)) return Failed("添加分组失败");
    Post([added](MessraSession& s) {
      friend_type_info& t = s.Data().UpsertFriendType(added.id);
      t.strName = W(added.name);
      t.ui32Order = added.order;
      s.impl().Raise(IMEVT_FRIEND_TYPE_CHANGED, 0, static_cast<long>(added.id));
    });
  });
}

// A category's name exists in two places, the category list and the groups of its friends. The
// list goes first, and the friends follow once the server has accepted it.
void Net::RenameCategory(std::uint32_t id, const std::string& name) {
  const auto it = std::find_if(m_categories.begin(), m_categories.end(), [&](const Category& c) { return c.id == id; });
  if (!Ready() || it == m_categories.end() || name.empty() || name == kStarGroup) return Failed("分组名称无效");
  const std::string old = it->name;
  it->name = name.substr(0, 256);
  const Category renamed = *it;
  Iq(CategoriesXml(m_categories), [this, renamed, old](xmpp_stanza_t* a) {
    if (!a) return;
    if (!IsResult(a)) return Failed("修改分组失败");
    // The friends' roster groups carry the name: move them along.
    for (const auto& [jid, item] : m_roster) {
      if (std::find(item.groups.begin(), item.groups.end(), old) == item.groups.end()) continue;
      // Goes through the edit queue, so a remark or star edit still on its way for the same friend
      // is not overwritten. The functions capture both names by value because they may run later.
      EditRosterItem(jid, [old, name = renamed.name](RosterItem& moved) {
        std::replace(moved.groups.begin(), moved.groups.end(), old, name);
      });
    }
    Post([renamed](MessraSession& s) {
      s.Data().UpsertFriendType(renamed.id).strName = W(renamed.name);
      s.impl().Raise(IMEVT_FRIEND_TYPE_CHANGED, 0, static_cast<long>(renamed.id));
    });
  });
}

void Net::DeleteCategory(std::uint32_t id) {
  const auto it = std::find_if(m_categories.begin(), m_categories.end(), [&](const Category& c) { return c.id == id; });
  if (!Ready() || it == m_categories.end() || id == kDefaultFriendType) return Failed("不能删除这个分组");
  // Copied before the erase, which invalidates the iterator; the name is needed to find the
  // friends still in the group.
  const std::string name = it->name;
  m_categories.erase(it);
  Iq(CategoriesXml(m_categories), [this, id, name](xmpp_stanza_t* a) {
    if (!a) return;
    if (!IsResult(a)) return Failed("删除分组失败");
    for (const auto& [jid, item] : m_roster) {
      if (std::find(item.groups.begin(), item.groups.end(), name) == item.groups.end()) continue;
      // With the group gone, CategoryOf puts these friends into the default category.
      EditRosterItem(jid, [name](RosterItem& moved) {
        moved.groups.erase(std::remove(moved.groups.begin(), moved.groups.end(), name), moved.groups.end());
      });
    }
    Post([id](MessraSession& s) {
      s.Data().RemoveFriendType(id);
      s.impl().Raise(IMEVT_FRIEND_TYPE_CHANGED, 0, static_cast<long>(id));
    });
  });
}

// ---- friend requests ----

void Net::Apply(std::uint32_t uid, const std::string& text, std::uint32_t fgId, std::uint32_t game,
                const std::string& role) {
  // The checks and the sending happen in the callback, as the number may first have to be looked
  // up. Names and texts are captured by value for that reason.
  if (!Ready()) return Failed("服务器连接已断开！");
  ResolveUid(uid, [=, this](const std::string& jid) {
    if (jid.empty() || jid == m_ownJid) {
      // An unknown number and the user's own both give code 5, and nothing is sent.
      ProtoValue data(ProtoValue::ObjectType);
      data[u"ui8Code"] = 5u;
      data[u"ui32Uid"] = static_cast<unsigned int>(uid);
      return PostEvent(IMEVT_FRIEND_APPLY_RESULT, 0, static_cast<long>(static_cast<std::int32_t>(uid)), data);
    }
    // Put the friend into the chosen category, pre-approve their subscription, then ask for theirs.
    RosterItem item = m_roster.count(jid) ? m_roster[jid] : RosterItem{};
    // Starts from the held entry, so an existing remark is not lost in the set. A category that no
    // longer exists is ignored, and the groups stay as they were.
    if (fgId != kDefaultFriendType && !CategoryName(fgId).empty()) item.groups = {CategoryName(fgId)};
    SetRosterItem(jid, item);
    // Approval goes out before the request, so that when the other side accepts and asks back, the
    // server already has our consent.
    Send("<presence type='subscribed' to='" + Escape(jid) + "'/>");
    Send("<presence type='subscribe' to='" + Escape(jid) + "'><status>" + Escape(text.substr(0, 512)) +
         "</status><x xmlns='" + kNs + "' fg='" + std::to_string(fgId) + "' game='" + std::to_string(game) +
         "' role='" + Escape(role.substr(0, 256)) + "'/></presence>");
  });
}

// Answers a request shown earlier. The number must be known from the vCard fetched for the
// request.
void Net::Reply(std::uint32_t uid, bool accept, std::uint32_t fgId) {
  const auto it = m_jidByUid.find(uid);
  if (!Ready() || it == m_jidByUid.end()) return Failed("没有这个好友申请");
  const std::string jid = it->second;
  // Noted before the server is told, because HandleRosterPush uses it to tell our own answer from
  // one given in another session.
  m_answeredHere.insert(jid);
  m_incomingApplies.erase(jid);
  if (!accept) {
    Send("<presence type='unsubscribed' to='" + Escape(jid) + "'><x xmlns='" + std::string(kNs) +
         "' code='1'/></presence>");
    return;
  }
  RosterItem item = m_roster.count(jid) ? m_roster[jid] : RosterItem{};
  if (fgId != kDefaultFriendType && !CategoryName(fgId).empty()) item.groups = {CategoryName(fgId)};
  SetRosterItem(jid, item);
  Send("<presence type='subscribed' to='" + Escape(jid) + "'/>");
  // Accepting also asks for the other side's presence, which makes the subscription mutual and the
  // contact a friend in the sense of HandleRosterPush.
  Send("<presence type='subscribe' to='" + Escape(jid) + "'/>");
}

// ---- profiles ----

user_info Net::ParseVCard(xmpp_stanza_t* vcard, const std::string& jid) const {
  user_info u;
  // A missing vCard gives an empty record, whose number 0 makes callers treat the user as unknown.
  if (!vcard) return u;
  u.ui32Uid = static_cast<std::uint32_t>(ParseNumber(ChildText(vcard, "UID"), 0xFFFFFFFFu));
  u.strNick = W(ChildText(vcard, "NICKNAME"));
  u.strIntro = W(ChildText(vcard, "DESC"));
  u.strIconFile = W(ChildText(Child(vcard, "PHOTO"), "EXTVAL"));
  const std::string bday = ChildText(vcard, "BDAY");
  if (bday.size() == 10 && bday[4] == '-' && bday[7] == '-') {
    // The fixed positions are checked above, so the parts can be cut out by index. Year 1990,
    // month 5 and day 17 give 1990 * 10000 + 5 * 100 + 17 = 19900517. Any other form leaves the
    // birthday unset.
    const std::uint64_t y = ParseNumber(bday.substr(0, 4), 9999), m = ParseNumber(bday.substr(5, 2), 12),
                        d = ParseNumber(bday.substr(8, 2), 31);
    u.ui32Birthday = static_cast<std::uint32_t>(y * 10000 + m * 100 + d);
  }
  // The account defaults to the unescaped part before the '@'; an account attribute in our
  // extension replaces it.
  u.strAccount = W(messra_xmpp::UnescapeNode(jid.substr(0, jid.find('@'))));
  if (xmpp_stanza_t* x = Child(vcard, "x", kNs)) {
    u.strSign = W(Attr(x, "sign"));
    u.strLevelText = W(Attr(x, "leveltext"));
    if (!Attr(x, "account").empty()) u.strAccount = W(Attr(x, "account"));
    u.ui8Sex = static_cast<std::uint8_t>(ParseNumber(Attr(x, "sex"), 2));
    u.ui8Province = static_cast<std::uint8_t>(ParseNumber(Attr(x, "province"), 255));
    u.ui8City = static_cast<std::uint8_t>(ParseNumber(Attr(x, "city"), 255));
    u.ui8StarSign = static_cast<std::uint8_t>(ParseNumber(Attr(x, "star"), 12));
    u.ui16Level = static_cast<std::uint16_t>(ParseNumber(Attr(x, "level"), 0xFFFF));
    u.ui32Score = static_cast<std::uint32_t>(ParseNumber(Attr(x, "score"), 0xFFFFFFFFu));
    u.ui8NickModCount = static_cast<std::uint8_t>(ParseNumber(Attr(x, "nickmod"), 255));
    u.ui8NickModMax = static_cast<std::uint8_t>(ParseNumber(Attr(x, "nickmax"), 255));
    u.ui16IconId = static_cast<std::uint16_t>(ParseNumber(Attr(x, "icon"), 0xFFFF));
    u.ui32Platform = static_cast<std::uint32_t>(ParseNumber(Attr(x, "platform"), 0xFFFFFFFFu));
    u.ui32SkinId = static_cast<std::uint32_t>(ParseNumber(Attr(x, "skin"), 0xFFFFFFFFu));
    ProtoValue games(ProtoValue::ArrayType);
    std::stringstream list(Attr(x, "games"));
    // Entries that give 0 are skipped, and the list stops at 256 games.
    for (std::string g; std::getline(list, g, ',') && games.size() < 256;)
      if (const std::uint64_t id = ParseNumber(g, 0xFFFF)) games.append(static_cast<unsigned int>(id));
    u.objExtra = ProtoValue(ProtoValue::ObjectType);
    u.objExtra[u"arrPlayedGames"] = games;
    u.objExtra[u"ui16SrcGameId"] = static_cast<unsigned int>(ParseNumber(Attr(x, "srcgame"), 0xFFFF));
    u.objExtra[u"strSrcRole"] = W(Attr(x, "srcrole"));
  }
  return u;
}

// The counterpart of ParseVCard; a field added to one must be added to the other, or it is lost
// when the user next saves the profile. Storing a vCard replaces the old one, so the record must
// be complete. The revision comes from m_selfRev and not from u.
std::string Net::VCardXml(const user_info& u) const {
  const auto n = [](auto v) { return std::to_string(static_cast<std::uint64_t>(v)); };
  std::string games;
  const ProtoValue& arr = u.objExtra[u"arrPlayedGames"];
  for (unsigned int i = 0; i < arr.size(); ++i) games += (i ? "," : "") + n(static_cast<unsigned int>(arr[i]));
  std::string xml = "<vCard xmlns='vcard-temp'><FN>" + Escape(U8(u.strNick)) + "</FN><NICKNAME>" +
                    Escape(U8(u.strNick)) + "</NICKNAME><UID>" + n(u.ui32Uid) + "</UID><DESC>" +
                    Escape(U8(u.strIntro)) + "</DESC>";
  if (u.ui32Birthday) {
    char bday[16];
    // Splits the number again: 19900517 gives 1990, 5 and 17. The remainders limit the parts to
    // four and two digits, so the text fits the buffer.
    std::snprintf(bday, sizeof bday, "%04u-%02u-%02u", u.ui32Birthday / 10000 % 10000, u.ui32Birthday / 100 % 100,
                  u.ui32Birthday % 100);
    xml += std::string("<BDAY>") + bday + "</BDAY>";
  }
  if (!u.strIconFile.empty()) xml += "<PHOTO><EXTVAL>" + Escape(U8(u.strIconFile)) + "</EXTVAL></PHOTO>";
  xml += std::string("<x xmlns='") + kNs + "' sign='" + Escape(U8(u.strSign)) + "' leveltext='" +
         Escape(U8(u.strLevelText)) + "' account='" + Escape(U8(u.strAccount)) + "' sex='" + n(u.ui8Sex) +
         "' province='" + n(u.ui8Province) + "' city='" + n(u.ui8City) + "' star='" + n(u.ui8StarSign) +
         "' level='" + n(u.ui16Level) + "' score='" + n(u.ui32Score) + "' nickmod='" + n(u.ui8NickModCount) +
         "' nickmax='" + n(u.ui8NickModMax) + "' icon='" + n(u.ui16IconId) + "' platform='" + n(u.ui32Platform) +
         "' skin='" + n(u.ui32SkinId) + "' rev='" + n(m_selfRev) + "' games='" + games + "' srcgame='" +
         n(static_cast<unsigned int>(u.objExtra[u"ui16SrcGameId"])) + "' srcrole='" +
         Escape(U8(u.objExtra[u"strSrcRole"].isString() ? u.objExtra[u"strSrcRole"].string() : u"")) + "'/>";
  return xml + "</vCard>";
}

// Fetches the vCards into m_users and the number maps, then calls done once. An empty list calls
// it at once, before this returns. Error answers count as finished, so done must check what is
// really there; if the link is lost, done is not called.
void Net::FetchVCards(const std::vector<std::string>& jids, std::function<void()> done) {
  if (jids.empty()) {
    done();
    return;
  }
  // Asked in windows of a few dozen so a large roster does not flood the link.
  struct State {
    std::vector<std::string> jids;
    std::size_t next = 0;
    int inFlight = 0;
    std::function<void()> done;
  };
  auto state = std::make_shared<State>();
  state->jids = jids;
  state->done = std::move(done);
  // The pump holds itself weakly and the answers it waits for hold it: a fetch whose answers are dropped
  // with the link is freed with them.
  auto pump = std::make_shared<std::function<void()>>();
  *pump = [this, state, weak = std::weak_ptr<std::function<void()>>(pump)] {
    const auto pump = weak.lock();
    // With 120 addresses, 50 requests go out at once and each answer lets one more follow, so no
    // more than 50 are open at a time.
    while (state->inFlight < kVCardBatch && state->next < state->jids.size()) {
      const std::string jid = state->jids[state->next++];
      ++state->inFlight;
      Iq("<iq type='get' to='" + Escape(jid) + "'><vCard xmlns='vcard-temp'/></iq>",
         [this, state, pump, jid](xmpp_stanza_t* a) {
           if (!a) {
             *pump = nullptr;  // the link went down: drop the whole fetch
             return;
           }
           if (IsResult(a)) {
             user_info u = ParseVCard(Child(a, "vCard", "vcard-temp"), jid);
             m_rev[jid] = static_cast<std::uint32_t>(
                 ParseNumber(Attr(Child(Child(a, "vCard", "vcard-temp"), "x", kNs), "rev"), 0xFFFFFFFFu));
             // A vCard without a number cannot be listed, and one that claims our own number must
             // not redirect the own entry in the maps to a stranger.
             if (u.ui32Uid && u.ui32Uid != m_self.ui32Uid) {
               m_users[jid] = u;
               m_uidByJid[jid] = u.ui32Uid;
               m_jidByUid[u.ui32Uid] = jid;
             }
           }
           --state->inFlight;
           // While addresses remain, an answer only starts the next request. After that the last
           // open answer finishes the fetch; those before it still see inFlight above 0.
           if (state->next < state->jids.size()) {
             (*pump)();
           } else if (state->inFlight == 0) {
             auto finish = std::move(state->done);
             *pump = nullptr;
             if (finish) finish();
           }
         });
    }
  };
  (*pump)();
}

// Finds the address for a number. A known number is answered before this returns, others after a
// lookup in the server's directory node. An empty address means there is no such user, while a
// null answer ends the lookup without calling done.
void Net::ResolveUid(std::uint32_t uid, std::function<void(const std::string& jid)> done) {
  if (const auto it = m_jidByUid.find(uid); it != m_jidByUid.end()) return done(it->second);
  if (uid == 0) return done({});
  Iq("<iq type='get' to='pubsub." + Escape(m_req.domain) + "'><pubsub xmlns='" + std::string(kNsPubsub) +
         "'><items node='" + kNsUidNode + "'><item id='" + std::to_string(uid) + "'/></items></pubsub></iq>",
     [this, uid, done](xmpp_stanza_t* a) {
       if (!a) return;
       xmpp_stanza_t* items = Child(Child(a, "pubsub", kNsPubsub), "items");
       const std::string jid = messra_xmpp::BareJid(Attr(Child(Child(items, "item"), "user", kNs), "jid"));
       if (jid.empty()) return done({});
       // The record must agree: a vCard with another number is not this user.
       FetchVCards({jid}, [this, uid, jid, done] { done(m_uidByJid.count(jid) && m_uidByJid[jid] == uid ? jid : ""); });
     });
}

// Writes a record into the client's table without losing what the record does not know. Raise is
// false when another event follows that already tells the client.
void Net::PostUser(const user_info& u, bool raise) {
  Post([u, raise](MessraSession& s) {
    CIMDataMgr& d = s.Data();
    user_info& r = d.UpsertUser(u.ui32Uid);
    const bool isFriend = d.IsFriend(u.ui32Uid);
    // Saved before the assignment below, which overwrites the whole record.
    const std::u16string remark = r.strRemark;
    const std::uint32_t fg = r.ui32FgId;
    const std::uint16_t flag = r.ui16Flag;
    const std::uint8_t state = r.ui8State;
    const std::uint16_t game = r.ui16OnlineGameId;
    const ProtoValue roles = r.objOnlineGameRoles;
    r = u;
    if (!isFriend) {
      // What only friends have stays as the table knew it.
      r.strRemark = remark;
      r.ui32FgId = fg;
      r.ui16Flag = flag;
      r.ui8State = state;
    }
    // The game comes by its own notices, which a profile or a presence does not carry; offline it is gone.
    const bool playing = !user_info::IsShownOffline(r.ui8State);
    // Puts the saved game back for a user who is still shown online and clears it for one who is
    // not.
    r.SetOnlineGame(playing ? game : 0, playing ? roles : ProtoValue(ProtoValue::ObjectType));
    if (raise) s.impl().Raise(IMEVT_USER_INFO_CHANGED, 0, static_cast<long>(static_cast<std::int32_t>(u.ui32Uid)));
  });
}

void Net::FetchUser(std::uint32_t uid) {
  if (!Ready()) return;
  // The own profile has its own path, because it goes into m_self and raises another event.
  if (uid == m_self.ui32Uid) return FetchSelf(false);
  ResolveUid(uid, [this](const std::string& jid) {
    if (jid.empty()) return Failed("没有这个用户");
    // ResolveUid fetched the vCard unless it was known; fetch it again so the answer is fresh.
    FetchVCards({jid}, [this, jid] {
      if (!m_users.count(jid)) return;
      const bool isFriend = m_roster.count(jid) && m_roster[jid].subscription == "both";
      // A friend's record is merged with roster and presence; for others only the vCard is used,
      // and PostUser keeps the rest as it was.
      PostUser(isFriend ? FriendRecord(jid) : m_users[jid], true);
    });
  });
}

void Net::FetchSelf(bool levelCheck) {
  if (!Ready()) return;
  Iq("<iq type='get'><vCard xmlns='vcard-temp'/></iq>", [this, levelCheck](xmpp_stanza_t* a) {
    if (!a || !IsResult(a)) return;
    user_info u = ParseVCard(Child(a, "vCard", "vcard-temp"), m_ownJid);
    // The vCard does not decide these two: the number stays the one from the login, and the state
    // is not part of a vCard.
    u.ui32Uid = m_self.ui32Uid;
    u.ui8State = m_state;
    // Compared before m_self is replaced. The level event needs both a changed level and a caller
    // that asked for the check.
    const bool levelChanged = u.ui16Level != m_self.ui16Level;
    m_self = u;
    Post([u, levelCheck, levelChanged](MessraSession& s) {
      s.Data().UpsertUser(u.ui32Uid) = u;
      s.impl().Raise(IMEVT_SELF_INFO_CHANGED, 0, 0);
      if (levelCheck && levelChanged) s.impl().Raise(IMEVT_SELF_LEVEL_CHANGED, 0, 0);
    });
  });
}

// Works on a copy and replaces m_self only when the server has stored the vCard, so a refused
// change leaves the held profile as it was. Each outcome with an answer ends in one result event.
void Net::ModifySelf(const ProtoValue& changes) {
  if (!Ready()) {
    PostEvent(IMEVT_MODIFY_SELF_INFO_RESULT, 1, 0);
    return;
  }
  user_info u = m_self;
  // Numbers, the account and the friend-only fields are not the user's to change here.
  static const std::set<std::u16string> kFixed = {u"ui32Uid", u"strAccount", u"strRemark", u"ui16Level",
                                                  u"ui32Score", u"ui8State", u"ui32FgId", u"ui16Flag",
                                                  u"ui8NickModCount", u"ui8NickModMax", u"strLevelText"};
  ProtoValue safe(ProtoValue::ObjectType);
  for (auto it = changes.begin(); it != changes.end(); ++it)
    if (!kFixed.count(it.key())) safe[it.key()] = *it;
  const bool nickChanged = safe.has_member(u"strNick") && safe[u"strNick"].isString() && safe[u"strNick"].string() != u.strNick;
  // A maximum of 0 means no limit. With a maximum of 3, a count of 2 still allows the change and
  // becomes 3, and the next one is refused. Giving the same nickname again does not count.
  if (nickChanged && u.ui8NickModMax && u.ui8NickModCount >= u.ui8NickModMax) {
    ProtoValue data(ProtoValue::ObjectType);
    data[u"strMsg"] = u"昵称修改次数已用完";
    PostEvent(IMEVT_MODIFY_SELF_INFO_RESULT, 1, 0, data);
    return;
  }
  u.CopyData(safe);
  if (nickChanged) ++u.ui8NickModCount;
  ++m_selfRev;  // friends see the new number in presence and fetch the vCard again
  // VCardXml writes m_selfRev into the vCard, so the number must be raised before this line;
  // friends compare it with the one in presence.
  Iq("<iq type='set'>" + VCardXml(u) + "</iq>", [this, u, safe](xmpp_stanza_t* a) {
    if (!a) return;
    if (!IsResult(a)) {
      PostEvent(IMEVT_MODIFY_SELF_INFO_RESULT, 1, 0);
      return;
    }
    // Set before PresenceXml is called, which takes the sign and picture from m_self.
    m_self = u;
    // Every change is announced: friends learn of a new nickname only from the revision in presence.
    Send(PresenceXml());
    Post([u, safe](MessraSession& s) {
      s.Data().UpsertUser(u.ui32Uid) = u;
      if (user_info* self = s.Data().GetSelfInfo()) self->ui8State = u.ui8State;
      s.impl().Raise(IMEVT_MODIFY_SELF_INFO_RESULT, 0, 0, safe);
      s.impl().Raise(IMEVT_SELF_INFO_CHANGED, 0, 0);
    });
  });
}

void Net::UserFriends(std::uint32_t uid) {
  auto finish = [this, uid](const ProtoValue& items) {
    ProtoValue data(ProtoValue::ObjectType);
    data[u"ui32Uid"] = static_cast<unsigned int>(uid);
    // A list with entries goes out in one event, and an empty one follows to mark the end. Without
    // entries there is only the closing event, and that also covers a missing link or an unknown
    // user.
    if (items.size()) {
      data[u"vctItm"] = items;
      PostEvent(IMEVT_USER_FRIENDS_RESULT, 0, static_cast<long>(static_cast<std::int32_t>(uid)), data);
    }
    data[u"vctItm"] = ProtoValue(ProtoValue::ArrayType);
    PostEvent(IMEVT_USER_FRIENDS_RESULT, 0, static_cast<long>(static_cast<std::int32_t>(uid)), data);
  };
  if (!Ready()) return finish(ProtoValue(ProtoValue::ArrayType));
  ResolveUid(uid, [this, finish](const std::string& jid) {
    if (jid.empty()) return finish(ProtoValue(ProtoValue::ArrayType));
    Iq("<iq type='get' to='" + Escape(jid) + "'><pubsub xmlns='" + std::string(kNsPubsub) + "'><items node='" +
           kNodeFriends + "'/></pubsub></iq>",
       [finish](xmpp_stanza_t* a) {
         ProtoValue items(ProtoValue::ArrayType);
         xmpp_stanza_t* list = Child(Child(Child(Child(a, "pubsub", kNsPubsub), "items"), "item"), "friends", kNs);
         for (xmpp_stanza_t* c = list ? xmpp_stanza_get_children(list) : nullptr; c && items.size() < 2000;
              c = xmpp_stanza_get_next(c)) {
           if (!xmpp_stanza_is_tag(c)) continue;
           ProtoValue item(ProtoValue::ObjectType);
           item[u"ui32Uid"] = static_cast<unsigned int>(ParseNumber(Attr(c, "uid"), 0xFFFFFFFFu));
           item[u"strNick"] = W(Attr(c, "nick"));
           item[u"strSign"] = W(Attr(c, "sign"));
           item[u"ui8State"] = static_cast<unsigned int>(ParseNumber(Attr(c, "state"), 255));
           item[u"ui16IconId"] = static_cast<unsigned int>(ParseNumber(Attr(c, "icon"), 0xFFFF));
           item[u"strIconFile"] = W(Attr(c, "iconfile"));
           // Entries without a usable number are dropped; at most 2000 are taken.
           if (item[u"ui32Uid"].integer()) items.append(item);
         }
         finish(items);
       });
  });
}

// Publishes a snapshot of the friends for UserFriends on other clients to read. The "presence"
// access lets only those read it who are subscribed to our presence.
void Net::PublishFriendList() {
  if (!Ready()) return;
  std::string list = std::string("<friends xmlns='") + kNs + "'>";
  for (const auto& [jid, item] : m_roster) {
    // Friends without a fetched vCard are left out, since they would have no number or nickname to
    // show.
    if (item.subscription != "both" || !m_users.count(jid)) continue;
    const user_info u = FriendRecord(jid);
    list += "<f uid='" + std::to_string(u.ui32Uid) + "' nick='" + Escape(U8(u.strNick)) + "' sign='" +
            Escape(U8(u.strSign)) + "' state='" + std::to_string(u.ui8State) + "' icon='" +
            std::to_string(u.ui16IconId) + "' iconfile='" + Escape(U8(u.strIconFile)) + "'/>";
  }
  Iq("<iq type='set'>" + PubsubPublish(kNodeFriends, "current", list + "</friends>", "presence") + "</iq>", nullptr);
}

// Access is "open", so people who are not friends can see the skin as well. Without an integer
// setting the skin is published as 0.
void Net::PublishSkin() {
  if (!Ready()) return;
  const std::uint64_t skin = m_settings[u"263"].isInt() ? m_settings[u"263"].integer() : 0;
  Iq("<iq type='set'>" +
         PubsubPublish(kNodeSkin, "current",
                       std::string("<skin xmlns='") + kNs + "' id='" + std::to_string(skin) + "'/>", "open") +
         "</iq>",
     nullptr);
}

void Net::UserSkin(std::uint32_t uid) {
  if (!Ready()) return;
  ResolveUid(uid, [this, uid](const std::string& jid) {
    if (jid.empty()) return;
    Iq("<iq type='get' to='" + Escape(jid) + "'><pubsub xmlns='" + std::string(kNsPubsub) + "'><items node='" +
           kNodeSkin + "'/></pubsub></iq>",
       [this, uid](xmpp_stanza_t* a) {
         if (!a) return;
         xmpp_stanza_t* skin = Child(Child(Child(Child(a, "pubsub", kNsPubsub), "items"), "item"), "skin", kNs);
         // A user who has published no skin gives 0, which is stored and reported like any other
         // value, so the client still gets its answer.
         const auto id = static_cast<std::uint32_t>(ParseNumber(Attr(skin, "id"), 0xFFFFFFFFu));
         Post([uid, id](MessraSession& s) {
           s.Data().SetUserSkin(uid, id);
           if (user_info* u = s.Data().GetUserInfo(uid)) u->ui32SkinId = id;
           s.impl().Raise(IMEVT_USER_SKIN_RESULT, 0, static_cast<long>(static_cast<std::int32_t>(uid)));
         });
       });
  });
}

// Publishes even when there is nothing to show, because only a new item replaces the game that
// friends saw before. It is called after each own presence and when the setting changes.
void Net::PublishGaming() {
  if (!Ready()) return;
  const bool show = m_settings[u"260"].isInt() && m_settings[u"260"].integer() != 0;
  // XEP-0196: an empty item retracts what was shown.
  std::string game = "<game xmlns='urn:xmpp:gaming:0'/>";
  if (show && m_self.ui16OnlineGameId) {
    const std::u16string key = CodeConversion::utf82w(std::to_string(m_self.ui16OnlineGameId));
    game = "<game xmlns='urn:xmpp:gaming:0'><name>" + std::to_string(m_self.ui16OnlineGameId) + "</name>";
    // The notice holds one character: the first role with an id and a name, the one a card shows.
    const ProtoValue& roles = std::as_const(m_self.objOnlineGameRoles)[key];
    for (std::size_t i = 0; roles.isArray() && i < roles.size(); ++i) {
      const ProtoValue& r = roles[i];
      // A role without a number or name is passed over and the next one tried. If none fits, the
      // notice names only the game.
      if (!r[u"ui32RoleId"].isInt() || !r[u"ui32RoleId"].integer() || !r[u"strRole"].isString() ||
          r[u"strRole"].string().empty())
        continue;
      game += "<character_name>" + Escape(U8(r[u"strRole"].string())) + "</character_name>";
      if (r[u"ui16Level"].isInt()) game += "<level>" + std::to_string(r[u"ui16Level"].integer()) + "</level>";
      if (r[u"strServer"].isString()) game += "<server_name>" + Escape(U8(r[u"strServer"].string())) + "</server_name>";
      game += "<role xmlns='" + std::string(kNs) + "' id='" + std::to_string(r[u"ui32RoleId"].integer()) + "'/>";
      break;
    }
    game += "</game>";
  }
  Iq("<iq type='set'>" + PubsubPublish(kNodeGaming, "current", game, "presence") + "</iq>", nullptr);
}

// Asks for the game once, for users whose notices do not come by themselves. The answer takes the
// same path through ParseGame and PostGame as a notice does.
void Net::OnlineRole(std::uint32_t uid) {
  if (!Ready()) return;
  ResolveUid(uid, [this, uid](const std::string& jid) {
    if (jid.empty()) return;
    Iq("<iq type='get' to='" + Escape(jid) + "'><pubsub xmlns='" + std::string(kNsPubsub) + "'><items node='" +
           kNodeGaming + "'/></pubsub></iq>",
       [this, uid](xmpp_stanza_t* a) {
         if (!a) return;
         xmpp_stanza_t* game =
             Child(Child(Child(Child(a, "pubsub", kNsPubsub), "items"), "item"), "game", "urn:xmpp:gaming:0");
         ProtoValue roles;
         const std::uint16_t id = ParseGame(game, roles);
         PostGame(uid, id, roles);
       });
  });
}

// A user missing from the client's table is not added, but the event is raised all the same.
void Net::PostGame(std::uint32_t uid, std::uint16_t game, const ProtoValue& roles) {
  Post([uid, game, roles](MessraSession& s) {
    if (user_info* u = s.Data().GetUserInfo(uid)) u->SetOnlineGame(game, roles);
    s.impl().Raise(IMEVT_USER_INFO_CHANGED, 0, static_cast<long>(static_cast<std::int32_t>(uid)));
  });
}

void Net::HandleGameNotice(const std::string& from, xmpp_stanza_t* items) {
  // Only a contact we see, about itself.
  const auto r = m_roster.find(from);
  // A subscription of "to" or "both" means that we may see this contact's presence; others are
  // ignored, as are contacts without a known number.
  const auto uid = m_uidByJid.find(from);
  if (r == m_roster.end() || (r->second.subscription != "both" && r->second.subscription != "to") ||
      uid == m_uidByJid.end())
    return;
  ProtoValue roles(ProtoValue::ObjectType);
  // Stays 0 with empty roles when the notice has no item, as after a retraction, which clears the
  // game shown for the user.
  std::uint16_t game = 0;
  if (xmpp_stanza_t* item = Child(items, "item")) game = ParseGame(Child(item, "game", kNodeGaming), roles);
  PostGame(uid->second, game, roles);
}

// ---- search ----

void Net::Find(const std::string& text) {
  // Turns the addresses found into events once their vCards are there. Both ways of searching end
  // here, so results look the same whether they came from a number or a name.
  auto finish = [this](const std::vector<std::string>& jids) {
    FetchVCards(jids, [this, jids] {
      ProtoValue batch(ProtoValue::ArrayType);
      ProtoValue common(ProtoValue::ArrayType);
      // Sends the collected records as one event and starts a new batch. Called with an empty
      // batch, it sends the empty list that marks the end.
      auto flush = [&] {
        ProtoValue data(ProtoValue::ObjectType);
        data[u"vctItm"] = batch;
        PostEvent(IMEVT_FIND_FRIENDS_RESULT, 0, 0, data);
        batch = ProtoValue(ProtoValue::ArrayType);
      };
      for (const std::string& jid : jids) {
        const auto u = m_users.find(jid);
        // An address whose vCard gave no number has no entry and is left out of the results.
        if (u == m_users.end()) continue;
        ProtoValue record;
        u->second.GenerateValue(record, true);
        batch.append(record);
        // Games both of us played.
        ProtoValue games(ProtoValue::ArrayType);
        const ProtoValue& mine = m_self.objExtra[u"arrPlayedGames"];
        const ProtoValue& theirs = u->second.objExtra[u"arrPlayedGames"];
        for (unsigned int i = 0; i < theirs.size(); ++i)
          for (unsigned int j = 0; j < mine.size(); ++j)
            if (theirs[i].integer() == mine[j].integer()) games.append(theirs[i]);
        ProtoValue c(ProtoValue::ObjectType);
        c[u"ui32Uid"] = static_cast<unsigned int>(u->second.ui32Uid);
        c[u"arrCommPlayedGames"] = games;
        common.append(c);
        // 45 results go out as 20, 20 and 5, followed by the empty list. With exactly 40 the batch
        // is empty after the loop, so only the closing list follows.
        if (batch.size() == 20) flush();
      }
      if (batch.size()) flush();
      flush();  // the empty list ends the answer
      ProtoValue data(ProtoValue::ObjectType);
      data[u"vctItm"] = common;
      PostEvent(IMEVT_COMM_PLAYED_GAMES_RESULT, 0, 0, data);
    });
  };
  // Every answer ends with an empty list, a failed one too: the find window waits for it.
  auto fail = [this](const char* why) {
    Failed(why);
    ProtoValue data(ProtoValue::ObjectType);
    data[u"vctItm"] = ProtoValue(ProtoValue::ArrayType);
    PostEvent(IMEVT_FIND_FRIENDS_RESULT, 0, 0, data);
  };
  if (!Ready()) return fail("服务器连接已断开！");
  // Up to ten digits are taken as a user number and looked up directly; a name made of digits only
  // is therefore not searched for in the directory.
  const bool digits = !text.empty() && text.size() <= 10 && text.find_first_not_of("0123456789") == std::string::npos;
  if (digits) {
    const std::uint64_t uid = ParseNumber(text, 0xFFFFFFFFu);
    return ResolveUid(static_cast<std::uint32_t>(uid), [finish](const std::string& jid) {
      finish(jid.empty() ? std::vector<std::string>{} : std::vector<std::string>{jid});
    });
  }
  const std::string search = "search." + m_req.domain;
  // The feature was recorded in SyncStep2 under the component's host, which is why the key starts
  // with it.
  if (!HasFeature(search + "#jabber:iq:search")) return fail("服务器不提供用户搜索");
  // The e-mail field goes along: some directories fail a query that lacks it.
  const std::string wanted = Escape(text.substr(0, 256));
  Iq("<iq type='set' to='" + Escape(search) + "'><query xmlns='jabber:iq:search'><nick>" + wanted + "</nick><email>" +
         wanted + "</email></query></iq>",
     [this, finish](xmpp_stanza_t* a) {
       // No link gives an empty result, so the closing event is still sent.
       if (!a) return finish({});
       std::vector<std::string> jids;
       xmpp_stanza_t* q = Child(a, "query", "jabber:iq:search");
       // At most 100 addresses are taken, and the user's own is left out.
       for (xmpp_stanza_t* c = q ? xmpp_stanza_get_children(q) : nullptr; c && jids.size() < 100;
            c = xmpp_stanza_get_next(c))
         if (xmpp_stanza_is_tag(c) && !Attr(c, "jid").empty() && messra_xmpp::BareJid(Attr(c, "jid")) != m_ownJid)
           jids.push_back(messra_xmpp::BareJid(Attr(c, "jid")));
       finish(jids);
     });
}

// ---- settings ----

ProtoValue Net::ParseSettings(xmpp_stanza_t* items) const {
  // Reads both the answer at login and later notices. Elements other than "i" and "s" are ignored,
  // and a missing item gives an empty object.
  ProtoValue out(ProtoValue::ObjectType);
  xmpp_stanza_t* settings = Child(Child(items, "item"), "settings", kNsSettings);
  for (xmpp_stanza_t* c = settings ? xmpp_stanza_get_children(settings) : nullptr; c; c = xmpp_stanza_get_next(c)) {
    if (!xmpp_stanza_is_tag(c) || out.size() >= 4096) continue;
    const std::string id = Attr(c, "id");
    // The fallback lies above the limit, so an unreadable id can be told from a valid 0 and is
    // skipped.
    if (ParseNumber(id, 0xFFFFFFFFu, 0xFFFFFFFFFFull) > 0xFFFFFFFFu) continue;
    if (std::strcmp(xmpp_stanza_get_name(c), "i") == 0) {
      const std::string t = Text(c);
      // Stored as the 64-bit pattern; negative values come back as their two's complement.
      const std::uint64_t v = ParseNumber(t, ~0ull, 0);
      out[W(id)] = ProtoValue(static_cast<std::uint64_t>(v));
    } else if (std::strcmp(xmpp_stanza_get_name(c), "s") == 0) {
      out[W(id)] = W(Text(c));
    }
  }
  return out;
}

// Subscribes with the full address, so the notices come to this very session and changes made in
// another one are seen here.
void Net::SubscribeSettings() {
  const std::string full = m_ownJid + "/" + m_session.owner().options().resource;
  Iq("<iq type='set' to='" + Escape(m_ownJid) + "'><pubsub xmlns='" + std::string(kNsPubsub) + "'><subscribe node='" +
         kNsSettings + "' jid='" + Escape(full) + "'/></pubsub></iq>",
     nullptr);
}

// Publishes the complete record, since the item replaces the stored one; changes serves only to
// decide which dependent nodes need an update. The "whitelist" access keeps the settings from
// other users.
void Net::PublishSettings(const ProtoValue& all, const ProtoValue& changes) {
  if (!Ready()) return;
  std::string payload = std::string("<settings xmlns='") + kNsSettings + "'>";
  for (auto it = all.begin(); it != all.end(); ++it) {
    if (it->isInt())
      payload += "<i id='" + Escape(U8(it.key())) + "'>" + std::to_string(it->integer()) + "</i>";
    else if (it->isString())
      payload += "<s id='" + Escape(U8(it.key())) + "'>" + Escape(U8(it->string())) + "</s>";
  }
  payload += "</settings>";
  const bool skinChanged = changes.has_member(u"263");
  const bool friendsChanged = changes.has_member(u"259");
  const bool gamingChanged = changes.has_member(u"260");
  // Must be set before sending. The server sends our own publication back as a notice, and
  // HandleSettingsNotice then finds no difference and raises nothing. The publishing functions
  // called below read their settings from here too.
  m_settings = all;
  Iq("<iq type='set'>" + PubsubPublish(kNsSettings, "current", payload, "whitelist") + "</iq>",
     [this, skinChanged, friendsChanged, gamingChanged](xmpp_stanza_t* a) {
       if (!a) return;
       if (!IsResult(a)) return Failed("设置保存失败");
       // The dependent nodes are touched only after the settings are stored, so what friends see
       // does not run ahead of a refused change.
       if (skinChanged) PublishSkin();
       if (friendsChanged) {
         // Turning the setting off deletes the node, so the list published earlier can no longer
         // be read.
         if (m_settings[u"259"].integer())
           PublishFriendList();
         else
           Iq("<iq type='set'><pubsub xmlns='http://jabber.org/protocol/pubsub#owner'><delete node='" +
                  std::string(kNodeFriends) + "'/></pubsub></iq>",
              nullptr);
       }
       if (gamingChanged) PublishGaming();
     });
}

// Takes over settings saved by another session of the same account. Only new or differing values
// go into the event, whose first parameter 1 tells it from the complete record sent at login with
// 0.
void Net::HandleSettingsNotice(xmpp_stanza_t* event) {
  xmpp_stanza_t* items = Child(event, "items");
  if (Attr(items, "node") != kNsSettings) return;
  const ProtoValue fresh = ParseSettings(items);
  ProtoValue changes(ProtoValue::ObjectType);
  for (auto it = fresh.begin(); it != fresh.end(); ++it)
    if (!(m_settings[it.key()] == *it)) changes[it.key()] = *it;
  // Replaced after the comparison, which needs the old values, and before the return below, so the
  // held record matches the server's in either case.
  m_settings = fresh;
  if (changes.size() == 0) return;  // our own publication coming back
  // The client compares with its current values before storing the record itself.
  PostEvent(IMEVT_SYS_CONFIG_LOADED, 1, 0, changes);
}

}  // namespace messra
