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
//    "offline_messages": [{"from": "alice", "to": "bob", "text": "hi"}]}

#include <json/json.h>

#include <cstdint>
#include <functional>
#include <mutex>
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

  MessraServer& m_server;
  std::string m_error;
  std::string m_adminPassword;
  std::map<std::string, std::string> m_passwords;  // account -> password
  std::map<std::string, std::map<std::uint32_t, std::string>> m_categories;
  std::vector<std::pair<std::string, std::string>> m_pendingNumbers;
  mutable std::mutex m_mutex;  // guards the maps above and m_error while Seed runs threads
};

}  // namespace messra_server
