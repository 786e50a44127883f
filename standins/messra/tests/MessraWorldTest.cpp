// The seeder's rooms as a member session reads them back over plain XMPP.
#include "MessraTestEnv.h"
#include "Xml.h"
#include "XmppSync.h"

namespace messratest {
namespace {

using messra_xmpp::Attr;
using messra_xmpp::Child;

class MessraWorld : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    s_server = new messra_server::MessraServer();
    StartWorld(*s_server, R"({
      "accounts": [
        {"account": "owner", "password": "o-pw", "uid": 20101, "nick": "Owner"},
        {"account": "mate one", "password": "m-pw", "uid": 20102, "nick": "Mate"},
        {"account": "third", "password": "t-pw", "uid": 20103, "nick": "Third"}
      ],
      "groups": [{"id": 20001, "owner": "owner", "name": "Raiders & co", "intro": "We raid", "note": "Tonight 8pm",
                  "public": 1, "verify": 1, "max": 50, "type": 2, "chat": 1, "icon": 3, "icon_url": "http://h/g.png",
                  "members": [{"account": "owner", "card": "Boss"},
                              {"account": "mate one", "role": 2, "card": "Mate's card", "remark": "r",
                               "join": 1700000000, "active": 1700000100},
                              {"account": "third"}]}],
      "discussions": [{"id": 30001, "creator": "owner", "name": "Trip", "members": ["mate one"]}],
      "factions": [{"id": 40001, "game": 7, "server": 2, "faction": 3, "server_name": "S2", "name": "Wolves",
                    "purpose": "Hunt", "note": "Gather", "icon_url": "http://h/f.png",
                    "roles": [{"role_id": 900001, "role_name": "Ragnar", "title": "Chief", "account": "mate one",
                               "owner": true, "active": 1700000200},
                              {"role_id": 900002, "role_name": "Bjorn", "server": 5},
                              {"role_id": 900003, "role_name": "Lagertha", "account": "third"}]}]
    })");
  }
  static void TearDownTestSuite() {
    delete s_server;
    s_server = nullptr;
  }

 protected:
  void SetUp() override {
    messra_xmpp::SyncOptions o;
    o.port = s_server->port();
    o.domain = s_server->domain();
    o.caFile = s_server->caFile();
    m_mate = std::make_unique<messra_xmpp::XmppSync>(o);
    ASSERT_TRUE(m_mate->Login(messra_xmpp::EscapeNode("mate one"), messra_server::World::Digest("m-pw"), "t"));
  }
  messra_xmpp::StanzaPtr Get(const std::string& to, const std::string& payload) {
    auto answer = m_mate->Iq("<iq type='get'" + (to.empty() ? "" : " to='" + to + "'") + ">" + payload + "</iq>");
    EXPECT_TRUE(answer && Attr(answer.get(), "type") == "result")
        << to << ": " << (answer ? messra_xmpp::ToText(answer.get()) : "no answer");
    return answer;
  }
  std::string Jid(const std::string& account) { return messra_xmpp::EscapeNode(account) + "@" + s_server->domain(); }

  static inline messra_server::MessraServer* s_server = nullptr;
  std::unique_ptr<messra_xmpp::XmppSync> m_mate;
};

TEST_F(MessraWorld, GroupRoomHoldsConfigurationCardsRolesAndMemberExtras) {
  const std::string room = "20001@" + s_server->groupsHost();
  auto info = Get(room, "<query xmlns='http://jabber.org/protocol/disco#info'/>");
  ASSERT_TRUE(info);
  const std::string text = messra_xmpp::ToText(info.get());
  for (const char* feature : {"muc_persistent", "muc_public", "muc_membersonly"})
    EXPECT_NE(text.find(feature), std::string::npos) << feature;
  EXPECT_EQ(Attr(Child(Child(info.get(), "query"), "identity"), "name"), "Raiders & co");

  // Roles and card names come from the affiliations (an admin may read the member list).
  std::map<std::string, std::pair<std::string, std::string>> seen;  // jid -> affiliation, nick
  for (const char* affiliation : {"owner", "admin", "member"}) {
    auto list = Get(room, std::string("<query xmlns='http://jabber.org/protocol/muc#admin'><item affiliation='") +
                              affiliation + "'/></query>");
    ASSERT_TRUE(list);
    for (xmpp_stanza_t* i = xmpp_stanza_get_children(Child(list.get(), "query")); i; i = xmpp_stanza_get_next(i))
      seen[Attr(i, "jid")] = {Attr(i, "affiliation"), Attr(i, "nick")};
  }
  EXPECT_EQ(seen[Jid("owner")], std::make_pair(std::string("owner"), std::string("Boss")));
  EXPECT_EQ(seen[Jid("mate one")], std::make_pair(std::string("admin"), std::string("Mate's card")));
  EXPECT_EQ(seen[Jid("third")], std::make_pair(std::string("member"), std::string()));

  auto vcard = Get(room, "<vCard xmlns='vcard-temp'/>");
  ASSERT_TRUE(vcard);
  xmpp_stanza_t* v = Child(vcard.get(), "vCard", "vcard-temp");
  EXPECT_EQ(messra_xmpp::ChildText(v, "DESC"), "We raid");
  EXPECT_EQ(messra_xmpp::ChildText(Child(v, "PHOTO"), "EXTVAL"), "http://h/g.png");
  xmpp_stanza_t* x = Child(v, "x", messra_xmpp::kNs);
  ASSERT_TRUE(x);
  EXPECT_EQ(Attr(x, "kind"), "group");
  EXPECT_EQ(Attr(x, "max"), "50");
  EXPECT_EQ(Attr(x, "verify"), "1");
  EXPECT_EQ(Attr(x, "type"), "2");
  std::map<std::string, std::string> uids, joins;
  for (xmpp_stanza_t* m = xmpp_stanza_get_children(x); m; m = xmpp_stanza_get_next(m)) {
    uids[Attr(m, "jid")] = Attr(m, "uid");
    joins[Attr(m, "jid")] = Attr(m, "join");
  }
  EXPECT_EQ(uids.size(), 3u);
  EXPECT_EQ(uids[Jid("owner")], "20101");
  EXPECT_EQ(joins[Jid("mate one")], "1700000000");
  EXPECT_FALSE(joins[Jid("third")].empty());
}

TEST_F(MessraWorld, DiscussionAndFactionAreMembersOnlyRoomsWithTheirRecords) {
  const std::string discussion = "30001@" + s_server->discussHost();
  auto info = Get(discussion, "<query xmlns='http://jabber.org/protocol/disco#info'/>");
  ASSERT_TRUE(info);
  EXPECT_NE(messra_xmpp::ToText(info.get()).find("muc_membersonly"), std::string::npos);

  auto vcard = Get("40001@" + s_server->factionsHost(), "<vCard xmlns='vcard-temp'/>");
  ASSERT_TRUE(vcard);
  xmpp_stanza_t* x = Child(Child(vcard.get(), "vCard", "vcard-temp"), "x", messra_xmpp::kNs);
  ASSERT_TRUE(x);
  EXPECT_EQ(Attr(x, "kind"), "faction");
  EXPECT_EQ(Attr(x, "servername"), "S2");
  struct Role {
    std::string id, jid, uid, server, owner;
  };
  std::vector<Role> roles;
  for (xmpp_stanza_t* r = xmpp_stanza_get_children(x); r; r = xmpp_stanza_get_next(r))
    roles.push_back({Attr(r, "id"), Attr(r, "jid"), Attr(r, "uid"), Attr(r, "server"), Attr(r, "owner")});
  ASSERT_EQ(roles.size(), 3u);
  EXPECT_EQ(roles[0].uid, "20102");
  EXPECT_EQ(roles[0].owner, "1");
  EXPECT_EQ(roles[0].server, "2");  // the faction's own by default
  EXPECT_TRUE(roles[1].jid.empty());  // a role without a known user
  EXPECT_EQ(roles[1].server, "5");
  EXPECT_EQ(roles[2].jid, Jid("third"));
}

TEST_F(MessraWorld, EveryMemberFindsItsRoomsInItsBookmarks) {
  auto answer = Get("", "<query xmlns='jabber:iq:private'><storage xmlns='storage:bookmarks'/></query>");
  ASSERT_TRUE(answer);
  std::map<std::string, std::string> nicks;
  for (xmpp_stanza_t* c = xmpp_stanza_get_children(Child(Child(answer.get(), "query"), "storage")); c;
       c = xmpp_stanza_get_next(c))
    nicks[Attr(c, "jid")] = messra_xmpp::ChildText(c, "nick");
  EXPECT_EQ(nicks, (std::map<std::string, std::string>{{"20001@" + s_server->groupsHost(), "Mate's card"},
                                                       {"30001@" + s_server->discussHost(), "mate one"},
                                                       {"40001@" + s_server->factionsHost(), "Ragnar"}}));
}

}  // namespace
}  // namespace messratest
