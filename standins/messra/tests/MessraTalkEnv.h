#pragma once
// A suite server for groups and messages: gina owns, hank and iris join, jack stays outside; gina is
// friends with hank and iris. The admin helper seeds what the game service would (a faction room,
// game-friend recommendations, announcements).

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "MessraTestEnv.h"
#include "Xml.h"
#include "XmppSync.h"
#include "messra/MessageDB.h"
#include "setvara/TVPathMgr.h"
#include "utilon/KeyUidDB.h"

namespace messratest {

inline constexpr std::uint32_t kGina = 20001, kHank = 20002, kIris = 20003, kJack = 20004, kKate = 20005,
                               kLeo = 20006;

class TalkSuite : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    initializeMainThread();
    s_server = new messra_server::MessraServer();
    Json::Value w;
    Json::CharReaderBuilder b;
    std::string errors;
    std::istringstream in(R"({
      "accounts": [
        {"account": "gina", "password": "gina-pw", "uid": 20001, "nick": "Gina"},
        {"account": "hank", "password": "hank-pw", "uid": 20002, "nick": "Hank"},
        {"account": "iris", "password": "iris-pw", "uid": 20003, "nick": "Iris"},
        {"account": "jack", "password": "jack-pw", "uid": 20004, "nick": "Jack"},
        {"account": "kate", "password": "kate-pw", "uid": 20005, "nick": "Kate"},
        {"account": "leo", "password": "leo-pw", "uid": 20006, "nick": "Leo"}
      ],
      "friends": [{"a": "gina", "b": "hank"}, {"a": "gina", "b": "iris"}, {"a": "kate", "b": "leo"}],
      "groups": [{"id": 20099, "owner": "gina", "name": "Seeded", "intro": "old friends", "note": "welcome",
                  "public": 1, "verify": 1, "type": 3, "members": [{"account": "kate", "role": 2, "card": "Katie"}]}],
      "factions": [{"id": 40009, "game": 7, "server": 2, "faction": 3, "server_name": "S2", "name": "Wolves",
                    "purpose": "hunt", "roles": [
                      {"role_id": 900001, "role_name": "Ragnar", "title": "Chief", "account": "leo", "owner": true},
                      {"role_id": 900002, "role_name": "Bjorn", "account": "leo"},
                      {"role_id": 900003, "role_name": "Floki", "account": "kate"},
                      {"role_id": 900004, "role_name": "Nobody"}]}]
    })");
    ASSERT_TRUE(Json::parseFromStream(b, in, &w, &errors)) << errors;
    ASSERT_TRUE(messra_server::World::StartSeeded(*s_server, w, &errors)) << errors;
    char pattern[] = "/tmp/messra-talk-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    s_dataDir = pattern;
    CTVPathMgr::Instance().SetCommonAppDataPathForTesting(W(s_dataDir));
  }
  static void TearDownTestSuite() {
    delete s_server;
    s_server = nullptr;
    std::error_code ec;
    std::filesystem::remove_all(s_dataDir, ec);
  }

 protected:
  static messra_server::MessraServer& server() { return *s_server; }
  static std::string dataDir() { return s_dataDir; }

  // The per-user stores of a client, opened as the client program does after login.
  static void OpenStores(Client& c, const std::string& name) {
    const std::string dir = s_dataDir + "/" + name;
    std::filesystem::create_directories(dir);
    ASSERT_TRUE(c.session().MessageDB().Load(W(dir + "/message.db"), c.data().m_ui32SelfUid, false));
    ASSERT_TRUE(c.session().ContactDB().Load(W(dir + "/contact.db"), nullptr));
  }

  // The server's administrator, as the game service and the operators act.
  static std::unique_ptr<messra_xmpp::XmppSync> Admin() {
    messra_xmpp::SyncOptions o;
    o.port = s_server->port();
    o.domain = s_server->domain();
    o.caFile = s_server->caFile();
    auto c = std::make_unique<messra_xmpp::XmppSync>(o);
    std::ifstream in(s_server->dir() + "/admin.secret");
    std::string secret;
    std::getline(in, secret);
    if (!c->Login(messra_server::MessraServer::adminAccount(), secret, "ops")) return nullptr;
    return c;
  }
  static std::string Jid(const std::string& account) { return account + "@" + s_server->domain(); }

  static bool Ok(const messra_xmpp::StanzaPtr& a) { return a && messra_xmpp::Attr(a.get(), "type") == "result"; }

  // How often each text is stored in the conversation with `uid`.
  static std::map<std::u16string, int> Stored(Client& c, std::uint32_t uid) {
    std::map<std::u16string, int> out;
    bool answered = false;
    EXPECT_TRUE(c.main().QueryChatHistory(MSG_KIND_FRIEND, uid, 0, 500, [&](const std::vector<im_message>& h) {
      for (const im_message& m : h) ++out[m.strContent];
      answered = true;
    }));
    EXPECT_TRUE(WaitUntil([&] { return answered; }));
    return out;
  }
  // Serves the queue until the conversation with `uid` holds each of `texts`; false after the wait.
  // Shown is not stored: copies the server kept may come before the store opens, and are shown then;
  // the store takes the catch-up's copies of them a moment later.
  static bool WaitUntilStored(Client& c, std::uint32_t uid, const std::vector<std::u16string>& texts,
                              int ms = kServerWaitMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      const std::map<std::u16string, int> stored = Stored(c, uid);
      if (std::all_of(texts.begin(), texts.end(), [&](const std::u16string& t) { return stored.count(t) > 0; }))
        return true;
      if (std::chrono::steady_clock::now() > deadline) return false;
      WaitUntil([] { return false; }, 50);  // serves the queue meanwhile
    }
  }

  static inline messra_server::MessraServer* s_server = nullptr;
  static inline std::string s_dataDir;
};

// The event of `id` at or after `from` whose param2 (or param1 with `byP1`) is `value`.
inline const Event* WaitForId(Client& c, unsigned long id, long value, std::size_t from = 0, bool byP1 = false,
                              int ms = kServerWaitMs) {
  return c.WaitFor(id, ms, from, [&](const Event& e) { return byP1 ? static_cast<long>(e.p1) == value : e.p2 == value; });
}

}  // namespace messratest
