#pragma once
// The network side of a session: owns libstrophe's context and connection and runs on the session's
// network thread only. It speaks the protocol and hands finished answers to the user-interface thread.

#include <strophe.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Session.h"
#include "messra/UserInfo.h"

namespace messra {

class Talk;

struct RosterItem {
  std::string name;  // remark
  std::vector<std::string> groups;
  std::string subscription = "none";
  bool ask = false;
};

struct Category {
  std::uint32_t id = 0;
  std::string name;
  std::uint32_t order = 0;
};

struct FriendExtra {
  std::uint32_t since = 0;
  std::uint16_t game = 0;
  std::string role;
};

struct PresenceState {
  std::uint8_t state = 0;
  std::uint8_t status2 = 0;
  std::uint8_t device = 0;
  std::string sign;
  std::string photoHash;
  bool photo = false;  // the presence announced a hash (empty: no picture)
  std::uint32_t rev = 0;  // the vCard's revision as presence announces it
};

class Net {
 public:
  explicit Net(MessraSession::Impl& session);
  ~Net();

  // One turn of libstrophe, which first writes what is queued, then serves what has come, without waiting;
  // then, unless the next turn may have work already, a wait of at most `maxWaitMs` (-1: no bound of the
  // caller's) for the connection, the next timer or `wakeFd` becoming readable, which it then clears.
  // False when there is no connection to serve.
  bool RunOnce(int wakeFd, int maxWaitMs);
  bool HasConnection() const { return m_conn != nullptr; }
  bool Connecting() const { return m_conn && xmpp_conn_is_connecting(m_conn); }

  void Login(const LoginRequest& request);
  void Logout(int reason);
  void StartPing(int intervalMs, int timeoutMs);
  // `game` and `roles` (the record's "objOnlineGameRoles" form) count only in the gaming state.
  void SetState(std::uint8_t state, std::uint16_t game = 0, const ProtoValue& roles = ProtoValue::null);
  void SetDebug(bool on) { m_debug = on; }
  void SetVersion(const std::string& version) { m_version = version; }
  // Runs once, inside the next log-out before the closing tag goes out: a test holds the reading there
  // while it puts stanzas on the wire. Null removes it.
  void SetBeforeCloseForTesting(std::function<void()> hook) { m_beforeCloseForTesting = std::move(hook); }

  void Apply(std::uint32_t uid, const std::string& text, std::uint32_t fgId, std::uint32_t game,
             const std::string& role);
  void Reply(std::uint32_t uid, bool accept, std::uint32_t fgId);
  void SetRemark(std::uint32_t uid, const std::string& remark);
  void SetStar(std::uint32_t uid, bool star);
  void DeleteFriend(std::uint32_t uid);
  void MoveFriend(std::uint32_t uid, std::uint32_t fgId);
  void AddCategory(const std::string& name);
  void RenameCategory(std::uint32_t id, const std::string& name);
  void DeleteCategory(std::uint32_t id);

  void FetchUser(std::uint32_t uid);
  void FetchSelf(bool levelCheck);
  void ModifySelf(const ProtoValue& changes);
  void UserFriends(std::uint32_t uid);
  void UserSkin(std::uint32_t uid);
  void OnlineRole(std::uint32_t uid);
  void Find(const std::string& text);
  void PublishSettings(const ProtoValue& all, const ProtoValue& changes);

  // Groups, messages and files.
  Talk& talk() { return *m_talk; }

 private:
  friend class Talk;

  using IqDone = std::function<void(xmpp_stanza_t* answer)>;  // null when the link went down

  // Plumbing.
  void Iq(const std::string& xml, IqDone done);
  void Send(const std::string& xml);
  static int OnIqAnswer(xmpp_conn_t*, xmpp_stanza_t*, void*);
  static void OnConn(xmpp_conn_t*, xmpp_conn_event_t, int, xmpp_stream_error_t*, void*);
  static int OnPresence(xmpp_conn_t*, xmpp_stanza_t*, void*);
  static int OnIq(xmpp_conn_t*, xmpp_stanza_t*, void*);
  static int OnMessage(xmpp_conn_t*, xmpp_stanza_t*, void*);
  static int OnCertFail(const xmpp_tlscert_t*, const char*);
  static int OnSocket(xmpp_conn_t*, void* sock);
  // Bytes the connection has read from its socket so far; none when the socket cannot tell.
  std::optional<std::uint64_t> SocketTaken() const;
  // The socket still holds data the server has not acknowledged.
  bool SocketUnacked() const;
  void Wait(int wakeFd, int timeoutMs);
  // Sends the ping when due, drops the link when its answer is overdue.
  void ServePing();
  std::uint64_t PingDueAt() const;
  int PingDueInMs() const;
  static void OnLog(void*, xmpp_log_level_t, const char*, const char*);
  void Connected();
  void Disconnected(int error, xmpp_stream_error_t* streamError);
  void Drop();
  bool Ready() const { return m_conn && m_online; }
  void Failed(const std::string& message);
  // Answers a message or subscription request from an account without a number with a stanza error
  // and logs it; the windows never see such senders.
  void RefuseUnnumbered(const char* stanza, const std::string& to, const std::string& id);

  // Login pipeline.
  void SyncStep1();
  void SyncStep2();
  void FinishLogin();
  void SendPresence();
  std::string PresenceXml(const std::string& to = {}) const;

  // Protocol pieces.
  void ParseRosterItem(xmpp_stanza_t* item);
  void HandleRosterPush(xmpp_stanza_t* query);
  void SetRosterItem(const std::string& jid, const RosterItem& item, IqDone done = nullptr);
  // A change of one field or two of a roster item.
  using RosterEdit = std::function<void(RosterItem&)>;
  // The server stores whole items, so a second edit sent before the first is answered would carry the
  // item without it. A friend's edits therefore go one set at a time, each built, when it is sent, from
  // the item the server holds with the edits queued behind it applied.
  void EditRosterItem(const std::string& jid, RosterEdit edit);
  void SendRosterEdits(const std::string& jid);
  void SaveFriendStore();
  void ParseFriendStore(xmpp_stanza_t* query);
  user_info ParseVCard(xmpp_stanza_t* vcard, const std::string& jid) const;
  std::string VCardXml(const user_info& u) const;
  void FetchVCards(const std::vector<std::string>& jids, std::function<void()> done);
  void ResolveUid(std::uint32_t uid, std::function<void(const std::string& jid)> done);
  void PublishUid();
  user_info FriendRecord(const std::string& jid) const;
  std::uint32_t CategoryOf(const RosterItem& item) const;
  std::string CategoryName(std::uint32_t id) const;
  ProtoValue ParseSettings(xmpp_stanza_t* items) const;
  void HandleSettingsNotice(xmpp_stanza_t* event);
  void PublishFriendList();
  void PublishSkin();
  void PublishGaming();
  void HandleGameNotice(const std::string& from, xmpp_stanza_t* items);
  void PostGame(std::uint32_t uid, std::uint16_t game, const ProtoValue& roles);
  void SubscribeSettings();
  bool HasFeature(const std::string& feature) const { return m_features.count(feature) != 0; }

  // Sending to the user-interface thread.
  void Post(std::function<void(MessraSession&)> fn);
  void PostUser(const user_info& u, bool raise);
  void PostEvent(unsigned long event, unsigned int p1, long p2, const ProtoValue& data = ProtoValue::null);

  MessraSession::Impl& m_session;
  xmpp_ctx_t* m_ctx = nullptr;
  xmpp_log_t m_log{};
  xmpp_conn_t* m_conn = nullptr;
  std::uint64_t m_connSerial = 0;  // counts the connections made: a freed one's address may come back
  LoginRequest m_req;
  std::string m_ownJid;  // bare
  bool m_online = false;   // login finished (event 1 success sent)
  bool m_debug = false;
  std::string m_version = "1.0";
  int m_logoutReason = 0;
  bool m_tlsFailed = false;
  std::string m_saslFailure;
  unsigned m_nextId = 1;
  std::map<std::string, IqDone> m_pending;
  int m_syncOutstanding = 0;
  bool m_pingArmed = false;
  int m_sock = -1;        // of the connection, as libstrophe made it
  int m_drainTurns = 0;   // turns that must not wait: TLS may hold data already read
  bool m_closing = false;  // a log-out or drop has begun
  int m_pingIntervalMs = 30000;
  int m_pingTimeoutMs = 15000;
  bool m_pingWaiting = false;
  std::uint64_t m_pingSentAt = 0;
  std::uint8_t m_state = 1;
  bool m_invisibleList = false;

  // Sync results.
  user_info m_self;
  std::map<std::string, RosterItem> m_roster;
  // Friends with a roster set of this session unanswered, and the edits waiting for its answer.
  struct RosterEdits {
    std::vector<RosterEdit> queued;
    bool inFlight = false;
  };
  std::map<std::string, RosterEdits> m_rosterEdits;
  // The roster's version (XEP-0237) and whose roster it is: a reconnect of the same account asks only
  // for what changed since.
  std::string m_rosterVer;
  std::string m_rosterOwner;
  std::vector<Category> m_categories;
  std::map<std::string, FriendExtra> m_friendExtra;
  std::map<std::string, user_info> m_users;  // by bare JID, from vCards
  std::map<std::string, std::uint32_t> m_uidByJid;
  std::map<std::uint32_t, std::string> m_jidByUid;
  std::map<std::string, PresenceState> m_presence;
  std::map<std::string, std::uint32_t> m_rev;  // vCard revisions we hold
  // The XEP-0153 photo hash the held vCard was fetched for; absent until one was announced.
  std::map<std::string, std::string> m_photoHash;
  std::uint32_t m_selfRev = 0;
  std::set<std::string> m_features;
  std::set<std::string> m_components;
  std::set<std::string> m_incomingApplies;  // requests this session has not answered
  std::set<std::string> m_answeredHere;
  std::vector<std::string> m_answeredAway;  // found answered at a reconnect: told after the login events
  ProtoValue m_settings{ProtoValue::ObjectType};
  ProtoValue m_accountData{ProtoValue::ObjectType};
  std::vector<std::u16string> m_voice;
  std::int64_t m_timeOffset = 0;
  std::unique_ptr<Talk> m_talk;
  std::function<void()> m_beforeCloseForTesting;
};

}  // namespace messra
