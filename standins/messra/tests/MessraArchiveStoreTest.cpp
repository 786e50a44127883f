// The private server's stores: archives past the file store's old cap of 10,000 and the library's
// history from them, archives written straight into the database read as served ones, a folder an
// older server wrote with its file store moved in whole, and a database it cannot read left alone.

#include <gtest/gtest.h>
#include <strophe.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "MessraServerFolder.h"
#include "MessraTestEnv.h"
#include "Xml.h"
#include "XmppSync.h"
#include "messra_server/MessraServer.h"

namespace {

namespace fs = std::filesystem;
using messra_xmpp::StanzaPtr;
using messra_xmpp::XmppSync;

constexpr char kMam[] = "urn:xmpp:mam:2";

std::string TextOf(xmpp_stanza_t* s) {
  if (!s) return {};
  char* buf = nullptr;
  size_t len = 0;
  xmpp_stanza_to_text(s, &buf, &len);
  std::string text(buf, len);
  xmpp_free(xmpp_stanza_get_context(s), buf);
  return text;
}

// What a client can tell of an element but for ids, times and the sender's resource: its name,
// namespace, attributes in order of name, text and children.
std::string Shape(xmpp_stanza_t* s) {
  if (xmpp_stanza_is_text(s)) {
    char* text = xmpp_stanza_get_text(s);
    std::string out = text ? text : "";
    if (text) xmpp_free(xmpp_stanza_get_context(s), text);
    return out;
  }
  const int count = xmpp_stanza_get_attribute_count(s);
  std::vector<const char*> pairs(static_cast<std::size_t>(2 * count));
  xmpp_stanza_get_attributes(s, pairs.data(), 2 * count);
  std::map<std::string, std::string> attributes;
  for (int i = 0; i + 1 < 2 * count; i += 2) {
    const std::string name = pairs[i];
    std::string value = pairs[i + 1];
    if (name == "id" || name == "stamp") value = "*";
    if (name == "from") value = messra_xmpp::BareJid(value);
    attributes[name] = value;
  }
  std::string out = "<" + std::string(xmpp_stanza_get_name(s) ? xmpp_stanza_get_name(s) : "");
  for (const auto& [name, value] : attributes) out += " " + name + "='" + value + "'";
  out += ">";
  for (xmpp_stanza_t* c = xmpp_stanza_get_children(s); c; c = xmpp_stanza_get_next(c)) out += Shape(c);
  return out + "</>";
}

// A plain session that gathers the bodies of what it is sent: archive results (their forwarded
// message's body) and live or offline messages apart.
class Session {
 public:
  Session(const messra_server::MessraServer& server, const std::string& user, const std::string& password = {})
      : m_sync(messratest::PlainOptions(server)) {
    m_ok = m_sync.Login(user, password.empty() ? user + "-pw" : password, "t");
    if (m_ok) xmpp_handler_add(m_sync.conn(), &Session::OnMessage, nullptr, "message", nullptr, this);
  }
  bool ok() const { return m_ok; }
  XmppSync& sync() { return m_sync; }
  std::vector<std::string> archived, received;
  std::vector<std::string> shapes;  // of each archive result's forwarded message

  // Every page of `to`'s archive (empty: one's own), oldest first; the last page's answer.
  StanzaPtr ReadArchive(const std::string& to = {}) {
    archived.clear();
    shapes.clear();
    std::string after;
    const std::string target = to.empty() ? std::string() : " to='" + to + "'";
    for (int pages = 0; pages < 1000; ++pages) {
      StanzaPtr answer = m_sync.Iq("<iq type='set'" + target + "><query xmlns='" + kMam +
                                   "'><set xmlns='http://jabber.org/protocol/rsm'><max>50</max>" +
                                   (after.empty() ? std::string() : "<after>" + after + "</after>") +
                                   "</set></query></iq>");
      xmpp_stanza_t* fin = answer ? xmpp_stanza_get_child_by_name_and_ns(answer.get(), "fin", kMam) : nullptr;
      if (!fin) return answer;
      const char* complete = xmpp_stanza_get_attribute(fin, "complete");
      xmpp_stanza_t* set = xmpp_stanza_get_child_by_name(fin, "set");
      xmpp_stanza_t* last = set ? xmpp_stanza_get_child_by_name(set, "last") : nullptr;
      char* id = last ? xmpp_stanza_get_text(last) : nullptr;
      after = id ? id : "";
      if (id) xmpp_free(m_sync.ctx(), id);
      if ((complete && std::string(complete) == "true") || after.empty()) return answer;
    }
    return nullptr;
  }

  // The archive's size, asked as a count alone (RSM max 0).
  std::string Count(const std::string& to = {}) {
    const std::string target = to.empty() ? std::string() : " to='" + to + "'";
    const std::string answer = TextOf(m_sync.Iq("<iq type='set'" + target + "><query xmlns='" + kMam +
                                                "'><set xmlns='http://jabber.org/protocol/rsm'><max>0</max></set>"
                                                "</query></iq>").get());
    const auto at = answer.find("<count>");
    return at == std::string::npos ? answer : answer.substr(at + 7, answer.find("</count>") - at - 7);
  }

 private:
  static int OnMessage(xmpp_conn_t*, xmpp_stanza_t* stanza, void* self) {
    auto* s = static_cast<Session*>(self);
    xmpp_stanza_t* result = xmpp_stanza_get_child_by_name_and_ns(stanza, "result", kMam);
    xmpp_stanza_t* fwd = result ? xmpp_stanza_get_child_by_name(result, "forwarded") : nullptr;
    xmpp_stanza_t* msg = fwd ? xmpp_stanza_get_child_by_name(fwd, "message") : stanza;
    xmpp_stanza_t* body = msg ? xmpp_stanza_get_child_by_name(msg, "body") : nullptr;
    char* text = body ? xmpp_stanza_get_text(body) : nullptr;
    if (text) {
      (result ? s->archived : s->received).push_back(text);
      xmpp_free(s->m_sync.ctx(), text);
    }
    if (fwd) s->shapes.push_back(Shape(fwd));
    return 1;
  }

  XmppSync m_sync;
  bool m_ok = false;
};

void Ping(XmppSync& s) { s.Iq("<iq type='get'><ping xmlns='urn:xmpp:ping'/></iq>"); }

// Sends `n` chat messages "<prefix><i>" to `to`; a ping behind each few hundred keeps the server's
// queue short, and the last one says all have been handled (archived) in order.
void SendMany(XmppSync& s, const std::string& to, const std::string& prefix, int n) {
  for (int i = 0; i < n; ++i) {
    s.Send("<message type='chat' to='" + to + "'><body>" + prefix + std::to_string(i) + "</body></message>");
    if (i % 500 == 499) Ping(s);
  }
  Ping(s);
}

std::vector<std::string> Numbered(const std::string& prefix, int n) {
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) out.push_back(prefix + std::to_string(i));
  return out;
}

// Two numbered accounts for the library's sessions.
constexpr char kPair[] = R"({
  "accounts": [{"account": "olga", "password": "olga-pw", "uid": 30001, "nick": "Olga"},
               {"account": "paul", "password": "paul-pw", "uid": 30002, "nick": "Paul"}]
})";
constexpr std::uint32_t kPaul = 30002;

// The file store kept the newest 10,000 of an archive and dropped the rest. A longer history is
// written straight into the archives and two messages go through the server on top: the server
// counts every one in both archives, and the library's history from the archive brings them back
// whole, in order, once each; a shorter one is their newest part, across the server's pages.
TEST(MessraArchiveStore, AHistoryPastTheOldCapComesBackWholeInOrderOnce) {
  initializeMainThread();
  messra_server::MessraServer server;
  ASSERT_NO_FATAL_FAILURE(messratest::StartWorld(server, kPair));
  server.Stop();
  constexpr int kWritten = 10050;
  std::vector<std::string> expected = Numbered("m", kWritten);
  ASSERT_TRUE(server.ArchiveChatsForTesting("olga", "paul", expected)) << server.error();
  ASSERT_TRUE(server.Start()) << server.error();

  messratest::Client olga(server);
  ASSERT_TRUE(olga.LoginAndWait("olga", "olga-pw"));
  for (const char* text : {"live 0", "live 1"}) {
    ASSERT_TRUE(olga.main().SendFriendMsg(kPaul, messratest::W(text), u""));
    expected.push_back(text);
  }
  Session paul(server, "paul", messra_server::World::Digest("paul-pw"));
  ASSERT_TRUE(paul.ok()) << paul.sync().error();
  const std::string all = std::to_string(expected.size());
  // Paul is away: his copies are archived as the server routes them, after hers.
  EXPECT_TRUE(messratest::WaitUntil([&] { return paul.Count() == all; })) << paul.Count();

  auto history = [&](unsigned limit) {
    std::vector<im_message> got;
    bool done = false;
    EXPECT_TRUE(olga.main().QueryArchiveHistory(MSG_KIND_FRIEND, kPaul, limit, [&](const std::vector<im_message>& m) {
      got = m;
      done = true;
    }));
    // Not returning before the answer: it writes into this frame.
    EXPECT_TRUE(messratest::WaitUntil([&] { return done; }));
    std::vector<std::string> texts;
    std::set<std::string> ids;
    for (const im_message& m : got) {
      texts.push_back(CodeConversion::w2utf8(m.strContent));
      ids.insert(m.strMsgId);
      EXPECT_EQ(m.ui32Uid, kPaul);
      EXPECT_TRUE(m.bSelf);
    }
    EXPECT_EQ(ids.size(), got.size()) << "an archived message came twice";
    EXPECT_EQ(ids.count(""), 0u);
    return texts;
  };
  EXPECT_EQ(history(kWritten * 2), expected);
  EXPECT_EQ(history(150), std::vector<std::string>(expected.end() - 150, expected.end()));
}

// Written straight into the database, a message reads back through the archive as one the server
// archived, in the sender's archive and the recipient's: the same stanza, wrapped the same way.
TEST(MessraArchiveStore, AHistoryWrittenIntoTheDatabaseReadsAsAServedOne) {
  messra_server::MessraServer server;
  ASSERT_TRUE(server.RegisterAccount("ann", "ann-pw") && server.RegisterAccount("ben", "ben-pw")) << server.error();
  ASSERT_TRUE(server.Start()) << server.error();
  const std::string body = "one & <two> 'three' \"four\"";
  {
    Session ann(server, "ann");
    ASSERT_TRUE(ann.ok());
    ann.sync().Send("<message type='chat' id='served' to='ben@" + server.domain() + "'><body>" +
                    messra_xmpp::Escape(body) + "</body></message>");
    Ping(ann.sync());
  }
  server.Stop();
  ASSERT_TRUE(server.ArchiveChatsForTesting("ann", "ben", {body})) << server.error();
  ASSERT_TRUE(server.Start()) << server.error();
  EXPECT_FALSE(server.ArchiveChatsForTesting("ann", "ben", {body})) << "written while the server runs";
  for (const char* user : {"ann", "ben"}) {
    SCOPED_TRACE(user);
    Session s(server, user);
    ASSERT_TRUE(s.ok());
    ASSERT_NE(s.ReadArchive(), nullptr);
    EXPECT_EQ(s.archived, (std::vector<std::string>{body, body}));
    ASSERT_EQ(s.shapes.size(), 2u);
    EXPECT_EQ(s.shapes[0], s.shapes[1]);
  }
}

// What an older server kept in its file store: an account's password, roster, vCard and private XML;
// its archive; messages waiting for an account that was away; a room's configuration and archive.
TEST(MessraArchiveStore, AFolderAnOlderServerWroteIsMovedInWithNothingLost) {
  messratest::ServerFolder dir;
  ASSERT_FALSE(dir.path.empty());
  messra_server::ServerOptions options;
  options.dir = dir.path;
  const std::string room = "old@groups." + options.domain;
  {
    options.fileStore = true;
    messra_server::MessraServer old(options);
    ASSERT_TRUE(old.RegisterAccount("ann", "ann-pw") && old.RegisterAccount("ben", "ben-pw")) << old.error();
    ASSERT_TRUE(old.Start()) << old.error();
    Session ann(old, "ann");
    ASSERT_TRUE(ann.ok());
    XmppSync& s = ann.sync();
    EXPECT_TRUE(s.Iq("<iq type='set'><query xmlns='jabber:iq:roster'><item jid='ben@" + old.domain() +
                     "' name='Benny'/></query></iq>"));
    EXPECT_TRUE(s.Iq("<iq type='set'><vCard xmlns='vcard-temp'><FN>Ann Old</FN></vCard></iq>"));
    EXPECT_TRUE(s.Iq("<iq type='set'><query xmlns='jabber:iq:private'><note xmlns='x:t'>kept</note></query></iq>"));
    SendMany(s, "ben@" + old.domain(), "w", 30);  // ben is away: all wait for him too
    s.Send("<presence to='" + room + "/ann'><x xmlns='http://jabber.org/protocol/muc'/></presence>");
    Ping(s);
    EXPECT_TRUE(s.Iq("<iq type='set' to='" + room + "'><query xmlns='http://jabber.org/protocol/muc#owner'>"
                     "<x xmlns='jabber:x:data' type='submit'><field var='FORM_TYPE'><value>"
                     "http://jabber.org/protocol/muc#roomconfig</value></field><field "
                     "var='muc#roomconfig_persistentroom'><value>1</value></field></x></query></iq>"));
    for (int i = 0; i < 3; ++i)
      s.Send("<message type='groupchat' to='" + room + "'><body>g" + std::to_string(i) + "</body></message>");
    Ping(s);
  }  // the session ends before its server
  ASSERT_FALSE(fs::exists(dir.path + "/data/prosody.sqlite"));

  options.fileStore = false;
  messra_server::MessraServer server(options);
  for (int start = 0; start < 2; ++start) {  // moved once; a second start finds it in the database
    ASSERT_TRUE(server.Start()) << server.error();
    {
    Session ann(server, "ann");
    ASSERT_TRUE(ann.ok()) << "the account's password was not moved";
    XmppSync& s = ann.sync();
    EXPECT_NE(TextOf(s.Iq("<iq type='get'><query xmlns='jabber:iq:roster'/></iq>").get()).find("Benny"),
              std::string::npos);
    EXPECT_NE(TextOf(s.Iq("<iq type='get'><vCard xmlns='vcard-temp'/></iq>").get()).find("Ann Old"),
              std::string::npos);
    EXPECT_NE(TextOf(s.Iq("<iq type='get'><query xmlns='jabber:iq:private'><note xmlns='x:t'/></query></iq>").get())
                  .find("kept"),
              std::string::npos);
    ASSERT_NE(ann.ReadArchive(), nullptr);
    EXPECT_EQ(ann.archived, Numbered("w", 30));
    ASSERT_NE(ann.ReadArchive(room), nullptr);
    EXPECT_EQ(ann.archived, Numbered("g", 3));
    if (start == 0) {
      Session ben(server, "ben");
      ASSERT_TRUE(ben.ok());
      ben.sync().Send("<presence/>");
      for (int i = 0; i < 100 && ben.received.size() < 30; ++i) ben.sync().Pump(100);
      EXPECT_EQ(ben.received, Numbered("w", 30)) << "the messages waiting for him were not moved";
    }
    }  // the sessions end before their server
    server.Stop();
  }
  EXPECT_TRUE(fs::exists(dir.path + "/filestore-migrated"));
  const std::string log = messratest::ReadWhole(dir.path + "/prosody.log");
  const auto moved = log.find("moved the file store");
  EXPECT_NE(moved, std::string::npos) << "the server's log does not say it";
  EXPECT_EQ(log.find("moved the file store", moved + 1), std::string::npos) << "moved twice";
}

TEST(MessraArchiveStore, ADatabaseItCannotReadStopsTheStartAndIsLeftAsItIs) {
  struct Case {
    const char* what;
    std::string bytes;
  };
  // A header with a page size SQLite rejects, then garbage; plain text.
  std::string badHeader = std::string("SQLite format 3") + '\0' + std::string(84, '\x7f');
  const Case cases[] = {{"a damaged header", badHeader}, {"no database at all", "not a database\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    messratest::ServerFolder dir;
    fs::create_directories(dir.path + "/data");
    std::ofstream(dir.path + "/data/prosody.sqlite", std::ios::binary) << c.bytes;
    messra_server::ServerOptions options;
    options.dir = dir.path;
    messra_server::MessraServer server(options);
    EXPECT_FALSE(server.Start());
    EXPECT_NE(server.error().find("database"), std::string::npos) << server.error();
    EXPECT_FALSE(server.IsRunning());
    EXPECT_EQ(messratest::ReadWhole(dir.path + "/data/prosody.sqlite"), c.bytes);
    EXPECT_FALSE(fs::exists(dir.path + "/data/prosody.sqlite-wal"));
  }
}

}  // namespace
