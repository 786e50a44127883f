#pragma once
// Seeds a private server with a world of accounts through XMPP itself: each account registers in
// band with the digest the IM library computes from its password, then writes its own vCard,
// categories, account data and settings; friendships are mutual subscriptions; an admin account owns
// the number -> address node the library looks users up in. Used by the tests and by messra-world.
//
// JSON form (every member but "account", "password" and "uid" optional):
//   {"accounts": [{"account": "alice", "password": "pw", "uid": 10001, "nick": "Alice", "sign": "...",
//                  "intro": "...", "sex": 1, "level": 3, "score": 40, "icon": 2, "icon_url": "http://...",
//                  "birthday": 19990101, "province": 1, "city": 2, "games": [1, 2],
//                  "categories": [{"id": 102, "name": "Team"}],
//                  "account_data": {"faction": 1, "mail": 1, "group": 1, "tmpgroup": 1},
//                  "settings": {"258": 1, "264": ";;"}}],
//    "friends": [{"a": "alice", "b": "bob", "a_category": 102, "b_category": 101}],
//    "offline_messages": [{"from": "alice", "to": "bob", "text": "hi"}],
//    "groups": [{"id": 20001, "owner": "alice", "name": "Raiders", "intro": "...", "note": "...", "public": 1,
//                "verify": 0, "max": 200, "type": 1, "chat": 0, "icon": 3, "icon_url": "http://...",
//                "members": [{"account": "bob", "role": 2, "card": "Bobby", "remark": "...",
//                             "join": 1700000000, "active": 1700000100}],
//                "messages": [{"from": "bob", "text": "..."}]}],
//    "discussions": [{"id": 30001, "creator": "alice", "name": "Trip", "members": ["bob", "carol smith"]}],
//    "factions": [{"id": 40001, "game": 1, "server": 2, "faction": 3, "server_name": "S2", "name": "Wolves",
//                  "icon": 1, "icon_url": "http://...", "purpose": "...", "note": "...",
//                  "roles": [{"role_id": 900001, "role_name": "Ragnar", "title": "Chief", "account": "alice",
//                             "owner": true, "icon": 0, "active": 1700000000}]}],
//    "recommendations": [{"to": "bob", "account": "alice", "game": 7, "role": "Mage", "time": 1700000000}]}
//
// What the rooms hold (the IM library reads them back this way). Every room is persistent,
// members-only, non-anonymous (members read its affiliation lists) and archived:
// - A group is "<id>@groups.<domain>": room name, description = intro, subject = note, listed when
//   "public", open to registration when "verify" is 0 (the groups module's open field). Affiliations give
//   the roles (owner; admin for role 2; member) and the registered nick is the card name. The room's
//   vCard: FN name, DESC intro, PHOTO/EXTVAL head (with an empty BINVAL, which the server's avatar hash
//   needs), and <x xmlns=kNs type chat max icon created owner note> with one <m jid remark join active/> per
//   member (the owner included).
//   A group's "messages" are said in it by their members, in order, after it is made.
// - A discussion is "<id>@discuss.<domain>" where members may invite: room name, the creator owns it,
//   the others are members (no vCard: the discussion service keeps none).
// - A faction is "<id>@factions.<domain>" (id = the local faction id), listed so that players find it,
//   owned by the admin account; role holders with an account are members. Its vCard: FN name, DESC
//   purpose, PHOTO/EXTVAL head, and <x xmlns=kNs game serv fac servname icon purpose leader> with one
//   <role key id name title game serv fac icon active jid/> per role (key = the role id; jid absent for a
//   role without a known user; game, server and faction default to the faction's own; leader = the
//   owner role's key).
// - Game-friend recommendations for an account are items (id = the recommended uid) of the pubsub node
//   "urn:tarvello:messra:gamefriends/<its JID>", which the admin owns and only that account may read and
//   retract from: <friend xmlns=kNs uid nick icon iconfile game role sex time/>.
// - Every member has its rooms in private storage, <rooms xmlns='urn:tarvello:messra:rooms'> with one
//   <r jid mode='0' role/> each (role: the current faction role's key, the member's first).

#include <json/json.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <vector>
#include <map>
#include <string>

#include "messra_server/MessraServer.h"

namespace messra_server {

class World {
 public:
  explicit World(MessraServer& server);

  bool Seed(const Json::Value& world);
  bool SeedFile(const std::string& path);
  bool AddAccount(const Json::Value& account) { return AddAccount(account, true); }
  // Mutual friends; categories by id (101 the default).
  bool MakeFriends(const std::string& a, const std::string& b, std::uint32_t aCategory = 101,
                   std::uint32_t bCategory = 101);
  bool SendOffline(const std::string& from, const std::string& to, const std::string& text);
  // `from` (a member) says `text` in the room `room`, which archives it.
  bool SayInRoom(const std::string& from, const std::string& room, const std::string& text);
  // Rooms in the JSON forms above; the owner (creator) must already exist.
  bool AddGroup(const Json::Value& group);
  bool AddDiscussion(const Json::Value& discussion);
  bool AddFaction(const Json::Value& faction);
  // A game-friend recommendation in the JSON form above; both accounts must already exist.
  bool AddRecommendation(const Json::Value& recommendation);
  // Writes the room lists gathered by the Add* calls above into each member's private storage.
  bool WriteRoomLists();

  // Starts `server` with `world` seeded. The seeded data is kept in a shared folder keyed by the world
  // and the running program's build, so the test processes of one build seed each world once and
  // later starts only copy it.
  static bool StartSeeded(MessraServer& server, const Json::Value& world, std::string* error = nullptr);

  // The 32-hex MD5 the client sends for a password.
  static std::string Digest(const std::string& password);
  const std::string& error() const { return m_error; }

 private:
  bool AddAccount(const Json::Value& account, bool publishNumber);
  bool PublishNumbers(const std::vector<std::pair<std::string, std::string>>& numbers);  // uid, JID
  // Runs work(i) for i in [0, n) on a few threads; false when any returned false.
  static bool Parallel(std::size_t n, const std::function<bool(std::size_t)>& work);
  bool EnsureAdmin();
  bool Fail(const std::string& why);
  std::string Category(const std::string& account, std::uint32_t id) const;
  std::string JidOf(const std::string& account) const;
  // Joins (creating) `room` as `owner`, submits `config` fields, sets `affiliations` (jid -> affiliation,
  // nick), the vCard and the subject (each when not empty), then leaves.
  struct Affiliation {
    std::string jid, affiliation, nick;
  };
  bool MakeRoom(const std::string& owner, const std::string& ownerPassword, const std::string& room,
                const std::string& config, const std::vector<Affiliation>& affiliations, const std::string& vcard,
                const std::string& subject);
  void ListRoom(const std::string& account, const std::string& room, const std::string& role = {});

  MessraServer& m_server;
  std::string m_error;
  std::string m_adminPassword;
  std::map<std::string, std::string> m_passwords;  // account -> password
  std::map<std::string, Json::Value> m_profiles;   // account -> its JSON, for records others show of it
  std::set<std::string> m_recommendNodes;          // nodes made so far
  std::map<std::string, std::map<std::uint32_t, std::string>> m_categories;
  std::vector<std::pair<std::string, std::string>> m_pendingNumbers;
  std::map<std::string, std::string> m_roomLists;  // account -> <r> elements
  mutable std::mutex m_mutex;  // guards the maps above and m_error while Seed runs threads
};

}  // namespace messra_server
