// The seeder's rooms as a member session reads them back over plain XMPP.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "MessraTestEnv.h"
#include "Xml.h"
#include "XmppSync.h"

namespace messratest {
namespace {

using messra_xmpp::Attr;
using messra_xmpp::Child;

// The fixture gives its tests one server for the whole suite and a new plain session of "mate one"
// for each test. The seeded world is shared, and the tests below read it or log in to it without
// changing its rooms.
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
                              {"account": "third"}],
                  "messages": [{"from": "mate one", "text": "Bring potions"}]}],
      "discussions": [{"id": 30001, "creator": "owner", "name": "Trip", "members": ["mate one"]}],
      "factions": [{"id": 40001, "game": 7, "server": 2, "faction": 3, "server_name": "S2", "name": "Wolves",
                    "purpose": "Hunt", "note": "Gather", "icon_url": "http://h/f.png",
                    "roles": [{"role_id": 900001, "role_name": "Ragnar", "title": "Chief", "account": "mate one",
                               "owner": true, "active": 1700000200},
                              {"role_id": 900002, "role_name": "Bjorn", "server": 5},
                              {"role_id": 900003, "role_name": "Lagertha", "account": "third"}]}],
      "recommendations": [{"to": "mate one", "account": "third", "game": 7, "role": "Mage", "time": 1700000300}]
    })");
  }
  // Runs after the last test's fixture is gone, so no m_mate session still uses the server when it
  // is deleted.
  static void TearDownTestSuite() {
    delete s_server;
    s_server = nullptr;
  }

 protected:
  void SetUp() override {
    m_mate = std::make_unique<messra_xmpp::XmppSync>(PlainOptions(*s_server));
    // "mate one" has a space, which the node part of an XMPP address may not hold, so the name is
    // escaped first. The password goes in as its digest, as in Client::Login.
    ASSERT_TRUE(m_mate->Login(messra_xmpp::EscapeNode("mate one"), messra_server::World::Digest("m-pw"), "t"));
  }
  // Sends one IQ get and records a test failure unless a result comes back. It uses EXPECT because
  // a gtest ASSERT cannot stand in a function that returns a value; callers therefore still get an
  // error answer or null and must check before using it. An empty `to` leaves the attribute out,
  // which addresses the user's own account. Both arguments go into the XML unescaped.
  messra_xmpp::StanzaPtr Get(const std::string& to, const std::string& payload) {
    auto answer = m_mate->Iq("<iq type='get'" + (to.empty() ? "" : " to='" + to + "'") + ">" + payload + "</iq>");
    EXPECT_TRUE(answer && Attr(answer.get(), "type") == "result")
        << to << ": " << (answer ? messra_xmpp::ToText(answer.get()) : "no answer");
    return answer;
  }
  // The address as the server writes it in its answers: the node is escaped, so "mate one"
  // compares equal to what the room lists return.
  std::string Jid(const std::string& account) { return messra_xmpp::EscapeNode(account) + "@" + s_server->domain(); }

  static inline messra_server::MessraServer* s_server = nullptr;
  std::unique_ptr<messra_xmpp::XmppSync> m_mate;
};

// What a member reads of a room: the disco form, the three affiliation lists (jid -> affiliation, nick)
// and the vCard's extension.
struct RoomView {
  // Kept as serialized XML and searched as text, so special characters appear as entities.
  std::string info;
  // Keyed by address: a user who came in two affiliation lists would show once, with the one read
  // last.
  std::map<std::string, std::pair<std::string, std::string>> members;
  // Null when the vCard was not asked for.
  messra_xmpp::StanzaPtr vcard;
  // The returned stanza is part of `vcard` and lives no longer than this RoomView.
  xmpp_stanza_t* ext() const { return Child(Child(vcard.get(), "vCard", "vcard-temp"), "x", messra_xmpp::kNs); }
};

TEST_F(MessraWorld, RoomsHoldTheirConfigurationMembersAndRecords) {
  // Builds a RoomView from separate requests: disco, one per affiliation, then the vCard if
  // wanted. A request without an answer leaves its part empty, after Get has already recorded the
  // failure.
  auto read = [&](const std::string& room, bool withVCard) {
    RoomView v;
    auto info = Get(room, "<query xmlns='http://jabber.org/protocol/disco#info'/>");
    if (info) v.info = messra_xmpp::ToText(info.get());
    // A muc#admin query names a single affiliation, so the full membership takes three requests.
    for (const char* affiliation : {"owner", "admin", "member"}) {
      auto list = Get(room, std::string("<query xmlns='http://jabber.org/protocol/muc#admin'><item affiliation='") +
                                affiliation + "'/></query>");
      for (xmpp_stanza_t* i = list ? xmpp_stanza_get_children(Child(list.get(), "query")) : nullptr; i;
           i = xmpp_stanza_get_next(i))
        v.members[Attr(i, "jid")] = {Attr(i, "affiliation"), Attr(i, "nick")};
    }
    if (withVCard) v.vcard = Get(room, "<vCard xmlns='vcard-temp'/>");
    return v;
  };
  using Member = std::pair<std::string, std::string>;

  const RoomView group = read("20001@" + s_server->groupsHost(), true);
  // The last entry is the room's name, looked for with "&amp;" because `info` is XML text.
  for (const char* feature : {"muc_persistent", "muc_public", "muc_membersonly", "muc_nonanonymous", "Raiders &amp; co"})
    EXPECT_NE(group.info.find(feature), std::string::npos) << feature;
  // The seed's role 2 becomes admin and a missing role becomes member, while the owner stays owner
  // though its entry in "members" gives no role. Comparing the whole map also catches a member too
  // many.
  EXPECT_EQ(group.members, (std::map<std::string, Member>{{Jid("owner"), {"owner", "Boss"}},
                                                          {Jid("mate one"), {"admin", "Mate's card"}},
                                                          {Jid("third"), {"member", ""}}}));
  xmpp_stanza_t* x = group.ext();
  ASSERT_TRUE(x);
  EXPECT_EQ(messra_xmpp::ChildText(Child(Child(group.vcard.get(), "vCard"), "PHOTO"), "EXTVAL"), "http://h/g.png");
  EXPECT_EQ(Attr(x, "max"), "50");
  EXPECT_EQ(Attr(x, "type"), "2");
  EXPECT_EQ(Attr(x, "owner"), Jid("owner"));
  // Join times by address, read from the extension's children, one for each of the three members.
  std::map<std::string, std::string> joins;
  for (xmpp_stanza_t* m = xmpp_stanza_get_children(x); m; m = xmpp_stanza_get_next(m))
    joins[Attr(m, "jid")] = Attr(m, "join");
  EXPECT_EQ(joins.size(), 3u);
  EXPECT_EQ(joins[Jid("mate one")], "1700000000");
  // The seed gives "third" no join time, so the test asks for some value and not for a particular
  // one.
  EXPECT_FALSE(joins[Jid("third")].empty());

  const RoomView discussion = read("30001@" + s_server->discussHost(), false);
  EXPECT_NE(discussion.info.find("muc_membersonly"), std::string::npos);
  // Unlike the group, a discussion must not be announced as public.
  EXPECT_EQ(discussion.info.find("muc_public"), std::string::npos);
  // The creator is not in the seed's "members" list, yet must come out as the owner.
  EXPECT_EQ(discussion.members,
            (std::map<std::string, Member>{{Jid("owner"), {"owner", ""}}, {Jid("mate one"), {"member", ""}}}));

  const RoomView faction = read("40001@" + s_server->factionsHost(), true);
  EXPECT_NE(faction.info.find("muc_public"), std::string::npos);  // players find it by listing the service
  // The faction room belongs to the server's administrator, not to a player: "mate one" holds the
  // role marked as owner and is still a plain member. Role 900002 has no account and so adds
  // nobody here.
  EXPECT_EQ(faction.members, (std::map<std::string, Member>{{messra_server::MessraServer::adminAccount() + "@" +
                                                                 s_server->domain(),
                                                             {"owner", ""}},
                                                            {Jid("mate one"), {"member", ""}},
                                                            {Jid("third"), {"member", ""}}}));
  x = faction.ext();
  ASSERT_TRUE(x);
  EXPECT_EQ(Attr(x, "servname"), "S2");
  // The leader is named by role id, not by account: 900001 is the role seeded with "owner": true.
  EXPECT_EQ(Attr(x, "leader"), "900001");
  struct Role {
    std::string key, jid, serv;
    bool operator==(const Role& o) const { return key == o.key && jid == o.jid && serv == o.serv; }
  };
  // A vector and not a map, so the comparison also checks that the roles keep the order of the
  // seed.
  std::vector<Role> roles;
  for (xmpp_stanza_t* r = xmpp_stanza_get_children(x); r; r = xmpp_stanza_get_next(r))
    roles.push_back({Attr(r, "key"), Attr(r, "jid"), Attr(r, "serv")});
  // The faction's own server unless the role names another; no address for a role without a user.
  EXPECT_EQ(roles, (std::vector<Role>{{"900001", Jid("mate one"), "2"}, {"900002", "", "5"}, {"900003", Jid("third"), "2"}}));
}

TEST_F(MessraWorld, EveryMemberFindsItsRoomsInItsRoomList) {
  // The list is in the account's private XML storage, hence the empty `to`.
  auto answer = Get("", "<query xmlns='jabber:iq:private'><rooms xmlns='urn:tarvello:messra:rooms'/></query>");
  ASSERT_TRUE(answer);
  std::map<std::string, std::string> roles;
  for (xmpp_stanza_t* r = xmpp_stanza_get_children(Child(Child(answer.get(), "query"), "rooms")); r;
       r = xmpp_stanza_get_next(r))
    roles[Attr(r, "jid")] = Attr(r, "role");
  // The role is filled for factions alone: 900001 is the role "mate one" plays in 40001, while the
  // group and the discussion have an empty one.
  EXPECT_EQ(roles, (std::map<std::string, std::string>{{"20001@" + s_server->groupsHost(), ""},
                                                       {"30001@" + s_server->discussHost(), ""},
                                                       {"40001@" + s_server->factionsHost(), "900001"}}));
}

TEST_F(MessraWorld, TheLibraryOfAMemberLoadsTheSeededRoomsAndRecommendations) {
  // This fixture's suite set-up does not do this, unlike ServerSuite's, so a test that uses Client
  // does it first.
  initializeMainThread();
  Client mate(*s_server);
  ASSERT_TRUE(mate.LoginAndWait("mate one", "m-pw"));
  const Event* added = mate.WaitFor(IMEVT_FACTION_GROUP_ADDED);
  ASSERT_NE(added, nullptr);
  // Login may end before the rooms are loaded. The references taken below dereference these
  // lookups, so both must be non-null first.
  ASSERT_TRUE(WaitUntil([&] { return mate.data().GetGroupInfo(20001) && mate.data().GetTmpGroupInfo(30001); }));

  const group_info& g = *mate.data().GetGroupInfo(20001);
  EXPECT_EQ(g.strGrpName, u"Raiders & co");
  EXPECT_EQ(g.strIntro, u"We raid");
  EXPECT_EQ(g.strGrpNote, u"Tonight 8pm");
  EXPECT_EQ(g.strIconFile, u"http://h/g.png");
  EXPECT_EQ(g.ui16MaxMemNum, 50);
  EXPECT_EQ(g.ui8Verify, 1);
  EXPECT_EQ(g.ui8PublicType, 1);
  EXPECT_EQ(g.GetOwnerId(), 20101u);
  ASSERT_EQ(g.mapMembers.size(), 3u);
  const group_member_info* self = g.GetMemberInfo(20102);
  ASSERT_NE(self, nullptr);
  EXPECT_EQ(self->strNick, u"Mate's card");
  // The seed's role 2 again, here as the library's own constant.
  EXPECT_EQ(self->ui8Type, GROUP_ROLE_ADMIN);
  EXPECT_EQ(self->ui32JoinTime, 1700000000u);

  const tmp_group_info& t = *mate.data().GetTmpGroupInfo(30001);
  EXPECT_EQ(t.strGrpName, u"Trip");
  EXPECT_EQ(t.ui32CreatorId, 20101u);
  // The creator and the one listed member: 1 + 1 = 2.
  EXPECT_EQ(t.ui16MemNum, 2);

  const fac_group_info* f = mate.data().GetFacGroupInfo(added->p1);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->strFacName, u"Wolves");
  EXPECT_EQ(f->strServName, u"S2");
  EXPECT_EQ(f->ui32GameId, 7u);
  EXPECT_EQ(f->strOwnerKey, u"900001");
  // Members are counted by role here, so 900002 is among the three although no account plays it.
  EXPECT_EQ(f->mapMembers.size(), 3u);
  EXPECT_TRUE(f->IsMyRoleId(900001));
  EXPECT_EQ(f->GetCurrentRoleName(), u"Ragnar");
  const fac_group_member_info* lagertha = f->GetMemberInfo(u"900003");
  ASSERT_NE(lagertha, nullptr);
  EXPECT_EQ(lagertha->ui32Uid, 20103u);

  // Marked before the request, so that the wait below takes an event raised after it.
  const std::size_t mark = mate.Mark();
  ProtoValue since(ProtoValue::ObjectType);
  // Zero lies before the seeded recommendation's time, 1700000300.
  since[u"ui32UpdateTime"] = 0u;
  ASSERT_TRUE(mate.main().GetGameFriend(since));
  const Event* recommended = mate.WaitFor(IMEVT_GAME_FRIEND_RECOMMEND, kServerWaitMs, mark);
  ASSERT_NE(recommended, nullptr);
  EXPECT_EQ(recommended->data[u"ui32Uid"].integer(), 20103u);
  EXPECT_EQ(recommended->data[u"strNick"].string(), u"Third");
  EXPECT_EQ(recommended->data[u"strRoleName"].string(), u"Mage");
  EXPECT_EQ(recommended->data[u"ui32UpdateTime"].integer(), 1700000300u);
}

TEST_F(MessraWorld, AMemberCatchesUpTheMessagesSaidInAGroup) {
  initializeMainThread();
  Client third(*s_server);
  std::vector<std::pair<std::uint32_t, std::u16string>> said;  // sender, text
  // Set before the login, so a message that comes during it is recorded too. Being declared last,
  // the hook is removed first, before `said` goes and before the client's destructor logs out and
  // raises more events.
  EventHook hook(third, [&](const Event& e) {
    if (e.id == IMEVT_GROUP_MSG && e.p2) {
      // p2 carries the message's address as a number; sender and text are copied out, so nothing
      // points to the message after the callback.
      const auto& m = *reinterpret_cast<const im_message*>(e.p2);
      if (m.ui32GrpId == 20001) said.emplace_back(m.ui32Uid, m.strContent);
    }
  });
  ASSERT_TRUE(third.LoginAndWait("third", "t-pw"));
  // The catch-up is requested once the client knows it belongs to the group.
  ASSERT_TRUE(WaitUntil([&] { return third.data().IsGroupMember(20001); }));
  ASSERT_TRUE(third.main().AddGroupChatOffMsg());
  ASSERT_TRUE(WaitUntil([&] { return !said.empty(); }));
  EXPECT_EQ(said, (std::vector<std::pair<std::uint32_t, std::u16string>>{{20102u, u"Bring potions"}}));
}

// A world file that cannot be used says why: the system's reason when it
// cannot be opened, the parser's when it is not JSON. Read before any server
// is needed.
TEST(MessraWorldFile, AnUnusableFileSaysWhy) {
  // The process id keeps test programs running at the same time out of each other's folder.
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("messra-world-file-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  // The temporary stream closes at the end of this statement, so the cut-off JSON is on disk
  // before it is read.
  std::ofstream(dir / "broken.json") << "{\"accounts\": [";
  messra_server::MessraServer server;
  messra_server::World world(server);
  const struct {
    std::string file;
    std::string reason;
  } cases[] = {{"missing.json", "No such file or directory"}, {"broken.json", "Syntax error"}};
  for (const auto& c : cases) {
    const std::string path = (dir / c.file).string();
    EXPECT_FALSE(world.SeedFile(path)) << c.file;
    // rfind with position 0 can match at the start alone, so this checks that the error begins
    // with the prefix.
    EXPECT_EQ(world.error().rfind("cannot read " + path + ": ", 0), 0u) << world.error();
    EXPECT_NE(world.error().find(c.reason), std::string::npos) << world.error();
  }
  std::filesystem::remove_all(dir);
}

// The seeded-world cache lives in the shared temporary folder and is copied into the server's folder:
// a link or another user's folder at its name is refused before anything is read from it or written
// into it, and no server starts.
TEST(MessraWorldFile, ACacheFolderThatIsNotThisUsersIsRefused) {
  namespace fs = std::filesystem;
  const fs::path tmp = fs::temp_directory_path() / ("messra-world-cache-" + std::to_string(getpid()));
  // Where the link of the first case points. It must still be empty afterwards, which shows that
  // nothing went through the link.
  const fs::path planted = tmp / "planted";
  // The name the cache is expected to have under TMPDIR, with the user's id in it; the expected
  // error below repeats this path.
  const fs::path root = tmp / ("messra-worlds-" + std::to_string(getuid()));
  const struct {
    const char* what;
    std::function<void()> plant;
  } cases[] = {
      {"a link to a folder", [&] { fs::create_directory_symlink(planted, root); }},
      {"another user's folder",
       [&] {
         fs::create_directory(root);
         // Giving a folder to another user takes root's rights. A failed ASSERT leaves this lambda
         // and not the test, so the loop checks for it after planting.
         ASSERT_EQ(::chown(root.c_str(), getuid() + 1, getgid()), 0) << "this test changes a folder's owner";
       }},
      {"a file", [&] { std::ofstream(root) << "x"; }},
  };
  const char* saved = std::getenv("TMPDIR");
  // Copied, because the setenv in the loop may invalidate the text getenv returned; afterwards
  // `saved` only tells whether the variable was set.
  const std::string savedValue = saved ? saved : "";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from an empty folder. For a link, remove_all deletes the link itself and
    // does not follow it.
    fs::remove_all(tmp);
    fs::create_directories(planted);
    c.plant();
    if (::testing::Test::HasFatalFailure()) break;
    ::setenv("TMPDIR", tmp.c_str(), 1);
    messra_server::MessraServer server;
    std::string error;
    const bool started = messra_server::World::StartSeeded(server, Json::Value(Json::objectValue), &error);
    // Restored before the checks, and unset again if it was unset before, so later code finds the
    // usual temporary folder.
    saved ? ::setenv("TMPDIR", savedValue.c_str(), 1) : ::unsetenv("TMPDIR");
    EXPECT_FALSE(started);
    EXPECT_EQ(error, "the world cache " + root.string() + " is not a folder of this user's");
    EXPECT_TRUE(fs::is_empty(planted)) << "something was written through the link";
    EXPECT_FALSE(server.IsRunning());
  }
  fs::remove_all(tmp);
}

// A fresh world's rosters are written into the server's database; a later seed onto accounts that already
// have one subscribes through the server. Both must leave every friendship mutual, in its category.
TEST(MessraWorldRosters, FriendsAreMutualOnAFreshWorldAndOnALaterSeed) {
  messra_server::MessraServer server;
  // Started without a world, since this test seeds the same running server twice through one
  // World.
  ASSERT_TRUE(server.Start()) << server.error();
  messra_server::World world(server);
  auto seed = [&](const char* json) {
    Json::Value w;
    std::string errors;
    std::istringstream in(json);
    ASSERT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), in, &w, &errors)) << errors;
    ASSERT_TRUE(world.Seed(w)) << world.error();
  };
  // Quotes and a backslash in the account and category names check that they survive being written
  // to the database. Neither account has a roster yet.
  seed(R"({"accounts": [{"account": "Owner \"O\"", "password": "o-pw", "uid": 20201,
                         "categories": [{"id": 102, "name": "Team \\ \"A\""}]},
                        {"account": "mate one", "password": "m-pw", "uid": 20202}],
           "friends": [{"a": "Owner \"O\"", "b": "mate one", "a_category": 102}]})");
  // "late" is new but its friend already has a roster from the first seed, which brings in the
  // later-seed case.
  seed(R"({"accounts": [{"account": "late", "password": "l-pw", "uid": 20203}],
           "friends": [{"a": "late", "b": "Owner \"O\""}]})");

  // account -> (peer JID -> "subscription/groups")
  auto roster = [&](const std::string& account, const std::string& password) {
    // Each call logs in as that account, because a roster is read by its own user.
    messra_xmpp::XmppSync c(PlainOptions(server));
    std::map<std::string, std::string> items;
    EXPECT_TRUE(c.Login(messra_xmpp::EscapeNode(account), messra_server::World::Digest(password), "t")) << c.error();
    auto answer = c.Iq("<iq type='get'><query xmlns='jabber:iq:roster'/></iq>");
    for (xmpp_stanza_t* item = answer ? xmpp_stanza_get_children(Child(answer.get(), "query")) : nullptr; item;
         item = xmpp_stanza_get_next(item)) {
      // Group names are joined without a separator; the items expected below have one group or
      // none.
      std::string groups;
      for (xmpp_stanza_t* g = xmpp_stanza_get_children(item); g; g = xmpp_stanza_get_next(g))
        if (char* text = xmpp_stanza_get_text(g)) {
          groups += text;
          // xmpp_stanza_get_text returns a copy the caller must free, through the context the
          // stanza belongs to.
          xmpp_free(xmpp_stanza_get_context(g), text);
        }
      items[Attr(item, "jid")] = Attr(item, "subscription") + "/" + groups;
    }
    return items;
  };
  const std::string d = "@" + server.domain();
  // Lower case although the account was seeded as "Owner": the server folds the case of the node
  // part, and peers see the folded form.
  const std::string owner = messra_xmpp::EscapeNode("owner \"o\"") + d;
  // "both" means that each side is subscribed to the other. The category belongs to the side that
  // set it: the owner sees "mate one" in its group, while the next check finds no group on the
  // other side.
  EXPECT_EQ(roster("Owner \"O\"", "o-pw"),
            (std::map<std::string, std::string>{{messra_xmpp::EscapeNode("mate one") + d, "both/Team \\ \"A\""},
                                                {"late" + d, "both/"}}));
  EXPECT_EQ(roster("mate one", "m-pw"), (std::map<std::string, std::string>{{owner, "both/"}}));
  EXPECT_EQ(roster("late", "l-pw"), (std::map<std::string, std::string>{{owner, "both/"}}));
}

}  // namespace
}  // namespace messratest
