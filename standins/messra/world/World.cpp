/*
 * Fills a running XMPP server with the accounts, friendships, rooms and pubsub items described by
 * a JSON document, acting as an ordinary client that logs in as each account in turn. Data moves
 * from JSON fields into stanza strings, and the request answers that are checked turn into true or
 * an error text kept by Fail. Accounts come first, because later steps look up their passwords,
 * profiles and category names in maps that AddAccount fills. Room memberships gather in memory and
 * are written last, in one go per account. StartSeeded wraps all this in a cache on disk, so a
 * world is seeded once and then copied.
 */
#include "World.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>
#include <random>
#include <set>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <ctime>

#include <sqlite3.h>

#include "OwnFile.h"
#include "Xml.h"
#include "XmppSync.h"

namespace messra_server {
namespace {

using messra_xmpp::Escape;

messra_xmpp::SyncOptions SyncFor(const MessraServer& server) {
  messra_xmpp::SyncOptions o;
  o.port = server.port();
  o.domain = server.domain();
  o.caFile = server.caFile();
  return o;
}

// A missing key, a string or a fraction gives "0", which callers use to mean "no id". A whole
// number written as 5.0 counts as integral and gives "5". The value must not be negative, since it
// is read as unsigned.
std::string Num(const Json::Value& v, const char* key) {
  return v.isMember(key) && v[key].isIntegral() ? std::to_string(v[key].asUInt64()) : "0";
}

// Numbers are not converted: a field that holds 12 rather than "12" reads as empty, the same as a
// missing one.
std::string Str(const Json::Value& v, const char* key) {
  return v.isMember(key) && v[key].isString() ? v[key].asString() : "";
}

// Account names are case-insensitive on the server, which keeps them in lower case.
std::string ServerNode(const std::string& account) {
  std::string node = messra_xmpp::EscapeNode(account);
  // The lambda takes unsigned char because tolower is undefined for the negative values a plain
  // char can hold, as the bytes of UTF-8 names may be.
  std::transform(node.begin(), node.end(), node.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return node;
}

// The server's database, open for the rosters; null when it cannot be opened.
struct RosterDb {
  explicit RosterDb(const MessraServer& server) {
    // Opened without the create flag, so a missing database is an error here rather than a new,
    // empty file. SQLite may hand back a handle even when opening fails, hence the close before
    // the pointer is cleared.
    if (sqlite3_open_v2(server.databaseFile().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
      sqlite3_close(db);
      db = nullptr;
    }
    if (db) sqlite3_busy_timeout(db, 10000);  // the running server writes too
  }
  ~RosterDb() { sqlite3_close(db); }
  // Runs `sql` with text parameters; true when it ran (and, with `row`, gave a row).
  bool Run(const char* sql, const std::vector<std::string>& params, bool row = false) {
    // The statement is prepared, stepped once and finalized on each call, so a query gives at most
    // its first row and its columns are not read. Parameters are numbered from 1 in SQL but from 0
    // in the vector, hence the i + 1.
    sqlite3_stmt* stmt = nullptr;
    if (!db || sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) return false;
    for (std::size_t i = 0; i < params.size(); ++i)
      sqlite3_bind_text(stmt, static_cast<int>(i + 1), params[i].c_str(), -1, SQLITE_TRANSIENT);
    const int rc = sqlite3_step(stmt);
    sqlite3_finalize(stmt);
    // With `row` set, a query that finds nothing counts as false, which is how HasRoster tells the
    // two cases apart. Without it, both "done" and "a row" count as success.
    return row ? rc == SQLITE_ROW : rc == SQLITE_DONE || rc == SQLITE_ROW;
  }
  sqlite3* db = nullptr;
};

// The user column holds the lower-case node, so the lookup has to go through ServerNode just as
// WriteRosters does; the plain account name could miss an existing roster.
bool HasRoster(RosterDb& db, const MessraServer& server, const std::string& account) {
  return db.Run("SELECT 1 FROM prosody WHERE host = ?1 AND user = ?2 AND store = 'roster' LIMIT 1",
                {server.domain(), ServerNode(account)}, true);
}

// Every account's roster as the server's SQL storage keeps it, in one transaction: a row per peer
// (mutual subscription, its group) and the roster's own data (version, pending requests) under "".
bool WriteRosters(RosterDb& db, const MessraServer& server,
                  const std::map<std::string, std::vector<std::pair<std::string, std::string>>>& rosters) {
  Json::StreamWriterBuilder json;
  // An empty indentation makes the writer put each value on one line.
  json["indentation"] = "";
  json["emitUTF8"] = true;
  const char* insert = "INSERT INTO prosody (host, user, store, key, type, value) VALUES (?1, ?2, 'roster', ?3, 'json', ?4)";
  // IMMEDIATE takes the write lock at the start, so a busy server is waited for here, within the
  // timeout set on opening, and not halfway through the inserts. If it fails, `ok` keeps the
  // inserts from running outside a transaction.
  bool ok = db.Run("BEGIN IMMEDIATE", {});
  for (const auto& [self, peers] : rosters) {
    const std::string user = ServerNode(self);
    ok = ok && db.Run(insert, {server.domain(), user, "", R"({"__hash":[false,{"pending":{},"version":1}]})"});
    for (const auto& [peer, group] : peers) {
      Json::Value item(Json::objectValue);
      item["approved"] = "true";
      item["subscription"] = "both";
      // Groups are a set written as an object, with the name as key and true as value: a friend in
      // "Work" gets {"Work":true}, and one without a group gets {}.
      item["groups"] = Json::Value(Json::objectValue);
      if (!group.empty()) item["groups"][group] = true;
      ok = ok && db.Run(insert, {server.domain(), user, ServerNode(peer) + "@" + server.domain(),
                                 Json::writeString(json, item)});
    }
  }
  // A rollback that works also returns true from Run, so `ok` has to be tested again or a failed
  // write would be reported as done.
  return db.Run(ok ? "COMMIT" : "ROLLBACK", {}) && ok;
}

// False both for an error answer and for a null one, so callers need no separate null check.
bool Ok(const messra_xmpp::StanzaPtr& answer) { return answer && messra_xmpp::Attr(answer.get(), "type") == "result"; }

// The payload and the access model go in as they are, so the caller must pass finished XML with
// its text already escaped. The item id is fixed, so publishing again replaces the earlier item
// instead of adding a second. The options travel with the item, so a node made by this publish
// starts with the wanted access.
std::string Publish(const std::string& node, const std::string& payload, const std::string& access) {
  return "<pubsub xmlns='http://jabber.org/protocol/pubsub'><publish node='" + Escape(node) +
         "'><item id='current'>" + payload +
         "</item></publish><publish-options><x xmlns='jabber:x:data' type='submit'>"
         "<field var='FORM_TYPE' type='hidden'><value>http://jabber.org/protocol/pubsub#publish-options</value></field>"
         "<field var='pubsub#persist_items'><value>true</value></field>"
         "<field var='pubsub#access_model'><value>" +
         access + "</value></field></x></publish-options></pubsub>";
}

// Both parts are escaped here, so callers pass raw text and can join the results into one form.
std::string Field(const std::string& var, const std::string& value) {
  return "<field var='" + Escape(var) + "'><value>" + Escape(value) + "</value></field>";
}

// The IM library's own room list in private storage, and the groups module's "open to registration".
constexpr char kNsRooms[] = "urn:tarvello:messra:rooms";
constexpr char kFieldOpen[] = "{urn:tarvello:messra:0}roomconfig_open";

std::string Flag(bool on) { return on ? "1" : "0"; }

// Room vCards keep the head as PHOTO/EXTVAL; the empty BINVAL is there because the server hashes the
// photo's BINVAL for every room presence and fails on a photo without one.
std::string RoomPhoto(const std::string& url) {
  return url.empty() ? "" : "<PHOTO><EXTVAL>" + Escape(url) + "</EXTVAL><BINVAL/></PHOTO>";
}

}  // namespace

World::World(MessraServer& server) : m_server(server) {}

// This hex digest, not the text itself, is what the server knows as an account's password.
// Registration and every later login must both go through it, or the login is refused.
std::string World::Digest(const std::string& password) { return messra_xmpp::Md5Hex(password); }

// Returns false so that callers can write `return Fail(...)` or `Ok(...) || Fail(...)`. It takes
// m_mutex itself, so it must not be called with that lock held. A later failure replaces the
// earlier text.
bool World::Fail(const std::string& why) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_error = why;
  return false;
}

bool World::EnsureAdmin() {
  if (!m_adminPassword.empty()) return true;
  // The admin's password lives only in the server's own folder.
  const std::string secretFile = m_server.dir() + "/admin.secret";
  std::ifstream in(secretFile);
  // A missing or empty file leaves the password empty, which is the sign to make a new one. A
  // server folder that already has the file keeps its password, so it still matches the account
  // stored there.
  std::getline(in, m_adminPassword);
  if (m_adminPassword.empty()) {
    std::random_device rd;
    m_adminPassword = Digest(std::to_string(rd()) + std::to_string(rd()) + std::to_string(rd()));
    std::string error;
    // Saved before the account is registered: the other way round, a failed write would leave an
    // admin account on the server whose password nobody has.
    if (!WriteOwnFile(secretFile, m_adminPassword + "\n", &error)) return Fail("admin account: " + error);
  }
  messra_xmpp::XmppSync c(SyncFor(m_server));
  if (!c.Register(m_server.adminAccount(), m_adminPassword) || !c.Login(m_server.adminAccount(), m_adminPassword))
    return Fail("admin account: " + c.error());
  // The number -> address node: anyone reads, only the admin publishes.
  c.Iq("<iq type='set' to='" + Escape(m_server.pubsubHost()) +
       "'><pubsub xmlns='http://jabber.org/protocol/pubsub'><create node='" + messra_xmpp::kNsUidNode +
       "'/><configure><x xmlns='jabber:x:data' type='submit'>"
       "<field var='FORM_TYPE' type='hidden'><value>http://jabber.org/protocol/pubsub#node_config</value></field>"
       "<field var='pubsub#access_model'><value>open</value></field>"
       "<field var='pubsub#persist_items'><value>true</value></field>"
       "<field var='pubsub#max_items'><value>max</value></field></x></configure></pubsub></iq>");
  return true;
}

// libstrophe contexts on several threads lose connections now and then: seed on one.
constexpr int kSeedThreads = 1;

// Threads draw the next index from a shared counter, so each index is taken once. The first false
// stops further draws, while calls already running finish before the join. `work` may run on
// another thread, so what it shares needs care. With one thread the indices run in rising order,
// and Seed's second pass counts on that.
bool World::Parallel(std::size_t n, const std::function<bool(std::size_t)>& work) {
  std::atomic<std::size_t> next{0};
  std::atomic<bool> ok{true};
  std::vector<std::thread> threads;
  for (int t = 0; t < kSeedThreads; ++t)
    threads.emplace_back([&] {
      // `ok` is tested before the counter moves, so after a failure no new index is taken. With n
      // = 2 a lone thread draws 0, 1 and 2, and the 2 ends its loop.
      for (std::size_t i; ok && (i = next++) < n;)
        if (!work(i)) ok = false;
    });
  for (auto& t : threads) t.join();
  return ok;
}

// One admin login serves the whole list, which is why Seed collects numbers and calls this once.
// The admin password must already be set by EnsureAdmin. The uid is the item id, so publishing a
// number again replaces its address. The first refusal stops the list, leaving the earlier numbers
// published.
bool World::PublishNumbers(const std::vector<std::pair<std::string, std::string>>& numbers) {
  if (numbers.empty()) return true;
  messra_xmpp::XmppSync admin(SyncFor(m_server));
  if (!admin.Login(m_server.adminAccount(), m_adminPassword)) return Fail("admin login: " + admin.error());
  for (const auto& [uid, jid] : numbers)
    if (!Ok(admin.Iq("<iq type='set' to='" + Escape(m_server.pubsubHost()) +
                     "'><pubsub xmlns='http://jabber.org/protocol/pubsub'><publish node='" + messra_xmpp::kNsUidNode +
                     "'><item id='" + uid + "'><user xmlns='" + messra_xmpp::kNs + "' jid='" + Escape(jid) +
                     "'/></item></publish></pubsub></iq>")))
      return Fail(jid + ": number not published");
  return true;
}

// Registers the account, logs in as it and stores its own data through that one session: vCard,
// categories, account data, settings. With `publishNumber` the admin publishes its number at once;
// without it the number waits in m_pendingNumbers for the caller to publish with the rest.
bool World::AddAccount(const Json::Value& a, bool publishNumber) {
  const std::string account = Str(a, "account"), password = Str(a, "password");
  const std::string uid = Num(a, "uid");
  if (account.empty() || password.empty() || uid == "0") return Fail("an account needs account, password and uid");
  if (!EnsureAdmin()) return false;
  const std::string node = messra_xmpp::EscapeNode(account);
  const std::string digest = Digest(password);
  messra_xmpp::XmppSync c(SyncFor(m_server));
  if (!c.Register(node, digest) || !c.Login(node, digest)) return Fail(account + ": " + c.error());
  {
    // Recorded only after the login worked, so a name found in m_passwords means an account that
    // exists on the server, with its profile at hand. The other methods rely on this when they
    // check m_passwords. The lock is there because Parallel may run this on worker threads.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_passwords[account] = password;
    m_profiles[account] = a;
  }

  // Joined with commas and no trailing one: [3, 7] becomes "3,7", and a missing list becomes an
  // empty attribute.
  std::string games;
  for (const auto& g : a["games"]) games += (games.empty() ? "" : ",") + std::to_string(g.asUInt());
  std::string vcard = "<vCard xmlns='vcard-temp'><FN>" + Escape(Str(a, "nick")) + "</FN><NICKNAME>" +
                      Escape(Str(a, "nick")) + "</NICKNAME><UID>" + uid + "</UID><DESC>" + Escape(Str(a, "intro")) +
                      "</DESC>";
  // The date is one number, year first: 19900517 gives 1990 from / 10000, 05 from / 100 % 100 and
  // 17 from % 100, so "1990-05-17". Zero or no birthday leaves BDAY out. The remainders also cap
  // the digits, so the text fits the buffer.
  if (const auto b = a.get("birthday", 0).asUInt()) {
    char bday[16];
    std::snprintf(bday, sizeof bday, "%04u-%02u-%02u", b / 10000 % 10000, b / 100 % 100, b % 100);
    vcard += std::string("<BDAY>") + bday + "</BDAY>";
  }
  if (!Str(a, "icon_url").empty()) vcard += "<PHOTO><EXTVAL>" + Escape(Str(a, "icon_url")) + "</EXTVAL></PHOTO>";
  // The fields a plain vCard has no place for go into one extra element as attributes. Num fills
  // absent ones with "0"; nickmax alone falls back to "3".
  vcard += std::string("<x xmlns='") + messra_xmpp::kNs + "' sign='" + Escape(Str(a, "sign")) + "' account='" +
           Escape(account) + "' sex='" + Num(a, "sex") + "' province='" + Num(a, "province") + "' city='" +
           Num(a, "city") + "' star='" + Num(a, "star_sign") + "' level='" + Num(a, "level") + "' score='" +
           Num(a, "score") + "' leveltext='" + Escape(Str(a, "level_text")) + "' nickmod='0' nickmax='" +
           (a.isMember("nick_changes") ? Num(a, "nick_changes") : "3") + "' icon='" + Num(a, "icon") +
           "' platform='" + Num(a, "platform") + "' skin='" + (a["settings"].isMember("263") ? Num(a["settings"], "263") : "0") +
           "' games='" + games + "' srcgame='" + Num(a, "source_game") + "' srcrole='" + Escape(Str(a, "source_role")) +
           "'/></vCard>";
  if (!Ok(c.Iq("<iq type='set'>" + vcard + "</iq>"))) return Fail(account + ": vCard refused");

  std::string cats = std::string("<categories xmlns='") + messra_xmpp::kNs + "'>";
  // Counts only the categories that are written: an entry with id 0 is skipped without using up a
  // position, so the order has no gaps.
  unsigned order = 1;
  for (const auto& cat : a["categories"]) {
    const auto id = cat.get("id", 0).asUInt();
    if (!id) continue;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      // Kept for Category, which later turns the ids given in friendships into roster group names.
      // Friendships made before this would end up without a group.
      m_categories[account][id] = cat.get("name", "").asString();
    }
    cats += "<c id='" + std::to_string(id) + "' order='" + std::to_string(order++) + "' name='" +
            Escape(cat.get("name", "").asString()) + "'/>";
  }
  if (!Ok(c.Iq("<iq type='set'><query xmlns='jabber:iq:private'>" + cats + "</categories></query></iq>")))
    return Fail(account + ": categories refused");
  // On a const value a missing key reads as null, and Num then gives "0" for every switch, so the
  // block is optional in the JSON.
  const Json::Value& data = a["account_data"];
  if (!Ok(c.Iq(std::string("<iq type='set'><query xmlns='jabber:iq:private'><account xmlns='") + messra_xmpp::kNs +
               "'><switches faction='" + Num(data, "faction") + "' mail='" + Num(data, "mail") + "' group='" +
               Num(data, "group") + "' tmpgroup='" + Num(data, "tmpgroup") + "'/></account></query></iq>")))
    return Fail(account + ": account data refused");

  std::string settings = std::string("<settings xmlns='") + messra_xmpp::kNsSettings + "'>";
  // Whole numbers become <i> and strings <s>, so the type survives; a value of another type is
  // left out. A missing "settings" is null and has no member names, which still publishes an empty
  // list.
  for (const auto& id : a["settings"].getMemberNames()) {
    const Json::Value& v = a["settings"][id];
    if (v.isIntegral())
      settings += "<i id='" + Escape(id) + "'>" + std::to_string(v.asUInt64()) + "</i>";
    else if (v.isString())
      settings += "<s id='" + Escape(id) + "'>" + Escape(v.asString()) + "</s>";
  }
  if (!Ok(c.Iq("<iq type='set'>" + Publish(messra_xmpp::kNsSettings, settings + "</settings>", "whitelist") + "</iq>")))
    return Fail(account + ": settings refused");
  // The settings node is on a whitelist, so other accounts cannot read this value there. It is
  // published again under a node with open access for them. The answer is not checked, so a
  // refusal does not fail the account.
  if (a["settings"].isMember("263"))
    c.Iq("<iq type='set'>" +
         Publish("urn:tarvello:messra:skin",
                 std::string("<skin xmlns='") + messra_xmpp::kNs + "' id='" + Num(a["settings"], "263") + "'/>", "open") +
         "</iq>");
  c.Disconnect();

  const std::string jid = node + "@" + m_server.domain();
  if (publishNumber) return PublishNumbers({{uid, jid}});
  std::lock_guard<std::mutex> lock(m_mutex);
  // Locked because several AddAccount calls may add to the list at once; Seed reads it after
  // Parallel has joined its threads.
  m_pendingNumbers.emplace_back(uid, jid);
  return true;
}

// An unknown account or id gives an empty name, which callers take as "no group" and not as an
// error.
std::string World::Category(const std::string& account, std::uint32_t id) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  const auto a = m_categories.find(account);
  if (a == m_categories.end()) return {};
  const auto c = a->second.find(id);
  return c == a->second.end() ? std::string() : c->second;
}

// Needs three logins: a, then b, then a again. An approval can answer a request only once that
// request has arrived, and b's request is sent while a is logged out. The category ids are looked
// up per side, so each may file the other under a different group.
bool World::MakeFriends(const std::string& a, const std::string& b, std::uint32_t aCategory, std::uint32_t bCategory) {
  if (!m_passwords.count(a) || !m_passwords.count(b)) return Fail("friends of unknown accounts");
  const std::string ja = messra_xmpp::EscapeNode(a) + "@" + m_server.domain();
  const std::string jb = messra_xmpp::EscapeNode(b) + "@" + m_server.domain();
  auto befriend = [&](const std::string& self, const std::string& other, const std::string& group) {
    messra_xmpp::XmppSync c(SyncFor(m_server));
    if (!c.Login(messra_xmpp::EscapeNode(self), Digest(m_passwords[self]))) return Fail(self + ": " + c.error());
    const std::string peer = self == a ? jb : ja;
    // The roster item goes in before the presences, so the contact already has its group when the
    // subscription starts to change it.
    std::string item = "<iq type='set'><query xmlns='jabber:iq:roster'><item jid='" + Escape(peer) + "'>";
    if (!group.empty()) item += "<group>" + Escape(group) + "</group>";
    if (!Ok(c.Iq(item + "</item></query></iq>"))) return Fail(self + ": roster refused");
    // Approve theirs (or pre-approve), then ask for ours.
    c.Send("<presence type='subscribed' to='" + Escape(peer) + "'/>");
    c.Send("<presence type='subscribe' to='" + Escape(peer) + "'/>");
    c.Iq("<iq type='get'><ping xmlns='urn:xmpp:ping'/></iq>");  // the server has handled both
    (void)other;
    return true;
  };
  if (!befriend(a, b, Category(a, aCategory)) || !befriend(b, a, Category(b, bCategory))) return false;
  // b's request reached a while a was away: a grants it now.
  messra_xmpp::XmppSync c(SyncFor(m_server));
  if (!c.Login(messra_xmpp::EscapeNode(a), Digest(m_passwords[a]))) return Fail(a + ": " + c.error());
  c.Send("<presence type='subscribed' to='" + Escape(jb) + "'/>");
  // Presences get no answer of their own. The server handles a stream's stanzas in order, so a
  // reply to the ping shows that the approval before it has been handled.
  c.Iq("<iq type='get'><ping xmlns='urn:xmpp:ping'/></iq>");
  return true;
}

// Only the sender has to be known, since only the sender logs in. The message waits on the server
// because the recipient has no session at that time; if one were open, it would be delivered there
// instead.
bool World::SendOffline(const std::string& from, const std::string& to, const std::string& text) {
  if (!m_passwords.count(from)) return Fail("message from an unknown account");
  messra_xmpp::XmppSync c(SyncFor(m_server));
  if (!c.Login(messra_xmpp::EscapeNode(from), Digest(m_passwords[from]))) return Fail(from + ": " + c.error());
  c.Send("<message type='chat' to='" + Escape(messra_xmpp::EscapeNode(to) + "@" + m_server.domain()) + "'><body>" +
         Escape(text) + "</body></message>");
  c.Iq("<iq type='get'><ping xmlns='urn:xmpp:ping'/></iq>");
  return true;
}

// Joins, speaks and leaves in one session. MakeRoom makes rooms members-only, so `from` must have
// been given an affiliation before this is called.
bool World::SayInRoom(const std::string& from, const std::string& room, const std::string& text) {
  if (!m_passwords.count(from)) return Fail(room + ": message from an unknown account");
  messra_xmpp::XmppSync c(SyncFor(m_server));
  if (!c.Login(messra_xmpp::EscapeNode(from), Digest(m_passwords[from]))) return Fail(from + ": " + c.error());
  // Seated under its number, as the IM library seats members: archived messages of members who have
  // left are told apart by it.
  const std::string seat = room + "/" + Num(m_profiles[from], "uid");
  // No stanzas of history are asked for, since the session only speaks and would otherwise be sent
  // the room's past messages on joining.
  c.Send("<presence to='" + Escape(seat) +
         "'><x xmlns='http://jabber.org/protocol/muc'><history maxstanzas='0'/></x></presence>");
  c.Send("<message type='groupchat' to='" + Escape(room) + "'><body>" + Escape(text) + "</body></message>");
  c.Send("<presence type='unavailable' to='" + Escape(seat) + "'/>");
  return Ok(c.Iq("<iq type='get'><ping xmlns='urn:xmpp:ping'/></iq>")) || Fail(room + ": no answer");
}

std::string World::JidOf(const std::string& account) const {
  return messra_xmpp::EscapeNode(account) + "@" + m_server.domain();
}

// Only gathers XML in memory; nothing reaches the server until WriteRoomLists. There is no lock,
// so it must not be called from several threads at once. Factions pass the player's role key as
// `role`.
void World::ListRoom(const std::string& account, const std::string& room, const std::string& role) {
  m_roomLists[account] += "<r jid='" + Escape(room) + "' mode='0' role='" + Escape(role) + "'/>";
}

// Unlike the methods around it, this takes the owner's escaped node and the password in the form
// the server knows, since the admin's are already so. `config` is a run of finished Field strings.
// The order matters: join, configure, affiliations, vCard, subject, leave. The last ping confirms
// that the subject and the departure, which have no checked answer, were handled.
bool World::MakeRoom(const std::string& owner, const std::string& ownerPassword, const std::string& room,
                     const std::string& config, const std::vector<Affiliation>& affiliations,
                     const std::string& vcard, const std::string& subject) {
  messra_xmpp::XmppSync c(SyncFor(m_server));
  if (!c.Login(owner, ownerPassword)) return Fail(owner + ": " + c.error());
  // The join creates the room (locked until the configuration arrives); the server handles our stanzas in
  // order, so the form below finds it.
  c.Send("<presence to='" + Escape(room + "/seeder") + "'><x xmlns='http://jabber.org/protocol/muc'/></presence>");
  if (!Ok(c.Iq("<iq type='set' to='" + Escape(room) +
               "'><query xmlns='http://jabber.org/protocol/muc#owner'><x xmlns='jabber:x:data' type='submit'>" +
               Field("FORM_TYPE", "http://jabber.org/protocol/muc#roomconfig") +
               Field("muc#roomconfig_persistentroom", "1") + Field("muc#roomconfig_membersonly", "1") +
               Field("muc#roomconfig_whois", "anyone") + Field("muc#roomconfig_changesubject", "0") +
               Field("muc#roomconfig_enablearchiving", "1") + config + "</x></query></iq>")))
    return Fail(room + ": configuration refused");
  for (const auto& a : affiliations) {
    // One request per person, so a refusal can name who it was about. The nick is left out when
    // empty, so no blank one is stored.
    std::string item = "<item affiliation='" + a.affiliation + "' jid='" + Escape(a.jid) + "'";
    if (!a.nick.empty()) item += " nick='" + Escape(a.nick) + "'";
    if (!Ok(c.Iq("<iq type='set' to='" + Escape(room) + "'><query xmlns='http://jabber.org/protocol/muc#admin'>" +
                 item + "/></query></iq>")))
      return Fail(room + ": affiliation of " + a.jid + " refused");
  }
  if (!vcard.empty() && !Ok(c.Iq("<iq type='set' to='" + Escape(room) + "'>" + vcard + "</iq>")))
    return Fail(room + ": vCard refused");
  // Sent while still seated in the room: changing the subject is closed to ordinary occupants by
  // the configuration above, but the owner is a moderator there.
  if (!subject.empty())
    c.Send("<message type='groupchat' to='" + Escape(room) + "'><subject>" + Escape(subject) + "</subject></message>");
  c.Send("<presence type='unavailable' to='" + Escape(room + "/seeder") + "'/>");
  return Ok(c.Iq("<iq type='get'><ping xmlns='urn:xmpp:ping'/></iq>")) || Fail(room + ": no answer");
}

// Checks the members against the known accounts, builds the affiliations and the member list side
// by side, and only then creates the room as its owner. Messages come last, because their senders
// need the memberships.
bool World::AddGroup(const Json::Value& g) {
  const std::string id = Num(g, "id"), owner = Str(g, "owner");
  if (id == "0" || !m_passwords.count(owner)) return Fail("a group needs an id and a known owner");
  const std::string room = id + "@" + m_server.groupsHost(), name = Str(g, "name");
  // Read once, so the creation time and the join time of members without one of their own are the
  // same.
  const auto now = std::to_string(std::time(nullptr));
  // The owner is a member too, whether the list names it or not.
  Json::Value members = g["members"];
  // Works on a copy, as the owner may be added. With no "members" at all the value is null,
  // none_of is true for the empty range, and append turns it into a list of one.
  if (std::none_of(members.begin(), members.end(), [&](const Json::Value& m) { return Str(m, "account") == owner; })) {
    Json::Value self;
    self["account"] = owner;
    members.append(self);
  }
  std::vector<Affiliation> affiliations;
  std::string list;
  for (const auto& m : members) {
    const std::string account = Str(m, "account");
    if (!m_passwords.count(account)) return Fail(room + ": member " + account + " is unknown");
    // The owner gets role 1 whatever the list says, and a member without a role gets 3. Below, 1
    // maps to "owner", 2 to "admin" and anything else to "member".
    const auto role = account == owner ? 1u : m.get("role", 3).asUInt();
    const std::string card = Str(m, "card");
    affiliations.push_back({JidOf(account), role == 1 ? "owner" : role == 2 ? "admin" : "member", card});
    list += "<m jid='" + Escape(JidOf(account)) + "' remark='" + Escape(Str(m, "remark")) + "' join='" +
            (m.isMember("join") ? Num(m, "join") : now) + "' active='" + Num(m, "active") + "'/>";
    ListRoom(account, room);
  }
  // Two fallbacks meet here: a group is public unless "public" is 0, and a missing "verify" counts
  // as 0. The last flag is the reverse of its source: verify 0 gives "1", open to registration,
  // and verify 1 gives "0".
  const std::string config = Field("muc#roomconfig_roomname", name) + Field("muc#roomconfig_roomdesc", Str(g, "intro")) +
                             Field("muc#roomconfig_publicroom", Flag(g.get("public", 1).asUInt() != 0)) +
                             Field(kFieldOpen, Flag(g.get("verify", 0).asUInt() == 0));
  const std::string vcard = "<vCard xmlns='vcard-temp'><FN>" + Escape(name) + "</FN><DESC>" + Escape(Str(g, "intro")) +
                            "</DESC>" + RoomPhoto(Str(g, "icon_url")) + "<x xmlns='" + messra_xmpp::kNs + "' type='" +
                            Num(g, "type") + "' chat='" + Num(g, "chat") + "' max='" +
                            (g.isMember("max") ? Num(g, "max") : "200") + "' icon='" + Num(g, "icon") + "' created='" +
                            now + "' owner='" + Escape(JidOf(owner)) + "' note='" + Escape(Str(g, "note")) + "'>" +
                            list + "</x></vCard>";
  if (!MakeRoom(messra_xmpp::EscapeNode(owner), Digest(m_passwords[owner]), room, config, affiliations, vcard,
                Str(g, "note")))
    return false;
  for (const auto& m : g["messages"])
    if (!SayInRoom(Str(m, "from"), room, Str(m, "text"))) return false;
  return true;
}

// Here members are plain account names, not objects as in a group. The creator is seated first as
// owner and skipped if the list repeats the name, as a second entry would lower that account to a
// plain member.
bool World::AddDiscussion(const Json::Value& d) {
  const std::string id = Num(d, "id"), creator = Str(d, "creator");
  if (id == "0" || !m_passwords.count(creator)) return Fail("a discussion needs an id and a known creator");
  const std::string room = id + "@" + m_server.discussHost(), name = Str(d, "name");
  std::vector<Affiliation> affiliations{{JidOf(creator), "owner", ""}};
  ListRoom(creator, room);
  for (const auto& m : d["members"]) {
    const std::string account = m.asString();
    if (account == creator) continue;
    if (!m_passwords.count(account)) return Fail(room + ": member " + account + " is unknown");
    affiliations.push_back({JidOf(account), "member", ""});
    ListRoom(account, room);
  }
  // Hidden from the public list, but members may invite others. A discussion gets no vCard and no
  // subject, so MakeRoom skips both steps.
  const std::string config = Field("muc#roomconfig_roomname", name) + Field("muc#roomconfig_publicroom", "0") +
                             Field("{http://prosody.im/protocol/muc}roomconfig_allowmemberinvites", "1");
  return MakeRoom(messra_xmpp::EscapeNode(creator), Digest(m_passwords[creator]), room, config, affiliations, "", "");
}

// The room belongs to the admin, not to a player, so the leader is recorded only as a role key in
// the vCard. Should several roles be marked as owner, the last one wins.
bool World::AddFaction(const Json::Value& f) {
  const std::string id = Num(f, "id");
  if (id == "0") return Fail("a faction needs an id");
  if (!EnsureAdmin()) return false;
  const std::string room = id + "@" + m_server.factionsHost(), name = Str(f, "name");
  std::vector<Affiliation> affiliations;
  std::string roles, leader;
  std::set<std::string> players;
  // A role may have no account: it still appears in the role list, without a jid and without a
  // membership. A player with two roles gets two role entries but one affiliation, and the room
  // list carries the key of the first.
  for (const auto& r : f["roles"]) {
    const std::string account = Str(r, "account"), key = Num(r, "role_id");
    if (key == "0") return Fail(room + ": a role needs a role_id");
    if (r.get("owner", false).asBool()) leader = key;
    std::string jid;
    if (!account.empty()) {
      if (!m_passwords.count(account)) return Fail(room + ": role holder " + account + " is unknown");
      jid = JidOf(account);
      if (players.insert(account).second) {  // a player with several roles is one member
        affiliations.push_back({jid, "member", ""});
        ListRoom(account, room, key);
      }
    }
    // A role's own value wins and the faction's fills the gap: in a faction with server 2, a role
    // with server 5 keeps 5, and one without the field gets 2. The lambda's `key` is the field
    // name and hides the role key outside.
    auto own = [&](const char* key) { return Num(r.isMember(key) ? r : f, key); };
    roles += "<role key='" + key + "' id='" + key + "' name='" + Escape(Str(r, "role_name")) + "' title='" +
             Escape(Str(r, "title")) + "' game='" + own("game") + "' serv='" + own("server") + "' fac='" +
             own("faction") + "' icon='" + Num(r, "icon") + "' active='" + Num(r, "active") + "'";
    if (!jid.empty()) roles += " jid='" + Escape(jid) + "'";
    roles += "/>";
  }
  const std::string config = Field("muc#roomconfig_roomname", name) + Field("muc#roomconfig_publicroom", "1");
  const std::string vcard = "<vCard xmlns='vcard-temp'><FN>" + Escape(name) + "</FN><DESC>" + Escape(Str(f, "purpose")) +
                            "</DESC>" + RoomPhoto(Str(f, "icon_url")) + "<x xmlns='" + messra_xmpp::kNs + "' game='" +
                            Num(f, "game") + "' serv='" + Num(f, "server") + "' fac='" + Num(f, "faction") +
                            "' servname='" + Escape(Str(f, "server_name")) + "' icon='" + Num(f, "icon") +
                            "' purpose='" + Escape(Str(f, "purpose")) + "' leader='" + leader + "'>" + roles +
                            "</x></vCard>";
  return MakeRoom(m_server.adminAccount(), m_adminPassword, room, config, affiliations, vcard, Str(f, "note"));
}

// Each recipient has a pubsub node of its own, and the recommended account becomes an item in it,
// described from the profile AddAccount saved. Both accounts must therefore have been added
// before.
bool World::AddRecommendation(const Json::Value& r) {
  const std::string to = Str(r, "to"), who = Str(r, "account");
  if (!m_passwords.count(to) || !m_passwords.count(who)) return Fail("a recommendation between unknown accounts");
  if (!EnsureAdmin()) return false;
  messra_xmpp::XmppSync admin(SyncFor(m_server));
  if (!admin.Login(m_server.adminAccount(), m_adminPassword)) return Fail("admin login: " + admin.error());
  const std::string node = "urn:tarvello:messra:gamefriends/" + JidOf(to);
  const std::string service = Escape(m_server.pubsubHost());
  // insert().second is true the first time this World meets the node, so creation and affiliation
  // are done once however many recommendations follow. As with the number node, the answer to the
  // creation is not checked, since the node may be there from an earlier run; the affiliation has
  // to succeed.
  if (m_recommendNodes.insert(node).second) {
    // Only the account itself reads its list, and may retract from it (ignoring a recommendation).
    admin.Iq("<iq type='set' to='" + service + "'><pubsub xmlns='http://jabber.org/protocol/pubsub'><create node='" +
             Escape(node) +
             "'/><configure><x xmlns='jabber:x:data' type='submit'>"
             "<field var='FORM_TYPE' type='hidden'><value>http://jabber.org/protocol/pubsub#node_config</value></field>"
             "<field var='pubsub#access_model'><value>whitelist</value></field>"
             "<field var='pubsub#persist_items'><value>true</value></field>"
             "<field var='pubsub#max_items'><value>max</value></field></x></configure></pubsub></iq>");
    if (!Ok(admin.Iq("<iq type='set' to='" + service +
                     "'><pubsub xmlns='http://jabber.org/protocol/pubsub#owner'><affiliations node='" + Escape(node) +
                     "'><affiliation jid='" + Escape(JidOf(to)) +
                     "' affiliation='publisher'/></affiliations></pubsub></iq>")))
      return Fail(node + ": affiliation refused");
  }
  const Json::Value& p = m_profiles[who];
  // The item id is the recommended account's uid, so recommending the same account again to the
  // same recipient replaces the item. Without a "time" the current time is used.
  if (!Ok(admin.Iq("<iq type='set' to='" + service + "'><pubsub xmlns='http://jabber.org/protocol/pubsub'><publish node='" +
                   Escape(node) + "'><item id='" + Num(p, "uid") + "'><friend xmlns='" + messra_xmpp::kNs + "' uid='" +
                   Num(p, "uid") + "' nick='" + Escape(Str(p, "nick")) + "' icon='" + Num(p, "icon") + "' iconfile='" +
                   Escape(Str(p, "icon_url")) + "' game='" + Num(r, "game") + "' role='" + Escape(Str(r, "role")) +
                   "' sex='" + Num(p, "sex") + "' time='" +
                   (r.isMember("time") ? Num(r, "time") : std::to_string(std::time(nullptr))) +
                   "'/></item></publish></pubsub></iq>")))
    return Fail(node + ": recommendation refused");
  return true;
}

// Private storage replaces the whole element on each write, so an account's rooms go out together
// rather than one by one. It has to run after the groups, discussions and factions are done. The
// lists are cleared only when every account has been written.
bool World::WriteRoomLists() {
  for (const auto& [account, rooms] : m_roomLists) {
    messra_xmpp::XmppSync c(SyncFor(m_server));
    if (!c.Login(messra_xmpp::EscapeNode(account), Digest(m_passwords[account]))) return Fail(account + ": " + c.error());
    if (!Ok(c.Iq(std::string("<iq type='set'><query xmlns='jabber:iq:private'><rooms xmlns='") + kNsRooms + "'>" +
                 rooms + "</rooms></query></iq>")))
      return Fail(account + ": room list refused");
  }
  m_roomLists.clear();
  return true;
}

// The steps depend on each other in this order: accounts, numbers, friendships, messages, rooms,
// recommendations, room lists. The first failure ends the run and leaves what was already written
// on the server.
bool World::Seed(const Json::Value& world) {
  if (!EnsureAdmin()) return false;
  const Json::Value& accounts = world["accounts"];
  // `false` holds back the numbers, so the admin logs in once for all of them below and not once
  // per account. The cast picks one of the index overloads of Json::Value.
  if (!Parallel(accounts.size(), [&](std::size_t i) { return AddAccount(accounts[static_cast<int>(i)], false); }))
    return false;
  if (!PublishNumbers(m_pendingNumbers)) return false;
  m_pendingNumbers.clear();

  // Friendships by account, so each account logs in once per pass however many friends it has.
  std::map<std::string, std::vector<std::pair<std::string, std::string>>> peers;  // account -> (peer, group)
  for (const auto& f : world["friends"]) {
    const std::string a = f.get("a", "").asString(), b = f.get("b", "").asString();
    if (!m_passwords.count(a) || !m_passwords.count(b)) return Fail("friends of unknown accounts");
    // Each friendship is entered on both sides, each with its own group name, so an account's
    // entry lists all its friends. An empty name means no group.
    peers[a].emplace_back(b, Category(a, f.get("a_category", 101).asUInt()));
    peers[b].emplace_back(a, Category(b, f.get("b_category", 101).asUInt()));
  }
  // Accounts with the most friends go first; an account needs the second pass only when a friend of
  // it came later (that friend's request waited for it while it was away).
  std::vector<std::string> names;
  for (const auto& [name, list] : peers) names.push_back(name);
  // A stable sort leaves accounts with equally many friends in the map's name order, so the same
  // world is seeded in the same order each time.
  std::stable_sort(names.begin(), names.end(),
                   [&](const std::string& x, const std::string& y) { return peers[x].size() > peers[y].size(); });
  std::map<std::string, std::size_t> rank;
  for (std::size_t i = 0; i < names.size(); ++i) rank[names[i]] = i;
  auto jidOf = [&](const std::string& account) { return messra_xmpp::EscapeNode(account) + "@" + m_server.domain(); };
  // A fresh world's rosters are written straight into the server's database: subscribing through the
  // server rewrites an account's whole roster for every change, minutes for an account with a
  // thousand friends. Accounts that already have a roster go the slow way, as does a file store.
  RosterDb db(m_server);
  // Tested from left to right, so HasRoster is asked only when the database is open. A single
  // existing roster sends the whole set through the server, since the direct write covers all
  // accounts in one transaction.
  const bool fresh = !m_server.usesFileStore() && db.db && std::none_of(names.begin(), names.end(), [&](const std::string& n) {
    return HasRoster(db, m_server, n);
  });
  if (fresh && !WriteRosters(db, m_server, peers)) return Fail("cannot write the rosters");
  // Pass 1: roster items, approval (or pre-approval) and our own request. Pass 2: approve the
  // requests that arrived while we were away.
  for (int pass = 1; pass <= 2 && !fresh; ++pass) {
    const bool ok = Parallel(names.size(), [&](std::size_t i) {
      const std::string& self = names[i];
      // Say A has friends B and C, who have only A, giving ranks 0, 1 and 2. In pass 1, B and C
      // ask A after A has left. In pass 2, A logs in and approves both, while B and C are skipped
      // because their one friend came before them.
      if (pass == 2 && std::none_of(peers.at(self).begin(), peers.at(self).end(),
                                    [&](const auto& p) { return rank[p.first] > i; }))
        return true;
      messra_xmpp::XmppSync c(SyncFor(m_server));
      if (!c.Login(messra_xmpp::EscapeNode(self), Digest(m_passwords.at(self)))) return Fail(self + ": " + c.error());
      for (const auto& [peer, group] : peers.at(self)) {
        if (pass == 1) {
          std::string item = "<iq type='set'><query xmlns='jabber:iq:roster'><item jid='" + Escape(jidOf(peer)) + "'>";
          if (!group.empty()) item += "<group>" + Escape(group) + "</group>";
          if (!Ok(c.Iq(item + "</item></query></iq>"))) return Fail(self + ": roster refused");
        }
        // In pass 2 this is the only stanza sent per friend; the roster item and our own request
        // were done in pass 1.
        c.Send("<presence type='subscribed' to='" + Escape(jidOf(peer)) + "'/>");
        if (pass == 1) c.Send("<presence type='subscribe' to='" + Escape(jidOf(peer)) + "'/>");
      }
      // One ping covers all the presences above it, however many friends there are.
      return Ok(c.Iq("<iq type='get'><ping xmlns='urn:xmpp:ping'/></iq>")) || Fail(self + ": no answer");
    });
    if (!ok) return false;
  }
  for (const auto& m : world["offline_messages"])
    if (!SendOffline(m.get("from", "").asString(), m.get("to", "").asString(), m.get("text", "").asString()))
      return false;
  for (const auto& g : world["groups"])
    if (!AddGroup(g)) return false;
  for (const auto& d : world["discussions"])
    if (!AddDiscussion(d)) return false;
  for (const auto& f : world["factions"])
    if (!AddFaction(f)) return false;
  for (const auto& r : world["recommendations"])
    if (!AddRecommendation(r)) return false;
  // Comes last because the room calls above only add to the lists in memory.
  return WriteRoomLists();
}

bool World::StartSeeded(MessraServer& server, const Json::Value& world, std::string* error) {
  namespace fs = std::filesystem;
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  struct stat exe {};
  ::stat("/proc/self/exe", &exe);
  // The key covers the world, the domain and the running program's file. Change a field or rebuild
  // the program and the key differs, so a new world is seeded instead of an old one being reused.
  // Json::Value keeps object members sorted, so their order in the source does not matter.
  const std::string key = messra_xmpp::Md5Hex(Json::FastWriter().write(world) + server.domain() + "|" +
                                              std::to_string(exe.st_mtim.tv_sec) + "." +
                                              std::to_string(exe.st_mtim.tv_nsec) + "|" + std::to_string(exe.st_ino));
  const fs::path root = fs::temp_directory_path() / ("messra-worlds-" + std::to_string(::getuid()));
  const fs::path cached = root / key;
  std::error_code ec;
  fs::create_directories(root, ec);
  // The cache is copied into the server's folder: in a shared temporary folder, only a folder this
  // user made is trusted, never a link or another user's folder at the name.
  struct stat owner {};
  // Errors from creating the folder are not looked at, because this check decides. lstat looks at
  // the name itself, so a symbolic link fails the directory test instead of being followed.
  if (::lstat(root.c_str(), &owner) != 0 || !S_ISDIR(owner.st_mode) || owner.st_uid != ::getuid())
    return fail("the world cache " + root.string() + " is not a folder of this user's");
  // Narrowed to the owner after the check, since the folder may have been made with wider
  // permissions.
  fs::permissions(root, fs::perms::owner_all, fs::perm_options::replace, ec);
  // Each world has a lock file of its own, so processes seeding different worlds do not wait for
  // each other. O_CLOEXEC keeps programs started from here from inheriting the descriptor, which
  // would hold the lock after it is closed here.
  const int lock = ::open((root / (key + ".lock")).c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
  if (lock < 0) return fail("cannot lock the world cache");
  ::flock(lock, LOCK_EX);  // one process seeds, the others wait and copy
  // Worlds of older builds nobody uses any more go.
  for (const auto& entry : fs::directory_iterator(root, ec)) {
    const fs::path p = entry.path();
    // Worlds are found by their lock files: "abc.lock" stands for the folder "abc". The current
    // one is passed over, as its lock is held here.
    if (p.extension() != ".lock" || p.stem() == key) continue;
    // The age is that of the lock file's last write; anything newer than six hours is kept.
    if (fs::last_write_time(p, ec) > fs::file_time_type::clock::now() - std::chrono::hours(6)) continue;
    const int old = ::open(p.c_str(), O_RDWR | O_CLOEXEC);
    // Does not wait: if another process holds the lock it is seeding or copying that world, so the
    // folder is left alone.
    if (old >= 0 && ::flock(old, LOCK_EX | LOCK_NB) == 0) {
      fs::remove_all(root / p.stem(), ec);
      fs::remove(p, ec);
    }
    if (old >= 0) ::close(old);
  }
  bool ok = true;
  // The marker is written after the copying, so a folder left by an interrupted run lacks it and
  // is seeded again.
  if (!fs::exists(cached / "complete")) {
    // Seeded on a plain server of the same domain: the account states `server` may be started with
    // (a disabled account, say) would stop the seeder itself.
    ServerOptions plain;
    plain.domain = server.domain();
    MessraServer seeding(plain);
    if (!seeding.Start()) {
      ok = fail(seeding.error());
    } else {
      World seeder(seeding);
      ok = seeder.Seed(world) || fail(seeder.error());
      // Stopped before the copy, so that no server is writing to the data while it is read. This
      // happens after a failed seeding too.
      seeding.Stop();
      if (ok) {
        // Clears what an interrupted run may have left, so old and new files do not mix.
        fs::remove_all(cached, ec);
        fs::create_directories(cached, ec);
        // The admin password has to travel with the data: on the copy, EnsureAdmin reads it to log
        // in to the admin account already stored there. Items this server did not create are
        // skipped.
        for (const char* item : {"data", "certs", "ca.crt", "ca.key", "server.crt", "server.key", "admin.secret"})
          if (fs::exists(fs::path(seeding.dir()) / item))
            fs::copy(fs::path(seeding.dir()) / item, cached / item, fs::copy_options::recursive, ec);
        std::ofstream(cached / "complete") << "1\n";
      }
    }
  }
  // Still under the lock, so no other process can delete the cached folder as outdated while it is
  // being copied.
  if (ok) ok = server.UseData(cached.string()) || fail(server.error());
  ::flock(lock, LOCK_UN);
  ::close(lock);
  if (!ok) return false;
  // Started after the lock is released, so processes waiting for the same world need not wait for
  // this server to come up.
  return server.Start() || fail(server.error());
}

bool World::SeedFile(const std::string& path) {
  std::ifstream in(path);
  // The system's reason for a file that cannot be opened, the parser's for one that is not JSON.
  if (!in) return Fail("cannot read " + path + ": " + std::strerror(errno));
  Json::Value world;
  Json::CharReaderBuilder builder;
  std::string errors;
  // A file that parses is passed on as it is; missing sections read as empty, so Seed simply skips
  // those steps.
  if (!Json::parseFromStream(builder, in, &world, &errors)) return Fail("cannot read " + path + ": " + errors);
  return Seed(world);
}

}  // namespace messra_server
